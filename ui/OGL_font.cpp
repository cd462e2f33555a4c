// Font atlas and text drawing.
//
//   Globals, the memory account and the UTF-8 reader
//   Loading a face
//   The glyph cache and the atlas
//   Measuring
//   Drawing
#include "ui/OGL_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/tman.h"
#include "platform/FILE_globals.h"
#include "platform/UTL_tunables.h"
#include "platform/services.h"
#include "ui/ui_state.h"

// --- [Globals, the memory account and the UTF-8 reader] ----------------------
font_atlas* OGL_fonts[2] = {nullptr, nullptr};
const char* const OGL_font_paths[2] = {"RESOURCE:DejaVuSans.ttf", "RESOURCE:DejaVuSansBold.ttf"};

// Registered under kind 0, apart from the rendering settings.
static UTL_tunable font_tex_mem("font/tex_mem", 0, 0.0f);
static FT_Library ft_library = nullptr;

float OGL_font_tex_mem() { return font_tex_mem.get(); }

static void add_tex_mem(int rows) { font_tex_mem.set(font_tex_mem.get() + static_cast<float>(rows)); }

font_atlas::~font_atlas() {
  if (face) FT_Done_Face(static_cast<FT_Face>(face));
  std::free(pixels);
}

int OGL_utf8_next(const char*& p, const char* end) {
  if (p >= end) return 0;
  unsigned char lead = static_cast<unsigned char>(*p++);
  if (lead < 0x80) return lead;
  int more = 0, payload = 0;
  if ((lead & 0xE0) == 0xC0) more = 1, payload = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) more = 2, payload = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) more = 3, payload = lead & 0x07;
  // A sequence cut by the end of the range is one invalid character.
  bool whole = end - p >= more;
  int code = payload;
  for (int k = 0; whole && k < more; ++k) code = (code << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
  while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return whole ? code : 0;
}

// Horizontal condensing: Russian texts run longer.
static float horizontal_scale() { return ui_state.lang_index == 3 ? 0.9f : 1.0f; }

// --- [Loading a face] --------------------------------------------------------
namespace {

// Condensed advances are the design advances condensed and rounded to whole
// units, and their sum strays from h of the hinted widths by a bias of the
// face's own (its Cyrillic letters cluster on a few widths: plain rounding
// put the regular face's Russian at 0.93). The rounding threshold that
// brings a typical Russian line to h of its hinted width takes it out.
float condensing_bias(FT_Face face, float h) {
  static const char sample[] =
      "Я помогу вам установить веб-демоверсию Volarix 10. Загрузка со скоростью 50 килобайт/с с сервера, "
      "повтор через 30 секунд.";
  std::vector<float> design;
  float target = 0.0f;
  const char* end = sample + sizeof sample - 1;
  for (const char* p = sample; p < end;) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(OGL_utf8_next(p, end)), FT_LOAD_TARGET_LIGHT) != 0) continue;
    design.push_back(static_cast<float>(face->glyph->linearHoriAdvance) * h / 65536.0f);
    target += h * static_cast<float>(face->glyph->metrics.horiAdvance) / 64.0f;
  }
  float best = 0.0f, best_error = 1e30f;
  for (int k = 0; k <= 50; ++k)
    for (float bias : {k / 100.0f, -k / 100.0f}) {
      float sum = 0.0f;
      for (float d : design) sum += std::round(d - bias);
      if (std::fabs(sum - target) < best_error) best_error = std::fabs(sum - target), best = bias;
    }
  return best;
}

}  // namespace

