// Draws the pictures the program embeds: the interface atlas, the
// background, the map and the six per-language button pictures. Run by the
// build; the rectangles come from ui/interface_geometry.h, so every strip,
// frame, sprite and cursor the widgets cut out has its art here.
//
//   usage: make_images <output folder> <bold face .ttf>
//
//   Canvas and painting
//   Text through FreeType
//   PNG output
//   Interface atlas
//   Element buttons
//   Background and map
//   Main
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/interface_geometry.h"

using namespace ui_geom;

namespace {

// --- [Canvas and painting] ---------------------------------------------------
struct rgba {
  uint8_t r, g, b, a;
};
constexpr rgba with_alpha(rgba c, uint8_t a) { return {c.r, c.g, c.b, a}; }
rgba mix(rgba a, rgba b, float f) {
  auto m = [f](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (static_cast<float>(y) - x) * f));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Pixels are stored top row first, as PNG has them; the painting routines
// take x and t with t counted from the bottom, as the widgets address texels.
struct canvas {
  int w, h;
  std::vector<uint8_t> px;
  canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}

  uint8_t* at_top(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
  // Source-over with coverage; t counted from the bottom.
  void blend(int x, int t, rgba c, float coverage = 1.0f) {
    if (x < 0 || x >= w || t < 0 || t >= h || coverage <= 0.0f) return;
    uint8_t* p = at_top(x, h - 1 - t);
    const float sa = (c.a / 255.0f) * std::min(coverage, 1.0f);
    const float da = p[3] / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    if (oa <= 0.0f) return;
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
      const float v = (src[i] * sa + p[i] * da * (1.0f - sa)) / oa;
      p[i] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
    }
    p[3] = static_cast<uint8_t>(std::lround(oa * 255.0f));
  }
  void set(int x, int t, rgba c) {
    if (x < 0 || x >= w || t < 0 || t >= h) return;
    uint8_t* p = at_top(x, h - 1 - t);
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
  void clear_rect(int x0, int t0, int x1, int t1) {
    for (int t = t0; t < t1; ++t)
      for (int x = x0; x < x1; ++x) set(x, t, {0, 0, 0, 0});
  }
};

// Distance from (px, py) to the rounded rectangle [x0, x1) x [y0, y1) with
// corner radius r; negative inside.
float rounded_box_distance(float px, float py, float x0, float y0, float x1, float y1, float r) {
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  const float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
  const float dx = std::fabs(px - cx) - hx, dy = std::fabs(py - cy) - hy;
  const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - r;
}

// A filled rounded box with a border and a vertical gradient (top colour to
// bottom colour), so it stays uniform across: strips and frames repeat
// their middle texels sideways.
struct box_look {
  rgba top, bottom, border;
  float radius;
  float border_width;
};
void paint_box(canvas& c, float x0, float t0, float x1, float t1, const box_look& look) {
  for (int t = static_cast<int>(std::floor(t0)); t < static_cast<int>(std::ceil(t1)); ++t) {
    for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
      const float d = rounded_box_distance(x + 0.5f, t + 0.5f, x0, t0, x1, t1, look.radius);
      const float inside = std::clamp(0.5f - d, 0.0f, 1.0f);
      if (inside <= 0.0f) continue;
      const float f = (t1 - (t + 0.5f)) / std::max(t1 - t0, 1.0f);  // 0 at top
      rgba fill = mix(look.top, look.bottom, std::clamp(f, 0.0f, 1.0f));
      const float ring = std::clamp(d + look.border_width + 0.5f, 0.0f, 1.0f);
      c.blend(x, t, mix(fill, look.border, ring), inside);
    }
  }
}

