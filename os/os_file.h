// Files, folders and disk space over POSIX. Paths are UTF-8 bytes as the
// kernel takes them. Every call that fails returns -1 (or false / null) and
// leaves errno as the kernel set it; every descriptor is close-on-exec.
//
//   Opening, reading, writing
//   Queries
//   Folder operations
//   Folders without links  writes below a folder that no link can redirect
//   Walking down a tree    one open per folder, however deep
//   Locks
//   Shared files  a list several processes rewrite, and what a link names
//   Disk space and granularity  allocation granularity too
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Paths longer than the kernel takes in one call (os_path_limit() bytes with
// the closing NUL) are served too, through their parent folder opened a
// folder at a time; this holds for every call here that takes a path but
// os_rename and os_chmod.
size_t os_path_limit();

// --- [Opening, reading, writing] ---------------------------------------------
int os_open_read(const std::string& path);
// Opens a plain file for reading, never waiting on a named pipe: a folder
// fails with EISDIR, a pipe, device or socket with EINVAL; with no_follow, a
// link at the name with ELOOP.
int os_open_read_regular(const std::string& path, bool no_follow = false);
// Opens anything for reading without waiting (a named pipe opens at once).
int os_open_read_nonblock(const std::string& path);
// Creates or truncates; mode 0644 (0755 when executable is set).
int os_open_write(const std::string& path, bool executable = false);
// Exclusive create in an existing folder (fails with EEXIST).
int os_open_new(const std::string& path, int mode = 0644);
// Opens a plain file for appending, made with mode when missing; never
// through a link at the name, never waiting on a named pipe (a folder fails
// with EISDIR, anything else that is not a plain file with EINVAL or ENXIO).
int os_open_append(const std::string& path, int mode = 0644);
// Reads up to n bytes, retrying on EINTR; returns bytes read or -1.
long os_read(int fd, void* buf, size_t n);
// Writes all n bytes or fails; a short write with errno 0 reports EIO.
int os_write_all(int fd, const void* buf, size_t n);
// Closes and reports a failing close (a full disk can surface here).
int os_close(int fd);
int64_t os_seek(int fd, int64_t offset, int whence);
int os_fsync(int fd);
// Makes a unique file from a template ending in "XXXXXX" (mode 0600);
// returns the descriptor and writes the name into templ, or -1.
int os_open_temp(std::string& templ);
// Marks a descriptor close-on-exec.
int os_set_cloexec(int fd);
// The descriptor behind an open file buffer of this library, or -1.
int os_filebuf_fd(std::filebuf& buf);

// --- [Queries] ---------------------------------------------------------------
struct os_stat_info {
  bool exists = false;
  bool is_dir = false;
  bool is_file = false;
  bool is_link = false;  // the path itself is a symbolic link
  bool writable = false; // any write bit set
  bool executable = false;
  int64_t size = 0;
  int64_t mtime = 0;     // seconds since the epoch
  int64_t mtime_ns = 0;  // and nanoseconds past that second
  unsigned mode = 0;
  unsigned uid = 0;  // the owner
  uint64_t device = 0;  // the file system it lies on
  uint64_t inode = 0;   // which file it is there
};
// Follows links unless no_follow is set.
os_stat_info os_stat(const std::string& path, bool no_follow = false);
// Whether something is mounted at path (a link at its name not followed),
// a bind mount of the same file system included, whatever its device.
bool os_is_mount_root(const std::string& path);
// The same for an open descriptor; exists is false when the call fails.
os_stat_info os_fstat(int fd);
int os_fchmod(int fd, unsigned mode);
// This process's id, for names no other process will pick.
long os_process_id();
// The user this process runs as.
unsigned os_user_id();
bool os_access_write(const std::string& path);

// --- [Folder operations] -----------------------------------------------------
struct os_dir_entry {
  std::string name;
  bool is_dir = false;
  bool is_link = false;
  bool link_to_dir = false;  // a symbolic link whose target is a folder
};
// Lists a folder without "." and ".."; returns -1 and sets errno on failure.
int os_list_dir(const std::string& path, std::vector<os_dir_entry>& out);
int os_mkdir(const std::string& path, int mode = 0755);
int os_rmdir(const std::string& path);
int os_unlink(const std::string& path);
int os_rename(const std::string& from, const std::string& to);
int os_chmod(const std::string& path, unsigned mode);
// Makes a private folder from a template ending in "XXXXXX"; "" on failure.
std::string os_make_private_dir(const std::string& templ);

// --- [Folders without links] ------------------------------------------------
// Opens the folder root (links in its own path are followed: they are the
// user's) and then each folder of rel ("a/b", "" for root itself) below it,
// none through a symbolic link; with make set, missing folders are made on
// the way. A descriptor of the last folder, or -1 with errno: ELOOP when a
// folder below root is a link, ENOTDIR when it is something else.
int os_open_dir_below(const std::string& root, const std::string& rel, bool make = false);
// Opens a folder, links in its path followed.
int os_open_dir(const std::string& path);
// Opens the folder name inside dir, never through a link (ELOOP for one,
// ENOTDIR for something else); with make set, made when missing.
int os_open_dir_at(int dir, const std::string& name, bool make = false);
// Makes each missing folder of an absolute path, parents first, a folder at a
// time (links already there are followed: the path is the user's). 0 when
// the whole path is a folder (made: its last folder was made here), else -1
// with errno (ENOTDIR for something else in the way) and failed = the length
// of the path up to the folder that failed.
int os_make_dirs(const std::string& path, bool& made, size_t& failed);
// Exclusive create of a plain name in an open folder, never through a link.
int os_open_new_at(int dir, const std::string& name, int mode = 0644);
int os_rename_at(int dir, const std::string& from, const std::string& to);
// With folder set, removes an empty folder.
int os_unlink_at(int dir, const std::string& name, bool folder = false);
// Never follows a link at name.
os_stat_info os_stat_at(int dir, const std::string& name);
// Never through a link at name.
int os_chmod_at(int dir, const std::string& name, unsigned mode);

// --- [Walking down a tree] ---------------------------------------------------
// The way down from an open folder, never through a link. Only the last
// levels and a few others stay open (a closed one is opened again by name
// when the walk comes back to it), so a long way holds few descriptors.
class os_dir_chain {
 public:
  explicit os_dir_chain(int root);  // takes the descriptor
  ~os_dir_chain();
  os_dir_chain(const os_dir_chain&) = delete;
  os_dir_chain& operator=(const os_dir_chain&) = delete;
  // Levels below the root.
  size_t depth() const { return names_.size() - 1; }
  // The name of the deepest level ("" at the root).
  const std::string& name() const { return names_.back(); }
  // The levels' names below the root, each followed by "/".
  std::string path() const;
  // Enters the folder name of the deepest level (made first with make): 0,
  // or -1 with errno as os_open_dir_at gives it.
  int push(const std::string& name, bool make = false);
  // Back up one level; nothing at the root.
  void pop();
  // The deepest level's folder (owned by the chain), or -1 with errno.
  int top();

 private:
  std::vector<int> fds_;            // per level, -1 while closed
  std::vector<std::string> names_;  // per level, "" for the root
};

// Deletes everything inside the open folder dir (taken), depth first and
// never through a link, going on past what cannot be deleted; the folder
// itself stays. Each thing left is told to left (its path below dir,
// folders ending with "/", and the errno); a folder that stays only for what
// stays inside it is not. 0 or the first error.
int os_delete_tree_at(int dir, const std::function<void(const std::string& rel, int err)>& left);

// The same deletion spread over many calls: a tree thousands of folders deep
// takes minutes, and whoever waits for it must go on answering. With
// folders_only, only folders that are or become empty go; a file or link
// stays, told to left with errno 0 (not an error). Neither ever leaves the
// mount dir lies on: a folder with a file system or a bind mount on it
// stays whole, told to left with EXDEV.
class os_tree_deletion {
 public:
  os_tree_deletion(int dir, bool folders_only = false);  // takes dir
  // Deletes on from where the last call stopped while go_on() says so (one
  // thing at least): true once nothing inside is left to try.
  bool more(const std::function<bool()>& go_on,
            const std::function<void(const std::string& rel, int err)>& left);
  // Folders below dir ("a/b") that stay whole, with the folders on the way
  // to them, from here on; each met is told to left with errno 0.
  void spare(std::vector<std::string> rels);
  // From here on only what ours takes for its own goes (its path below dir,
  // a folder's ending with "/"); anything else stays, a folder unentered,
  // told to left with errno 0.
  void only(std::function<bool(const std::string& rel, const os_stat_info& at)> ours) {
    ours_ = std::move(ours);
  }
  // 0 or the first error.
  int first_error() const { return first_; }
  // The folder the walk stands in, below dir ("" for dir, else ending with "/").
  std::string where() const { return chain_.path(); }

 private:
  os_dir_chain chain_;
  bool folders_only_;
  uint64_t device_ = 0, mount_ = 0;  // where dir lies
  bool mount_known_ = false;
  std::vector<std::string> spared_;
  std::function<bool(const std::string&, const os_stat_info&)> ours_;
  bool started_ = false;
  int first_ = 0;
  // Per level, the names still to go, and whether something that stays
  // inside was told (its folders then stay for that reason alone).
  std::vector<std::vector<std::string>> todo_;
  std::vector<char> told_;
};

// --- [Locks] -----------------------------------------------------------------
// An exclusive lock on a folder, held until os_unlock_dir or the end of the
// process (however it ends). A descriptor, or -1 with errno: EWOULDBLOCK
// when another process holds it.
int os_lock_dir(const std::string& path);
void os_unlock_dir(int fd);

// --- [Shared files] ----------------------------------------------------------
// The file a name stands for, every link on the way resolved: the name
// itself when nothing links. "" with errno when a link dangles or loops.
std::string os_resolve_path(const std::string& path);
// An exclusive lock on the plain file at path (made, mode 0644, when
// missing; never through a link), waiting at most timeout_ms for a holder
// in another process or on another descriptor to let go. Held until
// os_unlock_file or the end of the process, however it ends. A descriptor,
// or -1 with errno: EWOULDBLOCK when the wait ran out.
int os_lock_file(const std::string& path, int timeout_ms);
void os_unlock_file(int fd);

// --- [Disk space and granularity] --------------------------------------------
// Bytes free to an unprivileged user on the file system holding path.
int os_free_space(const std::string& path, uint64_t& free_bytes, uint64_t& total_bytes);
// The allocation granularity of mapped views (the start-up hands it to xmap).
long os_page_size();
