#include "ui/ui_state.h"

#include "platform/pref.h"

ui_state_rec ui_state;

void ui_state_reset() { ui_state = ui_state_rec(); }

namespace {
// The preferences keep three of the fields; they reach them through here.
const bool linked = [] {
  prefs_ui = {&ui_state.lang_index, &ui_state.keylist_up, &ui_state.prefs_found};
  return true;
}();
}  // namespace
