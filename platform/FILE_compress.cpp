// Archive extraction and file signatures.
//
//   1. MD5
//   2. File signatures
//   3. Shared helpers: log lines, paths, entry names, output files
//   4. Zip extraction
//   5. 7z extraction
//   6. Verified copies
#include "platform/FILE_compress.h"

#include <archive.h>
#include <archive_entry.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "os/os_file.h"
#include "os/os_locale.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"

namespace {
// Entries and signed files move through buffers of this size, whatever
// sizes an archive claims.
constexpr size_t chunk_size = 1 << 20;

std::string absolute(std::string path) {
  make_absolute_path(path);
  return path;
}

// Extraction normally runs on the main thread; the locked writer keeps a
// line whole should a caller run it elsewhere.
void log_line(const std::string& line) { log_stream.write_locked(line + "\n"); }
}  // namespace

// --- 1. MD5 -----------------------------------------------------------------
namespace {
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// F and G in the forms with one operation less; same values.
inline uint32_t md5_f(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t md5_g(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t md5_h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t md5_i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

constexpr uint32_t md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
}  // namespace

// One step: a = b + ((a + f(b, c, d) + x[k] + t) <<< s).
#define MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + x[k] + (t);          \
  a = rotl(a, s) + b;

void MD5_transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, sizeof x);
  } else {
    for (int i = 0; i < 16; ++i) {
      x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
             uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    }
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Unrolled: the rounds with their message-word order and shifts.
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(md5_f, a, b, c, d, i, 7, md5_k[i])
    MD5_STEP(md5_f, d, a, b, c, i + 1, 12, md5_k[i + 1])
    MD5_STEP(md5_f, c, d, a, b, i + 2, 17, md5_k[i + 2])
    MD5_STEP(md5_f, b, c, d, a, i + 3, 22, md5_k[i + 3])
  }
#pragma GCC unroll 4
  for (int i = 16; i < 32; i += 4) {
    MD5_STEP(md5_g, a, b, c, d, (5 * i + 1) & 15, 5, md5_k[i])
    MD5_STEP(md5_g, d, a, b, c, (5 * i + 6) & 15, 9, md5_k[i + 1])
    MD5_STEP(md5_g, c, d, a, b, (5 * i + 11) & 15, 14, md5_k[i + 2])
    MD5_STEP(md5_g, b, c, d, a, (5 * i + 16) & 15, 20, md5_k[i + 3])
  }
#pragma GCC unroll 4
  for (int i = 32; i < 48; i += 4) {
    MD5_STEP(md5_h, a, b, c, d, (3 * i + 5) & 15, 4, md5_k[i])
    MD5_STEP(md5_h, d, a, b, c, (3 * i + 8) & 15, 11, md5_k[i + 1])
    MD5_STEP(md5_h, c, d, a, b, (3 * i + 11) & 15, 16, md5_k[i + 2])
    MD5_STEP(md5_h, b, c, d, a, (3 * i + 14) & 15, 23, md5_k[i + 3])
  }
#pragma GCC unroll 4
  for (int i = 48; i < 64; i += 4) {
    MD5_STEP(md5_i, a, b, c, d, (7 * i) & 15, 6, md5_k[i])
    MD5_STEP(md5_i, d, a, b, c, (7 * i + 7) & 15, 10, md5_k[i + 1])
    MD5_STEP(md5_i, c, d, a, b, (7 * i + 14) & 15, 15, md5_k[i + 2])
    MD5_STEP(md5_i, b, c, d, a, (7 * i + 21) & 15, 21, md5_k[i + 3])
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}
#undef MD5_STEP

void MD5_init(MD5_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
  std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5_update16(MD5_context* ctx, const uint8_t* bytes, uint16_t length) {
  uint32_t have = (ctx->count[0] >> 3) & 63;
  uint32_t bits = uint32_t(length) << 3;
  ctx->count[0] += bits;
  if (ctx->count[0] < bits) ++ctx->count[1];
  // A 16-bit length never carries more than 19 bits, so nothing else moves
  // into the high word.
  uint32_t i = 0;
  uint32_t need = 64 - have;
  if (length >= need) {
    std::memcpy(ctx->buffer + have, bytes, need);
    MD5_transform(ctx->state, ctx->buffer);
    for (i = need; i + 63 < length; i += 64) MD5_transform(ctx->state, bytes + i);
    have = 0;
  }
  std::memcpy(ctx->buffer + have, bytes + i, length - i);
}

void MD5_update(MD5_context* ctx, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    uint16_t piece = length > 65535 ? uint16_t(65535) : uint16_t(length);
    MD5_update16(ctx, p, piece);
    p += piece;
    length -= piece;
  }
}

