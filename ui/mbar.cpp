// The menu layer.
//
//   State and helpers
//   Presses, releases and choices
//   Drawing
//   The popup slot
#include "ui/mbar.h"

#include <cmath>

#include "graphics/OGL_draw.h"
#include "graphics/OGL_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/interface_geometry.h"
#include "ui/ui_state.h"

// --- [State and helpers] -----------------------------------------------------
menu_bar_rec menu_bar;
// Called with an item's command when an item of an ordinary menu is chosen. While it is null, such
// a choice only closes the menu.
void (*menu_item_hook)(int command) = nullptr;

namespace {

template <class R>
bool holds(const R& r, float x, float y) {
  // Inclusive on all four edges. It fits both menus and items because both carry x1, y1, x2 and
  // y2.
  return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2;
}

// The menus vector has its full size only after mbar_init(1). Until then every routine that
// indexes it returns early here or through a size check.
bool menus_exist() { return int(menu_bar.menus.size()) >= mbar_menu_count; }

// A menu without a title has nothing to press: the never-laid-out menus
// keep zero rectangles, which would otherwise swallow a press at (0, 0).
bool pressable(const menu_rec& m) { return !m.title.empty(); }

// Empty rows and rows starting with '-' or '=' can be neither hovered nor chosen. A '-' row is
// drawn as an etched line.
bool choosable(const menu_item& it) { return !it.text.empty() && it.text[0] != '-' && it.text[0] != '='; }

// The first menu among the top-level ones and those of the open menu whose
// rectangle holds the mouse; -1 none.
int menu_under_mouse() {
  // While any box is up the bar ignores the mouse. The loop stops before the popup slot, and only
  // top-level menus or children of the open menu qualify.
  if (!menus_exist() || ui_box_id != 0) return -1;
  for (int i = 0; i < mbar_popup_slot; ++i) {
    const menu_rec& m = menu_bar.menus[i];
    if ((m.parent == -1 || m.parent == menu_bar.open) && pressable(m) &&
        holds(m, ui_state.mouse_x, ui_state.mouse_y))
      return i;
  }
  return -1;
}

// Truncates toward zero, so -2.5 gives -2, not -3.
int16_t trunc16(double v) { return int16_t(std::trunc(v)); }

}  // namespace

// --- [Presses, releases and choices] -----------------------------------------
void mbar_init(int flag) {
  if (flag != 1) return;
  menu_bar.menus.assign(mbar_menu_count, menu_rec());
  menu_bar.open = -1;
}

void mbar_press() {
  int hit = menu_under_mouse();
  if (hit >= 0) {
    // Pressing the open menu's title closes it, and pressing another title opens that one.
    // Clearing mouse_went_down keeps the press from reaching anything else.
    menu_bar.open = (hit == menu_bar.open) ? -1 : hit;
    ui_state.press_time = frame_clock;
    ui_state.press_x = ui_state.mouse_x;
    ui_state.press_y = ui_state.mouse_y;
    ui_state.mouse_went_down = 0;
    return;
  }
  // A press on an item chooses it at once; a press elsewhere closes the menu.
  if (!mbar_item_at()) menu_bar.open = -1;
}

void mbar_release() {
  int hit = menu_under_mouse();
  if (hit >= 0) {
    if (hit == menu_bar.open) menu_bar.open = -1;
    return;
  }
  // A release over an item chooses it, so press, drag and release picks an item.
  mbar_item_at();
}

int mbar_item_at() {
  if (menu_bar.open < 0 || menu_bar.open >= int(menu_bar.menus.size())) return 0;
  const menu_rec& m = menu_bar.menus[menu_bar.open];
  for (size_t i = 0; i < m.items.size(); ++i) {
    const menu_item& it = m.items[i];
    if (!choosable(it) || !holds(it, ui_state.mouse_x, ui_state.mouse_y)) continue;
    // A popup choice is only recorded, with its owner, for the owner to collect. popup_owner is
    // cleared so the next popup starts fresh.
    if (menu_bar.open == mbar_popup_slot) {
      menu_bar.chosen_item = int(i);
      menu_bar.chosen_owner = menu_bar.popup_owner;
      menu_bar.popup_owner = 0;
    } else if (menu_item_hook) {
      menu_item_hook(it.command);
    }
    menu_bar.open = -1;
    ui_state.mouse_went_down = 0;
    return 1;
  }
  return 0;
}

