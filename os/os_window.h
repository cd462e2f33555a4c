// The window layer: windows with their OpenGL context, the message queue,
// keyboard state, cursor, clipboard, monitors and display modes. Above os/
// nothing reaches GLFW or X11 but through these calls.
//
//   Message records, codes and parameter packing
//   Virtual-key codes and the GLFW key table
//   Window classes, styles and windows
//   Pixel formats and window-system extensions
//   The message queue
//   Keyboard state and characters
//   Cursor, clipboard, double-click time
//   Monitors and display modes
//   Connection  the window system going away
//   Backends  the real one and the recording one for tests
//
// GLFW callbacks never call back into the program: they append records to
// a private queue, and the program's pump dispatches them to the window
// procedure of the window's class. So no program code runs inside a GLFW
// callback, and tests can feed scripted messages without an X server.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "os/os_gl.h"
#include "os/os_socket.h"

// --- [Message records, codes and parameter packing] --------------------------
struct os_msg {
  unsigned message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  os_gl_window window = nullptr;
};

constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_CREATE = 0x0001;      // posted once when a window is made
constexpr unsigned WM_DESTROY = 0x0002;     // sent while a window is destroyed
constexpr unsigned WM_MOVE = 0x0003;        // lparam: client x, y
constexpr unsigned WM_SIZE = 0x0005;        // lparam: client width, height
constexpr unsigned WM_ACTIVATE = 0x0006;    // wparam low word: WA_*
constexpr unsigned WM_SETFOCUS = 0x0007;
constexpr unsigned WM_KILLFOCUS = 0x0008;
constexpr unsigned WM_PAINT = 0x000F;       // the window needs drawing again
constexpr unsigned WM_CLOSE = 0x0010;       // the user asked to close
constexpr unsigned WM_SETCURSOR = 0x0020;   // lparam: HTCLIENT, WM_MOUSEMOVE
constexpr unsigned WM_KEYDOWN = 0x0100;     // wparam: VK_*, lparam: os_key_lparam
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;        // wparam: Unicode code point typed
constexpr unsigned WM_SYSKEYDOWN = 0x0104;  // a key pressed while Alt is down, or F10
constexpr unsigned WM_SYSKEYUP = 0x0105;
constexpr unsigned WM_SYSCHAR = 0x0106;
constexpr unsigned WM_MOUSEMOVE = 0x0200;   // wparam: MK_*, lparam: client x, y
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MOUSEWHEEL = 0x020A;  // wparam high word: signed delta, 120 a notch
constexpr unsigned WM_USER = 0x0400;

constexpr unsigned WA_INACTIVE = 0, WA_ACTIVE = 1;
constexpr unsigned MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                   MK_MBUTTON = 0x10;
constexpr unsigned HTCLIENT = 1;
constexpr int WHEEL_DELTA = 120;

// Two 16-bit halves in one parameter, low word first, as the window
// procedure unpacks them.
constexpr intptr_t os_make_lparam(unsigned low, unsigned high) {
  return static_cast<intptr_t>(static_cast<uint32_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16)));
}
constexpr uintptr_t os_make_wparam(unsigned low, unsigned high) {
  return static_cast<uintptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned os_loword(uintptr_t v) { return static_cast<unsigned>(v & 0xFFFFu); }
constexpr unsigned os_hiword(uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFFu); }
// The signed wheel delta of a WM_MOUSEWHEEL wparam.
constexpr int os_wheel_delta(uintptr_t wparam) { return static_cast<int16_t>(os_hiword(wparam)); }
// Key message lparam: repeat count (bits 0-15), scan code (16-23), extended
// key (24), Alt down (29), key was down before (30), key is going up (31).
constexpr intptr_t os_key_lparam(unsigned repeat, unsigned scan, bool extended, bool alt, bool was_down,
                                 bool going_up) {
  return static_cast<intptr_t>(static_cast<uint32_t>(
      (repeat & 0xFFFFu) | ((scan & 0xFFu) << 16) | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) |
      (was_down ? 1u << 30 : 0u) | (going_up ? 1u << 31 : 0u)));
}

// --- [Virtual-key codes and the GLFW key table] ------------------------------
constexpr unsigned VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
constexpr unsigned VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
constexpr unsigned VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14;
constexpr unsigned VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                   VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                   VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C,
                   VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A, as their characters.
