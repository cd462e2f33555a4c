// The cached fixed-function OpenGL state.
//
//   Globals and the real calls
//   Blend and depth
//   The whole state
//   Maths
#include "graphics/OGL_state_cache.h"

#include "graphics/OGL_extensions.h"
#include "graphics/reno_settings.h"

// --- [Globals and the real calls] --------------------------------------------
OGL_state_cache_rec OGL_state_cache;
// Starts at 1 and goes back to 1 on a forget, so a GL_TEXTURE_2D found enabled on a fresh read
// counts as one unit.
int OGL_cur_tex_units = 1;
uint8_t OGL_render_target = 0;

namespace {
void real_enable(GLenum cap) { glEnable(cap); }
void real_disable(GLenum cap) { glDisable(cap); }
GLboolean real_is_enabled(GLenum cap) { return glIsEnabled(cap); }
void real_depth_mask(GLboolean flag) { glDepthMask(flag); }
// A driver without multitexture leaves the selector null; unit 0 is then the
// only unit there is, and it is always the selected one.
void real_select_unit(GLenum unit) {
  if (ogl_ext::glActiveTextureARB) ogl_ext::glActiveTextureARB(unit);
}

// True when a test has put its own selector in OGL_state_gl, so its calls are made and counted
// without the extension, or when the driver gives glActiveTextureARB.
bool can_select_units() { return OGL_state_gl.select_unit != real_select_unit || ogl_ext::glActiveTextureARB; }
}  // namespace

const OGL_state_gl_calls OGL_state_gl_real = {real_enable, real_disable, real_is_enabled, real_depth_mask,
                                              real_select_unit};
// The table every routine calls through; it starts as the real calls, and a test may replace
// entries.
OGL_state_gl_calls OGL_state_gl = OGL_state_gl_real;

// A fresh record clears every known flag, so each next request reads that state back with
// is_enabled before it decides.
void OGL_state_cache_forget() {
  OGL_state_cache = OGL_state_cache_rec();
  OGL_cur_tex_units = 1;
}

// --- [Blend and depth] -------------------------------------------------------
void OGL_set_blend(uint8_t mode) {
  OGL_state_cache_rec& c = OGL_state_cache;
  // Each flag is read from OpenGL once, on the first request after a forget; after that only the
  // cache is trusted.
  if (!c.blend_known) {
    c.blend_on = OGL_state_gl.is_enabled(GL_BLEND) ? 1 : 0;
    c.blend_known = 1;
  }
  if (!c.alpha_known) {
    c.alpha_on = OGL_state_gl.is_enabled(GL_ALPHA_TEST) ? 1 : 0;
    c.alpha_known = 1;
  }
  // For example, mode 2 gives want_blend 0 and want_alpha 1, so blending goes off and the alpha
  // test goes on.
  const int want_blend = (mode == 1 || mode == 3) ? 1 : 0;
  const int want_alpha = (mode == 2 || mode == 3) ? 1 : 0;
  // An unused mode above 3 acts as mode 0, so the cache never holds a value
  // that OpenGL does not.
  if (want_blend && !c.blend_on) OGL_state_gl.enable(GL_BLEND);
  if (!want_blend && c.blend_on) OGL_state_gl.disable(GL_BLEND);
  if (want_alpha && !c.alpha_on) OGL_state_gl.enable(GL_ALPHA_TEST);
  if (!want_alpha && c.alpha_on) OGL_state_gl.disable(GL_ALPHA_TEST);
  // Stored only after the calls, so the cache always holds what was last sent.
  c.blend_on = want_blend;
  c.alpha_on = want_alpha;
}

void OGL_set_depth(uint8_t depth_test_off, uint8_t depth_write_off) {
  OGL_state_cache_rec& c = OGL_state_cache;
  const int want_test_off = depth_test_off ? 1 : 0;
  const int want_write_off = depth_write_off ? 1 : 0;
  if (!c.depth_test_known) {
    c.depth_test_off = OGL_state_gl.is_enabled(GL_DEPTH_TEST) ? 0 : 1;
    c.depth_test_known = 1;
  }
  if (c.depth_test_off != want_test_off) {
    if (want_test_off) OGL_state_gl.disable(GL_DEPTH_TEST);
    else OGL_state_gl.enable(GL_DEPTH_TEST);
  }
  // glDepthMask takes the opposite sense: writes off is GL_FALSE.
  if (c.depth_write_off != want_write_off) OGL_state_gl.depth_mask(want_write_off ? GL_FALSE : GL_TRUE);
  c.depth_test_off = want_test_off;
  c.depth_write_off = want_write_off;
}

// --- [The whole state] -------------------------------------------------------
void OGL_set_state(const OGL_state_want& want) {
  OGL_set_state(want.fog_off, want.texture_units, want.lighting_off, want.blend_mode, want.depth_test_off,
                want.depth_write_off);
}

