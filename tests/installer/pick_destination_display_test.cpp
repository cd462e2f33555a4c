// Pick Destination without a home folder: a HOME that names nothing gives
// way to the account's home; with no folder left, Continue is withdrawn
// with the reason.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "installer/pick_destination.h"
#include "installer/wizard.h"
#include "ui/butn_field.h"
#include "ui/ui_state.h"
#include "display_window.h"

// The pages' question, answered Cancel.
int confirm_two_choices(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&) {
  return 1;
}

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

class PickDestinationFreed : public widget_window_test {};

// A cancelled copy deleted where it stands (every hidden name taken) is
// fenced, and an install begun inside it all the same is spared; a folder
// refused and then freed is scanned before CONTINUE.
TEST_F(PickDestinationFreed, IsScannedBeforeContinue) {
  const std::string home = std::getenv("HOME"), texts[] = {"still being deleted", "already exists", "I will"};
  test_temp_dir dir;
  const std::string copy = install_path = dir.path() + "Desktop/Volarix 10 Demo/",
                    pid = std::to_string(getpid());
  setenv("HOME", dir.path().c_str(), 1), setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (int n = 1; n <= 100; ++n)
    dir.write("Desktop/.Volarix 10 Demo.deleting-" + pid + (n > 1 ? "-" + std::to_string(n) : ""), "");
  pick_destination_reset(), install_page_reset();
  install_groups.assign(1, {file_record()});
  file_record& f = install_groups[0][0];
  f.kb_installed = 10, f.sig_have = "NONE", f.path = "a/f", f.install = 1;
  page_content page;
  page_install(0, &page), delete_partial_install(), install_running = 0;
  f.sig_have.clear();
  for (int frame = 0; frame < 3; ++frame) {
    if (frame == 1) test_make_dirs(copy + "x"), install_path = copy + "x/", install_running = 1;
    while (frame == 1 && partial_install_deleting()) partial_install_step(1, install_path);
    if (frame == 2) std::filesystem::remove_all(copy);
    install_running = 0, page = page_content(), page_pick_destination(frame == 0, &page);
    EXPECT_TRUE(page.text.find(texts[frame]) != std::string::npos && (frame == 2) == !!page.next)
        << page.text;
    EXPECT_TRUE(frame != 1 || access((copy + "x").c_str(), F_OK) == 0) << "the install inside deleted";
  }
  EXPECT_TRUE(f.sig_have == "NONE" && total_installed_kb == 10.0f) << "the freed folder unscanned";
  setenv("HOME", home.c_str(), 1), unsetenv("XDG_DATA_HOME");
  install_page_reset(), pick_destination_reset(), install_groups.clear();
}

// GO BACK and Cancel keep a copy another install stands in: Pick
// Destination says so, as Install would, until the user picks another name.
TEST_F(PickDestinationFreed, SaysACancelledCopyWasKeptUntilTheNameChanges) {
  const std::string home = std::getenv("HOME");
  test_temp_dir dir;
  const std::string copy = install_path = dir.path() + "Desktop/Volarix 10 Demo/";
  setenv("HOME", dir.path().c_str(), 1), setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  pick_destination_reset(), install_page_reset();
  install_groups.assign(1, {file_record()});
  install_groups[0][0].sig_have = "NONE", install_groups[0][0].path = "a/f", install_groups[0][0].install = 1;
  page_content page;
  page_install(0, &page), dir.write("Desktop/Volarix 10 Demo/B/b.txt", "B");
  install_running = 1, page_pick_destination(1, &page);
  while (partial_install_deleting()) partial_install_step(1, "");
  for (const std::string& want :
       {"Install cancelled. " + copy.substr(0, copy.size() - 1) + " was kept: it holds " + copy +
            "B/, which this install did not write.\n\nThe folder 'Volarix 10 Demo' already exists",
        std::string("I will create the folder 'Volarix 10 Demox'")}) {
    page = page_content(), page_pick_destination(0, &page);
    EXPECT_TRUE(page.text.starts_with(want)) << page.text;
    ui_state.mouse_x = 700.0f, ui_state.mouse_y = 203.0f, ui_state.mouse_went_down = 1;  // in the name field
    page_pick_destination(0, &page), ui_state.mouse_went_down = 0, BTN_field_key('x', 0, 0);
  }
  setenv("HOME", home.c_str(), 1), unsetenv("XDG_DATA_HOME");
  install_page_reset(), pick_destination_reset(), BTN_fields_reset(), install_groups.clear(), ui_state = {};
}

}  // namespace
