// Process-wide objects, built in the order of their declarations.
//
//   Log stream
//   The rest
#include "platform/FILE_globals.h"

#include "os/os_file.h"

std::string system_folder;

// --- [Log stream] ------------------------------------------------------------
log_file_stream::log_file_stream() {
  buf_.inner = std::ofstream::rdbuf();
  buf_.mutex = &mutex_;
  std::ios::rdbuf(&buf_);
}

log_file_stream::~log_file_stream() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (is_open()) std::ofstream::rdbuf()->pubsync();
  std::ios::rdbuf(std::ofstream::rdbuf());
}

void log_file_stream::open(const std::string& path, std::ios_base::openmode mode) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (is_open()) {
    // A reopen moves the log: the new file takes over only once it is
    // open, so a bad path leaves the log where it was.
    std::filebuf next;
    if (!next.open(path, mode | std::ios_base::out)) {
      setstate(std::ios_base::failbit);
      return;
    }
    std::ofstream::rdbuf()->pubsync();
    std::ofstream::rdbuf()->swap(next);  // next closes the old file
  } else {
    std::ofstream::open(path, mode | std::ios_base::out);
  }
  if (is_open()) {
    os_set_cloexec(os_filebuf_fd(*std::ofstream::rdbuf()));
    clear();
  }
  *this << std::fixed;
}

void log_file_stream::write_locked(const std::string& text) {
  // Straight to the file buffer: the stream's own state (flags, width) is
  // the main thread's, and another thread must not touch it.
  std::lock_guard<std::recursive_mutex> g(mutex_);
  std::filebuf* file = std::ofstream::rdbuf();
  if (!file->is_open()) return;
  file->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  file->pubsync();
}

int log_file_stream::descriptor() { return os_filebuf_fd(*std::ofstream::rdbuf()); }

log_file_stream::locked_buf::int_type log_file_stream::locked_buf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard<std::recursive_mutex> g(*mutex);
  return inner->sputc(traits_type::to_char_type(c));
}

std::streamsize log_file_stream::locked_buf::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::recursive_mutex> g(*mutex);
  return inner->sputn(s, n);
}

int log_file_stream::locked_buf::sync() {
  std::lock_guard<std::recursive_mutex> g(*mutex);
  return inner->pubsync();
}

log_file_stream log_stream;

// --- [The rest] --------------------------------------------------------------
message_strings_rec message_strings;
std::string& ui_box_title = message_strings.slot[5];

void FILE_globals_reset() {
  system_folder.clear();
  message_strings = message_strings_rec();
}
