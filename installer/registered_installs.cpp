// The list of installed copies: read once per start and per Welcome, and
// rewritten whole (through a temporary renamed over it) when an install adds
// its folder or a cancelled copy's deletion ends, one installer at a time.
// Where no lock or no temporary can be had, an entry is appended as one line
// instead, and none is taken off.
#include "installer/registered_installs.h"
#include "engine/install_job.h"

#include <cerrno>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"
#include "platform/services.h"

std::vector<std::string> registered_installs;

namespace {

const char* const list_name = "volarix_install_10.txt";
// How long a registration waits for another installer's to finish.
constexpr int lock_wait_ms = 5000;

// The list file, or "" (with the log line) when there is no data folder.
std::string list_path(std::string* folder_out = nullptr, bool say = true) {
  std::string folder;
  get_os_dir(os_dir_prefs, folder);
  if (folder.empty()) {
    if (say) log_stream << "WARNING: registration of this v-system folder failed!\n";
    return "";
  }
  if (folder_out) *folder_out = folder;
  return folder + list_name;
}

// The system's text for a failure, never "".
std::string failure_text(int e) {
  const std::string t = e ? error_text(e) : "";
  return t.empty() ? "a read error" : t;
}

// Where the list is kept: the plain file at the name, or the user's own
// plain file a link at the name stands for (a dotfiles manager links it).
// Only nothing at the name is no list: a folder on the way closed to this
// user hides one. why: how an other list cannot be read.
enum class list_kind { missing, file, other };
list_kind list_target(const std::string& path, std::string& target, std::string* why = nullptr) {
  std::string reason;
  const os_stat_info at = os_stat(path, true);
  if (!at.exists) {
    if (errno == ENOENT) return list_kind::missing;
    reason = failure_text(errno);
  } else if ((target = at.is_link ? os_resolve_path(path) : path).empty()) {
    // A link that dangles or loops, or leads through a folder closed to this user.
    reason = "a link at its name leads nowhere it can be read (" + failure_text(errno) + ")";
  } else if (const os_stat_info real = os_stat(target, true); real.is_dir) {
    reason = "a folder stands at its name";
  } else if (!real.is_file) {
    reason = "it is not a plain file";
  } else if (at.is_link && real.uid != os_user_id()) {
    reason = "a link at its name leads to another user's file";
  } else {
    return list_kind::file;
  }
  if (why) *why = reason;
  return list_kind::other;
}

// The whole file, or false (errno tells why). Only a plain file is read: a
// pipe swapped in would hold the start-up.
bool read_whole(const std::string& path, std::string& out) {
  out.clear();
  int fd = os_open_read_regular(path, true);
  if (fd < 0) return false;
  char buf[1 << 16];
  long got;
  while ((got = os_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  const int e = errno;
  os_close(fd);
  errno = got == 0 ? 0 : e;
  return got == 0;
}

// Calls take(entry) for each line, cut at its first NUL or CR.
template <typename F>
void each_entry(const std::string& text, F take) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    if (take(line.substr(0, line.find_first_of(std::string_view("\0\r", 2))))) return;
    pos = end + 1;
  }
}

}  // namespace

namespace {
installs_list read_list(bool say) {
  installs_list out;
  std::vector<std::string>& listed = out.folders;
  const std::string path = list_path(nullptr, say);
  std::string target, text;
  if (path.empty()) return out;
  const list_kind kind = list_target(path, target, &out.why);
  if (kind == list_kind::missing) return out;
  if (kind == list_kind::file && !read_whole(target, text)) out.why = failure_text(errno);
  if (!out.why.empty()) {
    out.unreadable = true;
    return out;
  }
  // A folder named many times is looked at once, and none inside a parent
  // that is gone: a list of any length is read in about the time it takes.
  std::unordered_map<std::string_view, bool> seen, parents;
  auto is_dir = [](std::string_view p) { return os_stat(std::string(p)).is_dir; };
  each_entry(text, [&](std::string_view line) {
    auto [at, fresh] = seen.try_emplace(line, false);
    if (fresh) {
      std::string_view bare = line.substr(0, line.find_last_not_of('/') + 1);
      std::string_view parent = bare.substr(0, bare.rfind('/') + 1);
      auto [up, new_parent] = parents.try_emplace(parent, false);
      if (new_parent) up->second = parent.empty() || is_dir(parent);
      at->second = up->second && is_dir(line);
    }
    if (at->second) listed.emplace_back(line);
    return false;
  });
  return out;
}
}  // namespace

void read_registered_installs() { registered_installs = read_list(true).folders; }

// Read a frame at a time while a deletion goes: a missing data folder was
// told at the start.
std::vector<std::string> listed_installs() { return read_list(false).folders; }
installs_list read_installs_list() { return read_list(false); }