// A soft shadow under a box: alpha fades with the distance outside it.
void paint_shadow(canvas& c, float x0, float t0, float x1, float t1, float radius, float spread,
                  int cx0, int ct0, int cx1, int ct1) {
  for (int t = ct0; t < ct1; ++t)
    for (int x = cx0; x < cx1; ++x) {
      const float d = rounded_box_distance(x + 0.5f, t + 0.5f, x0, t0, x1, t1, radius);
      if (d <= 0.0f || d >= spread) continue;
      const float a = 0.45f * (1.0f - d / spread);
      c.blend(x, t, {0, 0, 0, 255}, a * a);
    }
}

// A thick line with round ends.
void paint_line(canvas& c, float ax, float at, float bx, float bt, float width, rgba col) {
  const int x0 = static_cast<int>(std::floor(std::min(ax, bx) - width));
  const int x1 = static_cast<int>(std::ceil(std::max(ax, bx) + width));
  const int t0 = static_cast<int>(std::floor(std::min(at, bt) - width));
  const int t1 = static_cast<int>(std::ceil(std::max(at, bt) + width));
  const float vx = bx - ax, vt = bt - at;
  const float len2 = std::max(vx * vx + vt * vt, 1e-6f);
  for (int t = t0; t <= t1; ++t)
    for (int x = x0; x <= x1; ++x) {
      const float px = x + 0.5f - ax, pt = t + 0.5f - at;
      const float k = std::clamp((px * vx + pt * vt) / len2, 0.0f, 1.0f);
      const float dx = px - k * vx, dt = pt - k * vt;
      const float d = std::sqrt(dx * dx + dt * dt);
      c.blend(x, t, col, std::clamp(width * 0.5f - d + 0.5f, 0.0f, 1.0f));
    }
}

void paint_disc(canvas& c, float cx, float ct, float radius, rgba col) {
  for (int t = static_cast<int>(ct - radius - 1); t <= static_cast<int>(ct + radius + 1); ++t)
    for (int x = static_cast<int>(cx - radius - 1); x <= static_cast<int>(cx + radius + 1); ++x) {
      const float d = std::hypot(x + 0.5f - cx, t + 0.5f - ct) - radius;
      c.blend(x, t, col, std::clamp(0.5f - d, 0.0f, 1.0f));
    }
}

// A filled polygon (even-odd), 4 x 4 samples a pixel.
void paint_polygon(canvas& c, const std::vector<std::pair<float, float>>& pts, rgba col) {
  float minx = 1e9f, maxx = -1e9f, mint = 1e9f, maxt = -1e9f;
  for (auto& p : pts) {
    minx = std::min(minx, p.first), maxx = std::max(maxx, p.first);
    mint = std::min(mint, p.second), maxt = std::max(maxt, p.second);
  }
  for (int t = static_cast<int>(std::floor(mint)); t < static_cast<int>(std::ceil(maxt)); ++t)
    for (int x = static_cast<int>(std::floor(minx)); x < static_cast<int>(std::ceil(maxx)); ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float px = x + (sx + 0.5f) / 4, pt = t + (sy + 0.5f) / 4;
          bool in = false;
          for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const auto& a = pts[i];
            const auto& b = pts[j];
            if ((a.second > pt) != (b.second > pt) &&
                px < (b.first - a.first) * (pt - a.second) / (b.second - a.second) + a.first)
              in = !in;
          }
          hits += in;
        }
      c.blend(x, t, col, hits / 16.0f);
    }
}

void paint_outlined_polygon(canvas& c, const std::vector<std::pair<float, float>>& pts, rgba fill,
                            rgba line) {
  paint_polygon(c, pts, fill);
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
    paint_line(c, pts[j].first, pts[j].second, pts[i].first, pts[i].second, 1.2f, line);
}

// --- [Text through FreeType] -------------------------------------------------
struct font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

// Decodes UTF-8 into code points; a broken sequence becomes U+FFFD.
std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool set_size(font& f, float pixels) {
  return FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(pixels * 64), 72, 72) == 0;
}

float text_width(font& f, const std::string& text) {
  float w = 0;
  for (uint32_t cp : code_points(text))
    if (FT_Load_Char(f.face, cp, FT_LOAD_DEFAULT) == 0) w += f.face->glyph->advance.x / 64.0f;
  return w;
}

