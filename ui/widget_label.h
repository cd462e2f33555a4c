// Label markup of the fields and popups: "label|second part{help", split
// and drawn; the help goes to the hover help text of the frame.
#pragma once
#include <string>

struct widget_label {
  std::string label, second, help;
};
widget_label widget_split_label(const std::string& markup);
// alignment 0: the text ends at x; 1: centred on x; 2: begins at x.
void widget_draw_label(float x, float y, int alignment, const std::string& text, bool highlighted);
void widget_hover_help(const std::string& help);

// The one help string the hovered widget writes each frame (hl_cursor).
extern std::string hover_help_text;
