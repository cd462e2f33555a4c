// The install engine's two questions answered by a real click: the window
// is the program's own ("V-System" with the shell's window procedure), the
// question runs its loop over the real event pump, and xdotool clicks a
// button on an X server of the test's own until the question returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "graphics/OGL_window.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "private_x.h"
#include "test_support.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/hl_questions.h"
#include "display_window.h"

namespace {

private_x* g_x = nullptr;
bool g_have_window = false;
std::string g_window;
// Where the pointer last moved to in the window (its packed lparam).
std::atomic<intptr_t> g_last_move{-1};

intptr_t watching_proc(os_gl_window w, unsigned m, uintptr_t wp, intptr_t lp) {
  if (m == WM_MOUSEMOVE) g_last_move = lp;
  return hl_window_proc(w, m, wp, lp);
}

struct Questions : ::testing::Test {
  static void SetUpTestSuite() {
    if (!test_have_program("Xvfb") || !test_have_program("xdotool") || !test_have_program("setxkbmap")) return;
    g_x = new private_x;
    if (g_x->display.empty()) return;
    setenv("DISPLAY", g_x->display.c_str(), 1);
    os_register_class("V-System", watching_proc);
    g_have_window = widget_window_open(false);
    if (!g_have_window) return;
    // The window as the X server knows it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_window.empty() && std::chrono::steady_clock::now() < end) {
      std::string out;
      if (test_run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(getpid())}, &out) == 0)
        std::istringstream(out) >> g_window;
      os_wait_message(0.05);
    }
  }
  static void TearDownTestSuite() {
    if (g_have_window) OGL_destroy_window(0);
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    if (!g_have_window || g_window.empty()) GTEST_SKIP() << "needs Xvfb, setxkbmap and xdotool";
    test_alerts().clear();
    quit_requested = 0;
    set_ui_box(0);
  }
  void TearDown() override {
    quit_requested = 0;
    set_ui_box(0);
  }
  // Window pixel of UI point (x, y) of a box.
  static std::pair<int, int> pixel_of(int box, float x, float y) {
    set_ui_box(box);
    const OGL_screen_rec& s = OGL_screen;
    const int px = int((s.panel_x + x) * s.ui_scale), py = int(s.client_height - (s.panel_y + y) * s.ui_scale);
    set_ui_box(0);
    return {px, py};
  }
};

TEST_F(Questions, AnsweredByARealClick) {
  struct {
    const char* what;
    int kind;  // 0 installing, 1 deleting, 2 two choices
    float x, y;
    int want;
  } rows[] = {
      {"first choice", 2, 96, 56, 1},
      {"second choice", 2, 96, 31, 0},
      {"keep the old file", 0, 90, 20, 2},
      {"delete every old file", 1, 310, 40, 4},
      {"cancel the installation", 0, 590, 20, 3},
  };
  // One limit for every row, well inside the runner's: a click that never
  // lands fails the test instead of outliving it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto [px, py] = pixel_of(r.kind == 2 ? 997 : 996, r.x, r.y);
    std::atomic<bool> answered{false};
    // Clicks until the question returns; past the time limit the program is
    // asked to quit, which ends the question with 3.
    std::thread clicker([&] {
      while (!answered && std::chrono::steady_clock::now() < end) {
        test_run({"xdotool", "mousemove", "--window", g_window, std::to_string(px), std::to_string(py), "click",
                  "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!answered) quit_requested = 1;
    });
    const int got = r.kind == 2 ? confirm_two_choices("Cancel?", "Yes", "stop it", "No", "go on")
                                : ask_modified_file("/x/y.txt", r.kind == 1);
    answered = true;
    clicker.join();
    EXPECT_EQ(r.want, got);
    EXPECT_EQ(0, ui_box_id);
    // A click the clicker sent as the question returned may still be on its
    // way: take it in with no question open, or it answers the next one. The
    // pointer's move to the corner comes after it, so once that arrived, it
    // has too (not to 0,0, which the window layer takes for its own warp).
    // Messages only: a frame at rest would wait for input.
    g_last_move = -1;
    test_run({"xdotool", "mousemove", "--sync", "--window", g_window, "1", "1"});
    EXPECT_TRUE(test_wait_until([] {
      os_wait_message(0.05);
      for (os_msg m; os_peek_message(m);) os_dispatch_message(m);
      return g_last_move == os_make_lparam(1, 1);
    }));
  }
}

TEST_F(Questions, AQuitRequestEndsTheQuestion) {
  quit_requested = 1;
  EXPECT_EQ(3, confirm_two_choices("Cancel?", "Yes", "stop it", "No", "go on"));
  EXPECT_EQ(3, ask_modified_file("/x/y.txt", false));
  EXPECT_EQ(0, ui_box_id);
}

}  // namespace
