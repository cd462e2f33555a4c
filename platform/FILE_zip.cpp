// Zip extraction.
//
//   Archive I/O   the unzip library reads through our own descriptors
//   Zip64         sizes and local header offsets beyond 32 bits
//   Entries       one entry inflated into its file
//   Archives      every entry of an archive
#include "platform/FILE_compress.h"

#include <minizip/unzip.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "os/os_file.h"
#include "platform/FILE_compress_parts.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"

using namespace FILE_compress_parts;

// --- [Archive I/O] -----------------------------------------------------------
namespace {
// The unzip library reads the archive's end and its central directory a
// few bytes at a time, most reads after a seek: some 300 reads and 75 seeks
// to open an archive of one entry. Those regions are read whole, once, when
// the archive is opened, and the library's reads of them served from
// memory; its other reads (local headers) go through a small window. Only
// bytes of the file are held, so a read served or missed gives the same.
constexpr uint64_t k_zip_tail_bytes = 0x10000 + 0x400;  // an end record after the longest comment
constexpr uint64_t k_zip_directory_most = 16u << 20;    // a larger directory is read as asked
constexpr size_t k_zip_window_bytes = 4096;

struct zip_region {
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
  bool holds(uint64_t pos, uint64_t n) const {
    return pos >= at && pos - at <= bytes.size() && n <= bytes.size() - (pos - at);
  }
};

// The archive is read through our own descriptors (close-on-exec) rather
// than the library's stdio.
struct zip_io {
  int fd = -1;
  int err = 0;
  int64_t size = -1;  // unknown: nothing is held, every call goes to the file
  uint64_t pos = 0;
  zip_region directory, window;
};

// The errno of the last open, read or seek of the archive that failed. The
// library turns such a failure into a code of its own, which would make a
// shortage of this machine (no descriptor left, a read error) look like a
// damaged archive.
struct zip_io_failure {
  int err = 0;
};

void note_io_failure(voidpf opaque, int err) {
  if (opaque) static_cast<zip_io_failure*>(opaque)->err = err;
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

// Up to n bytes at an offset into a region; false on a failed seek or read.
bool load_region(int fd, uint64_t at, uint64_t n, zip_region& r) {
  r.at = at;
  r.bytes.resize(n);
  long got = os_seek(fd, int64_t(at), SEEK_SET) < 0 ? -1 : read_archive(fd, r.bytes.data(), n);
  r.bytes.resize(got < 0 ? 0 : size_t(got));
  return got >= 0;
}

uint64_t le_bytes(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | b[k];
  return v;
}

// Where the central directory starts by the last end record in the tail
// (and its zip64 record when the tail holds it); false when it cannot tell.
// Like the library, it counts back from the record, so that bytes put in
// front of the archive move nothing.
bool directory_start(const zip_region& tail, uint64_t& start) {
  const std::vector<uint8_t>& b = tail.bytes;
  for (size_t i = b.size() >= 22 ? b.size() - 22 + 1 : 0; i-- > 0;) {
    if (le_bytes(&b[i], 4) != 0x06054b50) continue;
    uint64_t record = tail.at + i, size = le_bytes(&b[i + 12], 4);
    if (size == 0xFFFFFFFFu || le_bytes(&b[i + 16], 4) == 0xFFFFFFFFu) {
      if (i < 20 || le_bytes(&b[i - 20], 4) != 0x07064b50) return false;
      const uint64_t at = le_bytes(&b[i - 12], 8);
      if (!tail.holds(at, 56) || le_bytes(&b[at - tail.at], 4) != 0x06064b50) return false;
      record = at;
      size = le_bytes(&b[at - tail.at + 40], 8);
    }
    if (size > record) return false;
    start = record - size;
    return true;
  }
  return false;
}

voidpf zio_open(voidpf opaque, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  errno = 0;
  int fd = os_open_read(static_cast<const char*>(filename));
  if (fd < 0) {
    note_io_failure(opaque, errno_or(EIO));
    return nullptr;
  }
  auto* io = new (std::nothrow) zip_io;
  if (!io) {
    os_close(fd);
    return nullptr;
  }
  io->fd = fd;
  // A failure here only leaves the regions empty: the library's own reads
  // then meet it and report it.
  const int64_t size = os_seek(fd, 0, SEEK_END);
  if (size >= 0) {
    const uint64_t tail = std::min<uint64_t>(uint64_t(size), k_zip_tail_bytes);
    uint64_t start = 0;
    if (load_region(fd, uint64_t(size) - tail, tail, io->directory) &&
        directory_start(io->directory, start) && start < io->directory.at &&
        uint64_t(size) - start <= k_zip_directory_most + k_zip_tail_bytes)
      load_region(fd, start, uint64_t(size) - start, io->directory);
    io->size = size;
  }
  return io;
}

// Moves the descriptor to the library's position and reads there.
long read_file_at(zip_io* io, uint64_t at, uint8_t* buf, size_t n) {
  if (os_seek(io->fd, int64_t(at), SEEK_SET) < 0) return -1;
  return read_archive(io->fd, buf, n);
}

uLong zio_read(voidpf opaque, voidpf stream, void* buf, uLong size) {
  auto* io = static_cast<zip_io*>(stream);
  auto* out = static_cast<uint8_t*>(buf);
  long got = 0;
  if (io->size < 0) {
    errno = 0;
    got = os_read(io->fd, buf, size);
  } else if (io->directory.holds(io->pos, size) || io->window.holds(io->pos, size)) {
    const zip_region& r = io->directory.holds(io->pos, size) ? io->directory : io->window;
    std::copy_n(r.bytes.begin() + long(io->pos - r.at), size, out);
    got = long(size);
  } else if (size < k_zip_window_bytes) {
    errno = 0;
    if (load_region(io->fd, io->pos, k_zip_window_bytes, io->window)) {
      got = long(std::min<size_t>(size, io->window.bytes.size()));
      std::copy_n(io->window.bytes.begin(), got, out);
    } else {
      got = -1;
    }
  } else {
    errno = 0;
    got = read_file_at(io, io->pos, out, size);
  }
  if (got < 0) {
    io->err = errno_or(EIO);
    note_io_failure(opaque, io->err);
    return 0;
  }
  io->pos += uint64_t(got);
  return uLong(got);
}

uLong zio_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T zio_tell(voidpf, voidpf stream) {
  auto* io = static_cast<zip_io*>(stream);
  if (io->size >= 0) return io->pos;
  int64_t pos = os_seek(io->fd, 0, SEEK_CUR);
  return pos < 0 ? ZPOS64_T(-1) : ZPOS64_T(pos);
}

long zio_seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  auto* io = static_cast<zip_io*>(stream);
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
               : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                  : SEEK_SET;
  if (io->size >= 0) {
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(io->pos) : io->size;
    const int64_t to = int64_t(uint64_t(base) + offset);
    if (to >= 0 && (int64_t(offset) >= 0) == (to >= base)) {
      io->pos = uint64_t(to);
      return 0;
    }
    errno = EINVAL;
  } else if (os_seek(io->fd, int64_t(offset), whence) >= 0) {
    return 0;
  }
  io->err = errno_or(EIO);
  note_io_failure(opaque, io->err);
  return -1;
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

// --- [Zip64] -----------------------------------------------------------------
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

// n bytes of the archive at an offset; empty when they are not all there.
std::string archive_bytes(int fd, uint64_t at, size_t n) {
  std::string b(n, '\0');
  if (os_seek(fd, int64_t(at), SEEK_SET) < 0 ||
      read_archive(fd, reinterpret_cast<uint8_t*>(b.data()), n) != long(n))
    return {};
  return b;
}

// What the unzip library checks of a local header (l, 30 bytes) before it
// opens an entry: the central record's method, one it knows; the same name
// length; and, unless the local flags announce a data descriptor, the same
// CRC and sizes, where 0xFFFFFFFF stands for the zip64 form.
bool local_header_agrees(const std::string& l, const unz_file_info64& info, const std::string& extra) {
  constexpr uLong bzip2_method = 12;  // known to the library, refused later
  const uLong method = info.compression_method;
  if (little_endian(l, 8, 2) != method || (method != 0 && method != Z_DEFLATED && method != bzip2_method) ||
      little_endian(l, 26, 2) != info.size_filename)
    return false;
  if (little_endian(l, 6, 2) & 8) return true;
  uint64_t compressed = 0, uncompressed = 0;
  if (!zip_entry_sizes(info, extra, compressed, uncompressed)) return true;  // refused with its own code
  auto agrees = [](uint64_t local, uint64_t central) { return local == zip_max32 || local == central; };
  return little_endian(l, 14, 4) == info.crc && agrees(little_endian(l, 18, 4), compressed) &&
         agrees(little_endian(l, 22, 4), uncompressed);
}

// Where the data of an entry starts when its central record gives the local
// header's offset as 0xFFFFFFFF and the true one in the zip64 extra field,
// after the 64-bit sizes the record marks the same way: the unzip library
// cannot open such an entry (beyond 4 GiB every writer does this). The
// record is read at central_at, where the library found it. 0, or the code
// to report: the library's own when the archive does not hold the entry
// so, UNZ_BADZIPFILE when the local header disagrees with the record.
int zip64_data_offset(int fd, uint64_t central_at, const unz_file_info64& info, const std::string& extra,
                      int library_err, uint64_t& data_at) {
  std::string c = archive_bytes(fd, central_at, 46);
  if (c.empty() || little_endian(c, 0, 4) != 0x02014b50 || little_endian(c, 42, 4) != zip_max32)
    return library_err;
  size_t p = 0, end = 0;
  if (!zip64_block(extra, p, end)) return library_err;
  if (little_endian(c, 24, 4) == zip_max32) p += 8;
  if (little_endian(c, 20, 4) == zip_max32) p += 8;
  if (p + 8 > end) return library_err;
  uint64_t local_at = little_endian(extra, p, 8);
  std::string l = archive_bytes(fd, local_at, 30);
  if (l.empty() || little_endian(l, 0, 4) != 0x04034b50) return library_err;
  if (!local_header_agrees(l, info, extra)) return UNZ_BADZIPFILE;
  data_at = local_at + 30 + little_endian(l, 26, 2) + little_endian(l, 28, 2);
  return 0;
}
}  // namespace

// --- [Entries] ---------------------------------------------------------------
// Entries up to this size are inflated in one piece, which is two to three
// times faster than streaming and keeps the pool's threads off the
// install's critical path; larger ones stream.
constexpr uint64_t k_whole_entry_bytes = 8u << 20;

// Inflates a deflated entry of known sizes in one piece from the archive's
// current position and writes it; 0, or the error with its location set.
int inflate_whole(int archive_fd, uint64_t compressed, uint64_t uncompressed, uLong want_crc, pending_file& out) {
  std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[std::max<uint64_t>(compressed, 1)]);
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[std::max<uint64_t>(uncompressed, 1)]);
  if (!in || !data) {
    set_location(loc_entry_read);
    return ENOMEM;
  }
  for (uint64_t have = 0; have < compressed;) {
    long got = read_archive(archive_fd, in.get() + have, size_t(compressed - have));
    if (got <= 0) {
      set_location(loc_entry_read);
      return got < 0 ? errno_or(EIO) : err_zip_read;
    }
    have += uint64_t(got);
  }
  struct decompressor_closer {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, decompressor_closer> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) {
    set_location(loc_entry_read);
    return ENOMEM;
  }
  size_t in_used = 0, produced = 0;
  // A stream that is broken, ends early, or would give more than announced
  // is refused before a byte of it is written.
  const libdeflate_result r = libdeflate_deflate_decompress_ex(inflater.get(), in.get(), size_t(compressed),
                                                               data.get(), size_t(uncompressed), &in_used, &produced);
  if (r != LIBDEFLATE_SUCCESS || produced != uncompressed) {
    set_location(loc_entry_read);
    return err_zip_read;
  }
  if (libdeflate_crc32(0, data.get(), produced) != want_crc) {
    set_location(loc_entry_crc);
    return UNZ_CRCERROR;
  }
  if (produced == 0) return 0;
  const int e = out.write(data.get(), produced, EIO, true);
  if (e != 0) set_location(loc_dest_write);
  return e;
}

