// Per-thread character sets.
#pragma once

// While it lives, the calling thread converts multibyte text as UTF-8,
// whatever the process locale is; the thread's earlier setting comes back
// when it goes. Without a UTF-8 locale on the machine it changes nothing.
class os_utf8_ctype_scope {
 public:
  os_utf8_ctype_scope();
  ~os_utf8_ctype_scope();
  os_utf8_ctype_scope(const os_utf8_ctype_scope&) = delete;
  os_utf8_ctype_scope& operator=(const os_utf8_ctype_scope&) = delete;

 private:
  void* mine_;
  void* old_ = nullptr;
};