// Height above the baseline of a capital letter at the current size.
float cap_height(font& f) {
  if (FT_Load_Char(f.face, 'H', FT_LOAD_DEFAULT) != 0) return 0;
  return f.face->glyph->metrics.horiBearingY / 64.0f;
}

// Draws the text with its baseline at picture row base_top (counted from
// the top), starting at x.
void paint_text(canvas& c, font& f, const std::string& text, float x, int base_top, rgba col) {
  float pen = x;
  for (uint32_t cp : code_points(text)) {
    if (FT_Load_Char(f.face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int left = static_cast<int>(std::lround(pen)) + g->bitmap_left;
    const int top = base_top - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned colx = 0; colx < bm.width; ++colx) {
        const uint8_t v = bm.buffer[row * bm.pitch + colx];
        if (!v) continue;
        const int y = top + static_cast<int>(row);
        c.blend(left + static_cast<int>(colx), c.h - 1 - y, col, v / 255.0f);
      }
    pen += g->advance.x / 64.0f;
  }
}

// --- [PNG output] ------------------------------------------------------------
// Writes beside the target and renames, so a failed run leaves no half file.
bool write_png(const std::string& path, const canvas& c) {
  const std::string tmp = path + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "wb");
  if (!fp) {
    std::fprintf(stderr, "make_images: cannot write %s\n", tmp.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    std::remove(tmp.c_str());
    std::fprintf(stderr, "make_images: PNG error on %s\n", path.c_str());
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, c.w, c.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < c.h; ++y) png_write_row(png, &c.px[size_t(y) * c.w * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(fp) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "make_images: cannot finish %s\n", path.c_str());
    return false;
  }
  return true;
}

// --- [Interface atlas] -------------------------------------------------------
// The palette: light panels, dark text (the text slots are dark), blue
// accents. Widgets modulate the atlas with white (slot 61), so these are the
// colours on screen.
constexpr rgba ink_dark = {18, 22, 32, 255};
constexpr rgba panel_light = {236, 239, 244, 255};
constexpr rgba panel_mid = {214, 220, 230, 255};
constexpr rgba border_dark = {92, 102, 120, 255};
constexpr rgba accent = {70, 130, 220, 255};
constexpr rgba accent_dark = {40, 80, 160, 255};
constexpr rgba white = {255, 255, 255, 255};

void paint_strip(canvas& c, const strip_style& s) {
  const float x0 = s.s_origin, x1 = s.s_origin + s.source_width;
  const float t0 = s.t_origin, t1 = s.t_origin + s.height;
  const float r = std::min<float>(s.cap - 2, s.height * 0.5f - 1);
  box_look look{panel_light, panel_mid, border_dark, std::max(r, 1.0f), 1.2f};
  switch (s.style) {
    case 0: look = {{226, 231, 239, 255}, {196, 204, 216, 255}, border_dark, 2, 1.0f}; break;
    case 1: look = {{205, 214, 228, 255}, {182, 194, 212, 255}, border_dark, std::max(r, 1.f), 1.0f}; break;
    case 2: look = {{250, 251, 253, 255}, {208, 215, 227, 255}, border_dark, std::max(r, 1.f), 1.3f}; break;
    case 3: look = {{178, 204, 240, 255}, {150, 184, 232, 255}, accent_dark, std::max(r, 1.f), 1.6f}; break;
    case 4: look = {{120, 128, 142, 255}, {160, 168, 180, 255}, {70, 76, 88, 255}, 6, 1.2f}; break;
    case 5: look = {{120, 176, 250, 255}, {46, 104, 200, 255}, accent_dark, 6, 1.2f}; break;
    case 10: look = {{250, 251, 253, 255}, {212, 219, 230, 255}, border_dark, 8, 1.3f}; break;
    case 11: look = {{250, 251, 253, 255}, {206, 213, 226, 255}, border_dark, 9, 1.4f}; break;
    case 12: look = {{96, 128, 186, 255}, {52, 84, 150, 255}, {28, 44, 90, 255}, 9, 1.4f}; break;
    case 13: look = {{214, 216, 220, 255}, {190, 193, 198, 255}, {140, 144, 150, 255}, 9, 1.2f}; break;
    default: break;
  }
  // The strip fills its whole source so a tile never shows a gap; the
  // element strips leave a small margin above and below (their picture is
  // taller than the button).
  float m = s.image == on_elements ? 3.0f : 1.0f;
  paint_box(c, x0, t0 + m, x1, std::min<float>(t1 - m, c.h), look);
  if (s.style == 10) {  // the popup's arrow in its right cap
    const float ax = x1 - s.cap * 0.5f - 1, at = (t0 + t1) * 0.5f;
    paint_polygon(c, {{ax - 5, at + 3}, {ax + 5, at + 3}, {ax, at - 3}}, ink_dark);
  }
}

void paint_frame(canvas& c, const frame_style& f) {
  const float x0 = f.s_origin + f.left, x1 = f.s_origin + f.size - f.left;
  const float t0 = f.t_origin + f.below, t1 = f.t_origin + f.size - f.above;
  // Corners must stay inside the bands that are drawn once, never tiled.
  const float room = std::min({f.side_band - f.left, f.bottom_band - f.below, f.top_band - f.above});
  const float r = std::clamp(room - 1.0f, 1.0f, 7.0f);
  box_look look{panel_light, panel_light, border_dark, r, 1.3f};
  switch (f.style) {
    case 14: look.border = {60, 80, 120, 255}; break;
    case 16: look.top = look.bottom = {228, 232, 238, 255}; break;
    // The help box and the progress frame are dark: their texts are light
    // (slot 56, and the white of slot 61 on the progress screen).
    case 17: look = {{46, 52, 66, 255}, {46, 52, 66, 255}, {150, 160, 180, 255}, r, 1.3f}; break;
    case 18: look = {{30, 40, 62, 255}, {30, 40, 62, 255}, {120, 140, 180, 255}, r, 1.3f}; break;
    case 20: case 21: look.top = look.bottom = {246, 247, 250, 255}; break;
    case 23: look = {{240, 243, 248, 236}, {240, 243, 248, 236}, {70, 84, 110, 255}, 5, 1.5f}; break;
    default: break;
  }
  if (f.below > 2)
    paint_shadow(c, x0 + 2, t0 - 3, x1 + 1, t1 - 3, r, std::min<float>(f.below, 8),
                 f.s_origin, f.t_origin, f.s_origin + f.size, f.t_origin + f.size);
  paint_box(c, x0, t0, x1, t1, look);
  // The titled boxes get a header band inside the top band (drawn once);
  // plain frames and the help box keep their text area clear.
  if (f.style == 14 || f.style == 15 || f.style == 18) {
    const float hb = t1 - 20;
    box_look head{{206, 216, 232, 255}, {190, 202, 222, 255}, look.border, r, 1.3f};
    if (f.style == 18) head = {{52, 66, 98, 255}, {44, 56, 86, 255}, look.border, r, 1.3f};
    paint_box(c, x0, hb, x1, t1, head);
    paint_line(c, x0 + 1, hb, x1 - 1, hb, 1.0f, with_alpha(look.border, 160));
  }
}

// An 18 x 18 sprite cell: a square or round check box, the corner arrow, the
// submenu arrow.
void paint_check_box(canvas& c, const sprite_rect& s, bool round, bool mark) {
  const float cx = s.s_centre, ct = s.t_centre;
  if (round) {
    paint_disc(c, cx, ct, 7.5f, border_dark);
    paint_disc(c, cx, ct, 6.3f, white);
    if (mark) paint_disc(c, cx, ct, 3.6f, accent_dark);
  } else {
    paint_box(c, cx - 7.5f, ct - 7.5f, cx + 7.5f, ct + 7.5f, {white, {232, 236, 242, 255}, border_dark, 2, 1.3f});
    if (mark) {
      paint_line(c, cx - 4, ct, cx - 1, ct - 3.5f, 2.4f, accent_dark);
      paint_line(c, cx - 1, ct - 3.5f, cx + 4.5f, ct + 4, 2.4f, accent_dark);
    }
  }
}

void paint_corner_arrow(canvas& c, const sprite_rect& s, bool pressed) {
  const float cx = s.s_centre, ct = s.t_centre;
  paint_disc(c, cx, ct, 8.0f, pressed ? accent_dark : border_dark);
  paint_disc(c, cx, ct, 6.8f, pressed ? accent : panel_light);
  const rgba mark = pressed ? white : ink_dark;
  paint_line(c, cx - 3, ct - 3, cx + 3, ct + 3, 1.8f, mark);
  paint_line(c, cx - 3, ct + 3, cx + 3, ct - 3, 1.8f, mark);
}

// Cursor pictures: white shapes outlined in black, on transparency.
void paint_arrow(canvas& c, float x0, float t0, float x1, float t1, int dir) {
  // dir: 0 left, 1 right, 2 down, 3 up
  const float cx = (x0 + x1) * 0.5f, ct = (t0 + t1) * 0.5f;
  const float hw = (x1 - x0) * 0.5f - 2, hh = (t1 - t0) * 0.5f - 2;
  std::vector<std::pair<float, float>> p;
  if (dir < 2) {
    const float s = dir == 0 ? -1.0f : 1.0f, sh = std::min(hh, hw) * 0.45f;
    p = {{cx - s * hw, ct + sh * 0.5f}, {cx, ct + sh * 0.5f}, {cx, ct + sh * 1.6f},
         {cx + s * hw, ct}, {cx, ct - sh * 1.6f}, {cx, ct - sh * 0.5f}, {cx - s * hw, ct - sh * 0.5f}};
  } else {
    const float s = dir == 2 ? -1.0f : 1.0f, sw = std::min(hh, hw) * 0.45f;
    p = {{cx + sw * 0.5f, ct - s * hh}, {cx + sw * 0.5f, ct}, {cx + sw * 1.6f, ct},
         {cx, ct + s * hh}, {cx - sw * 1.6f, ct}, {cx - sw * 0.5f, ct}, {cx - sw * 0.5f, ct - s * hh}};
  }
  paint_outlined_polygon(c, p, white, ink_dark);
}

void paint_pointer(canvas& c, const cursor_rect& r) {
  const float x0 = r.s0 + 2, t1 = r.t1 - 2;
  const float h = std::min<float>(r.t1 - r.t0, r.s1 - r.s0) - 4;
  paint_outlined_polygon(c, {{x0, t1}, {x0, t1 - h}, {x0 + h * 0.28f, t1 - h * 0.72f},
                             {x0 + h * 0.45f, t1 - h * 1.0f}, {x0 + h * 0.58f, t1 - h * 0.93f},
                             {x0 + h * 0.42f, t1 - h * 0.66f}, {x0 + h * 0.72f, t1 - h * 0.66f}},
                         white, ink_dark);
}

void paint_ring_cursor(canvas& c, const cursor_rect& r, bool held) {
  const float cx = (r.s0 + r.s1) * 0.5f, ct = (r.t0 + r.t1) * 0.5f;
  const float rad = (r.s1 - r.s0) * 0.5f - 3;
  const rgba col = held ? accent : white;
  for (int k = 0; k < 3; ++k) {  // three arcs of a circle, as a turning mark
    const float a0 = k * 2.0944f, a1 = a0 + 1.6f;
    for (float a = a0; a < a1; a += 0.2f)
      paint_line(c, cx + rad * std::cos(a), ct + rad * std::sin(a), cx + rad * std::cos(a + 0.2f),
                 ct + rad * std::sin(a + 0.2f), 3.6f, ink_dark);
    for (float a = a0; a < a1; a += 0.2f)
      paint_line(c, cx + rad * std::cos(a), ct + rad * std::sin(a), cx + rad * std::cos(a + 0.2f),
                 ct + rad * std::sin(a + 0.2f), 1.8f, col);
  }
  paint_disc(c, cx, ct, 2.5f, ink_dark);
}

void paint_cursor(canvas& c, const cursor_rect& r) {
  switch (r.shape) {
    case 3: case 6: case 9: case 12: case 15: return;  // pairs: drawn as their halves
    case 4: case 7: case 10: case 16: paint_arrow(c, r.s0, r.t0, r.s1, r.t1, 0); return;
    case 5: case 8: case 11: case 17: paint_arrow(c, r.s0, r.t0, r.s1, r.t1, 1); return;
    case 13: paint_arrow(c, r.s0, r.t0, r.s1, r.t1, 2); return;
    case 14: paint_arrow(c, r.s0, r.t0, r.s1, r.t1, 3); return;
    case 22: paint_pointer(c, r); return;
    default: paint_ring_cursor(c, r, r.shape > 100); return;
  }
}

canvas make_interface() {
  canvas c(atlas_size, atlas_size);
  for (const frame_style& f : frame_styles)
    if (f.image == on_atlas) paint_frame(c, f);
  for (const strip_style& s : strip_styles)
    if (s.image == on_atlas) paint_strip(c, s);
  paint_check_box(c, check_square_empty, false, false);
  paint_check_box(c, check_square_mark, false, true);
  paint_check_box(c, check_round_empty, true, false);
  paint_check_box(c, check_round_mark, true, true);
  paint_corner_arrow(c, corner_arrow_normal, false);
  paint_corner_arrow(c, corner_arrow_pressed, true);
  {
    const float cx = submenu_arrow.s_centre, ct = submenu_arrow.t_centre;
    paint_polygon(c, {{cx - 3, ct + 5}, {cx + 4, ct}, {cx - 3, ct - 5}}, ink_dark);
  }
  for (const cursor_rect& r : cursor_rects) paint_cursor(c, r);
  // Colour-slot pixels: a 3 x 3 swatch around each, rows from the top.
  for (const slot_pixel& p : slot_pixels)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        uint8_t* q = c.at_top(p.x + dx, p.y + dy);
        q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = 255;
      }
  return c;
}

