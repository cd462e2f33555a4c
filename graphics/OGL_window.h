// The main window and its OpenGL context, the display record, monitors and
// display modes.
//
//   The display record
//   The window record
//   Windows and contexts
//   Monitors and display modes
//   What graphics answers the layers below
#pragma once
#include "os/os_gl.h"
#include "platform/services.h"
#include "platform/services.h"

// --- [The display record] ----------------------------------------------------
struct OGL_screen_rec {
  int full_screen = 0;       // 0 windowed, 1 full screen
  int window_width = 0;      // wanted window size; start-up sets 800 x 600
  int window_height = 0;
  int full_width = 0;        // requested full-screen mode; 0 = not requested
  int full_height = 0;
  int full_bits = 0;
  int full_hz = 0;
  int client_width = 0;      // the size the window actually got, pixels
  int client_height = 0;
  int desktop_bits = 0;
  // UI layout: pixels per UI unit, extents in UI units, the centring offset
  // of a 1024-unit design area.
  float ui_scale = 1.0f;
  float ui_left = 0, ui_bottom = 0, ui_right = 0, ui_top = 0;
  float layout_x_offset = 0;
  // The current UI box: its id (-1 the splash box), whether it is modal,
  // its panel's offset and size in UI units, and the box of the last
  // mouse move.
  int ui_box_id = -1;
  int modal = 0;
  float panel_x = 0, panel_y = 0;
  float panel_w = 0, panel_h = 0;
  int mouse_box_id = 0;
};
extern OGL_screen_rec OGL_screen;

// --- [The window record] -----------------------------------------------------
// A window of the window layer is window handle, device context and the
// name of its context at once; the three fields are kept as callers know
// them.
struct OGL_window_rec {
  int pixel_format = 0;              // used by every later window and loader context
  int cur_window = 0;                // whose buffers a frame presents
  os_gl_window handle[2] = {};
  os_gl_window context[2] = {};
  os_gl_window device[2] = {};
  int second_window = 0;             // preference: one more window than this
  int hidden = 0;                    // make windows without showing them (tests)
};
extern OGL_window_rec OGL_window;
// Set by the window procedure when a window handles its creation message.
extern int window_ready;
// The show command the application entry was given (10 when none).
extern int OGL_show_command;

// --- [Windows and contexts] --------------------------------------------------
// Creates window 0 or 1 with its context; window 0's context is current
// afterwards. 1 when it stands, 0 when a step failed (nothing is logged).
// Without a registered "V-System" class a plain one is registered.
int OGL_create_window(int index);
// Every window operation does nothing for a window that does not exist.
void OGL_destroy_window(int index);
// Below 0: the current number of windows (1 or 2). 2 makes the second
// window, 1 removes it; then 0. A second window that cannot be made
// leaves the count at 1.
int OGL_set_window_count(int count);
// 0 windowed, 1 full screen, 2 full screen applied even when already so.
void OGL_set_window_mode(int mode);
// The main window's context, null while none has been made.
void* OGL_get_main_context();
// The display fields the screen preferences read and write.
void OGL_get_pref_fields(OGL_pref_fields& out);
// Installs graphics' answers to the lower layers (threaded OpenGL, the main
// context, the display fields, the window count); the first window does it.
void OGL_install_services();

// --- [Monitors and display modes] --------------------------------------------
// Monitor n's position and current mode; nothing is written when n is
// outside the list or the mode cannot be read whole. Null pointers are
// skipped.
void OGL_get_monitor_info(int n, int* left, int* top, int* width, int* height, int* bits, int* refresh);
// The same for monitor 0 without the position.
void OGL_get_monitor_mode(int* width, int* height, int* bits, int* refresh);
// 1 when monitor n now runs the mode: the first listed mode with exactly
// these four values that the system accepts. 0 otherwise.
int OGL_change_display_mode(int n, int width, int height, int bits, int refresh);
// Back to the mode the monitor had before the program changed it.
void OGL_restore_display_mode(int n);

// --- [What graphics answers the layers below] --------------------------------
// The display fields the screen preferences read and write.
void OGL_get_pref_fields(OGL_pref_fields& out);
// Installs graphics' answers to the lower layers (threaded OpenGL, the main
// context, the display fields, the window count); the first window does it.
void OGL_install_services();

// The frame presentation lives with the view; callers of the window find it
// here as well.
#include "graphics/OGL_view.h"
