// The pictures the build draws, read back through the program's own decoder
// (rows bottom-up, as the widgets address them): sizes, ink under every
// rectangle a widget cuts out, the colour-slot pixels, and text that stands
// out from what it is drawn on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/TEX_png.h"
#include "test_support.h"
#include "ui/interface_geometry.h"

using namespace ui_geom;

namespace {

// Owns a decoded RGBA buffer, four bytes per texel, and its description. The destructor frees px
// with std::free, so each picture must keep its own buffer and free it once, when it goes out of
// scope.
struct picture {
  unsigned char* px = nullptr;
  TEX_image_desc desc;
  ~picture() { std::free(px); }
  // Bottom-up texel (s, t).
  const unsigned char* at(int s, int t) const { return px + (size_t(t) * desc.width + s) * 4; }
  // Share of texels in [s0, s1) x [t0, t1) that are at least half opaque.
  double ink(int s0, int s1, int t0, int t1) const {
    // n counts every texel visited, so the result is a share of the rectangle. Rows at or past
    // desc.height are skipped and left out of n, while columns are taken as given. For example, a
    // 4 by 2 block with 6 texels of alpha 128 or more gives 6/8 = 0.75.
    int n = 0, inked = 0;
    for (int t = t0; t < std::min(t1, desc.height); ++t)
      for (int s = s0; s < s1; ++s, ++n) inked += at(s, t)[3] >= 128;
    // An empty range gives 0.0 instead of dividing by zero, so every ink threshold check on it
    // fails.
    return n ? double(inked) / n : 0.0;
  }
};

// Looks the picture up under "RESOURCE:" plus its name and decodes it into p with GL_RGBA. It
// returns false when the resource is not found or the decoder returns 0.
bool decode(const std::string& name, picture& p) {
  int size = 0;
  auto* bytes = static_cast<const unsigned char*>(GUI_find_resource(("RESOURCE:" + name).c_str(), &size));
  if (!bytes) return false;
  return TEX_decode_png(name, bytes, bytes + size, &p.px, 0, GL_RGBA, 0, 0, 0, 0, &p.desc, nullptr) != 0;
}

// Weighted brightness with the Rec. 601 weights, in [0, 1]. Pure red (255, 0, 0) gives 0.299 and
// white gives 1.0.
double luma(const unsigned char* c) { return (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255.0; }
double luma(const slot_pixel& p) { return (0.299 * p.r + 0.587 * p.g + 0.114 * p.b) / 255.0; }
// Returns the entry of slot_pixels with slot number n. A number that is not listed aborts the
// whole test binary instead of returning a dangling reference.
const slot_pixel& slot(int n) {
  for (const slot_pixel& p : slot_pixels)
    if (p.slot == n) return p;
  std::abort();
}

}  // namespace

// The three fixed pictures, and one elements picture per language name, must decode to the sizes
// in the geometry header.
TEST(InterfaceImages, EachPictureDecodesAtItsSize) {
  struct row {
    std::string name;
    int w, h;
  } rows[] = {{"interface.png", atlas_size, atlas_size},
              {"background.png", background_width, background_height},
              {"map.png", map_width, map_height}};
  for (const row& r : rows) {
    picture p;
    // Stops the test at the first picture that cannot be decoded, since the size checks would read
    // an empty description.
    ASSERT_TRUE(decode(r.name, p)) << r.name;
    EXPECT_EQ(p.desc.width, r.w) << r.name;
    EXPECT_EQ(p.desc.height, r.h) << r.name;
  }
  for (const char* lang : language_names) {
    picture p;
    ASSERT_TRUE(decode(std::string("elements_") + lang + ".png", p)) << lang;
    EXPECT_EQ(p.desc.width, elements_width);
    EXPECT_EQ(p.desc.height, elements_height);
  }
}

TEST(InterfaceImages, EveryAtlasRectangleHasInk) {
  picture p;
  ASSERT_TRUE(decode("interface.png", p));
  for (const strip_style& s : strip_styles) {
    // Strips drawn from another picture are checked against that picture in a later test.
    if (s.image != on_atlas) continue;
    EXPECT_GT(p.ink(s.s_origin, s.s_origin + s.source_width, s.t_origin, s.t_origin + s.height), 0.7)
        << "strip " << s.style;
  }
  // A frame's art fills the framed rectangle; the overhang may stay clear.
  for (const frame_style& f : frame_styles) {
    if (f.image != on_atlas) continue;
    // Measures only the framed rectangle, inset by left on both sides and by below and above
    // vertically.
    EXPECT_GT(p.ink(f.s_origin + f.left, f.s_origin + f.size - f.left, f.t_origin + f.below,
                    f.t_origin + f.size - f.above), 0.9)
        << "frame " << f.style;
  }
  // Sprites and cursors leave clear space around their shapes inside the rectangle, so a small
  // share of ink is enough.
  for (const sprite_rect& r : all_sprites)
    EXPECT_GT(p.ink(r.s_centre - r.half_w, r.s_centre + r.half_w, r.t_centre - r.half_h,
                    r.t_centre + r.half_h), 0.1)
        << "sprite at " << r.s_centre << "," << r.t_centre;
  for (const cursor_rect& c : cursor_rects)
    EXPECT_GT(p.ink(c.s0, c.s1, c.t0, c.t1), 0.08) << "cursor " << c.shape;
}

TEST(InterfaceImages, SlotPixelsHoldTheirColoursCountedFromTheTop) {
  picture p;
  ASSERT_TRUE(decode("interface.png", p));
  for (const slot_pixel& s : slot_pixels) {
    // Start-up reads byte ((511 - y) * 512 + x) * 4 of the bottom-up buffer.
    const unsigned char* c = p.px + (size_t(atlas_size - 1 - s.y) * atlas_size + s.x) * 4;
    EXPECT_EQ(c[0], s.r) << "slot " << s.slot;
    EXPECT_EQ(c[1], s.g) << "slot " << s.slot;
    EXPECT_EQ(c[2], s.b) << "slot " << s.slot;
  }
}

TEST(InterfaceImages, TextSlotsStandOutFromWhatTheyAreDrawnOn) {
  picture atlas, elements;
  ASSERT_TRUE(decode("interface.png", atlas));
  ASSERT_TRUE(decode("elements_English.png", elements));
  // Samples the single texel at the middle of the style's rectangle as the ground that the text is
  // drawn on.
  auto frame_centre = [](const picture& p, int style) {
    const frame_style& f = *find_frame(style);
    return p.at(f.s_origin + f.size / 2, f.t_origin + f.size / 2);
  };
  auto strip_middle = [](const picture& p, int style) {
    const strip_style& s = *find_strip(style);
    return p.at(s.s_origin + s.source_width / 2, s.t_origin + s.height / 2);
  };
  const double white = 1.0;  // slot 61, which the atlas is modulated with
  struct row {
    double text;
    const unsigned char* ground;
    const char* what;
  } rows[] = {
      {luma(slot(52)), frame_centre(atlas, 15), "labels on a box"},
      {luma(slot(52)), strip_middle(atlas, 2), "button labels"},
      {luma(slot(52)), strip_middle(atlas, 3), "labels on a pressed button"},
      {luma(slot(49)), frame_centre(atlas, 14), "title of a box with arrows"},
      {luma(slot(56)), frame_centre(atlas, 17), "hover help"},
      {white, frame_centre(atlas, 18), "web address on the progress frame"},
      {luma(slot(47)), frame_centre(atlas, 20), "menu items"},
      {luma(slot(47)), strip_middle(atlas, 10), "popup item"},
      {luma(slot(54)), frame_centre(elements, 23), "page list"},
      {luma(slot(52)), frame_centre(elements, 23), "page text"},
  };
  // The text and its ground must differ in brightness by more than 0.45. Text at 0.9 on a ground
  // of 0.3 differs by 0.6 and passes; 0.7 on 0.4 differs by 0.3 and fails.
  for (const row& r : rows) EXPECT_GT(std::abs(r.text - luma(r.ground)), 0.45) << r.what;
}

TEST(InterfaceImages, ButtonLabelsHaveInkInEveryLookAndStandOut) {
  for (int lang = 0; lang < language_count; ++lang) {
    picture p;
    ASSERT_TRUE(decode(std::string("elements_") + language_names[lang] + ".png", p));
    for (int b = 0; b < el_count; ++b)
      for (int look = 0; look < 3; ++look) {
        // Button b spans columns [element_edges[b], element_edges[b + 1]), so each language row
        // holds el_count + 1 edges.
        const int e0 = element_edges[lang][b], e1 = element_edges[lang][b + 1];
        const look_rows rows = element_rows[look];
        EXPECT_GT(p.ink(e0, e1, rows.r0, rows.r1), 0.04) << language_names[lang] << " " << b;
        // The label's strongest ink against the strip it is shown on.
        const strip_style& behind = *find_strip(look == look_pressed ? 12 : 11);
        const double ground = luma(p.at(behind.s_origin + behind.source_width / 2,
                                        behind.t_origin + behind.height / 2));
        double best = 0;
        for (int t = rows.r0; t < rows.r1; ++t)
          for (int s = e0; s < e1; ++s)
            if (p.at(s, t)[3] > 200) best = std::max(best, std::abs(luma(p.at(s, t)) - ground));
        EXPECT_GT(best, 0.45) << language_names[lang] << " button " << b << " look " << look;
      }
    // The elements picture also carries strips 11 to 13 and frame 23, and each of them must be
    // mostly opaque.
    for (int style : {11, 12, 13}) {
      const strip_style& s = *find_strip(style);
      EXPECT_GT(p.ink(s.s_origin, s.s_origin + s.source_width, s.t_origin, s.t_origin + s.height), 0.6);
    }
    const frame_style& f = *find_frame(23);
    EXPECT_GT(p.ink(f.s_origin, f.s_origin + f.size, f.t_origin, f.t_origin + f.size), 0.8);
  }
}
