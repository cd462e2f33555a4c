// The window layer's GLFW backend: windows and contexts from GLFW, input
// from its callbacks as messages into the queue, the X keyboard layout.
//
//   Callbacks  GLFW's input and window events as queued messages
//   Windows    hints, making, placing and asking
//   Formats    multisample probe, extensions
//   Messages   polling, waiting, waking
//   Keyboard   the characters of the user's layout
//   Cursor     standard cursors, hiding, the clipboard
//   Table      the backend's entry points
//   Connection  the X server going away
#include "os/os_gl_hints.h"
#include "os/os_window_backend.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <GL/gl.h>
#include <X11/XKBlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

// --- [Callbacks] -------------------------------------------------------------
namespace {
unsigned g_mouse_buttons = 0;  // MK_ bits of the buttons down

GLFWwindow* as_glfw(os_gl_window w) { return static_cast<GLFWwindow*>(w); }

unsigned mk_flags(GLFWwindow* w) {
  unsigned f = g_mouse_buttons;
  if (glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS)
    f |= MK_SHIFT;
  if (glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS)
    f |= MK_CONTROL;
  return f;
}

// Client pixel coordinates as the 16-bit halves of a mouse lparam.
intptr_t mouse_lparam(double x, double y) {
  const int ix = static_cast<int>(std::floor(std::fmax(-32768.0, std::fmin(32767.0, x))));
  const int iy = static_cast<int>(std::floor(std::fmax(-32768.0, std::fmin(32767.0, y))));
  return os_make_lparam(static_cast<unsigned>(ix), static_cast<unsigned>(iy));
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  os_window_set_locks(((mods & GLFW_MOD_CAPS_LOCK) ? os_lock_caps : 0) |
                      ((mods & GLFW_MOD_NUM_LOCK) ? os_lock_num : 0));
  unsigned vk = os_vk_from_glfw_key(key, (mods & GLFW_MOD_NUM_LOCK) != 0);
  if (!vk) vk = 0xFF;  // a key with no virtual key: the scan code tells it apart
  const bool alt = (mods & GLFW_MOD_ALT) != 0;
  const bool up = action == GLFW_RELEASE;
  // Alt without Control, and F10, make system key messages.
  const bool sys = (alt && !(mods & GLFW_MOD_CONTROL)) || vk == VK_F1 + 9;
  const unsigned msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  os_window_push(w, msg, vk,
                 os_key_lparam(1, static_cast<unsigned>(scancode), os_glfw_key_is_extended(key), alt,
                               action != GLFW_PRESS, up));
}

void on_char(GLFWwindow* w, unsigned codepoint) { os_window_push(w, WM_CHAR, codepoint, 1); }

// Where each window's pointer was last reported, in the order of X's
// events. GLFW asks the server where the pointer is now, which for a press
// read late (a slow frame) is past the moves that came after it.
struct pointer_at {
  GLFWwindow* window;
  double x, y;
};
std::vector<pointer_at> g_pointer;

pointer_at* reported_pointer(GLFWwindow* w) {
  for (pointer_at& p : g_pointer)
    if (p.window == w) return &p;
  return nullptr;
}

void on_cursor_pos(GLFWwindow* w, double x, double y) {
  if (pointer_at* p = reported_pointer(w)) *p = {w, x, y};
  else g_pointer.push_back({w, x, y});
  os_window_push(w, WM_SETCURSOR, reinterpret_cast<uintptr_t>(w), os_make_lparam(HTCLIENT, WM_MOUSEMOVE));
  os_window_push(w, WM_MOUSEMOVE, mk_flags(w), mouse_lparam(x, y));
}

// The pointer left: no move is reported until it comes back.
void on_enter(GLFWwindow* w, int entered) {
  if (entered) return;
  std::erase_if(g_pointer, [w](const pointer_at& p) { return p.window == w; });
}

void on_mouse_button(GLFWwindow* w, int button, int action, int) {
  unsigned bit = 0, down = 0, up = 0;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: bit = MK_LBUTTON; down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; break;
    case GLFW_MOUSE_BUTTON_RIGHT: bit = MK_RBUTTON; down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: bit = MK_MBUTTON; down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; break;
    default: return;
  }
  double x = 0, y = 0;
  if (const pointer_at* p = reported_pointer(w)) x = p->x, y = p->y;
  else glfwGetCursorPos(w, &x, &y);
  // The window procedure takes the position from moves alone, and X sends
  // none while the pointer rests; a program that put a kept position back
  // (after an alert) would act at that position. The press says where the
  // pointer was when it went down, before the button changes.
  if (action == GLFW_PRESS) on_cursor_pos(w, x, y);
  if (action == GLFW_PRESS) g_mouse_buttons |= bit;
  else g_mouse_buttons &= ~bit;
  os_window_push(w, action == GLFW_PRESS ? down : up, mk_flags(w), mouse_lparam(x, y));
}

