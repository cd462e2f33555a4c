// Preferences files.
//
//   Globals
//   prefs_stream  opening, reading, writing, replacing the file
//   prefs_master  the settings of each kind
#include "platform/pref.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"
#include "platform/cmdline.h"
#include "platform/error_text.h"
#include "platform/services.h"
#include "platform/xmap.h"

// --- [Globals] ---------------------------------------------------------------
prefs_master prefs_main;

namespace {
// Default targets of the three link records below, so every dereference in screen_settings and
// installer_settings has a string or int to read and write until an owner points a record
// elsewhere; keylist_up starts at 1 and the rest at 0 or empty.
std::string spare_proxy_host;
std::string spare_proxy_port_text;
int spare_proxy_port = 0;
int spare_lang_index = 0, spare_keylist_up = 1, spare_prefs_found = 0;
int spare_stream_count = 0, spare_log_actions = 0, spare_beta_wanted = 0;
}  // namespace

// These hold only addresses of namespace-scope objects, so they are constant-initialised and
// already valid before any unit's dynamic initialiser repoints them.
prefs_proxy_link prefs_proxy = {&spare_proxy_host, &spare_proxy_port_text, &spare_proxy_port};
prefs_ui_link prefs_ui = {&spare_lang_index, &spare_keylist_up, &spare_prefs_found};
prefs_install_link prefs_install = {&spare_stream_count, &spare_log_actions, &spare_beta_wanted};

// --- [prefs_stream] ----------------------------------------------------------
namespace {
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
// NUL counts as an end of line, so a read splits at the same bytes that tag refuses to write.
bool is_eol(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The path as the header writer will name it: absolute, and its last three
// characters in lower case.
std::string file_name_as_written(std::string path) {
  // make_absolute_path rewrites path in place; the copy taken by value keeps the caller's string
  // untouched.
  make_absolute_path(path);
  // Only the last three characters are lowered; "a.PRF" (size 5) covers indices 2 to 4 and gives
  // "a.prf", while a path of three characters or fewer keeps its case.
  if (path.size() > 3)
    for (size_t i = path.size() - 3; i < path.size(); ++i)
      path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  return path;
}
}  // namespace

prefs_stream::prefs_stream(const std::string& path, int mode_) : mode(mode_) {
  // With no path, writing_ stays false, so tag drops every write and the destructor renames
  // nothing.
  if (path.empty()) return;
  if (mode == mode_read) {
    // Read mode never opens the ofstream base; the whole file is parsed into values here and the
    // stream stays closed.
    read_file(path);
    return;
  }
  path_ = file_name_as_written(path);
  // Written beside the file and renamed over it, so a crash or a full disk
  // while writing never leaves a broken file where a good one stood. A stale
  // temporary file (or a link planted in its place) is removed first, so the
  // header writer never writes through it.
  temp_path_ = path_ + ".tmp";
  os_unlink(temp_path_);
  // writing_ is true only when ouf_open returns 1; otherwise every tag call drops its line and the
  // existing file stays where it was.
  writing_ = ouf_open(*this, temp_path_, FILE_header_text, 10, "no-copyright-string") == 1;
}

// The write commits only here, so a caller sees the new file only after the prefs_stream has gone
// out of scope.
prefs_stream::~prefs_stream() {
  if (writing_) finish_write();
}

void prefs_stream::read_file(const std::string& path) {
  values.clear();
  xmap_file f(path);
  // A file that cannot be mapped leaves values empty, so every tag lookup falls back to "--pref:"
  // options or returns 0.
  if (!f.begin) return;
  static const int versions[] = {10, 0};
  // Only a header check that yields version 10 is parsed; any other result leaves values empty.
  // Parsing then starts at f.current, not f.begin.
  if (check_file(f, FILE_header_text, versions, nullptr, nullptr) != 10) return;
  const char* p = f.current;
  const char* stop = f.end;
  // Each pass takes one line: "  _lang 3\r\n" gives tag "_lang" and value "3". The value runs to
  // the end of the line, inner and trailing blanks included, so "_proxy_host my host " stores "my
  // host ". A line holding only a tag stores an empty value, and blank lines are swallowed by the
  // skip after the value.
  while (p < stop) {
    while (p < stop && is_space_or_tab(*p)) ++p;
    const char* t = p;
    while (p < stop && !is_space_or_tab(*p) && !is_eol(*p)) ++p;
    std::string tag_name(t, p);
    while (p < stop && is_space_or_tab(*p)) ++p;
    const char* v = p;
    while (p < stop && !is_eol(*p)) ++p;
    std::string value(v, p);
    while (p < stop && (is_eol(*p) || is_space_or_tab(*p))) ++p;
    if (!tag_name.empty()) values[tag_name] = value;  // the last one wins
  }
}

int prefs_stream::tag(const std::string& text, std::string& value_out, const std::string& tag_name) {
  if (mode == mode_write) {
    if (!writing_) return 0;
    // The file has no escaping: a line break or NUL would split the line and
    // corrupt what follows, so such a value is not written at all.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      log_stream << "WARNING: preference " << tag_name
                 << " not saved: its value holds a line break or NUL byte.\n";
      return 0;
    }
    *this << tag_name << ' ' << text << '\n';
    // Write mode returns 0 even when the line was written, so int_setting never changes its
    // variable on a write.
    return 0;
  }
  // An option overrides the file: with "--pref:_lang" given, its value is returned even when the
  // file holds _lang.
  const std::string option = "--pref:" + tag_name;
  if (cmdline_has_option(option)) {
    value_out = cmdline_get_option(option);
    return 1;
  }
  auto it = values.find(tag_name);
  // A missing tag leaves value_out untouched, so the caller's variable keeps its current value.
  if (it == values.end()) return 0;
  value_out = it->second;
  return 1;
}

