// An X server of a test's own, for tests that move the pointer or change the
// keyboard layout: nothing they do reaches the display other tests share.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "test_support.h"

// The keyboard gets a layout with "é" on a
// key of its own, so xdotool never remaps a spare key code while typing (the
// program may read such a key before the new map, and lose it), and no other
// test shares the layout.
struct private_x {
  pid_t pid = -1;
  std::string display;

  private_x() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    display = ":" + number.substr(0, number.find('\n'));
    // French: "é" is a key of its own, unshifted.
    if (test_run({"setxkbmap", "-display", display, "-layout", "fr"}) != 0) display.clear();
  }
  ~private_x() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

