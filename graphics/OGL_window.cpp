// The main window and its OpenGL context, monitors and display modes.
//
//   Records
//   Placement  offsets, fit check, client size, style
//   Creating a window
//   Destroying windows, window count, main context
//   Window mode
//   Monitors and display modes
//   Preference fields and services
#include "graphics/OGL_window.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cerrno>
#include <cstdlib>

#include "graphics/OGL_back_tex.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/TEX_bind.h"
#include "graphics/reno_settings.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "platform/services.h"

// --- [Records] ---------------------------------------------------------------
OGL_screen_rec OGL_screen;
OGL_window_rec OGL_window;
int window_ready = 0;
int OGL_show_command = SW_SHOWDEFAULT;

namespace {
int g_window_count = 1;
constexpr const char* k_class = "V-System";

// The class the start-up registers normally; a program part (a test) that
// makes windows without it gets this plain one.
intptr_t plain_window_proc(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_CREATE) window_ready = 1;
  if (message == WM_CLOSE) quit_requested = 1;  // the quit routine closes, nothing else
  return os_def_window_proc(w, message, wparam, lparam);
}

// --- [Placement] -------------------------------------------------------------
// An integer option's value; a text that is not wholly a number is
// ignored with a log line rather than read as 0.
bool offset_option(const char* name, int& out) {
  if (!cmdline_has_option(name)) return false;
  const std::string v = cmdline_get_option(name);
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || errno == ERANGE || n < -1000000 || n > 1000000) {
    log_stream << "Ignoring " << name << "=" << v << ": not a whole number of pixels.\n";
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

uint32_t window_style(int monitor_height) {
  return (OGL_screen.full_screen == 0 && OGL_screen.window_height < monitor_height) ? WS_CAPTION : WS_POPUP;
}

// The creation message is queued as the window is made, so a queue that
// runs dry without the flag set means no procedure will set it: the wait
// ends there instead of spinning.
void pump_until_ready() {
  os_msg m;
  while (!window_ready && os_peek_message(m)) {
    os_translate_message(m);
    os_dispatch_message(m);
  }
}

// The default state every new context starts from, in this order.
void set_default_gl_state(int achieved) {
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
  // A fresh context has multisampling on; without samples it goes off.
  if (achieved > 0) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
  glDepthMask(GL_FALSE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnableClientState(GL_VERTEX_ARRAY);
}

struct placement {
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t style = WS_CAPTION;
};

// Steps 7 to 9 of making a window: make it, let it see its creation
// message, show it. Null on failure.
os_gl_window make_window(int index, const placement& p, int pixel_format) {
  os_window_create c;
  c.class_name = k_class;
  c.title = k_class;
  c.style = p.style;
  const os_rect r = os_adjust_window_rect(os_rect{p.x, p.y, p.x + p.width, p.y + p.height}, p.style);
  c.x = p.x;
  c.y = p.y;
  c.width = r.right - r.left;
  c.height = r.bottom - r.top;
  c.pixel_format = pixel_format;
  c.share = index == 1 ? OGL_window.context[0] : nullptr;
  window_ready = 0;
  os_gl_window w = os_create_window(c);
  if (!w) return nullptr;
  OGL_window.handle[index] = w;
  pump_until_ready();
  os_show_window(w, OGL_window.hidden ? SW_HIDE : OGL_show_command);
  OGL_window.device[index] = w;
  return w;
}

void forget_window(int index) {
  OGL_window.handle[index] = OGL_window.context[index] = OGL_window.device[index] = nullptr;
}

void drop_window(int index) {
  os_gl_window w = OGL_window.handle[index];
  if (!w) return;
  if (os_gl_current() == w) os_gl_make_current(nullptr);
  os_destroy_window(w);
  forget_window(index);
}
}  // namespace

// --- [Creating a window] -----------------------------------------------------
int OGL_create_window(int index) {
  if (index < 0 || index > 1) return 0;
  OGL_install_services();
  if (index == 1 && !OGL_window.context[0]) return 0;
  if (OGL_window.handle[index]) return os_gl_make_current(OGL_window.context[0]) ? 1 : 0;  // it stands already
  if (!os_gl_init()) return 0;
  os_register_class(k_class, plain_window_proc);  // refused when the start-up registered it
  OGL_screen_rec& s = OGL_screen;

  // 1-2. Position and monitor 0's mode; an unknown monitor stays 0 x 0.
  placement p;
  offset_option("--monitor_offset_x", p.x);
  offset_option("--monitor_offset_y", p.y);
  int mon_w = 0, mon_h = 0, mon_bits = 0, mon_hz = 0;
  OGL_get_monitor_mode(&mon_w, &mon_h, &mon_bits, &mon_hz);
  if (index == 1) p.x = s.full_screen ? mon_w : s.window_width;

  // 3. Fit check, only against a monitor that is known.
  if (mon_w > 0 && mon_h > 0 && (mon_w < s.window_width || mon_h < s.window_height)) {
    log_stream << "The window was last: " << s.window_width << "," << s.window_height << " and my monitor is " << mon_w
               << "," << mon_h << ".  Setting window to 1024x768 it fits on screen.\n";
    s.window_width = 1024;
    s.window_height = 768;
  }
  // 4-5. Client size and style.
  if (s.full_screen) {
    s.client_width = s.full_width ? s.full_width : mon_w;
    s.client_height = s.full_height ? s.full_height : mon_h;
  } else {
    s.client_width = s.window_width;
    s.client_height = s.window_height;
  }
  // No size at all (no monitor to take it from) would make a useless window.
  if (s.client_width <= 0) s.client_width = s.window_width > 0 ? s.window_width : 800;
  if (s.client_height <= 0) s.client_height = s.window_height > 0 ? s.window_height : 600;
  p.width = s.client_width;
  p.height = s.client_height;
  p.style = window_style(mon_h);

  // 6. The second context starts with every state off: the cache says so.
  if (index == 1) OGL_set_state({});

  // 10 (first, since a window is made with its format here). The format.
  os_pixel_format pf;
  pf.color_bits = s.desktop_bits > 0 ? s.desktop_bits : 24;
  pf.depth_bits = 32;
  const int base_format = os_choose_pixel_format(pf);
  if (index == 0) OGL_window.pixel_format = base_format;
  if (!base_format) return 0;

  // 7-10. Window, context, current.
  os_gl_window w = make_window(index, p, base_format);
  if (!w) return 0;
  if (!os_gl_make_current(w)) {
    drop_window(index);
    return 0;
  }
  OGL_window.context[index] = w;

  // 11. Window-system extensions.
  const bool chooser = os_wsi_extension_supported("GLX_ARB_multisample");
  const bool swap_control = os_swap_control_supported();

  // 12. Multisampling: the highest level allowed that the driver grants.
  // When none is granted the first pass's format stays, so later loader
  // contexts still have one.
  int achieved = 0;
  int ms_format = 0;
  if (reno.alias_req >= 1) {
    static const int k_samples[5] = {0, 2, 4, 8, 16};
    for (int level = reno.alias_req > 4 ? 4 : reno.alias_req; level >= 1 && !ms_format; --level) {
      os_pixel_format mpf = pf;
      mpf.samples = k_samples[level];
      int idx = 0;
      if (chooser && os_choose_multisample_format(mpf, idx) && idx) ms_format = idx, achieved = level;
    }
  }
  reno.alias_got = achieved;
  if (index == 0 && ms_format) OGL_window.pixel_format = ms_format;

  // 13. Made again with the multisample format.
  if (achieved >= 1) {
    drop_window(index);
    w = make_window(index, p, ms_format);
    if (!w) return 0;
    if (!os_gl_make_current(w)) {
      drop_window(index);
      return 0;
    }
    OGL_window.context[index] = w;
  }

  // 14. Swap interval.
  if (swap_control)
    os_gl_swap_interval(2 * reno.use_vsync2 + reno.use_vsync1);
  else
    log_stream << "Warning: unable to set vsync - your video card's driver does not support setting v-sync from "
                  "Volarix.\n";

  // 15. Default state; a new main context makes the cache start afresh.
  if (os_window_real()) {
    set_default_gl_state(achieved);
    if (index == 0) {
      OGL_state_cache_forget();
      OGL_set_state({});
    }
  }

  // 16. The second window shares the first one's lists and textures.
  if (index == 1) {
    os_gl_make_current(OGL_window.context[0]);
    TEX_reset_bindings();
  } else {
    TEX_reset_bindings();
  }
  return 1;
}

// --- [Destroying windows, window count, main context] ------------------------
void OGL_destroy_window(int index) {
  if (index < 0 || index > 1 || !OGL_window.handle[index]) return;
  drop_window(index);
  if (index == 1 && OGL_window.context[0]) os_gl_make_current(OGL_window.context[0]);
  if (index == 0 && g_window_count == 2 && !OGL_window.handle[1]) g_window_count = 1;
  if (OGL_window.cur_window == index) OGL_window.cur_window = 0;
}

int OGL_set_window_count(int count) {
  if (count < 0) return g_window_count;
  if (count == 2 && g_window_count == 1) {
    if (!OGL_create_window(1)) return 0;  // no second window: the count stays 1
    // A context here belongs to its own window; window 0's, current again,
    // shares its textures with window 1's, so both windows see the tiles.
    OGL_back_tex_load();
  } else if (count == 1 && g_window_count == 2) {
    OGL_destroy_window(1);
  }
  if (count == 1 || count == 2) g_window_count = count;
  return 0;
}

void* OGL_get_main_context() { return OGL_window.context[0]; }

// --- [Window mode] -----------------------------------------------------------
void OGL_set_window_mode(int mode) {
  OGL_screen_rec& s = OGL_screen;
  if (mode == s.full_screen) return;
  s.full_screen = mode == 0 ? 0 : 1;
  int mon_w = 0, mon_h = 0, mon_bits = 0, mon_hz = 0;

  if (mode == 0) {
    if (s.full_width || s.full_height) OGL_restore_display_mode(0);
    OGL_get_monitor_mode(&mon_w, &mon_h, &mon_bits, &mon_hz);
    if (mon_bits) s.desktop_bits = mon_bits;
    // Centred on a known monitor; at the corner otherwise.
    const int x = mon_w > 0 ? (mon_w - s.window_width) / 2 : 0;
    const int y = mon_h > 0 ? (mon_h - s.window_height) / 2 : 0;
    for (int i = 0; i < 2; ++i) {
      os_gl_window w = OGL_window.handle[i];
      if (!w) continue;
      os_set_window_style(w, s.window_height < mon_h ? WS_OVERLAPPEDWINDOW : WS_POPUP);
      if (!OGL_window.hidden) os_show_window(w, SW_SHOW);
    }
    if (!quit_requested) {
      if (os_gl_window w0 = OGL_window.handle[0]) {
        const os_rect r = os_adjust_window_rect(os_rect{x, y, x + s.window_width, y + s.window_height},
                                                os_get_window_style(w0));
        os_move_window(w0, r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
      if (os_gl_window w1 = OGL_window.handle[1]) {
        const int x1 = x + s.window_width;
        const os_rect r = os_adjust_window_rect(os_rect{x1, y, x1 + s.window_width, y + s.window_height},
                                                os_get_window_style(w1));
        os_move_window(w1, r.left, r.top, r.right - r.left, r.bottom - r.top);
      }
    }
    return;
  }

  for (int i = 0; i < 2; ++i) {
    os_gl_window w = OGL_window.handle[i];
    if (!w) continue;
    os_set_window_style(w, WS_POPUP);
    if (!OGL_window.hidden) os_show_window(w, SW_SHOW);
  }
  OGL_get_monitor_mode(&mon_w, &mon_h, &mon_bits, &mon_hz);
  if (!s.full_width && !s.full_height) {
    OGL_restore_display_mode(0);
    int w2 = 0, h2 = 0, bits2 = 0, hz2 = 0;
    OGL_get_monitor_mode(&w2, &h2, &bits2, &hz2);
    if (bits2) s.desktop_bits = bits2;
  } else {
    OGL_change_display_mode(0, s.full_width, s.full_height, s.full_bits, s.full_hz);
  }
  const int w = s.full_width ? s.full_width : mon_w;
  const int h = s.full_height ? s.full_height : mon_h;
  if (w <= 0 || h <= 0) return;  // no size known to fill
  if (os_gl_window w0 = OGL_window.handle[0]) {
    const os_rect r = os_adjust_window_rect(os_rect{0, 0, w, h}, os_get_window_style(w0));
    os_move_window(w0, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  if (os_gl_window w1 = OGL_window.handle[1]) {
    const os_rect r = os_adjust_window_rect(os_rect{w, 0, 2 * w, h}, os_get_window_style(w1));
    os_move_window(w1, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
}

// --- [Monitors and display modes] --------------------------------------------
void OGL_get_monitor_info(int n, int* left, int* top, int* width, int* height, int* bits, int* refresh) {
  const std::vector<os_monitor> mons = os_enum_monitors();
  if (n < 0 || n >= static_cast<int>(mons.size())) return;
  os_display_mode m;
  if (!os_current_display_mode(mons[n].name, m)) return;
  const uint32_t need = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  if ((m.fields & need) != need) return;
  if (left) *left = mons[n].left;
  if (top) *top = mons[n].top;
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (bits) *bits = m.bits;
  if (refresh) *refresh = m.refresh;
}

void OGL_get_monitor_mode(int* width, int* height, int* bits, int* refresh) {
  OGL_get_monitor_info(0, nullptr, nullptr, width, height, bits, refresh);
}

int OGL_change_display_mode(int n, int width, int height, int bits, int refresh) {
  const std::vector<os_monitor> mons = os_enum_monitors();
  if (n < 0 || n >= static_cast<int>(mons.size())) return 0;
  const uint32_t need = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  os_display_mode m;
  for (int i = 0; os_enum_display_mode(mons[n].name, i, m); ++i) {
    if ((m.fields & need) != need || m.width != width || m.height != height || m.bits != bits ||
        m.refresh != refresh)
      continue;
    if (os_change_display_mode(mons[n].name, m) == DISP_CHANGE_SUCCESSFUL) return 1;
  }
  return 0;
}

void OGL_restore_display_mode(int n) {
  const std::vector<os_monitor> mons = os_enum_monitors();
  if (n < 0 || n >= static_cast<int>(mons.size())) return;
  os_restore_display_mode(mons[n].name);
}

// --- [Preference fields and services] ----------------------------------------
void OGL_install_services() {
  graphics_services g;
  g.threaded_avail = OGL_threaded_avail;
  g.disable_threaded = OGL_disable_threaded;
  g.main_context = OGL_get_main_context;
  g.make_current = [](void* context) { return os_gl_make_current(context) ? 1 : 0; };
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
