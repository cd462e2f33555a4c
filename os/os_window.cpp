// The window layer over GLFW, with the recording backend beside it.
//
//   1. Shared state (backend, classes, windows, queue, key state)
//   2. The GLFW key table
//   3. GLFW callbacks: messages into the queue
//   4. Classes and windows
//   5. Pixel formats and extensions
//   6. The message queue
//   7. Keyboard state and characters
//   8. Cursor, clipboard, double-click time
//   9. Backends
#include "os/os_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <GL/gl.h>
#include <X11/XKBlib.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

// --- 1. Shared state --------------------------------------------------------
namespace {
// When set, the recording backend is in use: windows are tokens, calls are logged, and scripted
// messages feed the queue. Null means real GLFW windows.
os_replay* g_replay = nullptr;

// A registered class. Its procedure receives every message dispatched to a window whose class_name
// matches.
struct class_rec {
  std::string name;
  os_window_proc proc = nullptr;
};
// Looked up by name with a linear scan; each name appears only once, because os_register_class
// refuses duplicates.
std::vector<class_rec> g_classes;

struct window_rec {
  std::string class_name;
  uint32_t style = 0;
  int pixel_format = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the recording backend's own
  bool visible = false;
};
// Keyed by handle: a GLFW window, or a token of the recording backend.
std::map<os_gl_window, window_rec> g_windows;

// Guards g_queue only. push_msg, os_peek_message, os_destroy_window and the release and backend
// switches all take it.
std::mutex g_queue_lock;
std::deque<os_msg> g_queue;

// Bit 0x80 marks a key as down and bit 0 marks it as toggled, as note_key keeps them.
unsigned char g_keys[256] = {};       // as of the messages dispatched
std::atomic<int> g_lock_mods{-1};     // GLFW lock modifiers last seen, -1 unknown
unsigned g_mouse_buttons = 0;         // MK_ bits of the buttons down (callbacks)

std::vector<os_pixel_format> g_formats;

GLFWwindow* as_glfw(os_gl_window w) { return static_cast<GLFWwindow*>(w); }

// Appended in arrival order; os_peek_message takes messages from the front.
void push_msg(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.push_back(os_msg{message, wparam, lparam, w});
}

void log_call(const std::string& line) {
  // Only the recording backend keeps a call log; with real windows the line is dropped.
  if (g_replay) g_replay->calls.push_back(line);
}
}  // namespace

// --- 2. The GLFW key table --------------------------------------------------
unsigned os_vk_from_glfw_key(int k, bool num_lock) {
  // Letters and digits map by offset from the first key of their range; for example, GLFW_KEY_C is
  // two past GLFW_KEY_A and gives 'C'.
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return 'A' + (k - GLFW_KEY_A);
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return '0' + (k - GLFW_KEY_0);
  // Function keys are contiguous in both numberings, so GLFW's F10 gives VK_F1 + 9.
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F24) return VK_F1 + (k - GLFW_KEY_F1);
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) {
    // With Num Lock off, keypad digits act as navigation keys, and the table is indexed by the
    // digit: keypad 8 gives VK_UP and keypad 5 gives VK_CLEAR.
    if (num_lock) return VK_NUMPAD0 + (k - GLFW_KEY_KP_0);
    static const unsigned nav[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                     VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    return nav[k - GLFW_KEY_KP_0];
  }
  switch (k) {
    case GLFW_KEY_SPACE: return VK_SPACE;
    case GLFW_KEY_APOSTROPHE: return VK_OEM_7;
    case GLFW_KEY_COMMA: return VK_OEM_COMMA;
    case GLFW_KEY_MINUS: return VK_OEM_MINUS;
    case GLFW_KEY_PERIOD: return VK_OEM_PERIOD;
    case GLFW_KEY_SLASH: return VK_OEM_2;
    case GLFW_KEY_SEMICOLON: return VK_OEM_1;
    case GLFW_KEY_EQUAL: return VK_OEM_PLUS;
    case GLFW_KEY_LEFT_BRACKET: return VK_OEM_4;
    case GLFW_KEY_BACKSLASH: return VK_OEM_5;
    case GLFW_KEY_RIGHT_BRACKET: return VK_OEM_6;
    case GLFW_KEY_GRAVE_ACCENT: return VK_OEM_3;
    // Both extra keys of GLFW's world range map to the same OEM key.
    case GLFW_KEY_WORLD_1: return VK_OEM_102;
    case GLFW_KEY_WORLD_2: return VK_OEM_102;
    case GLFW_KEY_ESCAPE: return VK_ESCAPE;
    case GLFW_KEY_ENTER: return VK_RETURN;
    case GLFW_KEY_TAB: return VK_TAB;
    case GLFW_KEY_BACKSPACE: return VK_BACK;
    case GLFW_KEY_INSERT: return VK_INSERT;
    case GLFW_KEY_DELETE: return VK_DELETE;
    case GLFW_KEY_RIGHT: return VK_RIGHT;
    case GLFW_KEY_LEFT: return VK_LEFT;
    case GLFW_KEY_DOWN: return VK_DOWN;
    case GLFW_KEY_UP: return VK_UP;
    case GLFW_KEY_PAGE_UP: return VK_PRIOR;
    case GLFW_KEY_PAGE_DOWN: return VK_NEXT;
    case GLFW_KEY_HOME: return VK_HOME;
    case GLFW_KEY_END: return VK_END;
    case GLFW_KEY_CAPS_LOCK: return VK_CAPITAL;
    case GLFW_KEY_SCROLL_LOCK: return VK_SCROLL;
    case GLFW_KEY_NUM_LOCK: return VK_NUMLOCK;
    case GLFW_KEY_PRINT_SCREEN: return VK_SNAPSHOT;
    case GLFW_KEY_PAUSE: return VK_PAUSE;
    case GLFW_KEY_KP_DECIMAL: return num_lock ? VK_DECIMAL : VK_DELETE;
    case GLFW_KEY_KP_DIVIDE: return VK_DIVIDE;
    case GLFW_KEY_KP_MULTIPLY: return VK_MULTIPLY;
    case GLFW_KEY_KP_SUBTRACT: return VK_SUBTRACT;
    case GLFW_KEY_KP_ADD: return VK_ADD;
    // Keypad Enter shares VK_RETURN with the main Enter key; only the extended flag from
    // os_glfw_key_is_extended tells the two apart.
    case GLFW_KEY_KP_ENTER: return VK_RETURN;
    case GLFW_KEY_KP_EQUAL: return VK_OEM_PLUS;
    // Left and right modifiers fold into their generic virtual key. Only for Alt does note_key
    // split the sides again, using the extended flag.
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: return VK_SHIFT;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL: return VK_CONTROL;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT: return VK_MENU;
    case GLFW_KEY_LEFT_SUPER: return VK_LWIN;
    case GLFW_KEY_RIGHT_SUPER: return VK_RWIN;
    case GLFW_KEY_MENU: return VK_APPS;
    // Keys with no virtual key give 0, which on_key replaces with 0xFF.
    default: return 0;
  }
}

