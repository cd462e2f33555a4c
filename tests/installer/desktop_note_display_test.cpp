// Pick Destination notes that the new folder will appear on the desktop only
// when the desktop is real, not the home folder standing in for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/install_job.h"
#include "installer/pick_destination.h"
#include "installer/wizard.h"
#include "display_window.h"

class DesktopNote : public widget_window_test {};

TEST_F(DesktopNote, OnlyForARealDesktop) {
  const std::string home = std::getenv("HOME");
  for (bool desktop : {true, false}) {
    test_temp_dir dir;
    if (desktop) test_make_dirs(dir.path() + "Desktop");
    setenv("HOME", dir.path().c_str(), 1);
    pick_destination_reset();
    page_content page;
    page_pick_destination(1, &page);
    EXPECT_NE(page.text.find("I will create"), std::string::npos) << page.text;
    EXPECT_EQ(page.text.find("on your desktop") != std::string::npos, desktop) << page.text;
  }
  setenv("HOME", home.c_str(), 1);
  pick_destination_reset();
  install_path.clear();
}
