// Files, folders and disk space over POSIX.
//
//   Long paths
//   Mounts
//   Opening, reading, writing
//   Queries
//   Folder operations
//   Folders without links
//   Walking down a tree
//   Locks
//   Shared files
//   Disk space and granularity
#include "os/os_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

// --- [Long paths] ------------------------------------------------------------
namespace {
int open_dir_flags(bool no_follow) {
  return O_RDONLY | O_DIRECTORY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
}

// Opens a folder by a path of any length: one the kernel refuses as too long
// is opened a folder at a time (links followed: the path is the caller's).
int open_dir_long(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), open_dir_flags(false));
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  fd = ::open(path[0] == '/' ? "/" : ".", open_dir_flags(false));
  for (size_t pos = 0; fd >= 0 && pos < path.size();) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty()) continue;
    int next;
    do next = ::openat(fd, name.c_str(), open_dir_flags(false));
    while (next < 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

// Runs call(folder, name) on a path: whole when the kernel takes it, else on
// its last name inside its parent folder opened apart. A negative result
// fails with errno.
template <class F>
int at_path(const std::string& path, F call) {
  int r;
  do r = call(AT_FDCWD, path.c_str());
  while (r < 0 && errno == EINTR);
  if (r >= 0 || errno != ENAMETOOLONG) return r;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t cut = p.rfind('/');
  const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
  const std::string leaf = cut == std::string::npos ? p : p.substr(cut + 1);
  const int dir = open_dir_long(parent);
  if (dir < 0) return -1;
  do r = call(dir, leaf.c_str());
  while (r < 0 && errno == EINTR);
  const int e = errno;
  ::close(dir);
  errno = e;
  return r;
}

int open_path(const std::string& path, int flags, int mode = 0) {
  return at_path(path, [&](int dir, const char* name) { return ::openat(dir, name, flags, mode); });
}
}  // namespace

// --- [Mounts] ----------------------------------------------------------------
namespace {
// Where a folder is mounted, as far as the kernel tells: whether it is a
// mount's root (kernels from 5.8), its mount (from 5.8) and its device. A
// link at the name is followed unless flags say AT_SYMLINK_NOFOLLOW.
struct mount_probe {
  bool found = false;
  bool root_known = false, root = false;
  bool mount_known = false;
  uint64_t mount = 0, device = 0;
};

mount_probe probe_mount(int dir, const char* name, int flags) {
  mount_probe m;
  struct statx sx;
  int r;
  do r = ::statx(dir, name, flags, STATX_TYPE | STATX_MNT_ID, &sx);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    m.found = true;
    m.root_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    m.root = m.root_known && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    m.mount_known = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.mount = sx.stx_mnt_id;
    m.device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return m;
  }
  // A kernel or a sandbox without statx: the device alone tells.
  struct stat st;
  do r = ::fstatat(dir, name, &st, flags);
  while (r != 0 && errno == EINTR);
  if (r == 0) m.found = true, m.device = static_cast<uint64_t>(st.st_dev);
  return m;
}

// Whether a folder inside `outer` lies on a mount of its own: a bind mount
// of the same file system has the same device, so its mount tells.
bool other_mount(const mount_probe& inner, const mount_probe& outer) {
  return inner.root || inner.device != outer.device ||
         (inner.mount_known && outer.mount_known && inner.mount != outer.mount);
}
}  // namespace

bool os_is_mount_root(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return true;
  mount_probe self, up;
  at_path(p, [&](int dir, const char* name) {
    self = probe_mount(dir, name, AT_SYMLINK_NOFOLLOW);
    return self.found ? 0 : -1;
  });
  if (!self.found || self.root_known) return self.root;
  const size_t cut = p.rfind('/');
  const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
  at_path(parent, [&](int dir, const char* name) {
    up = probe_mount(dir, name, 0);
    return up.found ? 0 : -1;
  });
  return up.found && other_mount(self, up);
}

size_t os_path_limit() { return PATH_MAX; }

int os_open_dir(const std::string& path) { return open_dir_long(path); }

// --- [Opening, reading, writing] ---------------------------------------------
int os_open_read(const std::string& path) { return open_path(path, O_RDONLY | O_CLOEXEC); }

namespace {
// fd, opened without blocking, when it is a plain file, whose reads and
// writes then block as usual; else it is closed and -1 returned with errno.
int keep_regular(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) e = errno;
  else if (S_ISDIR(st.st_mode)) e = EISDIR;
  else if (!S_ISREG(st.st_mode)) e = EINVAL;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) e = errno;
  if (e) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}
}  // namespace

int os_open_read_regular(const std::string& path, bool no_follow) {
  return keep_regular(open_path(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0)));
}

