// The list of installed copies: read once per start and per Welcome, and
// rewritten whole (through a temporary renamed over it) when an install adds
// its folder.
#include "installer/registered_installs.h"
#include "engine/install_job.h"

#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"

std::vector<std::string> registered_installs;

namespace {

const char* const list_name = "volarix_install_10.txt";

// The list file, or "" (with the log line) when there is no data folder.
std::string list_path(std::string* folder_out = nullptr) {
  std::string folder;
  get_os_dir(os_dir_prefs, folder);
  if (folder.empty()) {
    log_stream << "WARNING: registration of this v-system folder failed!\n";
    return "";
  }
  if (folder_out) *folder_out = folder;
  return folder + list_name;
}

// The whole file, or false. Only a plain file is read (a pipe at the name
// would hold the start-up), and a link at the name is not the list.
bool read_whole(const std::string& path, std::string& out) {
  out.clear();
  int fd = os_open_read_regular(path, true);
  if (fd < 0) return false;
  char buf[1 << 16];
  long got;
  while ((got = os_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  os_close(fd);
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

void read_registered_installs() {
  registered_installs.clear();
  const std::string path = list_path();
  std::string text;
  if (path.empty() || !read_whole(path, text)) return;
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
    if (at->second) registered_installs.emplace_back(line);
    return false;
  });
}

void register_install_folder() {
  std::string folder;
  const std::string path = list_path(&folder);
  if (path.empty()) return;
  std::string text;
  read_whole(path, text);
  bool listed = false;
  each_entry(text, [&](std::string_view line) { return listed = line == install_path; });
  if (listed) return;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += install_path + "\n";
  // Renamed over the name: a link standing there is replaced, never written
  // through, and a failure leaves the old list whole.
  std::string temp = folder + "." + list_name + ".XXXXXX";
  int fd = os_open_temp(temp);
  int e = fd < 0 ? errno : 0;
  if (!e && (os_write_all(fd, text.data(), text.size()) != 0 || os_fchmod(fd, 0644) != 0)) e = errno;
  if (fd >= 0 && os_close(fd) != 0 && !e) e = errno;
  if (!e && os_rename(temp, path) != 0) e = errno;
  if (!e) return;
  if (fd >= 0) os_unlink(temp);
  log_stream << "WARNING: could not append registration file: " << path << "\n";
}
