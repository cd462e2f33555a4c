// The colour table.
//
//   Construction and gamma tables
//   Slots and ramp
//   The colour filter
#include "graphics/OGL_colors.h"

#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

#include "graphics/OGL_state_cache.h"

// The one instance. Its constructor fills the slots, ramp and gamma tables during static
// initialisation, before main runs.
OGL_colors ogl_colors;

// --- [Construction and gamma tables] -----------------------------------------
namespace {
struct slot_default {
  int slot;
  float r, g, b;
};
// Defaults for some slots. Any slot not listed here keeps the zero (black) it was initialised
// with.
const slot_default k_slot_defaults[] = {
    {0, 1, 1, 1},          {1, 1, 0.2f, 0.2f},    {2, 1, 1, 0.2f},        {3, 0.7f, 0.7f, 0.7f},
    {4, 0.8f, 0, 0},       {5, 1, 1, 0},          {6, 0.3f, 0.3f, 0.3f},  {7, 0.2f, 0, 0},
    {8, 1, 0.8f, 0.2f},    {9, 0.1f, 0.1f, 0.1f}, {10, 0, 0.8f, 0},       {13, 0, 0.4f, 0},
    {15, 0.4f, 0.4f, 1},   {17, 0, 0, 0.6f},      {18, 0.5f, 0.55f, 0.6f}, {19, 0.2f, 0.2f, 0.25f},
    {20, 0.9f, 0.9f, 0.9f}, {21, 0.8f, 0.1f, 0.1f}, {22, 0.88f, 0.88f, 1}, {23, 0.84f, 0.75f, 0.63f},
    {24, 0.9f, 0.9f, 0.9f}, {25, 0.1f, 0.1f, 0.1f}, {27, 0.9f, 0.9f, 0.9f}, {29, 1, 1, 1},
    {30, 1, 1, 1},         {31, 0.9f, 0.9f, 1},   {32, 0.9f, 0.9f, 1},    {33, 0.84f, 0.75f, 0.63f},
    {34, 0.84f, 0.75f, 0.63f}, {36, 1, 1, 1},     {37, 1, 1, 1},          {38, 1, 1, 1},
    {39, 1, 1, 1},         {40, 0.84f, 0.75f, 0.63f}, {41, 0.84f, 0.75f, 0.63f}, {42, 1, 1, 1},
    {61, 1, 1, 1},         {62, 0.4f, 1, 0.4f},   {63, 1, 0.4f, 0.4f},    {64, 1, 1, 0.6f},
    {65, 0.7f, 0.7f, 1},   {66, 1, 0.5f, 0},      {67, 0.8f, 0.8f, 0.8f}, {68, 0, 1, 0},
    {69, 1, 0.2f, 0.2f},   {70, 1, 1, 0.2f},      {71, 0.4f, 0.4f, 1},    {72, 0.5f, 0.3f, 0},
    {73, 0.5f, 0.5f, 0.5f}, {74, 0, 0.6f, 0},     {75, 0.6f, 0.2f, 0},    {76, 1, 1, 0},
    {77, 0.2f, 0.2f, 0.8f}, {78, 1, 0.4f, 0},     {79, 0.2f, 0.2f, 0.2f}, {80, 0, 0.2f, 0},
    {81, 1, 0, 0},         {82, 0.6f, 0.6f, 0},   {83, 0.15f, 0.15f, 0.6f}, {84, 0.49f, 0.43f, 0.24f},
    {86, 0, 0.1f, 0},      {87, 1, 0.2f, 1},      {88, 0.5f, 0, 0.5f},    {89, 1, 0, 1},
    {90, 0, 1, 1},         {91, 1, 1, 0},         {92, 0.44f, 0.53f, 0.54f}, {107, 0.5f, 0.5f, 0.4f},
    {108, 1, 0.3f, 0},     {109, 0.5f, 0.5f, 0.4f}, {110, 0.8f, 0.8f, 0.7f}, {111, 0, 0.6f, 0.2f},
    {112, 1, 1, 0.9f},
};

uint8_t gamma_entry(int i, double exponent) {
  const float x = static_cast<float>(i / 255.0);
  const float p = (x == 0.0f) ? 0.0f : static_cast<float>(std::pow(static_cast<double>(x), exponent));
  return static_cast<uint8_t>(static_cast<int>(p * 255.0 + 0.5));
}
}  // namespace

