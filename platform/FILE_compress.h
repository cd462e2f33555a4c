// Archive extraction (zip and 7z) and file signatures (MD5).
//
//   1. MD5
//   2. File signatures
//   3. Extraction results and the error location record
//   4. Zip extraction
//   5. 7z extraction
//
// Entries are streamed to disk in bounded chunks, each into a temporary file
// beside its destination that is renamed into place only once it is whole,
// so a failed extraction never leaves a partial file where a good one stood.
// Entry names that are absolute, carry a drive prefix or step out with ".."
// are refused; "\" counts as "/".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <minizip/unzip.h>

#include "platform/error_text.h"

// --- 1. MD5 -----------------------------------------------------------------
struct MD5_context {
  uint32_t count[2];    // bits fed so far, low word first
  uint32_t state[4];    // chaining words
  uint8_t buffer[64];   // input waiting for a whole block
  uint8_t digest[16];   // filled by MD5_final
};

void MD5_init(MD5_context* ctx);
// Any length; fed to MD5_update16 in pieces of at most 65535 bytes.
void MD5_update(MD5_context* ctx, const void* bytes, size_t length);
void MD5_update16(MD5_context* ctx, const uint8_t* bytes, uint16_t length);
// Pads, appends the length and leaves the digest in ctx->digest.
void MD5_final(MD5_context* ctx);
void MD5_transform(uint32_t state[4], const uint8_t block[64]);

// 32 lower-case hexadecimal digits of a finished digest.
std::string MD5_digest_text(const MD5_context& ctx);

// --- 2. File signatures -----------------------------------------------------
// The MD5 of the whole file as 32 lower-case hex digits. Returns 0, or the
// errno of the failed open or read (EIO when the system gave none); the out
// text is left unchanged on failure. Safe on any thread.
int FILE_md5_of_file(const std::string& path, std::string& out_signature);

// --- 3. Extraction results and the error location record --------------------
// 0 success; an errno (an archive or output file could not be opened, read,
// written or closed); err_zip_open (20001: not an archive, cannot be opened,
// or an entry name that would leave the output folder); err_zip_read (20002:
// an entry is short or damaged, or fails its CRC in a 7z archive);
// err_zip_write (20004: a 7z output file took fewer bytes than were decoded,
// with no errno); a negative code of the unzip library (a CRC error when an
// entry is closed); or one of the 7z result codes below.
enum : int {
  FILE_7z_fail = static_cast<int>(0x80004005u),     // a failing seek in the archive
  FILE_7z_no_memory = static_cast<int>(0x8007000Eu) // memory ran out while decoding
};

// Where the last extraction failure happened; printed in the log lines.
struct FILE_error_location {
  const char* file = "FILE_compress";
  int line = 0;
};
extern FILE_error_location FILE_compress_error_location;

// True when an entry name (with "\" taken as "/") stays inside the output
// folder: not empty, not absolute, no drive prefix, no ".." component, no NUL.
bool FILE_archive_name_is_safe(const std::string& name);

// --- 4. Zip extraction ------------------------------------------------------
// Extracts every entry into out_dir (ending with "/"). With rename set, each
// entry goes to out_dir + *name. When name is given it receives the first
// entry's name. Folders and missing parents are made inside out_dir;
// "__MACOSX" entries and symbolic links are skipped; execute bits of entries
// made on Unix are kept.
int FILE_unzip_archive(const std::string& zip_path, const std::string& out_dir,
                       std::string* name = nullptr, int rename = 0);
// Writes the current entry of an open zip to dest (absolute; its folder
// exists), through a temporary file renamed into place. 0 or a code.
int zip_to_file(unzFile zip, const std::string& dest, const unz_file_info64& info);
// What becomes of "__MACOSX" entries and symbolic links: nothing.
void FILE_unzip_skip(const std::string& entry_name);
int FILE_unzip_symlink(const std::string& entry_name);

// --- 5. 7z extraction -------------------------------------------------------
// As FILE_unzip_archive, for 7z archives (LZMA, LZMA2, BCJ, BCJ2, ...). Folder
// entries make no folders, but the parents of each file are made inside
// out_dir. When name is given it receives each destination in turn.
int FILE_un7z_archive(const std::string& archive_path, const std::string& out_dir,
                      std::string* name = nullptr, int rename = 0);

// The archive stream handed to the decoder: the open archive file and the
// failure its callbacks met (the decoder library sees only "failed").
struct FILE_7z_stream {
  int fd = -1;
  int64_t size = 0;
  int64_t pos = 0;
  int read_errno = 0;     // a failed read of the archive
  int seek_failed = 0;    // a failed seek of the archive
  unsigned char* buf = nullptr;
  size_t buf_size = 0;
};
// Reads up to size bytes at the current position; *processed gets the count.
// Returns 0, or the errno of a failed read (EIO when the system gave none).
int FILE_7z_read(FILE_7z_stream* stream, void* buffer, size_t size, size_t* processed);
// Moves to an absolute position: 0, or 0x80004005 when the seek fails.
int FILE_7z_seek(FILE_7z_stream* stream, int64_t position);
