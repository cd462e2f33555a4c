// The scissor box.
#include "graphics/OGL_scissor.h"

#include <GL/gl.h>

#include "graphics/OGL_window.h"

namespace {
// Truncation toward zero, within what an int holds.
int trunc_px(float v) {
  if (!(v > -2.0e9f)) return v != v ? 0 : -2000000000;
  if (!(v < 2.0e9f)) return 2000000000;
  return static_cast<int>(v);
}
}  // namespace

void OGL_set_scissor(float x, float y, float width, float height) {
  const OGL_screen_rec& s = OGL_screen;
  const float left = (s.panel_x + x) * s.ui_scale;
  const float bottom = (s.panel_y + y) * s.ui_scale;
  const float right = (s.panel_x + x + width) * s.ui_scale;
  const float top = (s.panel_y + y + height) * s.ui_scale;
  float w = right - left, h = top - bottom;
  if (!(w > 0)) w = 0;
  if (!(h > 0)) h = 0;
  glEnable(GL_SCISSOR_TEST);
  glScissor(trunc_px(left), trunc_px(bottom), trunc_px(w), trunc_px(h));
}

void OGL_clear_scissor() { glDisable(GL_SCISSOR_TEST); }
