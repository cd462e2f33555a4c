// The cursor step of hover_help over the recording window layer: frame by
// frame, which shape it settles on and which cursor calls it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "test_support.h"
#include "ui/hl_cursor.h"
#include "ui/ui_state.h"

namespace {

class Cursor : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ui_state;
    cursor_state = {};
    hover_help_text.clear();
    os_window_use_replay(&replay_);
  }
  void TearDown() override {
    // Leave the system cursor shown for whoever runs next.
    ui_state.cursor_shape = 0;
    hover_help(0);
    os_window_use_real();
    ui_state = saved_;
    frame_clock = 0;
    hover_help_text.clear();
  }
  os_replay replay_;
  ui_state_rec saved_;
};

TEST_F(Cursor, ShapesAndBalancedCursorCalls) {
  struct frame {
    const char* what;
    float rest;  // seconds since the mouse last moved
    int box;
    int shape_in;
    int shape_out;
    std::vector<std::string> calls;
  } frames[] = {
      {"resting 11 s on the page hides", 11, 0, 0, 2, {"hide_cursor"}},
      {"still hidden: no second hide", 12, 0, 0, 2, {}},
      {"a move shows it again", 0, 0, 0, 0, {"show_cursor"}},
      {"resting in a box other than the page", 11, 2, 0, 0, {}},
      {"alert boxes force the arrow", 20, 994, 5, 0, {}},
      {"shape 1 is left to the system", 0, 0, 1, 1, {}},
      {"leaving shape 1 sets the arrow once", 0, 0, 0, 0, {"set_cursor 0"}},
      {"shape 2 hides the system cursor", 0, 0, 2, 2, {"hide_cursor"}},
      {"and the arrow brings it back", 0, 0, 0, 0, {"show_cursor"}},
  };
  frame_clock = 100;
  for (const frame& f : frames) {
    replay_.calls.clear();
    ui_state.last_move_time = frame_clock - f.rest;
    ui_state.cursor_shape = f.shape_in;
    hover_help(f.box);
    EXPECT_EQ(ui_state.cursor_shape, f.shape_out) << f.what;
    EXPECT_EQ(replay_.calls, f.calls) << f.what;
  }
}

}  // namespace
