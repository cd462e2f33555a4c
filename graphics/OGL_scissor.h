// The scissor box: a rectangle in UI units of the current UI box clips
// drawing to whole window pixels.
#pragma once

// Switches the scissor test on with the box; a width or height not above
// 0 gives an empty box (nothing drawn until it is cleared).
void OGL_set_scissor(float x, float y, float width, float height);
void OGL_clear_scissor();
