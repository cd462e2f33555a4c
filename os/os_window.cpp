// The window layer's shared part: classes, the window records, the message
// queue, the key state as of the messages dispatched, and the public calls,
// which reach the standing backend (GLFW, or the recording one for tests)
// through its table.
//
//   State     the standing backend, classes, windows, queue, key state
//   Windows   classes and windows
//   Formats   pixel formats and window-system extensions
//   Queue     peeking, dispatching, waiting, waking
//   Keyboard  key state and characters
//   Cursor    cursor, clipboard, double-click time
//   Backends  installing the real or the recording backend
#include "os/os_window.h"
#include "os/os_window_backend.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

// --- [State] -----------------------------------------------------------------
namespace {
// Read by os_wake on any thread.
std::atomic<const os_window_backend*> g_backend{&os_window_glfw_backend};
os_replay* g_replay = nullptr;

struct class_rec {
  std::string name;
  os_window_proc proc = nullptr;
};
std::vector<class_rec> g_classes;

// Keyed by handle: a GLFW window, or a token of the recording backend.
std::map<os_gl_window, os_window_rec> g_windows;

std::mutex g_queue_lock;
std::deque<os_msg> g_queue;

unsigned char g_keys[256] = {};  // as of the messages dispatched
std::atomic<int> g_locks{-1};    // os_lock_ bits last reported, -1 unknown
// Set by os_wake until a wait reports it, so a wake that comes before the
// wait starts still ends it.
std::atomic<bool> g_wake_pending{false};

std::vector<os_pixel_format> g_formats;

const os_window_backend& backend() { return *g_backend.load(); }

const class_rec* find_class(const std::string& name) {
  for (const class_rec& c : g_classes)
    if (c.name == name) return &c;
  return nullptr;
}

// The record of a window the layer knows, else null.
os_window_rec* find_window(os_gl_window w) {
  auto it = g_windows.find(w);
  return !w || it == g_windows.end() ? nullptr : &it->second;
}
}  // namespace

const std::map<os_gl_window, os_window_rec>& os_window_records() { return g_windows; }

void os_window_push(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.push_back(os_msg{message, wparam, lparam, w});
}

bool os_window_pop(os_msg& out) {
  std::lock_guard<std::mutex> lk(g_queue_lock);
  if (g_queue.empty()) return false;
  out = g_queue.front();
  g_queue.pop_front();
  return true;
}

void os_window_set_locks(int locks) { g_locks = locks; }

int os_window_wait_outcome() {
  int r = 0;
  if (os_queue_length() > 0) r |= os_wait_message_in;
  if (g_wake_pending.exchange(false)) r |= os_wait_woken;
  return r;
}

// --- [Windows] ---------------------------------------------------------------
bool os_register_class(const char* class_name, os_window_proc proc) {
  if (!class_name || !*class_name || find_class(class_name)) return false;
  g_classes.push_back(class_rec{class_name, proc});
  return true;
}

bool os_unregister_class(const char* class_name) {
  if (!class_name) return false;
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
    if (it->name == class_name) {
      g_classes.erase(it);
      return true;
    }
  return false;
}

intptr_t os_def_window_proc(os_gl_window, unsigned, uintptr_t, intptr_t) { return 0; }

os_gl_window os_create_window(const os_window_create& c) {
  const std::string cls = c.class_name ? c.class_name : "";
  os_pixel_format pf;
  if (!find_class(cls) || !os_describe_pixel_format(c.pixel_format, pf)) return nullptr;
  const int width = c.width > 0 ? c.width : 1, height = c.height > 0 ? c.height : 1;
  const os_window_rec rec{cls, c.style, c.pixel_format, c.x, c.y, width, height, false};
  os_gl_window w = backend().create(c, rec, pf);
  if (!w) return nullptr;
  g_windows[w] = rec;
  os_window_push(w, WM_CREATE, 0, 0);
  return w;
}

void os_destroy_window(os_gl_window w) {
  os_window_rec* rec = find_window(w);
  if (!rec) return;
  const class_rec* c = find_class(rec->class_name);
  if (c && c->proc) c->proc(w, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lk(g_queue_lock);
    for (auto q = g_queue.begin(); q != g_queue.end();)
      q = (q->window == w) ? g_queue.erase(q) : q + 1;
  }
  g_windows.erase(w);
  backend().destroy(w);
}

void os_show_window(os_gl_window w, int show_command) {
  os_window_rec* rec = find_window(w);
  if (!rec) return;
  rec->visible = show_command != SW_HIDE;
  backend().show(w, show_command);
}

