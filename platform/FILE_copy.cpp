// Verified copies: a file put in place only when its MD5 is the wanted one.
//
//   Copies   through a temporary beside the destination, signed as written
#include "platform/FILE_compress.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "os/os_file.h"
#include "platform/FILE_compress_parts.h"
#include "platform/FILE_paths.h"

using namespace FILE_compress_parts;

// --- [Copies] ----------------------------------------------------------------
int FILE_copy_verified(const std::string& source, const std::string& dest_in, const std::string& want_md5) {
  std::string dest = absolute(dest_in);
  // Only a regular file is opened as the source; a failed open returns its errno, or EIO when none
  // was set.
  int fd = os_open_read_regular(absolute(source));
  if (fd < 0) return errno_or(EIO);
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[chunk_size]);
  if (!buf) {
    os_close(fd);
    return ENOMEM;
  }
  FILE_extract_rules rules;
  rules.want_md5 = want_md5;
  FILE_extract_progress progress;
  progress.rules = &rules;
  pending_file out;
  os_stat_info st = os_stat(absolute(source));
  // Only the source's execute bits carry over. Because the progress record points at rules holding
  // the wanted MD5, pending_file hashes each block as it is written, and commit refuses a file
  // whose signature differs.
  int r = out.open(dest, st.exists ? unsigned(st.mode) & 0111 : 0, &progress);
  while (r == 0) {
    // Cleared so that a failed read reports its own errno rather than one left over from an
    // earlier call.
    errno = 0;
    long got = os_read(fd, buf.get(), chunk_size);
    if (got < 0) r = errno_or(EIO);
    if (got <= 0) break;
    r = out.write(buf.get(), size_t(got), EIO);
  }
  os_close(fd);
  if (r == 0) r = out.commit(EIO);
  // Any failure, including a signature mismatch found at commit, drops the temporary file.
  if (r != 0) {
    out.discard();
    log_line("Copy of " + FILE_log_safe(source) + " to " + FILE_log_safe(dest) + " failed with error " +
             std::to_string(r) + ".");
  }
  return r;
}
