// Every setting of the graphics code stands in the registry under its name,
// kind and start value once the start-up has flushed the pending records.
#include <gtest/gtest.h>

#include "graphics/OGL_view.h"
#include "graphics/TEX_bind.h"
#include "graphics/reno_settings.h"
#include "platform/UTL_tunables.h"

TEST(TunablesTable, GraphicsSettingsAreRegistered) {
  // Using the owners links their records in, as the program does.
  EXPECT_EQ(TEX_kill_tex.get() + view_kill_cull.get() + reno.LOD_bias_rat * 0.0f, 0.0f);
  UTL_tunables_init();

  struct expected {
    const char* name;
    int kind;
    float start;
  };
  // These six settings have no outside variable: each record's float target points at its own
  // stored value.
  const expected own[] = {{"perf/kill_tex", tunable_kind_rendering, 0.0f},
                          {"perf/kill_cull", tunable_kind_rendering, 0.0f},
                          {"perf/kill_clip", tunable_kind_rendering, 0.0f},
                          {"shadow/csm/pad_near_const", tunable_kind_rendering, 5.0f},
                          {"shadow/csm/pad_near_ratio", tunable_kind_rendering, 1.0f},
                          {"fbo/flush_per_frame", tunable_kind_framebuffer, 0.0f}};
  for (const expected& e : own) {
    UTL_tunable* t = UTL_tunables_find(e.name);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(t->kind, e.kind) << e.name;
    EXPECT_EQ(t->float_target, &t->own_value) << e.name;
    EXPECT_FLOAT_EQ(t->get(), e.start) << e.name;
  }

  // These 22 integer settings, together with LOD_bias_rat, make up the 23 reno/ tunables the
  // rendering settings test counts.
  const char* reno_ints[] = {"reno/draw_for_05", "reno/draw_objs_06", "reno/draw_vecs_03", "reno/draw_detail_apt_03",
                             "reno/draw_cars_05", "reno/draw_planet", "reno/draw_view_ind", "reno/draw_gload",
                             "reno/aniso_filter", "reno/comp_texes", "reno/sloped_runways", "reno/diff_FOV",
                             "reno/master_view_setting", "reno/draw_reflect_water05", "reno/draw_volume_fog01",
                             "reno/draw_per_pix_liting", "reno/draw_HDR", "reno/draw_scattering", "reno/draw_water3d",
                             "reno/draw_fft_water", "reno/use_bump_maps", "reno/use_detail_textures"};
  for (const char* name : reno_ints) {
    UTL_tunable* t = UTL_tunables_find(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->kind, tunable_kind_rendering) << name;
    EXPECT_TRUE(t->is_int()) << name;
  }
  // The LOD bias is the only float among the reno/ settings, and it points at the settings
  // object's own field.
  UTL_tunable* lod = UTL_tunables_find("reno/LOD_bias_rat");
  ASSERT_NE(lod, nullptr);
  EXPECT_FALSE(lod->is_int());
  EXPECT_EQ(lod->float_target, &reno.LOD_bias_rat);
}