void MD5_final(MD5_context* ctx) {
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = uint8_t(ctx->count[0] >> (8 * i));
    bits[i + 4] = uint8_t(ctx->count[1] >> (8 * i));
  }
  static const uint8_t padding[64] = {0x80};
  uint32_t have = (ctx->count[0] >> 3) & 63;
  uint32_t pad = have < 56 ? 56 - have : 120 - have;
  MD5_update16(ctx, padding, uint16_t(pad));
  MD5_update16(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) ctx->digest[i * 4 + j] = uint8_t(ctx->state[i] >> (8 * j));
  }
}

std::string MD5_digest_text(const MD5_context& ctx) {
  static const char hex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[i * 2] = hex[ctx.digest[i] >> 4];
    out[i * 2 + 1] = hex[ctx.digest[i] & 15];
  }
  return out;
}

// --- 2. File signatures -----------------------------------------------------
int FILE_md5_of_file(const std::string& path, std::string& out_signature) {
  std::string abs = absolute(path);
  // A named pipe or a device is no file to sign (and could block for ever).
  int fd = os_open_read_regular(abs);
  if (fd < 0) return errno ? errno : EIO;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[chunk_size]);
  if (!buf) {
    os_close(fd);
    return ENOMEM;
  }
  MD5_context ctx;
  MD5_init(&ctx);
  for (;;) {
    errno = 0;
    long got = os_read(fd, buf.get(), chunk_size);
    if (got < 0) {
      int err = errno ? errno : EIO;
      os_close(fd);
      return err;
    }
    if (got == 0) break;
    MD5_update(&ctx, buf.get(), size_t(got));
  }
  os_close(fd);
  MD5_final(&ctx);
  out_signature = MD5_digest_text(ctx);
  return 0;
}

// --- 3. Shared helpers ------------------------------------------------------
thread_local FILE_error_location FILE_compress_error_location;

namespace {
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

void set_location(int line) {
  FILE_compress_error_location.file = "FILE_compress";
  FILE_compress_error_location.line = line;
}

int errno_or(int fallback) { return errno ? errno : fallback; }

std::string slashed(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// A symbolic link already inside the output folder could lead anywhere:
// nothing is written through one. EPERM, logged.
int refuse_link(const std::string& path) {
  log_line("Refused to write through the symbolic link " + FILE_log_safe(path) + ".");
  return EPERM;
}

// Makes every folder of rel (a safe relative path; the last component too
// when whole is set) inside base, which must exist. 0 or an errno.
int make_folders_inside(const std::string& base, const std::string& rel, bool whole) {
  size_t end = whole ? rel.size() : rel.rfind('/');
  if (end == std::string::npos || end == 0) return 0;
  size_t pos = 0;
  while (pos < end) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos || slash > end) slash = end;
    if (slash > pos) {
      std::string dir = base + rel.substr(0, slash);
      os_stat_info st = os_stat(dir, true);
      if (!st.exists) {
        if (os_mkdir(dir) != 0 && errno != EEXIST) return errno_or(EIO);
        st = os_stat(dir, true);
      }
      if (st.is_link) return refuse_link(dir);
      if (!st.is_dir) return ENOTDIR;
    }
    pos = slash + 1;
  }
  return 0;
}

// The MD5 of a file being written, computed on a thread of its own once the
// file passes a few blocks, so that the signature costs the writer a copy
// of each block rather than the hash. Order is kept: the first bytes are
// hashed in place, the rest on the thread in the order given.
class md5_pipe {
 public:
  md5_pipe() { MD5_init(&ctx_); }
  ~md5_pipe() { stop(); }
  md5_pipe(const md5_pipe&) = delete;
  md5_pipe& operator=(const md5_pipe&) = delete;

