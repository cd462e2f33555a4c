// An X server of a test's own (test_own_x) whose keyboard gets a layout with
// "é" on a key of its own, so xdotool never remaps a spare key code while
// typing (the program may read such a key before the new map, and lose it),
// and no other test shares the layout.
#pragma once
#include "own_x.h"
#include "test_support.h"

struct private_x : test_own_x {
  private_x() : test_own_x("1024x768x24") {
    // French: "é" is a key of its own, unshifted.
    if (!display.empty() && test_run({"setxkbmap", "-display", display, "-layout", "fr"}) != 0)
      display.clear();
  }
};