// Stores or inflates an entry piece by piece from the archive's current
// position; 0, or the error with its location set.
int copy_streaming(int archive_fd, uint64_t compressed, uint64_t uncompressed, bool deflated, uLong want_crc,
                   pending_file& out) {
  // Small input pieces keep the inflater's working set in the caches.
  constexpr size_t in_size = 64 * 1024, out_size = 256 * 1024;
  std::unique_ptr<uint8_t[]> in_buf(new (std::nothrow) uint8_t[in_size]);
  std::unique_ptr<uint8_t[]> out_buf(new (std::nothrow) uint8_t[out_size]);
  if (!in_buf || !out_buf) {
    set_location(loc_entry_read);
    return ENOMEM;
  }
  z_stream z{};
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    set_location(loc_entry_read);
    return ENOMEM;
  }
  struct stream_end {
    z_stream* z;
    ~stream_end() {
      if (z) inflateEnd(z);
    }
  } ender{deflated ? &z : nullptr};
  int result = 0;
  uint64_t left = compressed, total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool ended = !deflated && compressed == 0;
  while (result == 0 && !ended) {
    if (left == 0) {  // the data ran out before the stream ended
      set_location(loc_entry_read);
      return err_zip_read;
    }
    long got = read_archive(archive_fd, in_buf.get(), size_t(std::min<uint64_t>(left, in_size)));
    if (got <= 0) {
      set_location(loc_entry_read);
      return got < 0 ? errno_or(EIO) : err_zip_read;
    }
    left -= uint64_t(got);
    if (!deflated) {
      crc = crc32_z(crc, in_buf.get(), size_t(got));
      total += uint64_t(got);
      if (total > uncompressed) {
        set_location(loc_entry_read);
        return err_zip_read;
      }
      if ((result = out.write(in_buf.get(), size_t(got), EIO)) != 0) {
        set_location(loc_dest_write);
        return result;
      }
      ended = left == 0;
      continue;
    }
    z.next_in = in_buf.get();
    z.avail_in = uInt(got);
    while (z.avail_in > 0 || !ended) {
      z.next_out = out_buf.get();
      z.avail_out = uInt(out_size);
      int zr = inflate(&z, Z_NO_FLUSH);
      size_t produced = out_size - z.avail_out;
      if (zr != Z_OK && zr != Z_STREAM_END && !(zr == Z_BUF_ERROR && produced == 0)) {
        set_location(loc_entry_read);
        return err_zip_read;
      }
      crc = crc32_z(crc, out_buf.get(), produced);
      total += produced;
      // More than announced: never written, whatever the stream holds.
      if (total > uncompressed) {
        set_location(loc_entry_read);
        return err_zip_read;
      }
      if (produced && (result = out.write(out_buf.get(), produced, EIO)) != 0) {
        set_location(loc_dest_write);
        return result;
      }
      if (zr == Z_STREAM_END) ended = true;
      if (ended || (produced == 0 && z.avail_in == 0)) break;
    }
  }
  if (total != uncompressed) {
    set_location(loc_entry_read);
    return err_zip_read;
  }
  if (crc != want_crc) {
    set_location(loc_entry_crc);
    return UNZ_CRCERROR;
  }
  return 0;
}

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
  } else if ((err = zip64_data_offset(progress.archive_fd, unzGetOffset64(uf), info, central_extra, err,
                                      data_at)) != 0) {
    set_location(loc_entry_open);
    log_line(zip_error_line(err, dest));
    return err;
  }
  uint64_t compressed = 0, uncompressed = 0;
  pending_file out;
  int result = 0;
  const bool deflated = info.compression_method == Z_DEFLATED;
  if (!progress.data_offsets.insert(data_at).second) {
    log_line("Refused the zip entry " + FILE_log_safe(dest) + ": the directory points at its data twice.");
    result = err_zip_open;
    set_location(loc_entry_info);
  } else if (!zip_entry_sizes(info, central_extra, compressed, uncompressed) || (info.flag & 1) != 0 ||
             (info.compression_method != 0 && !deflated)) {
    // No zip64 sizes where they were announced, encrypted, or a method we
    // cannot decode.
    result = err_zip_read;
    set_location(loc_entry_read);
  } else if ((result = out.open(dest, exec_bits, &progress)) != 0) {
    set_location(loc_dest_open);
  } else if (os_seek(progress.archive_fd, int64_t(data_at), SEEK_SET) < 0) {
    result = errno_or(EIO);
    set_location(loc_entry_read);
  } else if (deflated && uncompressed <= k_whole_entry_bytes && compressed <= k_whole_entry_bytes) {
    result = inflate_whole(progress.archive_fd, compressed, uncompressed, info.crc, out);
  } else {
    result = copy_streaming(progress.archive_fd, compressed, uncompressed, deflated, info.crc, out);
  }
  unzCloseCurrentFile(uf);
  if (result == 0 && (result = out.commit(EIO)) != 0 && result != FILE_err_signature) set_location(loc_dest_write);
  if (result != 0) {
    out.discard();
    log_line(zip_error_line(result, dest));
  }
  return result;
}

