// Texture unit binding through recorded OpenGL calls: the cache, the kill
// switch, mode 33 and the combiner presets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/TEX_bind.h"
#include "test_support.h"

namespace {

// One recorded GL call: kind names the entry point, a is the first enum of interest (target, unit
// or parameter name), b the bound name or the integer value, v the value as a float.
struct call {
  std::string kind;
  GLenum a;
  GLenum b;
  float v;
};
// Global because the recorders are plain functions installed in a table and cannot capture
// anything.
std::vector<call> calls;

void rec_bind(GLenum target, GLuint name) { calls.push_back({"bind", target, name, 0}); }
void rec_unit(GLenum unit) { calls.push_back({"unit", unit, 0, 0}); }
// The integer is stored in both b and v, so last() can read integer and float settings alike from
// v.
void rec_i(GLenum, GLenum pname, GLint v) { calls.push_back({"envi", pname, GLenum(v), float(v)}); }
void rec_f(GLenum, GLenum pname, GLfloat v) { calls.push_back({"envf", pname, GLenum(v), v}); }
// Only the first element of the vector is kept; tests use this call only to see when a constant
// colour is set.
void rec_fv(GLenum, GLenum pname, const GLfloat* v) { calls.push_back({"envfv", pname, 0, v[0]}); }

class TexBind : public ::testing::Test {
 protected:
  // Installs the recorders, empties the binding cache, turns the kill switch off and marks the
  // combiner available. Calls are cleared last so that nothing done during setup is counted.
  void SetUp() override {
    TEX_bind_gl = {rec_bind, rec_unit, rec_i, rec_f, rec_fv};
    TEX_reset_bindings();
    TEX_kill_tex.own_value = 0.0f;
    ogl_caps.combine_avail = 1;
    calls.clear();
  }
  // Restores the real GL table and resets the cache, so the recorders' state does not reach later
  // tests.
  void TearDown() override {
    TEX_bind_gl = TEX_bind_gl_real;
    TEX_kill_tex.own_value = 0.0f;
    TEX_reset_bindings();
  }
  static int count(const std::string& kind) {
    int n = 0;
    for (auto& c : calls) n += c.kind == kind;
    return n;
  }
  // The last value set for a parameter, as an integer.
  static long last(GLenum pname) {
    // -1 means the parameter was never set in the recorded calls; when it was set several times,
    // the last setting wins.
    long v = -1;
    for (auto& c : calls)
      if ((c.kind == "envi" || c.kind == "envf") && c.a == pname) v = long(c.v);
    return v;
  }
};

// The first bind sets three integer parameters, the two scales and the mode, with mode 0 becoming
// GL_MODULATE. The identical second call is served from the cache and adds no calls. Unit 0 needs
// no unit selection.
TEST_F(TexBind, RepeatedBindsCostNothing) {
  TEX_bind_unit(57, 0, 0, GL_TEXTURE_2D);
  TEX_bind_unit(57, 0, 0, GL_TEXTURE_2D);
  EXPECT_EQ(count("bind"), 1);
  EXPECT_EQ(count("envi"), 3);  // two scales and the mode
  EXPECT_EQ(last(GL_TEXTURE_ENV_MODE), GL_MODULATE);
  EXPECT_EQ(count("unit"), 0);
  calls.clear();
  // An explicit GL_MODULATE equals the mode already cached for unit 0, so only the new name is
  // bound.
  TEX_bind_unit(58, 0, GL_MODULATE, GL_TEXTURE_2D);  // new name, same mode
  EXPECT_EQ(count("bind"), 1);
  EXPECT_EQ(count("envi"), 0);
}

// A bind on unit 2 selects GL_TEXTURE2 first and ends by selecting GL_TEXTURE0 again; the cache
// records that unit's name and mode.
TEST_F(TexBind, HigherUnitsAreSelectedAndUnitZeroRestored) {
  TEX_bind_unit(9, 2, GL_REPLACE, GL_TEXTURE_2D);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().kind, "unit");
  EXPECT_EQ(calls.front().a, GLenum(GL_TEXTURE2));
  EXPECT_EQ(calls.back().kind, "unit");
  EXPECT_EQ(calls.back().a, GLenum(GL_TEXTURE0));
  EXPECT_EQ(TEX_unit_cache.name[2], 9);
  EXPECT_EQ(TEX_unit_cache.mode[2], GL_REPLACE);
  calls.clear();
  // Units outside the cache, such as 99 and -1, are ignored without any call.
  TEX_bind_unit(9, 99, 0, GL_TEXTURE_2D);  // no such unit
  TEX_bind_unit(9, -1, 0, GL_TEXTURE_2D);
  EXPECT_TRUE(calls.empty());
}

