// What the archive files share; not for callers outside them.
//
//   Helpers       buffer size, paths, log lines, entry names, folders
//   Locations     the failure location record and its line numbers
//   Output files  the MD5 pipe and files renamed into place when whole
//   Rules         the wanted entry, the byte limit and the failure log line
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FILE_compress.h"
#include "platform/FILE_md5.h"

namespace FILE_compress_parts {

// --- [Helpers] ---------------------------------------------------------------
// Entries and signed files move through buffers of this size, whatever
// sizes an archive claims.
constexpr size_t chunk_size = 1 << 20;

std::string absolute(std::string path);

// Extraction normally runs on the main thread; the locked writer keeps a
// line whole should a caller run it elsewhere.
void log_line(const std::string& line);

int errno_or(int fallback);

// The name with every "\" made "/".
std::string slashed(std::string name);

// A symbolic link already inside the output folder could lead anywhere:
// nothing is written through one. EPERM, logged.
int refuse_link(const std::string& path);

// Opens the folder (absolute) for writing into, no folder below the output
// folder base, nor below the link-free folder (FILE_ops.h), being a link;
// with make set, missing folders are made. A descriptor, or -1 with the
// code in err (EPERM for a link, logged).
int open_output_folder(const std::string& base, const std::string& folder, bool make, int& err);

// Makes every folder of rel (a safe relative path; the last component too
// when whole is set) inside base, which must exist. 0 or an errno.
int make_folders_inside(const std::string& base, const std::string& rel, bool whole);

// --- [Locations] -------------------------------------------------------------
// Line numbers of the location record, as the log lines show them.
enum {
  loc_entry_open = 399,
  loc_entry_read = 404,
  loc_entry_crc = 406,
  loc_dest_open = 412,
  loc_dest_write = 420,
  loc_signature = 425,
  loc_zip_open = 600,
  loc_wanted_missing = 610,
  loc_entry_failed = 639,
  loc_entry_info = 650,
  loc_7z_open = 700,
  loc_7z_entry = 710,
  loc_7z_decode = 720,
  loc_7z_dest_open = 730,
  loc_7z_dest_write = 740,
};

void set_location(int line);

// --- [Output files] ----------------------------------------------------------
// The MD5 of a file being written, computed on a thread of its own once the
// file passes a few blocks, so that the signature costs the writer a copy
// of each block rather than the hash. Order is kept: the first bytes are
// hashed in place, the rest on the thread in the order given.
class md5_pipe {
 public:
  md5_pipe();
  ~md5_pipe();
  md5_pipe(const md5_pipe&) = delete;
  md5_pipe& operator=(const md5_pipe&) = delete;

  // Bytes of a file that is in memory whole are hashed here: a thread of
  // its own only pays for itself while the next bytes are being inflated.
  void feed(const void* bytes, size_t n, bool whole = false);
  std::string finish();

 private:
  static constexpr size_t inline_limit = 512 * 1024, max_queued = 8 << 20;

  void stop();
  void run();

  MD5_context ctx_{};
  size_t inline_bytes_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable data_, space_;
  std::deque<std::vector<uint8_t>> queue_;
  size_t queued_bytes_ = 0;
  bool done_ = false;
};

// A file being extracted: written under a temporary name beside its
// destination and renamed into place by commit(); dropped otherwise. With a
// progress record it counts its bytes against the extraction's limit and
// computes the MD5 the rules want as the bytes go by.
class pending_file {
 public:
  ~pending_file();

  // 0 or the errno of the failed create. Nothing below base (the output
  // folder; "" for dest's own folder) may be a link.
  int open(const std::string& dest, unsigned exec_bits, FILE_extract_progress* progress = nullptr,
           const std::string& base = "");
  // 0, err_zip_too_large past the byte limit, or the errno of the failed write
  // (fallback when the system gave none).
  int write(const void* bytes, size_t n, int fallback, bool whole = false);
  // Closes, checks the signature, then renames into place; 0 or a code.
  int commit(int fallback);
  void discard();

 private:
  std::string dest_;
  std::string name_, temp_name_;  // inside the folder held open
  unsigned exec_bits_ = 0;
  int fd_ = -1;
  int dir_fd_ = -1;
  FILE_extract_progress* progress_ = nullptr;
  bool hashing_ = false;
  std::unique_ptr<md5_pipe> md5_;
};

// --- [Rules] -----------------------------------------------------------------
// After a failure that must leave nothing behind (the byte limit), the
// files already put in place go too.
void remove_committed(FILE_extract_progress& progress);

// The log line of a failed extraction, with the place where it failed.
void log_extraction_failure(const char* what, int err, const char* archive_key, const std::string& archive,
                            const std::string& out_dir);

// Whether a file entry may be written under the rules; logs a refusal.
bool entry_wanted(FILE_extract_progress& progress, const std::string& rel, const std::string& raw,
                  const char* kind);

// The result once every entry went well: the wanted entry must have come.
int check_wanted(const FILE_extract_progress& progress, const char* kind);

}  // namespace FILE_compress_parts
