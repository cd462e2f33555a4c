// Widgets on a real OpenGL context (Mesa under Xvfb): a push button and a
// check box drawn and read back against the atlas texels they come from (a
// flipped atlas or a wrong row convention shows at once), and the clicks
// each widget takes, table-driven.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_png.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "display_window.h"
#include "test_support.h"
#include "ui/butn.h"
#include "ui/butn_field.h"
#include "ui/hl_boxes.h"
#include "ui/hl_cursor.h"
#include "ui/interface_geometry.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

using namespace ui_geom;

namespace {

std::vector<unsigned char> g_atlas;  // the decoded atlas, rows bottom-up

class Widgets : public display_window_test {
 protected:
  static void SetUpTestSuite() {
    open_log();
    have_window() = display_open_window(true);
    if (!have_window()) return;
    ogl_caps.OGL_setup_extensions();
    reno.init();
    reno.comp_texes = 0;  // texels must come back exactly
    tex_manager.init();
    // As the start-up does: decode into the scratch image, make the atlas.
    have_window() = display_load_interface_atlas(&g_atlas);
  }
  void SetUp() override {
    display_window_test::SetUp();
    if (!ready()) return;
    saved_state_ = ui_state;
    ui_box.id = 0;
    ui_box.width = 800;
    ui_box.height = 600;
    OGL_screen.panel_x = OGL_screen.panel_y = 0;
    menu_bar.open = -1;
    hover_help_text.clear();
    test_alerts().clear();
    display_pixel_projection();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    ui_state = saved_state_;
    menu_bar.open = -1;
    hover_help_text.clear();
  }
  static const unsigned char* texel(int s, int t) { return &g_atlas[(size_t(t) * atlas_size + s) * 4]; }
  // Counts opaque texels whose drawn pixel differs; pixel (x0 + i, y0 + j)
  // shows texel (s0 + i, t0 + j).
  static int mismatches(int x0, int y0, int s0, int t0, int w, int h, int* compared) {
    const std::vector<unsigned char> px = display_read(x0, y0, w, h);
    int bad = 0;
    *compared = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const unsigned char* want = texel(s0 + i, t0 + j);
        if (want[3] != 255) continue;
        ++*compared;
        const unsigned char* got = &px[(size_t(j) * w + i) * 4];
        for (int c = 0; c < 3; ++c)
          if (std::abs(got[c] - want[c]) > 3) {
            ++bad;
            break;
          }
      }
    return bad;
  }
  ui_state_rec saved_state_;
};

TEST_F(Widgets, TickedCheckBoxShowsTheAtlasMark) {
  int on = 1;
  ui_state.mouse_x = ui_state.mouse_y = -100;
  BTN_check(100, 100, &on, "", 0);
  // The 18 x 18 sprite centred at (100, 103) shows the mark's rectangle.
  int compared = 0;
  const sprite_rect& m = check_square_mark;
  EXPECT_EQ(mismatches(91, 94, m.s_centre - 9, m.t_centre - 9, 18, 18, &compared), 0);
  EXPECT_GT(compared, 100);
}

TEST_F(Widgets, PushButtonShowsTheStripCapsAndTiles) {
  ui_state.mouse_x = ui_state.mouse_y = -100;
  BTN_push(400, 300, 100, 0, 0, "", "-");
  // Style 2: 26 high, caps of 10 from a 52-texel source at (304, 486);
  // the strip spans x 350..450 and y 287..313.
  const strip_style& st = *find_strip(2);
  const int mid = st.source_width - 2 * st.cap;
  const int rows = std::min(st.height, atlas_size - st.t_origin);
  int compared = 0;
  EXPECT_EQ(mismatches(350, 287, st.s_origin, st.t_origin, st.cap, rows, &compared), 0) << "left cap";
  EXPECT_EQ(mismatches(360, 287, st.s_origin + st.cap, st.t_origin, mid, rows, &compared), 0) << "first tile";
  EXPECT_EQ(mismatches(440, 287, st.s_origin + st.source_width - st.cap, st.t_origin, st.cap, rows, &compared), 0)
      << "right cap";
  EXPECT_GT(compared, 100);
}

