// Install folders: the install folder with its parents, the folder of every
// file to install, and the simulator's user folders; the run's hold on the
// install folder; the download folder and what dead runs left.
//
//   Making the folders
//   What dead runs left
#include "engine/install_folders.h"

#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_written.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/UTL_clock.h"
#include "platform/FILE_ops.h"
#include "platform/error_text.h"
#include "os/os_file.h"
#include "os/os_proc.h"
#include "platform/services.h"

// --- [Making the folders] ----------------------------------------------------
namespace {
int g_lock_fd = -1;
bool g_made_here = false;

// Makes a folder below the install folder, none of the folders on the way a
// link (one put there during the install would lead outside it).
int make_folder_inside(const std::string& rel) {
  errno = 0;
  const bool had = os_stat(install_path + rel, true).exists;
  int fd = os_open_dir_below(install_path, rel, true);
  if (fd >= 0) {
    if (!had) note_written(install_path + rel, os_fstat(fd));
    os_close(fd);
    return 0;
  }
  return errno == ELOOP ? EPERM : errno ? errno : EIO;
}

// The files' folders still to make, kept between calls: thousands of deep
// chains take seconds, and the page that asks must still answer meanwhile.
struct folder_walk {
  bool under_way = false;
  std::vector<std::string> folders;  // sorted: a folder before those inside it
  size_t next = 0;
  std::unique_ptr<os_dir_chain> chain;
  std::vector<std::string> way;  // names of the chain's levels
  std::vector<size_t> items;     // their items in the record of what this run wrote
};
folder_walk g_walk;

// Makes the folders of files in one walk down that keeps the folders on the
// way open: a deep folder costs one open per level, not one per level for
// each of its parents. Folders come sorted, so each shares what it can with
// the one before. 0, or the error after its alert; EINTR when the program
// is to end; folders_in_progress at end (after at least one level).
int make_file_folders(double end) {
  folder_walk& w = g_walk;
  if (!w.chain) w.chain = std::make_unique<os_dir_chain>(os_open_dir(install_path));
  os_dir_chain& chain = *w.chain;
  std::vector<std::string>& way = w.way;
  bool first = true;
  while (w.next < w.folders.size()) {
    if (os_quit_signal()) {
      quit_requested = 1;
      log_stream << "Stopped making the install's folders: the program is ending\n";
      return EINTR;
    }
    const std::string& folder = w.folders[w.next];
    std::vector<std::string> names;
    for (size_t pos = 0; pos <= folder.size();) {
      size_t slash = folder.find('/', pos);
      if (slash == std::string::npos) slash = folder.size();
      if (slash > pos) names.push_back(folder.substr(pos, slash - pos));
      pos = slash + 1;
    }
    size_t same = 0;
    while (same < way.size() && same < names.size() && way[same] == names[same]) ++same;
    while (way.size() > same) {
      chain.pop();
      way.pop_back();
      w.items.pop_back();
    }
    // A folder 2,000 levels deep takes a while: the time may end inside it,
    // and the next call goes on from the level reached.
    for (size_t i = same; i < names.size(); ++i) {
      if (!first && UTL_app_clock() >= end) return folders_in_progress;
      first = false;
      errno = 0;
      const int up = chain.top();
      const bool had = up >= 0 && os_stat_at(up, names[i]).exists;
      if (chain.push(names[i], true) != 0) {
        const int e = errno == ELOOP ? EPERM : errno ? errno : EIO;
        std::string full = install_path;
        for (size_t k = 0; k <= i; ++k) full += (k ? "/" : "") + names[k];
        alert_folder_error(full, e);
        return e;
      }
      way.push_back(names[i]);
      w.items.push_back(note_written_in(install_path, w.items.empty() ? 0 : w.items.back(), names[i],
                                        had ? os_stat_info() : os_fstat(chain.top()), !had));
    }
    ++w.next;
  }
  return 0;
}

// Holds the install folder for this run, or says that another run does.
int hold_install_folder(const std::string& folder, bool existed) {
  // Made by another run between this run's look and its own attempt: its
  // lock is not even tried, since a moment's hold would refuse that run too
  // and leave the folder to neither.
  int e = !existed && !g_made_here ? EWOULDBLOCK : 0;
  if (e == 0) {
    g_lock_fd = os_lock_dir(folder);
    e = g_lock_fd < 0 ? (errno ? errno : EIO) : 0;
  }
  if (e == 0) return 0;
  // The folder is the holder's install, though this run's mkdir may have
  // been the one that made it: this run never deletes it.
  if (e == EWOULDBLOCK) g_made_here = false;
  release_install_folder();
  log_stream << "Another installer is installing into " << FILE_log_safe(install_path) << "; refused ("
             << error_text(e) << ")\n";
  return e;
}

// The install folder with its parents, held for this run, and the list of
// the files' folders: 0, or the error (after its alert when it is one).
int start_install_folders() {
  // Only an absolute folder without ".." may be made: nothing is ever created
  // outside it (or relative to wherever the program happens to run).
  if (!is_safe_install_path(install_path)) {
    log_stream << "Refused install folder (not absolute, or holding '..'): " << install_path << "\n";
    alert_folder_error(install_path, EINVAL);
    return EINVAL;
  }

  release_install_folder();
  g_made_here = false;
  // The install folder and each of its parents, in one walk down (the path
  // may be longer than the system takes in one call); the part before the
  // first "/" (a drive, or nothing) is never made.
  std::string p = install_path.substr(0, install_path.size() - 1);
  const bool existed = os_stat(p).exists;
  bool made = false;
  size_t failed = 0;
  if (os_make_dirs(p, made, failed) != 0) {
    const int e = errno ? errno : EIO;
    alert_folder_error(p.substr(0, failed), e);
    return e;
  }
  g_made_here = made;
  if (made) note_install_folder(install_path, os_stat(p, true));
  if (int e = hold_install_folder(p, existed)) return e;
  FILE_set_link_free_folder(install_path);
  remove_dead_temporaries(install_path);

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
    // Only the folder of the file: the walk makes its parents on the way.
    const size_t cut = r.path.rfind('/');
    if (cut != std::string::npos && cut > 0) folders.insert(r.path.substr(0, cut));
  }
  g_walk.folders.assign(folders.begin(), folders.end());
  return 0;
}
}  // namespace