// --- [Archives] --------------------------------------------------------------
void FILE_unzip_skip(const std::string&) {}

// Links are never made: one could point anywhere outside the output folder.
int FILE_unzip_symlink(const std::string&) { return 0; }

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
  zip_io_failure io_failure;
  io.opaque = &io_failure;
  unzFile uf = unzOpen2_64(zip_path.c_str(), &io);
  FILE_extract_progress progress;
  progress.rules = rules;
  errno = 0;
  if (uf) progress.archive_fd = os_open_read(zip_path);
  if (uf && progress.archive_fd < 0) io_failure.err = errno_or(EIO);
  if (!uf || progress.archive_fd < 0) {
    if (uf) unzClose(uf);
    log_line("OK I am about to report that I could not open a zip file for extraction!");
    log_line("That incoming file is " + FILE_log_safe(zip_path));
    log_line("In c-form, it is " + FILE_log_safe(zip_path));
    log_line("The size is " + std::to_string(zip_path.size()));
    set_location(loc_zip_open);
    // A missing archive stays err_zip_open; any other failure to open it is
    // this machine's, not the archive's, and keeps its own code.
    return io_failure.err != 0 && io_failure.err != ENOENT ? io_failure.err : err_zip_open;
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
  if (err < 0 && io_failure.err != 0) err = io_failure.err;
  if (err != 0) log_extraction_failure("Zip to file", err, "zip_file", zip_path, out_dir);
  return err;
}
