// 7z extraction.
//
//   Stream     the archive file under the decoder's read and seek callbacks
//   Entries    one entry decoded into its file
//   Archives   every file entry of an archive
#include "platform/FILE_compress.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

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
