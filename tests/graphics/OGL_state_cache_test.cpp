// The cached state's call sequences, seen through the seam of OpenGL calls
// (no context: the calls are recorded and answered by a model of the state).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/reno_settings.h"

namespace {
// Every call through the seam appends a token: "+" or "-" for enable and disable, "?" for a query,
// "mask+"/"mask-" for the depth mask, "unitN" for a unit selection.
std::vector<std::string> g_calls;
std::map<GLenum, bool> g_enabled;  // per cap; GL_TEXTURE_2D per unit below
int g_unit = 0;
// Eight slots, one per texture unit, matching the eight units SetUp allows; the slot written is
// the unit selected last.
bool g_tex2d[8] = {};

std::string cap_name(GLenum c) {
  switch (c) {
    case GL_BLEND: return "BLEND";
    case GL_ALPHA_TEST: return "ALPHA";
    case GL_DEPTH_TEST: return "DEPTH";
    case GL_FOG: return "FOG";
    // Texture tokens carry the selected unit, so a sequence shows which unit each enable hit.
    case GL_TEXTURE_2D: return "TEX" + std::to_string(g_unit);
    case GL_LIGHTING: return "LIGHTING";
    case GL_LIGHT0: return "LIGHT0";
    default: return "?";
  }
}
void m_enable(GLenum c) {
  g_calls.push_back("+" + cap_name(c));
  if (c == GL_TEXTURE_2D) g_tex2d[g_unit] = true;
  else g_enabled[c] = true;
}
void m_disable(GLenum c) {
  g_calls.push_back("-" + cap_name(c));
  if (c == GL_TEXTURE_2D) g_tex2d[g_unit] = false;
  else g_enabled[c] = false;
}
GLboolean m_is_enabled(GLenum c) {
  g_calls.push_back("?" + cap_name(c));
  return (c == GL_TEXTURE_2D ? g_tex2d[g_unit] : g_enabled[c]) ? GL_TRUE : GL_FALSE;
}
void m_depth_mask(GLboolean f) { g_calls.push_back(f ? "mask+" : "mask-"); }
void m_select(GLenum u) {
  // The unit number is the offset from GL_TEXTURE0, e.g. GL_TEXTURE0 + 3 records "unit3".
  g_unit = static_cast<int>(u - GL_TEXTURE0);
  g_calls.push_back("unit" + std::to_string(g_unit));
}

class StateCache : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_state_gl = {m_enable, m_disable, m_is_enabled, m_depth_mask, m_select};
    // Forgetting the cache makes the next request query every cap again, which is where each
    // test's leading "?" tokens come from.
    OGL_state_cache_forget();
    g_calls.clear();
    g_enabled.clear();
    g_unit = 0;
    for (bool& b : g_tex2d) b = false;
    reno.max_tex_units = 8;
  }
  void TearDown() override { OGL_state_gl = OGL_state_gl_real; }
  // Swapping out the log empties it, so each expectation sees only the calls since the last take.
  std::vector<std::string> take() {
    std::vector<std::string> v;
    v.swap(g_calls);
    return v;
  }
};
using V = std::vector<std::string>;
}  // namespace

TEST_F(StateCache, AsksOnceThenOnlyChanges) {
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
  // The model starts all off, so after one query per cap only blending and unit 0's texturing need
  // enabling.
  EXPECT_EQ(take(), (V{"?BLEND", "?ALPHA", "+BLEND", "?DEPTH", "?FOG", "?TEX0", "?LIGHTING", "+TEX0"}));
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
  EXPECT_TRUE(take().empty());
  // Writes on: the first request issues the mask call; off again issues it.
  OGL_set_depth(0, 0);
  EXPECT_EQ(take(), (V{"+DEPTH", "mask+"}));
  OGL_set_depth(1, 1);
  EXPECT_EQ(take(), (V{"-DEPTH", "mask-"}));
  OGL_set_blend(2);
  // Mode 2 is blend off with alpha test on, mode 3 adds blending to it, and mode 0 turns both off.
  EXPECT_EQ(take(), (V{"-BLEND", "+ALPHA"}));
  OGL_set_blend(3);
  EXPECT_EQ(take(), (V{"+BLEND"}));
  OGL_set_blend(0);
  EXPECT_EQ(take(), (V{"-BLEND", "-ALPHA"}));
  OGL_set_state({.texture_units = 1, .fog_off = 0, .lighting_off = 0});
  EXPECT_EQ(take(), (V{"+FOG", "+LIGHTING", "+LIGHT0"}));
  OGL_set_state({.texture_units = 1});
  EXPECT_EQ(take(), (V{"-FOG", "-LIGHTING", "-LIGHT0"}));
}

TEST_F(StateCache, FirstRequestForWritesOffMakesNoCall) {
  OGL_set_depth(1, 1);
  EXPECT_EQ(take(), (V{"?DEPTH"}));
}