// --- [Element buttons] -------------------------------------------------------
// The seven labels per language (the picture's own table: QUIT, GO BACK,
// CONTINUE, SELECT ALL, SELECT NONE, BUY ONLINE, OPTIONS).
const char* const element_labels[language_count][el_count] = {
    {"QUIT", "GO BACK", "CONTINUE", "SELECT ALL", "SELECT NONE", "BUY ONLINE", "OPTIONS"},
    {"QUITTER", "RETOUR", "CONTINUER", "TOUT SÉLECTIONNER", "AUCUNE SÉLECTION",
     "ACHETER EN LIGNE", "OPTIONS"},
    {"BEENDEN", "ZURÜCK", "WEITER", "ALLE AUSWÄHLEN", "KEINE AUSWÄHLEN", "ONLINE KAUFEN",
     "OPTIONEN"},
    {"ВЫХОД", "НАЗАД", "ДАЛЕЕ", "ВЫБРАТЬ ВСЁ", "СНЯТЬ ВСЁ", "КУПИТЬ", "НАСТРОЙКИ"},
    {"ESCI", "TORNA INDIETRO", "CONTINUA", "SELEZIONA TUTTO", "DESELEZIONA TUTTO",
     "ACQUISTA ONLINE", "OPZIONI"},
    {"SALIR", "ATRÁS", "CONTINUAR", "SELECCIONAR TODO", "DESELECCIONAR TODO",
     "COMPRAR EN LÍNEA", "OPCIONES"},
};
// Label colours per look, chosen against the strip each look is shown on:
// plain and hover over the light strip (11), pressed over the dark one (12).
constexpr rgba look_ink[3] = {{20, 28, 48, 255}, {24, 84, 190, 255}, {255, 255, 255, 255}};

