// Monitors and display modes over XRandR, reached through GLFW's X display
// (or a connection of our own when GLFW is down, as in an exit handler),
// and their recording stand-in.
//
//   X connection and error trap
//   Outputs, modes and refresh
//   Monitors and current modes
//   Mode changes and their restore
//   The recording backend's monitors
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "os/os_window.h"

// --- [X connection and error trap] -------------------------------------------
namespace {
// Recursive because os_restore_all_display_modes holds it while calling os_restore_display_mode,
// which takes it again.
std::recursive_mutex g_lock;
Display* g_own = nullptr;  // our own connection, only when GLFW is down

// Prefers GLFW's connection while GLFW is initialised; otherwise opens a connection of its own
// once and keeps it for every later call. With DISPLAY unset or empty it returns null, so
// resources gets no screen resources and each query below fails. If XOpenDisplay fails, g_own
// stays null and the next call tries again.
Display* display() {
  if (os_gl_is_inited()) {
    if (Display* d = glfwGetX11Display()) return d;
  }
  if (!g_own) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    g_own = XOpenDisplay(nullptr);
  }
  return g_own;
}

// A refused request must not end the process through Xlib's default
// handler; it is caught and answered as a failure.
int g_x_error = 0;
// Stores the error's code, or 1 when that code is zero, so a nonzero g_x_error always means some
// request was refused; returning 0 lets Xlib carry on.
int trap_handler(Display*, XErrorEvent* e) {
  g_x_error = e->error_code ? e->error_code : 1;
  return 0;
}
// Scoped error catching. The constructor syncs before installing the handler, so errors from
// earlier requests go to the old handler and are not charged to the trapped ones. failed() syncs
// so the server has answered every request sent so far. The destructor syncs once more and then
// puts the previous handler back.
struct x_trap {
  Display* d;
  int (*old)(Display*, XErrorEvent*);
  explicit x_trap(Display* dp) : d(dp) {
    XSync(d, False);
    g_x_error = 0;
    old = XSetErrorHandler(trap_handler);
  }
  bool failed() {
    XSync(d, False);
    return g_x_error != 0;
  }
  ~x_trap() {
    XSync(d, False);
    XSetErrorHandler(old);
  }
};

bool has_randr(Display* d) {
  int ev = 0, err = 0, major = 0, minor = 0;
  return XRRQueryExtension(d, &ev, &err) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

// --- [Outputs, modes and refresh] --------------------------------------------
struct resources {
  // Owns the current screen resources and frees them on scope exit; res stays null when there is
  // no display or RandR is too old, so callers test res before use.
  Display* d = nullptr;
  XRRScreenResources* res = nullptr;
  explicit resources(Display* dp) : d(dp) {
    if (d && has_randr(d)) res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  }
  ~resources() {
    if (res) XRRFreeScreenResources(res);
  }
  resources(const resources&) = delete;
  resources& operator=(const resources&) = delete;
};

// Linear search of the resources' mode list; null when the id is not listed there.
const XRRModeInfo* find_mode(XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i)
    if (res->modes[i].id == id) return &res->modes[i];
  return nullptr;
}

// Refresh in hertz, to the nearest; the one rounding rule of the layer.
int mode_refresh(const XRRModeInfo& m) {
  // Example: a dotClock of 148500000, hTotal 2200 and vTotal 1125 give 148500000 / 2475000 = 60.
  // Double scan doubles the line count, interlace halves it, and a zero total yields 0 instead of
  // a division.
  double v = static_cast<double>(m.vTotal);
  if (m.modeFlags & RR_DoubleScan) v *= 2;
  if (m.modeFlags & RR_Interlace) v /= 2;
  if (!m.hTotal || !(v > 0)) return 0;
  return static_cast<int>(std::lround(static_cast<double>(m.dotClock) / (m.hTotal * v)));
}

// Bits per pixel of the screen's pixmaps at its default depth (32 for 24-bit colour).
int screen_bits(Display* d) {
  const int depth = DefaultDepth(d, DefaultScreen(d));
  int n = 0, bits = depth;
  // The last format of matching depth wins; if the list cannot be fetched or nothing matches, the
  // depth itself is returned as the bit count.
  if (XPixmapFormatValues* f = XListPixmapFormats(d, &n)) {
    for (int i = 0; i < n; ++i)
      if (f[i].depth == depth) bits = f[i].bits_per_pixel;
    XFree(f);
  }
  return bits;
}

os_display_mode to_mode(const XRRModeInfo& m, int bits) {
  os_display_mode out;
  out.fields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  out.width = static_cast<int>(m.width);
  out.height = static_cast<int>(m.height);
  out.bits = bits;
  out.refresh = mode_refresh(m);
  return out;
}

