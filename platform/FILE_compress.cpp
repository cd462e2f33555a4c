// Archive extraction: what the zip and 7z readers and verified copies share.
//
//   Helpers       paths, log lines, entry names, folders inside the output
//   Locations     the per-thread failure location
//   Output files  temporaries renamed into place when whole
//   Rules         the wanted entry, the byte limit and the failure log line
//
// MD5 lives in FILE_md5.cpp, the formats in FILE_zip.cpp and FILE_7z.cpp,
// verified copies in FILE_copy.cpp.
#include "platform/FILE_compress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "os/os_file.h"
#include "platform/FILE_compress_parts.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"

// set_location writes it and log_extraction_failure prints it, so a location stays until this
// thread's next failure overwrites it.
thread_local FILE_error_location FILE_compress_error_location;

namespace FILE_compress_parts {

// --- [Helpers] ---------------------------------------------------------------
std::string absolute(std::string path) {
  make_absolute_path(path);
  return path;
}

void log_line(const std::string& line) { log_stream.write_locked(line + "\n"); }

// Callers set errno to 0 before the call they check, so a failure that leaves errno unset gives
// the fallback, not an earlier thread error.
int errno_or(int fallback) { return errno ? errno : fallback; }

// Only backslashes change: "a\\b/c.txt" becomes "a/b/c.txt". Drive prefixes and ".." are left for
// FILE_is_safe_relative to refuse.
std::string slashed(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

int refuse_link(const std::string& path) {
  log_line("Refused to write through the symbolic link " + FILE_log_safe(path) + ".");
  return EPERM;
}

// Returns an open folder descriptor, or -1 with err set. Without a link-free ancestor, root is
// base (folder itself when base is empty) and rel is what follows it: base "/out/" and folder
// "/out/a/b" give rel "a/b". An ELOOP from the open becomes refuse_link's EPERM.
int open_output_folder(const std::string& base, const std::string& folder, bool make, int& err) {
  std::string root, rel;
  if (!FILE_below_link_free_folder(folder, root, rel)) {
    root = base.empty() ? folder : base;
    rel = folder.starts_with(root) ? folder.substr(root.size()) : std::string();
  }
  errno = 0;
  const int fd = os_open_dir_below(root, rel, make);
  if (fd >= 0) return fd;
  err = errno == ELOOP ? refuse_link(folder) : errno_or(EIO);
  return -1;
}

int make_folders_inside(const std::string& base, const std::string& rel, bool whole) {
  // With whole false only the parents are made. "a/b/c.txt" makes base + "a/b". "c.txt" (npos) and
  // "/c.txt" (0) make nothing and return 0.
  size_t end = whole ? rel.size() : rel.rfind('/');
  if (end == std::string::npos || end == 0) return 0;
  int err = 0;
  const int fd = open_output_folder(base, base + rel.substr(0, end), true, err);
  if (fd < 0) return err;
  os_close(fd);
  return 0;
}

// --- [Locations] -------------------------------------------------------------
void set_location(int line) {
  FILE_compress_error_location.file = "FILE_compress";
  FILE_compress_error_location.line = line;
}

// --- [Output files] ----------------------------------------------------------
pending_file::~pending_file() { discard(); }

int pending_file::open(const std::string& dest, unsigned exec_bits, FILE_extract_progress* progress,
                       const std::string& base) {
  // Drops any temporary left by an earlier open of this object before the new one starts.
  discard();
  const std::string folder = FILE_path_folder(dest);
  int err = 0;
  dir_fd_ = open_output_folder(base, folder, false, err);
  if (dir_fd_ < 0) return err;
  name_ = dest.substr(folder.size());
  // A symbolic link already standing at the destination is refused, so the later rename never
  // replaces one.
  if (os_stat_at(dir_fd_, name_).is_link) return refuse_link(dest);
  dest_ = dest;
  exec_bits_ = exec_bits & 0111;
  progress_ = progress;
  // The MD5 is only computed when the rules ask for one, and it is checked in commit.
  hashing_ = progress && progress->rules && !progress->rules->want_md5.empty();
  if (hashing_) md5_ = std::make_unique<md5_pipe>();
  static std::atomic<unsigned> counter{0};
  // The name joins the process id and a process-wide counter. Only EEXIST leads to another try,
  // with at most 100 tries; any other error ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name_ = ".vlx_part_" + std::to_string(os_process_id()) + "_" + std::to_string(counter.fetch_add(1));
    // The user's umask applies, as to any file the user makes.
    fd_ = os_open_new_at(dir_fd_, temp_name_, int(0644 | exec_bits_));
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) break;
  }
  temp_name_.clear();
  return errno_or(EIO);
}

