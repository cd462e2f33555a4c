// The cached fixed-function OpenGL state: blending, alpha test, depth test
// and writes, fog, texture units and lighting are changed only through these
// routines, which call OpenGL only when a request differs from what the
// cache holds. Also the small maths the colour routines use.
//
//   The cache
//   State routines
//   Maths
//   The OpenGL calls the cache makes  (a seam for tests)
#pragma once
#include <GL/gl.h>

#include <cstdint>

// --- [The cache] -------------------------------------------------------------
// One set for the whole process; main thread only. A value means something
// only once its known flag is set (depth_write_off has no flag: it starts
// "off", as the window set-up leaves OpenGL).
struct OGL_state_cache_rec {
  uint8_t blend_known = 0;
  int blend_on = 0;
  uint8_t alpha_known = 0;
  int alpha_on = 0;
  uint8_t depth_test_known = 0;
  int depth_test_off = 0;
  int depth_write_off = 1;
  uint8_t fog_known = 0;
  int fog_off = 0;
  uint8_t tex_known = 0;
  int tex_units = 0;          // units 0..n-1 have GL_TEXTURE_2D enabled
  uint8_t light_known = 0;
  int light_off = 0;          // GL_LIGHTING and GL_LIGHT0 together
};
extern OGL_state_cache_rec OGL_state_cache;

// Texture-unit count of the most recent change, after clamping; starts at 1.
extern int OGL_cur_tex_units;
// 2 when four colour attachments are the draw buffers; nothing here writes it.
extern uint8_t OGL_render_target;

// Makes every entry unknown again (depth writes back to "off"), for a
// context whose state nobody knows.
void OGL_state_cache_forget();

// --- [State routines] --------------------------------------------------------
// Texture units are clamped to 0 .. reno.max_tex_units; unit 0 is selected
// afterwards.
enum { OGL_blend_none = 0, OGL_blend_on = 1, OGL_blend_alpha_test = 2, OGL_blend_both = 3 };
// The state by name, with what a 2D drawing wants unless it says otherwise:
// no texture, no blending, no fog, lighting or depth. Fields go in this
// order in a designated initializer: {.texture_units = 1, .blend_mode = ...}.
struct OGL_state_want {
  int texture_units = 0;
  uint8_t blend_mode = OGL_blend_none;
  uint8_t fog_off = 1;
  uint8_t lighting_off = 1;
  uint8_t depth_test_off = 1;
  uint8_t depth_write_off = 1;
};
void OGL_set_state(const OGL_state_want& want);
// The same by position; code passes the record (scripts/check_style).
void OGL_set_state(uint8_t fog_off, int texture_units, uint8_t lighting_off, uint8_t blend_mode,
                   uint8_t depth_test_off, uint8_t depth_write_off);
void OGL_set_blend(uint8_t blend_mode);
void OGL_set_depth(uint8_t depth_test_off, uint8_t depth_write_off);

// --- [Maths] -----------------------------------------------------------------
// The line through (x1, y1) and (x2, y2) at x, clamped to [min(y1,y2),
// max(y1,y2)]; the mean of y1 and y2 when x1 equals x2.
float interp_clamped(float x1, float y1, float x2, float y2, float x);
float clamp_float(float v, float lo, float hi);
int clamp_int(int v, int lo, int hi);

// --- [The OpenGL calls the cache makes] --------------------------------------
// Tests put counting wrappers here; select_unit is glActiveTextureARB.
struct OGL_state_gl_calls {
  void (*enable)(GLenum cap);
  void (*disable)(GLenum cap);
  GLboolean (*is_enabled)(GLenum cap);
  void (*depth_mask)(GLboolean flag);
  void (*select_unit)(GLenum unit);
};
extern OGL_state_gl_calls OGL_state_gl;
// The real calls, for a test to forward to.
extern const OGL_state_gl_calls OGL_state_gl_real;