// The connected output of that name that drives a CRTC; 0 when none.
RROutput find_output(const resources& r, const std::string& name, RRCrtc* crtc) {
  if (!r.res) return 0;
  for (int i = 0; i < r.res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(r.d, r.res, r.res->outputs[i]);
    if (!info) continue;
    // The first connected output whose name matches wins; the CRTC is written only on a match, and
    // the info is freed before returning.
    const bool match = info->connection == RR_Connected && info->crtc && name == info->name;
    if (match && crtc) *crtc = info->crtc;
    XRRFreeOutputInfo(info);
    if (match) return r.res->outputs[i];
  }
  return 0;
}

// What a mode change must restore.
struct saved_crtc {
  std::string output;
  RRCrtc crtc = 0;
  RRMode mode = 0;
  int x = 0, y = 0;
  Rotation rotation = RR_Rotate_0;
  // Copied out so the restore can still pass the outputs after the CRTC info is freed.
  std::vector<RROutput> outputs;
  // The screen size before the change, so the restore can undo any growth made by fit_screen.
  int screen_w = 0, screen_h = 0, screen_mm_w = 0, screen_mm_h = 0;
};
// At most one entry per monitor, holding its state from before its first change; later changes
// never overwrite it, so a restore returns to the original mode.
std::vector<saved_crtc> g_saved;
// Keeps the exit handlers from being registered more than once.
bool g_exit_armed = false;

void restore_at_exit() { os_restore_all_display_modes(); }
}  // namespace

// --- [Monitors and current modes] --------------------------------------------
namespace {
std::vector<os_monitor> replay_monitors();
bool replay_current(const std::string& name, os_display_mode& out);
bool replay_enum(const std::string& name, int n, os_display_mode& out);
int replay_change(const std::string& name, const os_display_mode& m);
int replay_restore(const std::string& name);
}  // namespace

// Lists connected outputs that drive a CRTC, with the primary output moved to the front; if no
// output equals the primary, the server's order stands. Returns empty when there is no display or
// no usable RandR.
std::vector<os_monitor> os_enum_monitors() {
  // A replay record short-circuits before the lock and before any X connection is made.
  if (os_window_replay_state()) return replay_monitors();
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  std::vector<os_monitor> out;
  Display* d = display();
  resources r(d);
  if (!r.res) return out;
  const RROutput primary = XRRGetOutputPrimary(d, DefaultRootWindow(d));
  for (int i = 0; i < r.res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(d, r.res, r.res->outputs[i]);
    if (!info) continue;
    if (info->connection == RR_Connected && info->crtc) {
      if (XRRCrtcInfo* c = XRRGetCrtcInfo(d, r.res, info->crtc)) {
        os_monitor m;
        m.name = info->name;
        m.left = c->x;
        m.top = c->y;
        m.width = static_cast<int>(c->width);
        m.height = static_cast<int>(c->height);
        if (r.res->outputs[i] == primary) out.insert(out.begin(), m);
        else out.push_back(m);
        XRRFreeCrtcInfo(c);
      }
    }
    XRRFreeOutputInfo(info);
  }
  return out;
}

bool os_current_display_mode(const std::string& monitor, os_display_mode& out) {
  if (os_window_replay_state()) return replay_current(monitor, out);
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = display();
  resources r(d);
  RRCrtc crtc = 0;
  if (!find_output(r, monitor, &crtc)) return false;
  XRRCrtcInfo* c = XRRGetCrtcInfo(d, r.res, crtc);
  if (!c) return false;
  // A CRTC with mode 0 is switched off, so the result is false and out is left untouched.
  const XRRModeInfo* m = c->mode ? find_mode(r.res, c->mode) : nullptr;
  if (m) out = to_mode(*m, screen_bits(d));
  XRRFreeCrtcInfo(c);
  return m != nullptr;
}

bool os_enum_display_mode(const std::string& monitor, int n, os_display_mode& out) {
  if (os_window_replay_state()) return replay_enum(monitor, n, out);
  if (n < 0) return false;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = display();
  resources r(d);
  const RROutput o = find_output(r, monitor, nullptr);
  if (!o) return false;
  XRROutputInfo* info = XRRGetOutputInfo(d, r.res, o);
  if (!info) return false;
  // n indexes the output's own mode list in server order; an index past its end gives false.
  const XRRModeInfo* m = n < info->nmode ? find_mode(r.res, info->modes[n]) : nullptr;
  if (m) out = to_mode(*m, screen_bits(d));
  XRRFreeOutputInfo(info);
  return m != nullptr;
}

