// 7z extraction.
//
//   Stream     the archive file under the decoder's read and seek callbacks
//   Header     the header's counts bounded by the archive's size
//   Entries    one entry decoded into its file
//   Archives   every file entry of an archive
#include "platform/FILE_compress.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "os/os_file.h"
#include "os/os_locale.h"
#include "platform/FILE_compress_parts.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"

using namespace FILE_compress_parts;

// --- [Stream] ----------------------------------------------------------------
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
}  // namespace

// --- [Header] ----------------------------------------------------------------
// The decoder library takes a header's counts at their word and allocates
// for them before it reads what they count: a header of a few bytes asking
// for a hundred million files costs it gigabytes and minutes. Each count is
// bounded here by the header bytes left to hold what it counts (a pack
// stream, folder, coder, substream or file needs at least one), before the
// library sees the archive.
namespace {
constexpr size_t k7z_start_bytes = 32;
// A packed header unpacks to at most this many times its size (a real
// writer's header of 20000 empty files unpacked 172 times).
constexpr uint64_t k7z_header_ratio = 1024;
// The library spends about 100 bytes on each file, folder or substream, and
// holds the unpacked header: these keep it within some 64 MB. An archive of
// this system holds one file.
constexpr uint64_t k7z_header_max = 16u << 20;
constexpr uint64_t k7z_most_items = 1u << 17;

enum : uint8_t {
  h7z_end = 0x00,
  h7z_header = 0x01,
  h7z_archive_properties = 0x02,
  h7z_additional_streams = 0x03,
  h7z_main_streams = 0x04,
  h7z_files = 0x05,
  h7z_pack_info = 0x06,
  h7z_unpack_info = 0x07,
  h7z_substreams = 0x08,
  h7z_size = 0x09,
  h7z_crc = 0x0A,
  h7z_folder = 0x0B,
  h7z_unpack_size = 0x0C,
  h7z_unpack_streams = 0x0D,
  h7z_encoded_header = 0x17,
};

constexpr uint64_t h7z_copy = 0x00, h7z_lzma = 0x030101, h7z_lzma2 = 0x21;

struct h7z_reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  uint64_t left() const { return ok ? uint64_t(end - p) : 0; }
  uint8_t byte() {
    if (!ok || p >= end) return ok = false, 0;
    return *p++;
  }
  void skip(uint64_t n) {
    if (n > left()) ok = false;
    else p += n;
  }
  // The format's variable-length number: the first byte's leading ones
  // tell how many little-endian bytes follow.
  uint64_t number() {
    const uint8_t first = byte();
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      const uint8_t mask = uint8_t(0x80 >> i);
      if ((first & mask) == 0) return v | uint64_t(first & (mask - 1)) << (8 * i);
      v |= uint64_t(byte()) << (8 * i);
    }
    return v;
  }
  // A count of things that each take at least a byte of what follows.
  uint64_t count() {
    const uint64_t n = number();
    if (n > left() || n > k7z_most_items) ok = false;
    return ok ? n : 0;
  }
};

// Which of n items have a CRC: all, or those set in a bit vector kept in the
// header, first item in the top bit.
struct h7z_defined {
  bool all = false;
  const uint8_t* bits = nullptr;
  bool has(uint64_t i) const { return all || (bits && (bits[i >> 3] >> (7 - (i & 7)) & 1)); }
};

h7z_defined h7z_digests(h7z_reader& r, uint64_t n) {
  h7z_defined d;
  d.all = r.byte() != 0;
  uint64_t defined = n;
  if (!d.all) {
    d.bits = r.p;
    r.skip((n + 7) / 8);
    if (!r.ok) return {};
    defined = 0;
    for (uint64_t i = 0; i < n; ++i) defined += d.has(i);
  }
  r.skip(4 * defined);
  return d;
}

// What the streams of an encoded header need to be unpacked.
struct h7z_streams {
  uint64_t pack_pos = 0, pack_streams = 0, pack_size = 0;
  uint64_t folders = 0, coders = 0, outs = 0, unpack_size = 0;
  uint64_t method = 0;
  const uint8_t* props = nullptr;
  uint64_t props_size = 0;
  h7z_defined folder_crcs;
};

// Skips a property the reader has no use for: its size, then its bytes.
void h7z_skip_property(h7z_reader& r) { r.skip(r.number()); }

void h7z_read_pack_info(h7z_reader& r, h7z_streams& s) {
  s.pack_pos = r.number();
  s.pack_streams = r.count();
  for (uint8_t id = r.byte(); r.ok && id != h7z_end; id = r.byte()) {
    if (id == h7z_size) {
      for (uint64_t i = 0; i < s.pack_streams && r.ok; ++i) {
        const uint64_t size = r.number();
        if (i == 0) s.pack_size = size;
      }
    } else if (id == h7z_crc) {
      h7z_digests(r, s.pack_streams);
    } else {
      h7z_skip_property(r);
    }
  }
}

