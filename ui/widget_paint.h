// Plain fills, lines and the clipping box the menus and text fields draw
// with, in UI units of the current panel (its offset is added here).
#pragma once

// A filled rectangle in a colour slot (slots from 43 skip the colour
// filter), blended at the given alpha.
void paint_rect(int slot, float alpha, float left, float bottom, float right, float top);
void paint_line(int slot, float alpha, float x1, float y1, float x2, float y2);
// Clips drawing to a box of the panel (whole pixels, cut toward zero), and
// back to no clipping.
void paint_clip(float x, float y, float width, float height);
void paint_clip_off();