void OGL_set_state(uint8_t fog_off, int texture_units, uint8_t lighting_off, uint8_t blend_mode,
                   uint8_t depth_test_off, uint8_t depth_write_off) {
  OGL_state_cache_rec& c = OGL_state_cache;
  // Blend and depth go through their own routines first; fog, textures and lighting are read back
  // and set here.
  OGL_set_blend(blend_mode);
  OGL_set_depth(depth_test_off, depth_write_off);

  if (!c.fog_known) {
    c.fog_off = OGL_state_gl.is_enabled(GL_FOG) ? 0 : 1;
    c.fog_known = 1;
  }
  if (!c.tex_known) {
    // Only the selected unit's flag is read, which is unit 0 after any change; if it is enabled,
    // the last clamped count stands for all units.
    c.tex_units = OGL_state_gl.is_enabled(GL_TEXTURE_2D) ? OGL_cur_tex_units : 0;
    c.tex_known = 1;
  }
  if (!c.light_known) {
    c.light_off = OGL_state_gl.is_enabled(GL_LIGHTING) ? 0 : 1;
    c.light_known = 1;
  }

  const int want_fog_off = fog_off ? 1 : 0;
  if (c.fog_off != want_fog_off) {
    if (want_fog_off) OGL_state_gl.disable(GL_FOG);
    else OGL_state_gl.enable(GL_FOG);
  }

  // Unit 0's GL_TEXTURE_2D follows the request (on for 1 or more); units above 0 are switched one
  // by one below.
  if (c.tex_units != texture_units) {
    if (texture_units < 1) OGL_state_gl.disable(GL_TEXTURE_2D);
    else OGL_state_gl.enable(GL_TEXTURE_2D);
    // With max_tex_units 4, a request of 6 gives n = 4, and a request of -2 gives 0.
    int n = clamp_int(texture_units, 0, reno.max_tex_units);
    if (n < 0) n = 0;  // a negative "--num_units" limit
    OGL_cur_tex_units = n;
    const int old = c.tex_units;
    // Only a count passing 1 touches units above 0; a change between 0 and 1 makes no selector
    // calls.
    if (n > 1 || old > 1) {
      // Units above 0 exist only with a unit selector.
      const bool multi = can_select_units();
      // Going up from old 1 to n 3 enables units 1 and 2 (k = 2 and 3, GL_TEXTURE1 and
      // GL_TEXTURE2); k stops at 8, so no unit past 7 is touched.
      for (int k = 1; k <= 8; ++k)
        if (old < k && n >= k && (k == 1 || multi)) {
          OGL_state_gl.select_unit(GL_TEXTURE0 + k - 1);
          OGL_state_gl.enable(GL_TEXTURE_2D);
        }
      // Going down from old 3 to n 1 disables units 1 and 2 the same way.
      for (int k = 1; k <= 8; ++k)
        if (old >= k && n < k && (k == 1 || multi)) {
          OGL_state_gl.select_unit(GL_TEXTURE0 + k - 1);
          OGL_state_gl.disable(GL_TEXTURE_2D);
        }
      // Unit 0 is left selected so that later texture calls, and the next read-back, act on it.
      OGL_state_gl.select_unit(GL_TEXTURE0);
    }
    c.tex_units = n;
  }

  const int want_light_off = lighting_off ? 1 : 0;
  // Lighting and light 0 always switch together, as the single light_off entry holds.
  if (c.light_off != want_light_off) {
    if (want_light_off) {
      OGL_state_gl.disable(GL_LIGHTING);
      OGL_state_gl.disable(GL_LIGHT0);
    } else {
      OGL_state_gl.enable(GL_LIGHTING);
      OGL_state_gl.enable(GL_LIGHT0);
    }
  }
  c.fog_off = want_fog_off;
  c.light_off = want_light_off;
}

// --- [Maths] -----------------------------------------------------------------
float interp_clamped(float x1, float y1, float x2, float y2, float x) {
  // Equal x values give no slope, and the mean avoids dividing by zero: (0, 2) and (0, 4) give 3.
  if (x1 == x2) return (y1 + y2) * 0.5f;
  // Through (0, 0) and (10, 100), x = 15 gives 150, which is clamped to 100, and x = -5 gives -50,
  // which is clamped to 0.
  const float y = y1 + (x - x1) * ((y2 - y1) / (x2 - x1));
  const float lo = y1 < y2 ? y1 : y2;
  const float hi = y1 < y2 ? y2 : y1;
  return y < lo ? lo : (y > hi ? hi : y);
}

float clamp_float(float v, float lo, float hi) {
  if (v < lo) return lo;
  // A NaN v fails both tests and comes back as hi.
  if (v <= hi) return v;
  return hi;
}

int clamp_int(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}
