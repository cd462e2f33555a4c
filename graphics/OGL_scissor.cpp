// The scissor box.
//
//   Scissor box
//   Frame clip
//   Frame content
#include "graphics/OGL_scissor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"

namespace {
bool clip_on = false;
int clip[4] = {};
bool noted = false, last_noted = false;
int noted_box[4] = {}, last_box[4] = {};
// FNV-1a over the frame's noted content.
constexpr uint64_t digest_start = 14695981039346656037ull;
uint64_t digest = digest_start, presented_digest = digest_start, shown_digest = digest_start;
// The same without the boxed content: what lies outside the changing box.
uint64_t outside = digest_start, shown_outside = digest_start;
bool look_outside = false, look_inside_only = false;
// What a look puts aside: the frame clip and the notes made before it (a
// box draws its panel between two frames).
bool looking = false, clip_before_look = false, noted_before_look = false;
int box_before_look[4] = {}, noted_box_before_look[4] = {};
uint64_t digest_before_look = digest_start, outside_before_look = digest_start;

void fold(uint64_t& into, std::string_view bytes) {
  for (unsigned char c : bytes) into = (into ^ c) * 1099511628211ull;
  // The length ends the text: "ab" + "c" is not "a" + "bc".
  const uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) into = (into ^ ((n >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

void fold(uint64_t& into, float value) {
  unsigned char b[sizeof value];
  std::memcpy(b, &value, sizeof value);
  for (unsigned char c : b) into = (into ^ c) * 1099511628211ull;
}

// Window pixels of a box in UI units of the current UI box.
void to_pixels(float x, float y, float width, float height, int out[4]) {
  const OGL_screen_rec& s = OGL_screen;
  const float left = (s.panel_x + x) * s.ui_scale;
  const float bottom = (s.panel_y + y) * s.ui_scale;
  const float right = (s.panel_x + x + width) * s.ui_scale;
  const float top = (s.panel_y + y + height) * s.ui_scale;
  float w = right - left, h = top - bottom;
  if (!(w > 0)) w = 0;
  if (!(h > 0)) h = 0;
  out[0] = OGL_trunc_px(left);
  out[1] = OGL_trunc_px(bottom);
  out[2] = OGL_trunc_px(w);
  out[3] = OGL_trunc_px(h);
}

// The window pixels a note of the box covers: a line drawn along the
// box's edge reaches a pixel past it.
void noted_pixels(float x, float y, float width, float height, int out[4]) {
  to_pixels(x - 1, y - 1, width + 2, height + 2, out);
}

void scissor_to(const int b[4]) {
  glEnable(GL_SCISSOR_TEST);
  if (!clip_on) {
    glScissor(b[0], b[1], b[2], b[3]);
    return;
  }
  const int x0 = std::max(b[0], clip[0]), y0 = std::max(b[1], clip[1]);
  const int x1 = std::min(b[0] + b[2], clip[0] + clip[2]), y1 = std::min(b[1] + b[3], clip[1] + clip[3]);
  glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}
}  // namespace

// --- [Scissor box] -----------------------------------------------------------
void OGL_set_scissor(float x, float y, float width, float height) {
  int b[4];
  to_pixels(x, y, width, height, b);
  scissor_to(b);
}

void OGL_clear_scissor() {
  if (clip_on) scissor_to(clip);
  else glDisable(GL_SCISSOR_TEST);
}

// --- [Frame clip] ------------------------------------------------------------
void OGL_set_frame_clip(const int box[4]) {
  clip_on = true;
  std::copy(box, box + 4, clip);
  scissor_to(clip);
}

void OGL_clear_frame_clip() {
  if (!clip_on) return;
  clip_on = false;
  glDisable(GL_SCISSOR_TEST);
}

void OGL_set_frame_clip_around(float x, float y, float width, float height) {
  int b[4];
  noted_pixels(x, y, width, height, b);
  OGL_set_frame_clip(b);
}

bool OGL_frame_clip(int box[4]) {
  if (clip_on) std::copy(clip, clip + 4, box);
  return clip_on;
}

void OGL_note_changing_box(float x, float y, float width, float height) {
  int b[4];
  noted_pixels(x, y, width, height, b);
  if (!noted) {
    std::copy(b, b + 4, noted_box);
    noted = true;
    return;
  }
  const int x0 = std::min(b[0], noted_box[0]), y0 = std::min(b[1], noted_box[1]);
  const int x1 = std::max(b[0] + b[2], noted_box[0] + noted_box[2]);
  const int y1 = std::max(b[1] + b[3], noted_box[1] + noted_box[3]);
  noted_box[0] = x0, noted_box[1] = y0, noted_box[2] = x1 - x0, noted_box[3] = y1 - y0;
}

bool OGL_changing_box(int box[4]) {
  if (last_noted) std::copy(last_box, last_box + 4, box);
  return last_noted;
}

void OGL_end_frame_notes() {
  last_noted = noted;
  std::copy(noted_box, noted_box + 4, last_box);
  noted = false;
  presented_digest = digest;
  // A frame drawn inside a clip left the rest of the screen as it was: the
  // screen shows the frame only when that rest was the same.
  if (!clip_on || outside == shown_outside) shown_digest = digest, shown_outside = outside;
  digest = outside = digest_start;
}

// --- [Frame content] ---------------------------------------------------------
void OGL_note_content(std::string_view bytes) { fold(digest, bytes), fold(outside, bytes); }
void OGL_note_content(float value) { fold(digest, value), fold(outside, value); }
void OGL_note_boxed_content(std::string_view bytes) { fold(digest, bytes); }
void OGL_note_boxed_content(float value) { fold(digest, value); }

uint64_t OGL_content_digest() { return digest; }
uint64_t OGL_presented_digest() { return presented_digest; }
uint64_t OGL_shown_digest() { return shown_digest; }

void OGL_begin_look() {
  looking = true;
  clip_before_look = OGL_frame_clip(box_before_look);
  static const int nothing[4] = {0, 0, 0, 0};
  OGL_set_frame_clip(nothing);
  noted_before_look = noted;
  std::copy(noted_box, noted_box + 4, noted_box_before_look);
  digest_before_look = digest;
  outside_before_look = outside;
  digest = outside = digest_start;
  noted = false;
}

bool OGL_looking() { return looking; }

bool OGL_end_look() {
  if (!looking) return false;
  looking = false;
  if (clip_before_look) OGL_set_frame_clip(box_before_look);
  else OGL_clear_frame_clip();
  const bool changed = digest != shown_digest;
  look_outside = outside != shown_outside;
  look_inside_only = changed && !look_outside;
  digest = digest_before_look;
  outside = outside_before_look;
  noted = noted_before_look;
  std::copy(noted_box_before_look, noted_box_before_look + 4, noted_box);
  return changed;
}

bool OGL_look_changed_outside() { return look_outside; }
bool OGL_look_changed_inside_only() { return look_inside_only; }
void OGL_forget_look() { look_outside = look_inside_only = false; }
