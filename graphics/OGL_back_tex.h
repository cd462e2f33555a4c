// The backdrop and the background picture: the backdrop fills the window
// with colour slot 43; the picture "Resources/bitmaps/intro.png" is kept
// run-length coded and uploaded as a 2 x 2 grid of 512 x 512 tiles
// (texture refs 1027 to 1030).
#pragma once

void OGL_draw_backdrop();
// Loads the tiles while the splash box is current; on any other box it
// does nothing. A missing, unreadable or larger-than-2048 x 2048 picture
// is the fatal alert of a mis-installed copy.
void OGL_back_tex_load();

constexpr int OGL_back_tile_first_ref = 1027;
constexpr int OGL_back_tile_size = 512;
