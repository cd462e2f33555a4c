// The colour table: display gamma and the gamma tables images are loaded
// through, the numbered colour slots every widget draws with, the colour
// filter on the way to OpenGL, and a 1000-entry colour ramp.
#pragma once
#include <cstdint>

class OGL_colors {
 public:
  OGL_colors();

  // Stores one slot (the caller passes 0..114).
  void set_slot(int slot, float r, float g, float b);
  // Ramp modes: 0 gradient, 1 red, 2 green, 3 blue; others change nothing.
  void make_ramp(int mode);
  // Filters the colour and makes it the current OpenGL colour (three
  // components when a is above 0.99).
  void set_gl_color(float r, float g, float b, float a, uint8_t unfiltered) const;
  // The same filter without OpenGL: r, g, b change in place, a does not.
  void filter(float& r, float& g, float& b, float& a, uint8_t unfiltered) const;

  static constexpr int slot_count = 115;
  static constexpr int ramp_size = 1000;

  float gamma = 0.0f;
  uint8_t gamma_18[256] = {};  // images made for gamma 1.8 -> display gamma
  uint8_t gamma_22[256] = {};  // images made for gamma 2.2 -> display gamma
  float slots[slot_count][3] = {};
  // First of each pair: the filter's channel factor; the second floats give
  // the background picture's opacity.
  float red[2] = {};
  float green[2] = {};
  float blue[2] = {};
  int monochrome = 0;
  float anim_level = 0.0f;  // written every frame with slots 93..98
  float tint = 0.0f;        // effective between 0.0 and 0.5
  float ramp[ramp_size][3] = {};
};

// The slots the interface draws with, by name. 43 to 56 are read from the
// interface picture at start (ui/interface_geometry.h: slot_pixels); slots
// from 43 on are drawn without the colour filter.
enum {
  slot_backdrop = 43,    // behind modal boxes
  slot_etch_dark = 44,   // etched line, dark side
  slot_highlight = 45,   // drawn at a quarter alpha
  slot_etch_light = 46,  // etched line, light side
  slot_menu_text = 47,   // menu and popup text
  slot_label_text = 52,
  slot_field_text = 54,
  slot_help_text = 56,  // hover help
  slot_white = 61,
  slot_selection = 66,  // orange: a field's selected text
  slot_grey = 73,
  slot_page_here = 77,  // blue: the current page of the wizard's list
  slot_picture = 113,   // set to white before a picture is drawn in its own colours
};

// The one colour table of the program.
extern OGL_colors ogl_colors;