void OGL_font_load(font_atlas* font, const std::string& path, float size) {
  if (!font) return;
  if (!ft_library && FT_Init_FreeType(&ft_library) != 0) {
    ft_library = nullptr;
    MACIBM_alert(0, "Unable to initialize freetype.", "", "", "", t_crash, "OGL_font.cpp", 157);
  }
  add_tex_mem(-font->rows);
  font->rows = 0;
  font->dirty = 0;
  font->glyphs.clear();
  std::free(font->pixels);
  font->pixels = nullptr;
  if (font->face) FT_Done_Face(static_cast<FT_Face>(font->face));
  font->face = nullptr;
  font->pen_x = font->shelf_y = font->shelf_height = 0;
  font->file.close();
  font->path = path;
  font->size = size;
  if (!ft_library) return;

  const FT_Byte* bytes = nullptr;
  FT_Long length = 0;
  std::string name = path;
  if (name.rfind("RESOURCE:", 0) == 0) {
    int n = 0;
    bytes = static_cast<const FT_Byte*>(GUI_find_resource(name.c_str(), &n));
    length = n;
  } else if (font->file.open(path)) {
    bytes = reinterpret_cast<const FT_Byte*>(font->file.begin);
    length = static_cast<FT_Long>(font->file.size());
  }
  if (!bytes || length <= 0) {
    MACIBM_alert(0, "Error: unable to make font from file", path, "(We could not open the file and read its contents.)",
                 "", t_quit, "OGL_font.cpp", 192);
    return;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(ft_library, bytes, length, 0, &face) != 0) {
    MACIBM_alert(0, "Error: unable to make font from file", path, "(Free-type could not process the .ttf file.)", "",
                 t_quit, "OGL_font.cpp", 198);
    return;
  }
  font->face = face;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64.0f), 72, 72) != 0) {
    MACIBM_alert(0, "Error: unable to set char size for font", path, "", "", t_quit, "OGL_font.cpp", 202);
    return;
  }
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(horizontal_scale() * 65536.0f);
  m.xy = 0;
  m.yx = 0;
  m.yy = 0x10000;
  FT_Set_Transform(face, &m, nullptr);
  const float h = horizontal_scale();
  font->condensing_bias = h == 1.0f ? 0.0f : condensing_bias(face, h);
  float em = face->units_per_EM ? static_cast<float>(face->units_per_EM) : 1.0f;
  font->line_height = face->height * size / em;
  font->descent = -face->descender * size / em;
  font->ascent = face->ascender * size / em;
}

void OGL_font_reload(uint8_t which) {
  for (int slot = 0; slot < 2; ++slot)
    if ((which == slot || which == 2) && OGL_fonts[slot])
      OGL_font_load(OGL_fonts[slot], OGL_font_paths[slot], OGL_font_size);
}

font_atlas* OGL_font_get(int slot) {
  slot = slot == 1 ? 1 : 0;
  if (!OGL_fonts[slot]) {
    OGL_fonts[slot] = new font_atlas(1021 + slot);
    OGL_font_reload(static_cast<uint8_t>(slot));
  }
  return OGL_fonts[slot];
}

// --- [The glyph cache and the atlas] -----------------------------------------
namespace {

const uint8_t* glyph_gamma() {
  static uint8_t table[256];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(static_cast<int>(255.0 * std::pow(i / 255.0, 0.8)));
    made = true;
  }
  return table;
}

int power_of_two_at_least(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Makes room for a w x r bitmap; false when the atlas would pass its cap
// (nothing changes then).
bool place_glyph(font_atlas* f, int w, int r, int& x, int& y) {
  int pen = f->pen_x, shelf = f->shelf_y, height = f->shelf_height;
  if (w > OGL_font_atlas_width) return false;
  if (pen + w > OGL_font_atlas_width) {
    shelf += height;
    pen = 0;
    height = 0;
  }
  if (r > height) height = r;
  int rows = f->rows;
  if (shelf + height > rows) {
    if (shelf + height > OGL_font_max_rows) return false;
    rows = power_of_two_at_least(rows + height);
    if (rows > OGL_font_max_rows) rows = OGL_font_max_rows;
    unsigned char* grown = static_cast<unsigned char*>(std::calloc(size_t(OGL_font_atlas_width), size_t(rows)));
    if (!grown) return false;
    if (f->pixels) std::memcpy(grown, f->pixels, size_t(OGL_font_atlas_width) * size_t(f->rows));
    std::free(f->pixels);
    f->pixels = grown;
    add_tex_mem(rows - f->rows);
    f->rows = rows;
  }
  f->pen_x = pen;
  f->shelf_y = shelf;
  f->shelf_height = height;
  x = pen;
  y = shelf;
  return true;
}

}  // namespace