// --- [Mode changes and their restore] ----------------------------------------
namespace {
// Makes the screen at least w x h (a larger mode needs the room); the
// physical size grows in proportion.
bool fit_screen(Display* d, int w, int h) {
  // Only ever grows the screen. Example: a 1920x1080 screen of 508x286 mm asked for 2560x1440
  // becomes 2560x1440 at 508*2560/1920 = 677 by 286*1440/1080 = 381 mm.
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  if (w <= sw && h <= sh) return true;
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  XRRGetScreenSizeRange(d, DefaultRootWindow(d), &min_w, &min_h, &max_w, &max_h);
  const int nw = std::max(w, sw), nh = std::max(h, sh);
  // Beyond the server's maximum nothing is sent and the call fails.
  if (nw > max_w || nh > max_h) return false;
  const int mmw = DisplayWidthMM(d, DefaultScreen(d)) * nw / std::max(1, sw);
  const int mmh = DisplayHeightMM(d, DefaultScreen(d)) * nh / std::max(1, sh);
  x_trap t(d);
  XRRSetScreenSize(d, DefaultRootWindow(d), nw, nh, mmw, mmh);
  return !t.failed();
}
}  // namespace

int os_change_display_mode(const std::string& monitor, const os_display_mode& mode) {
  if (os_window_replay_state()) return replay_change(monitor, mode);
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = display();
  resources r(d);
  RRCrtc crtc = 0;
  const RROutput o = find_output(r, monitor, &crtc);
  if (!o) return DISP_CHANGE_FAILED;
  if (mode.bits != screen_bits(d)) return DISP_CHANGE_BADMODE;  // the depth is the server's
  XRROutputInfo* info = XRRGetOutputInfo(d, r.res, o);
  XRRCrtcInfo* c = XRRGetCrtcInfo(d, r.res, crtc);
  // Needs an exact match of width, height and rounded refresh, and the first such mode in the
  // output's list wins; asking for 60 therefore matches a 59.94 Hz mode.
  RRMode chosen = 0;
  if (info)
    for (int i = 0; i < info->nmode && !chosen; ++i) {
      const XRRModeInfo* m = find_mode(r.res, info->modes[i]);
      if (m && static_cast<int>(m->width) == mode.width && static_cast<int>(m->height) == mode.height &&
          mode_refresh(*m) == mode.refresh)
        chosen = m->id;
    }
  if (info) XRRFreeOutputInfo(info);
  // Without CRTC info or a matching mode nothing is saved and nothing is changed.
  if (!c || !chosen) {
    if (c) XRRFreeCrtcInfo(c);
    return DISP_CHANGE_BADMODE;
  }
  bool have_saved = false;
  for (const saved_crtc& s : g_saved) have_saved |= s.output == monitor;
  if (!have_saved) {
    saved_crtc s;
    s.output = monitor;
    s.crtc = crtc;
    s.mode = c->mode;
    s.x = c->x;
    s.y = c->y;
    s.rotation = c->rotation;
    s.outputs.assign(c->outputs, c->outputs + c->noutput);
    s.screen_w = DisplayWidth(d, DefaultScreen(d));
    s.screen_h = DisplayHeight(d, DefaultScreen(d));
    s.screen_mm_w = DisplayWidthMM(d, DefaultScreen(d));
    s.screen_mm_h = DisplayHeightMM(d, DefaultScreen(d));
    g_saved.push_back(s);
    if (!g_exit_armed) {
      // The X server keeps a changed mode after the program is gone.
      g_exit_armed = true;
      // Registered for both exit and quick_exit so the mode is put back either way.
      std::atexit(restore_at_exit);
      std::at_quick_exit(restore_at_exit);
    }
  }
  int result = DISP_CHANGE_FAILED;
  const XRRModeInfo* m = find_mode(r.res, chosen);
  // The screen must hold the CRTC at its position plus the new size; a CRTC at x 1920 taking a
  // 2560-wide mode needs a screen at least 4480 wide. If this fails the saved entry stays, so a
  // later restore still runs.
  if (fit_screen(d, static_cast<int>(m->width) + c->x, static_cast<int>(m->height) + c->y)) {
    x_trap t(d);
    // Keeps the CRTC's position, rotation and outputs; only its mode changes.
    const Status st = XRRSetCrtcConfig(d, r.res, crtc, CurrentTime, c->x, c->y, chosen, c->rotation, c->outputs,
                                       c->noutput);
    if (st == RRSetConfigSuccess && !t.failed()) result = DISP_CHANGE_SUCCESSFUL;
  }
  XRRFreeCrtcInfo(c);
  return result;
}