bool install_folder_made_here() { return g_made_here; }

bool install_folders_under_way() { return g_walk.under_way; }

void install_folders_reset() { g_walk = folder_walk(); }

void release_install_folder() {
  os_unlock_dir(g_lock_fd);
  g_lock_fd = -1;
}

void alert_folder_error(const std::string& folder, int code) {
  std::string l1, l2, l3, l4;
  LANG_translate(
      l1,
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

int make_install_folders(double seconds) {
  const double end = UTL_app_clock() + seconds;
  if (!g_walk.under_way) {
    install_folders_reset();
    if (int e = start_install_folders()) return e;
    g_walk.under_way = true;
  }
  const int walked = make_file_folders(end);
  if (walked == folders_in_progress) return walked;
  install_folders_reset();
  if (walked) return walked;

  static const char* const user_folders[] = {"Output/",          "Output/FMS plans", "Output/logbooks",
                                             "Output/replays",   "Output/situations", "Resources/",
                                             "Output/preferences"};
  for (const char* sub : user_folders) {
    std::string full = install_path + sub;
    int e = make_folder_inside(sub);
    if (FILE_is_real_error(e)) alert_folder_error(full, e);
  }
  return 0;
}

// --- [What dead runs left] ---------------------------------------------------
namespace {
const char* const download_prefix = "volarix-";
const char* const temporary_prefix = ".vlx_part_";

// The process id that a name made by a run carries after prefix and before
// sep, or -1.
long pid_in_name(const std::string& name, const std::string& prefix, char sep) {
  if (!name.starts_with(prefix)) return -1;
  size_t end = name.find(sep, prefix.size());
  if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 9) return -1;
  long pid = 0;
  for (size_t i = prefix.size(); i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

bool is_own_temporary(const std::string& name) {
  return pid_in_name(name, temporary_prefix, '_') == os_process_id();
}

namespace {
bool left_by_dead_run(const std::string& name, const std::string& prefix, char sep) {
  const long pid = pid_in_name(name, prefix, sep);
  return pid > 0 && pid != os_process_id() && !os_process_alive(pid);
}

void remove_temporaries_in(const std::string& folder, int depth) {
  std::vector<os_dir_entry> entries;
  if (depth > 64 || os_list_dir(folder, entries) != 0) return;
  for (const os_dir_entry& e : entries) {
    if (e.is_link) continue;
    if (e.is_dir) remove_temporaries_in(folder + e.name + "/", depth + 1);
    else if (left_by_dead_run(e.name, temporary_prefix, '_') && FILE_delete_file(folder + e.name) == 0)
      log_stream << "Removed " << FILE_log_safe(folder + e.name) << ", left by an installer that ended\n";
  }
}
}  // namespace

std::string make_download_folder(const std::string& temp) {
  if (temp.empty()) return "";
  std::string made =
      os_make_private_dir(temp + download_prefix + std::to_string(os_process_id()) + "-XXXXXX");
  return made.empty() ? made : made + "/";
}

void remove_dead_download_folders(const std::string& temp) {
  std::vector<os_dir_entry> entries;
  if (temp.empty() || os_list_dir(temp, entries) != 0) return;
  for (const os_dir_entry& e : entries) {
    if (!e.is_dir || e.is_link || !left_by_dead_run(e.name, download_prefix, '-')) continue;
    const std::string folder = temp + e.name;
    // Only this user's: another's folder in a shared temporary folder is not ours to judge.
    if (os_stat(folder, true).uid != os_user_id()) continue;
    if (FILE_delete_dir_recursive(folder + "/") == 0)
      log_stream << "Removed " << FILE_log_safe(folder)
                 << ", the download folder of an installer that ended\n";
  }
}

void remove_dead_temporaries(const std::string& folder) { remove_temporaries_in(folder, 0); }
