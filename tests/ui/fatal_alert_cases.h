// The fatal alert codes, for the tests that raise them away from the main
// thread: each ends the run, and only a crash leaves a stack crawl.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/services.h"

struct fatal_alert_case {
  int code;
  bool stack_crawl;
};
inline constexpr fatal_alert_case fatal_alert_cases[] = {{t_quit, false}, {t_crash, true}};

// The run's log and folder after the alert: it was reported by the main
// thread, not by the worker, nothing was closed down cleanly, and the stack
// crawl is there for a crash alone.
inline void expect_fatal_end(const fatal_alert_case& c, const std::string& log, const std::string& dir) {
  EXPECT_EQ(log.find("EXCEPTION REPORTED FROM THREAD"), std::string::npos);
  EXPECT_EQ(log.find("Clean exit from threads."), std::string::npos);
  EXPECT_EQ(access((dir + "stack_crawl.txt").c_str(), F_OK) == 0, c.stack_crawl);
}
