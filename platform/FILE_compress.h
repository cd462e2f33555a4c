// Archive extraction (zip and 7z) and file signatures (MD5).
//
//   Results   extraction results and the error location record
//   Zip       zip extraction
//   7z        7z extraction
//   Copies    verified copies
//
// Entries are streamed to disk in bounded chunks, each into a temporary file
// beside its destination that is renamed into place only once it is whole,
// so a failed extraction never leaves a partial file where a good one stood.
// Entry names that are absolute, carry a drive prefix or step out with ".."
// are refused; "\" counts as "/". Nothing is written through a symbolic link
// that stands inside the output folder, nor over one: such an entry fails
// with EPERM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/FILE_md5.h"
#include "platform/FILE_paths.h"
#include "platform/error_text.h"

// The unzip library's handle and entry record, declared as it declares them,
// so that only the extraction code includes the library.
typedef void* unzFile;
typedef struct unz_file_info64_s unz_file_info64;

// --- [Results] ---------------------------------------------------------------
// 0 success; an errno (an archive or output file could not be opened, read,
// written or closed); err_zip_open (20001: not an archive, cannot be opened,
// or an entry name that would leave the output folder); err_zip_read (20002:
// an entry is short or damaged, or fails its CRC in a 7z archive);
// err_zip_write (20004: a 7z output file took fewer bytes than were decoded,
// with no errno); err_zip_too_large (20014: more than the rules' max_bytes
// would be written); a negative code of the unzip library (a CRC error when
// an entry is closed); or one of the 7z result codes below. An archive this
// machine could not open or read gives the errno, never the library's code.
enum : int {
  FILE_7z_fail = static_cast<int>(0x80004005u),     // a failing seek in the archive
  FILE_7z_no_memory = static_cast<int>(0x8007000Eu) // memory ran out while decoding
};

// Where the last extraction failure of this thread happened; printed in the
// log lines. Per thread, as extractions run on several at once.
struct FILE_error_location {
  const char* file = "FILE_compress";
  int line = 0;
};
extern thread_local FILE_error_location FILE_compress_error_location;

// Entry names are checked with FILE_is_safe_relative (an empty name refused).

// The archive did not hold the wanted entry, or the entry's MD5 was not the
// wanted one: the archive is wrong, not damaged.
enum : int { FILE_err_signature = err_signature_mismatch };

// What an extraction may write. A default record limits nothing.
struct FILE_extract_rules {
  // Not empty: only the file entry of this name ('\\' taken as '/') is
  // written; any other is refused with a log line. Its absence gives
  // FILE_err_signature.
  std::string only_entry;
  // Not empty: every file written must have this MD5 (32 lower-case hex
  // digits), computed as it is written; one that differs is dropped and the
  // result is FILE_err_signature.
  std::string want_md5;
  // Not 0: once more bytes than this would be written, the extraction stops,
  // deletes every file it wrote and returns err_zip_too_large.
  uint64_t max_bytes = 0;
};

// What one extraction has done so far, shared by its entries.
struct FILE_extract_progress {
  const FILE_extract_rules* rules = nullptr;
  int archive_fd = -1;                 // entry data is read from here directly
  uint64_t written = 0;                // bytes written by every entry
  std::vector<std::string> committed;  // files put in place
  std::set<uint64_t> data_offsets;     // local entries already extracted
  bool wanted_found = false;
  bool over_limit = false;             // the byte limit stopped it
};


// --- [Zip] -------------------------------------------------------------------
// Extracts every entry into out_dir (ending with "/"). With rename set, each
// entry goes to out_dir + *name. When name is given it receives the first
// entry's name. Folders and missing parents are made inside out_dir;
// "__MACOSX" entries and symbolic links are skipped; execute bits of entries
// made on Unix are kept.
// Sizes beyond 32 bits come from the zip64 extra field; a central directory
// that points twice at one local entry is refused (err_zip_open).
int FILE_unzip_archive(const std::string& zip_path, const std::string& out_dir,
                       std::string* name = nullptr, int rename = 0, const FILE_extract_rules* rules = nullptr);
// Writes the current entry of an open zip to dest (absolute; its folder
// exists), through a temporary file renamed into place. The entry's data is
// read from progress.archive_fd and inflated here, with the sizes of the
// zip64 extra field (central_extra) where the record holds 0xFFFFFFFF.
// 0 or a code.
int zip_to_file(unzFile zip, const std::string& dest, const unz_file_info64& info,
                const std::string& central_extra, FILE_extract_progress& progress);
// What becomes of "__MACOSX" entries and symbolic links: nothing.
void FILE_unzip_skip(const std::string& entry_name);
int FILE_unzip_symlink(const std::string& entry_name);

// --- [7z] --------------------------------------------------------------------
// As FILE_unzip_archive, for 7z archives (LZMA, LZMA2, BCJ, BCJ2, ...). Folder
// entries make no folders, but the parents of each file are made inside
// out_dir. When name is given it receives each destination in turn.
// An archive whose header, unpacked when it is encoded, asks for more than
// it holds (or for more than 131072 files, folders, coders or substreams),
// or that does not begin with the 7z signature, is refused with
// err_zip_open before the decoder allocates for it.
int FILE_un7z_archive(const std::string& archive_path, const std::string& out_dir,
                      std::string* name = nullptr, int rename = 0, const FILE_extract_rules* rules = nullptr);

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

// --- [Copies] ----------------------------------------------------------------
// Copies a file through a temporary beside dest, computing its MD5 as it is
// written; put in place only when it equals want_md5 (else
// FILE_err_signature). 0 or a code.
int FILE_copy_verified(const std::string& source, const std::string& dest, const std::string& want_md5);
