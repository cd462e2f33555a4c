// Process-wide objects that every layer shares: the root folder, the log and
// the message strings. The input state lives in ui/ui_state.h, the install's
// record in engine/install_job.h.
// All are built before the entry runs and destroyed at process exit.
//
//   Root folder
//   Log stream
//   Message strings
#pragma once
#include <fstream>
#include <mutex>
#include <string>

// --- [Root folder] -----------------------------------------------------------
// Absolute with '/' separators and a trailing '/', or empty: relative data
// paths are put behind it. Written once at start-up, read afterwards.
extern std::string system_folder;

// --- [Log stream] ------------------------------------------------------------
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

// --- [Message strings] -------------------------------------------------------
// Slots 1 to 4 hold the preference tags "_message_1" to "_message_4"; slot 5
// is the translated title of the current UI box.
struct message_strings_rec {
  std::string slot[6];  // slot 0 is unused
};
extern message_strings_rec message_strings;
extern std::string& ui_box_title;  // message_strings.slot[5]

// Root folder and message strings back to their values at start; the log
// is left as it is (tests).
void FILE_globals_reset();
