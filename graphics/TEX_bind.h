// The one place where a texture name is bound to a texture unit and the
// unit's texture environment set, with a cache of what each unit holds.
//
//   The unit cache and the kill switch
//   Binding
//   The OpenGL calls  it makes (a seam for tests)
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/UTL_tunables.h"

// --- [The unit cache and the kill switch] ------------------------------------
constexpr int TEX_unit_count = 16;
// Environment mode that binds without touching the environment.
constexpr int TEX_env_keep = 33;

// What each unit holds: the name last bound and the environment mode last
// set; -1 means unknown. Main thread only.
struct TEX_unit_cache_rec {
  int name[TEX_unit_count];
  int mode[TEX_unit_count];
};
extern TEX_unit_cache_rec TEX_unit_cache;

// "perf/kill_tex": when not 0, every texture but the interface atlas (1020)
// is bound as the blank placeholder (3).
extern UTL_tunable TEX_kill_tex;

// --- [Binding] ---------------------------------------------------------------
// Binds name on unit (0..15) with an environment mode: 0 is GL_MODULATE, 33
// leaves the environment alone, 1-6 and 14-32 are combiner presets (when the
// driver has the combining environment), anything else is passed to GL as
// the mode itself. Unit 0 is the active unit again afterwards.
void TEX_bind_unit(GLuint name, int unit, int env_mode, GLenum target);
// Binds name on unit 0 for an upload: as TEX_bind_unit but never swapped
// for the placeholder by the kill switch (an upload must reach its own
// texture) and without touching the environment.
void TEX_bind_for_upload(GLuint name, GLenum target);
// Forgets every unit's name and mode; called after textures are deleted and
// when a context is made.
void TEX_reset_bindings();
// True for the mode numbers that select a combiner preset.
bool TEX_is_env_preset(int mode);

// --- [The OpenGL calls] ------------------------------------------------------
struct TEX_bind_gl_calls {
  void (*bind_texture)(GLenum target, GLuint name);
  void (*select_unit)(GLenum unit);  // glActiveTextureARB
  void (*env_i)(GLenum target, GLenum pname, GLint value);
  void (*env_f)(GLenum target, GLenum pname, GLfloat value);
  void (*env_fv)(GLenum target, GLenum pname, const GLfloat* values);
};
extern TEX_bind_gl_calls TEX_bind_gl;
extern const TEX_bind_gl_calls TEX_bind_gl_real;
