// The option popup widget.
#include "ui/butn_popup.h"

#include <algorithm>
#include <cmath>

#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/hl_cursor.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

std::vector<std::string> BTN_popup_items(const std::string& items, char separator) {
  // Starts with one empty item, so an empty string gives one empty item and a;b; gives a, b and an
  // empty item.
  std::vector<std::string> out(1);
  for (char c : items) {
    if (c == separator) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// x 30, y 100 give 102430.
int BTN_popup_id(float x, float y) { return int(y * 1024 + x); }

bool BTN_popup(float x, float y, int* selected, const std::string& items, const std::string& label_markup,
               char separator) {
  std::string label, second, help;
  BTN_split_label(label_markup, label, second, help);
  if (items.find('|') != std::string::npos)
    MACIBM_alert(0, "Found | char in text string!", "", "", "", t_crash, "butn", 972);
  const std::vector<std::string> list = BTN_popup_items(items, separator);
  const int n = int(list.size());
  int sel = selected ? *selected : 0;
  // The list always has at least one item, so the clamp is valid; a null selected acts as item 0.
  sel = std::clamp(sel, 0, n - 1);
  if (selected) *selected = sel;

  float widest = 0;
  for (const std::string& it : list) widest = std::max(widest, OGL_string_width(it));
  // At least 20 wide, with the measured width truncated to whole units.
  const float item_w = std::max(20.0f, std::trunc(widest));
  float drawn_w = item_w;
  const int lang = ui_state.lang_index;
  // The strip and label positions use a narrower width for some languages; the press area keeps
  // item_w.
  if (lang == LANG_french || lang == LANG_italian || lang == LANG_spanish) drawn_w = item_w * 0.95f;
  else if (lang == LANG_german || lang == LANG_russian) drawn_w = item_w * 0.9f;
  if (lang != LANG_english && drawn_w <= 20) drawn_w = 20;

  BTN_frame1(10, x + 10, y + 5, drawn_w + 28, 61);
  BTN_draw_label(x - drawn_w / 2 - 5, y, 0, label, 0);
  BTN_draw_label(x + drawn_w / 2 + 30, y, 2, second, 0);

  const int id = BTN_popup_id(x, y);
  const bool inside = std::fabs(ui_state.mouse_x - (x + 10)) <= item_w / 2 + 15 &&
                      std::fabs(ui_state.mouse_y - (y + 3)) <= 5;
  // A press inside opens the popup: its time and position are kept, and mouse_went_down is cleared
  // so widgets later in the frame do not react to it.
  if (ui_state.mouse_went_down && menu_bar.popup_owner != id && inside) {
    ui_state.press_time = frame_clock;
    ui_state.press_x = ui_state.mouse_x;
    ui_state.press_y = ui_state.mouse_y;
    ui_state.mouse_went_down = 0;
    menu_bar.popup_owner = id;
  }
  bool picked = false;
  // An item picked in the menu bar is taken once, then the owner is cleared; a popup whose id is 0
  // never takes a pick.
  if (menu_bar.chosen_owner == id && id != 0) {
    if (selected) *selected = std::clamp(menu_bar.chosen_item, 0, n - 1);
    menu_bar.chosen_owner = 0;
    picked = true;
  }
  // While this popup owns the menu bar, the menu bar draws the list in place of the selected item.
  if (menu_bar.popup_owner == id) {
    mbar_popup(x, y, item_w, list, selected ? *selected : 0);
  } else {
    OGL_draw_string(slot_menu_text, x, y, list[size_t(selected ? *selected : 0)], 9999, 0, 1);
    if (inside) hover_help_text = help;
  }
  return picked;
}
