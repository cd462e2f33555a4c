// Texture unit binding: the unit cache and the combiner presets.
//
//   State and the real OpenGL calls
//   Combiner presets
//   Binding
#include "graphics/TEX_bind.h"

#include "graphics/OGL_extensions.h"

// --- [State and the real OpenGL calls] ---------------------------------------
TEX_unit_cache_rec TEX_unit_cache = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// TEX_bind_unit reads this on every call, and any value other than 0 turns the swap on.
UTL_tunable TEX_kill_tex("perf/kill_tex", tunable_kind_rendering, 0.0f);

// If the extension entry point is not loaded, selecting a unit does nothing instead of calling
// through a null pointer.
static void real_select_unit(GLenum unit) {
  if (ogl_ext::glActiveTextureARB) ogl_ext::glActiveTextureARB(unit);
}

// TEX_bind_gl starts as a copy of these real calls. A test can replace it and restore it from this
// constant.
const TEX_bind_gl_calls TEX_bind_gl_real = {glBindTexture, real_select_unit, glTexEnvi, glTexEnvf,
                                            glTexEnvfv};
TEX_bind_gl_calls TEX_bind_gl = TEX_bind_gl_real;

// Setting every entry to -1 makes the next TEX_bind_unit on each unit reissue the bind and, unless
// the mode is TEX_env_keep, the environment.
void TEX_reset_bindings() {
  for (int i = 0; i < TEX_unit_count; ++i) {
    TEX_unit_cache.name[i] = -1;
    TEX_unit_cache.mode[i] = -1;
  }
}