bool make_elements(canvas& c, font& bold, int lang) {
  for (const strip_style& s : strip_styles)
    if (s.image == on_elements) paint_strip(c, s);
  paint_frame(c, *find_frame(23));
  for (int b = 0; b < el_count; ++b) {
    const int e0 = element_edges[lang][b], e1 = element_edges[lang][b + 1];
    const std::string text = element_labels[lang][b];
    const float room = static_cast<float>(e1 - e0 - 6);
    float size = 14.0f;
    set_size(bold, size);
    while (text_width(bold, text) > room && size > 6.0f) set_size(bold, size -= 0.5f);
    const float w = text_width(bold, text);
    if (w > room + 4) {
      std::fprintf(stderr, "make_images: label \"%s\" does not fit %d pixels\n", text.c_str(), e1 - e0);
      return false;
    }
    const float ch = cap_height(bold);
    for (int look = 0; look < 3; ++look) {
      const look_rows rows = element_rows[look];
      const int top = elements_height - rows.r1;  // picture row of the look's top
      const int base = top + static_cast<int>(std::lround((rows.r1 - rows.r0 + ch) * 0.5f));
      paint_text(c, bold, text, e0 + ((e1 - e0) - w) * 0.5f, base, look_ink[look]);
    }
  }
  return true;
}

