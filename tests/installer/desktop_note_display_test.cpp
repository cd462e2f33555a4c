// Pick Destination drawn into a hidden window: the note that the new folder
// will appear on the desktop names a real desktop only, never the home
// folder that stands in for a missing one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/install_job.h"
#include "installer/pick_destination.h"
#include "installer/wizard.h"
#include "ui/butn_field.h"
#include "display_window.h"

namespace {

class DesktopNote : public widget_window_test {
 protected:
  void SetUp() override {
    widget_window_test::SetUp();
    if (!ready()) return;
    const char* home = getenv("HOME");
    had_home_ = home != nullptr;
    if (home) kept_home_ = home;
  }
  void TearDown() override {
    pick_destination_reset();
    BTN_fields_reset();
    install_path.clear();
    unsetenv("XDG_CONFIG_HOME");
    if (had_home_) setenv("HOME", kept_home_.c_str(), 1);
    else unsetenv("HOME");
  }
  bool had_home_ = false;
  std::string kept_home_;
};

TEST_F(DesktopNote, OnlyForARealDesktop) {
  for (bool desktop : {true, false}) {
    test_temp_dir home;
    if (desktop) test_make_dirs(home.path() + "Desktop");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + ".config").c_str(), 1);
    pick_destination_reset();
    page_content page;
    page_pick_destination(1, &page);
    EXPECT_NE(page.text.find("I will create the folder 'Volarix 10 Demo'"), std::string::npos) << page.text;
    EXPECT_EQ(page.text.find("will appear on your desktop") != std::string::npos, desktop) << page.text;
  }
}

}  // namespace
