// The run-length codec: the worked codings, a round trip over random
// pictures, hostile coded data, and the blend rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "graphics/RLE_image.h"

namespace {
constexpr uint32_t P = 0x11111111, Q = 0x22222222, R = 0x33333333, X = 0x44, Y = 0x55, Z = 0x66;

TEST(RLE, WorkedCodings) {
  struct row {
    std::vector<uint32_t> pixels;
    int tile, full_w;
    std::vector<int32_t> words;
  };
  const auto w = [](uint32_t v) { return static_cast<int32_t>(v); };
  const row rows[] = {
      {{P, P, P, P, Q, R, R, R}, 8, 8, {-4, w(P), 1, w(Q), -3, w(R)}},
      {{X, Y, Y, Y, Z}, 8, 8, {1, w(X), -3, w(Y), 1, w(Z), -3, 0}},
      {{X, X, Y}, 3, 3, {3, w(X), w(X), w(Y)}},
      // A segment wholly right of the picture is one run of zeros.
      {{X, Y}, 2, 6, {2, w(X), w(Y), -2, 0, -2, 0}},
  };
  for (const row& r : rows) {
    TEX_image_desc d;
    d.width = static_cast<int>(r.pixels.size());
    d.height = 1;
    RLE_coded out;
    ASSERT_TRUE(RLE_encode(d, r.pixels.data(), r.full_w, 1, r.tile, out));
    EXPECT_EQ(out, r.words);
  }
}

TEST(RLE, EndMarkerOnlyForShortPictures) {
  std::vector<uint32_t> px(4 * 600, 7);
  TEX_image_desc d;
  d.width = 4;
  d.height = 600;
  RLE_coded out;
  ASSERT_TRUE(RLE_encode(d, px.data(), 4, 2048, 4, out));
  EXPECT_EQ(out.back(), 0);
  EXPECT_EQ(out.size(), 600u * 2 + 1);
  ASSERT_TRUE(RLE_encode(d, px.data(), 4, 600, 4, out));
  EXPECT_EQ(out.size(), 600u * 2);
}

TEST(RLE, RefusesPicturesLargerThanTheFrame) {
  std::vector<uint32_t> px(16, 1);
  TEX_image_desc d;
  d.width = 8;
  d.height = 2;
  RLE_coded out{1, 2, 3};
  EXPECT_FALSE(RLE_encode(d, px.data(), 4, 8, 4, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(RLE_encode(d, px.data(), 8, 1, 4, out));
  EXPECT_FALSE(RLE_encode(d, px.data(), 8, 8, 0, out));
}

// Random pictures with runs, widths 1 to 2048, odd row padding: every tile
// decodes to the picture's pixels, zero outside it.
TEST(RLE, RoundTripOverRandomPictures) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 60; ++trial) {
    const int tile = 1 << std::uniform_int_distribution<int>(0, 9)(rng);
    const int full_w = tile * std::uniform_int_distribution<int>(1, std::max(1, 2048 / tile))(rng);
    const int width = std::uniform_int_distribution<int>(1, full_w)(rng);
    const int height = std::uniform_int_distribution<int>(1, 6)(rng);
    const int full_h = height + std::uniform_int_distribution<int>(0, 3)(rng);
    const int padding = std::uniform_int_distribution<int>(0, 2)(rng) * 4 + (trial % 3 == 0 ? 2 : 0);
    const size_t stride = static_cast<size_t>(width) * 4 + padding;
    std::vector<unsigned char> src(stride * height, 0xEE);
    std::vector<uint32_t> truth(static_cast<size_t>(full_w) * full_h, 0);
    uint32_t v = 1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (rng() % 4 == 0) v = rng() % 3 == 0 ? 0 : rng();
        std::memcpy(&src[y * stride + x * 4], &v, 4);
        truth[static_cast<size_t>(y) * full_w + x] = v;
      }
    TEX_image_desc d;
    d.width = width;
    d.height = height;
    d.row_padding = padding;
    RLE_coded coded;
    ASSERT_TRUE(RLE_encode(d, src.data(), full_w, full_h, tile, coded));
    for (int ty = 0; ty < full_h; ++ty)
      for (int tx = 0; tx < full_w / tile; ++tx) {
        std::vector<uint32_t> out(tile, 0xDEADBEEF);
        RLE_decode_rect(coded, ty * full_w + tx * tile, full_w - tile, tile, 1, out.data());
        for (int i = 0; i < tile; ++i)
          ASSERT_EQ(out[i], truth[static_cast<size_t>(ty) * full_w + tx * tile + i])
              << "trial " << trial << " row " << ty << " pixel " << tx * tile + i;
      }
    // A whole-frame decode agrees too, and a rectangle not on segment
    // boundaries reads through the tokens.
    std::vector<uint32_t> all(truth.size());
    RLE_decode_rect(coded, 0, 0, full_w, full_h, all.data());
    ASSERT_EQ(all, truth);
    if (full_w >= 3) {
      std::vector<uint32_t> mid(full_w - 2);
      RLE_decode_rect(coded, 1, 2, full_w - 2, 1, mid.data());
      for (int i = 0; i < full_w - 2; ++i) ASSERT_EQ(mid[i], truth[1 + i]);
    }
  }
}

