/*
 * A monotonic nanosecond counter with a fixed frequency, and a millisecond sleep.
 */
#include "os/os_time.h"

#include <ctime>
#include <cerrno>

int64_t os_perf_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t os_perf_frequency() { return 1000000000LL; }

void os_sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time still left back into ts, so a resumed sleep continues rather than
  // starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