bool mbar_over_title() {
  if (menu_bar.open < 0 || !menus_exist()) return false;
  for (int i = 0; i < mbar_menu_count; ++i) {
    const menu_rec& m = menu_bar.menus[i];
    if (m.parent == -1 && i != menu_bar.open && pressable(m) && holds(m, ui_state.mouse_x, ui_state.mouse_y))
      return true;
  }
  return false;
}

void mbar_close() { menu_bar.open = -1; }

// --- [Drawing] ---------------------------------------------------------------
void mbar_draw_bar() {
  // The bar is drawn only while an ordinary menu is open, never for the popup.
  if (menu_bar.open < 0 || menu_bar.open == mbar_popup_slot || !menus_exist()) return;
  const float w = float(OGL_screen.client_width), h = float(OGL_screen.client_height);
  BTN_frame1(0, w * 0.5f, h - 9, w, 61);
  for (int i = 0; i < mbar_popup_slot; ++i) {
    const menu_rec& m = menu_bar.menus[i];
    if (m.parent == -1 && !m.title.empty())
      OGL_draw_string(slot_menu_text, m.x1 + 10.0f, m.y1 + 5.0f, m.title, 9999, 0, 0);
  }
}

void mbar_draw_menu() {
  if (menu_bar.open < 0 || menu_bar.open >= int(menu_bar.menus.size())) return;
  const menu_rec& m = menu_bar.menus[menu_bar.open];
  const bool popup = menu_bar.open == mbar_popup_slot;
  // The bounds start inverted and grow over the non-empty items. With none at all the frame
  // collapses to zero size.
  float left = 9999, bottom = 9999, right = 0, top = 0;
  bool any = false;
  for (const menu_item& it : m.items) {
    if (it.text.empty()) continue;
    any = true;
    if (it.x1 < left) left = it.x1;
    if (it.x2 > right) right = it.x2;
    if (it.y1 < bottom) bottom = it.y1 - 2.0f;
    if (it.y2 > top) top = it.y2 + 2.0f;
  }
  if (!any) left = bottom = right = top = 0;
  const menu_item* hover = nullptr;
  for (const menu_item& it : m.items) {
    // The top row of each item is left out, so two rows sharing an edge never both highlight. The
    // last match wins.
    if (choosable(it) && it.x1 <= ui_state.mouse_x && ui_state.mouse_x <= it.x2 && it.y1 <= ui_state.mouse_y &&
        ui_state.mouse_y <= it.y2 - 1)
      hover = &it;
  }
  BTN_frame2(20, left, bottom, right - left, top - bottom, "", 1.0f);
  if (m.parent == -1 && !popup) OGL_draw_rect(slot_highlight, 0.25f, m.x1, m.y1, m.x2 - m.x1, m.y2 - m.y1);
  if (hover)
    OGL_draw_rect(slot_highlight, 0.25f, hover->x1, hover->y1, hover->x2 - hover->x1, hover->y2 - hover->y1);
  for (size_t i = 1; i < m.items.size(); ++i) {
    const menu_item& it = m.items[i];
    // An item whose x1 differs from the previous item's starts a new column. A dark and light line
    // pair marks its left edge across the menu's full height.
    if (it.text.empty() || it.x1 == m.items[i - 1].x1) continue;
    OGL_draw_line(slot_etch_dark, 1.0f, it.x1 - 1.0f, bottom - 1, it.x1 - 1.0f, top);
    OGL_draw_line(slot_etch_light, 1.0f, it.x1, top, it.x1, bottom - 1);
  }
  for (const menu_item& it : m.items) {
    if (it.text.empty()) continue;
    if (it.text[0] == '-') {
      OGL_draw_line(slot_etch_dark, 1.0f, it.x1, it.y1 + 1.0f, it.x2 - 1.0f, it.y1 + 1.0f);
      OGL_draw_line(slot_etch_light, 1.0f, it.x1, it.y1, it.x2 - 1.0f, it.y1);
    } else {
      // Text is inset 3 units in popups and 18 in ordinary menus.
      OGL_draw_string(slot_menu_text, it.x1 + (popup ? 3.0f : 18.0f), it.y1 + 2.0f, it.text, 9999, 0, 0);
    }
  }
  // The submenu arrow at each submenu's row.
  const ui_geom::sprite_rect& a = ui_geom::submenu_arrow;
  for (int i = 0; i < int(menu_bar.menus.size()); ++i) {
    const menu_rec& sub = menu_bar.menus[i];
    if (sub.parent != menu_bar.open || i == menu_bar.open) continue;
    // The arrow is placed at the submenu's own y1, so each submenu's rectangle must be laid out at
    // its row in the parent.
    BTN_sprite(right - 8, sub.y1 + 6.0f, a.s_centre, a.t_centre, a.half_w, a.half_h, 61);
  }
}