std::string installs_list_stamp() {
  // A file system may keep whole seconds only.
  constexpr int64_t unsure_seconds = 2;
  const std::string path = list_path(nullptr, false);
  const os_stat_info at = os_stat(path, true), real = at.is_link ? os_stat(path) : at;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (path.empty() || !real.exists || !(real.mtime + unsure_seconds < now) ||
      !(at.mtime + unsure_seconds < now))
    return "";
  std::string stamp = path;
  for (const os_stat_info& s : {at, real})
    for (const int64_t n :
         {int64_t(s.device), int64_t(s.inode), s.size, s.mtime, s.mtime_ns, int64_t(s.mode), int64_t(s.uid)})
      stamp += "\n" + std::to_string(n);
  return stamp;
}

namespace {

// The whole list rewritten through a temporary renamed over the file it is
// kept in: a link at the name stays a link, and a failure leaves the old
// list whole.
bool rewrite(const std::string& target, const std::string& text, unsigned mode) {
  const size_t slash = target.rfind('/') + 1;
  std::string temp = target.substr(0, slash) + "." + target.substr(slash) + ".XXXXXX";
  int fd = os_open_temp(temp);
  if (fd < 0) return false;
  bool ok = os_write_all(fd, text.data(), text.size()) == 0 && os_fchmod(fd, mode) == 0 && os_fsync(fd) == 0;
  ok = os_close(fd) == 0 && ok;
  ok = ok && os_rename(temp, target) == 0;
  if (!ok) os_unlink(temp);
  return ok;
}

// One line added at the end in a single write: whoever else appends at the
// same moment, every entry already there stays.
bool append(const std::string& target, const std::string& line) {
  int fd = os_open_append(target);
  if (fd < 0) return false;
  const bool ok = os_write_all(fd, line.data(), line.size()) == 0 && os_fsync(fd) == 0;
  return os_close(fd) == 0 && ok;
}

// Adds folder to the list at path unless it is listed: rewritten when
// the lock is held and a temporary can be made there, else appended. False
// when the list cannot be read or written; it then stays as it stood.
bool add_entry(const std::string& path, const std::string& folder, bool locked) {
  std::string target, text;
  const list_kind kind = list_target(path, target);
  if (kind == list_kind::other) return false;
  if (kind == list_kind::missing) target = path;
  // A list that cannot be read whole is never replaced by one entry.
  if (kind == list_kind::file && !read_whole(target, text)) return false;
  bool listed = false;
  each_entry(text, [&](std::string_view line) { return listed = line == folder; });
  if (listed) return true;
  // Nor is one the user made read-only.
  if (kind == list_kind::file && !os_access_write(target)) return false;
  const unsigned mode = kind == list_kind::file ? os_stat(target, true).mode & 0777 : 0644;
  const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + folder + "\n";
  return (locked && rewrite(target, text + line, mode)) || append(target, line);
}

// The list at path without the lines naming folder, rewritten; true when
// no such line is left. Only under the lock: an append meanwhile would be lost.
bool remove_entry(const std::string& path, const std::string& folder) {
  std::string target, text, kept;
  const list_kind kind = list_target(path, target);
  if (kind == list_kind::missing) return true;
  if (kind == list_kind::other || !read_whole(target, text)) return false;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    if (line.substr(0, line.find_first_of(std::string_view("\0\r\n", 3))) != folder) kept += line;
    pos = end;
  }
  if (kept.size() == text.size()) return true;
  return os_access_write(target) && rewrite(target, kept, os_stat(target, true).mode & 0777);
}

// Runs change on the list, one installer at a time; logs what failed.
template <typename F>
bool change_list(const std::string& folder, bool adding, F change) {
  std::string dir;
  const std::string path = list_path(&dir);
  if (path.empty()) return false;
  // Installers changing it at the same moment would each rewrite the list
  // without the other's entry.
  const int lock = os_lock_file(dir + "." + list_name + ".lock", lock_wait_ms);
  // A holder that keeps the lock past the wait may be rewriting the list, and
  // would drop an entry appended meanwhile. Any other failure (something
  // else at the lock's name, no locks on this file system) is every
  // installer's, so none rewrites, and all append.
  const bool busy = lock < 0 && errno == EWOULDBLOCK;
  const bool ok = !busy && change(path, lock >= 0);
  os_unlock_file(lock);
  if (!ok && adding) log_stream << "WARNING: could not append registration file: " << path << "\n";
  if (!ok && !adding)
    log_stream << "WARNING: could not take " << FILE_log_safe(folder) << " off " << path << "\n";
  return ok;
}

}  // namespace

void register_install_folder() { register_folder(install_path); }

bool register_folder(const std::string& folder) {
  return change_list(folder, true,
                     [&](const std::string& path, bool locked) { return add_entry(path, folder, locked); });
}

void unregister_folder(const std::string& folder) {
  change_list(folder, false,
              [&](const std::string& path, bool locked) { return locked && remove_entry(path, folder); });
}