// Coded data that lies or stops short: reads stay inside the words and the
// missing pixels are 0 (or left alone by the blit).
TEST(RLE, HostileCodedData) {
  const std::vector<RLE_coded> cases = {
      {},                               // nothing
      {5, 1, 2},                        // literal claiming more than there is
      {-4},                             // run without its pixel
      {INT_MIN, 9},                     // a run of 2^31 pixels
      {INT_MAX, 1, 2, 3},               // a literal of 2^31 - 1 words
      {-2, 7, 0, 5, 5, 5},              // end marker halfway
  };
  for (const RLE_coded& c : cases) {
    std::vector<uint32_t> out(9, 0xABABABAB);
    RLE_decode_rect(c, 1, 3, 3, 3, out.data());
    for (uint32_t px : out) EXPECT_TRUE(px == 0 || px == 1 || px == 2 || px == 3 || px == 7 || px == 9);
    std::vector<uint32_t> dst(9, 0x01020304);
    RLE_blit(c, 1, 3, 3, 3, dst.data(), 256);
  }
  // A run longer than the row goes on into the next row.
  const RLE_coded long_run = {-5, 0x7F};
  std::vector<uint32_t> out(6, 1);
  RLE_decode_rect(long_run, 0, 0, 3, 2, out.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0}));
}

TEST(RLE, BlendRule) {
  struct row {
    uint32_t dst, src;
    int opacity;
    uint32_t want;
  };
  const row rows[] = {
      {0x10203040, 0xFFAABBCC, 256, 0xFFAABBCC},
      {0x00000000, 0x7F0000FF, 128, 0x7F00003F},  // channel 255 at weight 64 -> 63
      {0x12345678, 0x00FFFFFF, 256, 0x12345678},  // source alpha 0: unchanged
      {0xF0000000, 0x20000000, 0, 0xFF000000},    // alpha adds up, capped, whatever the opacity
  };
  for (const row& r : rows) {
    uint32_t d = r.dst;
    RLE_blend_pixel(&d, r.src, r.opacity);
    EXPECT_EQ(d, r.want) << std::hex << r.dst << " " << r.src << " " << r.opacity;
  }
  // The blit leaves pixels under runs of 0 alone and stops at the end marker.
  const RLE_coded coded = {-2, 0, 1, static_cast<int32_t>(0xFF00FF00), 0};
  std::vector<uint32_t> dst(6, 0x01010101);
  RLE_blit(coded, 0, 0, 3, 2, dst.data(), 256);
  EXPECT_EQ(dst, (std::vector<uint32_t>{0x01010101, 0x01010101, 0xFF00FF00, 0x01010101, 0x01010101, 0x01010101}));
}
}  // namespace
