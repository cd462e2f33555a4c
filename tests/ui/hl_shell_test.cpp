// The shell's input path without an X server: boxes and their offsets, the
// window procedure's mouse, wheel, close spots and click rule, key
// translation, and the frame timing.
#include <gtest/gtest.h>

#include "graphics/OGL_scissor.h"

#include "graphics/OGL_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/hl_alert.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/hl_keys.h"
#include "ui/butn_field.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

namespace {
// Puts the shared interface state back to a known start before and after each test: an 800 by 600
// client at scale 1, cleared box, flags and timer, the interface marked not up, and key-state
// queries routed to fixed_keys.
struct ShellTest : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    ui_state = ui_state_rec();
    ui_box = ui_box_rec();
    frame_timer_reset();
    quit_requested = 0;
    ui_enter_flag = ui_escape_flag = ui_erase_flag = 0;
    OGL_screen.client_width = 800;
    OGL_screen.client_height = 600;
    OGL_screen.ui_scale = 1.0f;
    key_state_query = fixed_keys;
    keys = key_state_answer();
    gl_interface_up = 0;
  }
  // Every key-state query answers with this value; tests change it to set which character or
  // modifier a key reports.
  static key_state_answer keys;
  static void fixed_keys(uintptr_t, int, key_state_answer& out) { out = keys; }
};
key_state_answer ShellTest::keys;

struct box_case { int w, h, id; float x, y; };
}  // namespace

// The page (0), -1 and 5 sit at 0,0, while 994 and 1 are moved in, and 994's offset grows with the
// client. Setting any box also clears the held button, the press and the wheel.
TEST_F(ShellTest, BoxOffsetsAndSizes) {
  const box_case cases[] = {{800, 600, 994, 190, 170}, {800, 600, 1, 150, 150}, {800, 600, 0, 0, 0},
                            {800, 600, -1, 0, 0},      {2560, 1024, 994, 430, 382}, {800, 600, 5, 0, 0}};
  for (const box_case& c : cases) {
    OGL_screen.client_width = c.w;
    OGL_screen.client_height = c.h;
    ui_state.button_held = ui_state.mouse_went_down = ui_state.wheel = 1;
    set_ui_box(c.id);
    EXPECT_EQ(ui_box.offset_x, c.x) << c.id;
    EXPECT_EQ(ui_box.offset_y, c.y) << c.id;
    EXPECT_EQ(ui_state.button_held + ui_state.mouse_went_down + ui_state.wheel, 0);
  }
  EXPECT_EQ(ui_box_lookup(993).modal, 1);
  EXPECT_EQ(ui_box_lookup(5).modal, 0);
}

// x is the pixel minus offset_x, and y is flipped: client_height minus the pixel minus offset_y.
// For pixel (0,0): x = -10, y = 600 - 0 - 20 = 580. Points outside the window stay signed.
TEST_F(ShellTest, SignedMousePositionsWithPanelOffset) {
  ui_box.offset_x = 10;
  ui_box.offset_y = 20;
  struct { int px, py; float x, y; } cases[] = {{0, 0, -10, 580}, {-5, 700, -15, -120}, {810, 10, 800, 570}};
  for (auto& c : cases) {
    hl_window_proc(nullptr, WM_MOUSEMOVE, 0, os_make_lparam(static_cast<unsigned>(c.px), static_cast<unsigned>(c.py)));
    EXPECT_EQ(ui_state.mouse_x, c.x);
    EXPECT_EQ(ui_state.mouse_y, c.y);
  }
}

// ui_state.wheel counts whole steps of 120 and keeps the remainder: -240 gives -2, +100 leaves -2
// with 100 held, +20 reaches 120 and gives -1, and two more +60 make the next step, 0.
TEST_F(ShellTest, WheelKeepsItsRemainder) {
  struct { int delta, wheel; } steps[] = {{-240, -2}, {100, -2}, {20, -1}, {60, -1}, {60, 0}};
  for (auto& s : steps) {
    hl_window_proc(nullptr, WM_MOUSEWHEEL, os_make_wparam(0, static_cast<unsigned>(s.delta)), 0);
    EXPECT_EQ(ui_state.wheel, s.wheel) << s.delta;
  }
}