  void feed(const void* bytes, size_t n) {
    if (!thread_.joinable() && inline_bytes_ + n <= inline_limit) {
      MD5_update(&ctx_, bytes, n);
      inline_bytes_ += n;
      return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return queued_bytes_ < max_queued; });
    queue_.emplace_back(p, p + n);
    queued_bytes_ += n;
    data_.notify_one();
  }

  std::string finish() {
    stop();
    MD5_final(&ctx_);
    return MD5_digest_text(ctx_);
  }

 private:
  static constexpr size_t inline_limit = 512 * 1024, max_queued = 8 << 20;

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    data_.notify_one();
    thread_.join();
  }

  void run() {
    for (;;) {
      std::vector<uint8_t> block;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        data_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        block = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= block.size();
      }
      space_.notify_one();
      MD5_update(&ctx_, block.data(), block.size());
    }
  }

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
  ~pending_file() { discard(); }

  // 0 or the errno of the failed create.
  int open(const std::string& dest, unsigned exec_bits, FILE_extract_progress* progress = nullptr) {
    if (os_stat(dest, true).is_link) return refuse_link(dest);
    dest_ = dest;
    exec_bits_ = exec_bits & 0111;
    progress_ = progress;
    hashing_ = progress && progress->rules && !progress->rules->want_md5.empty();
    if (hashing_) md5_ = std::make_unique<md5_pipe>();
    std::string folder = FILE_path_folder(dest);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = folder + ".vlx_part_" + std::to_string(os_process_id()) + "_" +
              std::to_string(counter.fetch_add(1));
      // The user's umask applies, as to any file the user makes.
      fd_ = os_open_new(temp_, int(0644 | exec_bits_));
      if (fd_ >= 0) return 0;
      if (errno != EEXIST) break;
    }
    temp_.clear();
    return errno_or(EIO);
  }

  // 0, err_zip_read past the byte limit, or the errno of the failed write
  // (fallback when the system gave none).
  int write(const void* bytes, size_t n, int fallback) {
    if (progress_) {
      uint64_t limit = progress_->rules ? progress_->rules->max_bytes : 0;
      if (limit && n > limit - std::min(limit, progress_->written)) {
        log_line("Extraction stopped: the archive would write more than " + std::to_string(limit) + " bytes.");
        progress_->over_limit = true;
        return err_zip_read;
      }
      progress_->written += n;
    }
    if (hashing_) md5_->feed(bytes, n);
    errno = 0;
    if (n && os_write_all(fd_, bytes, n) != 0) return errno_or(fallback);
    return 0;
  }

  // Closes, checks the signature, then renames into place; 0 or a code.
  int commit(int fallback) {
    errno = 0;
    int fd = fd_;
    fd_ = -1;
    if (os_close(fd) != 0) return errno_or(fallback);
    if (hashing_) {
      std::string got = md5_->finish();
      if (got != progress_->rules->want_md5) {
        log_line("Refused " + FILE_log_safe(dest_) + ": its MD5 is " + got + ", not " +
                 FILE_log_safe(progress_->rules->want_md5) + ".");
        discard();
        // Its own place, not one an earlier failure of this thread left.
        set_location(loc_signature);
        return FILE_err_signature;
      }
    }
    if (os_rename(temp_, dest_) != 0) return errno_or(fallback);
    temp_.clear();
    if (progress_) progress_->committed.push_back(dest_);
    return 0;
  }

  void discard() {
    if (fd_ >= 0) os_close(fd_);
    fd_ = -1;
    if (!temp_.empty()) os_unlink(temp_);
    temp_.clear();
  }

 private:
  std::string dest_, temp_;
  unsigned exec_bits_ = 0;
  int fd_ = -1;
  FILE_extract_progress* progress_ = nullptr;
  bool hashing_ = false;
  std::unique_ptr<md5_pipe> md5_;
};

// After a failure that must leave nothing behind (the byte limit), the
// files already put in place go too.
void remove_committed(FILE_extract_progress& progress) {
  if (!progress.over_limit) return;
  for (const std::string& f : progress.committed) os_unlink(f);
  progress.committed.clear();
}

// The log line of a failed extraction, with the place in this file where
// it failed.
void log_extraction_failure(const char* what, int err, const char* archive_key, const std::string& archive,
                            const std::string& out_dir) {
  log_line(std::string(what) + " failed with error err = " + std::to_string(err) + ". file = " +
           FILE_compress_error_location.file + " line = " + std::to_string(FILE_compress_error_location.line) + ". " +
           archive_key + "=" + FILE_log_safe(archive) + ", out_dir=" + FILE_log_safe(out_dir) + ".");
}

// Whether a file entry may be written under the rules; logs a refusal.
bool entry_wanted(FILE_extract_progress& progress, const std::string& rel, const std::string& raw, const char* kind) {
  if (!progress.rules || progress.rules->only_entry.empty()) return true;
  if (rel == slashed(progress.rules->only_entry)) {
    progress.wanted_found = true;
    return true;
  }
  log_line(std::string("Refused the ") + kind + " entry \"" + FILE_log_safe(raw) + "\": only \"" +
           FILE_log_safe(progress.rules->only_entry) + "\" was wanted.");
  return false;
}