void prefs_stream::finish_write() {
  // Cleared first so the commit runs once. Each later step runs only while err is still 0, and
  // errno is zeroed before flush and close so an older errno is not blamed; EIO stands in when a
  // step fails without setting errno.
  writing_ = false;
  int err = 0;
  errno = 0;
  flush();
  if (!good()) err = errno ? errno : EIO;
  if (!err) {
    const int fd = os_filebuf_fd(*rdbuf());
    // The data is synced before the rename, so the new content is on disk before it takes the old
    // name; a stream with no descriptor skips the sync.
    if (fd >= 0 && os_fsync(fd) != 0) err = errno ? errno : EIO;
  }
  errno = 0;
  close();
  if (!err && fail()) err = errno ? errno : EIO;
  // The rename is the only step that touches path_; any earlier failure leaves the previous file
  // in place and the temporary file is removed below.
  if (!err && os_rename(temp_path_, path_) != 0) err = errno ? errno : EIO;
  if (!err) return;
  log_stream << "Could not save the preferences file " << path_ << ": " << error_text(err)
             << " The previous file is kept.\n";
  os_unlink(temp_path_);
}

// --- [prefs_master] ----------------------------------------------------------
namespace {
// Reads as the string-to-long rules of a 32-bit long: leading blanks and a
// sign, digits up to the first other byte, none gives 0, out of range clamps.
int text_to_int(const std::string& s) {
  errno = 0;
  // Examples: "12abc" gives 12, "abc" gives 0, and "99999999999" clamps to INT_MAX.
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

void int_setting(prefs_stream& s, const std::string& tag, int& var) {
  // Read mode sends empty text, and var changes only when tag returns 1; "_lang" holding "3" sets
  // var to 3.
  std::string text = s.mode == prefs_stream::mode_write ? std::to_string(var) : std::string();
  std::string out;
  if (s.tag(text, out, tag) == 1) var = text_to_int(out);
}

void text_setting(prefs_stream& s, const std::string& tag, std::string& var) {
  // An empty string is never written, so it cannot be saved over a value; reading such a tag back
  // leaves var as it was.
  if (s.mode == prefs_stream::mode_write && var.empty()) return;
  s.tag(var, var, tag);
}

// Indexed in the order of set_PLN, set_WRL and set_ALL, giving tags such as "_x_res_wind_ALL".
const char* const set_names[3] = {"PLN", "WRL", "ALL"};

void screen_settings(prefs_stream& s, int mode) {
  prefs_master& pm = prefs_main;
  OGL_pref_fields g;
  get_graphics_services().pref_fields(g);
  // A field graphics did not name is moved through a scratch value.
  int scratch[10] = {};
  int& win_w = g.window_width ? *g.window_width : scratch[0];
  int& win_h = g.window_height ? *g.window_height : scratch[1];
  int& full_w = g.full_width ? *g.full_width : scratch[2];
  int& full_h = g.full_height ? *g.full_height : scratch[3];
  int& bpp = g.full_bpp ? *g.full_bpp : scratch[4];
  int& hz = g.full_hz ? *g.full_hz : scratch[5];
  int& is_full = g.full_screen ? *g.full_screen : scratch[6];
  int& vsync1 = g.use_vsync1 ? *g.use_vsync1 : scratch[7];
  int& vsync2 = g.use_vsync2 ? *g.use_vsync2 : scratch[8];
  int& alias = g.alias_req ? *g.alias_req : scratch[9];

  prefs_res_set& all = pm.sets[prefs_master::set_ALL];
  if (mode == prefs_stream::mode_write) {
    *prefs_ui.prefs_found = 1;
    all.x_res_wind = win_w;
    all.y_res_wind = win_h;
    all.x_res_full = full_w;
    all.y_res_full = full_h;
    all.hz_full = hz;
    all.bpp_full = bpp;
    all.is_full = is_full;
  }
  // Four size fields per set, then three mode fields per set; reads go through the map, so this
  // order shapes only the file's layout.
  for (int i = 0; i < 3; ++i) {
    const std::string n = set_names[i];
    int_setting(s, "_x_res_wind_" + n, pm.sets[i].x_res_wind);
    int_setting(s, "_y_res_wind_" + n, pm.sets[i].y_res_wind);
    int_setting(s, "_x_res_full_" + n, pm.sets[i].x_res_full);
    int_setting(s, "_y_res_full_" + n, pm.sets[i].y_res_full);
  }
  for (int i = 0; i < 3; ++i) {
    const std::string n = set_names[i];
    int_setting(s, "_is_full_" + n, pm.sets[i].is_full);
    int_setting(s, "_bpp_full_" + n, pm.sets[i].bpp_full);
    int_setting(s, "_hz_full_" + n, pm.sets[i].hz_full);
  }
  // A write copies the live fields into the ALL set before the loops; a read copies the ALL set
  // back to them after the loops. The PLN and WRL sets move only between the file and pm.sets.
  if (mode == prefs_stream::mode_read) {
    win_w = all.x_res_wind;
    win_h = all.y_res_wind;
    full_w = all.x_res_full;
    full_h = all.y_res_full;
    hz = all.hz_full;
    bpp = all.bpp_full;
    is_full = all.is_full;
  }
  int_setting(s, "_use_vsync1", vsync1);
  int_setting(s, "_use_vsync2", vsync2);
  int_setting(s, "_lang", *prefs_ui.lang_index);
  int_setting(s, "_alias_req", alias);
  int_setting(s, "_keylist_up", *prefs_ui.keylist_up);
  int_setting(s, "_prefs_found", *prefs_ui.prefs_found);
  // A count of -1 only asks for the window count. The value is written as given and then zeroed,
  // so a value from the file or an option never survives this call.
  pm.sec_mon_inuse = get_graphics_services().set_window_count(-1) == 2 ? 1 : 0;
  int_setting(s, "_sec_mon_inuse", pm.sec_mon_inuse);
  pm.sec_mon_inuse = 0;
  // This runs after the file in both modes: a width of 500 becomes 1024 and a height of 10000
  // becomes 768. On a write the file already holds the unclamped value.
  if (win_w < 600 || win_w > 9999) win_w = 1024;
  if (win_h < 600 || win_h > 9999) win_h = 768;
}

void installer_settings(prefs_stream& s) {
  // Message slots 1 to 4 are kept; slot 0 is not. Empty slots are not written.
  text_setting(s, "_message_1", message_strings.slot[1]);
  text_setting(s, "_message_2", message_strings.slot[2]);
  text_setting(s, "_message_3", message_strings.slot[3]);
  text_setting(s, "_message_4", message_strings.slot[4]);
  int_setting(s, "_stream_count", *prefs_install.stream_count);
  int_setting(s, "_log_actions", *prefs_install.log_actions);
  text_setting(s, "_proxy_host", *prefs_proxy.host);
  text_setting(s, "_proxy_port", *prefs_proxy.port_text);
  int_setting(s, "_proxy_port_int", *prefs_proxy.port);
  int_setting(s, "_get_beta", *prefs_install.beta_wanted);
}
}  // namespace

std::string prefs_master::file_path(int kind) {
  static const std::string prefs_folder = "Output/preferences/";
  switch (kind) {
    case kind_screen:
      return prefs_folder + "Volarix Screen Res.prf";
    case kind_calibration:
      return prefs_folder + "Volarix Calibration.prf";
    case kind_installer: {
      std::string folder;
      // The installer file lives in the system's preferences folder and the others in a folder
      // relative to the working directory. "/home/u/.config" gains a '/' before the file name is
      // appended.
      get_os_dir(os_dir_prefs, folder);
      if (folder.empty()) return std::string();
      if (folder.back() != '/') folder += '/';
      return folder + "Volarix Installer.prf";
    }
    default:
      return std::string();
  }
}

void prefs_master::read_write(int kind, int mode) {
  // Calibration passes this check but moves no settings: a write still produces a file holding
  // only the header, and a read parses the file and drops it.
  if (kind != kind_screen && kind != kind_installer && kind != kind_calibration) return;
  const std::string path = file_path(kind);
  if (path.empty())
    log_stream << "Preferences: no folder for the preferences file; "
               << (mode == prefs_stream::mode_write ? "settings not saved.\n" : "file not read.\n");
  // The stream is still built with an empty path, so a read still honours "--pref:" options. Its
  // destruction when this function returns is what commits a write.
  prefs_stream s(path, mode);
  if (kind == kind_screen) screen_settings(s, mode);
  else if (kind == kind_installer) installer_settings(s);
}