// Without a saved entry for the monitor nothing is done and success is returned. The entry is
// erased before any request, so a failed restore is not tried again by
// os_restore_all_display_modes.
int os_restore_display_mode(const std::string& monitor) {
  if (os_window_replay_state()) return replay_restore(monitor);
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  for (auto it = g_saved.begin(); it != g_saved.end(); ++it) {
    if (it->output != monitor) continue;
    // Copied because erase invalidates the iterator.
    const saved_crtc s = *it;
    g_saved.erase(it);
    Display* d = display();
    resources r(d);
    if (!r.res) return DISP_CHANGE_FAILED;
    int result = DISP_CHANGE_FAILED;
    {
      x_trap t(d);
      std::vector<RROutput> outs = s.outputs;
      const Status st = XRRSetCrtcConfig(d, r.res, s.crtc, CurrentTime, s.x, s.y, s.mode, s.rotation,
                                         outs.empty() ? nullptr : outs.data(), static_cast<int>(outs.size()));
      if (st == RRSetConfigSuccess && !t.failed()) result = DISP_CHANGE_SUCCESSFUL;
    }
    // The screen size goes back only after the CRTC has its old mode again; errors here are
    // caught, but they do not change the result.
    if (DisplayWidth(d, DefaultScreen(d)) != s.screen_w || DisplayHeight(d, DefaultScreen(d)) != s.screen_h) {
      x_trap t(d);
      XRRSetScreenSize(d, DefaultRootWindow(d), s.screen_w, s.screen_h, s.screen_mm_w, s.screen_mm_h);
    }
    // Sends the queued requests to the server even when the process ends right after, as it does
    // when called from the exit handlers.
    XFlush(d);
    return result;
  }
  return DISP_CHANGE_SUCCESSFUL;
}

// The replay branch calls restore for every recorded monitor, and only changed ones act. On the X
// path each call removes the front entry, so the loop ends even when a restore fails.
void os_restore_all_display_modes() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (os_window_replay_state()) {
    for (const os_monitor& m : replay_monitors()) replay_restore(m.name);
    return;
  }
  while (!g_saved.empty()) os_restore_display_mode(g_saved.front().output);
}

// --- [The recording backend's monitors] --------------------------------------
namespace {
// The first monitor of that name; null when no record is installed or the name is absent.
os_replay_monitor* replay_find(const std::string& name) {
  os_replay* r = os_window_replay_state();
  for (size_t i = 0; r && i < r->monitors.size(); ++i)
    if (r->monitors[i].monitor.name == name) return &r->monitors[i];
  return nullptr;
}

// Compares the four mode values only, ignoring fields.
bool same_mode(const os_display_mode& a, const os_display_mode& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.refresh == b.refresh;
}

std::vector<os_monitor> replay_monitors() {
  std::vector<os_monitor> out;
  if (os_replay* r = os_window_replay_state())
    for (const os_replay_monitor& m : r->monitors) out.push_back(m.monitor);
  return out;
}

bool replay_current(const std::string& name, os_display_mode& out) {
  os_replay_monitor* m = replay_find(name);
  if (!m || !m->has_current) return false;
  out = m->current;
  return true;
}

bool replay_enum(const std::string& name, int n, os_display_mode& out) {
  os_replay_monitor* m = replay_find(name);
  if (!m || n < 0 || n >= static_cast<int>(m->modes.size())) return false;
  out = m->modes[n];
  return true;
}

std::string mode_text(const os_display_mode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits) + "@" +
         std::to_string(m.refresh);
}

// The call is logged before any check, even for an unknown monitor. Each matching refuse entry
// rejects one change and is consumed, so two identical entries refuse two attempts. saved is taken
// only on the first successful change.
int replay_change(const std::string& name, const os_display_mode& mode) {
  os_replay_monitor* m = replay_find(name);
  os_replay* r = os_window_replay_state();
  r->calls.push_back("change_mode " + name + " " + mode_text(mode));
  if (!m) return DISP_CHANGE_FAILED;
  for (auto it = m->refuse.begin(); it != m->refuse.end(); ++it)
    if (same_mode(*it, mode)) {
      m->refuse.erase(it);
      return DISP_CHANGE_FAILED;
    }
  if (!m->changed) {
    m->changed = true;
    m->saved = m->current;
  }
  m->current = mode;
  m->monitor.width = mode.width;
  m->monitor.height = mode.height;
  return DISP_CHANGE_SUCCESSFUL;
}

// An unknown monitor fails; an unchanged one succeeds without leaving a log line.
int replay_restore(const std::string& name) {
  os_replay_monitor* m = replay_find(name);
  if (!m) return DISP_CHANGE_FAILED;
  if (m->changed) {
    os_window_replay_state()->calls.push_back("restore_mode " + name);
    m->changed = false;
    m->current = m->saved;
    m->monitor.width = m->current.width;
    m->monitor.height = m->current.height;
  }
  return DISP_CHANGE_SUCCESSFUL;
}
}  // namespace
