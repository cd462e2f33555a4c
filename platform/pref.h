// Preferences files: small text files of tagged lines that carry settings
// from run to run, with "--pref:<tag>=<value>" taking the place of a file's
// value for one run.
//
//   The file in one direction  (prefs_stream)
//   The settings  (prefs_master)
//   Where the proxy settings live
#pragma once
#include <fstream>
#include <map>
#include <string>

// --- [The file in one direction] ---------------------------------------------
// Write mode writes the header and one "tag value" line per setting to a
// temporary file in the same folder, which replaces the file only when every
// byte reached the disk; read mode reads every tag of the file into values.
class prefs_stream : public std::ofstream {
 public:
  enum { mode_read = 0, mode_write = 1 };
  // An empty path opens nothing: reads find only "--pref:" options and
  // writes are dropped.
  prefs_stream(const std::string& path, int mode);
  ~prefs_stream();
  prefs_stream(const prefs_stream&) = delete;
  prefs_stream& operator=(const prefs_stream&) = delete;

  // Write mode: appends "tag text\n" and returns 0 (a text holding CR, LF or
  // NUL is not written and a log line says so). Read mode: out = the value
  // of "--pref:<tag>" when given, else the file's value, and returns 1;
  // else out is left alone and the result is 0.
  int tag(const std::string& text, std::string& out, const std::string& tag);

  int mode;
  std::map<std::string, std::string> values;  // read mode only

 private:
  void read_file(const std::string& path);
  void finish_write();
  std::string path_;       // the file, made absolute
  std::string temp_path_;  // written first, then renamed over path_
  bool writing_ = false;   // the temporary file is open
};

// --- [The settings] ----------------------------------------------------------
// One set of display values of the screen preferences.
struct prefs_res_set {
  int x_res_wind = 1024, y_res_wind = 768;  // window size
  int x_res_full = 1024, y_res_full = 768;  // full-screen size
  int is_full = 0, bpp_full = 32, hz_full = 60;
};

class prefs_master {
 public:
  enum { kind_screen = 10, kind_installer = 11, kind_calibration = 12 };
  enum { set_PLN = 0, set_WRL = 1, set_ALL = 2 };
  enum { mode_read = prefs_stream::mode_read, mode_write = prefs_stream::mode_write };

  // Moves the settings of one file kind between their variables and the
  // file in the given mode. Failures keep the settings as they are.
  static void read_write(int kind, int mode);
  // Where the file of a kind lives; "" when its folder cannot be had.
  static std::string file_path(int kind);

  prefs_res_set sets[3];
  int sec_mon_inuse = 0;  // second window in use; never kept from a read
};

// The one preferences object.
extern prefs_master prefs_main;

// --- [Where the proxy settings live] -----------------------------------------
// The installer file's "_proxy_host", "_proxy_port" and "_proxy_port_int"
// belong to the download manager, which this layer cannot see: it points
// these at its own fields (until then they point at spare variables here).
struct prefs_proxy_link {
  std::string* host;
  std::string* port_text;
  int* port;
};
extern prefs_proxy_link prefs_proxy;

// Likewise the fields of the input state ("_lang", "_keylist_up",
// "_prefs_found") and of the install's record ("_stream_count",
// "_log_actions", "_get_beta"): their owners point these at them at static
// start-up, so this layer links and runs alone.
struct prefs_ui_link {
  int* lang_index;
  int* keylist_up;
  int* prefs_found;
};
extern prefs_ui_link prefs_ui;
struct prefs_install_link {
  int* stream_count;
  int* log_actions;
  int* beta_wanted;
};
extern prefs_install_link prefs_install;
