// Measuring with the embedded faces (no OpenGL context), the UTF-8 reader,
// the glyph atlas and its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/FILE_globals.h"
#include "platform/UTL_tunables.h"
#include "test_support.h"
#include "ui/OGL_font.h"
#include "ui/ui_state.h"

namespace {

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_state.lang_index = 0; }
  void TearDown() override {
    ui_state.lang_index = 0;
    OGL_font_reload(2);
  }
};

TEST_F(FontTest, GoldenWidths) {
  struct { const char* text; float width; } rows[] = {
      {"", 0.0f},
      {"Welcome", 47.0f},
      {"Install Name:", 68.0f},
      {"Zé \xC2\xAB\xE2\x80\x94\xC2\xBB", 39.0f},
      {"\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0", 55.0f},
      {"a\tb", 13.0f},
  };
  for (auto& r : rows) EXPECT_NEAR(OGL_string_width(r.text), r.width, 0.01f) << r.text;
  // Every character the translations use has a real glyph.
  font_atlas* f = OGL_font_get(0);
  for (int c : {0xE9, 0xE8, 0xE7, 0xE0, 0xF4, 0xFB, 0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC, 0xAB, 0xBB, 0x2019,
                0x201E, 0x201C, 0x2013, 0x2014, 0x410, 0x44F, 0x401, 0x451}) {
    EXPECT_GT(OGL_font_glyph(f, c), 1.0f) << std::hex << c;
    EXPECT_EQ(f->glyphs[c].error, 0);
  }
  // Russian condenses both faces to 0.9 of their design width, each advance
  // rounded to a whole unit: a sentence comes out at 0.9 of its width.
  const char* sentence = "Я проведу вас через установку веб-демоверсии Volarix 10.";
  float plain = OGL_string_width(sentence);
  ui_state.lang_index = 3;
  OGL_font_reload(2);
  const float condensed = OGL_string_width(sentence);
  EXPECT_NEAR(condensed / plain, 0.9f, 0.01f);
  EXPECT_EQ(condensed, std::round(condensed));
}

TEST_F(FontTest, Utf8ReaderStaysInsideItsRange) {
  struct { const char* bytes; size_t len; std::vector<int> codes; } rows[] = {
      {"A\xC3\xA9", 3, {65, 0xE9}},
      {"\xE2\x80\x94", 3, {0x2014}},
      {"\xF0\x9F\x98\x80", 4, {0x1F600}},
      {"\xE2\x80", 2, {0}},            // cut short by the end
      {"\xC3", 1, {0}},
      {"\xFFx", 2, {0, 'x'}},          // no valid lead
      {"\xC3\xA9\xA9\xA9z", 5, {0xE9, 'z'}},
  };
  for (auto& r : rows) {
    std::vector<int> got;
    const char* p = r.bytes;
    const char* end = r.bytes + r.len;
    while (p < end) got.push_back(OGL_utf8_next(p, end));
    EXPECT_EQ(p, end);
    EXPECT_EQ(got, r.codes) << r.len;
  }
}

TEST_F(FontTest, FitsAndRanges) {
  std::string s = "ab c\xC3\xA9";
  const char* b = s.data();
  const char* e = b + s.size();
  float ab = OGL_range_width(b, b + 2);
  EXPECT_EQ(OGL_range_width(b, b), 0.0f);
  EXPECT_EQ(OGL_fit_forward(b, e, ab), b + 2);
  EXPECT_EQ(OGL_fit_forward(b, e, 0.5f), b);
  EXPECT_EQ(OGL_fit_forward(b, e, 1000.0f), e);
  float ce = OGL_range_width(b + 3, e);
  EXPECT_EQ(OGL_fit_backward(b, e, ce), b + 3);
  EXPECT_EQ(OGL_fit_backward(b, e, 0.5f), e);
  EXPECT_EQ(OGL_fit_backward(b, e, 1000.0f), b);
  EXPECT_EQ(OGL_string_width(std::string("ab\0cd", 5)), ab);
}

TEST_F(FontTest, AtlasGrowsByPowersOfTwoAndStopsAtItsCap) {
  OGL_font_reload(2);
  font_atlas* f = OGL_font_get(0);
  font_atlas* bold = OGL_font_get(1);
  OGL_font_glyph(f, 'W');
  EXPECT_GT(f->rows, 0);
  EXPECT_EQ(f->rows & (f->rows - 1), 0);
  float wide = OGL_font_glyph(bold, 'M');
  EXPECT_GT(wide, 0.0f);
  EXPECT_EQ(OGL_font_tex_mem(), float(f->rows + bold->rows));
  // Large glyphs fill the atlas: it stops at its cap, later glyphs keep
  // their advance but are not placed.
  OGL_font_load(f, OGL_font_paths[0], 48.0f);
  int full = 0;
  for (int c = 0x21; c < 0x3000 && !full; ++c) {
    float advance = OGL_font_glyph(f, c);
    const font_glyph& g = f->glyphs[c];
    if (g.error == OGL_font_atlas_full) {
      ++full;
      EXPECT_GT(advance, 0.0f);
    }
    ASSERT_LE(g.y1, f->rows);
    ASSERT_LE(g.x1, OGL_font_atlas_width);
  }
  EXPECT_EQ(full, 1);
  EXPECT_EQ(f->rows, OGL_font_max_rows);
  EXPECT_EQ(OGL_font_tex_mem(), float(f->rows + bold->rows));
}

// The memory account is a tunable of its own kind (0), not one of the
// rendering settings (5), and the registry's record is the account itself.
TEST_F(FontTest, MemoryAccountIsRegisteredApartFromRenderingSettings) {
  UTL_tunables_init();
  UTL_tunable* t = UTL_tunables_find("font/tex_mem");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 0);
  std::vector<UTL_tunable*> rendering = UTL_tunables_of_kind(tunable_kind_rendering);
  EXPECT_EQ(std::count(rendering.begin(), rendering.end(), t), 0);
  OGL_font_reload(2);
  OGL_font_glyph(OGL_font_get(0), 'W');
  EXPECT_EQ(t->get(), OGL_font_tex_mem());
  EXPECT_GT(t->get(), 0.0f);
  UTL_tunables_reset();
}

}  // namespace