constexpr unsigned VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
constexpr unsigned VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD9 = 0x69
constexpr unsigned VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
                   VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
constexpr unsigned VK_F1 = 0x70;  // .. VK_F24 = 0x87
constexpr unsigned VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
constexpr unsigned VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
                   VK_LMENU = 0xA4, VK_RMENU = 0xA5;
constexpr unsigned VK_OEM_1 = 0xBA,       // ;:
    VK_OEM_PLUS = 0xBB,                    // =+
    VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,                       // /?
    VK_OEM_3 = 0xC0,                       // `~
    VK_OEM_4 = 0xDB,                       // [{
    VK_OEM_5 = 0xDC,                       // \|
    VK_OEM_6 = 0xDD,                       // ]}
    VK_OEM_7 = 0xDE,                       // '"
    VK_OEM_102 = 0xE2;                     // the extra key of European keyboards

// The virtual key of a GLFW key number (GLFW_KEY_*); with Num Lock off the
// keypad keys are the cursor keys, as on the other platform. 0 when the key
// has no virtual key. Left and right modifiers both give VK_SHIFT,
// VK_CONTROL or VK_MENU, as key messages carry them.
unsigned os_vk_from_glfw_key(int glfw_key, bool num_lock);
// True for keys whose messages carry the extended bit (keypad Enter and
// divide, the cursor block, right Control and Alt).
bool os_glfw_key_is_extended(int glfw_key);

// --- [Window classes, styles and windows] ------------------------------------
// The window procedure: gets every message dispatched to a window of its
// class; whatever it does not handle it passes to os_def_window_proc.
using os_window_proc = intptr_t (*)(os_gl_window window, unsigned message, uintptr_t wparam,
                                    intptr_t lparam);
// False when the name is empty or already registered.
bool os_register_class(const char* class_name, os_window_proc proc);
// False when no class of that name is registered.
bool os_unregister_class(const char* class_name);
// The default handling: nothing for every message. WM_CLOSE in particular
// does not destroy the window: the program closes through its quit routine.
intptr_t os_def_window_proc(os_gl_window window, unsigned message, uintptr_t wparam, intptr_t lparam);

constexpr uint32_t WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CAPTION = 0x00C00000,
                   WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000,
                   WS_MAXIMIZEBOX = 0x00010000, WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr unsigned SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                   SWP_FRAMECHANGED = 0x0020, SWP_NOSENDCHANGING = 0x0400;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWDEFAULT = 10;

struct os_rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct os_window_create {
  const char* class_name = "V-System";
  const char* title = "V-System";
  uint32_t style = WS_CAPTION;   // WS_CAPTION or WS_OVERLAPPEDWINDOW: framed; WS_POPUP: bare
  int x = 0, y = 0;              // client area's top-left on the desktop
  int width = 800, height = 600; // client size; the window is never resizable
  int pixel_format = 0;          // from os_choose_pixel_format (0 is refused)
  os_gl_window share = nullptr;  // window whose context shares lists and textures
};
// Makes a hidden window and its context (not made current) and posts
// WM_CREATE for it; null when the class is unknown, the format is 0 or
// the window system refuses. Show it with os_show_window.
os_gl_window os_create_window(const os_window_create& c);
// Sends WM_DESTROY to the window procedure, then destroys the window and
// its context and drops its queued messages. A null window is ignored.
void os_destroy_window(os_gl_window w);
// SW_HIDE hides, any other command shows. A null window is ignored.
void os_show_window(os_gl_window w, int show_command);
// A frame belongs to the window manager on this platform: the rectangle
// stays the client rectangle, so a client size asked for is the size got.
os_rect os_adjust_window_rect(const os_rect& r, uint32_t style);
// Framed or bare, and the stored style.
void os_set_window_style(os_gl_window w, uint32_t style);
uint32_t os_get_window_style(os_gl_window w);
// Moves the client area's top-left to (x, y) and sizes it.
void os_move_window(os_gl_window w, int x, int y, int width, int height);
// Client area size and top-left on the desktop; zeros for a null window.
void os_window_client_size(os_gl_window w, int& width, int& height);
void os_window_position(os_gl_window w, int& x, int& y);
// The window the pointer is in or that has the keyboard, or null.
os_gl_window os_focus_window();
// Forgets every window and cursor: the window system is going down
// (os_gl_terminate calls it) and takes them along.
void os_window_release_all();

