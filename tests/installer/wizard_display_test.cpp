// The wizard's frame on a real window: what a frame at rest or without
// input may leave undrawn, and texts that must fit where they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "graphics/OGL_scissor.h"
#include "graphics/tman.h"
#include "installer/num_text.h"
#include "installer/pick_destination.h"
#include "installer/prefs_dialog.h"
#include "installer/wizard.h"
#include "platform/services.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/butn_field.h"
#include "ui/hl_event.h"
#include "ui/ui_state.h"
#include "scripted_server.h"
#include "display_window.h"
#include "test_support.h"

namespace {

class WizardFrame : public widget_window_test {
 protected:
  void SetUp() override {
    widget_window_test::SetUp();
    const int flags = TEX_rgba | TEX_nearest | TEX_no_dds | TEX_npot_ok_b | TEX_quality_full;
    if (!ready()) return;
    tex_manager.load(TEX_policy_fatal, 1023, flags, TEX_load_now, "RESOURCE:elements_English.png");
    tex_manager.load(TEX_policy_fatal, 1025, flags, TEX_load_now, "RESOURCE:background.png");
  }
  void TearDown() override {
    // A frame clip left set would keep the next test's clears and draws to
    // its box.
    OGL_clear_frame_clip();
    install_running = 0;
    install_progress = total_installed_kb = 0.0f;
    server_list.clear(), stream_slots.clear(), install_groups.clear(), retry_groups.clear();
    install_path.clear();
    wizard_reset();
    pick_destination_reset(), BTN_fields_reset();
    ui_state = {};
    OGL_font_reload(2);
    LANG_reset_english();
    reset_shell_services();
  }
};

// Install's texts stop above the bar with any server list: every stream line
// that fits, and one that counts the rest. Its changing box holds them.
TEST_F(WizardFrame, InstallsTextsStopAboveTheBarAndCountTheServersLeftOut) {
  if (!ready()) return;
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  install_running = 1;
  install_progress = 0.5f;  // the body text shows
  file_record r;
  r.path = "a.txt";
  r.install = 1;
  install_groups = {{r}};  // handed back to streams that rest: nothing ends
  retry_groups = {0};
  stream_slot resting;
  resting.retry_time = frame_clock + 30.0f;
  // Servers, and whether all their lines fit.
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian})
    for (const auto& c : {std::pair{1, true}, {12, true}, {23, false}, {10000, false}}) {
      SCOPED_TRACE(std::to_string(lang) + " " + std::to_string(c.first));
      LANG_reset_english();
      if (lang != LANG_english) LANG_load(lang);
      LANG_translate(resting.slot_error, "Server is not responding normally.");
      server_list.assign(c.first, {"mirror1.volarix.example", "/d/", ""});
      stream_slots.assign(c.first, resting);
      current_page = last_page = page_install;
      page_content page;
      page_install(0, &page);
      OGL_end_frame_notes();
      wizard_frame();
      OGL_end_frame_notes();
      int box[4];
      ASSERT_TRUE(OGL_changing_box(box));
      // Ten units a line from 440; letters reach a few units below the line.
      // A whole frame notes the box its texts may change in: down to the
      // last stream line shown at least.
      const size_t last_stream = page.text.rfind("mirror1.");
      const float lines =
          static_cast<float>(std::count(page.text.begin(), page.text.begin() + last_stream, '\n'));
      EXPECT_LE(box[1], std::max(0.0f, OGL_screen.panel_y + 440.0f - 10.0f * lines - 3.0f));
      EXPECT_GE(box[1], 51) << "the texts reach the bar's trough";
      int shown = 0;
      for (size_t at = 0; (at = page.text.find("mirror1.", at)) != std::string::npos; ++at) ++shown;
      EXPECT_EQ(shown == c.first, c.second) << shown;
      if (!c.second) {
        EXPECT_NE(page.text.substr(page.text.rfind('\n')).find(" " + int_text(c.first - shown) + " "),
                  std::string::npos)
            << page.text;
        // Lines that fit the width count as one: no room for another is left.
        EXPECT_LE(OGL_draw_string(slot_label_text, 230, page_text_top, page.text, page_text_width, 0, 0),
                  200.0f);
      }
    }
  LANG_reset_english();
  reset_shell_services();
}

