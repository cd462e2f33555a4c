// Number, size, rate and time texts of the installer pages, the shared
// digit-by-digit number routine, and the random pick with its range check.
// Unit words go through the translation layer with their plural keys.
//
//   Sizes, rates and times
//   Numbers
//   Stream errors and the random pick
#pragma once
#include <string>

// --- [Sizes, rates and times] ------------------------------------------------
// "%.1f GB", "%.0f MB" or "%.0f KB" (1 KB = 1024 bytes; not translated).
std::string format_size_kb(float kb);
// "%1:rate% kilobyte(s)/second", translated.
std::string format_rate(float kb_per_second);
// Seconds, minutes or hours (one unit, never two), translated.
std::string format_time_left(float seconds);

// --- [Numbers] ---------------------------------------------------------------
std::string int_text(int n);
// Halves away from zero.
float round_float(float x);
// 10^n, 1 when n <= 0.
int power_of_ten(int n);
// pad mode: 0 none, 1 zeros, 2 blanks, 3 zeros and a '+' on positives. At
// most eight digit places; higher digits are lost.
void int_to_text(int value, std::string* out, int min_digits, unsigned char pad_mode, int force_minus);

// --- [Stream errors and the random pick] -------------------------------------
// The last error text of download stream slot i without its closing full
// stop (the retry note adds its own), or "" beyond the slots.
std::string stream_error_text(int i);
// lo and hi through a printf format of at most two floating conversions; a
// format asking for anything else comes back as it is.
std::string rand_range_message(const std::string& format, float lo, float hi);
// A random index below n; 0 when n is 1; an internal-error alert when n < 1.
int rand_range_index(int n);
