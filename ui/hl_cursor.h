// Cursor and hover help: the help text of the widget under a resting mouse
// in a box beside it, and the mouse cursor (the system arrow, the system
// cursor as left, hidden, or a picture from the interface atlas).
#pragma once
#include <string>

// Written by the widget under the mouse in every frame; shown and emptied
// by hover_help, so it lives one frame.
extern std::string hover_help_text;
// Whether the last frame had help to show (shown or still due).
extern bool hover_help_was_set;

// Seconds the mouse must rest before the help box shows, and before the
// cursor hides over the main page.
constexpr float hover_help_delay = 1.0f;
constexpr float cursor_hide_delay = 10.0f;

// Once per frame and once when a box is made current, with its id.
void hover_help(int box);

// The help box's text height and lower-left corner for a text of this many
// bytes with the mouse at (mouse_x, mouse_y) of the current panel.
struct hover_box {
  float left, bottom, height;
};
hover_box hover_help_layout(size_t text_bytes, float mouse_x, float mouse_y);

// The state of the system cursor as hover_help left it (tests).
struct cursor_state_rec {
  bool system_shown = true;
  bool shape1_in_use = false;
};
extern cursor_state_rec cursor_state;
