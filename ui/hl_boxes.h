// UI boxes: the current box (the splash screen, the wizard page or a modal
// panel centred in the window), its size, title, modal flag and panel offset.
//
//   The current box
//   The box table
//   Making a box current
#pragma once

// --- [The current box] -------------------------------------------------------
struct ui_box_rec {
  int id = -1;             // -1 splash, 0 wizard page, 1, 2, 992-999 modal
  int requested = -1;
  int modal = 0;
  float width = 0, height = 0;      // panel size, UI units
  float offset_x = 0, offset_y = 0; // panel offset, UI units, never negative
  int last_move_box = 0;            // box of the last mouse move
};
extern ui_box_rec ui_box;
// Read-only alias of ui_box.id.
extern const int& ui_box_id;
// 1 once any box was made current; the progress screen draws only then.
extern int splash_active;

// --- [The box table] ---------------------------------------------------------
struct ui_box_spec {
  int id;
  const char* title;  // translation key, null for none
  float width, height;  // 0 x 0: the window's size
  int modal;
};
// The table's row for an id; ids it does not name get the window's size, no
// title and no modal flag.
ui_box_spec ui_box_lookup(int id);
// True for the alert and question boxes 994 to 999.
inline bool ui_box_is_alert(int id) { return id >= 994 && id <= 999; }

// The panel offset of one axis: centred, in whole pixels, then whole UI
// units, never negative.
float ui_box_offset(int window_pixels, float panel_units, float ui_scale);

// --- [Making a box current] --------------------------------------------------
// Fixes the box's size, title, modal flag and panel offset from the window's
// size and UI scale, and clears the per-box input and widget state.
void set_ui_box(int id);