// The result once every entry went well: the wanted entry must have come.
int check_wanted(const FILE_extract_progress& progress, const char* kind) {
  if (!progress.rules || progress.rules->only_entry.empty() || progress.wanted_found) return 0;
  log_line(std::string("The ") + kind + " archive does not hold \"" + FILE_log_safe(progress.rules->only_entry) +
           "\".");
  set_location(loc_wanted_missing);
  return FILE_err_signature;
}
}  // namespace


// --- 4. Zip extraction ------------------------------------------------------
namespace {
// The archive is read through our own descriptors (close-on-exec) rather
// than the library's stdio.
struct zip_io {
  int fd = -1;
  int err = 0;
};

voidpf zio_open(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  int fd = os_open_read(static_cast<const char*>(filename));
  if (fd < 0) return nullptr;
  auto* io = new (std::nothrow) zip_io;
  if (!io) {
    os_close(fd);
    return nullptr;
  }
  io->fd = fd;
  return io;
}

uLong zio_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* io = static_cast<zip_io*>(stream);
  errno = 0;
  long got = os_read(io->fd, buf, size);
  if (got < 0) {
    io->err = errno_or(EIO);
    return 0;
  }
  return uLong(got);
}

uLong zio_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T zio_tell(voidpf, voidpf stream) {
  auto* io = static_cast<zip_io*>(stream);
  int64_t pos = os_seek(io->fd, 0, SEEK_CUR);
  return pos < 0 ? ZPOS64_T(-1) : ZPOS64_T(pos);
}

long zio_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* io = static_cast<zip_io*>(stream);
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
               : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                  : SEEK_SET;
  if (os_seek(io->fd, int64_t(offset), whence) < 0) {
    io->err = errno_or(EIO);
    return -1;
  }
  return 0;
}

int zio_close(voidpf, voidpf stream) {
  auto* io = static_cast<zip_io*>(stream);
  int r = os_close(io->fd);
  delete io;
  return r;
}

int zio_error(voidpf, voidpf stream) { return static_cast<zip_io*>(stream)->err; }

std::string zip_error_line(int code, const std::string& dest) {
  return "Zip to file failed with error " + std::to_string(code) + ". file = " +
         FILE_compress_error_location.file + " line = " +
         std::to_string(FILE_compress_error_location.line) + ". inFile=" + FILE_log_safe(dest) + ".";
}
}  // namespace

void FILE_unzip_skip(const std::string&) {}

// Links are never made: one could point anywhere outside the output folder.
int FILE_unzip_symlink(const std::string&) { return 0; }

namespace {
constexpr uint64_t zip_max32 = 0xFFFFFFFFu;

uint64_t little_endian(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | uint8_t(b[at + size_t(k)]);
  return v;
}

// The zip64 extra field (ID 1): where its data starts and ends in extra.
// False when there is none.
bool zip64_block(const std::string& extra, size_t& data, size_t& end) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    size_t id = size_t(little_endian(extra, at, 2)), len = size_t(little_endian(extra, at + 2, 2));
    data = at + 4;
    end = data + len;
    if (end > extra.size()) return false;
    if (id == 1) return true;
    at = end;
  }
  return false;
}

// The entry's true sizes: a central field of 0xFFFFFFFF is taken from the
// zip64 extra field, which holds, in order, only the fields that
// overflowed. False when such a field is missing.
bool zip_entry_sizes(const unz_file_info64& info, const std::string& extra, uint64_t& compressed,
                     uint64_t& uncompressed) {
  compressed = info.compressed_size;
  uncompressed = info.uncompressed_size;
  if (uncompressed != zip_max32 && compressed != zip_max32) return true;
  size_t p = 0, end = 0;
  if (!zip64_block(extra, p, end)) return false;
  if (uncompressed == zip_max32) {
    if (p + 8 > end) return false;
    uncompressed = little_endian(extra, p, 8);
    p += 8;
  }
  if (compressed == zip_max32) {
    if (p + 8 > end) return false;
    compressed = little_endian(extra, p, 8);
  }
  return true;
}

