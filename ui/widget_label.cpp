// Label markup: splitting, drawing and hover help.
#include "ui/widget_label.h"

#include "ui/OGL_font.h"

std::string hover_help_text;

widget_label widget_split_label(const std::string& markup) {
  // One blank directly before and one directly after each '|' and '{' go.
  std::string m;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    const bool before_mark = c == ' ' && i + 1 < markup.size() && (markup[i + 1] == '|' || markup[i + 1] == '{');
    const bool after_mark = c == ' ' && i > 0 && (markup[i - 1] == '|' || markup[i - 1] == '{');
    if (!before_mark && !after_mark) m += c;
  }
  widget_label out;
  const size_t brace = m.rfind('{');
  std::string head = brace == std::string::npos ? m : m.substr(0, brace);
  if (brace != std::string::npos) out.help = m.substr(brace + 1);
  const size_t bar = head.rfind('|');
  if (bar == std::string::npos) {
    out.label = head;
  } else {
    out.label = head.substr(0, bar);
    out.second = head.substr(bar + 1);
  }
  return out;
}

void widget_draw_label(float x, float y, int alignment, const std::string& text, bool highlighted) {
  if (text.empty()) return;
  std::string t = text[0] == '-' ? text.substr(1) : text;
  const uint8_t align = alignment == 0 ? 2 : alignment == 1 ? 1 : 0;
  OGL_draw_string(highlighted ? 95 : 52, x, y - 1, t, 9999, 0, align);
}

void widget_hover_help(const std::string& help) { hover_help_text = help; }