os_rect os_adjust_window_rect(const os_rect& r, uint32_t) { return r; }

void os_set_window_style(os_gl_window w, uint32_t style) {
  os_window_rec* rec = find_window(w);
  if (!rec) return;
  rec->style = style;
  backend().set_style(w, style);
}

uint32_t os_get_window_style(os_gl_window w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? 0 : it->second.style;
}

void os_move_window(os_gl_window w, int x, int y, int width, int height) {
  os_window_rec* rec = find_window(w);
  if (!rec) return;
  rec->x = x;
  rec->y = y;
  rec->width = width < 1 ? 1 : width;
  rec->height = height < 1 ? 1 : height;
  backend().move(w, *rec);
}

void os_window_client_size(os_gl_window w, int& width, int& height) {
  width = height = 0;
  if (const os_window_rec* rec = find_window(w)) backend().client_size(w, *rec, width, height);
}

void os_window_position(os_gl_window w, int& x, int& y) {
  x = y = 0;
  if (const os_window_rec* rec = find_window(w)) backend().position(w, *rec, x, y);
}

os_gl_window os_focus_window() { return backend().focus(); }

// --- [Formats] ---------------------------------------------------------------
int os_choose_pixel_format(const os_pixel_format& pf) {
  if (pf.color_bits <= 0 || pf.color_bits > 32 || pf.depth_bits < 0 || pf.depth_bits > 32 || pf.samples < 0)
    return 0;
  os_pixel_format f = pf;
  if (f.color_bits == 32) f.color_bits = 24;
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
  if (pf.samples <= 0 || !os_wsi_extension_supported("GLX_ARB_multisample")) return false;
  if (backend().probe_multisample(pf) < pf.samples) return false;
  index = os_choose_pixel_format(pf);
  return index != 0;
}

int os_window_samples(os_gl_window w) {
  const os_window_rec* rec = find_window(w);
  return rec ? backend().window_samples(w, *rec) : 0;
}

bool os_wsi_extension_supported(const char* name) { return name && backend().wsi_extension(name); }

bool os_swap_control_supported() {
  return os_wsi_extension_supported("GLX_EXT_swap_control") || os_wsi_extension_supported("GLX_MESA_swap_control") ||
         os_wsi_extension_supported("GLX_SGI_swap_control");
}

// --- [Queue] -----------------------------------------------------------------
bool os_peek_message(os_msg& out) { return os_window_pop(out) || backend().next_message(out); }

void os_translate_message(const os_msg&) {}

