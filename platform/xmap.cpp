// Mapped files and the text file header.
//
//   Granularity
//   Opening and closing a view
//   The header check
#include "platform/xmap.h"


#include <cerrno>
#include <cstdlib>

#include "os/os_file.h"
#include "os/os_mmap.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"

// --- [Granularity] -----------------------------------------------------------
static int xmap_granularity = 0;

// Zero and negative values are both stored as 0, and 0 turns off the alignment in open.
void xmap_set_granularity(int granularity) { xmap_granularity = granularity > 0 ? granularity : 0; }

// --- [Opening and closing a view] --------------------------------------------
xmap_file::xmap_file(const std::string& path, int64_t offset, int64_t length) {
  // An empty path leaves every pointer null and file_handle at -1, as after close.
  if (!path.empty()) open(path, offset, length);
}

const char* xmap_file::open(const std::string& path, int64_t offset, int64_t length) {
  if (offset < 0) offset = 0;
  if (length < 0) length = 0;
  // With granularity 4096 and offset 5000, remainder is 904, so the view starts at 4096 and a
  // nonzero length grows by 904 to cover the same bytes; length 0 still means to the end.
  int64_t remainder = xmap_granularity > 0 ? offset % xmap_granularity : 0;
  offset -= remainder;
  if (length != 0) length += remainder;

  // name keeps the path as given, before any resource prefix is stripped; check_file puts it in
  // its alert.
  name = path;
  std::string p = path;
  bool resource = GUI_strip_resource_prefix(p);
  if (!resource && !is_absolute_path(p)) {
    if (!system_folder.empty() && system_folder.size() <= p.size() && p.find(system_folder) != std::string::npos)
      MACIBM_alert(0, "retry: We are getting a file string that is not V-System relative!",
                   "This is illegal! All paths must be V-System relative!", "The path in question is:", p, t_crash,
                   "xmap", 165);
    if (p.find_first_of("\\:") != std::string::npos)
      MACIBM_alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!", "The path in question is:", p, t_crash,
                   "xmap", 171);
  }
  // The old view, handle or buffer is released only after the path checks, so from here any early
  // return leaves the object closed.
  close();

  if (resource) {
    int size = 0;
    const void* bytes = GUI_find_resource(p.c_str(), &size);
    // A resource ignores offset and length: current starts at begin and the whole resource is the
    // view.
    if (!bytes || size < 0) return nullptr;
    begin = current = static_cast<const char*>(bytes);
    end = begin + size;
    // not_owned keeps close from unmapping or freeing bytes that belong to the resource table.
    not_owned = 1;
    return begin;
  }

  make_absolute_path(p);
  // A folder, a named pipe or a device is no data file (and a pipe would
  // block the open).
  file_handle = os_open_read_regular(p);
  // Any negative handle is stored as -1, the value close tests before calling os_close.
  if (file_handle < 0) {
    file_handle = -1;
    return nullptr;
  }
  os_stat_info st = os_fstat(file_handle);
  if (!st.exists) {
    log_stream << "GetFileSize failed for " << path << "\n";
    close();
    return nullptr;
  }
  // From here close unmaps through map_base_ and never hands begin to free.
  mapping_handle = true;
  int64_t size = st.size;
  // An empty file opened to its end gives null; an offset at or past the end leaves length below
  // 1, logged here and refused at the map step.
  if (length == 0) {
    if (size == 0) {
      close();
      return nullptr;
    }
    length = size - offset;
    if (length < 1)
      log_stream << "Warning: remaining file space is " << length << " and offset is " << offset << " for file "
                 << path << "\n";
  } else if (offset + length > size) {
    // Bytes past the end of a file cannot be read through a map.
    length = size - offset;
  }

  os_map_view view;
  // Say size 100 and aligned offset 100: length is 0, so no map is tried and EINVAL is logged in
  // place of errno.
  if (length < 1 || !os_map_view_of(file_handle, offset, static_cast<size_t>(length), view)) {
    int e = length < 1 ? EINVAL : errno;
    MACIBM_alert(0, "Xmapped file ran out of memory", "", "", "", t_continue, "xmap", 311);
    log_stream << "Mem file error.  Err=" << e << ", file=" << path << "\n";
    begin = current = end = nullptr;
    return nullptr;
  }
  map_base_ = view.base;
  map_size_ = view.size;
  // begin is the aligned start and is what open returns, while current skips the remainder to the
  // asked-for offset; with offset 5000, length 100 and granularity 4096, end is begin + 1004 and
  // current is begin + 904.
  begin = reinterpret_cast<const char*>(view.data);
  end = begin + length;
  current = begin + remainder;
  return begin;
}

