// The clipboard of the text fields: a small table of named formats, block
// reads and writes over it, and the two text operations. Text is UTF-8 both
// ways; on the clipboard it is the bytes followed by one NUL.
#pragma once
#include <string>
#include <vector>

// Entry 0, "text" with id 1, is entered by the first text operation.
struct clip_format_table {
  std::vector<std::string> names;
  std::vector<unsigned> ids;
};
extern clip_format_table clip_formats;
constexpr unsigned clip_id_text = 1;

// Size in bytes of the clipboard's data in the entry's format; 0 when none.
int clip_data_size(int entry);
// Copies exactly size bytes; false when the data is not there or not of
// that size.
bool clip_read(int entry, int size, void* buffer);
// Replaces the clipboard's contents with count blocks; true when every
// block was handed over.
bool clip_write(int count, const int* entries, const int* sizes, const void* const* data);
bool clip_get_text(std::string& out);
bool clip_put_text(const std::string& text);
