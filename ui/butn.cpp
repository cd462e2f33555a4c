// Widgets cut from the interface atlas; see butn.h.
//
//   Shared state and the textured quad
//   Labels
//   Sprites and corner arrows
//   Strips
//   Nine-part frames, box backgrounds, panels
//   Buttons, check boxes, radio buttons
#include "ui/butn.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_draw.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "graphics/tman.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "ui/OGL_font.h"
#include "ui/hl_boxes.h"
#include "ui/hl_cursor.h"
#include "ui/interface_geometry.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

using namespace ui_geom;

// --- [Shared state and the textured quad] ------------------------------------
namespace {

// Push buttons and check boxes ignore the mouse while a menu is open.
bool menu_open() { return menu_bar.open != -1; }

bool mouse_in(float x0, float x1, float y0, float y1) {
  return ui_state.mouse_x >= x0 && ui_state.mouse_x <= x1 && ui_state.mouse_y >= y0 &&
         ui_state.mouse_y <= y1;
}

// Four components always: a three-component colour may keep the alpha of a
// translucent draw before it (see OGL_draw).
void set_slot_colour(int slot, float alpha) {
  if (slot < 0 || slot >= OGL_colors::slot_count) slot = 0;
  const float* c = ogl_colors.slots[slot];
  float r = c[0], g = c[1], b = c[2], a = alpha > 0.99f ? 1.0f : alpha;
  ogl_colors.filter(r, g, b, a, slot > 42);
  glColor4f(r, g, b, a);
}

// The state every atlas drawing needs: one texture unit, blending, no fog,
// lighting or depth; the picture bound on unit 0 with modulation.
void begin_atlas(int texture, int slot, float alpha) {
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
  tex_manager.bind(texture, 0, 0);
  set_slot_colour(slot, alpha);
}

// One quad in panel units (the panel offset is added here), texture
// coordinates in texels of a picture of the given size.
void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
          float tex_w, float tex_h) {
  const float px = OGL_screen.panel_x, py = OGL_screen.panel_y;
  s0 /= tex_w, s1 /= tex_w, t0 /= tex_h, t1 /= tex_h;
  glTexCoord2f(s0, t0);
  glVertex2f(x0 + px, y0 + py);
  glTexCoord2f(s0, t1);
  glVertex2f(x0 + px, y1 + py);
  glTexCoord2f(s1, t1);
  glVertex2f(x1 + px, y1 + py);
  glTexCoord2f(s1, t0);
  glVertex2f(x1 + px, y0 + py);
}

// Sprites and cursors go through the textured-quad primitive: opaque,
// blended, one unit, modulated, on the interface atlas.
void atlas_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                int slot) {
  s0 /= atlas_size, s1 /= atlas_size, t0 /= atlas_size, t1 /= atlas_size;
  OGL_draw_tex_quad(BTN_tex_interface, slot, 1.0f, x0, y0, s0, t0, x0, y1, s0, t1, x1, y1, s1, t1, x1, y0, s1,
                    t0, 1, OGL_blend_on, 0);
}

float box_width() { return ui_box.width; }
float box_height() { return ui_box.height; }

// A strip or frame drawn from an absurd width would emit millions of quads
// (and a NaN or huge count does not fit an int); no box is anywhere near
// this many tiles wide.
constexpr int max_tiles = 4096;
int tile_count(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= max_tiles ? max_tiles : static_cast<int>(v);
}

}  // namespace

// --- [Labels] ----------------------------------------------------------------
void BTN_split_label(const std::string& markup, std::string& label, std::string& second,
                     std::string& help) {
  std::string s;
  s.reserve(markup.size());
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    const bool before_mark = i + 1 < markup.size() && (markup[i + 1] == '|' || markup[i + 1] == '{');
    const bool after_mark = i > 0 && (markup[i - 1] == '|' || markup[i - 1] == '{');
    if (c == ' ' && (before_mark || after_mark)) continue;
    s += c;
  }
  const size_t bar = s.rfind('|');
  size_t brace = s.rfind('{');
  // A '{' before the last '|' belongs to the second part, not to a help.
  if (brace != std::string::npos && bar != std::string::npos && brace < bar) brace = std::string::npos;
  const size_t label_end = bar != std::string::npos ? bar : brace != std::string::npos ? brace : s.size();
  label = s.substr(0, label_end);
  second.clear();
  if (bar != std::string::npos) {
    const size_t end = brace != std::string::npos ? brace : s.size();
    second = s.substr(bar + 1, end - bar - 1);
  }
  help = brace != std::string::npos ? s.substr(brace + 1) : std::string();
}

BTN_label_break BTN_find_label_break(const std::string& text, int alignment) {
  const size_t len = text.size();
  if (alignment == 1 || len <= 12) return {};
  const long half = static_cast<long>(len / 2);
  long s = 0;
  size_t first = 0;
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c != ' ' && c != '-' && c != '/') continue;
    const long li = static_cast<long>(i);
    if (std::labs(li - half) < std::labs(s - half)) {
      first = c == ' ' ? i : i + 1;
      s = li + 1;
    }
  }
  if (first > 0 && first < len - 1 && s > 0 && static_cast<size_t>(s) < len - 1)
    return {first, static_cast<size_t>(s)};
  return {};
}

