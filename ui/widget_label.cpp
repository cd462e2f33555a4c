// Label markup: splitting, drawing and hover help.
#include "ui/widget_label.h"

#include "ui/butn.h"
#include "ui/hl_cursor.h"

// The markup and label rules are the push buttons' own (butn).
widget_label widget_split_label(const std::string& markup) {
  widget_label out;
  BTN_split_label(markup, out.label, out.second, out.help);
  return out;
}

void widget_draw_label(float x, float y, int alignment, const std::string& text, bool highlighted) {
  BTN_draw_label(x, y, alignment, text, highlighted ? 1 : 0);
}

void widget_hover_help(const std::string& help) { hover_help_text = help; }
