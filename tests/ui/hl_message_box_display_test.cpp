// The native message box rings the display's bell: a client of the display
// hears it while a stand-in zenity shows the box.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"
#include "ui/hl_alert.h"

TEST(NativeMessageBox, RingsTheDisplaysBell) {
  Display* d = XOpenDisplay(nullptr);
  int xkb = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!d || !XkbQueryExtension(d, nullptr, &xkb, &error, &major, &minor))
    GTEST_SKIP() << "no display with Xkb";
  // Bell notifications are selected and sent with XSync before the box is shown, so a bell rung
  // during the call is queued for this client.
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(d, False);
  test_temp_dir dir;
  dir.write("zenity", "#!/bin/sh\nexit 0\n", 0755);
  const std::string path = std::getenv("PATH");
  setenv("PATH", dir.path().c_str(), 1);
  hl_native_message_box("Disk full", "V-System Message");
  setenv("PATH", path.c_str(), 1);
  bool rang = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls for up to 30 s, sleeping 20 ms whenever nothing is pending.
  for (XEvent e; !rang && std::chrono::steady_clock::now() < deadline;)
    if (XPending(d) && XNextEvent(d, &e) == 0)
      rang = e.type == xkb && reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbBellNotify;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  XCloseDisplay(d);
  EXPECT_TRUE(rang);
}
