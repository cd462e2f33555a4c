// Matrices and the camera record.
//
//   Matrix routines
//   Views
//   Tunables
#include "graphics/OGL_matrix.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/FILE_globals.h"

// --- [Matrix routines] -------------------------------------------------------
void MAT_identity(float m[16]) {
  // Zeroing all sixteen first leaves only the diagonal to set.
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Column by column: m[8] and m[9] shift an off-centre window, and m[11] = -1 with m[15] left at 0
// makes w equal to -z. With l = -1, r = 1, n = 1, m[0] is 1.
void MAT_frustum(float m[16], float l, float r, float b, float t, float n, float f) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = 2 * n / (r - l);
  m[5] = 2 * n / (t - b);
  m[8] = (r + l) / (r - l);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  m[11] = -1;
  m[14] = -2 * f * n / (f - n);
}

// The translation sits in m[12] to m[14], the last column, and m[15] = 1 keeps w at 1.
void MAT_ortho(float m[16], float l, float r, float b, float t, float n, float f) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = -2 / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -(f + n) / (f - n);
  m[15] = 1;
}

// --- [Views] -----------------------------------------------------------------
OGL_camera_rec OGL_camera;

namespace {
// Shared by both views, so an ortho refusal followed by a perspective one logs only once.
bool g_refused = false;  // the last view was refused and said so

bool usable(float l, float r, float b, float t, float n, float f, const char* kind) {
  const bool finite = std::isfinite(l) && std::isfinite(r) && std::isfinite(b) && std::isfinite(t) &&
                      std::isfinite(n) && std::isfinite(f);
  // A NaN fails isfinite, so bounds such as (0, 0, ...) or NaN widths are refused before
  // MAT_frustum or MAT_ortho divide by their differences.
  const bool ok = finite && l != r && b != t && n != f;
  if (!ok && !g_refused)
    log_stream << "Keeping the previous projection: the " << kind << " view has equal or unusable bounds (" << l
               << ", " << r << ", " << b << ", " << t << ", " << n << ", " << f << ").\n";
  // Set after the log test, so a run of refusals stays quiet and the next good view re-arms the
  // message.
  g_refused = !ok;
  return ok;
}

// The middle tenth of [a, b], kept within the pair.
void narrow(float a, float b, float& na, float& nb) {
  const float lo = std::fmin(a, b), hi = std::fmax(a, b);
  // For a = 0, b = 10 this gives 4.5 and 5.5; for a = 10, b = 0 it gives 5.5 and 4.5, keeping the
  // pair's direction. The clamp only catches rounding.
  na = std::fmin(hi, std::fmax(lo, a + 0.45f * (b - a)));
  nb = std::fmin(hi, std::fmax(lo, a + 0.55f * (b - a)));
}

void normalise(float v[3]) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

bool OGL_set_ortho_view(float l, float r, float b, float t, float n, float f) {
  if (!usable(l, r, b, t, n, f, "orthographic")) return false;
  OGL_camera.ortho = 1;
  MAT_ortho(OGL_camera.projection, l, r, b, t, n, f);
  OGL_camera.extents[0] = t;
  OGL_camera.extents[1] = l;
  OGL_camera.extents[2] = r;
  OGL_camera.extents[3] = b;
  OGL_camera.neg_near = -n;
  // Both far fields always take the same value here.
  OGL_camera.neg_far = OGL_camera.neg_far2 = -f;
  return true;
}

bool OGL_set_perspective_view(float l, float r, float b, float t, float n, float f) {
  if (!usable(l, r, b, t, n, f, "perspective")) return false;
  OGL_camera.ortho = 0;
  float nl, nr, nb, nt;
  narrow(l, r, nl, nr);
  narrow(b, t, nb, nt);
  // Any nonzero tunable value narrows the matrix; the normals below choose their bounds
  // separately.
  if (view_kill_clip.get() != 0) MAT_frustum(OGL_camera.projection, nl, nr, nb, nt, n, f);
  else MAT_frustum(OGL_camera.projection, l, r, b, t, n, f);

  const bool kill_cull = view_kill_cull.get() != 0;
  const float L = kill_cull ? nl : l, R = kill_cull ? nr : r, B = kill_cull ? nb : b, T = kill_cull ? nt : t;
  // Corner rays through the near plane at z = -n, made unit length so the cross products are
  // balanced.
  float tl[3] = {L, T, -n}, tr[3] = {R, T, -n}, bl[3] = {L, B, -n}, br[3] = {R, B, -n};
  normalise(tl);
  normalise(tr);
  normalise(bl);
  normalise(br);
  cross(tl, tr, OGL_camera.normals[0]);
  cross(bl, tl, OGL_camera.normals[1]);
  cross(tr, br, OGL_camera.normals[2]);
  cross(br, bl, OGL_camera.normals[3]);
  // Cross products of unit rays are not unit length, so each normal is normalised again.
  for (auto& nv : OGL_camera.normals) normalise(nv);
  OGL_camera.neg_near = -n;
  OGL_camera.neg_far = OGL_camera.neg_far2 = -f;
  return true;
}

void OGL_camera_init() { MAT_identity(OGL_camera.modelview); }

// --- [Tunables] --------------------------------------------------------------
UTL_tunable view_kill_cull("perf/kill_cull", 5, 0.0f);
// Both kill tunables are read on every perspective view, so a change applies from the next one.
UTL_tunable view_kill_clip("perf/kill_clip", 5, 0.0f);
UTL_tunable view_pad_near_const("shadow/csm/pad_near_const", 5, 5.0f);
UTL_tunable view_pad_near_ratio("shadow/csm/pad_near_ratio", 5, 1.0f);
UTL_tunable fbo_flush_per_frame("fbo/flush_per_frame", 2, 0.0f);