// One folder; its coder total and out streams are added to s, and the
// method of the first folder's first coder kept.
void h7z_folder_info(h7z_reader& r, h7z_streams& s, bool first_folder) {
  const uint64_t coders = r.count();
  if (coders == 0) r.ok = false;
  uint64_t ins = 0, outs = 0;
  for (uint64_t i = 0; i < coders && r.ok; ++i) {
    const uint8_t flags = r.byte();
    if (flags & 0xC0) r.ok = false;  // alternative methods: never written
    const unsigned id_size = flags & 0x0F;
    uint64_t method = 0;
    for (unsigned k = 0; k < id_size; ++k) method = method << 8 | r.byte();
    uint64_t coder_ins = 1, coder_outs = 1;
    if (flags & 0x10) {
      coder_ins = r.count();
      coder_outs = r.count();
    }
    uint64_t props_size = 0;
    if (flags & 0x20) props_size = r.number();
    const uint8_t* props = r.p;
    r.skip(props_size);
    if (first_folder && i == 0) {
      s.method = method;
      s.props = props;
      s.props_size = props_size;
    }
    ins += coder_ins;
    outs += coder_outs;
  }
  // Every out stream but one feeds a bound pair; the ins left are packed.
  if (!r.ok || outs == 0 || ins < outs || outs - 1 > r.left() || s.coders + coders > k7z_most_items) {
    r.ok = false;
    return;
  }
  for (uint64_t i = 0; i + 1 < outs && r.ok; ++i) r.number(), r.number();
  const uint64_t packed = ins - (outs - 1);
  if (packed > 1) {
    if (packed > r.left()) r.ok = false;
    for (uint64_t i = 0; i < packed && r.ok; ++i) r.number();
  }
  s.coders += coders;
  s.outs += outs;
}

void h7z_read_unpack_info(h7z_reader& r, h7z_streams& s) {
  if (r.byte() != h7z_folder) r.ok = false;
  s.folders = r.count();
  if (r.byte() != 0) r.ok = false;  // folders kept elsewhere: never written
  for (uint64_t i = 0; i < s.folders && r.ok; ++i) h7z_folder_info(r, s, i == 0);
  if (r.byte() != h7z_unpack_size || s.outs > r.left()) r.ok = false;
  for (uint64_t i = 0; i < s.outs && r.ok; ++i) {
    const uint64_t size = r.number();
    if (i == 0) s.unpack_size = size;
  }
  for (uint8_t id = r.byte(); r.ok && id != h7z_end; id = r.byte()) {
    if (id == h7z_crc) s.folder_crcs = h7z_digests(r, s.folders);
    else h7z_skip_property(r);
  }
}

void h7z_substreams_info(h7z_reader& r, const h7z_streams& s) {
  uint64_t sizes = 0, crcs = 0;
  for (uint64_t i = 0; i < s.folders; ++i) crcs += s.folder_crcs.has(i) ? 0 : 1;
  uint8_t id = r.byte();
  if (id == h7z_unpack_streams) {
    uint64_t total = 0;
    crcs = 0;
    for (uint64_t i = 0; i < s.folders && r.ok; ++i) {
      const uint64_t n = r.count();
      total += n;
      sizes += n ? n - 1 : 0;
      crcs += n == 1 && s.folder_crcs.has(i) ? 0 : n;
    }
    // Each substream is some file's data: the files that follow hold them.
    if (total > r.left() || total > k7z_most_items) r.ok = false;
    id = r.byte();
  }
  if (r.ok && id == h7z_size) {
    for (uint64_t i = 0; i < sizes && r.ok; ++i) r.number();
    id = r.byte();
  }
  for (; r.ok && id != h7z_end; id = r.byte()) {
    if (id == h7z_crc) h7z_digests(r, crcs);
    else h7z_skip_property(r);
  }
}

void h7z_streams_info(h7z_reader& r, h7z_streams& s) {
  uint8_t id = r.byte();
  if (id == h7z_pack_info) h7z_read_pack_info(r, s), id = r.byte();
  if (r.ok && id == h7z_unpack_info) h7z_read_unpack_info(r, s), id = r.byte();
  if (r.ok && id == h7z_substreams) h7z_substreams_info(r, s), id = r.byte();
  if (id != h7z_end) r.ok = false;
}

// True when the (unpacked) header holds what its counts ask for.
bool h7z_header_fits(h7z_reader& r) {
  if (r.byte() != h7z_header) return false;
  uint8_t id = r.byte();
  if (r.ok && id == h7z_archive_properties) {
    for (uint8_t t = r.byte(); r.ok && t != h7z_end; t = r.byte()) h7z_skip_property(r);
    id = r.byte();
  }
  h7z_streams additional, main;
  if (r.ok && id == h7z_additional_streams) h7z_streams_info(r, additional), id = r.byte();
  if (r.ok && id == h7z_main_streams) h7z_streams_info(r, main), id = r.byte();
  if (r.ok && id == h7z_files) {
    r.count();
    for (uint8_t t = r.byte(); r.ok && t != h7z_end; t = r.byte()) h7z_skip_property(r);
    id = r.byte();
  }
  return r.ok && id == h7z_end;
}

