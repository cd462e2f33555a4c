// Folders the operating system tells us about.
//
//   Program file and home
//   Desktop
//   Application data and temporary folder
#include "os/os_paths.h"

#include "os/os_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {
bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string with_slash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string env_path(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}
}  // namespace

// --- [Program file and home] -------------------------------------------------
std::string os_program_file() {
  std::vector<char> buf(4096);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string os_home_dir() {
  std::string home = env_path("HOME");
  // A HOME that names no folder is as good as none: the account's own home
  // stands in.
  if (!is_folder(home)) {
    home.clear();
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  return is_folder(home) ? with_slash(home) : std::string();
}

// --- [Desktop] ---------------------------------------------------------------
// The desktop named in the user's XDG folder list: a line such as
// XDG_DESKTOP_DIR="$HOME/Desktop".
static std::string xdg_desktop_from_list(const std::string& home) {
  std::string config = env_path("XDG_CONFIG_HOME");
  if (config.empty()) config = home + ".config";
  std::string text;
  // A plain file only: a named pipe at the name would hold the start-up.
  int fd = os_open_read_regular(with_slash(config) + "user-dirs.dirs");
  if (fd >= 0) {
    char buf[4096];
    long n;
    while ((n = os_read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, static_cast<size_t>(n));
    os_close(fd);
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line.compare(p, 16, "XDG_DESKTOP_DIR=") != 0) continue;
    std::string v = line.substr(p + 16);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0) v = home + (v.size() > 5 && v[5] == '/' ? v.substr(6) : v.substr(5));
    if (v.empty() || v[0] != '/') return std::string();
    return v;
  }
  return std::string();
}

std::string os_real_desktop_dir() {
  std::string home = os_home_dir();
  if (home.empty()) return std::string();
  std::string xdg = xdg_desktop_from_list(home);
  if (is_folder(xdg)) return with_slash(xdg);
  if (is_folder(home + "Desktop")) return home + "Desktop/";
  return std::string();
}

std::string os_desktop_dir() {
  std::string desktop = os_real_desktop_dir();
  return desktop.empty() ? os_home_dir() : desktop;
}

// --- [Application data and temporary folder] ---------------------------------
std::string os_local_appdata_dir() {
  std::string dir = env_path("XDG_DATA_HOME");
  if (dir.empty()) {
    std::string home = os_home_dir();
    if (home.empty()) return std::string();
    dir = home + ".local/share";
  }
  dir = with_slash(dir);
  if (!is_folder(dir)) {
    // Make every missing level; the folder is private to the user.
    for (size_t p = 1; p < dir.size(); ++p) {
      if (dir[p] != '/') continue;
      std::string part = dir.substr(0, p);
      if (!is_folder(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    }
  }
  return is_folder(dir) ? dir : std::string();
}

std::string os_temp_dir() {
  std::string dir = env_path("TMPDIR");
  if (is_folder(dir)) return with_slash(dir);
  if (is_folder("/tmp")) return "/tmp/";
  return std::string();
}