// Reads exactly n bytes of the archive (fewer only at its end); -1 on error.
long read_archive(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    errno = 0;
    long r = os_read(fd, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return long(got);
}

// n bytes of the archive at an offset; empty when they are not all there.
std::string archive_bytes(int fd, uint64_t at, size_t n) {
  std::string b(n, '\0');
  if (os_seek(fd, int64_t(at), SEEK_SET) < 0 ||
      read_archive(fd, reinterpret_cast<uint8_t*>(b.data()), n) != long(n))
    return {};
  return b;
}

// Where the data of an entry starts when its central record gives the local
// header's offset as 0xFFFFFFFF and the true one in the zip64 extra field,
// after the 64-bit sizes the record marks the same way: the unzip library
// cannot open such an entry (beyond 4 GiB every writer does this). The
// record is read at central_at, where the library found it. False when the
// archive does not hold it so.
bool zip64_data_offset(int fd, uint64_t central_at, const std::string& extra, uint64_t& data_at) {
  std::string c = archive_bytes(fd, central_at, 46);
  if (c.empty() || little_endian(c, 0, 4) != 0x02014b50 || little_endian(c, 42, 4) != zip_max32) return false;
  size_t p = 0, end = 0;
  if (!zip64_block(extra, p, end)) return false;
  if (little_endian(c, 24, 4) == zip_max32) p += 8;
  if (little_endian(c, 20, 4) == zip_max32) p += 8;
  if (p + 8 > end) return false;
  uint64_t local_at = little_endian(extra, p, 8);
  std::string l = archive_bytes(fd, local_at, 30);
  if (l.empty() || little_endian(l, 0, 4) != 0x04034b50) return false;
  data_at = local_at + 30 + little_endian(l, 26, 2) + little_endian(l, 28, 2);
  return true;
}
}  // namespace

