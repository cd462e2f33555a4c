// The 2D primitives.
//
//   Colour from a slot
//   Line and rectangle
//   Textured quad
#include "graphics/OGL_draw.h"

#include <GL/gl.h>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/tman.h"

// --- [Colour from a slot] ----------------------------------------------------
namespace {
constexpr int k_first_unfiltered_slot = 43;

// The colour goes to OpenGL with all four components: Mesa keeps the alpha
// of an earlier four-component colour through a later three-component one
// in some vertex-format states, so a translucent draw would make the next
// widget, which sets only red, green and blue, translucent too.
struct slot_color {
  float r, g, b, a;
};

slot_color set_slot_color(int slot, float alpha) {
  // A slot outside the table draws with slot 0 rather than reading past it.
  const int s = (slot >= 0 && slot < OGL_colors::slot_count) ? slot : 0;
  const float* c = ogl_colors.slots[s];
  slot_color out = {c[0], c[1], c[2], alpha > 0.99f ? 1.0f : alpha};
  ogl_colors.filter(out.r, out.g, out.b, out.a, slot >= k_first_unfiltered_slot ? 1 : 0);
  glColor4f(out.r, out.g, out.b, out.a);
  return out;
}

// After a translucent draw the current colour is made opaque again, for
// the callers that set three components only.
void end_draw(const slot_color& c) {
  glEnd();
  if (c.a < 1.0f) glColor4f(c.r, c.g, c.b, 1.0f);
}
}  // namespace

// --- [Line and rectangle] ----------------------------------------------------
void OGL_draw_line(int slot, float alpha, float x1, float y1, float x2, float y2) {
  if (OGL_looking()) return;
  OGL_set_state({.blend_mode = OGL_blend_on});
  const slot_color c = set_slot_color(slot, alpha);
  // Half a unit puts one-unit lines on pixel centres.
  const float ox = OGL_screen.panel_x + 0.5f, oy = OGL_screen.panel_y + 0.5f;
  glBegin(GL_LINES);
  glVertex2f(x1 + ox, y1 + oy);
  glVertex2f(x2 + ox, y2 + oy);
  end_draw(c);
}

void OGL_draw_rect(int slot, float alpha, float x, float y, float width, float height) {
  if (OGL_looking()) return;
  OGL_set_state({.blend_mode = OGL_blend_on});
  const slot_color c = set_slot_color(slot, alpha);
  const float x0 = x + OGL_screen.panel_x, y0 = y + OGL_screen.panel_y;
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x0, y0 + height);
  glVertex2f(x0 + width, y0 + height);
  glVertex2f(x0 + width, y0);
  end_draw(c);
}

// --- [Textured quad] ---------------------------------------------------------
void OGL_draw_tex_quad(int tex_ref, int slot, float alpha, float x1, float y1, float s1, float t1, float x2,
                       float y2, float s2, float t2, float x3, float y3, float s3, float t3, float x4, float y4,
                       float s4, float t4, int units, uint8_t blend_mode, int env_mode) {
  if (OGL_looking()) return;
  OGL_set_blend(blend_mode);
  OGL_set_depth(1, 1);
  // Fog and lighting off and the unit count, through the same cache; the
  // blend and depth parts are those just set.
  OGL_set_state({.texture_units = units, .blend_mode = blend_mode});
  if (tex_ref > 0) tex_manager.bind(tex_ref, 0, env_mode);
  const slot_color c = set_slot_color(slot, alpha);
  const float ox = OGL_screen.panel_x, oy = OGL_screen.panel_y;
  glBegin(GL_QUADS);
  glTexCoord2f(s1, t1);
  glVertex2f(x1 + ox, y1 + oy);
  glTexCoord2f(s2, t2);
  glVertex2f(x2 + ox, y2 + oy);
  glTexCoord2f(s3, t3);
  glVertex2f(x3 + ox, y3 + oy);
  glTexCoord2f(s4, t4);
  glVertex2f(x4 + ox, y4 + oy);
  end_draw(c);
}
