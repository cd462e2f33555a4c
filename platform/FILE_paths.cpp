// Paths and text encodings.
//
//   Operating-system folders
//   Clean-up and absolute paths
//   UTF-8 and UTF-16
//   Relative names and path pieces
#include "platform/FILE_paths.h"

#include <cstdint>
#include <string_view>

#include "os/os_paths.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"

// --- [Operating-system folders] ----------------------------------------------
void get_os_dir(int kind, std::string& path) {
  // Only the two app-folder kinds return straight after hl_app_folder and skip normalize_path; an
  // unknown kind ends as "", which normalize_path leaves as it is.
  switch (kind) {
    case os_dir_this_app: hl_app_folder(path, false); return;
    case os_dir_program_file: hl_app_folder(path, true); return;
    case os_dir_desktop:
    case os_dir_default_apps: path = os_desktop_dir(); break;
    case os_dir_temp: path = os_temp_dir(); break;
    case os_dir_prefs: path = os_local_appdata_dir(); break;
    default: path.clear(); break;
  }
  normalize_path(path);
}

// --- [Clean-up and absolute paths] -------------------------------------------
namespace {
// Windows-1252 bytes 0x80 to 0x9F; the rest of the page is Latin-1.
const char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// True only for a letter-colon-backslash start with more than those bytes, so "C:\" alone, "C:"
// and "C:/x" have no drive prefix.
bool has_drive_prefix(const std::string& p) { return p.size() > 2 && p[1] == ':' && p[2] == '\\'; }
}  // namespace

// Checks only each lead byte's form and that the announced continuation bytes follow, so overlong
// forms and surrogate values pass, while a stray continuation byte, a lead of 0xF8 or above, or a
// sequence cut off by the end fails. An empty string passes.
bool is_utf8(const std::string& text) {
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t cont;
    if (c < 0x80) cont = 0;
    else if ((c & 0xE0) == 0xC0) cont = 1;
    else if ((c & 0xF0) == 0xE0) cont = 2;
    else if ((c & 0xF8) == 0xF0) cont = 3;
    else return false;
    for (size_t k = 1; k <= cont; ++k) {
      // i + k >= n catches a sequence cut short by the end of the text.
      if (i + k >= n || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += cont + 1;
  }
  return true;
}

void normalize_path(std::string& path) {
  // A '/'-rooted path is the operating system's own; its bytes name a real
  // file and stay as they are, ':' and '\' included.
  if (path.empty() || path[0] == '/') return;
  // Text that is not UTF-8 is read as Windows-1252: bytes 0x80 to 0x9F go through the table, every
  // other byte is its own code point, so 0xE9 becomes U+00E9 and then the two bytes C3 A9.
  if (!is_utf8(path)) {
    std::u16string wide;
    wide.reserve(path.size());
    for (char ch : path) {
      unsigned char c = static_cast<unsigned char>(ch);
      wide.push_back(c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : static_cast<char16_t>(c));
    }
    utf16_to_utf8(wide, path);
  }
  // A drive prefix keeps its "C:\"; every later '\' or ':' becomes '/', so "C:\a\b" gives "C:\a/b"
  // and "x:y" gives "x/y".
  size_t start = has_drive_prefix(path) ? 3 : 0;
  for (size_t i = start; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == ':') path[i] = '/';
  }
}