void BTN_draw_label(float x, float y, int alignment, const std::string& text, int highlighted) {
  if (text.empty()) return;
  std::string t = text;
  BTN_label_break brk;
  if (t[0] == '-')
    t.erase(0, 1);  // no break limit
  else
    brk = BTN_find_label_break(t, alignment);
  // Label alignment 0 ends at x, 2 begins at x; the text routine is the
  // other way round.
  const uint8_t align = alignment == 0 ? 2 : alignment == 2 ? 0 : 1;
  const int slot = highlighted ? 95 : 52;
  if (brk.first_len == 0) {
    OGL_draw_string(slot, x, y - 1, t, 9999.0f, 0, align);
    return;
  }
  OGL_draw_string(slot, x, y + 4, t.substr(0, brk.first_len), 9999.0f, 0, align);
  OGL_draw_string(slot, x, y - 6, t.substr(brk.second_start), 9999.0f, 0, align);
}

// --- [Sprites and corner arrows] ---------------------------------------------
void BTN_sprite(float x, float y, float ax, float ay, float half_w, float half_h, int slot) {
  atlas_quad(x - half_w, y - half_h, x + half_w, y + half_h, ax - half_w, ay - half_h, ax + half_w,
             ay + half_h, slot);
}

int BTN_corner_arrows(int pressed_look) {
  const sprite_rect& r = pressed_look ? corner_arrow_pressed : corner_arrow_normal;
  const float cy = box_height() - 10;
  for (float cx : {16.0f, box_width() - 16}) {
    BTN_sprite(cx, cy, r.s_centre, r.t_centre, r.half_w, r.half_h, 61);
    if (ui_state.mouse_went_down && std::fabs(ui_state.mouse_x - cx) <= 9 &&
        std::fabs(ui_state.mouse_y - cy) <= 9)
      return 1;
  }
  return 0;
}

// --- [Strips] ----------------------------------------------------------------
void BTN_frame1(int style, float x, float y, float width, int slot) {
  if (OGL_looking()) return;
  const strip_style* st = find_strip(style);
  if (!st) {
    MACIBM_alert(ui_box.id, "Bad BTN_frame1 call!", "", "", "", t_crash, "butn", 517);
    return;
  }
  x = std::round(x);
  width = std::round(width / 2) * 2;
  if (style == 9 || style == 10) width += 4;
  if (style == 0 || style == 1) y -= 3;

  const bool elements = st->image == on_elements;
  const float tw = elements ? elements_width : atlas_size;
  const float th = elements ? elements_height : atlas_size;
  begin_atlas(elements ? BTN_tex_elements : BTN_tex_interface, slot, 1.0f);

  const float cap = st->cap, mid = st->source_width - 2.0f * st->cap;
  const float x0 = x - width / 2, x1 = x + width / 2;
  const float y0 = y - st->height / 2.0f, y1 = y + st->height / 2.0f;
  const float s0 = st->s_origin, t0 = st->t_origin, t1 = st->t_origin + st->height;
  glBegin(GL_QUADS);
  quad(x0, y0, x0 + cap, y1, s0, t0, s0 + cap, t1, tw, th);
  const float m0 = x0 + cap, m1 = x1 - cap;
  if (mid <= 0) {
    quad(m0, y0, m1, y1, s0 + cap, t0, s0 + cap, t1, tw, th);
  } else {
    const int tiles = tile_count((width - 2 * cap) / mid) + 1;
    for (int i = 0; i < tiles; ++i) {
      const float a = m0 + i * mid;
      const float b = std::min(a + mid, m1);
      if (b < a) break;
      const float sb = s0 + cap + std::clamp(b - a, 0.0f, mid);
      quad(a, y0, b, y1, s0 + cap, t0, sb, t1, tw, th);
    }
  }
  quad(x1 - cap, y0, x1, y1, s0 + st->source_width - cap, t0, s0 + st->source_width, t1, tw, th);
  glEnd();
}

// --- [Nine-part frames, box backgrounds, panels] -----------------------------
namespace {

// Cuts [0, length) into a first band, repeated middles and a last band, as
// (start, end, texel start, texel end) spans along one axis.
struct span {
  float a, b, ta, tb;
};
void nine_spans(float length, float first, float last, float source, std::vector<span>& out) {
  out.clear();
  out.push_back({0, first, 0, first});
  const float mid = source - first - last;
  if (mid > 0) {
    const int n = tile_count((length - first - last) / mid) + 1;
    for (int i = 0; i < n; ++i) {
      const float a = first + i * mid;
      const float b = std::min(a + mid, length - last);
      if (b < a) break;
      out.push_back({a, b, first, first + (b - a)});
    }
  }
  out.push_back({length - last, length, source - last, source});
}

}  // namespace

