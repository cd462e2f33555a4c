// Where everything lies in the pictures the interface is cut from: the
// interface atlas (512 x 512) and the per-language button picture
// (1024 x 128). The widgets draw from these numbers and the image generator
// paints to them, so art and code cannot drift apart.
//
// Two conventions, kept apart on purpose:
//  - widget, cursor and button rectangles are texture coordinates in texels,
//    rows counted from the BOTTOM of the picture (the decoder stores the last
//    picture row first);
//  - the colour-slot pixels are counted from the TOP of the picture.
// Plain data only: the generator includes this without the rest of ui/.
//
//   Pictures
//   Horizontal strips
//   Nine-part frames
//   Sprites
//   Cursor pictures
//   Colour-slot pixels
//   Element buttons
#pragma once
#include <cstdint>

namespace ui_geom {

// --- [Pictures] --------------------------------------------------------------
constexpr int atlas_size = 512;
constexpr int elements_width = 1024;
constexpr int elements_height = 128;
constexpr int background_width = 800;
constexpr int background_height = 600;
constexpr int map_width = 504;
constexpr int map_height = 756;

enum image_kind : uint8_t { on_atlas = 0, on_elements = 1 };

// --- [Horizontal strips] -----------------------------------------------------
// A strip is cut into a left cap, repeated middle tiles and a right cap.
struct strip_style {
  int style;
  int cap;           // cap width, units and texels
  int source_width;  // texels of the source row
  int height;        // units and texels
  int s_origin, t_origin;
  image_kind image;
};
constexpr strip_style strip_styles[] = {
    {0, 10, 100, 26, 1, 487, on_atlas},      // menu bar
    {1, 20, 100, 26, 102, 487, on_atlas},    // title strip of a box
    {2, 10, 52, 26, 304, 486, on_atlas},     // push button
    {3, 10, 52, 26, 304, 459, on_atlas},     // push button, selected or pressed
    {4, 10, 28, 16, 112, 161, on_atlas},     // progress trough
    {5, 10, 28, 16, 83, 161, on_atlas},      // progress fill
    {7, 10, 65, 24, 240, 242, on_atlas},
    {8, 7, 16, 16, 289, 219, on_atlas},
    {9, 10, 51, 26, 262, 133, on_atlas},
    {10, 26, 68, 24, 357, 488, on_atlas},    // option popup
    {11, 16, 48, 31, 926, 96, on_elements},  // element button, normal
    {12, 16, 48, 31, 975, 96, on_elements},  // element button, pressed
    {13, 16, 48, 31, 877, 96, on_elements},  // element button, disabled
};
// The style's row, or null for a style with no strip.
constexpr const strip_style* find_strip(int style) {
  for (const strip_style& s : strip_styles)
    if (s.style == style) return &s;
  return nullptr;
}

// --- [Nine-part frames] ------------------------------------------------------
// A square source of size texels; the drawn rectangle overhangs the framed
// one by left (each side), below and above. Band sizes: top and bottom
// 0.3 size, sides 0.35 size, except where a row gives its own.
struct frame_style {
  int style;
  int s_origin, t_origin;
  int size;
  int left, below, above;
  float top_band, bottom_band, side_band;
  image_kind image;
};
constexpr frame_style make_frame(int style, int s, int t, int size, int l, int b, int a,
                                 image_kind image = on_atlas) {
  return {style, s, t, size, l, b, a, 0.3f * size, 0.3f * size, 0.35f * size, image};
}
constexpr frame_style frame_styles[] = {
    make_frame(14, 1, 358, 100, 9, 14, 4),    // box background with corner arrows
    make_frame(15, 102, 358, 100, 9, 14, 4),  // box background
    make_frame(16, 203, 358, 100, 9, 14, 4),
    make_frame(17, 304, 358, 100, 9, 14, 4),  // also the hover help box
    make_frame(18, 405, 358, 100, 9, 14, 4),
    make_frame(19, 1, 289, 68, 2, 2, 2),
    {20, 70, 315, 42, 8, 13, 2, 14.0f, 26.0f, 20.0f, on_atlas},  // menus
    make_frame(21, 113, 315, 42, 8, 13, 2),
    make_frame(22, 440, 12, 44, 6, 9, 4),
    make_frame(23, 982, 2, 41, 1, 1, 1, on_elements),  // wizard panels
};
constexpr const frame_style* find_frame(int style) {
  for (const frame_style& f : frame_styles)
    if (f.style == style) return &f;
  return nullptr;
}

// --- [Sprites] ---------------------------------------------------------------
// Centred rectangles of the atlas, half sizes each way.
struct sprite_rect {
  int s_centre, t_centre;
  int half_w, half_h;
};
constexpr sprite_rect check_square_empty = {148, 187, 9, 9};
constexpr sprite_rect check_square_mark = {148, 206, 9, 9};
constexpr sprite_rect check_round_empty = {92, 132, 9, 9};
constexpr sprite_rect check_round_mark = {92, 151, 9, 9};
constexpr sprite_rect corner_arrow_normal = {129, 187, 9, 9};   // columns 120..138
constexpr sprite_rect corner_arrow_pressed = {129, 206, 9, 9};
constexpr sprite_rect submenu_arrow = {167, 187, 9, 9};
constexpr sprite_rect all_sprites[] = {check_square_empty, check_square_mark, check_round_empty,
                                      check_round_mark,   corner_arrow_normal, corner_arrow_pressed,
                                      submenu_arrow};

// --- [Cursor pictures] -------------------------------------------------------
struct cursor_rect {
  int shape;
  int s0, s1, t0, t1;
  int hot_x, hot_y;
};
constexpr int cursor_cell_s = 200, cursor_cell_t = 293, cursor_cell_pitch = 32,
              cursor_cell_size = 30;
constexpr cursor_rect cursor_cell(int shape, int cx, int cy) {
  return {shape,
          cursor_cell_s + cursor_cell_pitch * cx,
          cursor_cell_s + cursor_cell_pitch * cx + cursor_cell_size,
          cursor_cell_t + cursor_cell_pitch * cy,
          cursor_cell_t + cursor_cell_pitch * cy + cursor_cell_size,
          0,
          0};
}
// Shapes 18 and 19 move one cell right while the mouse button is held; those
// cells are listed with the shape's number plus 100.
constexpr cursor_rect cursor_rects[] = {
    {3, 199, 261, 328, 357, 0, 0},   {4, 199, 230, 328, 357, 6, 1},
    {5, 230, 261, 328, 357, -4, 1},  {6, 199, 261, 291, 327, 0, 0},
    {7, 199, 230, 291, 327, 1, 1},   {8, 230, 261, 291, 327, 0, 1},
    {9, 262, 326, 310, 357, 0, 0},   {10, 262, 294, 310, 357, -3, 1},
    {11, 294, 326, 310, 357, 5, 1},  {12, 487, 506, 309, 357, 0, 0},
    {13, 487, 506, 309, 333, 1, -5}, {14, 487, 506, 333, 357, 1, 5},
    {15, 262, 326, 291, 309, 0, 0},  {16, 262, 294, 291, 309, 0, 0},
    {17, 294, 326, 291, 309, 0, 0},  {22, 199, 239, 250, 290, 0, 0},
    cursor_cell(18, 4, 1),           cursor_cell(19, 4, 0),
    cursor_cell(118, 5, 1),          cursor_cell(119, 5, 0),
    cursor_cell(20, -1, 1),          cursor_cell(21, -1, 0),
    cursor_cell(23, 8, 1),           cursor_cell(24, 7, 1),
};
// The picture of a shape (3..24), the held-button cell when held; null for
// shapes without one.
constexpr const cursor_rect* find_cursor(int shape, bool held = false) {
  if (held && (shape == 18 || shape == 19)) shape += 100;
  for (const cursor_rect& c : cursor_rects)
    if (c.shape == shape) return &c;
  return nullptr;
}

// --- [Colour-slot pixels] ----------------------------------------------------
// Read at start-up in this order; x from the left, y from the TOP. Slot 48
// is not a pixel: it is the mean of slots 47 and 44. The colour is what the
// generator paints there.
struct slot_pixel {
  int slot;
  int x, y;
  uint8_t r, g, b;
};
constexpr slot_pixel slot_pixels[] = {
    {43, 319, 356, 58, 68, 84},     // backdrop behind modal boxes
    {44, 319, 364, 96, 104, 118},   // etched line, dark side
    {45, 319, 372, 90, 150, 235},   // highlight (drawn at a quarter alpha)
    {46, 319, 380, 250, 252, 255},  // etched line, light side
    {47, 319, 388, 22, 28, 40},     // menu and popup text
    {49, 319, 396, 24, 44, 92},     // title of the box with corner arrows
    {50, 319, 404, 40, 90, 170},
    {51, 319, 412, 150, 40, 30},
    {52, 319, 420, 18, 22, 32},     // label text
    {54, 319, 428, 30, 38, 56},     // field text
    {55, 319, 436, 110, 118, 130},
    {56, 319, 444, 255, 236, 170},  // hover help text and frame 18 titles (dark frames)
    {53, 395, 396, 200, 60, 40},
};
constexpr int slot_mean = 48;
constexpr int slot_mean_of_a = 47, slot_mean_of_b = 44;

// --- [Element buttons] -------------------------------------------------------
// Seven buttons side by side on the per-language picture, each in three
// looks stacked upwards; rows counted from the bottom, 22 rows each.
enum element_button { el_quit = 0, el_go_back, el_continue, el_select_all, el_select_none,
                      el_buy_online, el_options, el_count };
enum element_look { look_plain = 0, look_hover = 1, look_pressed = 2 };
struct look_rows {
  int r0, r1;  // r0 at the button's bottom edge
};
constexpr look_rows element_rows[3] = {{46, 68}, {0, 22}, {23, 45}};

constexpr int language_count = 6;  // English, French, German, Russian, Italian, Spanish
constexpr const char* language_names[language_count] = {"English", "French",  "German",
                                                         "Russian", "Italian", "Spanish"};
// Button b of language l spans x from edges[l][b] to edges[l][b + 1].
constexpr int element_edges[language_count][8] = {
    {0, 56, 145, 246, 357, 489, 605, 691},   // English
    {0, 91, 172, 284, 477, 695, 874, 958},   // French
    {0, 96, 181, 256, 422, 611, 762, 859},   // German
    {0, 75, 144, 211, 346, 422, 501, 616},   // Russian
    {0, 54, 212, 312, 480, 673, 840, 921},   // Italian
    {0, 60, 156, 269, 421, 606, 789, 892},   // Spanish
};

}  // namespace ui_geom