// --- [Background and map] ----------------------------------------------------
canvas make_background() {
  canvas c(background_width, background_height);
  const rgba sky_top = {44, 86, 150, 255}, sky_low = {168, 200, 232, 255};
  const rgba ground_far = {96, 122, 90, 255}, ground_near = {52, 74, 50, 255};
  const int horizon = 150;  // rows from the bottom
  for (int t = 0; t < c.h; ++t) {
    rgba row;
    if (t >= horizon)
      row = mix(sky_low, sky_top, std::pow((t - horizon) / float(c.h - horizon), 0.8f));
    else
      row = mix(ground_near, ground_far, t / float(horizon));
    for (int x = 0; x < c.w; ++x) c.set(x, t, row);
  }
  // A runway in perspective, and a few soft clouds.
  paint_polygon(c, {{330, 0}, {470, 0}, {408, horizon}, {392, horizon}}, {70, 72, 76, 255});
  for (int k = 0; k < 12; ++k) {
    const float t0 = k * 13.0f, t1 = t0 + 6.0f;
    const float w0 = 2.0f * (1 - t0 / horizon), w1 = 2.0f * (1 - t1 / horizon);
    paint_polygon(c, {{400 - w0, t0}, {400 + w0, t0}, {400 + w1, t1}, {400 - w1, t1}}, {235, 235, 230, 255});
  }
  const float clouds[][3] = {{120, 470, 60}, {210, 500, 45}, {560, 430, 70}, {660, 520, 50}, {420, 380, 40}};
  for (const auto& cl : clouds)
    for (int t = static_cast<int>(cl[1] - cl[2]); t < cl[1] + cl[2]; ++t)
      for (int x = static_cast<int>(cl[0] - 2 * cl[2]); x < cl[0] + 2 * cl[2]; ++x) {
        const float dx = (x - cl[0]) / (2 * cl[2]), dy = (t - cl[1]) / cl[2];
        const float d = dx * dx + dy * dy;
        if (d < 1) c.blend(x, t, {250, 252, 255, 255}, 0.55f * (1 - d) * (1 - d));
      }
  return c;
}