TEST_F(ShellTest, CloseSpotsAndClickRule) {
  ui_box.id = 1;
  ui_box.width = 500;
  ui_box.height = 300;
  // As these cases expect, the close spots are the top corners of the 500 by 300 box, 25 wide and
  // 20 high: (25, 280) is in, while (25.5, 300) and (0, 279.5) are out.
  struct { float x, y; bool in; } spots[] = {{0, 300, true}, {25, 280, true}, {25.5f, 300, false},
                                             {475, 290, true}, {500, 300, true}, {250, 300, false},
                                             {0, 279.5f, false}};
  for (auto& s : spots) EXPECT_EQ(hl_in_close_spot(s.x, s.y), s.in) << s.x << "," << s.y;

  // The press is at 1.0 s: a release 0.9 s later and 2.9 units away is a click, while one 1.0 s
  // later or 3.0 units away is not.
  ui_state.press_time = 1.0f;
  struct { float clock, dx; bool click; } rel[] = {{1.9f, 2.9f, true}, {2.0f, 0, false}, {1.5f, 3.0f, false}};
  for (auto& r : rel) {
    frame_clock = r.clock;
    EXPECT_EQ(hl_release_is_click(ui_state.press_x + r.dx, ui_state.press_y), r.click);
  }
}

TEST_F(ShellTest, CloseMessageAndEarlyPaint) {
  ui_box.id = 7;
  hl_window_proc(nullptr, WM_PAINT, 0, 0);  // before the interface is up
  EXPECT_EQ(ui_box.id, 7);
  hl_window_proc(nullptr, WM_CLOSE, 0, 0);
  EXPECT_EQ(quit_requested, 1);
}

TEST_F(ShellTest, KeyTranslation) {
  ui_box.id = 0;
  struct key_case {
    unsigned vk; int scan; uint32_t plain, typed; bool repeat; int code; uint32_t ch; int flags;
  } cases[] = {
      {VK_RETURN, 28, 13, 13, false, 13, 13, vlrm_DownFlag},
      {VK_NUMPAD0 + 5, 76, 0, 0, false, 101, '5', vlrm_DownFlag},
      {VK_DECIMAL, 83, 0, 0, false, 110, '.', vlrm_DownFlag},
      {VK_OEM_PERIOD, 52, '.', '.', false, 185, '.', vlrm_DownFlag},
      {0xE9, 3, 0, 0, false, key_handler.free_codes[3], 0, vlrm_DownFlag},
      {0xE9, 100, 0, 0, false, 211, 0, vlrm_DownFlag},
      {'A', 30, 'a', 'a', true, 65, 'a', 0},
  };
  // Each case sets what the key-state query reports, sends one key-down with a scan code and a
  // repeat flag, and checks the translated code, character and flags. Numpad 5 gets code 101 and
  // character '5' though the query reports none; the unknown key 0xE9 takes free_codes[3] from
  // scan 3 but 211 from scan 100; the repeated 'A' has no down flag.
  for (const key_case& c : cases) {
    keys = key_state_answer();
    keys.plain = c.plain;
    keys.typed = c.typed;
    key_handler.key_message({nullptr, WM_KEYDOWN, c.vk, os_key_lparam(1, static_cast<unsigned>(c.scan), false, false, c.repeat, false)});
    EXPECT_EQ(key_handler.last_code, c.code) << c.vk;
    EXPECT_EQ(key_handler.last_char, c.ch) << c.vk;
    EXPECT_EQ(key_handler.last_flags, c.flags) << c.vk;
  }
  EXPECT_EQ(ui_enter_flag, 1);
}

// set_defaults installs 26 bindings; Shift+Space marks its binding held, and the key-up clears it
// even though Shift is already up by then.
TEST_F(ShellTest, BindingsHoldUntilRelease) {
  key_handler.set_defaults(0);
  ASSERT_EQ(key_handler.bindings.size(), 26u);
  keys.shift = true;
  key_handler.key_message({nullptr, WM_KEYDOWN, VK_SPACE, os_key_lparam(1, 57, false, false, false, false)});
  auto held = [] {
    for (const key_binding& b : key_handler.bindings)
      if (b.key == 32 && b.flags == vlrm_ShiftFlag) return b.held;
    return -1;
  };
  EXPECT_EQ(held(), 1);
  keys.shift = false;
  key_handler.key_message({nullptr, WM_KEYUP, VK_SPACE, os_key_lparam(1, 57, false, false, true, true)});
  EXPECT_EQ(held(), 0);
}

