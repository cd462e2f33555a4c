// The menu layer: a fixed array of menus, at most one open at a time, hit
// tests of presses and releases against titles and items, the bar strip and
// the open menu, and the popup slot lent to the option popup widget.
//
//   Records
//   Presses, releases and choices
//   Drawing
//   The popup slot
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// --- [Records] ---------------------------------------------------------------
struct menu_item {
  std::string text;  // "-..." separator, "=..." shown but never chosen
  int command = 0;   // handed to menu_item_hook when chosen
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct menu_rec {
  std::string title;
  int parent = -1;  // -1 top level, else the menu holding this submenu
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<menu_item> items;
};

constexpr int mbar_menu_count = 1520;
constexpr int mbar_popup_slot = 1519;
constexpr float mbar_row_height = 12.0f;

struct menu_bar_rec {
  std::vector<menu_rec> menus;
  int open = -1;          // open menu, -1 none, mbar_popup_slot for the popup
  int popup_owner = 0;    // id of the popup widget whose list is open
  int chosen_owner = 0;   // id of the popup widget whose item was just picked
  int chosen_item = 0;
  // Rows the open popup list is moved by to stay inside the box; the
  // widget's own selection is never changed by the layout.
  int popup_shift = 0;
  int shift_owner = 0;
};
extern menu_bar_rec menu_bar;

// The application's command hook; null does nothing.
extern void (*menu_item_hook)(int command);

// --- [Presses, releases and choices] -----------------------------------------
void mbar_init(int flag);
void mbar_press();
void mbar_release();
int mbar_item_at();
bool mbar_over_title();
// No menu open (the UI box switch).
void mbar_close();

// --- [Drawing] ---------------------------------------------------------------
void mbar_draw_bar();
void mbar_draw_menu();

// --- [The popup slot] --------------------------------------------------------
// Lays the items out around (x, y) with the selected row at y, shifted as
// far as it takes to stay inside the current box, and opens the slot.
void mbar_popup(float x, float y, float width, const std::vector<std::string>& items, int selection);
void mbar_reset_popup();
