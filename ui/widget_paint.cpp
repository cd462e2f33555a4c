// Fills, lines and clipping in panel units.
#include "ui/widget_paint.h"

#include <GL/gl.h>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"

namespace {
// Sets the fixed GL state for flat fills, then the slot's colour; a slot outside the table falls
// back to slot 0.
void use_slot(int slot, float alpha) {
  OGL_set_state(1, 0, 1, 1, 1, 1);
  if (slot < 0 || slot >= OGL_colors::slot_count) slot = 0;
  const float* c = ogl_colors.slots[slot];
  ogl_colors.set_gl_color(c[0], c[1], c[2], alpha, slot >= 43 ? 1 : 0);
}
}  // namespace

void paint_rect(int slot, float alpha, float left, float bottom, float right, float top) {
  use_slot(slot, alpha);
  // Callers give panel coordinates, so the panel offset is added to each vertex here.
  const float ox = OGL_screen.panel_x, oy = OGL_screen.panel_y;
  glBegin(GL_QUADS);
  glVertex2f(left + ox, bottom + oy);
  glVertex2f(right + ox, bottom + oy);
  glVertex2f(right + ox, top + oy);
  glVertex2f(left + ox, top + oy);
  glEnd();
}

void paint_line(int slot, float alpha, float x1, float y1, float x2, float y2) {
  use_slot(slot, alpha);
  const float ox = OGL_screen.panel_x, oy = OGL_screen.panel_y;
  glBegin(GL_LINES);
  glVertex2f(x1 + ox, y1 + oy);
  glVertex2f(x2 + ox, y2 + oy);
  glEnd();
}

void paint_clip(float x, float y, float width, float height) {
  // glScissor needs pixels, so panel units are scaled: x 10, panel_x 5, scale 2 gives 30; a scale
  // of zero or less counts as 1.
  const float s = OGL_screen.ui_scale > 0 ? OGL_screen.ui_scale : 1.0f;
  glEnable(GL_SCISSOR_TEST);
  glScissor(int((x + OGL_screen.panel_x) * s), int((y + OGL_screen.panel_y) * s), int(width * s),
            int(height * s));
}

void paint_clip_off() { glDisable(GL_SCISSOR_TEST); }