void BTN_frame2(int style, float x, float y, float width, float height, const std::string& title,
                float alpha) {
  if (OGL_looking()) return;
  const frame_style* f = find_frame(style);
  if (!f) {
    MACIBM_alert(ui_box.id, "Bad BTN_frame2 call!", "", "", "", t_crash, "butn", 582);
    return;
  }
  const bool elements = f->image == on_elements;
  const float tw = elements ? elements_width : atlas_size;
  const float th = elements ? elements_height : atlas_size;
  const float x0 = x - f->left, y0 = y - f->below;
  const float w2 = width + 2.0f * f->left, h2 = height + f->below + f->above;

  std::vector<span> cols, rows;
  nine_spans(w2, f->side_band, f->side_band, f->size, cols);
  nine_spans(h2, f->bottom_band, f->top_band, f->size, rows);
  begin_atlas(elements ? BTN_tex_elements : BTN_tex_interface, 61, alpha);
  glBegin(GL_QUADS);
  for (const span& r : rows)
    for (const span& c : cols)
      quad(x0 + c.a, y0 + r.a, x0 + c.b, y0 + r.b, f->s_origin + c.ta, f->t_origin + r.ta,
           f->s_origin + c.tb, f->t_origin + r.tb, tw, th);
  glEnd();
  if (alpha <= 0.99f) glColor4f(1, 1, 1, 1);  // opaque again for three-component callers

  if (!title.empty()) {
    const float ty = y + height - (style == 14 ? 13.0f : 16.0f);
    const float tx = style == 23 ? x + 10 : x + width / 2 - OGL_string_width(title) / 2;
    const int slot = style == 18 ? 56 : style == 14 ? 49 : 52;
    OGL_draw_string(slot, tx, ty, title, 9999.0f, 0, 0);
  }
  if (style == 14 && ui_box.id != 0 && !ui_box_is_alert(ui_box.id)) BTN_corner_arrows(0);
}

void BTN_window(int kind, int inner_style) {
  const float w = box_width(), h = box_height();
  BTN_frame2(kind == 0 ? 15 : 14, 0, 0, w, h, ui_box_title, 1.0f);
  if (inner_style == 1)
    BTN_frame1(1, w / 2, h - 50, w, 61);
  else if (inner_style != 24)
    BTN_frame2(inner_style, 10, 10, w - 20, h - 40, "", 1.0f);
}

void BTN_panel(float bottom_margin, int style, float x, float y, float width, float height,
               const std::string& title, float* right, float* top) {
  if (x < 0) x = 10;
  if (y < 0) y = 10;
  if (width < 0) width = box_width() - 10 - x;
  if (height < 0) height = box_height() - 28 - y - bottom_margin;
  BTN_frame2(style, x, y, width, height, title, 1.0f);
  if (right) *right = x + width + 10;
  if (top) *top = y + height + 10;
}

// --- [Buttons, check boxes, radio buttons] -----------------------------------
int BTN_push(float x, float y, float width, int selected, int mode, const std::string& markup,
             const char* second_text) {
  std::string label, second, help;
  BTN_split_label(markup, label, second, help);
  if (width <= 0) width = OGL_string_width(label) + 21;
  BTN_frame1(2, x, y, width, 61);
  if (selected) BTN_frame1(3, x, y, width, 61);
  BTN_draw_label(x, y - 3, 1, label, mode == 2 && selected);
  if (second_text && std::string(second_text) != "-")
    OGL_draw_string(slot_field_text, x + width / 2 + 10, y + 7, second_text, 500.0f, 0, 0);

  if (menu_open() || !mouse_in(x - width / 2, x + width / 2, y - 10, y + 10)) return 0;
  hover_help_text = help;
  if (!ui_state.mouse_went_down) return 0;
  if (!selected && mode != 0) {
    // The pressed look, shown even when the page leaves at once.
    BTN_frame1(3, x, y, width, 61);
    BTN_draw_label(x, y - 3, 1, label, 0);
    OGL_present_frame();
  }
  return 1;
}

int BTN_check(float x, float y, int* value, const std::string& markup, int round_style) {
  std::string label, second, help;
  BTN_split_label(markup, label, second, help);
  const sprite_rect& box = round_style ? check_round_empty : check_square_empty;
  const sprite_rect& mark = round_style ? check_round_mark : check_square_mark;
  BTN_sprite(x, y + 3, box.s_centre, box.t_centre, box.half_w, box.half_h, 61);
  if (value && *value) BTN_sprite(x, y + 3, mark.s_centre, mark.t_centre, mark.half_w, mark.half_h, 61);
  BTN_draw_label(x - 12, y, 0, label, 0);
  BTN_draw_label(x + 12, y, 2, second, 0);

  if (menu_open() || !mouse_in(x - 8, x + 8, y - 4, y + 12)) return 0;
  hover_help_text = help;
  if (!ui_state.mouse_went_down) return 0;
  if (value) *value = *value == 0 ? 1 : 0;
  return 1;
}

int BTN_radio(float x, float y, int* value, int own, const std::string& markup) {
  int on = value && *value == own;
  const int pressed = BTN_check(x, y, &on, markup, 1);
  if (on && value) *value = own;
  return pressed;
}
