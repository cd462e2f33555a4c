// The main window and its OpenGL context.
//
//   1. Records
//   2. Creating a window
//   3. Destroying windows, window count, main context
//   4. Presenting a frame
#include "graphics/OGL_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/TEX_bind.h"
#include "graphics/reno_settings.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "platform/services.h"

// --- 1. Records -------------------------------------------------------------
OGL_screen_rec OGL_screen;
OGL_window_rec OGL_window;

namespace {
int g_window_count = 1;

// The default state every context starts from; the cached state is then
// brought to match it.
void set_default_gl_state(int samples, bool main_context) {
  const GLfloat ambient[4] = {0, 0, 0, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glAlphaFunc(GL_GREATER, 0.0f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthFunc(GL_LEQUAL);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glHint(GL_FOG_HINT, GL_FASTEST);
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DITHER);
  glDisable(GL_INDEX_LOGIC_OP);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_NORMALIZE);
  glDisable(GL_SCISSOR_TEST);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  // OpenGL starts with multisampling on; without samples it stays off.
  if (samples > 0) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnableClientState(GL_VERTEX_ARRAY);

  // The cache mirrors the main context; a fresh second context starts with
  // every cached state off already.
  if (main_context) OGL_set_state(1, 0, 1, 0, 1, 1);
  glDepthMask(GL_FALSE);
}

os_gl_window make_window(int index, int x, int y, int width, int height, int samples) {
  os_gl_window_desc d;
  d.width = width;
  d.height = height;
  d.title = "V-System";
  d.visible = OGL_window.hidden == 0;
  d.x = x;
  d.y = y;
  d.samples = samples;
  d.share = index == 1 ? OGL_window.context[0] : nullptr;
  return os_gl_create_window(d);
}
}  // namespace

// --- 2. Creating a window ---------------------------------------------------
int OGL_create_window(int index) {
  if (index < 0 || index > 1) return 0;
  OGL_install_services();
  if (index == 1 && !OGL_window.context[0]) return 0;
  if (!os_gl_init()) return 0;
  OGL_screen_rec& s = OGL_screen;

  int x = 0, y = 0;
  if (cmdline_has_option("--monitor_offset_x")) x += std::atoi(cmdline_get_option("--monitor_offset_x").c_str());
  if (cmdline_has_option("--monitor_offset_y")) y += std::atoi(cmdline_get_option("--monitor_offset_y").c_str());

  int mon_w = 0, mon_h = 0, mon_bits = 0, mon_hz = 0;
  os_gl_primary_mode(mon_w, mon_h, mon_bits, mon_hz);
  if (index == 1) x = s.full_screen ? mon_w : s.window_width;
  if (mon_w > 0 && mon_h > 0 && (mon_w < s.window_width || mon_h < s.window_height)) {
    log_stream << "The window was last: " << s.window_width << "," << s.window_height << " and my monitor is " << mon_w
               << "," << mon_h << ".  Setting window to 1024x768 it fits on screen.\n";
    s.window_width = 1024;
    s.window_height = 768;
  }
  if (s.full_screen) {
    s.client_width = s.full_width ? s.full_width : mon_w;
    s.client_height = s.full_height ? s.full_height : mon_h;
  } else {
    s.client_width = s.window_width;
    s.client_height = s.window_height;
  }
  if (s.client_width <= 0) s.client_width = 800;
  if (s.client_height <= 0) s.client_height = 600;

  // Multisampling: the highest level allowed that the driver gives.
  static const int k_samples[5] = {0, 2, 4, 8, 16};
  os_gl_window w = nullptr;
  int achieved = 0;
  for (int level = clamp_int(reno.alias_req, 0, 4); level >= 1 && !w; --level) {
    w = make_window(index, x, y, s.client_width, s.client_height, k_samples[level]);
    if (w && os_gl_window_samples(w) <= 0) {
      os_gl_destroy_window(w);
      w = nullptr;
    }
    if (w) achieved = level;
  }
  if (!w) w = make_window(index, x, y, s.client_width, s.client_height, 0);
  reno.alias_got = achieved;
  if (!w) return 0;
  if (!os_gl_make_current(w)) {
    os_gl_destroy_window(w);
    return 0;
  }
  OGL_window.handle[index] = OGL_window.context[index] = OGL_window.device[index] = w;
  if (index == 0) OGL_window.pixel_format = 1;

  if (os_gl_extension_supported("GLX_EXT_swap_control") || os_gl_extension_supported("GLX_SGI_swap_control") ||
      os_gl_extension_supported("GLX_MESA_swap_control"))
    os_gl_swap_interval(2 * reno.use_vsync2 + reno.use_vsync1);
  else
    log_stream << "Warning: unable to set vsync - your video card's driver does not support setting v-sync from "
                  "Volarix.\n";

  // A new context: nothing the binding cache remembers holds for it.
  TEX_reset_bindings();
  set_default_gl_state(achieved, index == 0);

  if (index == 1) os_gl_make_current(OGL_window.context[0]);
  return 1;
}

// --- 3. Destroying windows, window count, main context ----------------------
void OGL_destroy_window(int index) {
  if (index < 0 || index > 1 || !OGL_window.handle[index]) return;
  os_gl_destroy_window(OGL_window.handle[index]);
  OGL_window.handle[index] = OGL_window.context[index] = OGL_window.device[index] = nullptr;
  if (index == 1 && OGL_window.context[0]) os_gl_make_current(OGL_window.context[0]);
  if (index == 0 && g_window_count == 2) g_window_count = 1;
  if (OGL_window.cur_window == index) OGL_window.cur_window = 0;
}

int OGL_set_window_count(int count) {
  if (count < 0) return g_window_count;
  if (count == 2 && g_window_count == 1) {
    if (!OGL_create_window(1)) return 0;  // the count stays 1: there is no second window
  } else if (count == 1 && g_window_count == 2) {
    OGL_destroy_window(1);
  }
  if (count == 1 || count == 2) g_window_count = count;
  return 0;
}

void* OGL_get_main_context() { return OGL_window.context[0]; }

void OGL_install_services() {
  graphics_services g;
  g.threaded_avail = OGL_threaded_avail;
  g.disable_threaded = OGL_disable_threaded;
  g.main_context = OGL_get_main_context;
  g.pref_fields = OGL_get_pref_fields;
  g.set_window_count = OGL_set_window_count;
  set_graphics_services(g);
}

void OGL_get_pref_fields(OGL_pref_fields& out) {
  out.window_width = &OGL_screen.window_width;
  out.window_height = &OGL_screen.window_height;
  out.full_width = &OGL_screen.full_width;
  out.full_height = &OGL_screen.full_height;
  out.full_bpp = &OGL_screen.full_bits;
  out.full_hz = &OGL_screen.full_hz;
  out.full_screen = &OGL_screen.full_screen;
  out.use_vsync1 = &reno.use_vsync1;
  out.use_vsync2 = &reno.use_vsync2;
  out.alias_req = &reno.alias_req;
}

// --- 4. Presenting a frame --------------------------------------------------
void OGL_present_frame() {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
  ogl_colors.filter(r, g, b, a, 1);
  glColor3f(r, g, b);
  const int cur = (OGL_window.cur_window == 1) ? 1 : 0;
  os_gl_swap(OGL_window.device[cur] ? OGL_window.device[cur] : OGL_window.device[0]);
}
