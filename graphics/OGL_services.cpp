// The graphics services record.
#include "graphics/OGL_services.h"

// The owners' routines (OGL_extensions, OGL_window).
int OGL_threaded_avail();
// Defined in the owners' files named above; the record built below holds pointers to these five,
// so each must be linked into the program.
void OGL_disable_threaded();
void* OGL_get_main_context();
void OGL_get_pref_fields(OGL_pref_fields& out);
int OGL_set_window_count(int count);

// Unlike OGL_install_services, this sets no make_current entry, so that field keeps whatever its
// type gives it by default.
graphics_services OGL_graphics_services() {
  graphics_services s;
  s.threaded_avail = OGL_threaded_avail;
  s.disable_threaded = OGL_disable_threaded;
  s.main_context = OGL_get_main_context;
  s.pref_fields = OGL_get_pref_fields;
  s.set_window_count = OGL_set_window_count;
  return s;
}