namespace {
void note_key(const os_msg& m) {
  const unsigned vk = static_cast<unsigned>(m.wparam & 0xFF);
  const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (down || up) {
    const bool was_down = (m.lparam >> 30) & 1;
    if (down && !was_down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) g_keys[vk] ^= 1;
    if (down) g_keys[vk] |= 0x80;
    else g_keys[vk] &= static_cast<unsigned char>(~0x80);
    if (vk == VK_MENU) {
      // Which Alt: the right one is the third-level key of many layouts.
      const unsigned side = ((m.lparam >> 24) & 1) ? VK_RMENU : VK_LMENU;
      if (down) g_keys[side] |= 0x80;
      else g_keys[side] &= static_cast<unsigned char>(~0x80);
    }
    const int locks = g_locks.load();
    if (locks >= 0 && vk != VK_CAPITAL && vk != VK_NUMLOCK) {
      // The lock keys' toggles as the window system last reported them.
      const auto toggled = [&](unsigned key, int mod) {
        g_keys[key] = static_cast<unsigned char>((g_keys[key] & 0x80) | ((locks & mod) ? 1 : 0));
      };
      toggled(VK_CAPITAL, os_lock_caps);
      toggled(VK_NUMLOCK, os_lock_num);
    }
    return;
  }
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
  note_key(m);
  auto it = g_windows.find(m.window);
  if (!m.window || it == g_windows.end()) return os_def_window_proc(m.window, m.message, m.wparam, m.lparam);
  const class_rec* c = find_class(it->second.class_name);
  if (!c || !c->proc) return os_def_window_proc(m.window, m.message, m.wparam, m.lparam);
  return c->proc(m.window, m.message, m.wparam, m.lparam);
}

void os_wait_message(double seconds) {
  if (os_queue_length() > 0) return;
  backend().wait(seconds);
}

int os_wait_input(double seconds, const os_wait_fd* fds, size_t count) {
  return backend().wait_input(seconds, fds, count);
}

void os_post_message(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam) {
  os_window_push(w, message, wparam, lparam);
  os_wake();
}

void os_wake() {
  g_wake_pending = true;
  backend().wake();
}

size_t os_queue_length() {
  std::lock_guard<std::mutex> lk(g_queue_lock);
  return g_queue.size() + backend().pending();
}

// --- [Keyboard] --------------------------------------------------------------
int16_t os_get_key_state(unsigned vk) {
  if (vk > 255) return 0;
  unsigned char s = g_keys[vk];
  if (vk == VK_SHIFT) s |= (g_keys[VK_LSHIFT] | g_keys[VK_RSHIFT]) & 0x80;
  if (vk == VK_CONTROL) s |= (g_keys[VK_LCONTROL] | g_keys[VK_RCONTROL]) & 0x80;
  if (vk == VK_MENU) s |= (g_keys[VK_LMENU] | g_keys[VK_RMENU]) & 0x80;
  return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

void os_get_keyboard_state(unsigned char state[256]) {
  if (!state) return;
  std::memcpy(state, g_keys, 256);
  for (unsigned vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
    if (os_get_key_state(vk) & 0x8000) state[vk] |= 0x80;
}

int os_to_unicode(unsigned vk, unsigned scan, const unsigned char state[256], char16_t* buf, int buf_len) {
  if (!buf || buf_len < 1 || !state) return 0;
  unsigned plain = 0, shifted = 0, third = 0, third_shifted = 0;
  // Keypad and editing keys answer by their virtual key whatever the layout.
  const bool by_vk = (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
                     vk == VK_ESCAPE;
  if (by_vk || !backend().layout_chars(scan, plain, shifted, third, third_shifted))
    os_us_chars(vk, plain, shifted);
  if (!plain) return 0;
  const bool shift = state[VK_SHIFT] & 0x80, ctrl = state[VK_CONTROL] & 0x80, alt = state[VK_MENU] & 0x80;
  const bool caps = state[VK_CAPITAL] & 1;
  unsigned ch;
  if (!ctrl && (state[VK_RMENU] & 0x80)) {
    // The right Alt reaches the third level ("@", "{", the euro sign on many
    // layouts); a key without one types nothing, as Alt with a key does.
    ch = shift ? third_shifted : third;
    if (!ch) return 0;
  } else if (ctrl && !alt) {
    // Control characters as the other platform's keyboard layer makes them.
    const unsigned base = plain < 0x80 ? plain : 0;
    if (base >= 'a' && base <= 'z') ch = base - 'a' + 1;
    else if (base == '[') ch = 0x1B;
    else if (base == '\\') ch = 0x1C;
    else if (base == ']') ch = 0x1D;
    else if (base == ' ' || base == '\r' || base == '\b' || base == 27) ch = base == '\b' ? 0x7F : base;
    else return 0;
  } else {
    const bool letter = shifted != plain && (plain >= 'a' && plain <= 'z' ? true : plain >= 0x430 && plain <= 0x45F);
    ch = (shift != (caps && letter)) ? shifted : plain;
  }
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

// --- [Cursor] ----------------------------------------------------------------
namespace {
int g_cursor_count = 0;
}  // namespace

void os_set_cursor(os_cursor_shape shape) { backend().cursor((shape >= 0 && shape < 6) ? shape : 0); }

int os_show_cursor(bool show) {
  const bool was_shown = g_cursor_count >= 0;
  g_cursor_count += show ? 1 : -1;
  const bool shown = g_cursor_count >= 0;
  if (was_shown != shown) backend().cursor_shown(shown);
  return g_cursor_count;
}

bool os_clipboard_set_text(const std::string& utf8) { return backend().set_clipboard(utf8); }

bool os_clipboard_get_text(std::string& out) { return backend().get_clipboard(out); }

unsigned os_double_click_ms() { return 500; }

void os_window_release_all() {
  // GLFW goes down whichever backend stands; what it made goes with it.
  os_window_glfw_backend.release();
  os_window_replay_backend.release();
  g_windows.clear();
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.clear();
}

// --- [Backends] --------------------------------------------------------------
void os_window_use_replay(os_replay* r) {
  g_replay = r;
  g_backend = r ? &os_window_replay_backend : &os_window_glfw_backend;
  g_windows.clear();
  std::lock_guard<std::mutex> lk(g_queue_lock);
  g_queue.clear();
}

void os_window_use_real() { os_window_use_replay(nullptr); }

bool os_window_real() { return g_replay == nullptr; }

os_replay* os_window_replay_state() { return g_replay; }
