// The application clock: seconds since its first reading in the process,
// from the performance counter in whole microseconds. One start value is
// shared by every user (the MD5 scan's log lines, the texture manager, the
// movie recorder), so their times can be set side by side.
#pragma once
#include <cstdint>

// Whole microseconds since the first reading of the clock (0 at that reading).
int64_t UTL_app_microseconds();
// The same in seconds: microseconds / 1,000,000.
double UTL_app_clock();
