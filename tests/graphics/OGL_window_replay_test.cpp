// The window code's decisions against the recording window layer: the
// display-mode walk, the multisample cascade, the swap interval, the fit
// check and style, window modes, and safety without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "graphics/OGL_window.h"
#include "graphics/reno_settings.h"
#include "os/os_window.h"
#include "platform/cmdline.h"
#include "test_support.h"

namespace {
// Every field flag set, so a mode built with the default claims that its width, height, depth and
// refresh are all valid; tests clear flags from it to make a mode only partly readable.
constexpr uint32_t kAll = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
// Fields go in the order flags, width, height, bits, refresh, so mode(1024, 768, 32, 75) is
// 1024x768 at 32 bits and 75 Hz.
os_display_mode mode(int w, int h, int bits, int hz, uint32_t fields = kAll) { return {fields, w, h, bits, hz}; }

// Routes the window layer to a scripted replay and resets the window globals, so each test sees
// recorded calls instead of a real display.
class Replay : public ::testing::Test {
 protected:
  // One monitor, "screen", at the origin, 1280x1024x32 at 60 Hz, listing four modes; 800x600x32@60
  // is listed twice so the mode walk can take the twin when the first is refused. Several tests
  // call SetUp again at the start of each table row, to undo what the previous row did to the
  // script and globals.
  void SetUp() override {
    script = os_replay{};
    os_replay_monitor m;
    m.monitor = {"screen", 0, 0, 1280, 1024};
    m.current = mode(1280, 1024, 32, 60);
    m.modes = {mode(1280, 1024, 32, 60), mode(1024, 768, 32, 75), mode(800, 600, 32, 60), mode(800, 600, 32, 60)};
    script.monitors.push_back(m);
    script.max_samples = 8;
    // The replay keeps a pointer to script, which therefore has to live until TearDown switches
    // back to the real layer.
    os_window_use_replay(&script);
    OGL_screen = OGL_screen_rec{};
    OGL_screen.window_width = 800;
    OGL_screen.window_height = 600;
    OGL_screen.desktop_bits = 32;
    OGL_screen.ui_box_id = 0;
    OGL_window = OGL_window_rec{};
    // Both multisample counts start at 0, so a test that never asks for samples expects none.
    reno.alias_req = reno.alias_got = 0;
    // Only the first vsync setting is on by default; SwapIntervalOrItsWarning turns on both.
    reno.use_vsync1 = 1;
    reno.use_vsync2 = 0;
    // Clears options such as --monitor_offset_x that an earlier test or row set, so window
    // placement starts from defaults.
    cmdline_options.clear();
  }
  // Destroys the second window before the first, then restores the real layer; destroying a window
  // that was never made is allowed, as the last tests show.
  void TearDown() override {
    OGL_destroy_window(1);
    OGL_destroy_window(0);
    os_window_use_real();
    cmdline_options.clear();
    reno.alias_req = reno.alias_got = 0;
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so count("create_window") also counts calls that
  // carry size, style and sample details after the name.
  size_t count(const std::string& prefix) const {
    return std::count_if(script.calls.begin(), script.calls.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  // Holds the scripted monitors and limits and records every layer call as a text line, in order.
  os_replay script;
  // Tests note log.text().size() before an action and search from that mark, so that text from
  // earlier rows cannot satisfy a check.
  test_log_file log;
};

// A change succeeds only when a listed mode matches all four values: 1024x768x32@60 fails because
// that size is listed only at 75 Hz, and the 16-bit request fails on depth alone.
TEST_F(Replay, ModeWalkMatchesAllFourValues) {
  struct row {
    os_display_mode want;
    std::vector<os_display_mode> refuse;
    int result;
    size_t changes;  // change requests made
  };
  const row rows[] = {
      {mode(1024, 768, 32, 60), {}, 0, 0},                        // listed only at 75 Hz
      {mode(1024, 768, 32, 75), {}, 1, 1},
      {mode(1024, 768, 16, 75), {}, 0, 0},                        // other depth
      {mode(800, 600, 32, 60), {mode(800, 600, 32, 60)}, 1, 2},  // first refused, the twin taken
      {mode(640, 480, 32, 60), {}, 0, 0},
  };
  for (const row& r : rows) {
    // Cleared per row so that count("change_mode") measures this row's requests only; the 800x600
    // row expects two, the refused mode and then its twin.
    script.calls.clear();
    script.monitors[0].refuse = r.refuse;
    EXPECT_EQ(OGL_change_display_mode(0, r.want.width, r.want.height, r.want.bits, r.want.refresh), r.result);
    EXPECT_EQ(count("change_mode"), r.changes);
    // Each row restores the desktop mode, and the check below confirms that the monitor is back at
    // 1280 wide before the next row.
    OGL_restore_display_mode(0);
    EXPECT_EQ(script.monitors[0].current.width, 1280);
  }
  // The script has one monitor, so index 1 is refused with 0 and no mode is looked up.
  EXPECT_EQ(OGL_change_display_mode(1, 1024, 768, 32, 75), 0);  // no monitor 1
}

// In each row, OGL_get_monitor_info must write none of its six outputs, so the -7 sentinels have
// to survive.
TEST_F(Replay, MonitorOutputsStayWhenTheModeCannotBeRead) {
  struct row {
    const char* what;
    std::function<void()> setup;
    int monitor;
    bool no_monitor_0;
  };
  const row rows[] = {
      {"no bits", [&] { script.monitors[0].current.fields = DM_PELSWIDTH | DM_PELSHEIGHT; }, 0, true},
      {"unreadable", [&] { script.monitors[0].has_current = false; }, 0, true},
      {"outside the list", [] {}, 3, false},
      {"no monitors", [&] { script.monitors.clear(); }, 0, true},
  };
  for (const row& r : rows) {
    SetUp();
    r.setup();
    int v[6] = {-7, -7, -7, -7, -7, -7};
    OGL_get_monitor_info(r.monitor, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int x : v) EXPECT_EQ(x, -7) << r.what;
    // Only the rows where monitor 0 itself is unusable go on to window creation; the out-of-range
    // index row leaves monitor 0 readable.
    if (!r.no_monitor_0) continue;
    const size_t mark = log.text().size();
    // Window creation skips the fit test and keeps the wanted size.
    OGL_screen.window_width = 1600;
    OGL_screen.window_height = 1200;
    // Creation still succeeds at 1600x1200 with no readable monitor, and no 1024x768 fallback line
    // is logged.
    ASSERT_EQ(OGL_create_window(0), 1) << r.what;
    EXPECT_EQ(OGL_screen.client_width, 1600) << r.what;
    EXPECT_EQ(log.text().find("Setting window to 1024x768", mark), std::string::npos) << r.what;
    OGL_destroy_window(0);
  }
}

// Each row gives the wanted level, the driver's maximum samples, whether the multisample extension
// exists, the expected level, windows created and probes made. Level n means 2 << (n - 1) samples,
// so level 4 asks for 16; with a maximum of 8 the probe at 16 is refused, the one at 8 is granted,
// and the expected level is 3.
TEST_F(Replay, MultisampleCascade) {
  struct row {
    int wanted, max_samples;
    bool ext;
    int achieved;
    size_t windows, probes;
  };
  const row rows[] = {
      {0, 16, true, 0, 1, 0},
      {4, 8, true, 3, 2, 2},  // 16 refused, 8 granted, window made again
      {4, 16, true, 4, 2, 1},
      {2, 2, true, 1, 2, 2},
      {3, 0, true, 0, 1, 3},  // nothing granted: one window, its first format kept
      {4, 16, false, 0, 1, 0},
  };
  for (const row& r : rows) {
    SetUp();
    reno.alias_req = r.wanted;
    script.max_samples = r.max_samples;
    script.multisample_ext = r.ext;
    ASSERT_EQ(OGL_create_window(0), 1);
    EXPECT_EQ(reno.alias_got, r.achieved) << r.wanted << "/" << r.max_samples;
    EXPECT_EQ(count("create_window"), r.windows) << r.wanted << "/" << r.max_samples;
    EXPECT_EQ(count("choose_multisample"), r.probes) << r.wanted << "/" << r.max_samples;
    // A pixel format is always chosen, even when multisampling is off or refused.
    EXPECT_NE(OGL_window.pixel_format, 0);
    os_pixel_format pf;
    ASSERT_TRUE(os_describe_pixel_format(OGL_window.pixel_format, pf));
    // Worked values: level 1 is 2 samples, level 3 is 8 and level 4 is 16; level 0 expects a
    // format without samples.
    EXPECT_EQ(pf.samples, r.achieved ? 2 << (r.achieved - 1) : 0);
    OGL_destroy_window(0);
  }
}

// With both vsync settings on, the replay records a swap interval of 3.
TEST_F(Replay, SwapIntervalOrItsWarning) {
  reno.use_vsync1 = 1;
  reno.use_vsync2 = 1;
  ASSERT_EQ(OGL_create_window(0), 1);
  EXPECT_EQ(script.swap_interval, 3);
  OGL_destroy_window(0);
  // The -1 sentinel makes any attempt to set an interval visible; without the swap-control
  // extension the interval must stay -1 and the warning line must be logged instead.
  script.swap_interval = -1;
  script.swap_control_ext = false;
  ASSERT_EQ(OGL_create_window(0), 1);
  EXPECT_EQ(script.swap_interval, -1);
  EXPECT_NE(log.text().find("Warning: unable to set vsync - your video card's driver does not support setting "
                            "v-sync from Volarix.\n"),
            std::string::npos);
}

// Each row sets the monitor size, the wanted window size and an optional x offset, then checks the
// client width, the first recorded call and whether the fit line was logged. A 1280x1024 monitor
// keeps the 800x600 window with style 0xC00000; a monitor only 600 high gives style 0x80000000; a
// 640x480 monitor makes the window 1024x768 and logs the fit line.
TEST_F(Replay, PlacementFitAndStyle) {
  struct row {
    int mon_w, mon_h, want_w, want_h;
    const char* offset_x;
    int client_w;
    const char* created;
    bool fit_logged;
  };
  const row rows[] = {
      {1280, 1024, 800, 600, nullptr, 800, "create_window 800x600 at 0,0 style=0xC00000", false},
      {1280, 600, 800, 600, nullptr, 800, "create_window 800x600 at 0,0 style=0x80000000", false},
      {640, 480, 800, 600, nullptr, 1024, "create_window 1024x768 at 0,0 style=0x80000000", true},
      {1280, 1024, 800, 600, "1920", 800, "create_window 800x600 at 1920,0 style=0xC00000", false},
      {1280, 1024, 800, 600, "abc", 800, "create_window 800x600 at 0,0 style=0xC00000", false},
      {1280, 1024, 800, 600, "12px", 800, "create_window 800x600 at 0,0 style=0xC00000", false},
  };
  for (const row& r : rows) {
    SetUp();
    script.monitors[0].current = mode(r.mon_w, r.mon_h, 32, 60);
    OGL_screen.window_width = r.want_w;
    OGL_screen.window_height = r.want_h;
    // "1920" is taken as the x position, while "abc" and "12px" leave the window at x 0.
    if (r.offset_x) cmdline_options["--monitor_offset_x"] = r.offset_x;
    const size_t mark = log.text().size();
    ASSERT_EQ(OGL_create_window(0), 1);
    EXPECT_EQ(OGL_screen.client_width, r.client_w);
    ASSERT_FALSE(script.calls.empty());
    // The expected text is only a prefix of the first call, because recorded calls go on with
    // further details such as the sample count.
    EXPECT_EQ(script.calls.front().rfind(r.created, 0), 0u) << script.calls.front();
    EXPECT_EQ(log.text().find("Setting window to 1024x768 it fits on screen.", mark) != std::string::npos,
              r.fit_logged);
    // The ignore line is checked only for offsets that do not start with '1'; of these rows that
    // is "abc" alone, so "12px" is not checked for that line.
    if (r.offset_x && r.offset_x[0] != '1') {
      EXPECT_NE(log.text().find(std::string("Ignoring --monitor_offset_x=") + r.offset_x), std::string::npos);
    }
    OGL_destroy_window(0);
  }
}

// OGL_set_window_count(-1) reports the current count without changing it. The second window is
// expected at 800,0 and marked shared, even though the first window takes the 1920 offset.
TEST_F(Replay, SecondWindowStandsRightOfTheFirst) {
  cmdline_options["--monitor_offset_x"] = "1920";
  ASSERT_EQ(OGL_create_window(0), 1);
  ASSERT_EQ(OGL_set_window_count(2), 0);
  EXPECT_EQ(OGL_set_window_count(-1), 2);
  EXPECT_EQ(count("create_window 800x600 at 800,0 style=0xC00000 samples=0 shared"), 1u);
  EXPECT_EQ(OGL_set_window_count(1), 0);
  // Going back to one window leaves the second handle null.
  EXPECT_EQ(OGL_window.handle[1], nullptr);
  // fail_create_at = creates + 1 makes the next creation fail, so asking for two windows still
  // returns 0 but the count stays 1.
  script.fail_create_at = script.creates + 1;
  EXPECT_EQ(OGL_set_window_count(2), 0);
  EXPECT_EQ(OGL_set_window_count(-1), 1);  // it could not be made
}

// Mode 1 switches the display to the stored full-screen mode, sets style 0x80000000 and moves the
// window to cover 0,0 at 1024x768. A repeat of mode 1 makes no calls, while mode 2 applies the
// style again.
TEST_F(Replay, WindowModes) {
  ASSERT_EQ(OGL_create_window(0), 1);
  OGL_screen.full_width = 1024;
  OGL_screen.full_height = 768;
  OGL_screen.full_bits = 32;
  OGL_screen.full_hz = 75;
  script.calls.clear();
  OGL_set_window_mode(1);
  EXPECT_EQ(script.monitors[0].current.width, 1024);
  EXPECT_EQ(count("set_style 0x80000000"), 1u);
  EXPECT_EQ(count("move_window 0,0 1024x768"), 1u);
  script.calls.clear();
  OGL_set_window_mode(1);  // already full screen
  EXPECT_TRUE(script.calls.empty());
  OGL_set_window_mode(2);  // applied again
  EXPECT_EQ(count("set_style 0x80000000"), 1u);
  script.calls.clear();
  // Mode 0 restores the desktop mode and centres the window: (1280 - 800) / 2 = 240 and (1024 -
  // 600) / 2 = 212.
  OGL_set_window_mode(0);
  EXPECT_EQ(count("restore_mode screen"), 1u);
  EXPECT_EQ(script.monitors[0].current.width, 1280);
  EXPECT_EQ(count("set_style 0xCF0000"), 1u);
  EXPECT_EQ(count("move_window 240,212 800x600"), 1u);  // centred
}

// Each call below runs with no window made, and none may reach the layer's create, move or style
// calls.
TEST_F(Replay, EveryOperationIsSafeWithoutAWindow) {
  OGL_destroy_window(0);
  OGL_destroy_window(1);
  OGL_set_window_mode(1);
  OGL_set_window_mode(0);
  EXPECT_EQ(OGL_set_window_count(1), 0);
  EXPECT_EQ(OGL_get_main_context(), nullptr);
  EXPECT_EQ(count("create_window"), 0u);
  EXPECT_EQ(count("move_window"), 0u);
  EXPECT_EQ(count("set_style"), 0u);
  // A failed creation leaves no handle behind.
  script.fail_create_at = 1;
  EXPECT_EQ(OGL_create_window(0), 0);
  EXPECT_EQ(OGL_window.handle[0], nullptr);
}

// The close message is only a message: the default handling keeps the
// window, and a class's procedure sees it through the queue.
TEST_F(Replay, MessagesReachTheClassProcedure) {
  // Static so that the captureless lambda below, which converts to a plain function pointer, can
  // reach it.
  static std::vector<unsigned> seen;
  seen.clear();
  ASSERT_TRUE(os_register_class("probe", [](os_gl_window, unsigned m, uintptr_t, intptr_t) -> intptr_t {
    seen.push_back(m);
    return 0;
  }));
  os_pixel_format pf;
  os_window_create c;
  c.class_name = "probe";
  c.pixel_format = os_choose_pixel_format(pf);
  os_gl_window w = os_create_window(c);
  ASSERT_NE(w, nullptr);
  // Both messages are queued for w before the loop drains them; the key message carries a key-data
  // word built by os_key_lparam.
  script.script.push_back(os_msg{WM_CLOSE, 0, 0, w});
  script.script.push_back(os_msg{WM_KEYDOWN, VK_SHIFT, os_key_lparam(1, 50, false, false, false, false), w});
  os_msg m;
  while (os_peek_message(m)) os_dispatch_message(m);
  // WM_CREATE is seen during os_create_window, ahead of the two queued messages, which arrive in
  // queue order.
  EXPECT_EQ(seen, (std::vector<unsigned>{WM_CREATE, WM_CLOSE, WM_KEYDOWN}));
  // Dispatching the shift key-down sets the high bit of that key's state.
  EXPECT_TRUE(os_get_key_state(VK_SHIFT) & 0x8000);
  EXPECT_EQ(os_def_window_proc(w, WM_CLOSE, 0, 0), 0);
  os_destroy_window(w);
  // Destroying the window sends WM_DESTROY to the procedure as the last message seen.
  EXPECT_EQ(seen.back(), WM_DESTROY);
  EXPECT_TRUE(os_unregister_class("probe"));
}
}  // namespace