int zip_to_file(unzFile uf, const std::string& dest, const unz_file_info64& info, const std::string& central_extra,
                FILE_extract_progress& progress) {
  // Execute bits count only from hosts that keep Unix modes (Unix, macOS).
  unsigned host = unsigned(info.version >> 8);
  unsigned exec_bits = (host == 3 || host == 19) ? unsigned(info.external_fa >> 16) & 0111 : 0;
  // The library locates the entry's data, unless the local header's offset
  // is only in zip64 form; it is read and inflated here, with sizes beyond
  // 32 bits that the library would cut at 4 GiB.
  uint64_t data_at = 0;
  int err = unzOpenCurrentFile(uf);
  if (err == UNZ_OK) {
    data_at = unzGetCurrentFileZStreamPos64(uf);
  } else if (!zip64_data_offset(progress.archive_fd, unzGetOffset64(uf), central_extra, data_at)) {
    set_location(loc_entry_open);
    log_line(zip_error_line(err, dest));
    return err;
  }
  uint64_t compressed = 0, uncompressed = 0;
  pending_file out;
  // Small input pieces keep the inflater's working set in the caches.
  constexpr size_t in_size = 64 * 1024, out_size = 256 * 1024;
  std::unique_ptr<uint8_t[]> in_buf(new (std::nothrow) uint8_t[in_size]);
  std::unique_ptr<uint8_t[]> out_buf(new (std::nothrow) uint8_t[out_size]);
  int result = 0;
  z_stream z{};
  bool inflating = false;
  if (!progress.data_offsets.insert(data_at).second) {
    log_line("Refused the zip entry " + FILE_log_safe(dest) + ": the directory points at its data twice.");
    result = err_zip_open;
    set_location(loc_entry_info);
  } else if (!zip_entry_sizes(info, central_extra, compressed, uncompressed) || (info.flag & 1) != 0 ||
             (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
    // No zip64 sizes where they were announced, encrypted, or a method we
    // cannot decode.
    result = err_zip_read;
    set_location(loc_entry_read);
  } else if (!in_buf || !out_buf) {
    result = ENOMEM;
    set_location(loc_entry_read);
  } else if ((result = out.open(dest, exec_bits, &progress)) != 0) {
    set_location(loc_dest_open);
  } else if (os_seek(progress.archive_fd, int64_t(data_at), SEEK_SET) < 0) {
    result = errno_or(EIO);
    set_location(loc_entry_read);
  } else if (info.compression_method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    result = ENOMEM;
    set_location(loc_entry_read);
  } else {
    inflating = info.compression_method == Z_DEFLATED;
    uint64_t left = compressed, total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ended = !inflating && compressed == 0;
    while (result == 0 && !ended) {
      if (left == 0) {  // the data ran out before the stream ended
        result = err_zip_read;
        set_location(loc_entry_read);
        break;
      }
      long got = read_archive(progress.archive_fd, in_buf.get(), size_t(std::min<uint64_t>(left, in_size)));
      if (got <= 0) {
        result = got < 0 ? errno_or(EIO) : err_zip_read;
        set_location(loc_entry_read);
        break;
      }
      left -= uint64_t(got);
      if (!inflating) {
        crc = crc32_z(crc, in_buf.get(), size_t(got));
        total += uint64_t(got);
        if (total > uncompressed) {
          result = err_zip_read;
          set_location(loc_entry_read);
        } else if ((result = out.write(in_buf.get(), size_t(got), EIO)) != 0) {
          set_location(loc_dest_write);
        }
        ended = left == 0;
        continue;
      }
      z.next_in = in_buf.get();
      z.avail_in = uInt(got);
      while (result == 0 && (z.avail_in > 0 || !ended)) {
        z.next_out = out_buf.get();
        z.avail_out = uInt(out_size);
        int zr = inflate(&z, Z_NO_FLUSH);
        size_t produced = out_size - z.avail_out;
        if (zr != Z_OK && zr != Z_STREAM_END && !(zr == Z_BUF_ERROR && produced == 0)) {
          result = err_zip_read;
          set_location(loc_entry_read);
          break;
        }
        crc = crc32_z(crc, out_buf.get(), produced);
        total += produced;
        // More than announced: never written, whatever the stream holds.
        if (total > uncompressed) {
          result = err_zip_read;
          set_location(loc_entry_read);
          break;
        }
        if (produced && (result = out.write(out_buf.get(), produced, EIO)) != 0) {
          set_location(loc_dest_write);
          break;
        }
        if (zr == Z_STREAM_END) ended = true;
        if (ended || (produced == 0 && z.avail_in == 0)) break;
      }
    }
    if (result == 0 && total != uncompressed) {
      result = err_zip_read;
      set_location(loc_entry_read);
    }
    if (result == 0 && crc != info.crc) {
      result = UNZ_CRCERROR;
      set_location(loc_entry_crc);
    }
  }
  if (inflating) inflateEnd(&z);
  unzCloseCurrentFile(uf);
  if (result == 0 && (result = out.commit(EIO)) != 0 && result != FILE_err_signature) set_location(loc_dest_write);
  if (result != 0) {
    out.discard();
    log_line(zip_error_line(result, dest));
  }
  return result;
}

int FILE_unzip_archive(const std::string& zip_path_in, const std::string& out_dir_in,
                       std::string* name, int rename, const FILE_extract_rules* rules) {
  std::string zip_path = absolute(zip_path_in);
  std::string out_dir = absolute(out_dir_in);
  if (!out_dir.empty() && out_dir.back() != '/') out_dir += '/';

  zlib_filefunc64_def io{};
  io.zopen64_file = zio_open;
  io.zread_file = zio_read;
  io.zwrite_file = zio_write;
  io.ztell64_file = zio_tell;
  io.zseek64_file = zio_seek;
  io.zclose_file = zio_close;
  io.zerror_file = zio_error;
  unzFile uf = unzOpen2_64(zip_path.c_str(), &io);
  FILE_extract_progress progress;
  progress.rules = rules;
  if (uf) progress.archive_fd = os_open_read(zip_path);
  if (!uf || progress.archive_fd < 0) {
    if (uf) unzClose(uf);
    log_line("OK I am about to report that I could not open a zip file for extraction!");
    log_line("That incoming file is " + FILE_log_safe(zip_path));
    log_line("In c-form, it is " + FILE_log_safe(zip_path));
    log_line("The size is " + std::to_string(zip_path.size()));
    set_location(loc_zip_open);
    return err_zip_open;
  }

  // Every renamed entry goes to the name as the caller gave it, not as the
  // first entry overwrote it.
  const bool renaming = rename && name;
  const std::string rename_to = renaming ? slashed(*name) : std::string();
  int err = UNZ_OK;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(uf, &global) == UNZ_OK && global.number_entry == 0) {
    unzClose(uf);
    os_close(progress.archive_fd);
    return check_wanted(progress, "zip");
  }
  err = unzGoToFirstFile(uf);
  bool first = true;
  while (err == UNZ_OK) {
    unz_file_info64 info{};
    err = unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    std::string raw, extra;
    if (err == UNZ_OK) {
      // Read the name at its full stored length, and the extra field.
      std::vector<char> buf(info.size_filename + 1, '\0');
      std::vector<char> ext(info.size_file_extra + 1, '\0');
      err = unzGetCurrentFileInfo64(uf, &info, buf.data(), uLong(buf.size()), ext.data(), uLong(ext.size()),
                                    nullptr, 0);
      raw.assign(buf.data(), info.size_filename);
      extra.assign(ext.data(), info.size_file_extra);
    }
    if (err != UNZ_OK) {
      log_line("unzGetCurrentFileInfo err != UNZ_OK! err=" + std::to_string(err));
      set_location(loc_entry_info);
      break;
    }
    if (name && first) *name = raw;
    first = false;

    std::string entry = slashed(raw);
    int r = 0;
    bool is_folder = !entry.empty() && entry.back() == '/';
    if (entry.rfind("__MACOSX", 0) == 0) {
      if (!is_folder) FILE_unzip_skip(raw);
    } else if (!is_folder && ((info.external_fa >> 16) & 0xA000) == 0xA000) {
      r = FILE_unzip_symlink(raw);
    } else {
      std::string rel = is_folder || !renaming ? entry : rename_to;
      if (!FILE_is_safe_relative(rel, FILE_empty_name::refused)) {
        log_line("Refused the zip entry \"" + FILE_log_safe(raw) + "\": its path leaves the output folder.");
        r = err_zip_open;
      } else if (is_folder) {
        // With one wanted entry nothing else is made, folders included.
        if (!rules || rules->only_entry.empty()) r = make_folders_inside(out_dir, rel, true);
      } else if (!entry_wanted(progress, rel, raw, "zip")) {
        r = 0;
      } else if ((r = make_folders_inside(out_dir, rel, false)) == 0) {
        r = zip_to_file(uf, out_dir + rel, info, extra, progress);
      }
    }
    if (r != 0) {
      log_line("UNZIP zip_to_file failed with err=" + std::to_string(r));
      set_location(loc_entry_failed);
      err = r;
      break;
    }
    err = unzGoToNextFile(uf);
    if (err == UNZ_END_OF_LIST_OF_FILE) {
      err = check_wanted(progress, "zip");
      break;
    }
  }
  unzClose(uf);
  os_close(progress.archive_fd);
  remove_committed(progress);
  if (err != 0) log_extraction_failure("Zip to file", err, "zip_file", zip_path, out_dir);
  return err;
}