// --- [Pixel formats and window-system extensions] ----------------------------
// What a window's framebuffer is asked to be. An index names a format for
// the rest of the run; index 0 is never a format.
struct os_pixel_format {
  int color_bits = 24;  // 32 counts as 24 colour bits with padding
  int alpha_bits = 0;
  int depth_bits = 32;
  int stencil_bits = 0;
  int samples = 0;      // multisample count; 0 none
};
int os_choose_pixel_format(const os_pixel_format& pf);
// The format behind an index; false for an unknown index.
bool os_describe_pixel_format(int index, os_pixel_format& out);
// The multisample chooser: true with a format index when the driver
// grants at least pf.samples samples (it makes and drops a hidden probe
// window to find out); false, with index 0, otherwise. Needs the
// multisample extension ("GLX_ARB_multisample") to be announced.
bool os_choose_multisample_format(const os_pixel_format& pf, int& index);
// Samples a window's framebuffer really has (0 without multisampling).
int os_window_samples(os_gl_window w);
// Whether the window system announces an extension ("GLX_ARB_multisample",
// "GLX_EXT_swap_control", ...); needs a current context.
bool os_wsi_extension_supported(const char* name);
// True when some swap-control extension is announced.
bool os_swap_control_supported();

// --- [The message queue] -----------------------------------------------------
// Takes the oldest message (main thread). When the queue is empty it first
// lets the window system deliver what it has (no waiting).
bool os_peek_message(os_msg& out);
// Nothing to do here: characters arrive as WM_CHAR on their own.
void os_translate_message(const os_msg& m);
// Calls the window procedure of the message's window class (the default
// procedure for a message without a window or class) and returns its
// result. Key messages update the key state before the call.
intptr_t os_dispatch_message(const os_msg& m);
// Waits up to seconds for input when the queue is empty; returns at once
// otherwise (main thread). The frame waits with os_wait_input below.
void os_wait_message(double seconds);
// What ended os_wait_input, as bits; 0 when the time ran out.
enum { os_wait_message_in = 1, os_wait_woken = 2, os_wait_fd_ready = 4 };
// Waits up to seconds (below 0: without limit) until a message is queued,
// os_wake is called, or one of the descriptors is ready, whichever comes
// first; at once when messages or a wake already wait (main thread). The
// window system's connection and the descriptors are watched together, so
// a transfer never waits for the frame's time-out.
int os_wait_input(double seconds, const os_wait_fd* fds, size_t count);
// Appends a message (any thread) and wakes a waiting main thread.
void os_post_message(os_gl_window w, unsigned message, uintptr_t wparam, intptr_t lparam);
// Wakes a waiting main thread without a message (any thread).
void os_wake();
// Messages waiting (tests and diagnostics).
size_t os_queue_length();

// --- [Keyboard state and characters] -----------------------------------------
// The state of a virtual key as of the messages dispatched so far: bit
// 0x8000 down, bit 1 toggled (Caps Lock, Num Lock). VK_SHIFT, VK_CONTROL
// and VK_MENU are down when either side is.
int16_t os_get_key_state(unsigned vk);
// All 256 keys: bit 0x80 down, bit 1 toggled.
void os_get_keyboard_state(unsigned char state[256]);
// The characters a key gives under a keyboard state, as UTF-16 units into
// buf; returns how many (0: none). Shift, Caps Lock and Control of the
// state count: Control with a letter gives its control character, Control
// with most other keys nothing. The key is found by its scan code (the one
// its messages carry) and, failing that, by its virtual key on a US layout.
int os_to_unicode(unsigned vk, unsigned scan, const unsigned char state[256], char16_t* buf, int buf_len);

// --- [Cursor, clipboard, double-click time] ----------------------------------
enum os_cursor_shape { os_cursor_arrow = 0, os_cursor_ibeam, os_cursor_crosshair, os_cursor_hand,
                       os_cursor_hresize, os_cursor_vresize };
