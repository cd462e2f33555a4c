// Number, size, rate and time texts.
//
//   Sizes, rates and times
//   Numbers
//   Stream errors and the random pick
#include "installer/num_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/install_worker.h"
#include "platform/services.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"

// --- [Sizes, rates and times] ------------------------------------------------
std::string format_size_kb(float kb) {
  char buf[256];
  if (kb > 1024000.0f) std::snprintf(buf, sizeof buf, "%.1f GB", kb / 1048576.0);
  else if (kb > 1024.0f) std::snprintf(buf, sizeof buf, "%.0f MB", kb / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(kb));
  return buf;
}

// Truncated toward zero, kept inside int (rates and times of a stalled or
// absurd transfer can be huge or not a number).
static int truncated(float x) {
  if (!(x == x)) return 0;
  if (x >= 2147483520.0f) return 2147483647;
  if (x <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(x);
}

// The count in the plural form the language picks for it.
static std::string counted(int n, const std::string& templ) {
  std::string out;
  LANG_format1(out, templ, int_text(n));
  return out;
}

std::string format_rate(float kb_per_second) {
  int n = truncated(kb_per_second);
  std::string templ;
  LANG_plural(templ, n, "%1:rate% kilobyte/second", "%1:rate% kilobytes/second");
  return counted(n, templ);
}

std::string format_time_left(float s) {
  std::string templ;
  int n;
  if (s < 120.0f) {
    n = truncated(s);
    LANG_plural(templ, n, "%1:seconds% second", "%1:seconds% seconds");
  } else if (s < 7200.0f) {
    n = truncated(s / 60.0f);
    LANG_plural(templ, n, "%1:minutes% minute", "%1:minutes% minutes");
  } else {
    n = truncated(s / 3600.0f);
    LANG_plural(templ, n, "%1:hours% hour", "%1:hours% hours");
  }
  return counted(n, templ);
}

// --- [Numbers] ---------------------------------------------------------------
std::string int_text(int n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d", n);
  return buf;
}

float round_float(float x) { return std::trunc(x >= 0.0f ? x + 0.5f : x - 0.5f); }

int power_of_ten(int n) {
  int p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

void int_to_text(int value, std::string* out, int min_digits, unsigned char pad_mode, int force_minus) {
  std::string t;
  if (value < 0 || force_minus) t += '-';
  else if (pad_mode == 3) t += '+';
  // The magnitude of INT_MIN does not fit an int.
  long long v = value < 0 ? -static_cast<long long>(value) : value;
  bool zeros = pad_mode == 1 || pad_mode == 3;
  bool blanks = pad_mode == 2;
  bool padding = zeros || blanks;
  auto digit = [](long long d) { return static_cast<char>('0' + (d >= 0 && d <= 9 ? d : 0)); };
  long long place = 10000000;
  for (int p = 7; p >= 1; --p, place /= 10) {
    if (v >= place || (padding && min_digits > p)) {
      if (blanks && v < place) t += ' ';
      else t += digit((v / place) % 10);
    }
  }
  t += digit(v % 10);
  if (out) *out = t;
}

// --- [Stream errors and the random pick] -------------------------------------
std::string stream_error_text(int i) {
  if (i < 0 || static_cast<size_t>(i) >= stream_slots.size()) return "";
  std::string text = stream_slots[static_cast<size_t>(i)].slot_error;
  // The message is a sentence of its own; the note that shows it ends it.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Only flags, width, precision and a floating conversion may follow a '%'.
static bool floating_format(const std::string& f) {
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    if (i < f.size() && f[i] == '%') continue;
    while (i < f.size() && std::string("-+ #0123456789.").find(f[i]) != std::string::npos) ++i;
    if (i >= f.size() || std::string("fFeEgGaA").find(f[i]) == std::string::npos) return false;
    ++conversions;
  }
  return conversions <= 2;
}

std::string rand_range_message(const std::string& format, float lo, float hi) {
  if (!floating_format(format)) return format;
  char buf[500];
  std::snprintf(buf, sizeof buf, format.c_str(), static_cast<double>(lo), static_cast<double>(hi));
  return buf;
}

int rand_range_index(int n) {
  int hi = n - 1;
  if (hi == 0) return 0;
  if (hi < 0) {
    MACIBM_alert(0, "int rand range negative!", rand_range_message("lo=%1.0f hi=%1.0f", 0.0f, static_cast<float>(hi)),
                 "", "", t_crash, "hl_math.h", 631);
    return 0;
  }
  return std::rand() % n;
}