// --- [Combiner presets] ------------------------------------------------------
namespace {
// Decides how a preset's scales are written: int_scale through env_i, float_scale through env_f.
// no_scale leaves the 1 that TEX_bind_unit has just set.
enum scale_form { no_scale, int_scale, float_scale };
// Decides whether GL_TEXTURE_ENV_COLOR is written before GL_TEXTURE_ENV_MODE, after it, or not at
// all.
enum colour_when { no_colour, colour_before_mode, colour_after_mode };

// One combiner argument. Its source goes to GL_SOURCEn and its operand to GL_OPERANDn.
struct arg {
  GLenum source;
  GLenum operand;  // 0: the default (SRC_COLOR for RGB, SRC_ALPHA for alpha)
};

// The full combiner setup for one mode number. Only the first arg_count(func) entries of rgb and
// alpha are read, and the unused entries stay zero.
struct preset {
  int mode;
  GLenum rgb_func;
  arg rgb[3];
  GLenum alpha_func;
  arg alpha[3];
  scale_form scale;
  float rgb_scale, alpha_scale;  // 0: left at 1
  colour_when colour;
  float constant;                // all four channels
  bool float_form;               // every value through glTexEnvf
};

constexpr GLenum P = GL_PREVIOUS, T = GL_TEXTURE, C = GL_CONSTANT, PC = GL_PRIMARY_COLOR;
constexpr GLenum SA = GL_SRC_ALPHA, OMSA = GL_ONE_MINUS_SRC_ALPHA;

// The table is searched in order, so a mode listed twice would only ever use its first row. For
// example, mode 5 gives RGB = previous × constant with the RGB scale 4 written through env_i, and
// alpha replaced by previous.
const preset presets[] = {
    {1, GL_ADD, {{P, 0}, {T, 0}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {2, GL_ADD, {{P, 0}, {T, 0}}, GL_ADD, {{P, 0}, {T, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {3, GL_INTERPOLATE, {{P, 0}, {T, 0}, {C, 0}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {4, GL_INTERPOLATE, {{P, 0}, {T, 0}, {C, 0}}, GL_INTERPOLATE, {{P, 0}, {T, 0}, {C, 0}}, no_scale, 0, 0,
     no_colour, 0, false},
    {5, GL_MODULATE, {{P, 0}, {C, 0}}, GL_REPLACE, {{P, 0}}, int_scale, 4, 0, no_colour, 0, false},
    {6, GL_MODULATE, {{P, 0}, {C, 0}}, GL_MODULATE, {{P, 0}, {C, 0}}, int_scale, 4, 4, no_colour, 0, false},
    {14, GL_MODULATE, {{P, 0}, {T, 0}}, GL_REPLACE, {{T, 0}}, float_scale, 0, 1, no_colour, 0, false},
    {15, GL_REPLACE, {{P, 0}}, GL_SUBTRACT, {{T, 0}, {P, 0}}, float_scale, 0, 4, no_colour, 0, false},
    {16, GL_REPLACE, {{P, 0}}, GL_MODULATE, {{P, OMSA}, {T, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {17, GL_MODULATE, {{P, 0}, {P, OMSA}}, GL_REPLACE, {{C, 0}}, no_scale, 0, 0, colour_after_mode, 1, false},
    {18, GL_REPLACE, {{P, 0}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {19, GL_REPLACE, {{P, 0}}, GL_REPLACE, {{C, 0}}, no_scale, 0, 0, colour_before_mode, 1, false},
    {20, GL_MODULATE, {{P, 0}, {T, 0}}, GL_REPLACE, {{C, 0}}, no_scale, 0, 0, colour_before_mode, 1, false},
    {21, GL_MODULATE, {{P, 0}, {T, 0}}, GL_REPLACE, {{P, 0}}, float_scale, 0, 1, no_colour, 0, false},
    {22, GL_REPLACE, {{T, SA}}, GL_REPLACE, {{C, 0}}, no_scale, 0, 0, colour_before_mode, 1, false},
    {23, GL_REPLACE, {{P, 0}}, GL_REPLACE, {{T, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {24, GL_INTERPOLATE, {{T, 0}, {P, 0}, {T, SA}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {25, GL_INTERPOLATE, {{T, 0}, {P, 0}, {P, SA}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {26, GL_MODULATE, {{P, 0}, {T, SA}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {27, GL_INTERPOLATE, {{T, 0}, {P, 0}, {C, 0}}, GL_INTERPOLATE, {{T, 0}, {P, 0}, {C, 0}}, no_scale, 0, 0,
     no_colour, 0, false},
    {28, GL_INTERPOLATE, {{T, 0}, {C, 0}, {T, SA}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {29, GL_MODULATE, {{P, 0}, {PC, 0}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {30, GL_MODULATE, {{P, 0}, {C, 0}}, GL_MODULATE, {{P, 0}, {C, 0}}, no_scale, 0, 0, no_colour, 0, false},
    {31, GL_INTERPOLATE, {{P, 0}, {C, 0}, {T, 0}}, GL_REPLACE, {{P, 0}}, no_scale, 0, 0, colour_after_mode, 0,
     true},
    {32, GL_INTERPOLATE, {{PC, 0}, {C, 0}, {T, 0}}, GL_REPLACE, {{T, 0}}, no_scale, 0, 0, colour_after_mode, 0,
     true},
};

// Returns null for a mode that has no row; callers then pass the number to GL as a plain mode.
const preset* find_preset(int mode) {
  for (const preset& p : presets)
    if (p.mode == mode) return &p;
  return nullptr;
}

// Gives how many sources and operands apply_preset writes: 1 for REPLACE, 3 for INTERPOLATE, and 2
// for ADD, MODULATE and SUBTRACT.
int arg_count(GLenum func) {
  switch (func) {
    case GL_REPLACE: return 1;
    case GL_INTERPOLATE: return 3;
    default: return 2;
  }
}

// Writes into the environment of whichever unit is active, so the caller must select the unit
// first.
void apply_preset(const preset& p) {
  // Every enum goes through env_i, or through env_f converted to a float when float_form is set.
  auto set = [&](GLenum pname, GLenum value) {
    if (p.float_form) TEX_bind_gl.env_f(GL_TEXTURE_ENV, pname, GLfloat(value));
    else TEX_bind_gl.env_i(GL_TEXTURE_ENV, pname, GLint(value));
  };
  const GLfloat colour[4] = {p.constant, p.constant, p.constant, p.constant};
  if (p.colour == colour_before_mode) TEX_bind_gl.env_fv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  // Here the colour is written whatever p.colour says. Both float_form rows have constant 0, so
  // the colour becomes 0,0,0,0.
  if (p.float_form) {
    // The mode first in its integer form, then the colour, then the mode
    // again and the rest as floats.
    TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    TEX_bind_gl.env_fv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    set(GL_TEXTURE_ENV_MODE, GL_COMBINE);
  } else {
    set(GL_TEXTURE_ENV_MODE, GL_COMBINE);
    if (p.colour == colour_after_mode) TEX_bind_gl.env_fv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  }
  set(GL_COMBINE_RGB, p.rgb_func);
  for (int i = 0; i < arg_count(p.rgb_func); ++i) {
    set(GLenum(GL_SOURCE0_RGB + i), p.rgb[i].source);
    set(GLenum(GL_OPERAND0_RGB + i), p.rgb[i].operand ? p.rgb[i].operand : GLenum(GL_SRC_COLOR));
  }
  set(GL_COMBINE_ALPHA, p.alpha_func);
  for (int i = 0; i < arg_count(p.alpha_func); ++i) {
    set(GLenum(GL_SOURCE0_ALPHA + i), p.alpha[i].source);
    set(GLenum(GL_OPERAND0_ALPHA + i), p.alpha[i].operand ? p.alpha[i].operand : GLenum(GL_SRC_ALPHA));
  }
  // A scale of 0 is skipped, which relies on TEX_bind_unit having reset both scales to 1. For
  // example, mode 15 writes only ALPHA_SCALE 4.0 through env_f.
  if (p.scale == int_scale) {
    if (p.rgb_scale) TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_RGB_SCALE, GLint(p.rgb_scale));
    if (p.alpha_scale) TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_ALPHA_SCALE, GLint(p.alpha_scale));
  } else if (p.scale == float_scale) {
    if (p.rgb_scale) TEX_bind_gl.env_f(GL_TEXTURE_ENV, GL_RGB_SCALE, p.rgb_scale);
    if (p.alpha_scale) TEX_bind_gl.env_f(GL_TEXTURE_ENV, GL_ALPHA_SCALE, p.alpha_scale);
  }
}
}  // namespace

bool TEX_is_env_preset(int mode) { return find_preset(mode) != nullptr; }

// --- [Binding] ---------------------------------------------------------------
void TEX_bind_unit(GLuint name, int unit, int env_mode, GLenum target) {
  // Units outside 0..15 are ignored, so the cache arrays are never indexed out of range.
  if (unit < 0 || unit >= TEX_unit_count) return;
  int mode = env_mode == 0 ? GL_MODULATE : env_mode;
  // The swap comes before the cache check, so the cache records 3. Turning the switch off later
  // therefore rebinds the real name.
  if (TEX_kill_tex.own_value != 0.0f && name != 1020) name = 3;
  // Nothing has changed, so neither the unit selection nor the bind is issued.
  if (TEX_unit_cache.name[unit] == int(name) && TEX_unit_cache.mode[unit] == mode) return;
  // Unit 0 is taken to be active on entry because every call leaves it active. Only other units
  // need selecting.
  if (unit > 0) TEX_bind_gl.select_unit(GLenum(GL_TEXTURE0 + unit));
  if (TEX_unit_cache.name[unit] != int(name)) {
    TEX_bind_gl.bind_texture(target, name);
    TEX_unit_cache.name[unit] = int(name);
  }
  // TEX_env_keep is never stored, so the cached mode keeps matching what the environment last
  // received.
  if (mode != TEX_env_keep && mode != TEX_unit_cache.mode[unit]) {
    TEX_unit_cache.mode[unit] = mode;
    // Resetting the scales first stops a plain mode, or a preset with a 0 scale, from inheriting
    // the 4 left behind by modes 5 or 6.
    TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_RGB_SCALE, 1);
    TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1);
    // Without combine support, a preset number is passed to GL as the mode itself.
    const preset* p = ogl_caps.combine_avail ? find_preset(mode) : nullptr;
    if (p) apply_preset(*p);
    else TEX_bind_gl.env_i(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
  }
  // Restores the rule that unit 0 is active between calls.
  if (unit > 0) TEX_bind_gl.select_unit(GL_TEXTURE0);
}

// Checks and updates only unit 0's name, assuming unit 0 is active. The cached mode stays valid
// because the environment is untouched.
void TEX_bind_for_upload(GLuint name, GLenum target) {
  if (TEX_unit_cache.name[0] == int(name)) return;
  TEX_bind_gl.bind_texture(target, name);
  TEX_unit_cache.name[0] = int(name);
}
