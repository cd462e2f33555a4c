// The wizard's own checks: install names, the proxy port, the list of
// installed copies and the disk query.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/install_job.h"
#include "installer/pick_destination.h"
#include "installer/prefs_dialog.h"
#include "installer/registered_installs.h"
#include "installer/wizard.h"
#include "platform/services.h"
#include "test_support.h"

namespace {

// Each name is judged alone: a length of 255 bytes passes and 256 fails, the three-byte string
// carries an embedded NUL, and only the exact names "." and ".." are refused, so "..x" passes.
TEST(InstallName, RefusedNames) {
  const struct {
    std::string name;
    bool ok;
  } cases[] = {{"Volarix 10 Demo", true}, {"", false},  {"   ", false},           {".", false},
               {"..", false},              {"a/b", false}, {std::string("a\0b", 3), false},
               {"tab\there", false},       {std::string(255, 'x'), true}, {std::string(256, 'x'), false},
               {"..x", true},              {"Démo", true}};
  for (const auto& c : cases) EXPECT_EQ(install_name_usable(c.name), c.ok) << c.name;
}

// Empty text gives 0 rather than -1; any other refused text gives -1. Refused texts include a sign
// other than '+', leading zeros, a leading space, "0" and anything above 65535.
TEST(ProxyPort, TextToNumber) {
  const struct {
    const char* text;
    int port;
  } cases[] = {{"", 0},       {"8080", 8080}, {"+8080", 8080}, {"-80", -1}, {"80a", -1},    {"+", -1},
               {"0", -1},     {"65535", 65535}, {"65536", -1}, {"000080", -1}, {"1", 1},     {" 80", -1}};
  for (const auto& c : cases) EXPECT_EQ(proxy_port_from_text(c.text), c.port) << c.text;
}

// XDG_DATA_HOME points at the temporary folder, so volarix_install_10.txt is read and written
// there; TearDown empties the shared globals for the next test.
class InstalledCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    install_path.clear();
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    install_path.clear();
    registered_installs.clear();
  }
  test_temp_dir dir_;
};

TEST_F(InstalledCopies, ReadsWholeLinesAndKeepsOnlyFoldersThatExist) {
  const std::string live = dir_.path() + "live/";
  test_make_dirs(live);
  const std::string deep = dir_.path() + std::string(3000, 'd') + "/";
  // The list holds live (with CRLF), a missing folder, a 3000-character line and live again;
  // expecting {live, live} shows the CR is stripped, missing folders are dropped, and duplicates
  // survive reading.
  dir_.write("volarix_install_10.txt", live + "\r\n" + dir_.path() + "gone/\n" + deep + "\n" + live + "\n");
  read_registered_installs();
  EXPECT_EQ(registered_installs, (std::vector<std::string>{live, live}));
}

TEST_F(InstalledCopies, RegistersEachFolderOnce) {
  install_path = dir_.path() + "A/";
  register_install_folder();
  register_install_folder();
  install_path = dir_.path() + "a/";
  register_install_folder();
  // The second registration of A adds nothing, but "a" gets its own line, so folders are compared
  // case-sensitively.
  EXPECT_EQ(test_read_file(dir_.path() + "volarix_install_10.txt"), dir_.path() + "A/\n" + dir_.path() + "a/\n");
}

TEST(DiskSpace, AsksTheNearestFolderThatExists) {
  test_temp_dir dir;
  uint64_t total = 0, free_bytes = 0;
  // The folder does not exist yet, yet the query succeeds and reports a nonzero total.
  EXPECT_EQ(disk_space_query(dir.path() + "not/yet/made/", total, free_bytes), 0);
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(path_taken(dir.path()));
  EXPECT_FALSE(path_taken(dir.path() + "not/"));
  dir.write("file", "x");
  // A plain file with a trailing slash still counts as taken.
  EXPECT_TRUE(path_taken(dir.path() + "file/"));
}

TEST(DiskSpace, AFailingQueryIsLoggedOncePerFolder) {
  pick_destination_reset();
  test_log_file log;
  const struct {
    const char* install_path;
    size_t lines;  // warnings logged so far
  } frames[] = {{"no-such-relative/a/", 1}, {"no-such-relative/a/", 1}, {"no-such-relative/a/", 1},
                {"no-such-relative/b/", 2}, {"no-such-relative/b/", 2}, {"no-such-relative/a/", 3}};
  for (const auto& f : frames) {
    install_path = f.install_path;
    EXPECT_EQ(check_disk_space("enough", "too little"), 1) << "an unreadable disk lets the user go on";
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find("could not read the free disk space"); at != std::string::npos;
         at = text.find("could not read the free disk space", at + 1))
      ++n;
    EXPECT_EQ(n, f.lines) << f.install_path;
  }
  install_path.clear();
  pick_destination_reset();
}

// An install refused for its folder goes back to Pick Destination with the
// folder alert, raised once, whether the plan or the folder routine refused.
TEST(InstallStart, ARefusedFolderIsAlertedOnceOnTheWayBack) {
  test_temp_dir dir;
  const std::string below_file = dir.write("plain", "x") + "/Volarix 10 Demo/";
  for (const std::string& path : {std::string("Volarix 10 Demo/"), below_file}) {
    test_alerts().clear();
    install_running = 0;
    install_path = path;
    page_content page;
    EXPECT_EQ(page_install(0, &page), 1) << path;
    EXPECT_EQ(page.next, page_pick_destination) << path;
    ASSERT_EQ(test_alerts().size(), 1u) << path;
    // rfind at position 0 tests that line1 starts with the text.
    EXPECT_EQ(test_alerts()[0].line1.rfind("I am unable to install or update Volarix.", 0), 0u);
    EXPECT_EQ(test_alerts()[0].line3, "Install Location: " + path);
  }
  // Neither refusal may leave an install marked as running.
  EXPECT_EQ(install_running, 0);
  install_path.clear();
}

}  // namespace