void xmap_file::close() {
  // The saved base and size are unmapped, as they may differ from begin and the view length.
  if (!not_owned && begin) {
    if (mapping_handle && map_base_) {
      os_map_view view;
      view.base = map_base_;
      view.size = map_size_;
      os_unmap_view(view);
    } else if (!mapping_handle) {
      std::free(const_cast<char*>(begin));
    }
  }
  // Every field is reset, so a second close (say, from the destructor after an explicit one) does
  // nothing.
  if (file_handle >= 0) os_close(file_handle);
  file_handle = -1;
  mapping_handle = false;
  map_base_ = nullptr;
  map_size_ = 0;
  begin = current = end = nullptr;
  not_owned = 0;
}

// --- [The header check] ------------------------------------------------------
namespace {
// A NUL byte ends a line here, just as in at_eol.
bool eol_byte(char c) { return c == 0 || c == '\n' || c == '\r'; }
bool blank_byte(char c) { return c == '\t' || c == ' '; }

void skip_blanks(xmap_file& f) {
  while (f.current < f.end && blank_byte(*f.current)) ++f.current;
}
void skip_to_eol(xmap_file& f) {
  while (!f.at_eol()) ++f.current;
}
void skip_eols_and_blanks(xmap_file& f) {
  while (f.current < f.end && (eol_byte(*f.current) || blank_byte(*f.current))) ++f.current;
}
}  // namespace

int xmap_file::check_file(int type, const int* versions, const char* keyword, std::string* rest_of_line) {
  if (type != 10000 && type != 10001) {
    MACIBM_alert(0, "Bad check_file type!", name, "", "", t_crash, "xmap", 40);
    return 0;
  }
  if (!begin || begin == end) return 0;
  // Scanning starts over at begin, not where open put current.
  current = begin;
  int version = 0;
  if (type == 10000) {
    char marker = *current++;
    // 'a' reads the four version bytes most significant first and leaves swap set for later
    // readers; bytes 00 00 03 E8 give 1000 after 'a'.
    if (marker == 'a') swap = 1;
    else if (marker == 'i') swap = 0;
    else return 0;
    // With fewer than four bytes left, version stays 0, and the list loop below never accepts 0
    // because 0 ends the list.
    if (end - current >= 4) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(current);
      uint32_t v = swap ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                        : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
      version = static_cast<int32_t>(v);
      current += 4;
    }
  } else {
    if (end - begin > 3 && static_cast<unsigned char>(begin[0]) == 0xEF &&
        static_cast<unsigned char>(begin[1]) == 0xBB && static_cast<unsigned char>(begin[2]) == 0xBF)
      current += 3;
    // The marker's line and any blank lines after it are skipped before the marker is tested, so
    // current has moved even when 0 is returned.
    char marker = current < end ? *current++ : 0;
    skip_blanks(*this);
    skip_to_eol(*this);
    skip_eols_and_blanks(*this);
    if (marker != 'A' && marker != 'I') return 0;
    skip_blanks(*this);
    bool negative = false;
    if (current < end && *current == '-') {
      negative = true;
      ++current;
    }
    // A '+' after a '-' clears it: "-+5" reads as 5.
    if (current < end && *current == '+') {
      negative = false;
      ++current;
    }
    // Every byte up to a blank or the line end counts as a digit; the sum
    // wraps instead of overflowing.
    uint32_t value = 0;
    while (current < end && !blank_byte(*current) && !eol_byte(*current)) {
      value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*current) - '0');
      ++current;
    }
    // The negation is done unsigned and then cast, so "-12" gives -12 and no signed overflow can
    // occur.
    version = static_cast<int32_t>(negative ? 0u - value : value);
    skip_blanks(*this);
    const char* rest = current;
    skip_to_eol(*this);
    // This is the text after the version and its blanks, up to but not including the line-end
    // bytes.
    if (rest_of_line) rest_of_line->assign(rest, static_cast<size_t>(current - rest));
    skip_eols_and_blanks(*this);
  }
  bool accepted = false;
  // A null list accepts nothing.
  for (const int* v = versions; v && *v; ++v) {
    if (*v == version) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return 0;
  if (!keyword) return version;

  skip_blanks(*this);
  const char* mark = current;
  const char* k = keyword;
  // Only a whole word matches: keyword "OBJ" against "OBJECT" stops at 'E', which is neither blank
  // nor a line end, so the file is refused.
  while (*k && current < end && *current == *k) {
    ++current;
    ++k;
  }
  if (*k || (current < end && !blank_byte(*current) && !eol_byte(*current))) {
    // current goes back to the start of the word, after the blanks, so a caller can read that line
    // again.
    current = mark;
    return 0;
  }
  skip_blanks(*this);
  // The rest of the keyword line and the blank lines after it are passed, leaving current on the
  // first body line.
  skip_to_eol(*this);
  skip_eols_and_blanks(*this);
  return version;
}

int check_file(xmap_file& file, int type, const int* versions, const char* keyword, std::string* rest_of_line) {
  return file.check_file(type, versions, keyword, rest_of_line);
}