void on_scroll(GLFWwindow* w, double, double dy) {
  const long delta = std::lround(std::fmax(-273.0, std::fmin(273.0, dy)) * WHEEL_DELTA);
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  int wx = 0, wy = 0;
  glfwGetWindowPos(w, &wx, &wy);
  os_window_push(w, WM_MOUSEWHEEL, os_make_wparam(mk_flags(w), static_cast<unsigned>(delta)),
                 mouse_lparam(x + wx, y + wy));
}

void on_refresh(GLFWwindow* w) { os_window_push(w, WM_PAINT, 0, 0); }

void on_close(GLFWwindow* w) {
  // Closing is the quit routine's business; the request is only a message.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  os_window_push(w, WM_CLOSE, 0, 0);
}

void on_focus(GLFWwindow* w, int focused) {
  os_window_push(w, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
  os_window_push(w, focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void on_size(GLFWwindow* w, int width, int height) {
  os_window_push(w, WM_SIZE, 0, os_make_lparam(static_cast<unsigned>(width), static_cast<unsigned>(height)));
}

void on_pos(GLFWwindow* w, int x, int y) {
  os_window_push(w, WM_MOVE, 0, os_make_lparam(static_cast<unsigned>(x), static_cast<unsigned>(y)));
}

void install_callbacks(GLFWwindow* w) {
  glfwSetInputMode(w, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  glfwSetKeyCallback(w, on_key);
  glfwSetCharCallback(w, on_char);
  glfwSetCursorPosCallback(w, on_cursor_pos);
  glfwSetCursorEnterCallback(w, on_enter);
  glfwSetMouseButtonCallback(w, on_mouse_button);
  glfwSetScrollCallback(w, on_scroll);
  glfwSetWindowRefreshCallback(w, on_refresh);
  glfwSetWindowCloseCallback(w, on_close);
  glfwSetWindowFocusCallback(w, on_focus);
  glfwSetWindowSizeCallback(w, on_size);
  glfwSetWindowPosCallback(w, on_pos);
}

// --- [Windows] ---------------------------------------------------------------
// The backend's calls, by the names the table takes them under.
struct glfw_calls {
  static void apply_format_hints(const os_pixel_format& pf) {
    const int rgb = pf.color_bits <= 16 ? 5 : 8;
    glfwWindowHint(GLFW_RED_BITS, rgb);
    glfwWindowHint(GLFW_GREEN_BITS, pf.color_bits <= 16 ? 6 : 8);
    glfwWindowHint(GLFW_BLUE_BITS, rgb);
    glfwWindowHint(GLFW_ALPHA_BITS, pf.alpha_bits);
    glfwWindowHint(GLFW_DEPTH_BITS, pf.depth_bits);
    glfwWindowHint(GLFW_STENCIL_BITS, pf.stencil_bits);
    glfwWindowHint(GLFW_SAMPLES, pf.samples > 0 ? pf.samples : 0);
  }

  // The layer's windows: sized by the program alone, hidden until shown.
  static void window_hints() {
    os_gl_context_hints();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  }

  static os_gl_window create(const os_window_create& c, const os_window_rec& rec, const os_pixel_format& pf) {
    if (!os_gl_init()) return nullptr;
    window_hints();
    apply_format_hints(pf);
    glfwWindowHint(GLFW_DECORATED, (c.style & WS_POPUP) ? GLFW_FALSE : GLFW_TRUE);
    GLFWwindow* gw =
        glfwCreateWindow(rec.width, rec.height, c.title ? c.title : "", nullptr, as_glfw(c.share));
    if (!gw) return nullptr;
    glfwSetWindowPos(gw, c.x, c.y);
    install_callbacks(gw);
    return gw;
  }

  static void destroy(os_gl_window w) {
    on_enter(as_glfw(w), 0);
    os_gl_destroy_window(w);
  }

  static void show(os_gl_window w, int show_command) {
    if (show_command == SW_HIDE) glfwHideWindow(as_glfw(w));
    else glfwShowWindow(as_glfw(w));
  }

  static void set_style(os_gl_window w, uint32_t style) {
    glfwSetWindowAttrib(as_glfw(w), GLFW_DECORATED, (style & WS_POPUP) ? GLFW_FALSE : GLFW_TRUE);
  }

  static void move(os_gl_window w, const os_window_rec& rec) {
    GLFWwindow* gw = as_glfw(w);
    // The size is fixed for the user, not for the program.
    glfwSetWindowSizeLimits(gw, rec.width, rec.height, rec.width, rec.height);
    glfwSetWindowSize(gw, rec.width, rec.height);
    glfwSetWindowPos(gw, rec.x, rec.y);
  }

  static void client_size(os_gl_window w, const os_window_rec&, int& width, int& height) {
    glfwGetFramebufferSize(as_glfw(w), &width, &height);
  }

  static void position(os_gl_window w, const os_window_rec&, int& x, int& y) {
    glfwGetWindowPos(as_glfw(w), &x, &y);
  }

  static os_gl_window focus() {
    for (auto& [w, rec] : os_window_records())
      if (glfwGetWindowAttrib(as_glfw(w), GLFW_FOCUSED)) return w;
    return nullptr;
  }

// --- [Formats] ---------------------------------------------------------------
  static int probe_multisample(const os_pixel_format& pf) {
    // Asking is making: a hidden probe window tells what the driver gives.
    int granted = 0;
    GLFWwindow* prev = glfwGetCurrentContext();
    window_hints();
    apply_format_hints(pf);
    GLFWwindow* probe = glfwCreateWindow(1, 1, "V-System probe", nullptr, nullptr);
    if (probe) {
      glfwMakeContextCurrent(probe);
      GLint samples = 0;
      glGetIntegerv(GL_SAMPLES, &samples);
      granted = samples;
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(probe);
    }
    glfwMakeContextCurrent(prev);
    return granted;
  }

  static int window_samples(os_gl_window w, const os_window_rec&) { return os_gl_window_samples(w); }

  static bool wsi_extension(const char* name) { return os_gl_extension_supported(name); }

// --- [Messages] --------------------------------------------------------------
  static bool next_message(os_msg& out) {
    if (!os_window_records().empty()) glfwPollEvents();
    return os_window_pop(out);
  }

  static size_t pending() { return 0; }

  static void wait_for_events(double seconds) {
    if (os_window_records().empty() || !(seconds > 0)) return;
    glfwWaitEventsTimeout(seconds);
  }

  // The wait's own wake: GLFW's empty event goes to a pipe of its own,
  // which the wait's poll does not hold. -1 when none could be made.
  static int wake_fd() {
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
  }

  static void drain_wake() {
    uint64_t count = 0;
    while (::read(wake_fd(), &count, sizeof count) == sizeof count) {
    }
  }

  // Queued messages, a wake, and the descriptors polled from first_fd on.
  static int wait_outcome(const std::vector<pollfd>& polled, size_t first_fd) {
    int r = os_window_wait_outcome();
    for (size_t i = first_fd; i < polled.size(); ++i)
      if (polled[i].revents != 0) r |= os_wait_fd_ready;
    return r;
  }

  static int wait_input(double seconds, const os_wait_fd* fds, size_t count) {
    std::vector<pollfd> polled;
    const bool windows = !os_window_records().empty() && os_gl_is_inited();
    // Xlib may already hold events it read with earlier replies; they never
    // show on the descriptor, so they are taken first.
    if (windows) glfwPollEvents();
    if (int r = wait_outcome(polled, 0)) return r;
    int x_fd = -1;
    if (windows) {
      Display* d = glfwGetX11Display();
      if (d) x_fd = ConnectionNumber(d);
    }
    if (windows && x_fd < 0) {
      // No X connection to watch (another window system): its own wait.
      if (seconds != 0) glfwWaitEventsTimeout(seconds > 0 ? seconds : 1.0);
      return wait_outcome(polled, 0);
    }
    if (x_fd >= 0) polled.push_back({x_fd, POLLIN, 0});
    const size_t wake_at = polled.size();
    if (wake_fd() >= 0) polled.push_back({wake_fd(), POLLIN, 0});
    const size_t first_fd = polled.size();
    for (size_t i = 0; i < count; ++i) {
      if (fds[i].fd < 0) continue;
      short events = 0;
      if (fds[i].want_read) events |= POLLIN;
      if (fds[i].want_write) events |= POLLOUT;
      polled.push_back({fds[i].fd, events, 0});
    }
    // Without a window or a descriptor there is nothing to wait for.
    if (x_fd < 0 && polled.size() == first_fd) return 0;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    for (;;) {
      int timeout_ms = -1;
      if (seconds >= 0) {
        const auto left = std::chrono::duration<double, std::milli>(deadline - clock::now()).count();
        timeout_ms = left <= 0 ? 0 : static_cast<int>(std::ceil(left));
      }
      for (pollfd& p : polled) p.revents = 0;
      const int n = ::poll(polled.data(), polled.size(), timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      // A wake already reported leaves the descriptor readable: it is
      // emptied whatever the outcome, so the next wait does not spin.
      if (wake_at < first_fd && polled[wake_at].revents != 0) drain_wake();
      if (windows) glfwPollEvents();
      int r = wait_outcome(polled, first_fd);
      // X traffic that made no message (an empty event, a reply) goes on
      // waiting for the rest of the time.
      if (r != 0 || n <= 0 || timeout_ms == 0) return r;
    }
  }

  static void wake() {
    if (wake_fd() >= 0) {
      const uint64_t one = 1;
      // A full counter is still readable: losing this one loses no wake.
      (void)!::write(wake_fd(), &one, sizeof one);
    }
    // os_wait_message waits in GLFW.
    if (os_gl_is_inited()) glfwPostEmptyEvent();
  }

// --- [Keyboard] --------------------------------------------------------------
  static bool layout_chars(unsigned scan, unsigned& plain, unsigned& shifted, unsigned& third,
                           unsigned& third_shifted) {
    if (!os_gl_is_inited() || scan < 8) return false;
    Display* d = glfwGetX11Display();
    if (!d) return false;
    const KeyCode kc = static_cast<KeyCode>(scan);
    plain = os_keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 0));
    shifted = os_keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 1));
    if (!shifted) shifted = plain;
    third = os_keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 2));
    third_shifted = os_keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 3));
    if (!third_shifted) third_shifted = third;
    return plain != 0;
  }