int os_open_read_nonblock(const std::string& path) {
  return open_path(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int os_open_write(const std::string& path, bool executable) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
}

int os_open_new(const std::string& path, int mode) {
  return open_path(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

int os_open_append(const std::string& path, int mode) {
  return keep_regular(
      open_path(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
}

long os_read(int fd, void* buf, size_t n) {
  size_t got = 0;
  char* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

int os_write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    errno = 0;
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      if (errno == 0) errno = EIO;
      return -1;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int os_close(int fd) {
  if (fd < 0) return 0;
  // Linux releases the descriptor even when close fails; never retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

int64_t os_seek(int fd, int64_t offset, int whence) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

int os_fsync(int fd) { return ::fsync(fd); }

int os_open_temp(std::string& templ) {
  int fd;
  do fd = ::mkostemp(templ.data(), O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int os_set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

namespace {
// The standard file buffer keeps its descriptor in a protected member; a
// derived class may name it, and the member pointer applies to any buffer.
struct filebuf_access : std::filebuf {
  static int fd_of(std::filebuf& buf) { return (buf.*(&filebuf_access::_M_file)).fd(); }
};
}  // namespace

int os_filebuf_fd(std::filebuf& buf) { return buf.is_open() ? filebuf_access::fd_of(buf) : -1; }

// --- [Queries] ---------------------------------------------------------------
namespace {
void fill_info(const struct stat& st, os_stat_info& info) {
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_file = S_ISREG(st.st_mode);
  info.writable = (st.st_mode & 0222) != 0;
  info.executable = (st.st_mode & 0111) != 0;
  info.size = static_cast<int64_t>(st.st_size);
  info.mtime = static_cast<int64_t>(st.st_mtime);
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
  info.mode = st.st_mode & 07777;
  info.uid = static_cast<unsigned>(st.st_uid);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}
}  // namespace

os_stat_info os_stat(const std::string& path, bool no_follow) {
  os_stat_info info;
  struct stat st;
  auto stat_at = [&](int flags) {
    return at_path(path, [&](int dir, const char* name) { return ::fstatat(dir, name, &st, flags); });
  };
  if (stat_at(AT_SYMLINK_NOFOLLOW) != 0) return info;
  info.is_link = S_ISLNK(st.st_mode);
  if (info.is_link && !no_follow) {
    if (stat_at(0) != 0) {
      info.exists = true;  // a dangling link still stands in the folder
      return info;
    }
  }
  fill_info(st, info);
  return info;
}

os_stat_info os_fstat(int fd) {
  os_stat_info info;
  struct stat st;
  if (::fstat(fd, &st) != 0) return info;
  fill_info(st, info);
  return info;
}

int os_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

long os_process_id() { return static_cast<long>(::getpid()); }
unsigned os_user_id() { return static_cast<unsigned>(::geteuid()); }

bool os_access_write(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// --- [Folder operations] -----------------------------------------------------
int os_list_dir(const std::string& path, std::vector<os_dir_entry>& out) {
  out.clear();
  int fd = open_dir_long(path);
  if (fd < 0) return -1;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  while (true) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) break;
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    os_dir_entry e;
    e.name = de->d_name;
    struct stat st;
    if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.is_link = S_ISLNK(st.st_mode);
      e.is_dir = S_ISDIR(st.st_mode);
      if (e.is_link && ::fstatat(fd, de->d_name, &st, 0) == 0) e.link_to_dir = S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(e));
  }
  int e = errno;
  ::closedir(d);
  errno = e;
  return e ? -1 : 0;
}

int os_mkdir(const std::string& path, int mode) {
  return at_path(path,
                 [&](int dir, const char* name) { return ::mkdirat(dir, name, static_cast<mode_t>(mode)); });
}
int os_rmdir(const std::string& path) {
  return at_path(path, [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}
int os_unlink(const std::string& path) {
  return at_path(path, [](int dir, const char* name) { return ::unlinkat(dir, name, 0); });
}
int os_rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
int os_chmod(const std::string& path, unsigned mode) { return ::chmod(path.c_str(), static_cast<mode_t>(mode)); }

std::string os_make_private_dir(const std::string& templ) {
  std::string buf = templ;
  if (!::mkdtemp(buf.data())) return std::string();
  return buf;
}

// --- [Folders without links] ------------------------------------------------
namespace {
// Opens name inside the folder dir as a folder, never through a link.
int open_dir_at(int dir, const std::string& name, bool make) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd;
    do fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    const int e = errno;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? e : ENOTDIR;
      return -1;
    }
    if (!make || errno != ENOENT) return -1;
    // Another maker may win the race; the folder is then opened as found.
    if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return -1;
}
}  // namespace

int os_open_dir_below(const std::string& root, const std::string& rel, bool make) {
  int fd = open_dir_long(root.empty() ? "." : root);
  size_t pos = 0;
  while (fd >= 0 && pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string name = rel.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    const int next = open_dir_at(fd, name, make);
    const int e = errno;
    ::close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

int os_open_new_at(int dir, const std::string& name, int mode) {
  int fd;
  do
    fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return fd;
}

int os_rename_at(int dir, const std::string& from, const std::string& to) {
  return ::renameat(dir, from.c_str(), dir, to.c_str());
}

int os_unlink_at(int dir, const std::string& name, bool folder) {
  return ::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0);
}

os_stat_info os_stat_at(int dir, const std::string& name) {
  os_stat_info info;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
  fill_info(st, info);
  info.is_link = S_ISLNK(st.st_mode);
  return info;
}

int os_chmod_at(int dir, const std::string& name, unsigned mode) {
  // The C library refuses a link here (EOPNOTSUPP) rather than follow it.
  return ::fchmodat(dir, name.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW);
}

int os_open_dir_at(int dir, const std::string& name, bool make) { return open_dir_at(dir, name, make); }

int os_make_dirs(const std::string& path, bool& made, size_t& failed) {
  made = false;
  failed = 0;
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do fd = ::open("/", open_dir_flags(false));
  while (fd < 0 && errno == EINTR);
  for (size_t pos = path.find('/'); fd >= 0 && pos != std::string::npos && pos < path.size();) {
    size_t slash = path.find('/', pos + 1);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(pos + 1, slash - pos - 1);
    pos = slash;
    if (name.empty()) continue;
    made = ::mkdirat(fd, name.c_str(), 0755) == 0;
    int next = -1, e = made || errno == EEXIST ? 0 : errno;
    if (e == 0) {
      do next = ::openat(fd, name.c_str(), open_dir_flags(false));
      while (next < 0 && errno == EINTR);
      e = next < 0 ? errno : 0;
    }
    ::close(fd);
    fd = next;
    if (fd < 0) {
      failed = slash;
      errno = e ? e : EIO;
      return -1;
    }
  }
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

// --- [Walking down a tree] ----------------------------------------------------
namespace {
// Levels that stay open on a long way: the last ones, and every this many.
constexpr size_t kept_levels = 64;
}  // namespace

os_dir_chain::os_dir_chain(int root) : fds_{root}, names_{std::string()} {}

os_dir_chain::~os_dir_chain() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

int os_dir_chain::push(const std::string& name, bool make) {
  const int dir = top();
  if (dir < 0) return -1;
  const int fd = open_dir_at(dir, name, make);
  if (fd < 0) return -1;
  fds_.push_back(fd);
  names_.push_back(name);
  const size_t old = depth() >= kept_levels ? depth() - kept_levels : 0;
  if (old % kept_levels != 0 && fds_[old] >= 0) {
    ::close(fds_[old]);
    fds_[old] = -1;
  }
  return 0;
}

void os_dir_chain::pop() {
  if (depth() == 0) return;
  if (fds_.back() >= 0) ::close(fds_.back());
  fds_.pop_back();
  names_.pop_back();
}

int os_dir_chain::top() {
  size_t open = depth();
  while (open > 0 && fds_[open] < 0) --open;
  for (size_t level = open + 1; level <= depth(); ++level) {
    fds_[level] = open_dir_at(fds_[level - 1], names_[level], false);
    if (fds_[level] < 0) return -1;
  }
  if (fds_.back() < 0) errno = EBADF;
  return fds_.back();
}

std::string os_dir_chain::path() const {
  std::string out;
  for (size_t level = 1; level <= depth(); ++level) out += names_[level] + "/";
  return out;
}

namespace {
// The names in an open folder, read through a descriptor of its own (a
// duplicate would share, and use up, the folder's reading position).
int names_in(int dir, std::vector<std::string>& out) {
  out.clear();
  int fd;
  do fd = ::openat(dir, ".", open_dir_flags(true));
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  for (;;) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) break;
    if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0) out.emplace_back(de->d_name);
  }
  const int e = errno;
  ::closedir(d);
  errno = e;
  return e ? -1 : 0;
}
}  // namespace

int os_delete_tree_at(int dir, const std::function<void(const std::string&, int)>& left) {
  os_tree_deletion deletion(dir);
  deletion.more([] { return true; }, left);
  return deletion.first_error();
}

os_tree_deletion::os_tree_deletion(int dir, bool folders_only) : chain_(dir), folders_only_(folders_only) {
  const mount_probe m = probe_mount(dir, "", AT_EMPTY_PATH);
  if (m.found) device_ = m.device, mount_ = m.mount, mount_known_ = m.mount_known;
}

void os_tree_deletion::spare(std::vector<std::string> rels) {
  for (std::string& r : rels)
    while (!r.empty() && r.back() == '/') r.pop_back();
  std::erase(rels, std::string());
  spared_ = std::move(rels);
}

bool os_tree_deletion::more(const std::function<bool()>& go_on,
                            const std::function<void(const std::string&, int)>& left) {
  auto fail = [&](const std::string& name, int e) {
    if (first_ == 0 && e != 0) first_ = e;
    told_.back() = 1;
    left(chain_.path() + name, e);
  };
  if (!started_) {
    started_ = true;
    todo_.emplace_back();
    told_.push_back(0);
    if (names_in(chain_.top(), todo_[0]) != 0) {
      fail("", errno ? errno : EIO);
      todo_.clear();
      return true;
    }
  }
  for (bool first = true; !todo_.empty(); first = false) {
    if (!first && !go_on()) return false;
    if (todo_.back().empty()) {
      const bool inside = told_.back();
      todo_.pop_back();
      told_.pop_back();
      if (chain_.depth() == 0) break;
      const std::string name = chain_.name();
      chain_.pop();
      const int up = chain_.top();
      if (up >= 0 && ::unlinkat(up, name.c_str(), AT_REMOVEDIR) == 0) continue;
      if (inside && errno == ENOTEMPTY) told_.back() = 1;
      else fail(name + "/", errno ? errno : EIO);
      continue;
    }
    const std::string name = std::move(todo_.back().back());
    todo_.back().pop_back();
    const int here = chain_.top();
    if (here < 0) {
      fail(name, errno ? errno : EIO);
      continue;
    }
    if (!spared_.empty() &&
        std::find(spared_.begin(), spared_.end(), chain_.path() + name) != spared_.end()) {
      fail(name + "/", 0);
      continue;
    }
    if (ours_) {
      const os_stat_info at = os_stat_at(here, name);
      const std::string shown = at.is_dir ? name + "/" : name;
      if (at.exists && !ours_(chain_.path() + shown, at)) {
        fail(shown, 0);
        continue;
      }
    }
    if (folders_only_) {
      // An empty folder goes at once; anything but a folder stays.
      if (::unlinkat(here, name.c_str(), AT_REMOVEDIR) == 0) continue;
      if (errno == ENOTDIR) {
        fail(name, 0);
        continue;
      }
      if (errno != ENOTEMPTY && errno != EEXIST) {
        fail(name + "/", errno ? errno : EIO);
        continue;
      }
    } else {
      // Files and links go at once; a folder is emptied first.
      if (::unlinkat(here, name.c_str(), 0) == 0) continue;
      if (errno != EISDIR) {
        fail(name, errno ? errno : EIO);
        continue;
      }
    }
    // As rm --one-file-system: what is mounted inside is not the tree's, a
    // bind mount of the same file system included.
    if (device_ != 0) {
      mount_probe root;
      root.device = device_, root.mount = mount_, root.mount_known = mount_known_;
      if (const mount_probe m = probe_mount(here, name.c_str(), AT_SYMLINK_NOFOLLOW);
          m.found && other_mount(m, root)) {
        fail(name + "/", EXDEV);
        continue;
      }
    }
    if (chain_.push(name) != 0) {
      fail(name + "/", errno ? errno : EIO);
      continue;
    }
    todo_.emplace_back();
    told_.push_back(0);
    if (names_in(chain_.top(), todo_.back()) != 0) {
      const int e = errno ? errno : EIO;
      todo_.pop_back();
      told_.pop_back();
      chain_.pop();
      fail(name + "/", e);
    }
  }
  todo_.clear();
  return true;
}

// --- [Locks] -----------------------------------------------------------------
int os_lock_dir(const std::string& path) {
  const int fd = open_dir_long(path);
  if (fd < 0) return -1;
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void os_unlock_dir(int fd) {
  if (fd >= 0) ::close(fd);
}

// --- [Shared files] ----------------------------------------------------------
std::string os_resolve_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}

int os_lock_file(const std::string& path, int timeout_ms) {
  int fd;
  // Non-blocking open: a named pipe planted at the name cannot hold us. Read
  // access is all a lock takes, so one made by root is still usable.
  do fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (!e) {
    // A holder keeps the lock for a read and a rewrite of a short file; the
    // wait is bounded so that one stopped process cannot hold everyone.
    struct timespec now, end;
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += timeout_ms / 1000;
    end.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) end.tv_sec += 1, end.tv_nsec -= 1000000000L;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        e = errno;
        break;
      }
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) {
        e = EWOULDBLOCK;
        break;
      }
      struct timespec pause = {0, 2000000L};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (e) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void os_unlock_file(int fd) {
  if (fd >= 0) ::close(fd);
}

// --- [Disk space and granularity] --------------------------------------------
int os_free_space(const std::string& path, uint64_t& free_bytes, uint64_t& total_bytes) {
  struct statvfs sv;
  if (::statvfs(path.c_str(), &sv) != 0) return -1;
  free_bytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  total_bytes = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
  return 0;
}

long os_page_size() { return ::sysconf(_SC_PAGESIZE); }
