// The scissor box.
#include "graphics/OGL_scissor.h"

#include <GL/gl.h>

#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"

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
  glScissor(OGL_trunc_px(left), OGL_trunc_px(bottom), OGL_trunc_px(w), OGL_trunc_px(h));
}

void OGL_clear_scissor() { glDisable(GL_SCISSOR_TEST); }