float OGL_font_glyph(font_atlas* font, int c) {
  if (c == 9 || !font) return 0.0f;
  auto it = font->glyphs.find(c);
  if (it != font->glyphs.end()) return it->second.advance;
  font_glyph g;
  FT_Face face = static_cast<FT_Face>(font->face);
  if (!face) {
    g.error = FT_Err_Invalid_Face_Handle;
    font->glyphs.emplace(c, g);
    return 0.0f;
  }
  FT_Error err = FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
  if (err) {
    g.error = err;
    font->glyphs.emplace(c, g);
    return 0.0f;
  }
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  int w = static_cast<int>(bm.width), r = static_cast<int>(bm.rows);
  // Under the condensing transform the bitmap is the scaled outline, but the
  // hinted metrics are the unscaled glyph's, rounded before the scaling: a
  // scaled bearing misses the bitmap by up to a pixel, and a scaled advance
  // carries that rounding into fractions that the pixel grid cuts unevenly
  // ("чер ез"). The bitmap's own offset and the design advance condensed and
  // then rounded put every glyph on whole units, as unscaled text is.
  const float h = horizontal_scale();
  g.left_bearing = static_cast<float>(slot->bitmap_left);
  g.bottom_offset = (slot->metrics.horiBearingY - slot->metrics.height) / 64.0f;
  g.advance =
      h == 1.0f
          ? slot->metrics.horiAdvance / 64.0f
          : std::round(static_cast<float>(slot->linearHoriAdvance) * h / 65536.0f - font->condensing_bias);
  int x = 0, y = 0;
  if (!place_glyph(font, w, r, x, y)) {
    // Measured but never drawn: widths stay right, the atlas stays in bounds.
    g.error = OGL_font_atlas_full;
    if (!font->full_logged) {
      log_stream << "The font atlas of " << font->path << " is full; further new characters are not drawn.\n";
      font->full_logged = 1;
    }
    font->glyphs.emplace(c, g);
    return g.advance;
  }
  g.x0 = x;
  g.y0 = y;
  g.x1 = x + w;
  g.y1 = y + r;
  const uint8_t* gamma = glyph_gamma();
  for (int row = 0; row < r; ++row) {
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
    unsigned char* dst = font->pixels + size_t(y + row) * OGL_font_atlas_width + size_t(x);
    for (int col = 0; col < w; ++col) dst[col] = gamma[src[col]];
  }
  font->dirty = 1;
  font->pen_x += w;
  font->glyphs.emplace(c, g);
  return g.advance;
}

float OGL_font_quad(font_atlas* font, int c, float x, float y) {
  if (c == 9 || !font) return 0.0f;
  auto it = font->glyphs.find(c);
  if (it == font->glyphs.end()) return 0.0f;
  const font_glyph& g = it->second;
  // A glyph past the atlas cap keeps its place in the line, undrawn.
  if (g.error == OGL_font_atlas_full) return g.advance;
  if (g.error || font->rows <= 0) return 0.0f;
  float rows = static_cast<float>(font->rows);
  float s0 = g.x0 / 1024.0f, s1 = g.x1 / 1024.0f, t0 = g.y0 / rows, t1 = g.y1 / rows;
  float X0 = std::floor(x + g.left_bearing), Y0 = std::floor(y + g.bottom_offset);
  float X1 = X0 + static_cast<float>(g.x1 - g.x0), Y1 = Y0 + static_cast<float>(g.y1 - g.y0);
  glTexCoord2f(s0, t1);
  glVertex2f(X0, Y0);
  glTexCoord2f(s0, t0);
  glVertex2f(X0, Y1);
  glTexCoord2f(s1, t0);
  glVertex2f(X1, Y1);
  glTexCoord2f(s1, t1);
  glVertex2f(X1, Y0);
  return g.advance;
}

// --- [Measuring] -------------------------------------------------------------
float OGL_range_width(const char* begin, const char* end) {
  font_atlas* f = OGL_font_get(0);
  float w = 0.0f;
  const char* p = begin;
  while (p && p < end) w += OGL_font_glyph(f, OGL_utf8_next(p, end));
  return w;
}

float OGL_string_width(const std::string& text) {
  const char* b = text.c_str();
  return OGL_range_width(b, b + std::strlen(b));
}

const char* OGL_fit_forward(const char* begin, const char* end, float width) {
  font_atlas* f = OGL_font_get(0);
  float w = 0.0f;
  const char* p = begin;
  while (p && p < end) {
    const char* next = p;
    w += OGL_font_glyph(f, OGL_utf8_next(next, end));
    if (w > width) return p;
    p = next;
  }
  return end;
}

const char* OGL_fit_backward(const char* begin, const char* end, float width) {
  font_atlas* f = OGL_font_get(0);
  float w = 0.0f;
  const char* p = end;
  while (p && p > begin) {
    // Back to the lead byte of the character before p.
    const char* start = p - 1;
    while (start > begin && (static_cast<unsigned char>(*start) & 0xC0) == 0x80) --start;
    const char* q = start;
    w += OGL_font_glyph(f, OGL_utf8_next(q, p));
    if (w > width) return p;
    p = start;
  }
  return begin;
}

