// The UI projection, the layout in UI units, and the presentation of a
// frame.
//
//   1. Layout
//   2. Projection
//   3. Presenting a frame
#pragma once
#include "graphics/OGL_matrix.h"

// --- 1. Layout --------------------------------------------------------------
// UI scale 1, the UI extents from the window's client size, the centring
// offset of a 1024-unit design area; on a box other than the splash box
// the whole-window projection too. The argument is not used.
void OGL_layout_ui(int unused);

// --- 2. Projection ----------------------------------------------------------
// mode 2 orthographic, 3 perspective, other values keep the camera's
// projection. Viewport values are pixels for mode 2, UI units for mode 3.
// With whole_window (mode 2) the whole client area in UI units is used.
// Bounds that would give an unusable matrix keep the previous projection.
void OGL_set_projection(int mode, float left, float vleft, float bottom, float vbottom, float right, float vright,
                        float near_d, float top, float vtop, float far_d, float zoom, int keep_aspect,
                        int whole_window);

// --- 3. Presenting a frame --------------------------------------------------
// The colour table's white becomes the current colour, then the current
// window's buffers are swapped.
void OGL_present_frame();