int pending_file::write(const void* bytes, size_t n, int fallback, bool whole) {
  if (progress_) {
    uint64_t limit = progress_->rules ? progress_->rules->max_bytes : 0;
    // The min keeps the subtraction from wrapping. With limit 1000, written 900 and n 200, 200 >
    // 100 refuses the write before any byte reaches the file.
    if (limit && n > limit - std::min(limit, progress_->written)) {
      log_line("Extraction stopped: the archive would write more than " + std::to_string(limit) + " bytes.");
      progress_->over_limit = true;
      return err_zip_too_large;
    }
    progress_->written += n;
  }
  if (hashing_) md5_->feed(bytes, n, whole);
  errno = 0;
  if (n && os_write_all(fd_, bytes, n) != 0) return errno_or(fallback);
  return 0;
}

int pending_file::commit(int fallback) {
  errno = 0;
  int fd = fd_;
  // fd_ is cleared before the close, so the destructor's discard cannot close it a second time.
  fd_ = -1;
  if (os_close(fd) != 0) return errno_or(fallback);
  if (hashing_) {
    std::string got = md5_->finish();
    if (got != progress_->rules->want_md5) {
      log_line("Refused " + FILE_log_safe(dest_) + ": its MD5 is " + got + ", not " +
               FILE_log_safe(progress_->rules->want_md5) + ".");
      // Unlinks the temporary and closes the folder, so no file with the wrong MD5 is renamed into
      // place.
      discard();
      // Its own place, not one an earlier failure of this thread left.
      set_location(loc_signature);
      return FILE_err_signature;
    }
  }
  // After a failed rename temp_name_ stays set, so discard in the destructor removes the
  // temporary.
  if (os_rename_at(dir_fd_, temp_name_, name_) != 0) return errno_or(fallback);
  temp_name_.clear();
  if (progress_) progress_->committed.push_back(dest_);
  return 0;
}

// Each step resets its member, so a second call does nothing. open and the destructor both rely on
// this.
void pending_file::discard() {
  if (fd_ >= 0) os_close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) os_unlink_at(dir_fd_, temp_name_);
  temp_name_.clear();
  if (dir_fd_ >= 0) os_close(dir_fd_);
  dir_fd_ = -1;
}

// --- [Rules] -----------------------------------------------------------------
void remove_committed(FILE_extract_progress& progress) {
  // Only the byte limit undoes files already put in place. After any other failure the committed
  // files stay.
  if (!progress.over_limit) return;
  for (const std::string& f : progress.committed) os_unlink(f);
  progress.committed.clear();
}

void log_extraction_failure(const char* what, int err, const char* archive_key, const std::string& archive,
                            const std::string& out_dir) {
  log_line(std::string(what) + " failed with error err = " + std::to_string(err) + ". file = " +
           FILE_compress_error_location.file + " line = " + std::to_string(FILE_compress_error_location.line) + ". " +
           archive_key + "=" + FILE_log_safe(archive) + ", out_dir=" + FILE_log_safe(out_dir) + ".");
}

bool entry_wanted(FILE_extract_progress& progress, const std::string& rel, const std::string& raw, const char* kind) {
  if (!progress.rules || progress.rules->only_entry.empty()) return true;
  // Both sides use '/' as the separator, so "dir\\f" as only_entry matches the entry "dir/f".
  if (rel == slashed(progress.rules->only_entry)) {
    progress.wanted_found = true;
    return true;
  }
  log_line(std::string("Refused the ") + kind + " entry \"" + FILE_log_safe(raw) + "\": only \"" +
           FILE_log_safe(progress.rules->only_entry) + "\" was wanted.");
  return false;
}

int check_wanted(const FILE_extract_progress& progress, const char* kind) {
  // Called once the archive's entries run out. With only_entry set and never matched, the archive
  // is the wrong one.
  if (!progress.rules || progress.rules->only_entry.empty() || progress.wanted_found) return 0;
  log_line(std::string("The ") + kind + " archive does not hold \"" + FILE_log_safe(progress.rules->only_entry) +
           "\".");
  set_location(loc_wanted_missing);
  return FILE_err_signature;
}

}  // namespace FILE_compress_parts
