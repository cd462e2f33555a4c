// The program's entry: the command line is joined for the option store, and
// the application entry runs the start-up, the frame loop and the quit.
//
//   Application entry
//   Process entry
#include <cstdlib>
#include <string>

#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "graphics/OGL_window.h"
#include "graphics/tman.h"
#include "engine/install_folders.h"
#include "os/os_file.h"
#include "os/os_proc.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/HL_THREAD.h"
#include "platform/cmdline.h"
#include "platform/pref.h"
#include "platform/services.h"
#include "ui/hl_alert.h"
#include "ui/hl_event.h"
#include "ui/hl_init.h"
#include "ui/hl_questions.h"
#include "installer/partial_install.h"
#include "installer/registered_installs.h"
#include "installer/server_check.h"
#include "installer/wizard.h"
#include "ui/ui_state.h"

// --- [Application entry] -----------------------------------------------------
void* app_instance = nullptr;
int app_show_command = 0;

// The language's button picture.
const char* elements_picture(int lang_index) {
  switch (lang_index) {
    case 1: return "RESOURCE:elements_French.png";
    case 2: return "RESOURCE:elements_German.png";
    case 3: return "RESOURCE:elements_Russian.png";
    case 4: return "RESOURCE:elements_Italian.png";
    case 5: return "RESOURCE:elements_Spanish.png";
    default: return "RESOURCE:elements_English.png";
  }
}

int chosen_platform_for(const std::string& os) {
  if (os == "ALL") return platform_all;
  if (os == "APL") return platform_apl;
  if (os == "LIN") return platform_lin;
  return platform_ibm;
}

namespace {
// The private download folder of this run: the server list, the directory
// file and any archive left by a cancelled transfer go with it, on every
// way out that still runs code: the end of the loop, a successful launch
// (exit handlers) and a fatal or internal-error alert (before its _exit).
std::string g_private_download;
void remove_private_download() {
  if (g_private_download.empty()) return;
  FILE_delete_dir_recursive(g_private_download);
  g_private_download.clear();
}

// The log names the signal a run ended on, once.
bool g_signal_logged = false;
void log_ending_signal() {
  if (g_signal_logged || !os_quit_signal()) return;
  g_signal_logged = true;
  log_stream.write_locked("Ending on signal " + std::to_string(os_quit_signal()) + "\n");
}

// A virtual X server ends on the same Ctrl+C as the program, often before
// the frame loop has taken the signal: the run then ends as on the signal,
// without the window, which is gone. Without a signal the broken connection
// is the error Xlib reports.
void end_on_lost_display() {
  if (!os_quit_signal()) return;
  log_ending_signal();
  if (THREAD_is_main_thread()) reset_download_state();
  hl_exit_now(0);
}

std::string os_dir(int kind) {
  std::string d;
  get_os_dir(kind, d);
  return d;
}
}  // namespace

int WinMain(void* instance, void* previous, const char* command_line, int show_command) {
  app_instance = instance;
  app_show_command = show_command;
  OGL_show_command = show_command;
  if (previous) return 0;
  // The rasterizer's threads and the raised open-file limit below are the
  // installer's alone: the programs it starts get what it was given.
  os_remember_child_settings();
  // A signal to end is answered by the frame loop, which then quits as usual.
  os_catch_quit_signals();
  os_on_display_lost(end_on_lost_display);
  // A long server list keeps a socket and a file open for every server.
  os_raise_open_file_limit();
  hl_set_page_services({.frame = wizard_frame,
                        .busy = wizard_busy,
                        .due = wizard_due,
                        .waits = wizard_waits,
                        .close = wizard_close_request});
  hl_questions_install();
  hl_install_services();
  hl_init_app(1, &command_line);

  tex_manager.load(TEX_policy_fatal, 1023,
                   TEX_rgba | TEX_nearest | TEX_no_dds | TEX_npot_ok_b | TEX_quality_full, TEX_load_now,
                   elements_picture(ui_state.lang_index));
  log_stream << "os_dir_this_app\t\t=" << os_dir(os_dir_this_app) << "\n";
  log_stream << "os_dir_desktop\t\t=" << os_dir(os_dir_desktop) << "\n";
  log_stream << "os_dir_default_apps\t=" << os_dir(os_dir_default_apps) << "\n";
  log_stream << "os_dir_temp\t\t\t=" << os_dir(os_dir_temp) << "\n";
  log_stream << "os_dir_prefs\t\t\t=" << os_dir(os_dir_prefs) << "\n\n";
  log_stream.flush();

  // A private folder inside the temporary one: nobody else can plant a file
  // or a link at the names of the temporary archives. Runs that were killed
  // could not take theirs.
  const std::string temp = os_dir(os_dir_temp);
  remove_dead_download_folders(temp);
  std::string made = make_download_folder(temp);
  download_folder = made.empty() ? temp : made;
  if (!made.empty()) {
    g_private_download = made;
    std::atexit(remove_private_download);
    hl_before_exit = remove_private_download;
  }
  // Every other global starts as its definition says; the platform is the
  // command line's choice.
  install_job.chosen_platform = chosen_platform_for(cmdline_get_option("--os"));
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  read_registered_installs();

  while (!quit_requested) hl_event_pump();
  log_ending_signal();
  // No transfer or extraction outlives the window.
  reset_download_state();
  // What Cancel left, or the folders of an install that never started: a
  // signal is answered within a second all the same.
  leave_partial_install(0.5, install_copy_in_use());
  MACIBM_quit(1);
  remove_private_download();
  release_install_folder();
  return 0;
}

// --- [Process entry] ---------------------------------------------------------
int main(int argc, char** argv) {
  const std::string line = cmdline_join_argv(argc, argv);
  return WinMain(reinterpret_cast<void*>(1), nullptr, line.c_str(), 10);
}
