// The drawing state one widget leaves behind must not show in the next: the
// wizard's element buttons drawn disabled (half alpha label) and then
// enabled, read back as pixels against the enabled button drawn alone.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "graphics/OGL_draw.h"
#include "graphics/OGL_colors.h"
#include "graphics/OGL_window.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "test_support.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/ui_state.h"
#include "display_window.h"

namespace {

struct DrawState : widget_window_test {
  void SetUp() override {
    widget_window_test::SetUp();
    if (!ready()) return;
    OGL_screen.panel_x = OGL_screen.panel_y = 0;
    ui_state.mouse_x = ui_state.mouse_y = -100;
    ogl_colors.set_slot(113, 1, 1, 1);
    display_pixel_projection();
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // An element button as the wizard draws it: the strip, then the label cut
  // from the button picture (texels e0..e1, rows 46..68), half alpha when
  // disabled.
  static void element(float left, float e0, float e1, bool enabled) {
    const float w = e1 - e0, right = left + w, bottom = 12, top = 34;
    BTN_frame1(enabled ? 11 : 13, (left + right) / 2, (bottom + top) / 2 - 0.5f, w + 20, 0);
    const float r0 = 46.0f / 128, r1 = 68.0f / 128;
    OGL_draw_tex_quad(BTN_tex_elements, 113, enabled ? 1.0f : 0.5f, left, bottom, e0 / 1024, r0, left, top,
                      e0 / 1024, r1, right, top, e1 / 1024, r1, right, bottom, e1 / 1024, r0, 1, 1, 0);
  }
};

// GO BACK (texels 357..489) right of a disabled CONTINUE (145..246).
TEST_F(DrawState, EnabledButtonAfterADisabledOneLooksAsAlone) {
  element(500, 56, 145, true);
  const std::vector<unsigned char> alone = display_read(480, 5, 150, 36);
  glClear(GL_COLOR_BUFFER_BIT);
  element(650, 145, 246, false);
  element(500, 56, 145, true);
  const std::vector<unsigned char> after = display_read(480, 5, 150, 36);
  int differ = 0;
  for (size_t i = 0; i < alone.size(); ++i)
    if (std::abs(alone[i] - after[i]) > 2) ++differ;
  EXPECT_EQ(0, differ);
}

// Every primitive drawn translucent leaves an opaque current colour, so a
// caller that sets three components next draws opaque whatever the driver
// keeps of the alpha.
TEST_F(DrawState, TranslucentPrimitivesLeaveAnOpaqueColour) {
  const std::function<void()> draws[] = {
      [] { OGL_draw_rect(45, 0.25f, 10, 10, 20, 20); },
      [] { OGL_draw_line(54, 0.5f, 10, 10, 40, 40); },
      [] { OGL_draw_tex_quad(BTN_tex_elements, 113, 0.5f, 0, 0, 0, 0, 0, 9, 0, 1, 9, 9, 1, 1, 9, 0, 1, 0, 1, 1, 0); },
      [] { BTN_frame2(17, 100, 100, 50, 50, "", 0.5f); },
  };
  for (const auto& draw : draws) {
    glColor4f(1, 1, 1, 1);
    draw();
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(1.0f, c[3]);
  }
}

}  // namespace