// Install drawn by itself, each frame in the rows that differ from the
// screen and its bar in its trough, leaves on screen what a whole frame of
// the same state draws: a transfer's percent and the bar moved meanwhile.
TEST_F(WizardFrame, InstallsPartialFramesLeaveNoStaleFigure) {
  if (!ready()) return;
  test_temp_dir dir;
  download_folder = dir.path();
  install_path = dir.path() + "inst/";
  test_make_dirs(install_path);
  const std::string body(1000, 'z');
  scripted_server proxy;
  proxy.on_connection()
      .expect_request()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body.substr(0, 300))
      .gate()
      .send(body.substr(300, 300))
      .hold();
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = proxy.port();
  server_list = {{"mirror1.volarix.example", "/d/", ""}};
  file_record r;
  r.path = "a.txt";
  r.install = 1;
  install_groups = {{r}};  // no KB to fetch: the rates stay 0 whatever the clock
  kb_done = 0.0f;
  install_progress = 0.2f;  // the stream's line shows from the start
  total_installed_kb = 10.0f;
  installed_kb_done = 2.0f;
  install_running = 1;
  current_page = last_page = page_install;
  hl_set_page_services({.frame = wizard_frame, .busy = wizard_busy, .waits = wizard_waits});
  const auto frames_until = [](auto done) {
    return test_wait_until([&] { return hl_event_pump(), done(); }, 20.0);
  };
  const auto frames_for = [](double s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
    while (std::chrono::steady_clock::now() < end) hl_event_pump();
  };
  hl_last_input = frame_clock - 100.0f;
  ASSERT_TRUE(frames_until([] { return current_file_fraction > 0.29f; }));
  frames_for(0.5);
  int box[4];
  ASSERT_TRUE(OGL_frame_clip(box)) << "drawn whole: nothing to compare";
  proxy.open_gate();
  installed_kb_done = 6.0f;
  // Only the status line's percent changes: its row is all the texts note.
  int tallest = 0;
  const auto pump = [&] {
    hl_event_pump();
    if (OGL_frame_clip(box)) tallest = std::max(tallest, box[3]);
  };
  ASSERT_TRUE(test_wait_until([&] { return pump(), current_file_fraction > 0.59f; }, 20.0));
  // The bar comes to a stop: in frame time, which slow frames stretch.
  ASSERT_TRUE(test_wait_until([&] { return pump(), std::abs(install_progress - 0.6f) < 1e-4f; }, 60.0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end) pump();
  EXPECT_GT(tallest, 28) << "the status line's row was not noted";
  EXPECT_LT(tallest, 60) << "more than the status line's row and the bar";
  ASSERT_TRUE(OGL_frame_clip(box)) << "drawn whole: nothing to compare";
  const std::vector<unsigned char> shown = display_read(0, 0, 800, 600);
  OGL_clear_frame_clip();
  hl_event_pump();
  EXPECT_TRUE(shown == display_read(0, 0, 800, 600)) << "a figure on screen is not what a whole frame draws";
  hl_set_page_services({});
  install_worker_reset();
  net_mgr.reset();
  download_folder.clear();
  installed_kb_done = 0.0f;
}

// The disk text Pick Destination draws is in what the frame shows, so a
// look at rest that finds other figures has the page drawn again.
TEST_F(WizardFrame, TheDiskTextIsInTheFramesContent) {
  if (!ready()) return;
  test_temp_dir dir;
  install_path = dir.path() + "Volarix 10 Demo/";
  // The disk's own figures move with whatever else runs: the test's hold still.
  static uint64_t free_gb;
  free_gb = 5;
  disk_space_source = [](const std::string&, uint64_t& free_bytes, uint64_t& total) {
    return free_bytes = free_gb << 30, total = uint64_t(10) << 30, 0;
  };
  auto digest_needing = [](float kb) {
    total_installed_kb = kb;
    return OGL_end_frame_notes(), check_disk_space("enough", "too little"), OGL_content_digest();
  };
  const uint64_t fits = digest_needing(1.0f);
  EXPECT_EQ(digest_needing(1.0f), fits) << "the same figures";
  EXPECT_NE(digest_needing(1.0e15f), fits) << "the install no longer fits";
  free_gb = 4;
  EXPECT_NE(digest_needing(1.0f), fits) << "the free space changed";
}

