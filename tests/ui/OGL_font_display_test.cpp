// Text drawn on a real OpenGL context (Mesa under Xvfb) and read back: the
// glyphs land where the measuring says, upright (a flipped atlas shows a
// "T" with its bar at the bottom), and wrapped lines step down.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "platform/HL_THREAD.h"
#include "test_support.h"
#include "texture_window.h"
#include "ui/OGL_font.h"
#include "ui/ui_state.h"

namespace {

constexpr int W = 256, H = 64;
os_gl_window g_window = nullptr;

struct box { int x0 = W, y0 = H, x1 = -1, y1 = -1; int lit = 0; };

class FontDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_window = texture_window_open(W, H, [] {
      ogl_ext::glActiveTextureARB =
          reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(OGL_get_proc("glActiveTextureARB"));
      reno.max_tex_units = 4;
    });
  }

  void SetUp() override {
    if (!g_window) GTEST_SKIP() << "no OpenGL context: " << os_gl_last_error();
    OGL_state_cache_forget();
    texture_window_projection(W, H);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ogl_colors.set_slot(52, 1, 1, 1);
    OGL_screen.panel_x = OGL_screen.panel_y = 0;
  }
  void TearDown() override {
    ui_state.lang_index = 0;
    OGL_font_reload(2);
  }

  // Lit pixels (red above half) within rows [row0, row1).
  static box lit(int row0 = 0, int row1 = H) {
    std::vector<unsigned char> px(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    box b;
    for (int y = row0; y < row1; ++y)
      for (int x = 0; x < W; ++x)
        if (px[(size_t(y) * W + x) * 4] > 128) {
          b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
          b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
          ++b.lit;
        }
    return b;
  }
  static int row_count(int y) { return lit(y, y + 1).lit; }
  // The widest run of unlit columns between lit ones.
  static int widest_gap() {
    std::vector<unsigned char> px(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int widest = 0, last = -1;
    for (int x = 0; x < W; ++x)
      for (int y = 0; y < H; ++y)
        if (px[(size_t(y) * W + x) * 4] > 128) {
          if (last >= 0) widest = std::max(widest, x - last - 1);
          last = x;
          break;
        }
    return widest;
  }
};

TEST_F(FontDraw, TextLandsWhereItIsMeasured) {
  float width = OGL_string_width("Welcome");
  EXPECT_EQ(OGL_draw_string(52, 10, 20, "Welcome", 9999, 0, 0), 20.0f);
  box b = lit();
  ASSERT_GT(b.lit, 20);
  EXPECT_GE(b.x0, 10);
  EXPECT_LE(b.x1, 10 + int(width) + 1);
  EXPECT_GE(b.y0, 19);  // no descender
  EXPECT_LE(b.y1, 20 + 11);
  // Right alignment ends the same text at x.
  glClear(GL_COLOR_BUFFER_BIT);
  OGL_draw_string(52, 200, 20, "Welcome", 9999, 0, 2);
  box r = lit();
  EXPECT_LE(r.x1, 200);
  EXPECT_GE(r.x0, 200 - int(width) - 1);
}

TEST_F(FontDraw, GlyphsAreUpright) {
  OGL_draw_string(52, 20, 20, "T", 9999, 1, 0);
  box b = lit();
  ASSERT_GT(b.lit, 5);
  EXPECT_GT(row_count(b.y1), row_count(b.y0) + 2);  // the bar is on top
}

TEST_F(FontDraw, WrappedLinesStepDownAndLatinCyrillicDraw) {
  float first = OGL_string_width("Zé");
  float below = OGL_draw_string(52, 10, 40, "Zé \xD0\x96\xE2\x80\x94", first + 1, 0, 0);
  EXPECT_EQ(below, 20.0f);
  EXPECT_GT(lit(38, H).lit, 5);  // "Zé" on the first line
  EXPECT_GT(lit(28, 38).lit, 5); // the Cyrillic letter and dash one step lower
}

// Condensed Russian must not open gaps inside words ("чер ез", "1 0") that
// the same word drawn at full width does not have.
TEST_F(FontDraw, CondensingKeepsTheGapsInsideWords) {
  for (const char* word : {"через", "веб-демоверсии", "Volarix", "10", "установку", "серверов", "Понятно"})
    for (float x : {10.0f, 10.4f}) {
      int widest[2];
      for (int lang : {0, 3}) {
        ui_state.lang_index = lang;
        OGL_font_reload(2);
        glClear(GL_COLOR_BUFFER_BIT);
        OGL_draw_string(52, x, 20, word, 9999, 0, 0);
        widest[lang ? 1 : 0] = widest_gap();
      }
      EXPECT_LE(widest[1], widest[0]) << word << " at " << x;
    }
}

}  // namespace
