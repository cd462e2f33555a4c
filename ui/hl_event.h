// The window procedure, the frame routine and the frame timing: window
// messages become the global input state ui_state (platform/FILE_globals.h),
// and one call of hl_event_pump is one presented frame of the program.
//
//   Messages
//   Window procedure
//   The frame
//   Frame timing
#pragma once
#include <cstdint>
#include <vector>

#include "os/os_window.h"

// --- [Messages] --------------------------------------------------------------
// Messages come from the window layer's queue (os/os_window.h). Key messages
// the platform of the system never hands to the window procedure (Alt
// without Control, and F10) are turned into system-key messages, which the
// procedure leaves alone.
bool hl_is_system_key(const os_msg& msg, bool control_down);

// --- [Window procedure] ------------------------------------------------------
// The procedure of the window class "V-System": handles one message, then
// hands it to the default procedure and returns its result.
intptr_t hl_window_proc(os_gl_window window, unsigned message, uintptr_t wparam, intptr_t lparam);
// The mouse position in UI units for client pixel (x, y), signed: positions
// outside the window while a button is held stay right.
void hl_mouse_position(int x, int y, float& out_x, float& out_y);

// --- [The frame] -------------------------------------------------------------
// The page the frame routine runs and asks, installed once by the program's
// entry (ui/ cannot name installer/). Every member may be null.
struct hl_page_services {
  // The page's frame, run unless a modal box is current. Null: the
  // backdrop alone.
  void (*frame)() = nullptr;
  // Whether the page changes by itself: one of hl_page_ below. Null: it
  // never does. A page that does not may rest.
  int (*busy)() = nullptr;
  // The moment at which a resting page changes by itself (a paced retry or
  // a countdown's next second falls due); below 0, or null, when there is
  // none. A moment after the page last ran that has passed is due now.
  float (*due)() = nullptr;
  // What else the page waits on: descriptors whose readiness may change it
  // (the engine's sockets and its pool's wake), appended to out; null:
  // none. Not asked while a modal box stops the page. At rest a ready one
  // has the page looked at (run without drawing), and a frame is drawn only
  // when what it would show changed.
  void (*waits)(std::vector<os_wait_fd>& out) = nullptr;
  // A window manager's close request, offered to the page first: non-zero
  // when the page takes it as its own quit (asked in the next frame); null
  // or 0: the program quits at once.
  int (*close)() = nullptr;
};
// Installs the table (the entry; tests install their own, and {} after).
void hl_set_page_services(const hl_page_services& s);
const hl_page_services& hl_get_page_services();
enum {
  hl_page_rests = 0,    // nothing changes but for input or a due change
  hl_page_runs = 1,     // it polls downloads or the install: frames every 16 ms
  hl_page_changed = 2,  // a new page: the next frame is drawn without waiting
};
// Seconds without input before the frame rests: it then waits for input,
// a wake, what the page waits on or the next due change instead of drawing
// 60 times a second.
constexpr float hl_rest_after = 1.0f;
// A caret pulses while a text field has the focus; at rest its picture
// changes this often.
constexpr float hl_caret_step = 0.1f;
// At rest the page is looked at again this often: run without drawing, and
// a whole frame is drawn when what it would draw differs from the frame on
// screen (its figures changed: the free disk space, a file that appeared).
constexpr float hl_look_step = 0.25f;
// The frame clock of the last frame with input (tests set it).
extern float hl_last_input;
// True when the frame may rest: no input for a while and nothing that moves
// by itself (a polling page, an open menu, a held button, a recording).
bool hl_frame_may_rest(bool had_input, float now, float last_input, int page_busy);
// What the page's state means for this frame: a page under a modal box is
// not stepped, so it rests whatever it says.
int hl_page_state();
// The next moment at which the picture changes by itself while nothing
// else happens (hover help shows, the cursor hides over box 0, the caret's
// next step, the page's due change), for the frame shown at the clock
// `shown`; below 0 when there is none. A change that fell due since (since
// the page last ran, for the page's own) is due at `now`, which is then
// returned: no due is lost to a wait or a look that ran past it.
// caret_only, when given, tells whether the caret's step is all that
// changes then; page_only, whether the page's own change is.
float hl_next_due_change(float shown, float now, int box, bool* caret_only = nullptr,
                         bool* page_only = nullptr);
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

// --- [Frame timing] ----------------------------------------------------------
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
// The process clock frame timing reads, in seconds; null: the application
// clock (platform/UTL_clock.h). Tests set a clock of their own.
extern double (*frame_clock_source)();
// frame_tick with the clock value given (seconds of the process clock), for
// tests.
void frame_tick_at(double seconds);
// Back to the values at process start (tests).
void frame_timer_reset();