TEST_F(StateCache, TextureUnitsSwitchOneByOne) {
  OGL_set_state({.texture_units = 4});
  // TEX0 is enabled once in the first pass and again after selecting unit 0; each further unit is
  // then selected and enabled, and unit 0 is selected last.
  EXPECT_EQ(take(), (V{"?BLEND", "?ALPHA", "?DEPTH", "?FOG", "?TEX0", "?LIGHTING", "+TEX0", "unit0", "+TEX0",
                       "unit1", "+TEX1", "unit2", "+TEX2", "unit3", "+TEX3", "unit0"}));
  OGL_set_state({.texture_units = 1});
  EXPECT_EQ(take(), (V{"+TEX0", "unit1", "-TEX1", "unit2", "-TEX2", "unit3", "-TEX3", "unit0"}));
  EXPECT_EQ(OGL_cur_tex_units, 1);
  OGL_set_state({});
  EXPECT_EQ(take(), (V{"-TEX0"}));
  EXPECT_EQ(OGL_state_cache.tex_units, 0);
}

TEST_F(StateCache, TextureUnitsClampToTheMaximum) {
  reno.max_tex_units = 2;
  OGL_set_state({});
  take();
  OGL_set_state({.texture_units = 3});
  // A request of 3 with a limit of 2 enables units 0 and 1 only and records 2 in both counters.
  EXPECT_EQ(take(), (V{"+TEX0", "unit0", "+TEX0", "unit1", "+TEX1", "unit0"}));
  EXPECT_EQ(OGL_state_cache.tex_units, 2);
  EXPECT_EQ(OGL_cur_tex_units, 2);
  EXPECT_TRUE(g_tex2d[0] && g_tex2d[1] && !g_tex2d[2]);
  // The same out-of-range request repeats harmless calls.
  OGL_set_state({.texture_units = 3});
  EXPECT_EQ(take(), (V{"+TEX0", "unit0"}));
}

TEST_F(StateCache, UnknownTextureStateIsSeededFromTheCurrentCount) {
  g_tex2d[0] = true;
  OGL_cur_tex_units = 1;
  OGL_set_state({.texture_units = 1});
  // The cache's texture count is seeded from OGL_cur_tex_units, here 1 with TEX0 already on, so
  // only the queries appear.
  EXPECT_EQ(take(), (V{"?BLEND", "?ALPHA", "?DEPTH", "?FOG", "?TEX0", "?LIGHTING"}));
}

TEST_F(StateCache, UnusedBlendModeKeepsTheCacheTrue) {
  OGL_set_blend(3);
  take();
  OGL_set_blend(7);  // acts as mode 0
  EXPECT_EQ(take(), (V{"-BLEND", "-ALPHA"}));
  // Mode 7 left the cache at mode 0, so only blending turns on.
  OGL_set_blend(1);
  EXPECT_EQ(take(), (V{"+BLEND"}));
}

TEST_F(StateCache, NegativeUnitLimitEnablesNothingBeyondUnitZero) {
  reno.max_tex_units = -3;
  OGL_set_state({});
  take();
  OGL_set_state({.texture_units = 2});
  // A negative limit still enables unit 0, but no unit is selected and both counts stay 0.
  EXPECT_EQ(take(), (V{"+TEX0"}));
  EXPECT_EQ(OGL_cur_tex_units, 0);
  EXPECT_EQ(OGL_state_cache.tex_units, 0);
}

TEST_F(StateCache, WithoutAUnitSelectorOnlyUnitZeroIsTouched) {
  // The real selector with no multitexture entry point behind it.
  OGL_state_gl.select_unit = OGL_state_gl_real.select_unit;
  OGL_set_state({});
  take();
  OGL_set_state({.texture_units = 3});
  // No "unitN" token appears because selection never reaches the recorder, so each unit's enable
  // lands on unit 0 in the model.
  EXPECT_EQ(take(), (V{"+TEX0", "+TEX0"}));
  EXPECT_TRUE(g_tex2d[0]);
  EXPECT_FALSE(g_tex2d[1] || g_tex2d[2]);
  OGL_set_state({});
  EXPECT_EQ(take(), (V{"-TEX0", "-TEX0"}));
}

TEST(StateMaths, InterpolateAndClamp) {
  // The expected values clamp at the ends: an input of 0.25 gives 0.5, while 1.0 and -3.0 give 0
  // and 1.
  EXPECT_FLOAT_EQ(interp_clamped(0, 1, 0.5f, 0, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(interp_clamped(0, 1, 0.5f, 0, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(interp_clamped(0, 1, 0.5f, 0, -3.0f), 1.0f);
  EXPECT_FLOAT_EQ(interp_clamped(2, 1, 2, 3, 7.0f), 2.0f);
  EXPECT_FLOAT_EQ(clamp_float(0.005f, 0.01f, 1.0f), 0.01f);
  EXPECT_FLOAT_EQ(clamp_float(1.2f, 0.01f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(clamp_float(0.5f, 0.01f, 1.0f), 0.5f);
  EXPECT_EQ(clamp_int(-1, 0, 8), 0);
  EXPECT_EQ(clamp_int(9, 0, 8), 8);
  EXPECT_EQ(clamp_int(3, 0, 8), 3);
}