TEST_F(ShellTest, SystemKeysNeverReachTheProcedure) {
  os_msg alt_x{WM_KEYDOWN, 'X', os_key_lparam(1, 45, false, true, false, false), nullptr};
  os_msg f10{WM_KEYDOWN, VK_F1 + 9, os_key_lparam(1, 68, false, false, false, false), nullptr};
  os_msg plain{WM_KEYDOWN, 'X', os_key_lparam(1, 45, false, false, false, false), nullptr};
  // Alt+X counts as a system key unless the second argument is true; F10 counts on its own.
  EXPECT_TRUE(hl_is_system_key(alt_x, false));
  EXPECT_FALSE(hl_is_system_key(alt_x, true));
  EXPECT_TRUE(hl_is_system_key(f10, false));
  EXPECT_FALSE(hl_is_system_key(plain, false));
}

TEST_F(ShellTest, FrameTimingClampsSmoothsAndTimesPresses) {
  ui_box.id = 0;
  // The first tick only starts the clock at 0. The 0.2 s gap is clamped to frame_step_max, and the
  // smoothed step moves a quarter of the way toward each new step, starting from 0.02.
  frame_tick_at(100.0);
  EXPECT_EQ(frame_clock, 0.0f);
  frame_tick_at(100.2);  // a blocked frame counts as the upper limit
  const float first = 0.75f * 0.02f + 0.25f * frame_step_min;  // the first frame's step is 0
  EXPECT_NEAR(frame_timer.smoothed_step, 0.75f * first + 0.25f * frame_step_max, 1e-6);
  ui_box.id = 994;  // alerts keep the step
  const float kept = frame_timer.scaled_step;
  frame_tick_at(100.3);
  EXPECT_EQ(frame_timer.scaled_step, kept);
  ui_box.id = 0;
  ui_state.mouse_went_down = 1;
  // Presses are timed against the previous press: 101.3 is 0.3 s after 101.0, a double press;
  // 101.9 is 0.6 s after 101.3, not one.
  frame_tick_at(101.0);
  ui_state.mouse_went_down = 0;
  ui_state.mouse_went_down = 1;
  frame_tick_at(101.3);  // 0.3 s after the previous press: a double press
  EXPECT_EQ(ui_state.double_press, 1);
  ui_state.mouse_went_down = 1;
  frame_tick_at(101.9);
  EXPECT_EQ(ui_state.double_press, 0);
  ui_state.mouse_went_down = 0;
  // A release at 102.1, 0.2 s after the press at 101.9, is a quick click.
  ui_state.mouse_released = 1;
  frame_tick_at(102.1);
  EXPECT_EQ(ui_state.quick_click, 1);
}

TEST_F(ShellTest, AlertLocationKeepsTheWholeNumber) {
  // Only the name after the last '/' or '\' is kept, with the line number in full, sign included.
  EXPECT_EQ(hl_alert_location("src/ui\\page.cpp", 972), "(page.cpp:972)");
  EXPECT_EQ(hl_alert_location("page.cpp", -5), "(page.cpp:-5)");
  EXPECT_EQ(hl_alert_location("a/b.cpp", 123456789), "(b.cpp:123456789)");
  EXPECT_EQ(MACIBM_digit_char(7), '7');
  EXPECT_EQ(MACIBM_digit_char(10), '0');
}