bool os_glfw_key_is_extended(int k) {
  // These keys carry the extended bit in the key lparam. It separates right Control and right Alt,
  // keypad Enter and keypad divide, and the separate navigation keys from their twins.
  switch (k) {
    case GLFW_KEY_KP_ENTER: case GLFW_KEY_KP_DIVIDE: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_RIGHT_ALT: case GLFW_KEY_INSERT: case GLFW_KEY_DELETE: case GLFW_KEY_HOME:
    case GLFW_KEY_END: case GLFW_KEY_PAGE_UP: case GLFW_KEY_PAGE_DOWN: case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT: case GLFW_KEY_UP: case GLFW_KEY_DOWN: case GLFW_KEY_NUM_LOCK:
    case GLFW_KEY_PRINT_SCREEN:
      return true;
    default:
      return false;
  }
}

// --- 3. GLFW callbacks ------------------------------------------------------
namespace {
// Mouse buttons come from g_mouse_buttons, kept by on_mouse_button; Shift and Control are read
// live from GLFW, and either side counts.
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
  // Each coordinate is clamped to the signed 16-bit range, then floored; for example, x = -5.7
  // becomes -6, and 40000 becomes 32767.
  const int ix = static_cast<int>(std::floor(std::fmax(-32768.0, std::fmin(32767.0, x))));
  const int iy = static_cast<int>(std::floor(std::fmax(-32768.0, std::fmin(32767.0, y))));
  return os_make_lparam(static_cast<unsigned>(ix), static_cast<unsigned>(iy));
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  // Lock modifiers arrive in mods only because install_callbacks turns on GLFW_LOCK_KEY_MODS;
  // note_key uses the stored value to correct the toggle bits.
  g_lock_mods = mods & (GLFW_MOD_CAPS_LOCK | GLFW_MOD_NUM_LOCK);
  unsigned vk = os_vk_from_glfw_key(key, (mods & GLFW_MOD_NUM_LOCK) != 0);
  if (!vk) vk = 0xFF;  // a key with no virtual key: the scan code tells it apart
  const bool alt = (mods & GLFW_MOD_ALT) != 0;
  const bool up = action == GLFW_RELEASE;
  // Alt without Control, and F10, make system key messages.
  const bool sys = (alt && !(mods & GLFW_MOD_CONTROL)) || vk == VK_F1 + 9;
  const unsigned msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  // The was-down argument is true for both releases and repeats, since only GLFW_PRESS is a fresh
  // press. note_key reads this back from bit 30 so that a lock key toggles once per press.
  push_msg(w, msg, vk,
           os_key_lparam(1, static_cast<unsigned>(scancode), os_glfw_key_is_extended(key), alt,
                         action != GLFW_PRESS, up));
}

// Each code point becomes one WM_CHAR with lparam 1; a code point above 0xFFFF travels whole in
// wparam, not split into surrogates.
void on_char(GLFWwindow* w, unsigned codepoint) { push_msg(w, WM_CHAR, codepoint, 1); }

void on_cursor_pos(GLFWwindow* w, double x, double y) {
  // A WM_SETCURSOR for the client area comes ahead of every move, so the window procedure can set
  // the cursor shape before the move is handled.
  push_msg(w, WM_SETCURSOR, reinterpret_cast<uintptr_t>(w), os_make_lparam(HTCLIENT, WM_MOUSEMOVE));
  push_msg(w, WM_MOUSEMOVE, mk_flags(w), mouse_lparam(x, y));
}

void on_mouse_button(GLFWwindow* w, int button, int action, int) {
  unsigned bit = 0, down = 0, up = 0;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: bit = MK_LBUTTON; down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; break;
    case GLFW_MOUSE_BUTTON_RIGHT: bit = MK_RBUTTON; down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: bit = MK_MBUTTON; down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; break;
    default: return;
  }
  // The mask is updated before the message is built, so mk_flags already includes a button just
  // pressed and leaves out one just released.
  if (action == GLFW_PRESS) g_mouse_buttons |= bit;
  else g_mouse_buttons &= ~bit;
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  // The position is read at this point, because GLFW's button callback does not provide one.
  push_msg(w, action == GLFW_PRESS ? down : up, mk_flags(w), mouse_lparam(x, y));
}

