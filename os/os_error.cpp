#include "os/os_error.h"

#include <cstring>

bool os_error_text(int code, std::string& out) {
  char buf[256];
  buf[0] = 0;
  // The GNU form returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  if (!text || !*text) return false;
  // glibc answers every unknown number with this form.
  if (std::strncmp(text, "Unknown error", 13) == 0) return false;
  out = text;
  return true;
}
