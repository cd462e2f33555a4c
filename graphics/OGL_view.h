// The UI projection, the layout in UI units, and the presentation of a
// frame.
//
//   Layout
//   Projection
//   Presenting a frame
#pragma once
#include "graphics/OGL_matrix.h"

// --- [Layout] ----------------------------------------------------------------
// UI scale 1, the UI extents from the window's client size, the centring
// offset of a 1024-unit design area; on a box other than the splash box
// the whole-window projection too. The argument is not used.
void OGL_layout_ui(int unused);

// --- [Projection] ------------------------------------------------------------
enum { OGL_proj_keep = 0, OGL_proj_ortho = 2, OGL_proj_perspective = 3 };

// OGL_proj_ortho or OGL_proj_perspective; any other mode keeps the camera's
// projection. Viewport values are pixels for ortho, UI units for perspective.
// With whole_window (ortho) the whole client area in UI units is used and the
// bounds, viewport and depth range given are ignored.
struct OGL_projection {
  int mode = OGL_proj_ortho;
  float left = 0, right = 0, bottom = 0, top = 0;  // view bounds, before zoom
  float near_d = -1, far_d = 1;
  float vleft = 0, vright = 0, vbottom = 0, vtop = 0;  // viewport
  float zoom = 1;
  int keep_aspect = 0;  // scale bottom and top by the viewport's aspect
  int whole_window = 0;
};

// Bounds that would give an unusable matrix keep the previous projection.
void OGL_set_projection(const OGL_projection& p);

// A pixel coordinate truncated toward zero, within what an int holds (NaN
// gives 0), for glViewport and glScissor.
int OGL_trunc_px(float v);

// The whole window in UI units, one pixel per unit at scale 1.
constexpr OGL_projection OGL_whole_window_projection{.whole_window = 1};

// --- [Presenting a frame] ----------------------------------------------------
// The colour table's white becomes the current colour, then the current
// window's buffers are swapped. A frame without input, drawn at rest or
// while the page runs by itself, is copied to the window instead where the
// window system can, so that the back buffer still holds it and the next
// frame may be drawn only inside a frame clip (OGL_scissor.h); a clipped
// frame copies its clip alone.
void OGL_present_frame();
// Set by the frame loop for such a frame.
extern int OGL_present_keeps_back;
// True when the last present left its frame in the back buffer.
bool OGL_back_buffer_kept();