// --- 5. 7z extraction -------------------------------------------------------
int FILE_7z_read(FILE_7z_stream* s, void* buffer, size_t size, size_t* processed) {
  if (processed) *processed = 0;
  if (size == 0) return 0;
  errno = 0;
  long got = os_read(s->fd, buffer, size);
  if (got < 0) {
    s->read_errno = errno_or(EIO);
    return s->read_errno;
  }
  s->pos += got;
  if (processed) *processed = size_t(got);
  return 0;
}

int FILE_7z_seek(FILE_7z_stream* s, int64_t position) {
  if (position < 0 || os_seek(s->fd, position, SEEK_SET) < 0) {
    s->seek_failed = 1;
    return FILE_7z_fail;
  }
  s->pos = position;
  return 0;
}

namespace {
la_ssize_t a7z_read(struct archive*, void* data, const void** buffer) {
  auto* s = static_cast<FILE_7z_stream*>(data);
  *buffer = s->buf;
  size_t got = 0;
  if (FILE_7z_read(s, s->buf, s->buf_size, &got) != 0) return ARCHIVE_FATAL;
  return la_ssize_t(got);
}

la_int64_t a7z_seek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<FILE_7z_stream*>(data);
  int64_t target = offset;
  if (whence == SEEK_CUR) target = s->pos + offset;
  else if (whence == SEEK_END) target = s->size < 0 ? -1 : s->size + offset;
  if (FILE_7z_seek(s, target) != 0) return ARCHIVE_FATAL;
  return s->pos;
}

// The decoder library only says "failed"; the stream and its errno say why.
int a7z_failure(struct archive* a, const FILE_7z_stream& s, int otherwise) {
  if (s.seek_failed) return FILE_7z_fail;
  if (s.read_errno) return s.read_errno;
  if (archive_errno(a) == ENOMEM) return FILE_7z_no_memory;
  return otherwise;
}

std::string entry_path(struct archive_entry* e) {
  const char* p = archive_entry_pathname_utf8(e);
  if (!p) p = archive_entry_pathname(e);
  return p ? std::string(p) : std::string();
}

// Decodes the current entry into dest; 0 or a code.
int a7z_to_file(struct archive* a, const FILE_7z_stream& s, const std::string& dest, unsigned exec_bits,
                FILE_extract_progress& progress) {
  pending_file out;
  int r = out.open(dest, exec_bits, &progress);
  if (r != 0) {
    set_location(loc_7z_dest_open);
    return r;
  }
  int64_t written = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int ar = archive_read_data_block(a, &block, &size, &offset);
    if (ar == ARCHIVE_EOF) break;
    if (ar != ARCHIVE_OK) {
      // A CRC mismatch comes as a warning: it is a failure all the same.
      set_location(loc_7z_decode);
      const char* why = archive_error_string(a);
      log_line(std::string("7z decoding failed: ") + (why ? why : "unknown error"));
      return a7z_failure(a, s, err_zip_read);
    }
    static const uint8_t zeros[4096] = {};
    while (written < offset) {  // a gap in the data reads as zeros
      size_t n = size_t(std::min<int64_t>(offset - written, sizeof zeros));
      if ((r = out.write(zeros, n, err_zip_write)) != 0) {
        set_location(loc_7z_dest_write);
        return r;
      }
      written += int64_t(n);
    }
    if ((r = out.write(block, size, err_zip_write)) != 0) {
      set_location(loc_7z_dest_write);
      return r;
    }
    written += int64_t(size);
  }
  if ((r = out.commit(err_zip_write)) != 0 && r != FILE_err_signature) set_location(loc_7z_dest_write);
  return r;
}
}  // namespace

