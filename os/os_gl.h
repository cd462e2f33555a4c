// OpenGL windows and contexts over GLFW: the stand-in for the window-system
// side of OpenGL (pixel format, context, buffer swap, swap interval,
// extension lookup, shared loader contexts).
//
//   Start and stop
//   Windows with a context
//   Current context, swap, lookups
//   Loader contexts for other threads
//
// A window handle is also its device context and names its context. GLFW
// makes windows only on the main thread; a hidden window made there can be
// made current on any one thread.
#pragma once
#include <string>

using os_gl_window = void*;

// --- [Start and stop] --------------------------------------------------------
// Initialises GLFW once; false (with a reason in os_gl_last_error) when
// there is no display. A display that turns the connection away is asked
// again for about half a second (an X server resetting after its last
// client left does so).
bool os_gl_init();
// Restores changed display modes first.
void os_gl_terminate();
bool os_gl_is_inited();
// The last error GLFW reported, or "".
std::string os_gl_last_error();

// --- [Windows with a context] ------------------------------------------------
struct os_gl_window_desc {
  int width = 800;
  int height = 600;
  const char* title = "V-System";
  bool visible = true;
  bool decorated = true;
  int x = -1, y = -1;          // position; -1 leaves it to the window manager
  int samples = 0;             // multisample count asked for
  int depth_bits = 32;
  os_gl_window share = nullptr;  // window whose context shares lists
};
// Makes a window with a compatibility-profile context (not made current);
// null on failure.
os_gl_window os_gl_create_window(const os_gl_window_desc& desc);
void os_gl_destroy_window(os_gl_window w);
// Samples the window's framebuffer really has (0 without multisampling).
int os_gl_window_samples(os_gl_window w);
void os_gl_window_size(os_gl_window w, int& width, int& height);
// Current mode of the first monitor (os_window.h); false when there is none.
bool os_gl_primary_mode(int& width, int& height, int& bits, int& refresh);

// --- [Current context, swap, lookups] ----------------------------------------
// Makes the window's context current on the calling thread (null releases).
bool os_gl_make_current(os_gl_window w);
os_gl_window os_gl_current();
void os_gl_swap(os_gl_window w);
// Copies a box of the back buffer (window pixels, origin at the bottom
// left) to the window and leaves the back buffer as it was; false where the
// window system has no such copy (the caller swaps instead).
bool os_gl_copy_to_window(os_gl_window w, int x, int y, int width, int height);
// Sets the swap interval of the current context.
void os_gl_swap_interval(int interval);
// True when the window-system extension (swap control, multisample) exists.
bool os_gl_extension_supported(const char* name);
// The raw lookup of the window system; it may answer for any name.
void* os_gl_get_proc_address(const char* name);

// --- [Loader contexts for other threads] -------------------------------------
// On the main thread: makes count hidden windows whose contexts share lists
// with main_window, ready for other threads. Returns how many stand ready.
int os_gl_prepare_loader_contexts(os_gl_window main_window, int count);
// On any thread: takes one prepared window (null when none is left) and
// makes it current on the calling thread.
os_gl_window os_gl_take_loader_context();
// The step at which a loader context could not be had, in the order a
// worker's context is made: device context, pixel format, context, shared
// lists, making it current.
enum os_loader_step {
  os_loader_ok = 0,
  os_loader_no_dc,
  os_loader_no_format,
  os_loader_no_context,
  os_loader_no_share,
  os_loader_not_current,
};
// On any thread: takes a prepared window sharing main_window's lists and
// makes it current. os_loader_ok, or the failed step with an error number
// (errno or GLFW's code) in *error.
int os_gl_take_loader_for(os_gl_window main_window, int* error);
// On the main thread: destroys the prepared windows not taken yet and those
// handed back.
void os_gl_release_loader_contexts();
// On the thread that took it: releases the context so the main thread can
// destroy the window.
void os_gl_return_loader_context(os_gl_window w);
