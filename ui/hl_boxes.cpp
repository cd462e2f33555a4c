// UI boxes.
//
//   State
//   The box table
//   Making a box current
#include "ui/hl_boxes.h"

#include <cmath>

#include "graphics/OGL_back_tex.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/butn_field.h"
#include "ui/hl_cursor.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

// --- [State] -----------------------------------------------------------------
ui_box_rec ui_box;
const int& ui_box_id = ui_box.id;
int splash_active = 0;

// --- [The box table] ---------------------------------------------------------
namespace {
const ui_box_spec box_table[] = {
    {-1, nullptr, 1024, 768, 0},
    {0, nullptr, 0, 0, 0},
    {1, "EULA", 500, 300, 1},
    {2, "Prefs", 700, 380, 1},
    {992, "Livery", 900, 760, 1},
    {993, "Version and Updates", 600, 400, 1},
    {994, "BE ADVISED", 420, 260, 1},
    {995, "SAY INTENTIONS", 300, 166, 1},
    {996, "SAY INTENTIONS", 750, 146, 1},
    {997, "SAY INTENTIONS", 700, 206, 1},
    {998, "Open", 561, 474, 1},
    {999, "Save", 330, 474, 1},
};
}  // namespace

ui_box_spec ui_box_lookup(int id) {
  for (const ui_box_spec& row : box_table)
    if (row.id == id) return row;
  // An id missing from the table gets width 0, so set_ui_box keeps the window's size for it.
  return {id, nullptr, 0, 0, 0};
}

float ui_box_offset(int window_pixels, float panel_units, float ui_scale) {
  // A zero or negative scale is taken as 1, so the division below never divides by zero or flips
  // the sign.
  if (ui_scale <= 0.0f) ui_scale = 1.0f;
  // Half the difference is rounded in pixels, then truncated to units. For example, a 1024-pixel
  // axis, a 420-unit panel and scale 1.5 give (1024 - 630) * 0.5 = 197 pixels, and 197 / 1.5 =
  // 131.33 truncates to 131 units.
  const double pixels = std::round((window_pixels - panel_units * ui_scale) * 0.5);  // half away from 0
  const double units = std::trunc(pixels / ui_scale);
  // A panel wider than the window gives a negative offset, which is pinned to 0 at the window's
  // edge.
  return units < 0.0 ? 0.0f : static_cast<float>(units);
}

// --- [Making a box current] --------------------------------------------------
void set_ui_box(int id) {
  BTN_clear_fields();
  splash_active = 1;
  hover_help(id);
  OGL_set_projection(OGL_whole_window_projection);

  const int win_w = OGL_screen.client_width;
  const int win_h = OGL_screen.client_height;
  ui_box.modal = 0;
  ui_box.width = static_cast<float>(win_w);
  ui_box.height = static_cast<float>(win_h);
  const ui_box_spec spec = ui_box_lookup(id);
  // A spec of 0 x 0 (the wizard page or an unknown id) leaves the window size set just above.
  if (spec.width > 0) {
    ui_box.width = spec.width;
    ui_box.height = spec.height;
  }
  ui_box.modal = spec.modal;
  if (spec.title) LANG_translate(ui_box_title, spec.title, 0);

  BTN_clear_focus();
  mbar_close();
  // The id is stored in the record, in the requested id and on the screen, so every reader sees
  // the same current box.
  ui_box.id = id;
  ui_box.requested = id;
  OGL_screen.ui_box_id = id;

  // A window spanning two screens side by side centres its boxes on the left.
  int w = win_w;
  // Only widths strictly between twice and three times the height are halved. For example, 2560 x
  // 1024 lies between 2048 and 3072, so it centres in 1280 pixels; 2048 x 1024 does not.
  if (2 * win_h < w && w < 3 * win_h) w /= 2;
  const float scale = OGL_screen.ui_scale;
  ui_box.offset_x = ui_box_offset(w, ui_box.width, scale);
  ui_box.offset_y = ui_box_offset(win_h, ui_box.height, scale);
  OGL_screen.panel_x = ui_box.offset_x;
  OGL_screen.panel_y = ui_box.offset_y;

  ui_state.button_held = 0;
  ui_state.mouse_went_down = 0;
  ui_state.wheel = 0;
  mbar_reset_popup();
}
