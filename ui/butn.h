// Immediate-mode widgets cut from the interface atlas: label markup and
// label drawing, sprites, strips, nine-part frames, box backgrounds and
// panels, push buttons, check boxes and radio buttons. Each is called once
// per frame by its page, draws at once in UI units of the current box (y up)
// and reacts in the frame the mouse button goes down inside it.
//
//   Texture references
//   Labels
//   Atlas drawing  sprites, strips, frames, box backgrounds, panels
//   Buttons  check boxes, radio buttons
#pragma once
#include <string>

// --- [Texture references] ----------------------------------------------------
// Texture references of the pictures the widgets draw from.
constexpr int BTN_tex_interface = 1020;
constexpr int BTN_tex_elements = 1023;

// --- [Labels] ----------------------------------------------------------------
// "label|second{help": label before the last '|' (or the last '{'), second
// part up to the last '{', help after it; one blank each side of every '|'
// and '{' is dropped first.
void BTN_split_label(const std::string& markup, std::string& label, std::string& second,
                     std::string& help);
// Where a label may break into two lines, as (first line's length, start of
// the second line); (0, 0) when it stays on one line.
struct BTN_label_break {
  size_t first_len = 0;
  size_t second_start = 0;
};
BTN_label_break BTN_find_label_break(const std::string& text, int alignment);
// alignment 0: the text ends at x, 1: centred on x, 2: begins at x. A
// leading '-' lifts the 12-byte break limit and is not drawn.
void BTN_draw_label(float x, float y, int alignment, const std::string& text, int highlighted);

// --- [Atlas drawing] ---------------------------------------------------------
// A quad centred at (x, y) from the atlas rectangle centred at (ax, ay),
// both half_w x half_h each way.
void BTN_sprite(float x, float y, float ax, float ay, float half_w, float half_h, int slot);
// The two corner arrows of the current box; 1 when one was pressed.
int BTN_corner_arrows(int pressed_look);
// A horizontal strip of a style (0-5, 7-13) centred at (x, y).
void BTN_frame1(int style, float x, float y, float width, int slot);
// A nine-part frame (styles 14-23) around (x, y, width, height), titled.
void BTN_frame2(int style, float x, float y, float width, float height, const std::string& title,
                float alpha);
// The background of the current box: kind 0 plain, else with corner arrows.
void BTN_window(int kind, int inner_style);
// A panel inside the box; negative x, y, width, height take the box's
// margins. right and top (when given) receive a neighbour's position.
void BTN_panel(float bottom_margin, int style, float x, float y, float width, float height,
               const std::string& title, float* right = nullptr, float* top = nullptr);

// --- [Buttons] ---------------------------------------------------------------
// 1 when pressed this frame. width <= 0 fits the label; mode non-zero shows
// the pressed look at once, mode 2 also highlights a selected label; the
// second text is drawn right of the button unless it is "-" (or null).
int BTN_push(float x, float y, float width, int selected, int mode, const std::string& markup,
             const char* second_text = "-");
// 1 when pressed this frame; the press toggles *value between 0 and 1.
int BTN_check(float x, float y, int* value, const std::string& markup, int round_style);
// A round check box on *value == own; a press sets *value to own.
int BTN_radio(float x, float y, int* value, int own, const std::string& markup);
