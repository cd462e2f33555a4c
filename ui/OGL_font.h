// Font atlas and text drawing: the two embedded faces rasterised glyph by
// glyph into one growing 8-bit alpha atlas each, drawn as textured quads in
// UI units (y up). Measuring needs no OpenGL context; drawing does.
//
//   Records
//   Measuring (slot 0)
//   Drawing
//   Loading and the glyph cache
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "graphics/OGL_colors.h"  // the slots the text is drawn in
#include "platform/xmap.h"

// --- [Records] ---------------------------------------------------------------
struct font_glyph {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // atlas pixels; y0 is the top row
  float left_bearing = 0.0f;
  float bottom_offset = 0.0f;          // baseline up to the bitmap's bottom
  float advance = 0.0f;
  int error = 0;                       // FreeType error, or OGL_font_atlas_full
};

// A glyph measured but not drawable: the atlas reached its largest size.
constexpr int OGL_font_atlas_full = -1;
constexpr int OGL_font_atlas_width = 1024;
// The atlas never grows past this many rows (the largest texture side and
// well inside the scratch image it is uploaded through).
constexpr int OGL_font_max_rows = 2048;

struct font_atlas {
  explicit font_atlas(int ref) : tex_ref(ref) {}
  ~font_atlas();
  font_atlas(const font_atlas&) = delete;
  font_atlas& operator=(const font_atlas&) = delete;

  int tex_ref;
  int rows = 0;          // a power of two once a glyph is cached
  int dirty = 0;
  int pen_x = 0;
  int shelf_y = 0;
  int shelf_height = 0;
  float line_height = 0.0f;
  float descent = 0.0f;
  float ascent = 0.0f;
  std::unordered_map<int, font_glyph> glyphs;
  unsigned char* pixels = nullptr;  // 1024 x rows, row 0 first
  void* face = nullptr;             // FT_Face
  xmap_file file;                   // the bytes of a face read from disk
  std::string path;
  float size = 0.0f;
  float condensing_bias = 0.0f;  // taken off condensed advances before rounding
  int full_logged = 0;
};

// Slot 0 regular ("RESOURCE:DejaVuSans.ttf"), slot 1 bold
// ("RESOURCE:DejaVuSansBold.ttf"); null until first use.
extern font_atlas* OGL_fonts[2];
extern const char* const OGL_font_paths[2];
constexpr float OGL_font_size = 10.5f;

// --- [Measuring (slot 0)] ----------------------------------------------------
float OGL_string_width(const std::string& text);
float OGL_range_width(const char* begin, const char* end);
// End of the longest prefix of [begin, end) no wider than width.
const char* OGL_fit_forward(const char* begin, const char* end, float width);
// Start of the longest suffix of [begin, end) no wider than width.
const char* OGL_fit_backward(const char* begin, const char* end, float width);
// The lines OGL_draw_string makes of regular text wrapped at wrap_width.
int OGL_count_lines(const std::string& text, float wrap_width);

// --- [Drawing] ---------------------------------------------------------------
// How far below its row OGL_draw_string puts a wrapped text's next row.
constexpr float OGL_wrap_step = 10.0f;
// style: 0 regular, 1 bold, 2/3/4 bold with fixed 6/8/10-unit advances;
// align: 0 starts at x, 1 centred on x, 2 ends at x. Wrapping when
// 0 < wrap_width < 9999. Returns the baseline below the drawn lines (with
// wrapping), else y.
float OGL_draw_string(int colour_slot, float x, float y, const std::string& text, float wrap_width,
                      uint8_t style, uint8_t align);

// --- [Loading and the glyph cache] -------------------------------------------
// The advance of a code point, rasterising it on first use.
float OGL_font_glyph(font_atlas* font, int code_point);
// Emits the quad of a cached glyph inside glBegin(GL_QUADS); its advance.
float OGL_font_quad(font_atlas* font, int code_point, float x, float y);
void OGL_font_load(font_atlas* font, const std::string& path, float size);
// 0 or 1: reload that slot when it holds a font; 2: both.
void OGL_font_reload(uint8_t which);
// The font of a slot, made and loaded on first use.
font_atlas* OGL_font_get(int slot);

// Decodes one character of [p, end) and steps past it; never reads at or
// beyond end (a cut sequence is one invalid character, code point 0).
int OGL_utf8_next(const char*& p, const char* end);

// Atlas memory of both fonts in KB ("font/tex_mem").
float OGL_font_tex_mem();
