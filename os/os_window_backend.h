// What the parts of the window layer share among themselves: the shared
// part (os_window.cpp) calls the standing backend through one table, and
// the backends reach the windows and the queue through these calls.
// Nothing outside os/os_window*.cpp includes it.
//
//   Backend  the table a window-system technology fills in
//   Shared   windows, the message queue and the lock keys for the backends
//   Keys     the character tables (os_window_keys.cpp)
#pragma once
#include <map>
#include <string>

#include "os/os_window.h"

// --- [Backend] ---------------------------------------------------------------
// What the layer keeps of a window whatever the backend.
struct os_window_rec {
  std::string class_name;
  uint32_t style = 0;
  int pixel_format = 0;
  int x = 0, y = 0, width = 0, height = 0;  // as last asked for
  bool visible = false;
};

// The calls that differ by technology. The shared part has found the window
// and brought its record up to date before it calls any of them.
struct os_window_backend {
  // The window system's window for a record already filled in (its size at
  // least 1x1); null when refused.
  os_gl_window (*create)(const os_window_create& c, const os_window_rec& rec, const os_pixel_format& pf);
  void (*destroy)(os_gl_window w);
  void (*show)(os_gl_window w, int show_command);
  void (*set_style)(os_gl_window w, uint32_t style);
  void (*move)(os_gl_window w, const os_window_rec& rec);
  void (*client_size)(os_gl_window w, const os_window_rec& rec, int& width, int& height);
  void (*position)(os_gl_window w, const os_window_rec& rec, int& x, int& y);
  os_gl_window (*focus)();
  // The samples the driver grants for a format.
  int (*probe_multisample)(const os_pixel_format& pf);
  int (*window_samples)(os_gl_window w, const os_window_rec& rec);
  bool (*wsi_extension)(const char* name);
  // A message from beyond the queue when the queue is empty; false for none.
  bool (*next_message)(os_msg& out);
  // Messages the backend holds besides the queue.
  size_t (*pending)();
  void (*wait)(double seconds);
  // os_wait_input: what ended the wait, as os_wait_ bits.
  int (*wait_input)(double seconds, const os_wait_fd* fds, size_t count);
  void (*wake)();
  // The characters of a key by scan code on the user's layout; false when
  // the layout does not tell.
  bool (*layout_chars)(unsigned scan, unsigned& plain, unsigned& shifted, unsigned& third,
                       unsigned& third_shifted);
  void (*cursor)(int shape);
  void (*cursor_shown)(bool shown);
  bool (*set_clipboard)(const std::string& utf8);
  bool (*get_clipboard)(std::string& out);
  // The window system goes down: its cursors and such go with it.
  void (*release)();
};
// A backend's table from a type whose static members are its calls, so
// that the entries are listed here once.
template <class Calls>
constexpr os_window_backend os_window_table() {
  return {
      .create = Calls::create,
      .destroy = Calls::destroy,
      .show = Calls::show,
      .set_style = Calls::set_style,
      .move = Calls::move,
      .client_size = Calls::client_size,
      .position = Calls::position,
      .focus = Calls::focus,
      .probe_multisample = Calls::probe_multisample,
      .window_samples = Calls::window_samples,
      .wsi_extension = Calls::wsi_extension,
      .next_message = Calls::next_message,
      .pending = Calls::pending,
      .wait = Calls::wait_for_events,
      .wait_input = Calls::wait_input,
      .wake = Calls::wake,
      .layout_chars = Calls::layout_chars,
      .cursor = Calls::cursor,
      .cursor_shown = Calls::cursor_shown,
      .set_clipboard = Calls::set_clipboard,
      .get_clipboard = Calls::get_clipboard,
      .release = Calls::release,
  };
}
extern const os_window_backend os_window_glfw_backend;
extern const os_window_backend os_window_replay_backend;

// --- [Shared] ----------------------------------------------------------------
// The windows by handle (main thread).
const std::map<os_gl_window, os_window_rec>& os_window_records();
// Appends to the queue (any thread).
void os_window_push(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam);
// Takes the oldest queued message; false when the queue is empty.
bool os_window_pop(os_msg& out);
// The lock keys' toggles as the window system last reported them; the key
// state follows them from the next key message on.
constexpr int os_lock_caps = 1, os_lock_num = 2;
void os_window_set_locks(int locks);
// Messages waiting and a wake not yet reported, as os_wait_ bits; the wake
// counts as reported from then on.
int os_window_wait_outcome();

// --- [Keys] ------------------------------------------------------------------
// A keysym as a Unicode code point, 0 when it is no character.
unsigned os_keysym_to_ucs(unsigned long keysym);
// A US layout's plain and shifted characters by virtual key (0 for none).
void os_us_chars(unsigned vk, unsigned& plain, unsigned& shifted);