TEST_F(Widgets, TextFieldShowsItsStripFromTheAtlas) {
  ui_state.mouse_x = ui_state.mouse_y = -100;
  BTN_fields_reset();
  std::string text;
  BTN_text_field(100, 100, &text, 10, "", 200, 0);
  BTN_clear_fields();
  // Style 9 centred at (198, 103), 200 + 10 + 4 wide: x 91..305, y 90..116.
  const strip_style& st = *find_strip(9);
  const int mid = st.source_width - 2 * st.cap;
  int compared = 0;
  EXPECT_EQ(mismatches(91, 90, st.s_origin, st.t_origin, st.cap, st.height, &compared), 0) << "left cap";
  EXPECT_EQ(mismatches(101, 90, st.s_origin + st.cap, st.t_origin, mid, st.height, &compared), 0) << "first tile";
  EXPECT_EQ(mismatches(295, 90, st.s_origin + st.source_width - st.cap, st.t_origin, st.cap, st.height, &compared),
            0)
      << "right cap";
  EXPECT_GT(compared, 100);
}

TEST_F(Widgets, ClicksLandOnlyInsideAndNeverUnderAnOpenMenu) {
  struct row {
    const char* what;
    float mx, my;
    int down;
    bool menu;
    int want;
    bool help;
  } rows[] = {
      {"centre", 400, 300, 1, false, 1, true},
      {"right edge", 450, 300, 1, false, 1, true},
      {"top edge", 400, 310, 1, false, 1, true},
      {"just outside", 450.5f, 300, 1, false, 0, false},
      {"hover only", 400, 300, 0, false, 0, true},
      {"menu open", 400, 300, 1, true, 0, false},
  };
  for (const row& r : rows) {
    ui_state.mouse_x = r.mx;
    ui_state.mouse_y = r.my;
    ui_state.mouse_went_down = r.down;
    menu_bar.open = r.menu ? 3 : -1;
    hover_help_text.clear();
    EXPECT_EQ(BTN_push(400, 300, 100, 0, 0, "Go{Help of go", "-"), r.want) << r.what;
    EXPECT_EQ(hover_help_text == "Help of go", r.help) << r.what;
  }
}

TEST_F(Widgets, CheckBoxTogglesAndRadioKeepsItsValue) {
  ui_state.mouse_x = 100;
  ui_state.mouse_y = 110;  // top of the hit box (y + 12)
  ui_state.mouse_went_down = 1;
  int v = 0;
  EXPECT_EQ(BTN_check(100, 98, &v, "|Tick me", 0), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(BTN_check(100, 98, &v, "|Tick me", 0), 1);
  EXPECT_EQ(v, 0);
  ui_state.mouse_went_down = 0;  // a release alone does nothing
  EXPECT_EQ(BTN_check(100, 98, &v, "|Tick me", 0), 0);
  EXPECT_EQ(v, 0);

  ui_state.mouse_went_down = 1;
  int choice = 2;
  EXPECT_EQ(BTN_radio(100, 98, &choice, 5, "Five"), 1);
  EXPECT_EQ(choice, 5);
  EXPECT_EQ(BTN_radio(100, 98, &choice, 5, "Five"), 1);  // already on: stays
  EXPECT_EQ(choice, 5);
  EXPECT_EQ(BTN_check(100, 98, nullptr, "x", 0), 1);   // no value to change
}

TEST_F(Widgets, AbsurdSizesDrawABoundedStrip) {
  for (float w : {1e30f, -1e30f, std::nanf(""), 0.0f}) {
    BTN_frame1(2, 100, 100, w, 61);
    BTN_frame2(16, 10, 10, w, w, "", 1.0f);
  }
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Widgets, CornerArrowsAndUnknownStyles) {
  ui_box.width = 420;
  ui_box.height = 260;
  ui_state.mouse_went_down = 1;
  ui_state.mouse_x = 420 - 16 + 9;
  ui_state.mouse_y = 260 - 10;
  EXPECT_EQ(BTN_corner_arrows(0), 1);
  ui_state.mouse_x = 200;
  EXPECT_EQ(BTN_corner_arrows(0), 0);

  for (int style : {6, 14, -1}) {
    test_alerts().clear();
    EXPECT_THROW(BTN_frame1(style, 100, 100, 50, 61), test_alert_exit) << style;
    ASSERT_EQ(test_alerts().size(), 1u);
    EXPECT_EQ(test_alerts()[0].line1, "Bad BTN_frame1 call!");
    EXPECT_EQ(test_alerts()[0].code, t_crash);
  }
  test_alerts().clear();
  EXPECT_THROW(BTN_frame2(13, 10, 10, 50, 50, "", 1.0f), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "Bad BTN_frame2 call!");
}

}  // namespace
