// Process-wide objects that many components share: the root folder, the
// log, the message strings, the input state and the installer's record.
// All are built before the entry runs and destroyed at process exit.
//
//   1. Root folder
//   2. Log stream
//   3. Message strings
//   4. User-interface state
//   5. Installer settings and progress
#pragma once
#include <fstream>
#include <mutex>
#include <string>

// --- 1. Root folder ---------------------------------------------------------
// Absolute with '/' separators and a trailing '/', or empty: relative data
// paths are put behind it. Written once at start-up, read afterwards.
extern std::string system_folder;

// --- 2. Log stream ----------------------------------------------------------
// The one log: plain lines, no time stamp or level. It is constructed closed;
// the start-up opens it. open() hides the stream's own so that the file is
// close-on-exec (children never inherit it) and numbers are written in fixed
// notation. Every byte reaches the file under one lock, so a line from
// another thread cannot tear the buffer; a thread other than the main one
// writes whole lines through write_locked.
class log_file_stream : public std::ofstream {
 public:
  log_file_stream();
  ~log_file_stream();
  // Opens for writing (truncating unless mode has app); failure only sets
  // the fail state. On an open log it moves the log to the new file; when
  // that cannot be opened the old one stays open (clear() resumes it).
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
  void open(const char* path, std::ios_base::openmode mode = std::ios_base::out) {
    open(std::string(path ? path : ""), mode);
  }
  // Writes text and flushes, under the log's lock; safe from any thread.
  void write_locked(const std::string& text);
  // The file's descriptor (for writers that may not take locks), or -1.
  int descriptor();
  // The lock write_locked takes, for callers that build a line in pieces.
  std::recursive_mutex& lock() { return mutex_; }

 private:
  // Forwards to the stream's own file buffer under the lock.
  struct locked_buf : std::streambuf {
    std::filebuf* inner = nullptr;
    std::recursive_mutex* mutex = nullptr;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
  };
  std::recursive_mutex mutex_;
  locked_buf buf_;
};
extern log_file_stream log_stream;

// --- 3. Message strings -----------------------------------------------------
// Slots 1 to 4 hold the preference tags "_message_1" to "_message_4"; slot 5
// is the translated title of the current UI box.
struct message_strings_rec {
  std::string slot[6];  // slot 0 is unused
};
extern message_strings_rec message_strings;
extern std::string& ui_box_title;  // message_strings.slot[5]

// --- 4. User-interface state ------------------------------------------------
// The global input record; zero at start except keylist_up.
struct ui_state_rec {
  float mouse_x = 0, mouse_y = 0;      // UI units in the current panel, y up
  float press_x = 0, press_y = 0;      // press that opened or switched a menu
  int mouse_went_down = 0;             // a button went down this frame
  int quick_click = 0;                 // released < 0.25 s after the press
  int double_press = 0;
  int mouse_released = 0;              // a button went up this frame
  int button_held = 0;
  int held_quarter = 0, held_second = 0;
  int wheel = 0;
  int right_button = 0;
  int key_went_down = 0;
  float last_move_time = 0;
  float press_time = 0;
  int key_held = 0;
  int lang_index = 0;                  // "_lang"; -1 while none is chosen
  int cursor_shape = 0;
  int keylist_up = 1;                  // "_keylist_up"
  int prefs_found = 0;                 // "_prefs_found"
};
extern ui_state_rec ui_state;

// --- 5. Installer settings and progress -------------------------------------
// Zero at start; fields are named by their users.
struct install_job_rec {
  int server_check_state = 0;
  int chosen_platform = 0;       // 0 ALL, 1 APL, 2 IBM, 3 LIN
  int log_actions = 0;           // "_log_actions"
  int install_failed = 0;        // an extraction failed
  int directory_server = 0;      // index of the server the directory came from
  int stream_count = 0;          // "_stream_count"
  int beta_wanted = 0;           // "_get_beta"
  // Directory reader: scenery tiles present (column * 18 + row of a 36 x 18
  // grid) and what kinds of files the directory holds.
  int tiles_present[36 * 18] = {};
  bool directory_has_tiles = false;
  bool directory_has_other_files = false;
};
extern install_job_rec install_job;

// Root folder, message strings, input state and installer record back to
// their values at start; the log is left as it is (tests).
void FILE_globals_reset();