void on_scroll(GLFWwindow* w, double, double dy) {
  // Each scroll unit is worth WHEEL_DELTA, rounded; dy is capped at ±273 units before scaling, so
  // a larger jump is reported as 273.
  const long delta = std::lround(std::fmax(-273.0, std::fmin(273.0, dy)) * WHEEL_DELTA);
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  int wx = 0, wy = 0;
  glfwGetWindowPos(w, &wx, &wy);
  // The wheel position is in screen coordinates: the cursor position plus the window position,
  // unlike the client coordinates of the other mouse messages.
  push_msg(w, WM_MOUSEWHEEL, os_make_wparam(mk_flags(w), static_cast<unsigned>(delta)),
           mouse_lparam(x + wx, y + wy));
}

// Each refresh request from GLFW becomes a paint message for the window procedure.
void on_refresh(GLFWwindow* w) { push_msg(w, WM_PAINT, 0, 0); }

void on_close(GLFWwindow* w) {
  // Closing is the quit routine's business; the request is only a message.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  push_msg(w, WM_CLOSE, 0, 0);
}

// Gaining or losing focus queues two messages: the activation change first, then the focus change.
void on_focus(GLFWwindow* w, int focused) {
  push_msg(w, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
  push_msg(w, focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void on_size(GLFWwindow* w, int width, int height) {
  // WM_SIZE carries GLFW's window size; os_window_client_size reads the framebuffer size instead,
  // and on scaled displays the two can differ.
  push_msg(w, WM_SIZE, 0, os_make_lparam(static_cast<unsigned>(width), static_cast<unsigned>(height)));
}

void on_pos(GLFWwindow* w, int x, int y) {
  push_msg(w, WM_MOVE, 0, os_make_lparam(static_cast<unsigned>(x), static_cast<unsigned>(y)));
}

void install_callbacks(GLFWwindow* w) {
  // Required so that key callbacks carry the Caps Lock and Num Lock state in mods.
  glfwSetInputMode(w, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  glfwSetKeyCallback(w, on_key);
  glfwSetCharCallback(w, on_char);
  glfwSetCursorPosCallback(w, on_cursor_pos);
  glfwSetMouseButtonCallback(w, on_mouse_button);
  glfwSetScrollCallback(w, on_scroll);
  glfwSetWindowRefreshCallback(w, on_refresh);
  glfwSetWindowCloseCallback(w, on_close);
  glfwSetWindowFocusCallback(w, on_focus);
  glfwSetWindowSizeCallback(w, on_size);
  glfwSetWindowPosCallback(w, on_pos);
}

const class_rec* find_class(const std::string& name) {
  for (const class_rec& c : g_classes)
    if (c.name == name) return &c;
  return nullptr;
}

void apply_format_hints(const os_pixel_format& pf) {
  // Up to 16 colour bits asks for a 5-6-5 split; more asks for 8 bits per channel, so 24 gives
  // 8-8-8 plus alpha_bits.
  const int rgb = pf.color_bits <= 16 ? 5 : 8;
  glfwWindowHint(GLFW_RED_BITS, rgb);
  glfwWindowHint(GLFW_GREEN_BITS, pf.color_bits <= 16 ? 6 : 8);
  glfwWindowHint(GLFW_BLUE_BITS, rgb);
  glfwWindowHint(GLFW_ALPHA_BITS, pf.alpha_bits);
  glfwWindowHint(GLFW_DEPTH_BITS, pf.depth_bits);
  glfwWindowHint(GLFW_STENCIL_BITS, pf.stencil_bits);
  // Negative sample counts become 0, which means no multisampling.
  glfwWindowHint(GLFW_SAMPLES, pf.samples > 0 ? pf.samples : 0);
}

void common_hints() {
  // Starting from the defaults keeps hints from an earlier window, or from a probe, from carrying
  // over.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  // Version 1.0 with any profile: a compatibility context, never core, so
  // the fixed-function calls stay available.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  // Windows start hidden and fixed in size; os_show_window shows them, and os_move_window sets
  // their size.
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
}

// Formats the style as hexadecimal for the call log; for example, 255 becomes "0xFF".
std::string style_text(uint32_t style) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", style);
  return buf;
}
}  // namespace

// --- 4. Classes and windows -------------------------------------------------
bool os_register_class(const char* class_name, os_window_proc proc) {
  // Empty names and names already registered are refused.
  if (!class_name || !*class_name || find_class(class_name)) return false;
  g_classes.push_back(class_rec{class_name, proc});
  return true;
}

bool os_unregister_class(const char* class_name) {
  if (!class_name) return false;
  // Windows of a class that is removed stay open, but os_dispatch_message then sends their
  // messages to os_def_window_proc.
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
    if (it->name == class_name) {
      g_classes.erase(it);
      return true;
    }
  return false;
}

// Messages that no class procedure handles get 0 and are otherwise ignored.
intptr_t os_def_window_proc(os_gl_window, unsigned, uintptr_t, intptr_t) { return 0; }

os_gl_window os_create_window(const os_window_create& c) {
  const std::string cls = c.class_name ? c.class_name : "";
  os_pixel_format pf;
  // The class must be registered and pixel_format must be an index from os_choose_pixel_format;
  // otherwise no window is made and nothing is logged.
  if (!find_class(cls) || !os_describe_pixel_format(c.pixel_format, pf)) return nullptr;
  // Sizes below 1 become 1; for example, width 0 makes a window one pixel wide.
  const int width = c.width > 0 ? c.width : 1, height = c.height > 0 ? c.height : 1;
  window_rec rec{cls, c.style, c.pixel_format, c.x, c.y, width, height, false};
  os_gl_window w = nullptr;
  if (g_replay) {
    ++g_replay->creates;
    log_call("create_window " + std::to_string(width) + "x" + std::to_string(height) + " at " +
             std::to_string(c.x) + "," + std::to_string(c.y) + " style=" + style_text(c.style) +
             " samples=" + std::to_string(pf.samples) + (c.share ? " shared" : ""));
    // creates counts from 1, so fail_create_at = 3 makes the third create fail after it has been
    // logged.
    if (g_replay->fail_create_at == g_replay->creates) return nullptr;
    // Handles are addresses of slots in a 64-entry static array, taken in turn.
    static char tokens[64];
    static int next_token = 0;
    w = &tokens[next_token++ % 64];
  } else {
    // GLFW is started on demand by the first real window; if it cannot start, no window is made.
    if (!os_gl_init()) return nullptr;
    common_hints();
    apply_format_hints(pf);
    // Windows with WS_POPUP get no title bar or border.
    glfwWindowHint(GLFW_DECORATED, (c.style & WS_POPUP) ? GLFW_FALSE : GLFW_TRUE);
    // A share window lets the new context use the GL objects of the existing one.
    GLFWwindow* gw = glfwCreateWindow(width, height, c.title ? c.title : "", nullptr, as_glfw(c.share));
    if (!gw) return nullptr;
    // Callbacks are attached only once the window exists and is placed.
    glfwSetWindowPos(gw, c.x, c.y);
    install_callbacks(gw);
    w = gw;
  }
  // Recorded before WM_CREATE is queued, so dispatching it finds the window's class.
  g_windows[w] = rec;
  push_msg(w, WM_CREATE, 0, 0);
  return w;
}

void os_destroy_window(os_gl_window w) {
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  const class_rec* c = find_class(it->second.class_name);
  // WM_DESTROY goes straight to the procedure, not through the queue, while the window is still in
  // g_windows.
  if (c && c->proc) c->proc(w, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lk(g_queue_lock);
    // Queued messages for this window are dropped, so none is dispatched after the record is gone.
    for (auto q = g_queue.begin(); q != g_queue.end();)
      q = (q->window == w) ? g_queue.erase(q) : q + 1;
  }
  g_windows.erase(it);
  if (g_replay) {
    log_call("destroy_window");
    return;
  }
  // The GLFW window itself is destroyed last, through the GL layer.
  os_gl_destroy_window(w);
}

void os_show_window(os_gl_window w, int show_command) {
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  // Any command other than SW_HIDE counts as showing the window.
  it->second.visible = show_command != SW_HIDE;
  if (g_replay) {
    log_call("show_window " + std::to_string(show_command));
    return;
  }
  if (show_command == SW_HIDE) glfwHideWindow(as_glfw(w));
  else glfwShowWindow(as_glfw(w));
}

// No frame is added: the rectangle comes back unchanged, whatever the style.
os_rect os_adjust_window_rect(const os_rect& r, uint32_t) { return r; }

void os_set_window_style(os_gl_window w, uint32_t style) {
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  it->second.style = style;
  if (g_replay) {
    log_call("set_style " + style_text(style));
    return;
  }
  // On screen only the WS_POPUP bit has an effect, through the window decoration; the full style
  // is kept for os_get_window_style.
  glfwSetWindowAttrib(as_glfw(w), GLFW_DECORATED, (style & WS_POPUP) ? GLFW_FALSE : GLFW_TRUE);
}

uint32_t os_get_window_style(os_gl_window w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? 0 : it->second.style;
}

void os_move_window(os_gl_window w, int x, int y, int width, int height) {
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  // The same minimum size of 1 as at creation.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  it->second.x = x;
  it->second.y = y;
  it->second.width = width;
  it->second.height = height;
  if (g_replay) {
    log_call("move_window " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
             std::to_string(height));
    return;
  }
  GLFWwindow* gw = as_glfw(w);
  // The size is fixed for the user, not for the program.
  glfwSetWindowSizeLimits(gw, width, height, width, height);
  glfwSetWindowSize(gw, width, height);
  glfwSetWindowPos(gw, x, y);
}

void os_window_client_size(os_gl_window w, int& width, int& height) {
  width = height = 0;
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  if (g_replay) {
    width = it->second.width;
    height = it->second.height;
    return;
  }
  // Reports framebuffer pixels, not the window size in screen coordinates.
  glfwGetFramebufferSize(as_glfw(w), &width, &height);
}

void os_window_position(os_gl_window w, int& x, int& y) {
  x = y = 0;
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return;
  if (g_replay) {
    x = it->second.x;
    y = it->second.y;
    return;
  }
  glfwGetWindowPos(as_glfw(w), &x, &y);
}

os_gl_window os_focus_window() {
  // The recording backend has no real focus; the first window in handle order stands in for it.
  if (g_replay) return g_windows.empty() ? nullptr : g_windows.begin()->first;
  // Each window is asked in turn; the result is null when none of them has focus.
  for (auto& [w, rec] : g_windows)
    if (glfwGetWindowAttrib(as_glfw(w), GLFW_FOCUSED)) return w;
  return nullptr;
}

// --- 5. Pixel formats and extensions ----------------------------------------
int os_choose_pixel_format(const os_pixel_format& pf) {
  // Requests outside 1..32 colour bits or 0..32 depth bits, or with negative samples, get 0; valid
  // indices start at 1.
  if (pf.color_bits <= 0 || pf.color_bits > 32 || pf.depth_bits < 0 || pf.depth_bits > 32 || pf.samples < 0)
    return 0;
  os_pixel_format f = pf;
  // 32 colour bits are stored as 24, so requests for 32 and for 24 share one index.
  if (f.color_bits == 32) f.color_bits = 24;
  // An index is the position plus 1 and never changes, because formats are only ever appended; a
  // request identical to an earlier one gets the earlier index back.
  for (size_t i = 0; i < g_formats.size(); ++i) {
    const os_pixel_format& g = g_formats[i];
    if (g.color_bits == f.color_bits && g.alpha_bits == f.alpha_bits && g.depth_bits == f.depth_bits &&
        g.stencil_bits == f.stencil_bits && g.samples == f.samples)
      return static_cast<int>(i) + 1;
  }
  g_formats.push_back(f);
  return static_cast<int>(g_formats.size());
}

bool os_describe_pixel_format(int index, os_pixel_format& out) {
  if (index < 1 || index > static_cast<int>(g_formats.size())) return false;
  out = g_formats[index - 1];
  return true;
}

bool os_choose_multisample_format(const os_pixel_format& pf, int& index) {
  index = 0;
  // Without samples, or without the GLX multisample extension, no index is given.
  if (pf.samples <= 0 || !os_wsi_extension_supported("GLX_ARB_multisample")) return false;
  int granted = 0;
  if (g_replay) {
    log_call("choose_multisample " + std::to_string(pf.samples));
    // The recording backend grants the full count when max_samples allows it, and none otherwise.
    granted = g_replay->max_samples >= pf.samples ? pf.samples : 0;
  } else {
    // Asking is making: a hidden probe window tells what the driver gives.
    GLFWwindow* prev = glfwGetCurrentContext();
    common_hints();
    apply_format_hints(pf);
    // The probe is made with the same hints that a real window of this format would get.
    GLFWwindow* probe = glfwCreateWindow(1, 1, "V-System probe", nullptr, nullptr);
    if (probe) {
      glfwMakeContextCurrent(probe);
      GLint samples = 0;
      // GL_SAMPLES read from the probe's current context is the count the driver granted.
      glGetIntegerv(GL_SAMPLES, &samples);
      granted = samples;
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(probe);
    }
    // The caller's context is made current again, since the probe took over the current slot.
    glfwMakeContextCurrent(prev);
  }
  // Fewer samples than asked counts as failure; for example, asking for 8 and being granted 4
  // leaves index at 0.
  if (granted < pf.samples) return false;
  index = os_choose_pixel_format(pf);
  return index != 0;
}

int os_window_samples(os_gl_window w) {
  auto it = g_windows.find(w);
  if (!w || it == g_windows.end()) return 0;
  if (g_replay) {
    os_pixel_format pf;
    os_describe_pixel_format(it->second.pixel_format, pf);
    // Reports the format's sample count only when it is within max_samples; otherwise 0.
    return pf.samples <= g_replay->max_samples ? pf.samples : 0;
  }
  return os_gl_window_samples(w);
}

bool os_wsi_extension_supported(const char* name) {
  if (!name) return false;
  if (g_replay) {
    // The recording backend knows only the multisample name and any name containing swap_control;
    // every other name is unsupported.
    if (!std::strcmp(name, "GLX_ARB_multisample")) return g_replay->multisample_ext;
    if (std::strstr(name, "swap_control")) return g_replay->swap_control_ext;
    return false;
  }
  return os_gl_extension_supported(name);
}

bool os_swap_control_supported() {
  // Any one of the three GLX swap-control variants is enough.
  return os_wsi_extension_supported("GLX_EXT_swap_control") || os_wsi_extension_supported("GLX_MESA_swap_control") ||
         os_wsi_extension_supported("GLX_SGI_swap_control");
}

// --- 6. The message queue ---------------------------------------------------
bool os_peek_message(os_msg& out) {
  {
    // Already queued messages come first, then the replay script, then freshly pumped GLFW events;
    // each call takes at most one message.
    std::lock_guard<std::mutex> lk(g_queue_lock);
    if (!g_queue.empty()) {
      out = g_queue.front();
      g_queue.pop_front();
      return true;
    }
  }
  if (g_replay) {
    if (g_replay->script.empty()) return false;
    out = g_replay->script.front();
    g_replay->script.pop_front();
    return true;
  }
  // Polling runs the callbacks on this thread, and they push into g_queue; with no windows there
  // is nothing to poll.
  if (!g_windows.empty()) glfwPollEvents();
  // The lock is taken again only after polling, because the callbacks take it themselves to push.
  std::lock_guard<std::mutex> lk(g_queue_lock);
  if (g_queue.empty()) return false;
  out = g_queue.front();
  g_queue.pop_front();
  return true;
}

// No translation step is needed: characters already arrive as WM_CHAR from on_char.
void os_translate_message(const os_msg&) {}

namespace {
void note_key(const os_msg& m) {
  // Only the low byte of wparam is used as the virtual key, so the 0xFF that on_key uses for
  // unmapped keys has a slot.
  const unsigned vk = static_cast<unsigned>(m.wparam & 0xFF);
  const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (down || up) {
    // Bit 30 is the previous-state flag, so repeats of a held key do not flip a lock key again.
    const bool was_down = (m.lparam >> 30) & 1;
    if (down && !was_down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) g_keys[vk] ^= 1;
    if (down) g_keys[vk] |= 0x80;
    else g_keys[vk] &= static_cast<unsigned char>(~0x80);
    // Bit 24 is the extended flag, which os_glfw_key_is_extended sets for the right Alt; the
    // generic VK_MENU slot is marked for both sides.
    if (vk == VK_MENU) {
      // Which Alt: the right one is the third-level key of many layouts.
      const unsigned side = ((m.lparam >> 24) & 1) ? VK_RMENU : VK_LMENU;
      if (down) g_keys[side] |= 0x80;
      else g_keys[side] &= static_cast<unsigned char>(~0x80);
    }
    // -1 means no key event has been seen yet. Otherwise the reported lock state replaces the
    // counted toggles, except on Caps Lock and Num Lock messages themselves, whose toggle was just
    // flipped above.
    const int locks = g_lock_mods.load();
    if (locks >= 0 && vk != VK_CAPITAL && vk != VK_NUMLOCK) {
      // The lock keys' toggles as the window system last reported them.
      const auto toggled = [&](unsigned key, int mod) {
        g_keys[key] = static_cast<unsigned char>((g_keys[key] & 0x80) | ((locks & mod) ? 1 : 0));
      };
      toggled(VK_CAPITAL, GLFW_MOD_CAPS_LOCK);
      toggled(VK_NUMLOCK, GLFW_MOD_NUM_LOCK);
    }
    return;
  }
  // Mouse buttons keep only the down bit; they have no toggle.
  auto button = [](unsigned vk_button, bool is_down) {
    if (is_down) g_keys[vk_button] |= 0x80;
    else g_keys[vk_button] &= static_cast<unsigned char>(~0x80);
  };
  switch (m.message) {
    case WM_LBUTTONDOWN: button(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: button(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: button(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: button(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: button(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: button(VK_MBUTTON, false); break;
    default: break;
  }
}
}  // namespace

intptr_t os_dispatch_message(const os_msg& m) {
  // Key state is updated before the procedure runs, so os_get_key_state called inside the
  // procedure already reflects this message.
  note_key(m);
  auto it = g_windows.find(m.window);
  // Messages for a null window, or for one not in g_windows, go to os_def_window_proc.
  if (!m.window || it == g_windows.end()) return os_def_window_proc(m.window, m.message, m.wparam, m.lparam);
  const class_rec* c = find_class(it->second.class_name);
  if (!c || !c->proc) return os_def_window_proc(m.window, m.message, m.wparam, m.lparam);
  return c->proc(m.window, m.message, m.wparam, m.lparam);
}

void os_wait_message(double seconds) {
  // Returns at once while any message is waiting, including scripted ones that have not been taken
  // yet.
  if (os_queue_length() > 0) return;
  if (g_replay) {
    log_call("wait");
    return;
  }
  // Without windows, or with a time of 0 or below, nothing blocks.
  if (g_windows.empty() || !(seconds > 0)) return;
  glfwWaitEventsTimeout(seconds);
}

namespace {
// Set by os_wake until a wait reports it, so a wake that comes before the
// wait starts still ends it.
std::atomic<bool> g_wake_pending{false};

int wait_outcome(const std::vector<pollfd>& polled, size_t first_fd) {
  int r = 0;
  // Each cause sets its own bit, so one result can report a message, a wake and ready descriptors
  // together; exchange clears the wake so it is reported only once.
  if (os_queue_length() > 0) r |= os_wait_message_in;
  if (g_wake_pending.exchange(false)) r |= os_wait_woken;
  // Only entries from first_fd onward belong to the caller; activity on the X connection counts
  // only once it has produced a message.
  for (size_t i = first_fd; i < polled.size(); ++i)
    if (polled[i].revents != 0) r |= os_wait_fd_ready;
  return r;
}
}  // namespace

int os_wait_input(double seconds, const os_wait_fd* fds, size_t count) {
  std::vector<pollfd> polled;
  // Windows count only under the real backend with GLFW running.
  const bool windows = !g_replay && !g_windows.empty() && os_gl_is_inited();
  // Xlib may already hold events it read with earlier replies; they never
  // show on the descriptor, so they are taken first.
  if (windows) glfwPollEvents();
  // Anything already pending ends the call before it can block.
  if (int r = wait_outcome(polled, 0)) return r;
  if (g_replay) {
    log_call("wait");
    return 0;
  }
  int x_fd = -1;
  if (windows) {
    Display* d = glfwGetX11Display();
    if (d) x_fd = ConnectionNumber(d);
  }
  // The X connection goes first, so the caller's descriptors start at first_fd.
  if (x_fd >= 0) polled.push_back({x_fd, POLLIN, 0});
  const size_t first_fd = polled.size();
  for (size_t i = 0; i < count; ++i) {
    // Negative descriptors are skipped, so entries left at os_wait_fd's default of -1 have no
    // effect.
    if (fds[i].fd < 0) continue;
    short events = 0;
    if (fds[i].want_read) events |= POLLIN;
    if (fds[i].want_write) events |= POLLOUT;
    polled.push_back({fds[i].fd, events, 0});
  }
  // Reached only when there is neither an X connection nor a caller descriptor; a negative time
  // then waits at most 1 second.
  if (polled.empty()) {
    // No X connection to watch (another window system): its own wait.
    if (windows && seconds != 0) glfwWaitEventsTimeout(seconds > 0 ? seconds : 1.0);
    return wait_outcome(polled, 0);
  }
  using clock = std::chrono::steady_clock;
  // The deadline is fixed once and each pass derives its timeout from it; for example, 0.25 s
  // asked with 0.1 s gone gives 150 ms. A negative time gives a timeout of -1.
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
    // Events readable on the X connection are turned into queued messages before the outcome is
    // judged.
    if (windows) glfwPollEvents();
    int r = wait_outcome(polled, first_fd);
    // X traffic that made no message (an empty event, a reply) goes on
    // waiting for the rest of the time.
    if (r != 0 || n <= 0 || timeout_ms == 0) return r;
  }
}

void os_post_message(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
  // The message is queued first, then the wait is woken, so a thread blocked in os_wait_input
  // finds the message.
  push_msg(w, message, wparam, lparam);
  os_wake();
}

void os_wake() {
  // The flag is set before the empty event, so a wait that wakes and checks it reports the wake.
  g_wake_pending = true;
  // glfwPostEmptyEvent ends a GLFW wait; without GLFW running, the flag alone is left for the next
  // wait to report.
  if (!g_replay && os_gl_is_inited()) glfwPostEmptyEvent();
}

size_t os_queue_length() {
  std::lock_guard<std::mutex> lk(g_queue_lock);
  // Scripted messages not yet taken count too, so waits return while the script still has input.
  return g_queue.size() + (g_replay ? g_replay->script.size() : 0);
}

// --- 7. Keyboard state and characters ---------------------------------------
int16_t os_get_key_state(unsigned vk) {
  // Virtual keys above 255 have no state and read as neither down nor toggled.
  if (vk > 255) return 0;
  unsigned char s = g_keys[vk];
  // A generic modifier also reads as down when either side is; for example, VK_SHIFT is down while
  // only VK_LSHIFT is held.
  if (vk == VK_SHIFT) s |= (g_keys[VK_LSHIFT] | g_keys[VK_RSHIFT]) & 0x80;
  if (vk == VK_CONTROL) s |= (g_keys[VK_LCONTROL] | g_keys[VK_RCONTROL]) & 0x80;
  if (vk == VK_MENU) s |= (g_keys[VK_LMENU] | g_keys[VK_RMENU]) & 0x80;
  // Down is reported as 0x8000, so a held key reads negative as an int16_t; toggled is bit 0.
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

void os_get_keyboard_state(unsigned char state[256]) {
  if (!state) return;
  // The generic modifier slots get the combined left-or-right down bit, as os_get_key_state
  // computes it.
  std::memcpy(state, g_keys, 256);
  for (unsigned vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
    if (os_get_key_state(vk) & 0x8000) state[vk] |= 0x80;
}

namespace {
// A keysym as a Unicode code point, 0 when it is no character.
unsigned keysym_to_ucs(unsigned long ks) {
  // Latin-1 keysyms equal their code points; keysyms with 0x01000000 set carry the code point in
  // the low 24 bits, so 0x010020AC gives 0x20AC.
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return static_cast<unsigned>(ks);
  if ((ks & 0xFF000000UL) == 0x01000000UL) return static_cast<unsigned>(ks & 0x00FFFFFFUL);
  if (ks >= 0xFFB0 && ks <= 0xFFB9) return '0' + static_cast<unsigned>(ks - 0xFFB0);  // keypad digits
  switch (ks) {
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    case 0xFFBD: return '=';
    case 0xFF80: return ' ';
    case 0x6A3: return 0x451;  // small io
    case 0x6B3: return 0x401;  // capital io
    default: break;
  }
  // The Russian letters, in the keysyms' own (KOI8) order.
  static const char16_t koi8[33] = u"юабцдефгхийклмнопярстужвьызшэщчъ";
  if (ks >= 0x6C0 && ks <= 0x6DF) return koi8[ks - 0x6C0];
  // Upper-case keysyms reuse the lower-case table, 0x20 lower, except the one whose lower case is
  // 0x451, which gives 0x401.
  if (ks >= 0x6E0 && ks <= 0x6FF) {
    const unsigned lower = koi8[ks - 0x6E0];
    return lower == 0x451 ? 0x401 : lower - 0x20;
  }
  return 0;
}

// A US layout's plain and shifted characters by virtual key.
void us_chars(unsigned vk, unsigned& plain, unsigned& shifted) {
  // Used as the fallback when X cannot describe the key; it has no third level.
  plain = shifted = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Letters: plain is lower case ('A', 0x41, gives 'a', 0x61) and shifted is the capital.
    plain = vk + 32;
    shifted = vk;
  } else if (vk >= '0' && vk <= '9') {
    static const char sh[] = ")!@#$%^&*(";
    plain = vk;
    // Shifted digits follow the string above; for example, '2' gives '@'.
    shifted = static_cast<unsigned char>(sh[vk - '0']);
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
    plain = shifted = '0' + (vk - VK_NUMPAD0);
  } else {
    struct row { unsigned vk; char plain, shifted; };
    static const row rows[] = {{VK_SPACE, ' ', ' '},  {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},
                               {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
                               {VK_OEM_2, '/', '?'},  {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
                               {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
                               {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},     {VK_SUBTRACT, '-', '-'},
                               {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},   {VK_RETURN, '\r', '\r'},
                               {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},     {VK_ESCAPE, 27, 27}};
    // Keys not listed keep 0, which os_to_unicode treats as no character.
    for (const row& r : rows)
      if (r.vk == vk) {
        plain = static_cast<unsigned char>(r.plain);
        shifted = static_cast<unsigned char>(r.shifted);
      }
  }
}

bool x_chars(unsigned scan, unsigned& plain, unsigned& shifted, unsigned& third, unsigned& third_shifted) {
  // X keycodes start at 8, so lower scan codes cannot be looked up; the recording backend always
  // falls back to the US table.
  if (g_replay || !os_gl_is_inited() || scan < 8) return false;
  Display* d = glfwGetX11Display();
  if (!d) return false;
  const KeyCode kc = static_cast<KeyCode>(scan);
  // Shift levels 0 to 3 of group 0: plain, shifted, third, and third shifted.
  plain = keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 0));
  shifted = keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 1));
  // A level without a character of its own takes the level below; for example, Shift on a key with
  // no shifted symbol types the plain one.
  if (!shifted) shifted = plain;
  third = keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 2));
  third_shifted = keysym_to_ucs(XkbKeycodeToKeysym(d, kc, 0, 3));
  if (!third_shifted) third_shifted = third;
  // A key counts only when its plain level is a character; otherwise the caller uses the US table.
  return plain != 0;
}
}  // namespace

int os_to_unicode(unsigned vk, unsigned scan, const unsigned char state[256], char16_t* buf, int buf_len) {
  if (!buf || buf_len < 1 || !state) return 0;
  unsigned plain = 0, shifted = 0, third = 0, third_shifted = 0;
  // Keypad and editing keys answer by their virtual key whatever the layout.
  const bool by_vk = (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
                     vk == VK_ESCAPE;
  // When the X lookup fails, the US table for the same virtual key is used.
  if (by_vk || !x_chars(scan, plain, shifted, third, third_shifted)) us_chars(vk, plain, shifted);
  if (!plain) return 0;
  // Only the down bits of the modifiers matter here, plus the toggle bit of Caps Lock.
  const bool shift = state[VK_SHIFT] & 0x80, ctrl = state[VK_CONTROL] & 0x80, alt = state[VK_MENU] & 0x80;
  const bool caps = state[VK_CAPITAL] & 1;
  unsigned ch;
  // note_key keeps state[VK_RMENU] from the extended flag, so only the right Alt, without Control,
  // selects the third level.
  if (!ctrl && (state[VK_RMENU] & 0x80)) {
    // The right Alt reaches the third level ("@", "{", the euro sign on many
    // layouts); a key without one types nothing, as Alt with a key does.
    ch = shift ? third_shifted : third;
    if (!ch) return 0;
  } else if (ctrl && !alt) {
    // Control characters as the other platform's keyboard layer makes them.
    const unsigned base = plain < 0x80 ? plain : 0;
    // For example, Ctrl+C gives 3 and Ctrl+[ gives 0x1B, Ctrl+Backspace gives 0x7F, and Space,
    // Enter and Escape pass through unchanged. A non-ASCII plain character types nothing.
    if (base >= 'a' && base <= 'z') ch = base - 'a' + 1;
    else if (base == '[') ch = 0x1B;
    else if (base == '\\') ch = 0x1C;
    else if (base == ']') ch = 0x1D;
    else if (base == ' ' || base == '\r' || base == '\b' || base == 27) ch = base == '\b' ? 0x7F : base;
    else return 0;
  } else {
    // Caps Lock inverts Shift only for letters with a distinct shifted form: Latin a to z, or code
    // points 0x430 to 0x45F. With Caps on, Shift+a gives 'a' while 1 still gives '1'.
    const bool letter = shifted != plain && (plain >= 'a' && plain <= 'z' ? true : plain >= 0x430 && plain <= 0x45F);
    ch = (shift != (caps && letter)) ? shifted : plain;
  }
  // Code points beyond 0xFFFF are written as a UTF-16 surrogate pair and need room for two units;
  // for example, 0x1F600 becomes 0xD83D 0xDE00.
  if (ch > 0xFFFF) {
    if (buf_len < 2) return 0;
    ch -= 0x10000;
    buf[0] = static_cast<char16_t>(0xD800 + (ch >> 10));
    buf[1] = static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
    return 2;
  }
  buf[0] = static_cast<char16_t>(ch);
  return 1;
}

// --- 8. Cursor, clipboard, double-click time --------------------------------
namespace {
// A show/hide count: the cursor is visible while it is 0 or more.
int g_cursor_count = 0;
// One standard cursor per shape, made on first use and kept until os_window_release_all.
GLFWcursor* g_cursors[6] = {};
}  // namespace

void os_set_cursor(os_cursor_shape shape) {
  // Shapes outside 0 to 5 fall back to slot 0, the arrow.
  const int i = (shape >= 0 && shape < 6) ? shape : 0;
  if (g_replay) {
    log_call("set_cursor " + std::to_string(i));
    return;
  }
  if (!os_gl_is_inited() || g_windows.empty()) return;
  static const int glfw_shapes[6] = {GLFW_ARROW_CURSOR,     GLFW_IBEAM_CURSOR,   GLFW_CROSSHAIR_CURSOR,
                                     GLFW_HAND_CURSOR,      GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR};
  if (!g_cursors[i]) g_cursors[i] = glfwCreateStandardCursor(glfw_shapes[i]);
  // The shape is applied to every window, not just the focused one.
  for (auto& [w, rec] : g_windows) glfwSetCursor(as_glfw(w), g_cursors[i]);
}

int os_show_cursor(bool show) {
  const bool was_shown = g_cursor_count >= 0;
  // Calls nest: from 0, two hides bring the count to -2, and one show to -1, which stays hidden
  // until a second show.
  g_cursor_count += show ? 1 : -1;
  const bool shown = g_cursor_count >= 0;
  // Only crossing the boundary at 0 changes anything, on screen or in the log.
  if (was_shown != shown) {
    if (g_replay) log_call(shown ? "show_cursor" : "hide_cursor");
    else if (os_gl_is_inited())
      for (auto& [w, rec] : g_windows)
        glfwSetInputMode(as_glfw(w), GLFW_CURSOR, shown ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
  }
  return g_cursor_count;
}

bool os_clipboard_set_text(const std::string& utf8) {
  if (g_replay) {
    g_replay->clipboard = utf8;
    // The recording clipboard is a string plus a flag; nothing reaches the system clipboard.
    g_replay->clipboard_has_text = true;
    return true;
  }
  // GLFW must be running even when there are no windows; the clipboard calls take no window.
  if (!os_gl_init()) return false;
  // The text ends at its first NUL on the way to other programs.
  glfwSetClipboardString(nullptr, utf8.c_str());
  return true;
}

bool os_clipboard_get_text(std::string& out) {
  if (g_replay) {
    if (!g_replay->clipboard_has_text) return false;
    out = g_replay->clipboard;
    return true;
  }
  if (!os_gl_init()) return false;
  const char* s = glfwGetClipboardString(nullptr);
  // Null means there is no text to give, so out is left untouched.
  if (!s) return false;
  out = s;
  return true;
}

// A fixed value in milliseconds, not read from any desktop setting.
unsigned os_double_click_ms() { return 500; }

void os_window_release_all() {
  // Cursors are GLFW objects only under the real backend; the slots are cleared either way, so
  // os_set_cursor makes them anew.
  if (!g_replay && os_gl_is_inited())
    for (GLFWcursor*& c : g_cursors)
      if (c) glfwDestroyCursor(c);
  for (GLFWcursor*& c : g_cursors) c = nullptr;
  // Window records and queued messages are dropped without sending WM_DESTROY or destroying any
  // GLFW window.
  g_windows.clear();
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.clear();
}

// --- 9. Backends ------------------------------------------------------------
void os_window_use_replay(os_replay* r) {
  // Switching backends forgets every window and queued message, since handles from one backend are
  // not known to the other.
  g_replay = r;
  g_windows.clear();
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.clear();
}

void os_window_use_real() { os_window_use_replay(nullptr); }

bool os_window_real() { return g_replay == nullptr; }

os_replay* os_window_replay_state() { return g_replay; }
