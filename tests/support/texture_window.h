// A small hidden OpenGL window for the tests that draw and load textures
// without the interface: the texture side set as the capability probe would
// leave it on a plain driver, and a pixel projection.
#pragma once
#include <GL/gl.h>

#include <functional>

#include "graphics/OGL_extensions.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "platform/HL_THREAD.h"
#include "test_support.h"

// A hidden width x height window with its context current, the driver's
// largest texture size, edge clamping and full texture quality; then caps
// (what the suite grants besides) before the thread layer and the texture
// manager start. Null (os_gl_last_error says why) without a context.
inline os_gl_window texture_window_open(int width, int height, const std::function<void()>& caps) {
  os_gl_window w = test_open_gl_window(width, height);
  if (!w) return nullptr;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ogl_caps.max_tex_size = max_size;
  ogl_caps.tex_clamp_avail = 1;
  reno.texture_quality = 5;
  if (caps) caps();
  THREAD_init();
  tex_manager.init();
  return w;
}

// A width x height pixel projection, y up, with an identity model view.
inline void texture_window_projection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