// TEX_env_keep binds the name without setting any environment parameter, and the cached mode stays
// the earlier GL_REPLACE.
TEST_F(TexBind, ModeKeepBindsWithoutTouchingTheEnvironment) {
  TEX_bind_unit(5, 0, GL_REPLACE, GL_TEXTURE_2D);
  calls.clear();
  TEX_bind_unit(6, 0, TEX_env_keep, GL_TEXTURE_2D);
  EXPECT_EQ(count("bind"), 1);
  EXPECT_EQ(count("envi") + count("envf") + count("envfv"), 0);
  EXPECT_EQ(TEX_unit_cache.mode[0], GL_REPLACE);
}

// With the switch on, name 57 is bound as 3, while name 1020 is still bound as given.
TEST_F(TexBind, KillSwitchBindsThePlaceholderExceptTheAtlas) {
  TEX_kill_tex.own_value = 1.0f;
  TEX_bind_unit(57, 0, 0, GL_TEXTURE_2D);
  ASSERT_EQ(count("bind"), 1);
  EXPECT_EQ(calls[0].b, 3u);
  calls.clear();
  TEX_bind_unit(1020, 0, 0, GL_TEXTURE_2D);
  EXPECT_EQ(calls[0].b, 1020u);
}

// After a reset the same name and mode bind again, with the three parameters set anew.
TEST_F(TexBind, ResetMakesTheNextCallBindAgain) {
  TEX_bind_unit(5, 0, 0, GL_TEXTURE_2D);
  TEX_reset_bindings();
  calls.clear();
  TEX_bind_unit(5, 0, 0, GL_TEXTURE_2D);
  EXPECT_EQ(count("bind"), 1);
  EXPECT_EQ(count("envi"), 3);
}

// Preset 6 selects GL_COMBINE, modulating with a constant as the second source, with both scales
// at 4.
TEST_F(TexBind, PresetsSetTheCombiner) {
  TEX_bind_unit(5, 0, 6, GL_TEXTURE_2D);
  EXPECT_EQ(last(GL_TEXTURE_ENV_MODE), GL_COMBINE);
  EXPECT_EQ(last(GL_COMBINE_RGB), GL_MODULATE);
  EXPECT_EQ(last(GL_SOURCE1_RGB), GL_CONSTANT);
  EXPECT_EQ(last(GL_COMBINE_ALPHA), GL_MODULATE);
  EXPECT_EQ(last(GL_RGB_SCALE), 4);
  EXPECT_EQ(last(GL_ALPHA_SCALE), 4);

  calls.clear();
  TEX_bind_unit(5, 0, 16, GL_TEXTURE_2D);
  EXPECT_EQ(last(GL_OPERAND0_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(last(GL_SOURCE1_ALPHA), GL_TEXTURE);
  EXPECT_EQ(last(GL_RGB_SCALE), 1);

  calls.clear();
  TEX_bind_unit(5, 0, 22, GL_TEXTURE_2D);
  ASSERT_FALSE(calls.empty());
  // The constant colour comes before the mode for preset 22.
  size_t fv = 0, mode = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == "envfv") fv = i;
    if (calls[i].a == GL_TEXTURE_ENV_MODE) mode = i;
  }
  EXPECT_LT(fv, mode);
  EXPECT_EQ(last(GL_OPERAND0_RGB), GL_SRC_ALPHA);

  calls.clear();
  TEX_bind_unit(5, 0, 32, GL_TEXTURE_2D);
  // Preset 32 sets its parameters through the float call, more than ten of them.
  EXPECT_GT(count("envf"), 10);  // values as floats
  EXPECT_EQ(last(GL_SOURCE0_RGB), GL_PRIMARY_COLOR);
  EXPECT_EQ(last(GL_SOURCE2_RGB), GL_TEXTURE);
  EXPECT_EQ(last(GL_SOURCE0_ALPHA), GL_TEXTURE);

  calls.clear();
  TEX_bind_unit(5, 0, 15, GL_TEXTURE_2D);
  EXPECT_EQ(last(GL_COMBINE_ALPHA), GL_SUBTRACT);
  EXPECT_EQ(last(GL_ALPHA_SCALE), 4);
}

// Without the combiner, preset 5 goes to GL as the mode value itself, the RGB scale is 1 and no
// combine function is set.
TEST_F(TexBind, WithoutCombinerAPresetNumberGoesToGlAsItIs) {
  ogl_caps.combine_avail = 0;
  TEX_bind_unit(5, 0, 5, GL_TEXTURE_2D);
  EXPECT_EQ(last(GL_TEXTURE_ENV_MODE), 5);
  EXPECT_EQ(last(GL_RGB_SCALE), 1);
  EXPECT_EQ(last(GL_COMBINE_RGB), -1);
  // The preset numbers checked here are 1 to 6, 14, 20 and 32; 0, 7, 13 and 33 are not presets.
  for (int m : {1, 2, 3, 4, 5, 6, 14, 20, 32}) EXPECT_TRUE(TEX_is_env_preset(m)) << m;
  for (int m : {0, 7, 13, 33}) EXPECT_FALSE(TEX_is_env_preset(m)) << m;
}

}  // namespace
