// An X server of a test's own, for every test that moves the pointer, clicks
// or types for real: nothing it sends can reach another test's window, and
// no other test's input reaches its own, however many run at once.
#pragma once
#include <string>

struct test_own_x {
  int pid = -1;
  std::string display;  // ":N", or "" when Xvfb could not be started

  // Xvfb -displayfd with one screen of that size, no TCP; it names its
  // display once it listens (waited for at most 30 s).
  explicit test_own_x(const std::string& screen = "1280x1024x24");
  ~test_own_x();
  test_own_x(const test_own_x&) = delete;
  test_own_x& operator=(const test_own_x&) = delete;
};
