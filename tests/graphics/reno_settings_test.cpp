// The rendering settings: their tunables and the detail choices of init.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/OGL_extensions.h"
#include "graphics/reno_settings.h"
#include "platform/UTL_tunables.h"

// rfind with position 0 is a prefix test. The 23 registered reno/ tunables are 22 integer settings
// plus the float LOD bias.
TEST(RenoSettings, RegistersItsTwentyThreeTunables) {
  UTL_tunables_init();
  int count = 0;
  for (UTL_tunable* t : UTL_tunables_of_kind(tunable_kind_rendering))
    if (std::string(t->name).rfind("reno/", 0) == 0) ++count;
  EXPECT_EQ(count, 23);
  UTL_tunable* lod = UTL_tunables_find("reno/LOD_bias_rat");
  ASSERT_NE(lod, nullptr);
  EXPECT_EQ(lod->float_target, &reno.LOD_bias_rat);
  EXPECT_EQ(lod->int_target, nullptr);
  // comp_texes must be registered as an integer target, with the kind value the table gives it.
  UTL_tunable* comp = UTL_tunables_find("reno/comp_texes");
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->int_target, &reno.comp_texes);
  EXPECT_EQ(comp->kind, 5);
  ASSERT_NE(UTL_tunables_find("reno/use_detail_textures"), nullptr);
  EXPECT_EQ(UTL_tunables_find("reno/use_detail_textures")->int_target, &reno.use_detail_textures);
}

// Values set here before init show, at the end, which fields init leaves alone.
TEST(RenoSettings, InitSetsDetailChoices) {
  reno.texture_quality = 5;
  reno.use_vsync1 = 1;
  const float aniso[] = {16.0f, 4.0f, 2.0f, 1.0f, 0.0f, 3.9f};
  const int level[] = {4, 4, 2, 1, 0, 3};
  // max_aniso maps to a level: 16 and 4 give 4, 2 gives 2, 1 gives 1, 0 gives 0, and 3.9 gives 3.
  for (int i = 0; i < 6; ++i) {
    reno.max_aniso = aniso[i];
    reno.init();
    EXPECT_EQ(reno.aniso_filter, level[i]) << aniso[i];
  }
  // A NaN maximum falls back to the top level, 4.
  reno.max_aniso = std::nanf("");
  reno.init();
  EXPECT_EQ(reno.aniso_filter, 4);

  // With GLSL available and not first generation, detail, volume fog and per-pixel lighting are
  // turned on. First-generation GLSL turns all three off.
  ogl_caps.glsl_avail = 1;
  ogl_caps.glsl_first_gen = 0;
  reno.init();
  EXPECT_EQ(reno.draw_detail_apt_03, 1);
  EXPECT_EQ(reno.draw_volume_fog01, 1);
  EXPECT_EQ(reno.draw_per_pix_liting, 1);
  ogl_caps.glsl_first_gen = 1;
  reno.init();
  EXPECT_EQ(reno.draw_detail_apt_03, 0);
  EXPECT_EQ(reno.draw_volume_fog01, 0);
  EXPECT_EQ(reno.draw_per_pix_liting, 0);
  // The capability flags are restored so later tests see no GLSL.
  ogl_caps.glsl_avail = 0;
  ogl_caps.glsl_first_gen = 0;

  // After init, the remaining fields hold these values.
  EXPECT_EQ(reno.draw_for_05, 1);
  EXPECT_FLOAT_EQ(reno.LOD_bias_rat, 1.0f);
  EXPECT_EQ(reno.draw_cars_05, 0);
  EXPECT_EQ(reno.draw_planet, 1);
  EXPECT_EQ(reno.comp_texes, 1);
  EXPECT_EQ(reno.sloped_runways, 1);
  EXPECT_EQ(reno.draw_HDR, 0);
  EXPECT_EQ(reno.use_bump_maps, 1);
  EXPECT_EQ(reno.diff_FOV, 0);
  EXPECT_EQ(reno.texture_quality, 5);  // left as start-up set it
  EXPECT_EQ(reno.use_vsync1, 1);
}
