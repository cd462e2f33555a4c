// Start-up pieces without an X server: the random seed and the display mode
// entered before the window exists, against the recording window layer.
#include <gtest/gtest.h>

#include "graphics/OGL_window.h"
#include "os/os_time.h"
#include "os/os_window.h"
#include "test_support.h"
#include "ui/hl_init.h"

namespace {

uint64_t counter_micros() {
  return static_cast<uint64_t>(static_cast<long double>(os_perf_counter()) /
                               static_cast<long double>(os_perf_frequency()) * 1000000.0L);
}

// Seeds taken from the time since the program started all lie near each
// other and bias every later random choice; the counter's do not.
TEST(StartUp, SeedComesFromThePerformanceCounter) {
  const uint64_t before = counter_micros();
  const uint64_t seeded = hl_seed_random();
  const uint64_t after = counter_micros();
  EXPECT_GE(seeded, before);
  EXPECT_LE(seeded, after);
}

os_display_mode mode(int w, int h, int bits, int hz) {
  return {DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY, w, h, bits, hz};
}

TEST(StartUp, DisplayModeTakesTheDesktopDepthAfterTheChange) {
  const struct {
    const char* name;
    os_display_mode desktop;
    int full_screen;  // asked for before start-up
    os_display_mode wanted;
    int width, bits;  // the monitor's mode and the desktop bits afterwards
  } cases[] = {
      {"small desktop: 1024 x 768 at its own depth", mode(800, 600, 16, 60), 0, mode(0, 0, 0, 0), 1024, 16},
      {"full screen asked at another depth", mode(1280, 1024, 16, 60), 1, mode(1024, 768, 32, 75), 1024, 32},
      {"large desktop stays windowed", mode(1920, 1080, 24, 60), 0, mode(0, 0, 0, 0), 1920, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os_replay script;
    os_replay_monitor m;
    m.monitor = {"screen", 0, 0, c.desktop.width, c.desktop.height};
    m.current = c.desktop;
    m.modes = {c.desktop, mode(1024, 768, 16, 60), mode(1024, 768, 32, 75)};
    script.monitors.push_back(m);
    os_window_use_replay(&script);
    OGL_screen = OGL_screen_rec{};
    OGL_window = OGL_window_rec{};
    OGL_screen.full_screen = c.full_screen;
    OGL_screen.full_width = c.wanted.width, OGL_screen.full_height = c.wanted.height;
    OGL_screen.full_bits = c.wanted.bits, OGL_screen.full_hz = c.wanted.refresh;
    hl_display_mode(1);
    EXPECT_EQ(script.monitors[0].current.width, c.width);
    EXPECT_EQ(OGL_screen.desktop_bits, c.bits);
    os_window_use_real();
  }
  OGL_screen = OGL_screen_rec{};
}

}  // namespace
