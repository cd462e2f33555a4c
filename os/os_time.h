// The monotonic performance counter.
#pragma once
#include <cstdint>

// Counter ticks (nanoseconds) and their frequency.
int64_t os_perf_counter();
int64_t os_perf_frequency();
// Sleeps the calling thread.
void os_sleep_ms(int ms);
