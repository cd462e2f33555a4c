// The rendering settings: the driver's limits and strings that the
// capability probe fills, the texture quality, vsync and multisample
// choices, and the detail choices registered as "reno/" tunables.
#pragma once
#include <cstdint>

struct reno_settings {
  float max_aniso = 0.0f;          // 1.0 when anisotropic filtering is off
  int32_t max_tex_units = 0;       // fixed-function units; OGL_set_state clamps to it
  int32_t max_tex_image_units = 0;
  int32_t max_tex_coords = 0;
  // The driver's own strings, as glGetString returns them (never copied).
  const char* gl_vendor = nullptr;
  const char* gl_renderer = nullptr;
  const char* gl_version = nullptr;
  const char* gl_extensions = nullptr;
  int texture_quality = 0;         // 0..5; start-up sets 5
  int32_t use_vsync1 = 0;          // "_use_vsync1"
  int32_t use_vsync2 = 0;          // "_use_vsync2"
  int32_t alias_req = 0;           // wanted multisample level 0..4, "_alias_req"
  int32_t alias_got = 0;           // achieved multisample level 0..4
  int aniso_filter = 0;            // reno/aniso_filter
  int diff_FOV = 0;                // reno/diff_FOV
  int master_view_setting = 0;     // reno/master_view_setting
  int draw_for_05 = 0;
  float LOD_bias_rat = 0.0f;
  int draw_objs_06 = 0;
  int draw_vecs_03 = 0;
  int draw_detail_apt_03 = 0;
  int draw_cars_05 = 0;
  int draw_planet = 0;
  int draw_view_ind = 0;
  int draw_gload = 0;
  int comp_texes = 0;              // reno/comp_texes: textures may be stored compressed
  int sloped_runways = 0;
  int draw_reflect_water05 = 0;
  int draw_volume_fog01 = 0;
  int draw_per_pix_liting = 0;
  int draw_HDR = 0;
  int draw_scattering = 0;
  int draw_water3d = 0;
  int draw_fft_water = 0;
  int use_bump_maps = 0;
  int use_detail_textures = 0;

  // Sets the detail choices from the capabilities; once, after the probe.
  void init();
};

// The one record of the program.
extern reno_settings reno;