// Each case flips one condition for resting: input this frame, the last input too recent (0.5 s
// against 4 s), a page that runs or changed, a held button, or an open menu (anything but -1).
TEST_F(ShellTest, FrameRestsOnlyWhenNothingCanChange) {
  const struct {
    bool input;
    float now, last_input;
    int busy, held, menu;
    bool rests;
  } cases[] = {
      {false, 5.0f, 1.0f, hl_page_rests, 0, -1, true},     // quiet a while
      {true, 5.0f, 1.0f, hl_page_rests, 0, -1, false},     // input this frame
      {false, 1.5f, 1.0f, hl_page_rests, 0, -1, false},    // input too recent
      {false, 5.0f, 1.0f, hl_page_runs, 0, -1, false},     // the page polls
      {false, 5.0f, 1.0f, hl_page_changed, 0, -1, false},  // a new page
      {false, 5.0f, 1.0f, hl_page_rests, 1, -1, false},    // a held button repeats
      {false, 5.0f, 1.0f, hl_page_rests, 0, 2, false},     // a menu is open
  };
  // hl_frame_may_rest also reads button_held and menu_bar.open; reset() does not restore menu_bar,
  // so both are put back after the loop.
  for (const auto& c : cases) {
    ui_state.button_held = c.held;
    menu_bar.open = c.menu;
    EXPECT_EQ(hl_frame_may_rest(c.input, c.now, c.last_input, c.busy), c.rests)
        << c.now << " " << c.busy << c.held << c.menu;
  }
  ui_state.button_held = 0;
  menu_bar.open = -1;
}

TEST_F(ShellTest, RestEndsAtTheNextChangeOnScreen) {
  // Static so that the captureless lambda given to hl_set_page_services can read it.
  static float page_due;
  const struct {
    float shown, now, last_move;
    int box, focus;
    float page_ran, page_due;  // the page's clock and its due; below 0: none
    float due;                 // below 0: none
  } cases[] = {
      {5.0f, 5.0f, 4.5f, 0, 0, 5.0f, -1.0f, 5.5f},     // hover help is about to show
      {5.0f, 5.0f, 3.0f, 0, 0, 5.0f, -1.0f, 13.0f},    // then the cursor hides over the main page
      {5.0f, 5.0f, 3.0f, 2, 0, 5.0f, -1.0f, -1.0f},    // but not over a box
      {20.0f, 20.0f, 3.0f, 0, 0, 20.f, -1.0f, -1.0f},  // both long past: nothing changes
      {20.0f, 20.0f, 3.0f, 0, 9, 20.f, -1.0f, 20.1f},  // a focused field's caret pulses
      {5.0f, 5.0f, 4.95f, 0, 9, 5.0f, -1.0f, 5.1f},    // whichever comes first
      {5.0f, 5.0f, 3.0f, 2, 0, 5.0f, 7.5f, 7.5f},      // the page's own change
      // What fell due after the frame on screen, and was not drawn, is due now.
      {5.0f, 5.8f, 4.5f, 0, 0, 5.0f, -1.0f, 5.8f},     // hover help, passed during the wait
      {20.0f, 20.3f, 3.0f, 0, 9, 20.f, -1.0f, 20.3f},  // the caret's step
      {5.0f, 6.2f, 3.0f, 2, 0, 5.0f, 5.5f, 6.2f},      // the page's, passed before a look
      {5.0f, 6.2f, 3.0f, 2, 0, 6.0f, 5.5f, -1.0f},     // but not one the page ran past
  };
  for (const auto& c : cases) {
    ui_state.last_move_time = c.last_move;
    BTN_focus = c.focus;
    frame_clock = c.page_ran;
    page_due = c.page_due;
    hl_set_page_services({.due = [] { return page_due; }});
    // The last frame drew the caret.
    OGL_note_changing_box(100, 100, 0, 12);
    OGL_end_frame_notes();
    EXPECT_NEAR(hl_next_due_change(c.shown, c.now, c.box), c.due, 1e-4f)
        << c.shown << " " << c.now << " " << c.last_move << " " << c.box;
  }
  // Clears the page service and the clock so that later tests see neither.
  hl_set_page_services({});
  frame_clock = 0;
  // A field whose text is selected draws no caret: nothing pulses.
  OGL_end_frame_notes();
  BTN_focus = 9;
  ui_state.last_move_time = 3.0f;
  EXPECT_LT(hl_next_due_change(20.0f, 20.0f, 0), 0.0f);
  ui_state.last_move_time = 0;
  BTN_focus = 0;
}