// Sets the standard cursor on every window of the program.
void os_set_cursor(os_cursor_shape shape);
// Moves the cursor's display count by one each way and returns it; the
// cursor is shown while the count is 0 or more (it starts at 0).
int os_show_cursor(bool show);
// The clipboard as UTF-8 text. Putting "" leaves an empty text that reads
// back as "". Getting fails (false, out untouched) when no text is there.
bool os_clipboard_set_text(const std::string& utf8);
bool os_clipboard_get_text(std::string& out);
// The longest gap between the presses of a double click, milliseconds.
unsigned os_double_click_ms();

// --- [Monitors and display modes] --------------------------------------------
// Field bits of a display mode: which values it reports.
constexpr uint32_t DM_BITSPERPEL = 0x00040000, DM_PELSWIDTH = 0x00080000, DM_PELSHEIGHT = 0x00100000,
                   DM_DISPLAYFREQUENCY = 0x00400000;
struct os_display_mode {
  uint32_t fields = 0;  // DM_* bits
  int width = 0, height = 0;
  int bits = 0;         // bits per pixel of the screen (32 for 24-bit colour)
  int refresh = 0;      // hertz, rounded to the nearest
};
struct os_monitor {
  std::string name;     // the output's name
  int left = 0, top = 0, width = 0, height = 0;
};
// The monitors, primary first, enumerated afresh on each call.
std::vector<os_monitor> os_enum_monitors();
// The monitor's current mode; false (out untouched) when it has none.
bool os_current_display_mode(const std::string& monitor, os_display_mode& out);
// The monitor's n-th listed mode, n from 0 up; false past the last.
bool os_enum_display_mode(const std::string& monitor, int n, os_display_mode& out);
// Result codes of a mode change.
constexpr int DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1, DISP_CHANGE_BADMODE = -2;
// Switches the monitor to the mode (fields, size, bits, refresh as the
// list gives them); works before any window exists. The first change
// remembers the mode to restore and arms an exit handler that restores it.
int os_change_display_mode(const std::string& monitor, const os_display_mode& mode);
// Back to the mode the monitor had before the first change; nothing when
// it was never changed.
int os_restore_display_mode(const std::string& monitor);
// Restores every changed monitor (the quit routine, the exit handler).
void os_restore_all_display_modes();

// --- [Connection] ------------------------------------------------------------
// Runs handler when the connection to the X server breaks (the server
// ended), on the thread that found it out, which can make no more window
// calls. A handler that returns leaves the process to Xlib's own ending: a
// message and status 1. Null removes it.
void os_on_display_lost(void (*handler)());

// --- [Backends] --------------------------------------------------------------
// The recording backend: scripted monitors, modes, formats and messages,
// and a log of every call, for the window code's logic without an X
// server. Installing it replaces the real one until os_window_use_real().
struct os_replay_monitor {
  os_monitor monitor;
  bool has_current = true;
  os_display_mode current;
  std::vector<os_display_mode> modes;
  // Modes a change is refused for (the same four values), in order: the
  // first change matching a refused entry fails and removes it.
  std::vector<os_display_mode> refuse;
  bool changed = false;        // the layer's own: a change awaits its restore
  os_display_mode saved;
};
struct os_replay {
  std::vector<os_replay_monitor> monitors;
  std::deque<os_msg> script;        // messages handed out by os_peek_message
  std::vector<std::string> calls;   // one line per call: "create_window 800x600 style=..." ...
  int max_samples = 0;              // the largest multisample count granted
  bool multisample_ext = true;      // "GLX_ARB_multisample" announced
  bool swap_control_ext = true;     // a swap-control extension announced
  int fail_create_at = 0;           // the n-th window creation fails (1-based; 0 never)
  int creates = 0;                  // window creations so far
  int swap_interval = -1;           // last interval set
  std::string clipboard;
  bool clipboard_has_text = false;
};
// Installs the recording backend over the given script (kept by address
// until os_window_use_real).
void os_window_use_replay(os_replay* r);
void os_window_use_real();
// True while the real backend stands and windows carry OpenGL contexts.
bool os_window_real();
// The recording backend's script while it is installed, else null (the
// context calls of os_gl.h consult it).
os_replay* os_window_replay_state();