// Three world maps of 504 x 252 stacked (plain, selected, highlighted), each
// with the 36 x 18 grid of 10-degree tiles, 14 pixels each.
canvas make_map() {
  canvas c(map_width, map_height);
  const float lands[][4] = {  // centre x, centre y (from the top of one map), radii
      {120, 80, 60, 40}, {150, 170, 30, 55}, {260, 70, 30, 30}, {275, 150, 35, 55},
      {360, 70, 90, 40}, {420, 175, 30, 20}, {250, 240, 140, 10}};
  const rgba sea[3] = {{40, 80, 140, 255}, {40, 100, 70, 255}, {90, 120, 170, 255}};
  const rgba land[3] = {{150, 160, 110, 255}, {120, 200, 110, 255}, {200, 200, 150, 255}};
  for (int m = 0; m < 3; ++m) {
    const int top0 = m * 252;
    for (int y = 0; y < 252; ++y)
      for (int x = 0; x < map_width; ++x) {
        bool on_land = false;
        for (const auto& l : lands) {
          const float dx = (x - l[0]) / l[2], dy = (y - l[1]) / l[3];
          on_land |= dx * dx + dy * dy < 1.0f;
        }
        rgba col = on_land ? land[m] : sea[m];
        if (x % 14 == 0 || y % 14 == 0) col = mix(col, {255, 255, 255, 255}, 0.25f);
        uint8_t* p = c.at_top(x, top0 + y);
        p[0] = col.r, p[1] = col.g, p[2] = col.b, p[3] = 255;
      }
  }
  return c;
}