// "C:/x" is not absolute here, because has_drive_prefix wants a backslash after the colon.
bool is_absolute_path(const std::string& path) {
  if (has_drive_prefix(path)) return true;
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

void make_absolute_path(std::string& path) {
  // system_folder is put in front as it stands, with no separator added between.
  if (!is_absolute_path(path)) path.insert(0, system_folder);
}

void make_absolute_path_copy(const std::string& path, std::u16string& out) {
  std::string p = path;
  make_absolute_path(p);
  utf8_to_utf16(p, out);
}

// --- [UTF-8 and UTF-16] ------------------------------------------------------
void utf8_to_utf16(const std::string& in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  const size_t n = in.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  for (size_t i = 0; i < n;) {
    unsigned char c = byte(i);
    uint32_t cp;
    int cont;
    if (c < 0x80) { cp = c; cont = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; cont = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; cont = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; cont = 3; }
    else { cp = 0; cont = 0; }
    // The announced bytes go into the value unchecked; bytes past the end
    // count as zero.
    for (int k = 1; k <= cont; ++k) {
      size_t at = i + static_cast<size_t>(k);
      cp = (cp << 6) | (at < n ? (byte(at) & 0x3Fu) : 0u);
    }
    // Resume at the first byte after the lead that is not a continuation.
    size_t next = i + 1;
    while (next < n && (byte(next) & 0xC0) == 0x80) ++next;
    i = next;
    // Values above 0xFFFF become a surrogate pair. For U+1F600, 0xF600 >> 10 is 0x3D, giving
    // 0xD83D, and 0x1F600 & 0x3FF is 0x200, giving 0xDE00. The 0xFFC00 mask keeps the high unit
    // within D800 to DBFF.
    if (cp <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 | (((cp - 0x10000) & 0xFFC00) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
  }
}

void utf16_to_utf8(const std::u16string& in, std::string& out) {
  out.clear();
  // Three bytes per unit covers any single unit; a surrogate pair needs four bytes for two units,
  // which is less.
  out.reserve(in.size() * 3);
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp = in[i];
    // A high surrogate is joined with the next unit without checking that it is a low one; a lone
    // low surrogate falls through and is written as three bytes. For example, D83D DE00 gives
    // 0x1F600 and the bytes F0 9F 98 80.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low = i + 1 < n ? in[i + 1] : 0;  // the terminating zero
      cp = 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF));
      i += 2;
    } else {
      i += 1;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

// Value-returning forms of the two converters.
std::u16string utf8_to_utf16(const std::string& in) {
  std::u16string out;
  utf8_to_utf16(in, out);
  return out;
}

std::string utf16_to_utf8(const std::u16string& in) {
  std::string out;
  utf16_to_utf8(in, out);
  return out;
}

// --- [Relative names and path pieces] ----------------------------------------
bool FILE_is_safe_relative(const std::string& name, FILE_empty_name empty) {
  // An embedded NUL byte is refused outright.
  if (name.find('\0') != std::string::npos) return false;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  // Any ':' as the second byte is refused, so "a:b" fails as well as "C:".
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:" with or without a separator
  bool any = false;
  size_t start = 0;
  // Using <= size visits the empty piece after a trailing separator; pieces are split at either
  // '/' or '\'.
  while (start <= name.size()) {
    size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = name.size();
    size_t len = stop - start;
    if (len == 2 && name[start] == '.' && name[start + 1] == '.') return false;
    // Empty pieces and "." do not count, so "", "." and "./" pass only when empty names are
    // allowed.
    if (len > 0 && !(len == 1 && name[start] == '.')) any = true;
    start = stop + 1;
  }
  return any || empty == FILE_empty_name::allowed;
}

// One trailing separator is passed over only in a path of three bytes or
// more, so "/", "//" and "a/" have no tail at all.
std::string FILE_path_tail(const std::string& path) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  // For "a/b/" the walk starts at 'b' and stops at the '/' at 1, so the tail is "b/" with its
  // separator. For "/a" the tail is "a". For "ab" it is the whole path, and for "" it is "".
  long i = long(path.size()) - 1;
  if (path.size() >= 3 && is_sep(path.back())) --i;
  while (i >= 1 && !is_sep(path[size_t(i)])) --i;
  if (i < 0) return std::string();
  if (is_sep(path[size_t(i)])) return path.substr(size_t(i) + 1);
  return path;
}

std::string FILE_path_folder(const std::string& path) {
  // The path minus its tail: "a/b/" gives "a/", "ab" gives "" and "/" gives "/".
  return path.substr(0, path.size() - FILE_path_tail(path).size());
}

bool FILE_path_inside(const std::string& inner, const std::string& outer) {
  // A folder may be written with its closing '/' or without.
  auto bare = [](std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  // An equal path counts as inside. "/a/bc" is not inside "/a/b" because the byte after the prefix
  // must be '/'. An empty outer path holds nothing.
  const std::string_view in = bare(inner), out = bare(outer);
  return !out.empty() && in.starts_with(out) &&
         (in.size() == out.size() || in[out.size()] == '/' || out == "/");
}

std::string FILE_log_safe(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    // Control bytes and DEL become \xHH (a newline is "\x0A"); bytes 0x80 and above pass
    // unchanged, so UTF-8 names survive.
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

void hl_path_tail(std::string& out, const std::string& path) { out = FILE_path_tail(path); }

bool GUI_strip_resource_prefix(std::string& path) {
  // The match is case-sensitive, and the 9 erased bytes are exactly "RESOURCE:".
  if (!path.starts_with("RESOURCE:")) return false;
  path.erase(0, 9);
  return true;
}