// --- [The popup slot] --------------------------------------------------------
void mbar_popup(float x, float y, float width, const std::vector<std::string>& items, int selection) {
  if (!menus_exist() || items.empty()) return;
  const int n = int(items.size());
  // The shift belongs to one owner and starts at 0 whenever another owner opens the popup.
  if (menu_bar.shift_owner != menu_bar.popup_owner) {
    menu_bar.shift_owner = menu_bar.popup_owner;
    menu_bar.popup_shift = 0;
  }
  menu_rec& m = menu_bar.menus[mbar_popup_slot];
  menu_bar.open = mbar_popup_slot;
  m.parent = -1;
  // The row shown at y: the selection moved by the shift, inside the list.
  int s = selection + menu_bar.popup_shift;
  if (s < 0) s = 0;
  if (s > n - 1) s = n - 1;
  m.x1 = int16_t(trunc16(x - width * 0.5) - 2);
  m.x2 = int16_t(trunc16(x + width * 0.5) + 4);
  // For example, with n = 5, selection 1 and shift 0, s = 1. Row i then sits at y - (i - 1) * row
  // height - 3, so row 1 lands at y - 3 and row 0 one row higher.
  m.y1 = trunc16(y - (n - 1 - s) * double(mbar_row_height));
  // The height counts 12 per row, not mbar_row_height.
  m.y2 = int16_t(m.y1 + n * 12);
  m.items.resize(size_t(n));
  bool below = false, above = false;
  for (int i = 0; i < n; ++i) {
    menu_item& it = m.items[size_t(i)];
    it.text = items[size_t(i)];
    it.command = 0;
    it.x1 = m.x1;
    it.x2 = m.x2;
    it.y1 = trunc16(y - (i - s) * double(mbar_row_height) - 3);
    it.y2 = trunc16(y - (i - s) * double(mbar_row_height) + 12 - 3);
    if (it.y1 < 0) below = true;
    if (it.y2 > ui_box.height) above = true;
  }
  // One row per frame toward the inside; a list taller than the box stays.
  if (below && !above && s < n - 1) ++menu_bar.popup_shift;
  else if (above && !below && s > 0) --menu_bar.popup_shift;
}

void mbar_reset_popup() {
  if (int(menu_bar.menus.size()) <= mbar_popup_slot) return;
  menu_rec& m = menu_bar.menus[mbar_popup_slot];
  // Only the rectangle is cleared; the items and the open menu stay as they are.
  m.x1 = m.y1 = m.x2 = m.y2 = -1;
}