// --- [Drawing] ---------------------------------------------------------------
namespace {

void upload_if_dirty(font_atlas* f) {
  if (!f->dirty || !f->pixels) return;
  f->dirty = 0;
  size_t bytes = size_t(OGL_font_atlas_width) * size_t(f->rows);
  if (bytes > scratch_image_bytes) return;  // never: the atlas is capped
  std::memcpy(scratch_image.pixels, f->pixels, bytes);
  scratch_image.width = OGL_font_atlas_width;
  scratch_image.height = f->rows;
  tex_manager.load(TEX_policy_fatal, f->tex_ref, TEX_alpha | TEX_no_dds | TEX_quality_full, TEX_load_now,
                   "scratch_array-fonts");
}

}  // namespace

namespace {
// Where the line starting at line ends: at a line end, at its last blank
// before the letter that reaches wrap (none below 0), or at the text's end;
// width_at_break is its drawn width.
const char* line_break(font_atlas* f, float fixed, float wrap, const char* line, const char* end,
                       float& width_at_break) {
  const char* brk = line;
  const char* q = line;
  float width = 0.0f;
  width_at_break = 0.0f;
  bool blank_seen = false, at_eol = false;
  while (q < end && (wrap < 0.0f || width < wrap)) {
    const char* here = q;
    int c = OGL_utf8_next(q, end);
    if (c == 13 || c == 10) {
      brk = here;
      at_eol = true;
      q = here;
      break;
    }
    if (c == 32) {
      brk = here;
      width_at_break = width;
      blank_seen = true;
    }
    // Measured with the advance the pen will move by: truncated advances
    // let a wrapped line run past its width by a unit for every letter.
    float adv = OGL_font_glyph(f, c);
    width += fixed > 0.0f ? fixed : adv;
  }
  if (at_eol) {
    width_at_break = width;
  } else if (q >= end || !blank_seen) {
    brk = q;
    width_at_break = width;
  }
  return brk;
}

// The start of the line after one that ends at brk.
const char* next_line(const char* line, const char* brk, const char* end) {
  const char* p = brk;
  if (p < end && (*p == '\r' || *p == '\n')) ++p;
  while (p < end && *p == ' ') ++p;
  // No progress (a break at the line's first byte that is none of the
  // skipped kinds): step one character so the loop always ends.
  if (p == line) OGL_utf8_next(p, end);
  return p;
}
}  // namespace

int OGL_count_lines(const std::string& text, float wrap_width) {
  font_atlas* f = OGL_font_get(0);
  const bool wrapping = wrap_width > 0.0f && wrap_width < 9999.0f;
  int lines = 0;
  float width = 0.0f;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++lines)
    p = next_line(p, line_break(f, 0.0f, wrapping ? wrap_width : -1.0f, p, end, width), end);
  return lines;
}

float OGL_draw_string(int colour_slot, float x, float y, const std::string& text, float wrap_width,
                      uint8_t style, uint8_t align) {
  // A look at the page at rest draws nothing.
  if (text.empty() || OGL_looking()) return y;
  int slot = style >= 1 && style <= 4 ? 1 : 0;
  float fixed = style == 2 ? 6.0f : style == 3 ? 8.0f : style == 4 ? 10.0f : 0.0f;
  font_atlas* f = OGL_font_get(slot);
  bool wrapping = wrap_width > 0.0f && wrap_width < 9999.0f;
  float px = OGL_screen.panel_x, py = OGL_screen.panel_y;
  x += px;
  y += py;
  const float line_x = x;
  if (colour_slot < 0 || colour_slot >= OGL_colors::slot_count) colour_slot = 0;
  const float* rgb = ogl_colors.slots[colour_slot];

  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // a. Measure up to the break.
    const char* line = p;
    float width_at_break = 0.0f;
    const char* brk = line_break(f, fixed, wrapping ? wrap_width : -1.0f, line, end, width_at_break);

    // b. and c. Upload new glyphs, set the state.
    upload_if_dirty(f);
    OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
    ogl_colors.set_gl_color(rgb[0], rgb[1], rgb[2], 1.0f, colour_slot >= 43 ? 1 : 0);
    tex_manager.bind(f->tex_ref, 0, 0);
    glBegin(GL_QUADS);
    // d. and e. Align and emit.
    float pen = x;
    if (align == 1) pen = x - 0.5f * width_at_break;
    else if (align == 2) pen = x - width_at_break;
    const char* r = line;
    while (r < brk) {
      int c = OGL_utf8_next(r, brk);
      float adv = OGL_font_quad(f, c, pen, y);
      pen += fixed > 0.0f ? fixed : adv;
    }
    glEnd();

    // f. and g. Next line.
    x = line_x;
    if (wrapping) y -= OGL_wrap_step;
    p = next_line(line, brk, end);
  }
  return y - py;
}