OGL_colors::OGL_colors() {
  // A factor of 1 in each pair leaves filtered colours unchanged and makes the picture fully
  // opaque.
  for (float* pair : {red, green, blue}) pair[0] = pair[1] = 1.0f;
  for (const slot_default& d : k_slot_defaults) set_slot(d.slot, d.r, d.g, d.b);
  make_ramp(0);
  gamma = 2.5f;
  // With gamma 2.5 the exponent is 0.72, so i = 128 maps to about 0.609 * 255, which rounds to
  // 155.
  for (int i = 0; i < 256; ++i) gamma_18[i] = gamma_entry(i, 1.8 / gamma);
  for (int i = 0; i < 256; ++i) gamma_22[i] = gamma_entry(i, 2.2 / gamma);
}

// --- [Slots and ramp] --------------------------------------------------------
void OGL_colors::set_slot(int slot, float r, float g, float b) {
  // Out-of-range slots would write past the table.
  if (slot < 0 || slot >= slot_count) return;
  slots[slot][0] = r;
  slots[slot][1] = g;
  slots[slot][2] = b;
}

void OGL_colors::make_ramp(int mode) {
  // Six stops bound the five gradient segments of mode 0.
  static const float stops[6][3] = {{1, 0, 0}, {1, 0.32f, 0.08f}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0.8f, 0, 0.8f}};
  if (mode < 0 || mode > 3) return;
  for (int i = 0; i < ramp_size; ++i) {
    // Entries run from t = 0 to t = 0.999, so the last entry is close to the final stop but never
    // reaches it exactly.
    const double t = i / 1000.0;
    float* e = ramp[i];
    if (mode == 1) {
      e[0] = static_cast<float>(t), e[1] = 0, e[2] = 0;
    } else if (mode == 2) {
      e[0] = 0, e[1] = static_cast<float>(t), e[2] = 0;
    } else if (mode == 3) {
      e[0] = 0, e[1] = 0, e[2] = static_cast<float>(t);
    } else {
      // Picks the fifth of the range t falls in and mixes that segment's two stops. For example, i
      // = 500 gives t = 0.5, s = 2 and f = 0.5, which is half of (1,1,0) and half of (0,1,0):
      // (0.5, 1, 0).
      const int s = t < 0.2 ? 0 : t < 0.4 ? 1 : t < 0.6 ? 2 : t < 0.8 ? 3 : 4;
      static const double lower[5] = {0.0, 0.2, 0.4, 0.6, 0.8};
      const float f = static_cast<float>((t - lower[s]) * 5.0);
      for (int c = 0; c < 3; ++c) e[c] = static_cast<float>(f * stops[s + 1][c] + (1.0 - f) * stops[s][c]);
    }
  }
}

// --- [The colour filter] -----------------------------------------------------
void OGL_colors::filter(float& r, float& g, float& b, float& /*a*/, uint8_t unfiltered) const {
  // Unfiltered skips only the channel factors. Tint and monochrome still apply.
  if (!unfiltered) {
    r *= red[0];
    g *= green[0];
    b *= blue[0];
  }
  // Tint takes precedence over monochrome. As the arguments pair them, rising tint moves red
  // toward the summed brightness (clamped to 0.01..1) and moves green and blue toward 0, with 0.5
  // as the end point.
  if (tint > 0.0f) {
    const float brightness = clamp_float(r + g + b, 0.01f, 1.0f);
    r = interp_clamped(0.0f, r, 0.5f, brightness, tint);
    g = interp_clamped(0.0f, g, 0.5f, 0.0f, tint);
    b = interp_clamped(0.0f, b, 0.5f, 0.0f, tint);
  } else if (monochrome) {
    // The summed brightness goes into green alone. For example, (0.2, 0.3, 0.1) becomes (0, 0.6,
    // 0), while (0.5, 0.5, 0.5) sums to 1.5 and clamps to (0, 1, 0).
    g = clamp_float(r + g + b, 0.01f, 1.0f);
    r = 0.0f;
    b = 0.0f;
  }
}

// The filter leaves a unchanged. Only an alpha above 0.99 is replaced, by exactly 1.0.
void OGL_colors::set_gl_color(float r, float g, float b, float a, uint8_t unfiltered) const {
  filter(r, g, b, a, unfiltered);
  // Alpha is always given: a three-part colour after a translucent one was
  // seen to keep the old alpha on the software renderer.
  glColor4f(r, g, b, static_cast<double>(a) > 0.99 ? 1.0f : a);
}
