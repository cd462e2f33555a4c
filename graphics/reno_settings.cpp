// The rendering settings record and its tunables.
#include "graphics/reno_settings.h"

#include "graphics/OGL_extensions.h"
#include "platform/UTL_tunables.h"

// Holds the program's one rendering settings record and binds its detail fields to "reno/"
// tunables by pointer, so reading or setting a tunable acts directly on the field. init then sets
// the detail defaults from the probed capabilities; it clamps the anisotropic level so that
// max_aniso 16 gives 4 and 2.7 gives 2. It leaves diff_FOV, master_view_setting and the probe's
// fields as they are.
reno_settings reno;

namespace {
// Registered by this unit's start-up, in this order; the registry waits in
// its pending list until the start-up makes it ready.
UTL_tunable t_draw_for_05(&reno.draw_for_05, "reno/draw_for_05", tunable_kind_rendering);
// Each tunable names its field by address, so the record must exist before these are constructed;
// both are in this unit, with reno defined first.
UTL_tunable t_LOD_bias_rat(&reno.LOD_bias_rat, "reno/LOD_bias_rat", tunable_kind_rendering);
UTL_tunable t_draw_objs_06(&reno.draw_objs_06, "reno/draw_objs_06", tunable_kind_rendering);
UTL_tunable t_draw_vecs_03(&reno.draw_vecs_03, "reno/draw_vecs_03", tunable_kind_rendering);
UTL_tunable t_draw_detail_apt_03(&reno.draw_detail_apt_03, "reno/draw_detail_apt_03", tunable_kind_rendering);
UTL_tunable t_draw_cars_05(&reno.draw_cars_05, "reno/draw_cars_05", tunable_kind_rendering);
UTL_tunable t_draw_planet(&reno.draw_planet, "reno/draw_planet", tunable_kind_rendering);
UTL_tunable t_draw_view_ind(&reno.draw_view_ind, "reno/draw_view_ind", tunable_kind_rendering);
UTL_tunable t_draw_gload(&reno.draw_gload, "reno/draw_gload", tunable_kind_rendering);
UTL_tunable t_aniso_filter(&reno.aniso_filter, "reno/aniso_filter", tunable_kind_rendering);
UTL_tunable t_comp_texes(&reno.comp_texes, "reno/comp_texes", tunable_kind_rendering);
UTL_tunable t_sloped_runways(&reno.sloped_runways, "reno/sloped_runways", tunable_kind_rendering);
UTL_tunable t_diff_FOV(&reno.diff_FOV, "reno/diff_FOV", tunable_kind_rendering);
UTL_tunable t_master_view_setting(&reno.master_view_setting, "reno/master_view_setting", tunable_kind_rendering);
UTL_tunable t_draw_reflect_water05(&reno.draw_reflect_water05, "reno/draw_reflect_water05", tunable_kind_rendering);
UTL_tunable t_draw_volume_fog01(&reno.draw_volume_fog01, "reno/draw_volume_fog01", tunable_kind_rendering);
UTL_tunable t_draw_per_pix_liting(&reno.draw_per_pix_liting, "reno/draw_per_pix_liting", tunable_kind_rendering);
UTL_tunable t_draw_HDR(&reno.draw_HDR, "reno/draw_HDR", tunable_kind_rendering);
UTL_tunable t_draw_scattering(&reno.draw_scattering, "reno/draw_scattering", tunable_kind_rendering);
UTL_tunable t_draw_water3d(&reno.draw_water3d, "reno/draw_water3d", tunable_kind_rendering);
UTL_tunable t_draw_fft_water(&reno.draw_fft_water, "reno/draw_fft_water", tunable_kind_rendering);
UTL_tunable t_use_bump_maps(&reno.use_bump_maps, "reno/use_bump_maps", tunable_kind_rendering);
UTL_tunable t_use_detail_textures(&reno.use_detail_textures, "reno/use_detail_textures", tunable_kind_rendering);
}  // namespace

// Must run after the capability probe, since it reads ogl_caps and max_aniso.
void reno_settings::init() {
  // The shader-based choices are on only when GLSL is available and not first generation;
  // otherwise they stay off.
  const int shader_flag = (ogl_caps.glsl_avail && !ogl_caps.glsl_first_gen) ? 1 : 0;
  draw_cars_05 = 0;
  draw_planet = 1;
  draw_view_ind = 1;
  draw_gload = 1;
  draw_for_05 = 1;
  LOD_bias_rat = 1.0f;
  draw_objs_06 = 1;
  draw_vecs_03 = 1;

  draw_detail_apt_03 = shader_flag;
  draw_volume_fog01 = shader_flag;
  // Reflective water, scattering, HDR and both 3D water choices start off whatever the hardware.
  draw_reflect_water05 = 0;
  draw_per_pix_liting = shader_flag;
  draw_scattering = 0;
  draw_HDR = 0;
  draw_water3d = 0;
  draw_fft_water = 0;

  // Truncation toward zero; a NaN or huge value from a driver must not make
  // the conversion undefined.
  if (!(max_aniso < 4.0f)) aniso_filter = 4;
  else if (max_aniso > -2.0e9f) aniso_filter = static_cast<int>(max_aniso);
  else aniso_filter = -2000000000;

  // Compressed storage, sloped runways, bump maps and detail textures start on regardless of
  // capabilities.
  comp_texes = 1;
  sloped_runways = 1;
  use_bump_maps = 1;
  use_detail_textures = 1;
}
