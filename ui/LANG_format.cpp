// Message formatting with named placeholders.
//
//   The placeholder scan
//   Filling a template
//   Placeholder numbers and space counts
#include "ui/LANG_format.h"

#include <cstdlib>

// --- [The placeholder scan] --------------------------------------------------
namespace {

struct placeholder {
  size_t open;   // the opening '%'
  size_t close;  // the closing '%'
  long number;
};

// The placeholder whose opening '%' is at pos, when the text has the colon
// and closing '%' after it; number as strtol reads it (0 without digits).
bool read_placeholder(const std::string& text, size_t pos, placeholder& p) {
  size_t colon = text.find(':', pos);
  if (colon == std::string::npos) return false;
  size_t close = text.find('%', colon);
  if (close == std::string::npos) return false;
  // strtol stops at the first non-digit; the text is NUL-terminated.
  p.open = pos;
  p.close = close;
  p.number = std::strtol(text.c_str() + pos + 1, nullptr, 10);
  return true;
}

}  // namespace

// --- [Filling a template] ----------------------------------------------------
void LANG_format(std::string& out, const std::string& templ, int count, const std::string* args) {
  std::string work = templ;
  size_t scan = 0;
  for (;;) {
    size_t pct = work.find('%', scan);
    if (pct == std::string::npos) break;
    scan = pct + 1;
    placeholder p;
    if (!read_placeholder(work, pct, p)) continue;
    if (p.number >= 1 && p.number <= count) {
      const std::string& arg = args[p.number - 1];
      work.replace(p.open, p.close - p.open + 1, arg);
      scan = p.open + arg.size();
    }
  }
  out = std::move(work);
}

void LANG_format1(std::string& out, const std::string& templ, const std::string& a1) {
  LANG_format(out, templ, 1, &a1);
}

void LANG_format2(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2) {
  const std::string args[2] = {a1, a2};
  LANG_format(out, templ, 2, args);
}

void LANG_format3(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2, const std::string& a3) {
  const std::string args[3] = {a1, a2, a3};
  LANG_format(out, templ, 3, args);
}

void LANG_format4(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2, const std::string& a3, const std::string& a4) {
  const std::string args[4] = {a1, a2, a3, a4};
  LANG_format(out, templ, 4, args);
}

// --- [Placeholder numbers and space counts] ----------------------------------
void LANG_param_numbers(const std::string& text, std::vector<int>& out) {
  size_t scan = 0;
  for (;;) {
    size_t pct = text.find('%', scan);
    if (pct == std::string::npos) return;
    scan = pct + 1;
    placeholder p;
    if (!read_placeholder(text, pct, p)) continue;
    if (p.number >= 1) {
      out.push_back(static_cast<int>(p.number));
      scan = p.close + 1;
    }
  }
}

int LANG_leading_spaces(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return static_cast<int>(n);
}

int LANG_trailing_spaces(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == ' ') ++n;
  return static_cast<int>(n);
}
