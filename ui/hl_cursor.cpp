// Cursor and hover help; see hl_cursor.h.
//
//   The help box
#include "ui/hl_cursor.h"

#include <algorithm>
#include <cmath>

#include "graphics/OGL_window.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/interface_geometry.h"
#include "ui/ui_state.h"

std::string hover_help_text;
bool hover_help_was_set = false;
cursor_state_rec cursor_state;

// --- [The help box] ----------------------------------------------------------
hover_box hover_help_layout(size_t text_bytes, float mouse_x, float mouse_y) {
  // Computed in size_t first: a huge text must not wrap an int.
  const size_t lines = std::min<size_t>(text_bytes / 50, 100);
  const float h = std::clamp(static_cast<float>(lines * 10 + 20), 60.0f, 300.0f);
  const float px = OGL_screen.panel_x, py = OGL_screen.panel_y;
  const float win_w = static_cast<float>(OGL_screen.client_width);
  const float win_h = static_cast<float>(OGL_screen.client_height);
  float left = mouse_x - 415;
  if (left < 10 - px)
    left = 10 - px;
  else if (left > win_w - 10 - px - 400)
    left = win_w - 10 - px - 400;
  float bottom = mouse_y + 15;
  if (bottom < 10 - py)
    bottom = 10 - py;
  else if (bottom > win_h - 20 - py - h)
    bottom = win_h - 20 - py - h;
  return {left, bottom, h};
}

void hover_help(int box) {
  const float rest = frame_clock - ui_state.last_move_time;
  if (!hover_help_text.empty() && rest > hover_help_delay) {
    const hover_box b = hover_help_layout(hover_help_text.size(), ui_state.mouse_x, ui_state.mouse_y);
    BTN_frame2(17, b.left - 10, b.bottom - 10, 420, b.height + 20, "", 1.0f);
    OGL_draw_string(slot_help_text, b.left + 3, b.bottom + b.height - 11, hover_help_text, 394.0f, 0, 0);
  }
  hover_help_was_set = !hover_help_text.empty();
  hover_help_text.clear();

  // The cursor.
  int& shape = ui_state.cursor_shape;
  if (rest > cursor_hide_delay && box == 0) shape = 2;
  if (box >= 992 && box <= 999) shape = 0;

  // One hide per show, so the system's display count moves by one each way.
  if (shape >= 2 && cursor_state.system_shown) {
    os_show_cursor(false);
    cursor_state.system_shown = false;
  } else if (shape < 2 && !cursor_state.system_shown) {
    os_show_cursor(true);
    cursor_state.system_shown = true;
  }
  if (shape == 1) {
    cursor_state.shape1_in_use = true;
  } else if (cursor_state.shape1_in_use) {
    cursor_state.shape1_in_use = false;
    os_set_cursor(os_cursor_arrow);
  }

  if (shape < 3) return;
  const ui_geom::cursor_rect* r = ui_geom::find_cursor(shape, ui_state.button_held != 0);
  if (!r) return;
  const int w = r->s1 - r->s0, h = r->t1 - r->t0;
  const float cx = ui_state.mouse_x + 2 - r->hot_x, cy = ui_state.mouse_y - 4 - r->hot_y;
  const float hw = std::floor(w / 2.0f), hh = std::floor(h / 2.0f);
  // The sprite routine centres on (x, y); a cursor of odd size is offset by
  // half a unit so that its quad runs from centre - floor(w/2).
  BTN_sprite(cx - hw + w / 2.0f, cy - hh + h / 2.0f, (r->s0 + r->s1) / 2.0f, (r->t0 + r->t1) / 2.0f,
             w / 2.0f, h / 2.0f, 61);
}
