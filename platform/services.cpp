// The services records and the call names that forward to them.
//
//   Shared data
//   Safe defaults
//   The shell's record and its call names
//   Graphics' record
#include "platform/services.h"

#include <mutex>

#include "os/os_paths.h"
#include "os/os_proc.h"
#include "os/os_resource.h"
#include "platform/FILE_globals.h"

// --- [Shared data] -----------------------------------------------------------
int quit_requested = 0;
float frame_clock = 0.0f;

namespace {

// --- [Safe defaults] ---------------------------------------------------------
void log_line(const std::string& text) { log_stream.write_locked(text + "\n"); }

void default_alert(int, const std::string& l1, const std::string& l2, const std::string& l3,
                   const std::string& l4, int code, const char* file, int line) {
  // Example: lines "a", "b", "", "" from "utils" 531 log as "ALERT (no shell): a / b /  /
  // [utils:531]"; a null file gives an empty tag.
  log_line("ALERT (no shell): " + l1 + " / " + l2 + " / " + l3 + " / " + l4 + " [" +
           (file ? file : "") + ":" + std::to_string(line) + "]");
  // Codes 2 and 3 never return: with nobody to show them the run ends.
  if (code == t_quit || code == t_crash) {
    // The log is flushed first so the alert line is in it before the process ends.
    log_stream.flush();
    os_exit_now(1);
  }
}
void default_quit(int save_and_stop) { log_line("quit (no shell): " + std::to_string(save_and_stop)); }
int default_shell_open(const std::string& path) {
  log_line("open (no shell): " + path);
  return 0;
}
void default_init_progress(const char* message, float*) { log_line(message ? message : ""); }
int default_make_loader_context() { return 0; }
// Unless whole is set, the file name is cut after the last '/': "/opt/app/bin/prog" gives
// "/opt/app/bin/", and a path without '/' gives "".
void default_app_folder(std::string& out, bool whole) {
  out = os_program_file();
  if (!whole) {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash + 1);
  }
}
const void* default_find_resource(const char* name, int* size) {
  std::string n = name ? name : "";
  // The prefix is nine characters. The size is written only when the resource is found and size is
  // non-null, and the byte count is narrowed to int.
  if (n.starts_with("RESOURCE:")) n.erase(0, 9);
  size_t bytes = 0;
  const unsigned char* p = os_find_resource(n.c_str(), &bytes);
  if (p && size) *size = static_cast<int>(bytes);
  return p;
}
void default_translate(std::string& out, const std::string& english, int) { out = english; }
int default_alert_fits(const std::string&) { return 1; }

int default_threaded_avail() { return 0; }
void default_disable_threaded() {}
void* default_main_context() { return nullptr; }
int default_make_current(void*) { return 0; }
// Every pointer is null, which sends screen_settings through its scratch values.
void default_pref_fields(OGL_pref_fields& out) { out = OGL_pref_fields(); }
// One window, so screen_settings always records sec_mon_inuse as 0.
int default_set_window_count(int) { return 1; }

// Copies the record and fills each null member with its default, so none of the call names below
// ever calls a null pointer.
shell_services filled_shell(const shell_services& s) {
  shell_services f = s;
  if (!f.alert) f.alert = default_alert;
  if (!f.quit) f.quit = default_quit;
  if (!f.shell_open) f.shell_open = default_shell_open;
  if (!f.init_progress) f.init_progress = default_init_progress;
  if (!f.make_loader_context) f.make_loader_context = default_make_loader_context;
  if (!f.app_folder) f.app_folder = default_app_folder;
  if (!f.find_resource) f.find_resource = default_find_resource;
  if (!f.translate) f.translate = default_translate;
  if (!f.alert_fits) f.alert_fits = default_alert_fits;
  return f;
}

graphics_services filled_graphics(const graphics_services& s) {
  graphics_services f = s;
  if (!f.threaded_avail) f.threaded_avail = default_threaded_avail;
  if (!f.disable_threaded) f.disable_threaded = default_disable_threaded;
  if (!f.main_context) f.main_context = default_main_context;
  if (!f.make_current) f.make_current = default_make_current;
  if (!f.pref_fields) f.pref_fields = default_pref_fields;
  if (!f.set_window_count) f.set_window_count = default_set_window_count;
  return f;
}

// Installed on the main thread at start-up, read from any thread afterwards.
// Constant-initialised, so an installation made by another unit's static
// initialiser is never overwritten.
constinit shell_services g_shell{default_alert,
                                 default_quit,
                                 default_shell_open,
                                 default_init_progress,
                                 default_make_loader_context,
                                 default_app_folder,
                                 default_find_resource,
                                 default_translate,
                                 default_alert_fits};
// g_shell and g_graphics are assigned only through filled_shell and filled_graphics, so every
// member stays non-null from start-up on.
constinit graphics_services g_graphics{default_threaded_avail, default_disable_threaded,
                                       default_main_context,   default_make_current,
                                       default_pref_fields,    default_set_window_count};

}  // namespace

// --- [The shell's record and its call names] ---------------------------------
void set_shell_services(const shell_services& s) { g_shell = filled_shell(s); }
// An empty record passes through the filler, putting back every default.
void reset_shell_services() { g_shell = filled_shell({}); }

void MACIBM_alert(int choice, const std::string& line1, const std::string& line2, const std::string& line3,
                  const std::string& line4, int code, const char* source_file, int source_line) {
  g_shell.alert(choice, line1, line2, line3, line4, code, source_file, source_line);
}
void MACIBM_quit(int save_and_stop) { g_shell.quit(save_and_stop); }
int MACIBM_shell_open(const std::string& path) { return g_shell.shell_open(path); }
void hl_init_progress(const char* message, float* progress) { g_shell.init_progress(message, progress); }
int hl_make_loader_context() { return g_shell.make_loader_context(); }
void hl_app_folder(std::string& out, bool whole) { g_shell.app_folder(out, whole); }
const void* GUI_find_resource(const char* name, int* size) { return g_shell.find_resource(name, size); }
void LANG_translate(std::string& out, const std::string& english, int dictionary) {
  g_shell.translate(out, english, dictionary);
}
// Any nonzero answer counts as fitting.
bool MACIBM_alert_fits(const std::string& line) { return g_shell.alert_fits(line) != 0; }

void exce_class::report() {
  // choice is always 0 here, and the c_str pointer stays valid because the member outlives the
  // call.
  MACIBM_alert(0, line1, line2, line3, line4, code, source_file.c_str(), source_line);
}

// --- [Graphics' record] ------------------------------------------------------
void set_graphics_services(const graphics_services& s) { g_graphics = filled_graphics(s); }
void reset_graphics_services() { g_graphics = filled_graphics({}); }
// Returns the live record, so a later set_graphics_services changes what a held reference sees.
const graphics_services& get_graphics_services() { return g_graphics; }

void reset_shared_data() {
  quit_requested = 0;
  frame_clock = 0.0f;
}
