// 4 x 4 matrices (16 floats, column by column, as glLoadMatrixf takes them)
// and the one camera record that the projection loads into OpenGL.
//
//   Matrix routines
//   The camera record and its views
//   The unit's tunables
#pragma once
#include "platform/UTL_tunables.h"

// --- [Matrix routines] -------------------------------------------------------
void MAT_identity(float m[16]);
// The matrices of glFrustum and glOrtho. Equal bounds divide by zero: the
// camera's views refuse them before they get here.
void MAT_frustum(float m[16], float left, float right, float bottom, float top, float near_d, float far_d);
void MAT_ortho(float m[16], float left, float right, float bottom, float top, float near_d, float far_d);

// --- [The camera record and its views] ---------------------------------------
struct OGL_camera_rec {
  unsigned char ortho = 1;   // 1 after an orthographic view, 0 after a perspective one
  float neg_near = 0;        // -near of the last view
  float neg_far = 0;         // -far, twice
  float neg_far2 = 0;
  float normals[4][3] = {};  // side faces of a perspective volume: top, left, right, bottom
  float extents[4] = {};     // orthographic extents: top, left, right, bottom
  float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
extern OGL_camera_rec OGL_camera;

// Each view returns false, and changes nothing, when its bounds are equal
// or not finite (a window of zero width or height); it logs the reason
// once until a good view comes again.
bool OGL_set_ortho_view(float left, float right, float bottom, float top, float near_d, float far_d);
// left to top are the extents at distance near.
bool OGL_set_perspective_view(float left, float right, float bottom, float top, float near_d, float far_d);
// The model-view matrix becomes the identity; nothing else changes.
void OGL_camera_init();

// --- [The unit's tunables] ---------------------------------------------------
extern UTL_tunable view_kill_cull;       // "perf/kill_cull": normals from the middle tenth
extern UTL_tunable view_kill_clip;       // "perf/kill_clip": matrix from the middle tenth
extern UTL_tunable view_pad_near_const;  // "shadow/csm/pad_near_const", read by nothing here
extern UTL_tunable view_pad_near_ratio;  // "shadow/csm/pad_near_ratio", read by nothing here
// The framebuffer-object unit's only setting; it lives here until that
// unit exists.
extern UTL_tunable fbo_flush_per_frame;  // "fbo/flush_per_frame"
