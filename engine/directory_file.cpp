// File records and the directory file.
//
//   Global tables
//   Line scanning
//   The body reader
//   read_directory_file
//   Path checks
//   Tiles and small text tests
//   Alerts about a newer installer
#include "engine/directory_file.h"

#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/deployment.h"
#include "platform/services.h"
#include "platform/xmap.h"
#include "os/os_file.h"

// --- [Global tables] ---------------------------------------------------------
std::vector<install_group> install_groups;
std::set<std::string> emptied_folders;

namespace {

// --- [Line scanning] ---------------------------------------------------------
// A cursor over one mapped body; lines end at CR, LF, NUL or the end.
struct line_cursor {
  const char* p;
  const char* end;

  bool at_end() const { return p >= end; }
  bool at_eol() const { return p >= end || *p == 0 || *p == '\n' || *p == '\r'; }
  bool at_blank() const { return p < end && (*p == ' ' || *p == '\t'); }
  void skip_blanks() {
    while (at_blank()) ++p;
  }
  // Characters up to the next blank or line end.
  std::string word() {
    const char* s = p;
    while (!at_eol() && !at_blank()) ++p;
    return std::string(s, p);
  }
  // The rest of the line, blanks included.
  std::string rest() {
    const char* s = p;
    while (!at_eol()) ++p;
    return std::string(s, p);
  }
  // Optional "-", then optional "+" (which makes it positive again); true
  // when the number is negative.
  bool sign() {
    bool negative = false;
    if (!at_eol() && *p == '-') {
      negative = true;
      ++p;
    }
    if (!at_eol() && *p == '+') {
      negative = false;
      ++p;
    }
    return negative;
  }
  // Optional "-", optional "+", then every character up to a blank or the
  // line end is a digit worth its code minus '0'; wraps rather than overflow.
  int32_t signed_int() {
    uint32_t value = 0;
    const bool negative = sign();
    while (!at_eol() && !at_blank()) {
      value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(*p) - '0');
      ++p;
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
  }
  // A size in KB, signed as any number of the file ("+12" is 12, "-+12"
  // too); false for a negative size, a non-digit or one beyond 32 bits,
  // with the field passed.
  bool size_kb(float& out) {
    const bool negative = sign();
    uint64_t value = 0;
    bool ok = !at_eol() && !at_blank();
    while (!at_eol() && !at_blank()) {
      char ch = *p++;
      if (ch < '0' || ch > '9' || value > UINT32_MAX) {
        ok = false;
        continue;
      }
      value = value * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (!ok || value > UINT32_MAX || (negative && value != 0)) return false;
    out = static_cast<float>(value);
    return true;
  }
  void skip_line() {
    while (!at_eol()) ++p;
  }
  // Every line end and blank after a line, so empty lines do not matter.
  void skip_line_ends() {
    while (!at_end() && (*p == 0 || *p == '\n' || *p == '\r' || *p == ' ' || *p == '\t')) ++p;
  }
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool ends_with_dsf(const std::string& path) {
  if (path.size() < 5) return false;
  const char* want = ".dsf";
  for (size_t i = 0; i < 4; ++i) {
    char c = path[path.size() - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

bool is_tile_candidate(const std::string& path) {
  return (contains(path, "Global Scenery/") || contains(path, "/-global overlays-/") ||
          contains(path, "/-global terrain-/") || contains(path, "/default scenery/DSF 820")) &&
         ends_with_dsf(path);
}

// One coordinate of a tile name; -1 when it is not an integer text.
int tile_coordinate(const std::string& text) {
  if (!is_integer_text(text)) return -1;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+') {
    i = 1;
  } else if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  size_t digits = text.size() - i;
  if (digits == 0 || digits > 9) return -1;
  int value = 0;
  for (; i < text.size(); ++i) value = value * 10 + char_sign_or_digit(text[i]);
  return negative ? -value : value;
}

void log_refused(const char* what, const std::string& path) {
  log_stream << "Refused " << what
             << " in the directory file (absolute, drive or '..'): " << FILE_log_safe(path) << "\n";
}

// No folder or file could be made or deleted by a longer path; a line of
// thousands of folders would also keep the install busy for minutes.
bool too_long(const std::string& path) { return path.size() > os_path_limit(); }

void log_too_long(const char* what, const std::string& path) {
  constexpr size_t shown = 200;
  log_stream << "Refused " << what << " in the directory file (longer than " << os_path_limit()
             << " bytes): " << FILE_log_safe(path.substr(0, shown)) << (path.size() > shown ? "..." : "")
             << "\n";
}

}  // namespace

// --- [The body reader] -------------------------------------------------------
void read_directory_body(const char* begin, const char* end) {
  line_cursor c{begin, end};
  std::string prefix;
  bool prefix_refused = false;
  int32_t disk = 0;
  std::string previous_path;
  bool have_previous = false;

  c.skip_line_ends();
  while (!c.at_end()) {
    c.skip_blanks();
    std::string first = c.word();
    // A keyword counts only when a blank follows it.
    bool keyword = c.at_blank();
    if (keyword && first == "DIR") {
      c.skip_blanks();
      std::string dir = c.rest();
      prefix_refused = !dir.empty() && !FILE_is_safe_relative(dir, FILE_empty_name::allowed);
      if (prefix_refused) {
        log_refused("a DIR prefix", dir);
        prefix.clear();

      } else {
        prefix = dir;
      }
    } else if (keyword && first == "DISK") {
      c.skip_blanks();
      disk = c.signed_int();
    } else if (keyword && first == "FILE") {
      file_record r;
      c.skip_blanks();
      c.signed_int();  // first number: not stored
      c.skip_blanks();
      int32_t platform = c.signed_int();
      r.platform = platform < 0 ? 0 : (platform > 6 ? 6 : platform);
      c.skip_blanks();
      r.aux_value = c.signed_int();
      c.skip_blanks();
      // Sizes feed the disk check's totals: a wrapped or negative one is
      // refused rather than trusted.
      bool sizes_ok = c.size_kb(r.kb_download);
      c.skip_blanks();
      sizes_ok = c.size_kb(r.kb_installed) && sizes_ok;
      c.skip_blanks();
      r.sig_want = c.word();
      c.skip_blanks();
      std::string as_read = c.rest();
      r.disk = disk;

      bool earth_orbit = contains(as_read, "Earth Orbit Textures");
      r.path = prefix + as_read;
      if (is_tile_candidate(r.path)) {
        int column = 0, row = 0;
        r.is_tile = tile_from_dsf_name(r.path, column, row);
        r.tile_column = column;
        r.tile_row = row;
      }
      if (earth_orbit) {
        // dropped; the current group goes on
      } else if (!sizes_ok) {
        log_stream << "Refused a FILE line with a size that is negative or beyond 32 bits: "
                   << FILE_log_safe(r.path) << "\n";
      } else if (prefix_refused || !FILE_is_safe_relative(as_read, FILE_empty_name::allowed) ||
                 !FILE_is_safe_relative(r.path, FILE_empty_name::refused)) {
        // Never let such a path reach the plan, the folders or a deletion.
        log_refused("a FILE path", prefix_refused ? "(under a refused DIR) " + as_read : r.path);
      } else if (too_long(r.path)) {
        log_too_long("a FILE path", r.path);
      } else {
        if (!have_previous || r.path != previous_path) install_groups.emplace_back();
        previous_path = r.path;
        have_previous = true;
        if (ends_with_slash(r.path)) {
          MACIBM_alert(0, "I am reading the directory text file and found a path that has no file!",
                       "This is impossible to download or delete!", "It is:", r.path, t_quit, "utils",
                       819);
        }
        install_groups.back().push_back(std::move(r));
      }
    }
    c.skip_line();
    c.skip_line_ends();
  }

  int tiles = 0, others = 0;
  for (int& cell : install_job.tiles_present) cell = 0;
  for (const install_group& g : install_groups) {
    const file_record& last = g.back();
    if (last.is_tile) {
      install_job.tiles_present[last.tile_column * tile_rows + last.tile_row] = 1;
      ++tiles;
    } else {
      ++others;
    }
  }
  install_job.directory_has_tiles = tiles > 0;
  install_job.directory_has_other_files = others > 0;
}

// --- [read_directory_file] ---------------------------------------------------
int read_directory_file(const std::string& path) {
  emptied_folders.clear();
  total_download_kb = 0.0f;
  total_installed_kb = 0.0f;
  files_to_fetch = 0;
  files_to_delete = 0;
  install_groups.clear();

  xmap_file file(path, 0, 0);
  if (!file.begin) {
    MACIBM_alert(0, "I tried to read a directory file that does not exist!", "The file is:", path, "",
                 t_quit, "utils", 774);
    return dir_read_bad_header;  // not reached: a fatal alert does not return
  }
  static const int versions[] = {1000, 0};
  if (check_file(file, 10001, versions, "INSTALLER", nullptr) == 0) {
    alert_newer_file_format(path);
    file.close();
    return dir_read_bad_header;
  }
  read_directory_body(reinterpret_cast<const char*>(file.current), reinterpret_cast<const char*>(file.end));
  file.close();
  return dir_read_done;
}

// --- [Path checks] -----------------------------------------------------------
bool is_safe_install_path(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() != '/') return false;
  return FILE_is_safe_relative(path.substr(1), FILE_empty_name::refused);
}

// --- [Tiles and small text tests] --------------------------------------------
int tile_from_dsf_name(const std::string& path, int& column, int& row) {
  std::string name = FILE_path_tail(path);
  std::string lat_text = name.substr(0, 3);
  std::string lon_text = name.size() > 3 ? name.substr(3, 4) : std::string();
  int latitude = tile_coordinate(lat_text);
  int longitude = tile_coordinate(lon_text);
  row = (latitude + 90) / 10;
  column = (longitude + 180) / 10;
  if (row < 0 || row >= tile_rows || column < 0 || column >= tile_columns) return 0;
  return 1;
}

bool is_integer_text(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!(ch >= '0' && ch <= '9') && ch != '+' && ch != '-') return false;
  }
  return true;
}

int char_sign_or_digit(char c) {
  if (c == '+') return 1;
  if (c == '-') return -1;
  if (c >= '0' && c <= '9') return c - '0';
  return 0;
}

bool ends_with_slash(const std::string& text) { return !text.empty() && text.back() == '/'; }

// --- [Alerts about a newer installer] ----------------------------------------
namespace {
// "www.volarix.example" out of "http://www.volarix.example/".
std::string web_host() {
  std::string url = VLX_WEB_URL;
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t stop = url.find('/', start);
  return url.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}
}  // namespace

void alert_installer_too_old(const std::string& web_address) {
  std::string l1, l2;
  LANG_translate(l1, "There is a newer version of the Volarix web demo installer available.");
  LANG_translate(l2, "I will take you to the web page where you can downoad it.");
  MACIBM_alert(0, l1, l2, "", "", t_continue, "utils", 80);
  MACIBM_shell_open(web_address);
  quit_requested = 1;
}

void alert_newer_file_format(const std::string& file_name) {
  std::string l1, l2, l3;
  LANG_translate(l1,
                 "OK I am checking the Corvane servers and I am finding file formats that are newer than I "
                 "can understand!");
  LANG_translate(l2, "In other words, you need to get a new installer!");
  LANG_translate(l3, "No problem... grab it at the download section of ");
  l3 += web_host() + ".";
  MACIBM_alert(0, l1, l2, l3, file_name, t_continue, "utils", 89);
  MACIBM_shell_open(VLX_DEMO_URL);
  quit_requested = 1;
}

void directory_file_reset() {
  install_groups.clear();
  emptied_folders.clear();
}
