// The UI projection, the layout and the frame presentation.
//
//   Layout
//   Projection
//   Presenting a frame
#include "graphics/OGL_view.h"
#include "graphics/OGL_scissor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_window.h"
#include "platform/FILE_globals.h"

// --- [Layout] ----------------------------------------------------------------
void OGL_layout_ui(int) {
  OGL_screen_rec& s = OGL_screen;
  // The scale is fixed at 1, so UI units are window pixels.
  s.ui_scale = 1.0f;
  s.ui_left = 0;
  s.ui_bottom = 0;
  s.ui_right = static_cast<float>(s.client_width) / s.ui_scale;
  s.ui_top = static_cast<float>(s.client_height) / s.ui_scale;
  // A client 1600 pixels wide gives (1600 - 1024) / 2 = 288; an 800-wide one gives -112, which is
  // set to 0 below.
  float offset = (static_cast<float>(s.client_width) / s.ui_scale - 1024.0f) * 0.5f;
  // The negated test also turns a NaN into 0; box -1 never gets an offset, and below it gets no
  // projection.
  if (!(offset > 0) || s.ui_box_id == -1) offset = 0;
  s.layout_x_offset = offset;
  if (s.ui_box_id >= 0) OGL_set_projection(OGL_whole_window_projection);
}

// --- [Projection] ------------------------------------------------------------
int OGL_trunc_px(float v) {
  // NaN fails both negated tests and lands here, where v != v tells it apart from a huge negative
  // value; the limits of 2e9 stay inside int range.
  if (!(v > -2.0e9f)) return v != v ? 0 : -2000000000;
  if (!(v < 2.0e9f)) return 2000000000;
  return static_cast<int>(v);
}

void OGL_set_projection(const OGL_projection& p) {
  float left = p.left, right = p.right, bottom = p.bottom, top = p.top, near_d = p.near_d, far_d = p.far_d;
  float vleft = p.vleft, vright = p.vright, vbottom = p.vbottom, vtop = p.vtop;
  const int mode = p.mode;
  const float zoom = p.zoom;
  const OGL_screen_rec& s = OGL_screen;
  if (mode == OGL_proj_ortho && p.whole_window) {
    left = s.ui_left;
    bottom = s.ui_bottom;
    right = s.ui_right;
    top = s.ui_top;
    vleft = vbottom = 0;
    vright = static_cast<float>(s.client_width);
    vtop = static_cast<float>(s.client_height);
    near_d = -1.0f;
    far_d = 1.0f;
  }
  // Perspective bounds are given as slopes and become frustum edges at the near distance; its
  // viewport, in UI units, is scaled to pixels.
  if (mode == OGL_proj_perspective) {
    left *= near_d;
    bottom *= near_d;
    right *= near_d;
    top *= near_d;
    vleft *= s.ui_scale;
    vbottom *= s.ui_scale;
    vright *= s.ui_scale;
    vtop *= s.ui_scale;
  }
  const float vw = vright - vleft, vh = vtop - vbottom;
  if (p.keep_aspect) {
    // A viewport without width gives no aspect: the bounds stay as given.
    if (vw != 0 && std::isfinite(vh / vw)) {
      bottom *= vh / vw;
      top *= vh / vw;
    }
  }
  if (mode == OGL_proj_ortho || mode == OGL_proj_perspective) {
    // A zoom of 2 halves every bound, so half the area fills the viewport.
    const float l = left / zoom, r = right / zoom, b = bottom / zoom, t = top / zoom;
    // An unusable view (a window of zero size) keeps everything as it was.
    const bool ok = mode == OGL_proj_ortho ? OGL_set_ortho_view(l, r, b, t, near_d, far_d)
                                           : OGL_set_perspective_view(l, r, b, t, near_d, far_d);
    if (!ok) return;
  }
  // Any other mode skips the view set-up but still sets the viewport and reloads the camera's
  // matrices.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A negative width or height becomes 0.
  glViewport(OGL_trunc_px(vleft), OGL_trunc_px(vbottom), std::max(0, OGL_trunc_px(vw)),
             std::max(0, OGL_trunc_px(vh)));
  OGL_camera_init();
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(OGL_camera.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(OGL_camera.modelview);
}

// --- [Presenting a frame] ----------------------------------------------------
namespace {
bool back_kept = false;
}  // namespace

void OGL_present_frame() {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
  ogl_colors.filter(r, g, b, a, 1);
  // Any window index other than 1 presents window 0; if window 1 has no device, window 0's is
  // used.
  const int cur = OGL_window.cur_window == 1 ? 1 : 0;
  os_gl_window dc = OGL_window.device[cur] ? OGL_window.device[cur] : OGL_window.device[0];
  if (!dc) return;  // no window yet: nothing to present to
  glColor3f(r, g, b);
  // The notes end before the clip is read, so this frame's notes become the presented ones whether
  // the present copies or swaps.
  OGL_end_frame_notes();
  int box[4] = {0, 0, 0, 0};
  const bool clipped = OGL_frame_clip(box);
  // With no clip, the copy covers the whole window from 0, 0 at its current size.
  if (!clipped) os_gl_window_size(dc, box[2], box[3]);
  // A copy is made only for a clipped frame or when the frame loop asked for one; if it fails, the
  // frame falls through to a swap.
  if ((clipped || OGL_present_keeps_back) && os_gl_copy_to_window(dc, box[0], box[1], box[2], box[3])) {
    back_kept = true;
    return;
  }
  // The back buffer's content is undefined after a swap; a clip drawn into
  // it would show stale pixels.
  OGL_clear_frame_clip();
  back_kept = false;
  os_gl_swap(dc);
}

int OGL_present_keeps_back = 0;

bool OGL_back_buffer_kept() { return back_kept; }
