// The global input record: the window procedure writes it, widgets read it
// during the frame, the frame routine clears its one-frame flags. Input is
// state, not a queue.
#pragma once

// Zero at start except keylist_up.
struct ui_state_rec {
  float mouse_x = 0, mouse_y = 0;      // UI units in the current panel, y up
  float press_x = 0, press_y = 0;      // press that opened or switched a menu
  int mouse_went_down = 0;             // a button went down this frame
  int quick_click = 0;                 // released < 0.25 s after the press
  int double_press = 0;
  int mouse_released = 0;              // a button went up this frame
  int button_held = 0;
  int held_quarter = 0, held_second = 0;
  int wheel = 0;
  int right_button = 0;
  int key_went_down = 0;
  float last_move_time = 0;
  float press_time = 0;
  int key_held = 0;
  int lang_index = 0;                  // "_lang"; -1 while none is chosen
  int cursor_shape = 0;
  int keylist_up = 1;                  // "_keylist_up"
  int prefs_found = 0;                 // "_prefs_found"
};
extern ui_state_rec ui_state;

// Back to the values at start (tests).
void ui_state_reset();
