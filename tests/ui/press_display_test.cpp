// A press through the window procedure and the event pump is taken where it
// went down, whatever came behind it in the same queue, by every widget.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "os/os_window.h"
#include "platform/services.h"
#include "ui/butn.h"
#include "ui/butn_field.h"
#include "ui/butn_popup.h"
#include "ui/hl_event.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"
#include "display_window.h"
#include "own_x.h"
#include "test_support.h"

namespace {

enum widget { push, check, radio, field, popup, popup_pick };
widget g_widget;
int g_frame, g_fired, g_quit, g_value, g_choice;
std::string g_text;

// The widget under test, and the first frame in which it took a press.
void widget_page() {
  bool hit = false;
  switch (g_widget) {
    case push: hit = BTN_push(150, 500, 100, 0, 0, "Push", "-"); break;
    case check: hit = BTN_check(150, 400, &g_value, "Check", 0); break;
    case radio: hit = BTN_radio(150, 300, &g_value, 2, "Radio"); break;
    case field: BTN_text_field(100, 200, &g_text, 50, "Field", 200, 0), hit = BTN_focus != 0; break;
    case popup: BTN_popup(500, 300, &g_choice, "a-b-c", "Pick", '-'), hit = menu_bar.popup_owner != 0; break;
    case popup_pick: hit = BTN_popup(500, 300, &g_choice, "a-b-c", "Pick", '-') && g_choice == 1; break;
  }
  if (hit && g_fired < 0) g_fired = g_frame;
  if (quit_requested && g_quit < 0) g_quit = g_frame;
}

// The program's window, shown on an X server of the test's own, so that
// xdotool's pointer reaches it alone. Both stand until the process ends:
// the window system stays connected to the server.
struct Press : widget_window_test {
  static inline std::string id;
  static void SetUpTestSuite() {
    if (have_window() || !test_have_program("Xvfb") || !test_have_program("xdotool")) return;
    static test_own_x server("1024x768x24");
    if (server.display.empty()) return;
    setenv("DISPLAY", server.display.c_str(), 1);
    os_unregister_class("V-System"), os_register_class("V-System", hl_window_proc);
    have_window() = widget_window_open(false);
    test_wait_until(
        [] {
          std::string out;
          if (test_run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(getpid())}, &out) == 0)
            std::istringstream(out) >> id;
          return os_wait_message(0.05), !id.empty();
        },
        30.0);
  }
  static void TearDownTestSuite() {}
  void SetUp() override {
    widget_window_test::SetUp();
    if (ready() && id.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // The pointer off the window, and what the window system said so far
    // (its size, focus and paint) taken: each test's messages are its own.
    test_run({"xdotool", "mousemove", "1023", "767"});
    for (os_msg m; os_wait_message(0.1), os_peek_message(m);) os_dispatch_message(m);
  }
  void TearDown() override { hl_set_page_services({}), BTN_fields_reset(), frame_timer_reset(); }
};

// A script of messages: m, d, u (move, press, release) at '+' (on the
// widget), '-' (off it) or '>' (the popup's second row); k a key pressed and
// let go; c a typed character; x a close request.
TEST_F(Press, APressIsTakenWhereItWentDown) {
  if (!ready()) return;
  hl_set_page_services({.frame = widget_page});
  mbar_init(1);
  const struct {
    const char* script;
    int frame;      // in which the widget takes the press, -1 never
    int quit = -1;  // in which the close is taken
    std::vector<widget> widgets = {push, check, radio, field, popup};
  } rows[] = {
      {"m+ d+ u+ m-", 0},   {"m+ d+ m- u-", 0},       {"m- d- m+ u+", -1},
      {"m- m+ d+ u+", 0},   {"m+ d+ u+ m- d- u-", 0}, {"m+ k d+ u+ m-", 1},
      {"m+ c d+ u+ m-", 1}, {"m+ d+ u+ x", 0, 2},     {"m+ d+ m> u>", 1, -1, {popup_pick}},
  };
  const float on[] = {150, 500, 150, 403, 150, 303, 200, 204, 505, 303, 505, 303};
  os_gl_window w = OGL_window.handle[0];
  for (const auto& r : rows)
    for (widget wd : r.widgets) {
      g_widget = wd, g_fired = g_quit = -1, quit_requested = 0, g_value = 1, g_choice = 0, g_text = "abc";
      BTN_fields_reset(), mbar_close(), menu_bar.popup_owner = menu_bar.chosen_owner = 0;
      std::istringstream script(r.script);
      for (std::string step; script >> step;) {
        const char kind = step[0], where = step.size() > 1 ? step[1] : ' ';
        float x = 700, y = 100;
        if (where == '+') x = on[2 * wd], y = on[2 * wd + 1];
        if (where == '>') x = 500, y = 303 - mbar_row_height;
        const intptr_t at = os_make_lparam(unsigned(x), unsigned(OGL_screen.client_height - y));
        if (kind == 'm') os_post_message(w, WM_MOUSEMOVE, 0, at);
        if (kind == 'd') os_post_message(w, WM_LBUTTONDOWN, 0, at);
        if (kind == 'u') os_post_message(w, WM_LBUTTONUP, 0, at);
        if (kind == 'c') os_post_message(w, WM_CHAR, 'x', 0);
        if (kind == 'x') os_post_message(w, WM_CLOSE, 0, 0);
        if (kind == 'k')
          for (unsigned m : {WM_KEYDOWN, WM_KEYUP}) os_post_message(w, m, VK_RIGHT, 0);
      }
      for (g_frame = 0; g_frame < 3; ++g_frame) hl_event_pump();
      EXPECT_EQ(g_fired, r.frame) << r.script << " widget " << wd;
      EXPECT_EQ(g_quit, r.quit) << r.script << " widget " << wd;
    }
  hl_set_page_services({}), quit_requested = 0;
}

// The whole road: X's events of a press, a move off the button and the
// release all wait before the frame that takes them.
TEST_F(Press, AClickAndAMoveOffItBeforeTheFrameFireTheButton) {
  if (!ready()) return;
  hl_set_page_services({.frame = widget_page});
  g_widget = push, g_fired = -1, g_frame = 0;
  auto pump_until = [](float mx) {
    return test_wait_until(
        [&] { return hl_event_pump(), ++g_frame, ui_state.mouse_x == mx && !ui_state.button_held; }, 30.0);
  };
  ASSERT_EQ(test_run({"xdotool", "mousemove", "--sync", "--window", id, "150", "100"}), 0);
  ASSERT_TRUE(pump_until(150));
  g_fired = -1;
  ASSERT_EQ(test_run({"xdotool", "mousedown", "1", "mousemove", "--sync", "--window", id, "700", "500",
                      "mouseup", "1"}),
            0);
  ASSERT_TRUE(pump_until(700));
  EXPECT_GE(g_fired, 0);
  hl_set_page_services({});
}
}  // namespace
