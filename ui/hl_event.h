// The window procedure, the frame routine and the frame timing: window
// messages become the global input state ui_state (platform/FILE_globals.h),
// and one call of hl_event_pump is one presented frame of the program.
//
//   1. Messages and where they come from
//   2. Window procedure
//   3. The frame
//   4. Frame timing
#pragma once
#include <cstdint>

// --- 1. Messages ------------------------------------------------------------
// One window message with the Windows codes and parameter packing.
struct hl_msg {
  void* window = nullptr;
  unsigned message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

// Windows message codes the window procedure reads.
enum : unsigned {
  HL_WM_CREATE = 0x0001,
  HL_WM_DESTROY = 0x0002,
  HL_WM_PAINT = 0x000F,
  HL_WM_CLOSE = 0x0010,
  HL_WM_SETCURSOR = 0x0020,
  HL_WM_KEYDOWN = 0x0100,
  HL_WM_KEYUP = 0x0101,
  HL_WM_SYSKEYDOWN = 0x0104,
  HL_WM_SYSKEYUP = 0x0105,
  HL_WM_MOUSEMOVE = 0x0200,
  HL_WM_LBUTTONDOWN = 0x0201,
  HL_WM_LBUTTONUP = 0x0202,
  HL_WM_RBUTTONDOWN = 0x0204,
  HL_WM_RBUTTONUP = 0x0205,
  HL_WM_MOUSEWHEEL = 0x020A,
  HL_WM_USER = 0x0400,
};

// The window layer's queue as the pump sees it: take the next message
// (false when none is waiting), and wait up to a time for input (or a wake
// from another thread). The program installs the window layer's; tests
// install scripted ones. Default: an empty queue and a plain sleep.
struct hl_message_source {
  bool (*pop)(hl_msg& out) = nullptr;
  void (*wait)(double seconds) = nullptr;
  // The window's client size in pixels; null keeps OGL_screen's.
  void (*client_size)(int& width, int& height) = nullptr;
  // Sets the system arrow cursor.
  void (*arrow_cursor)() = nullptr;
  // The second window's handle (null when there is none).
  void* (*second_window)() = nullptr;
  // Ends a wait from any thread.
  void (*wake)() = nullptr;
};
extern hl_message_source hl_messages;

// Key messages the platform of the system never hands to the window
// procedure: Alt without Ctrl, and F10 (system keys).
bool hl_is_system_key(const hl_msg& msg, bool alt_down, bool control_down);

// --- 2. Window procedure ----------------------------------------------------
// Handles one message; every message, handled or not, goes no further (there
// is no default procedure to hand it to). Returns 0.
intptr_t hl_window_proc(const hl_msg& msg);
// The mouse position in UI units for client pixel (x, y), signed: positions
// outside the window while a button is held stay right.
void hl_mouse_position(int x, int y, float& out_x, float& out_y);

// --- 3. The frame -----------------------------------------------------------
void hl_event_pump();
void hl_event_frame();
void hl_close_box();
// True once the pump's first call has run (tests reset it).
extern int hl_pump_started;
// The press step: the menu bar's press handler and the close spots of the
// current box.
void hl_press_step();
// Whether a press at panel (x, y) lies in a close spot of the current box.
bool hl_in_close_spot(float x, float y);
// Whether a release at (x, y) at the frame clock is a click.
bool hl_release_is_click(float x, float y);

// --- 4. Frame timing --------------------------------------------------------
struct frame_timer_rec {
  float time_rate = 1.0f;
  float smoothed_step = 0.02f;
  float scaled_step = 0.02f;
  float frame_clock = 0.0f;  // mirrored into the shared frame_clock
};
extern frame_timer_rec frame_timer;
constexpr float frame_step_min = 0.0010000999f;  // bits 0x3A8315C9
constexpr float frame_step_max = 0.050251257f;   // bits 0x3D4DD443, 1/19.9
// The system double-click time: 500 ms.
constexpr float double_click_seconds = 0.5f;

void frame_tick();
// frame_tick with the clock value given (seconds of the process clock), for
// tests.
void frame_tick_at(double seconds);
// Back to the values at process start (tests).
void frame_timer_reset();
