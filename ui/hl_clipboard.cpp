// The clipboard over the window layer's UTF-8 clipboard text.
//
//   Format table
//   Blocks
//   Text
#include "ui/hl_clipboard.h"

#include <cstring>

#include "os/os_window.h"

// The table starts empty, and the first text operation enters the text format as entry 0.
clip_format_table clip_formats;

// --- [Format table] ----------------------------------------------------------
namespace {

void enter_text_format() {
  // Returning once any format is entered keeps repeated calls from adding "text" twice.
  if (!clip_formats.names.empty()) return;
  clip_formats.names.push_back("text");
  clip_formats.ids.push_back(clip_id_text);
}

// Only plain text lives on this clipboard.
bool is_text_entry(int entry) {
  return entry >= 0 && entry < int(clip_formats.ids.size()) && clip_formats.ids[entry] == clip_id_text;
}

}  // namespace

// --- [Blocks] ----------------------------------------------------------------
int clip_data_size(int entry) {
  if (!is_text_entry(entry)) return 0;
  std::string text;
  if (!os_clipboard_get_text(text)) return 0;
  // The count includes the trailing NUL, so empty clipboard text still reports 1, while 0 means no
  // text could be read.
  return int(text.size()) + 1;
}

bool clip_read(int entry, int size, void* buffer) {
  if (!is_text_entry(entry) || !buffer) return false;
  std::string text;
  if (!os_clipboard_get_text(text)) return false;
  // The text is fetched again here, so a clipboard that changed size since clip_data_size was
  // asked fails the read instead of copying a short or long block.
  if (int(text.size()) + 1 != size) return false;
  std::memcpy(buffer, text.c_str(), size_t(size));
  return true;
}

bool clip_write(int count, const int* entries, const int* sizes, const void* const* data) {
  for (int i = 0; i < count; ++i) {
    if (!is_text_entry(entries[i]) || sizes[i] < 0 || (sizes[i] > 0 && !data[i])) return false;
    // A text block ends with its NUL; the text is what comes before.
    const char* p = static_cast<const char*>(data[i]);
    // The scan stops at the block's size, so a block without a NUL never reads past its end. For
    // example, "ab\0" with size 3 gives n = 2.
    size_t n = sizes[i] > 0 ? strnlen(p, size_t(sizes[i])) : 0;
    if (!os_clipboard_set_text(std::string(p ? p : "", n))) return false;
  }
  return true;
}

// --- [Text] ------------------------------------------------------------------
bool clip_get_text(std::string& out) {
  enter_text_format();
  int size = clip_data_size(0);
  // A size of 0 means the clipboard held no readable text.
  if (size < 1) return false;
  std::vector<char> buf(size_t(size), 0);
  if (!clip_read(0, size, buf.data())) return false;
  // The trailing NUL is dropped: size - 1 bytes are kept.
  out.assign(buf.data(), size_t(size - 1));
  return true;
}

bool clip_put_text(const std::string& text) {
  enter_text_format();
  int entry = 0;
  // The size counts the NUL that c_str supplies, which clip_write's bounded scan then finds.
  int size = int(text.size()) + 1;
  const void* data = text.c_str();
  return clip_write(1, &entry, &size, &data);
}