// A colour-slot pixel inside a widget rectangle would be overdrawn or read
// as art: refuse to make such a picture.
bool slot_pixels_clear() {
  for (const slot_pixel& p : slot_pixels) {
    const int t = atlas_size - 1 - p.y;
    auto inside = [&](int s0, int s1, int t0, int t1) {
      return p.x + 1 >= s0 && p.x - 1 < s1 && t + 1 >= t0 && t - 1 < t1;
    };
    bool hit = false;
    for (const strip_style& s : strip_styles)
      hit |= s.image == on_atlas && inside(s.s_origin, s.s_origin + s.source_width, s.t_origin, s.t_origin + s.height);
    for (const frame_style& f : frame_styles)
      hit |= f.image == on_atlas && inside(f.s_origin, f.s_origin + f.size, f.t_origin, f.t_origin + f.size);
    for (const sprite_rect& r : all_sprites)
      hit |= inside(r.s_centre - r.half_w, r.s_centre + r.half_w, r.t_centre - r.half_h, r.t_centre + r.half_h);
    for (const cursor_rect& r : cursor_rects) hit |= inside(r.s0, r.s1, r.t0, r.t1);
    if (hit) {
      std::fprintf(stderr, "make_images: slot %d pixel lies on widget art\n", p.slot);
      return false;
    }
  }
  return true;
}

bool open_font(font& f, const char* path) {
  if (FT_Init_FreeType(&f.lib) != 0 || FT_New_Face(f.lib, path, 0, &f.face) != 0) {
    std::fprintf(stderr, "make_images: cannot read the face %s\n", path);
    return false;
  }
  return true;
}
void close_font(font& f) {
  if (f.face) FT_Done_Face(f.face);
  if (f.lib) FT_Done_FreeType(f.lib);
  f = {};
}

}  // namespace

// --- [Main] ------------------------------------------------------------------
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_images <output folder> <bold face .ttf>\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  if (!slot_pixels_clear()) return 1;
  font bold;
  if (!open_font(bold, argv[2])) {
    close_font(bold);
    return 1;
  }
  bool ok = write_png(out + "interface.png", make_interface()) &&
            write_png(out + "background.png", make_background()) &&
            write_png(out + "map.png", make_map());
  for (int lang = 0; ok && lang < language_count; ++lang) {
    canvas c(elements_width, elements_height);
    ok = make_elements(c, bold, lang) &&
         write_png(out + "elements_" + language_names[lang] + ".png", c);
  }
  close_font(bold);
  return ok ? 0 : 1;
}