// --- [Cursor] ----------------------------------------------------------------
  static inline GLFWcursor* g_cursors[6] = {};

  static void cursor(int shape) {
    if (!os_gl_is_inited() || os_window_records().empty()) return;
    static const int glfw_shapes[6] = {GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR,   GLFW_CROSSHAIR_CURSOR,
                                       GLFW_HAND_CURSOR,  GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR};
    if (!g_cursors[shape]) g_cursors[shape] = glfwCreateStandardCursor(glfw_shapes[shape]);
    for (auto& [w, rec] : os_window_records()) glfwSetCursor(as_glfw(w), g_cursors[shape]);
  }

  static void cursor_shown(bool shown) {
    if (!os_gl_is_inited()) return;
    for (auto& [w, rec] : os_window_records())
      glfwSetInputMode(as_glfw(w), GLFW_CURSOR, shown ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
  }

  static bool set_clipboard(const std::string& utf8) {
    if (!os_gl_init()) return false;
    // The text ends at its first NUL on the way to other programs.
    glfwSetClipboardString(nullptr, utf8.c_str());
    return true;
  }

  static bool get_clipboard(std::string& out) {
    if (!os_gl_init()) return false;
    const char* s = glfwGetClipboardString(nullptr);
    if (!s) return false;
    out = s;
    return true;
  }

  static void release() {
    if (os_gl_is_inited())
      for (GLFWcursor*& c : g_cursors)
        if (c) glfwDestroyCursor(c);
    for (GLFWcursor*& c : g_cursors) c = nullptr;
  }
};
}  // namespace

// --- [Table] -----------------------------------------------------------------
const os_window_backend os_window_glfw_backend = os_window_table<glfw_calls>();

// --- [Connection] ------------------------------------------------------------
namespace {
std::atomic<void (*)()> g_display_lost{nullptr};
XIOErrorHandler g_xlib_io_error = nullptr;  // Xlib's own: a message, then exit(1)

int on_io_error(Display* d) {
  if (void (*lost)() = g_display_lost.load()) lost();
  if (g_xlib_io_error) return g_xlib_io_error(d);
  std::_Exit(1);
}
}  // namespace

void os_on_display_lost(void (*handler)()) {
  g_display_lost = handler;
  const XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
  if (previous != on_io_error) g_xlib_io_error = previous;
}
