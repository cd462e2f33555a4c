// The application clock.
#include "platform/UTL_clock.h"

#include "os/os_time.h"

namespace {
// Counter ticks to whole microseconds without overflow or a zero divisor,
// whatever the counter's frequency.
int64_t ticks_to_microseconds(int64_t ticks) {
  int64_t frequency = os_perf_frequency();
  if (frequency <= 0) return 0;
  return (ticks / frequency) * 1000000 + (ticks % frequency) * 1000000 / frequency;
}
}  // namespace

int64_t UTL_app_microseconds() {
  // A function-local static: the first caller fixes the start, on any thread.
  static const int64_t start = os_perf_counter();
  return ticks_to_microseconds(os_perf_counter() - start);
}

double UTL_app_clock() { return static_cast<double>(UTL_app_microseconds()) / 1000000.0; }
