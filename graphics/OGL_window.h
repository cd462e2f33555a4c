// The main window and its OpenGL context, the display record, and the
// presentation of a frame.
//
//   1. The display record
//   2. The window record
//   3. Windows and contexts
//   4. Presenting a frame
#pragma once
#include "os/os_gl.h"
#include "platform/services.h"

// --- 1. The display record --------------------------------------------------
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
  // of a 1024-unit design area, the offset of the current panel.
  float ui_scale = 1.0f;
  float ui_left = 0, ui_bottom = 0, ui_right = 0, ui_top = 0;
  float layout_x_offset = 0;
  float panel_x = 0, panel_y = 0;
};
extern OGL_screen_rec OGL_screen;

// --- 2. The window record ---------------------------------------------------
// A GLFW window is window handle, device context and the name of its
// context at once; the three fields are kept as the callers know them.
struct OGL_window_rec {
  int pixel_format = 0;
  int cur_window = 0;                // whose buffers a frame presents
  os_gl_window handle[2] = {};
  os_gl_window context[2] = {};
  os_gl_window device[2] = {};
  int second_window = 0;             // preference: one more window than this
  int hidden = 0;                    // make windows without showing them
};
extern OGL_window_rec OGL_window;

// --- 3. Windows and contexts ------------------------------------------------
// Creates window 0 or 1 with its context and makes window 0's context
// current; 1 when it stands, 0 when a step failed (nothing is logged).
int OGL_create_window(int index);
void OGL_destroy_window(int index);
// Below 0: the current number of windows (1 or 2). 2 makes the second
// window, 1 removes it; then 0.
int OGL_set_window_count(int count);
// The main window's context, null while none has been made.
void* OGL_get_main_context();
// The display fields the screen preferences read and write.
void OGL_get_pref_fields(OGL_pref_fields& out);
// Installs graphics' answers to the lower layers (threaded OpenGL, the main
// context, the display fields, the window count); the first window does it.
void OGL_install_services();

// --- 4. Presenting a frame --------------------------------------------------
// Sets the colour table's white and swaps the current window's buffers.
void OGL_present_frame();
