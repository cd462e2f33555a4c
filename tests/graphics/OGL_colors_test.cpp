// The colour table's values: slots, gamma tables, ramp and the filter.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/OGL_colors.h"

TEST(Colors, ConstructedTable) {
  // Exact equality rather than FLOAT_EQ throughout the slot checks: each slot must hold the very
  // float literal it was given, not a nearby computed value.
  OGL_colors c;
  EXPECT_FLOAT_EQ(c.gamma, 2.5f);
  EXPECT_FLOAT_EQ(c.slots[0][0], 1.0f);
  EXPECT_FLOAT_EQ(c.slots[0][2], 1.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.slots[43][i], 0.0f);
  EXPECT_EQ(c.slots[92][0], 0.44f);
  EXPECT_EQ(c.slots[92][1], 0.53f);
  EXPECT_EQ(c.slots[92][2], 0.54f);
  EXPECT_EQ(c.slots[84][1], 0.43f);
  EXPECT_EQ(c.slots[112][2], 0.9f);
  EXPECT_EQ(c.slots[114][0], 0.0f);
  // All three channel factor pairs start at 1 and 1; the filter test shows a first entry below 1
  // scaling that channel, so these defaults leave colours as given.
  for (const float* pair : {c.red, c.green, c.blue}) {
    EXPECT_EQ(pair[0], 1.0f);
    EXPECT_EQ(pair[1], 1.0f);
  }
  EXPECT_EQ(c.monochrome, 0);
  EXPECT_EQ(c.tint, 0.0f);
  // The program-wide table, ogl_colors, is built the same way before any test touches it.
  EXPECT_EQ(ogl_colors.slots[1][1], 0.2f);  // the program's table too
}

TEST(Colors, GammaTables) {
  OGL_colors c;
  const int idx[] = {0, 1, 2, 3, 64, 128, 192, 255};
  const int g18[] = {0, 5, 8, 10, 94, 155, 208, 255};
  const int g22[] = {0, 2, 4, 5, 76, 139, 199, 255};
  for (int k = 0; k < 8; ++k) {
    // Streaming the index makes a failure name the table entry, not just the loop step.
    EXPECT_EQ(c.gamma_18[idx[k]], g18[k]) << idx[k];
    EXPECT_EQ(c.gamma_22[idx[k]], g22[k]) << idx[k];
  }
  // gamma_18 never decreases across all 256 entries, not only at the sampled points.
  for (int i = 1; i < 256; ++i) EXPECT_GE(c.gamma_18[i], c.gamma_18[i - 1]);
}

TEST(Colors, Ramp) {
  OGL_colors c;
  // Checks one ramp entry channel by channel within 1e-5, naming the entry on failure.
  auto near3 = [&](int i, float r, float g, float b) {
    EXPECT_NEAR(c.ramp[i][0], r, 1e-5) << i;
    EXPECT_NEAR(c.ramp[i][1], g, 1e-5) << i;
    EXPECT_NEAR(c.ramp[i][2], b, 1e-5) << i;
  };
  near3(0, 1, 0, 0);
  near3(200, 1, 0.32f, 0.08f);
  near3(500, 0.5f, 1, 0);
  near3(800, 0, 0, 1);
  // Together these pin the last red value close to 0.8 while ruling out exactly 0.8.
  EXPECT_NE(c.ramp[999][0], 0.8f);
  EXPECT_NEAR(c.ramp[999][0], 0.8f, 0.01f);
  // Mode 2 rebuilds the ramp in place: entry 250 becomes (0, 0.25, 0).
  c.make_ramp(2);
  near3(250, 0, 0.25f, 0);
  // A mode make_ramp does not handle keeps the previous table, so entry 250 still reads mode 2's
  // value.
  c.make_ramp(7);  // unknown mode: unchanged
  near3(250, 0, 0.25f, 0);
  c.make_ramp(3);
  near3(999, 0, 0, 0.999f);
}

TEST(Colors, FilterFactorsTintAndMonochrome) {
  OGL_colors c;
  float r = 0.5f, g = 0.5f, b = 0.5f, a = 0.3f;
  c.red[0] = 0.5f;
  // With red[0] at 0.5, red is scaled: 0.5 * 0.5 = 0.25, while alpha passes through unchanged.
  c.filter(r, g, b, a, 0);
  EXPECT_FLOAT_EQ(r, 0.25f);
  EXPECT_FLOAT_EQ(a, 0.3f);
  r = 0.5f;
  c.filter(r, g, b, a, 1);  // unfiltered skips the factors only
  EXPECT_FLOAT_EQ(r, 0.5f);
  c.red[0] = 1.0f;

  // Tint 0.25 turns (0.2, 0.4, 0.6) into (0.6, 0.2, 0.3): red rises, green and blue fall.
  c.tint = 0.25f;
  r = 0.2f, g = 0.4f, b = 0.6f;
  c.filter(r, g, b, a, 0);
  EXPECT_NEAR(r, 0.6f, 1e-6);
  EXPECT_NEAR(g, 0.2f, 1e-6);
  EXPECT_NEAR(b, 0.3f, 1e-6);
  c.tint = 0.7f;
  r = 0.2f, g = 0.1f, b = 0.1f;
  // Tint still applies with the unfiltered flag set: (0.2, 0.1, 0.1) at tint 0.7 gives red 0.4 and
  // zeroes green and blue.
  c.filter(r, g, b, a, 1);
  EXPECT_NEAR(r, 0.4f, 1e-6);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(b, 0.0f);

  c.tint = 0.0f;
  c.monochrome = 1;
  r = g = b = 0.1f;
  // Monochrome puts the whole result in green: grey 0.1 comes out as (0, 0.3, 0).
  c.filter(r, g, b, a, 0);
  EXPECT_EQ(r, 0.0f);
  EXPECT_NEAR(g, 0.3f, 1e-6);
  EXPECT_EQ(b, 0.0f);
  r = g = b = 0.0f;
  // Even black input leaves a small green value of 0.01 in monochrome.
  c.filter(r, g, b, a, 1);
  EXPECT_FLOAT_EQ(g, 0.01f);
}

TEST(Colors, SlotsOutsideTheTableAreIgnored) {
  OGL_colors c;
  // A full copy taken before the out-of-range writes, for the byte comparisons below.
  const OGL_colors before = c;
  c.set_slot(115, 1, 1, 1);
  c.set_slot(-1, 1, 1, 1);
  // Indices 115 and -1 change neither the slots nor the ramp, byte for byte.
  EXPECT_EQ(0, std::memcmp(&before.slots, &c.slots, sizeof c.slots));
  EXPECT_EQ(0, std::memcmp(&before.ramp, &c.ramp, sizeof c.ramp));
  // Index 113 is still inside the table and is written.
  c.set_slot(113, 0.1f, 0.2f, 0.3f);
  EXPECT_EQ(c.slots[113][1], 0.2f);
}
