// The native file and folder pickers.
//
//   Which picker program  and whether one can be shown
//   Argument lists  for zenity and kdialog
//   The call
#include "ui/hl_pickers.h"

#include <cstdlib>
#include <vector>

#include "os/os_proc.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"

// --- [Which picker program] --------------------------------------------------
namespace {

bool have_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// "zenity", "kdialog", or "" with the reason in why.
std::string picker_program(std::string& why) {
  if (!have_display()) {
    why = "no display";
    return std::string();
  }
  if (!os_find_program("zenity").empty()) return "zenity";
  if (!os_find_program("kdialog").empty()) return "kdialog";
  why = "neither zenity nor kdialog is installed";
  return std::string();
}

// Presses, keys and wheel turns that reached the frozen window while the
// picker was up are dropped, so they do not act on whatever lies under
// them once frames run again. Releases stay, so a button or key let go
// meanwhile is not left held; every other message keeps its place.
bool dropped_while_picking(unsigned m) {
  switch (m) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_CHAR: case WM_SYSCHAR:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

void picker_closed() {
  std::vector<os_msg> keep;
  os_msg m;
  while (os_peek_message(m)) {
    if (!dropped_while_picking(m.message)) keep.push_back(m);
  }
  for (const os_msg& k : keep) os_post_message(k.window, k.message, k.wparam, k.lparam);
}

// --- [Argument lists] --------------------------------------------------------
// Every value goes inside its own element ("--title=" + text for zenity), so a
// title or a path that begins with '-' is never taken for an option.
std::vector<std::string> zenity_args(int kind, const std::string& prompt, const std::string& start,
                                     const std::string& suggested) {
  std::vector<std::string> a = {"zenity", "--file-selection", "--title=" + prompt};
  if (kind == pick_save_file) a.push_back("--save");
  if (kind == pick_folder) a.push_back("--directory");
  if (!suggested.empty())
    a.push_back("--filename=" + suggested);
  else if (!start.empty())
    a.push_back("--filename=" + start);
  return a;
}

std::vector<std::string> kdialog_args(int kind, const std::string& prompt, const std::string& start,
                                      const std::string& suggested) {
  std::vector<std::string> a = {"kdialog", "--title", prompt};
  a.push_back(kind == pick_open_file ? "--getopenfilename"
              : kind == pick_save_file ? "--getsavefilename"
                                       : "--getexistingdirectory");
  std::string where = !suggested.empty() ? suggested : start;
  if (!where.empty()) a.push_back(where);
  return a;
}

// The start folder made absolute and ending with '/', or "".
std::string start_folder_text(const std::string& folder) {
  if (folder.empty()) return std::string();
  std::string f = folder;
  make_absolute_path(f);
  if (f.back() != '/') f += '/';
  return f;
}

}  // namespace

// --- [The call] --------------------------------------------------------------
bool os_file_dialog(int kind, const std::string& prompt, const std::string& /*button_label*/, int /*flag*/,
                    const std::string& start_folder, std::string& path) {
  if (kind != pick_open_file && kind != pick_save_file && kind != pick_folder) return false;
  std::string start = start_folder_text(start_folder);
  // A relative suggestion is named within the start folder.
  std::string suggested;
  if (kind == pick_save_file && !path.empty()) {
    suggested = path;
    if (!is_absolute_path(suggested) && !start.empty()) suggested = start + suggested;
  }
  // What a cancel leaves behind.
  std::string cancelled = kind == pick_open_file ? std::string() : path;
  if (kind == pick_save_file) normalize_path(cancelled);

  std::string why;
  std::string program = picker_program(why);
  if (program.empty()) {
    log_stream << "The file picker cannot be shown (" << why << "); taken as cancelled.\n";
    log_stream.flush();
    path = cancelled;
    return false;
  }
  std::vector<std::string> argv = program == "zenity" ? zenity_args(kind, prompt, start, suggested)
                                                      : kdialog_args(kind, prompt, start, suggested);
  std::string out;
  int status = os_run_wait(argv, &out, false);
  picker_closed();
  // One path and the picker's line break; a name may hold line breaks of
  // its own, so only the last one goes.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (status != 0 || out.empty()) {
    path = cancelled;
    return false;
  }
  if (kind == pick_folder && out.back() != '/') out += '/';
  normalize_path(out);
  path = out;
  return true;
}
