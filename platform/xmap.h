// Mapped files and the text file header.
//
// xmap_file is a read-only view of a whole file (a memory map) or of an
// embedded resource ("RESOURCE:" paths); readers scan it in place through
// current. check_file reads the shared header of the system's text files.
//
//   Granularity
//   The view
//   The header check
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// --- [Granularity] -----------------------------------------------------------
// View offsets are aligned down to it; 0 (the start value) aligns nothing.
void xmap_set_granularity(int granularity);

// --- [The view] --------------------------------------------------------------
class xmap_file {
 public:
  xmap_file() = default;
  // Opens the path unless it is empty; length 0 means to the end.
  explicit xmap_file(const std::string& path, int64_t offset = 0, int64_t length = 0);
  ~xmap_file() { close(); }
  xmap_file(const xmap_file&) = delete;
  xmap_file& operator=(const xmap_file&) = delete;

  // Returns begin, or null when nothing could be opened. A relative path
  // holding system_folder, '\' or ':' is an internal error (code-3 alert).
  const char* open(const std::string& path, int64_t offset = 0, int64_t length = 0);
  void close();
  bool at_eol() const {
    return current >= end || *current == 0 || *current == '\n' || *current == '\r';
  }
  bool at_blank() const { return current < end && (*current == '\t' || *current == ' '); }
  size_t size() const { return begin ? static_cast<size_t>(end - begin) : 0; }

  // Checks the header; see check_file below.
  int check_file(int type, const int* versions, const char* keyword, std::string* rest_of_line);

  int32_t swap = 0;              // the binary header said big-endian
  std::string name;              // path given to the last open
  const char* begin = nullptr;   // first byte of the view
  const char* current = nullptr; // scanning position
  const char* end = nullptr;     // one past the last byte
  int file_handle = -1;          // the open file, or -1
  bool mapping_handle = false;   // a mapping stands for the file
  int32_t not_owned = 0;         // bytes of an embedded resource

 private:
  void* map_base_ = nullptr;     // what close unmaps
  size_t map_size_ = 0;
};

// --- [The header check] ------------------------------------------------------
// type 10000 (binary: 'i' or 'a' and a 4-byte version) or 10001 (text: an
// optional byte-order mark, a line starting with 'A' or 'I', a version line
// and, when keyword is given, a keyword line). versions ends with 0. Returns
// the matched version, or 0; on success current is at the first body line.
// rest_of_line receives the text after the version.
int check_file(xmap_file& file, int type, const int* versions, const char* keyword,
               std::string* rest_of_line);
