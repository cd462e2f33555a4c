// The 2D primitives: a line, a filled rectangle and a textured quad, in UI
// units of the current UI box, coloured from a slot of the colour table.
// Each sets the OpenGL state it needs through the state cache. Slots 43
// and above are drawn without the colour filter.
#pragma once
#include <cstdint>

#include "graphics/OGL_colors.h"  // the slots by name

void OGL_draw_line(int slot, float alpha, float x1, float y1, float x2, float y2);
void OGL_draw_rect(int slot, float alpha, float x, float y, float width, float height);
// The corners in the order given, each with its texture coordinates. A
// texture reference of 0 or less draws with what is bound on unit 0.
// blend_mode: an OGL_blend_ value (OGL_state_cache.h); env_mode as the
// texture manager's bind takes it (0 modulate).
void OGL_draw_tex_quad(int tex_ref, int slot, float alpha, float x1, float y1, float s1, float t1, float x2,
                       float y2, float s2, float t2, float x3, float y3, float s3, float t3, float x4, float y4,
                       float s4, float t4, int units, uint8_t blend_mode, int env_mode);
