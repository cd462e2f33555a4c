// Install folders: the install folder with its parents, the folder of every
// file to install, and the simulator's user folders.
#include "engine/install_folders.h"

#include <cerrno>
#include <set>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/FILE_ops.h"
#include "platform/error_text.h"
#include "os/os_file.h"
#include "platform/services.h"

namespace {
// Makes one folder. Something that already stands there counts only when it
// is a folder: a file in the way would otherwise pass as "already exists"
// and every file below it fail later.
int make_folder(const std::string& path) {
  int e = FILE_make_dir(path);
  if (e != 0 && !FILE_is_real_error(e)) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!os_stat(p).is_dir) return ENOTDIR;
  }
  return e;
}
}  // namespace

void alert_folder_error(const std::string& folder, int code) {
  std::string l1, l2, l3, l4;
  LANG_translate(l1,
                 "I am unable to install or update Volarix. An error occurred while creating new folders. Make "
                 "sure you are installing to a directory that you have access to!");
  LANG_translate(l2, "Error: ");
  l2 += error_text(code);
  LANG_translate(l3, "Install Location: ");
  l3 += install_path;
  LANG_translate(l4, "Install Path:");
  l4 += folder;
  MACIBM_alert(0, l1, l2, l3, l4, t_continue, "utils", 181);
}

int make_install_folders() {
  // Only an absolute folder without ".." may be made: nothing is ever created
  // outside it (or relative to wherever the program happens to run).
  if (!is_safe_install_path(install_path)) {
    log_stream << "Refused install folder (not absolute, or holding '..'): " << install_path << "\n";
    alert_folder_error(install_path, EINVAL);
    return EINVAL;
  }

  // The install folder and each of its parents; the part before the first
  // "/" (a drive, or nothing) is never made.
  std::string p = install_path.substr(0, install_path.size() - 1);
  size_t first = p.find('/');
  for (size_t pos = p.find('/', first + 1);; pos = p.find('/', pos + 1)) {
    std::string prefix = pos == std::string::npos ? p : p.substr(0, pos);
    // A doubled separator names no new folder.
    int e = prefix.back() == '/' ? 0 : make_folder(prefix);
    if (FILE_is_real_error(e)) {
      alert_folder_error(prefix, e);
      return e;
    }
    if (pos == std::string::npos) break;
  }

  // Every parent folder of every file to install, a folder before the
  // folders inside it.
  std::set<std::string> folders;
  for (size_t g = 0; g < install_groups.size(); ++g) {
    if (install_groups[g].empty()) continue;
    size_t last = install_groups[g].size() - 1;
    const file_record& r = install_groups[g][last];
    if (!r.install || !wants_file(g, last)) continue;
    if (!FILE_is_safe_relative(r.path, FILE_empty_name::allowed)) {
      log_stream << "Refused folder outside the install folder: " << r.path << "\n";
      continue;
    }
    std::string folder = r.path;
    for (size_t cut = folder.rfind('/'); cut != std::string::npos && cut > 0; cut = folder.rfind('/')) {
      folder.erase(cut);
      folders.insert(folder);
    }
  }
  for (const std::string& folder : folders) {
    std::string full = install_path + folder;
    int e = make_folder(full);
    if (FILE_is_real_error(e)) {
      alert_folder_error(full, e);
      return e;
    }
  }

  static const char* const user_folders[] = {"Output/",          "Output/FMS plans", "Output/logbooks",
                                             "Output/replays",   "Output/situations", "Resources/",
                                             "Output/preferences"};
  for (const char* sub : user_folders) {
    std::string full = install_path + sub;
    int e = make_folder(full);
    if (FILE_is_real_error(e)) alert_folder_error(full, e);
  }
  return 0;
}
