// The scissor box: a rectangle in UI units of the current UI box clips
// drawing to whole window pixels.
//
//   Scissor box
//   Frame clip
//   Frame content
#pragma once
#include <cstdint>
#include <string_view>

// --- [Scissor box] -----------------------------------------------------------
// Switches the scissor test on with the box; a width or height not above
// 0 gives an empty box (nothing drawn until it is cleared). Inside a frame
// clip the box is cut to it, and clearing leaves the clip.
void OGL_set_scissor(float x, float y, float width, float height);
void OGL_clear_scissor();

// --- [Frame clip] ------------------------------------------------------------
// A frame without input may be drawn only inside one box of window pixels
// while the back buffer still holds the last frame everywhere else: when a
// caret's pulse at rest, or the texts of a page that runs by itself, are
// all that change, a frame costs only their pixels.
void OGL_set_frame_clip(const int box[4]);  // x, y (bottom left), width, height
void OGL_clear_frame_clip();
// The clip around a box in UI units: the pixels its note covers
// (OGL_note_changing_box), so that a frame cut to the box it notes is the
// frame a clip taken from that note draws.
void OGL_set_frame_clip_around(float x, float y, float width, float height);
// The clip's box; false when frames are drawn whole.
bool OGL_frame_clip(int box[4]);

// Drawing that changes by itself (the caret's pulse, the Install page's
// texts and bar) notes its box in UI units as it is drawn; the notes of a frame are read once it is
// presented.
void OGL_note_changing_box(float x, float y, float width, float height);
// The window-pixel box around what the last presented frame noted; false
// when it noted nothing.
bool OGL_changing_box(int box[4]);
// Called by the presentation: this frame's notes (its changing box and its
// content) become the last presented frame's.
void OGL_end_frame_notes();

// --- [Frame content] ---------------------------------------------------------
// What a frame draws that may change without input (a page's texts, bar and
// figures) is folded into the frame's digest as it is drawn; at rest a frame
// run without drawing (OGL_begin_look) tells whether the picture on screen
// is still true.
void OGL_note_content(std::string_view bytes);
void OGL_note_content(float value);
// Content drawn inside the changing box alone (a bar, its status line),
// which changes only inside the box the frame before it noted: it counts
// in the digest, not in what lies outside the box.
void OGL_note_boxed_content(std::string_view bytes);
void OGL_note_boxed_content(float value);
// The digest of the frame being drawn, of the last presented one, and of
// what the screen shows: the last frame presented whole, or a clipped one
// whose content outside the box was the screen's.
uint64_t OGL_content_digest();
uint64_t OGL_presented_digest();
uint64_t OGL_shown_digest();
// A look: the frame that follows draws nothing (an empty frame clip) and is
// not presented. OGL_end_look puts the frame clip and the notes made before
// the look back, and answers whether the look would have drawn other content
// than the screen shows.
void OGL_begin_look();
bool OGL_end_look();
// True during a look: the drawing primitives draw nothing at all.
bool OGL_looking();
// Whether the last look found content outside the changing box other than
// the screen's, so that a frame clip cannot show it; and whether it found
// a change that lies inside the box alone. OGL_forget_look clears both.
bool OGL_look_changed_outside();
bool OGL_look_changed_inside_only();
void OGL_forget_look();