// Unpacks an encoded header of one coder (the methods real writers use for
// headers) into out, whose size is the announced one.
bool h7z_unpack(const h7z_streams& s, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  if (s.method == h7z_copy) {
    if (in.size() != out.size()) return false;
    std::copy(in.begin(), in.end(), out.begin());
    return true;
  }
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (s.method == h7z_lzma) filters[0].id = LZMA_FILTER_LZMA1;
  else if (s.method == h7z_lzma2) filters[0].id = LZMA_FILTER_LZMA2;
  else return false;
  if (lzma_properties_decode(&filters[0], nullptr, s.props, size_t(s.props_size)) != LZMA_OK) return false;
  // Matches never reach before the header's start: a larger dictionary than
  // the header would only be memory.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = uint32_t(std::clamp<uint64_t>(options->dict_size, LZMA_DICT_SIZE_MIN,
                                                     std::max<uint64_t>(out.size(), LZMA_DICT_SIZE_MIN)));
  lzma_stream z = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&z, filters);
  free(filters[0].options);
  if (ret != LZMA_OK) return false;
  z.next_in = in.data();
  z.avail_in = in.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  ret = lzma_code(&z, LZMA_FINISH);
  const bool whole = z.avail_out == 0 && (ret == LZMA_OK || ret == LZMA_STREAM_END);
  lzma_end(&z);
  return whole;
}

// Exactly n bytes of the archive at an absolute position.
bool h7z_read_at(FILE_7z_stream& s, uint64_t at, uint8_t* buf, size_t n) {
  if (FILE_7z_seek(&s, int64_t(at)) != 0) return false;
  for (size_t have = 0; have < n;) {
    size_t got = 0;
    if (FILE_7z_read(&s, buf + have, n - have, &got) != 0 || got == 0) return false;
    have += got;
  }
  return true;
}

uint64_t h7z_le(const uint8_t* b, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[k];
  return v;
}

// Whether the archive's header, unpacked when it is encoded, holds what its
// counts ask for. False too when it cannot be read: the stream says why.
bool h7z_archive_fits(FILE_7z_stream& s) {
  uint8_t start[k7z_start_bytes];
  static const uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (!h7z_read_at(s, 0, start, sizeof start) || !std::equal(signature, signature + 6, start)) return false;
  if (h7z_le(start + 8, 4) != crc32(0, start + 12, 20)) return false;
  const uint64_t size = uint64_t(std::max<int64_t>(s.size, 0)), room = size - std::min(size, k7z_start_bytes);
  const uint64_t next_at = h7z_le(start + 12, 8), next_size = h7z_le(start + 20, 8);
  if (next_size == 0) return true;  // an empty archive
  if (next_at > room || next_size > room - next_at || next_size > k7z_header_max) return false;
  std::vector<uint8_t> header(next_size);
  if (!h7z_read_at(s, k7z_start_bytes + next_at, header.data(), header.size()) ||
      h7z_le(start + 28, 4) != crc32(0, header.data(), uInt(header.size())))
    return false;
  h7z_reader r{header.data(), header.data() + header.size()};
  if (header[0] != h7z_encoded_header) return h7z_header_fits(r);

  r.byte();
  h7z_streams e;
  h7z_streams_info(r, e);
  if (!r.ok || e.pack_streams != 1 || e.folders != 1 || e.coders != 1 || e.outs != 1 || e.pack_pos > room ||
      e.pack_size > room - e.pack_pos || e.pack_size > k7z_header_max || e.unpack_size == 0 ||
      e.unpack_size > std::min(k7z_header_max, e.pack_size * k7z_header_ratio))
    return false;
  // The coder's properties are read from the header, which stays.
  std::vector<uint8_t> packed(e.pack_size), unpacked(e.unpack_size);
  if (!h7z_read_at(s, k7z_start_bytes + e.pack_pos, packed.data(), packed.size()) ||
      !h7z_unpack(e, packed, unpacked))
    return false;
  h7z_reader u{unpacked.data(), unpacked.data() + unpacked.size()};
  return h7z_header_fits(u);
}

// 0, or the archive's refusal: the stream's own failure when it could not be
// read, else err_zip_open (logged).
int check_7z_header(FILE_7z_stream& s) {
  if (h7z_archive_fits(s)) return FILE_7z_seek(&s, 0);
  if (s.seek_failed) return FILE_7z_fail;
  if (s.read_errno) return s.read_errno;
  log_line("Refused the 7z archive: its header is damaged or asks for more than the archive holds.");
  return err_zip_open;
}
}  // namespace

// --- [Entries] ---------------------------------------------------------------
namespace {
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

// --- [Archives] --------------------------------------------------------------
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
  int result = check_7z_header(s);
  if (result != 0) {
    set_location(loc_7z_open);
  } else if (archive_read_open1(a) != ARCHIVE_OK) {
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
