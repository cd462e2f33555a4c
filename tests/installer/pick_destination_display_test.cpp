// Pick Destination without a home folder: a HOME that names nothing gives
// way to the account's home; with no folder left, Continue is withdrawn
// with the reason.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/install_job.h"
#include "installer/pick_destination.h"
#include "installer/wizard.h"
#include "display_window.h"

namespace {

// The child's own answer: a test run that missed it ends with 0.
constexpr int rows_passed = 40;

std::string account_home() {
  const struct passwd* pw = getpwuid(getuid());
  struct stat st;
  if (!pw || !pw->pw_dir || stat(pw->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return std::string(pw->pw_dir) + (std::string(pw->pw_dir).ends_with("/") ? "" : "/");
}

// An entry and a frame; the text, and whether Continue was offered in both.
bool continue_offered(std::string& text) {
  bool offered = true;
  for (int entered : {1, 0}) {
    page_content page;
    page_pick_destination(entered, &page);
    offered = offered && page.next;
    text = page.text;
  }
  return offered;
}

// Runs alone in a fresh process (below): it drops root, once its window is
// open, for an account without a home.
TEST(PickDestinationAlone, DISABLED_Rows) {
  if (!std::getenv("VLX_TEST_NO_HOME") || !widget_window_open(true)) _exit(77);
  ui_box.id = 0;
  ui_box.width = 800, ui_box.height = 600;
  setenv("HOME", "/nonexistent/home", 1);
  unsetenv("XDG_CONFIG_HOME");
  std::string text;
  const std::string home = account_home();
  continue_offered(text);
  if (home.empty() || text.find("inside the folder '" + home) == std::string::npos) _exit(1);
  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 || !account_home().empty())
    _exit(78);
  pick_destination_reset();
  if (continue_offered(text) || !install_path.empty() ||
      text != "I cannot find a folder to install into. Please use Change Destination to pick one.")
    _exit(2);
  _exit(rows_passed);
}

TEST(PickDestination, AMissingHomeAndNoHomeAtAll) {
  const int status = test_run_child([] {
    setenv("VLX_TEST_NO_HOME", "1", 1);
    const char* argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=*Alone*",
                          nullptr};
    return execv(argv[0], const_cast<char* const*>(argv));
  });
  if (status == 77) GTEST_SKIP() << "no display";
  if (status == 78) GTEST_SKIP() << "root could not be dropped for an account without a home";
  EXPECT_EQ(status, rows_passed)
      << "1: the account's home did not stand in; 2: Continue, an install path or another text";
}

}  // namespace
