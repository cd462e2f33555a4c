// The application clock: one start for every user, whole microseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "os/os_time.h"
#include "platform/UTL_clock.h"

TEST(AppClock, StartsAtTheFirstReadingAndCountsWholeMicroseconds) {
  int64_t first = UTL_app_microseconds();
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1000000);  // the first reading of this process is its start
  os_sleep_ms(20);
  double seconds = UTL_app_clock();
  EXPECT_GE(seconds, 0.019);
  EXPECT_LT(seconds, 10.0);
  // Microseconds divided by a million: no part of a microsecond is left.
  double us = seconds * 1000000.0;
  EXPECT_NEAR(us, std::round(us), 1e-3);
}

TEST(AppClock, OneStartSharedByEveryThread) {
  int64_t before = UTL_app_microseconds();
  int64_t on_thread = -1;
  std::thread t([&] { on_thread = UTL_app_microseconds(); });
  t.join();
  int64_t after = UTL_app_microseconds();
  // A thread that reads it later sees the same time line, not a new start.
  EXPECT_GE(on_thread, before);
  EXPECT_LE(on_thread, after);
}