// The name field stops where a folder name must, on a character boundary.
TEST_F(WizardFrame, TheInstallNameFieldTakesWhatThePageAccepts) {
  if (!ready()) return;
  page_content page;
  page_pick_destination(1, &page);
  ui_state.mouse_x = 700.0f, ui_state.mouse_y = 203.0f, ui_state.mouse_went_down = 1;  // in the field
  page_pick_destination(0, &page);
  ui_state.mouse_went_down = 0;
  const std::u32string typed = U"x" + std::u32string(150, U'\u00e9');
  for (size_t at = 0; at < typed.size(); page = {}, page_pick_destination(0, &page))
    for (int n = 0; n < 60 && at < typed.size(); ++n) ASSERT_EQ(BTN_field_key(int(typed[at++]), 0, 0), 1);
  std::string want = "Volarix 10 Demox/";  // and whole characters up to 255 bytes
  for (int i = 0; i < 119; ++i) want.insert(want.size() - 1, "\xC3\xA9");
  EXPECT_EQ(install_path.substr(install_path.size() - want.size()), want) << page.text;
}

// The proxy labels keep clear of their panel's edge (at 10), condensed too.
TEST_F(WizardFrame, TheProxyLabelsStayInsideTheirPanel) {
  if (!ready()) return;
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    ui_state.lang_index = lang;
    OGL_font_reload(2);
    set_ui_box(2);
    display_pixel_projection();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    prefs_proxy_fields();
    const std::vector<unsigned char> px =
        display_read(int(ui_box.offset_x), int(ui_box.offset_y) + 14, 100, 36);
    int left = 100;
    for (size_t i = 0; i < px.size(); i += 4)
      if (px[i] < 128) left = std::min(left, int(i / 4 % 100));
    EXPECT_GE(left, 16) << lang;
    EXPECT_LT(left, 30) << lang << ": a label is drawn";
  }
}

// The program's window procedure takes the window's messages.
struct WizardClose : WizardFrame {
  static void SetUpTestSuite() {
    os_unregister_class("V-System"), os_register_class("V-System", hl_window_proc);
    widget_window_test::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    widget_window_test::TearDownTestSuite();
    os_unregister_class("V-System");
  }
};

int g_asked = 0;
// Continue is pressed at once, and the next close comes right behind it.
bool answer_and_close_again() {
  for (unsigned m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP})
    os_post_message(OGL_window.handle[0], m, 0, os_make_lparam(145, 372));
  if (++g_asked < 10) os_post_message(OGL_window.handle[0], WM_CLOSE, 0, 0);
  return confirm_cancel_install();
}
int asking_page(int, page_content* page) { return page->quit_confirm = answer_and_close_again, 0; }

TEST_F(WizardClose, EveryCloseAsksAlsoOneRightBehindContinue) {
  if (!ready()) return;
  set_ui_box(0), g_asked = 0, current_page = asking_page;
  hl_set_page_services({.frame = wizard_frame, .close = wizard_close_request});
  hl_event_pump();  // the page is shown: it has a question
  os_post_message(OGL_window.handle[0], WM_CLOSE, 0, 0);
  {
    display_pump_guard guard(30.0);
    test_wait_until([&] { return hl_event_pump(), quit_requested || g_asked == 10 || guard.fired(); }, 60);
    EXPECT_FALSE(guard.fired()) << g_asked << " questions; the frame rested with a close still to ask";
  }
  EXPECT_TRUE(g_asked == 10 && !quit_requested) << g_asked << " questions; a later close taken as the second";
  hl_set_page_services({}), wizard_reset();
}

// A field takes its keys as it is drawn: a press right behind typed keys
// waits for the next frame, so a press that closes the field's box cannot
// lose them. A press alone is taken at once.
int g_pressed_frames = 0;
void press_frame() { g_pressed_frames += ui_state.mouse_went_down; }
TEST_F(WizardClose, APressBehindTypedKeysWaitsForTheNextFrame) {
  if (!ready()) return;
  hl_set_page_services({.frame = press_frame});
  for (bool typed : {false, true}) {
    os_post_message(OGL_window.handle[0], WM_MOUSEMOVE, 0, os_make_lparam(700, 300));
    if (typed) os_post_message(OGL_window.handle[0], WM_CHAR, 'x', 0);
    for (unsigned m : {WM_LBUTTONDOWN, WM_LBUTTONUP})
      os_post_message(OGL_window.handle[0], m, 0, os_make_lparam(700, 300));
    g_pressed_frames = 0;
    hl_event_pump();
    EXPECT_EQ(g_pressed_frames, typed ? 0 : 1) << "typed first: " << typed;
    hl_event_pump();
    EXPECT_EQ(g_pressed_frames, 1) << "typed first: " << typed;
  }
  hl_set_page_services({});
}

}  // namespace