int FILE_un7z_archive(const std::string& archive_path_in, const std::string& out_dir_in,
                      std::string* name, int rename, const FILE_extract_rules* rules) {
  std::string archive_path = absolute(archive_path_in);
  std::string out_dir = absolute(out_dir_in);
  if (!out_dir.empty() && out_dir.back() != '/') out_dir += '/';

  // The decoder turns the archive's UTF-16 names into the thread's
  // character set, and paths are UTF-8 bytes here.
  os_utf8_ctype_scope names;
  FILE_7z_stream s;
  s.fd = os_open_read(archive_path);
  if (s.fd < 0) {
    set_location(loc_7z_open);
    return errno_or(EIO);
  }
  s.size = os_seek(s.fd, 0, SEEK_END);
  if (s.size < 0 || os_seek(s.fd, 0, SEEK_SET) < 0) s.size = -1;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[chunk_size]);
  struct archive* a = buf ? archive_read_new() : nullptr;
  if (!a) {
    os_close(s.fd);
    set_location(loc_7z_open);
    return FILE_7z_no_memory;
  }
  s.buf = buf.get();
  s.buf_size = chunk_size;

  archive_read_support_format_7zip(a);
  archive_read_set_read_callback(a, a7z_read);
  archive_read_set_seek_callback(a, a7z_seek);
  archive_read_set_callback_data(a, &s);
  int result = 0;
  if (archive_read_open1(a) != ARCHIVE_OK) {
    set_location(loc_7z_open);
    result = a7z_failure(a, s, err_zip_open);
  }
  const bool renaming = rename && name;
  const std::string rename_to = renaming ? slashed(*name) : std::string();
  FILE_extract_progress progress;
  progress.rules = rules;
  bool first = true;
  while (result == 0) {
    struct archive_entry* e = nullptr;
    int ar = archive_read_next_header(a, &e);
    if (ar == ARCHIVE_EOF) {
      result = check_wanted(progress, "7z");
      break;
    }
    if (ar < ARCHIVE_WARN) {
      // The first header is where the archive's own headers are read.
      set_location(first ? loc_7z_open : loc_7z_entry);
      result = a7z_failure(a, s, first ? err_zip_open : err_zip_read);
      break;
    }
    first = false;
    if (archive_entry_filetype(e) != AE_IFREG) continue;  // folders, links
    std::string raw = entry_path(e);
    std::string rel = renaming ? rename_to : slashed(raw);
    if (!FILE_is_safe_relative(rel, FILE_empty_name::refused)) {
      log_line("Refused the 7z entry \"" + FILE_log_safe(raw) + "\": its path leaves the output folder.");
      set_location(loc_7z_entry);
      result = err_zip_open;
      break;
    }
    if (!entry_wanted(progress, rel, raw, "7z")) continue;
    std::string dest = out_dir + rel;
    if (name) *name = dest;
    if ((result = make_folders_inside(out_dir, rel, false)) != 0) {
      set_location(loc_7z_dest_open);
      break;
    }
    result = a7z_to_file(a, s, dest, unsigned(archive_entry_perm(e)) & 0111, progress);
  }
  archive_read_free(a);
  os_close(s.fd);
  remove_committed(progress);
  if (result != 0) log_extraction_failure("7z extraction", result, "archive", archive_path, out_dir);
  return result;
}

// --- 6. Verified copies -----------------------------------------------------
int FILE_copy_verified(const std::string& source, const std::string& dest_in, const std::string& want_md5) {
  std::string dest = absolute(dest_in);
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
  int r = out.open(dest, st.exists ? unsigned(st.mode) & 0111 : 0, &progress);
  while (r == 0) {
    errno = 0;
    long got = os_read(fd, buf.get(), chunk_size);
    if (got < 0) r = errno_or(EIO);
    if (got <= 0) break;
    r = out.write(buf.get(), size_t(got), EIO);
  }
  os_close(fd);
  if (r == 0) r = out.commit(EIO);
  if (r != 0) {
    out.discard();
    log_line("Copy of " + FILE_log_safe(source) + " to " + FILE_log_safe(dest) + " failed with error " +
             std::to_string(r) + ".");
  }
  return r;
}
