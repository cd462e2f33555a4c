// The native message box rings the display's bell as it shows: a client
// of the test's own X display hears the bell while a stand-in zenity shows
// the box.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"
#include "ui/hl_alert.h"

namespace {

TEST(NativeMessageBox, RingsTheDisplaysBellWithTheBox) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "no display";
  int xkb_event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, nullptr, &xkb_event, &error, &major, &minor)) {
    XCloseDisplay(d);
    GTEST_SKIP() << "no keyboard extension to hear the bell with";
  }
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(d, False);

  test_temp_dir dir;
  test_make_dirs(dir.path() + "bin");
  dir.write("bin/zenity", "#!/bin/sh\nexit 0\n", 0755);
  const char* old_path = std::getenv("PATH");
  const std::string kept = old_path ? old_path : "";
  setenv("PATH", (dir.path() + "bin").c_str(), 1);
  hl_native_message_box("Disk full", "V-System Message");
  setenv("PATH", kept.c_str(), 1);

  bool rang = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!rang && std::chrono::steady_clock::now() < deadline) {
    while (!rang && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      rang = e.type == xkb_event && reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbBellNotify;
    }
    if (!rang) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
  EXPECT_TRUE(rang);
}

}  // namespace
