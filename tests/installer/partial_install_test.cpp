// What an install leaves when a signal ends the program blocks no name unlisted.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "installer/partial_install.h"
#include "installer/wizard.h"
#include "os/os_file.h"
#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/UTL_clock.h"
#include "test_support.h"

// The pages' question, answered Cancel.
int confirm_two_choices(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&) {
  return 1;
}

namespace {

// Where a cancelled copy was moved aside to ("" when it was not).
std::string aside(const std::string& dir, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("." + name + ".deleting-")) return e.path().string() + "/";
  return "";
}

// The Install page's first frame makes some or all folders (without a server
// it then ends), or a signal stops it at the first; Cancel's deletion gives
// way to a signal. What is left (with what a row adds) goes or is listed.
TEST(PartialInstall, ATreeLeftByASignalDoesNotBlockTheName) {
  const struct {
    bool cancel;
    std::string made, strange_file;
    double seconds;
    bool stays;
  } rows[] = {{true, "", "", 0.0, true},
              {false, "a/b/c/", "", 10.0, false},
              {false, "a/b/c/", "", 0.0, true},
              {false, "a/b/", "a/keep.txt", 10.0, true}};
  test_temp_dir dir;
  test_log_file log;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (const auto& r : rows) {
    SCOPED_TRACE(&r - rows);
    const std::string copy = dir.path() + "Sim" + std::to_string(&r - rows) + "/";
    const int status = test_run_child([&] {
      os_catch_quit_signals();
      if (!r.cancel) raise(SIGTERM);
      install_path = copy, install_job.chosen_platform = platform_ibm;
      set_install_filters(1, 0);
      for (int c = 0; c < (r.cancel ? 10 : 1); ++c) {
        install_groups.push_back({file_record()});
        file_record& f = install_groups.back()[0];
        f.path = "c" + std::to_string(c) + "/" + (r.cancel ? std::string(200, 'd') : "d");
        for (size_t at = 1; at < f.path.size(); at += 2) f.path[at] = '/';
        f.path += "/f.txt", f.install = 1, f.sig_have = "NONE", f.sig_want = std::string(32, '0');
      }
      page_content page;
      page_install(0, &page);
      const double start = UTL_app_clock();
      if (!r.cancel) test_make_dirs(copy + r.made);
      if (!r.strange_file.empty()) dir.write(copy.substr(dir.path().size()) + r.strange_file, "keep");
      if (r.cancel && (confirm_cancel_install() || !partial_install_deleting() || raise(SIGTERM))) return 10;
      if (r.cancel) partial_install_step(0, "");
      leave_partial_install(r.seconds, "");
      return quit_requested || os_quit_signal() ? UTL_app_clock() - start < r.seconds + 1.0 ? 0 : 12 : 11;
    });
    ASSERT_EQ(0, status);
    // A cancelled copy leaves its name at once and is deleted under a hidden one.
    const std::string kept = r.cancel ? aside(dir.path(), "Sim0") : copy;
    EXPECT_FALSE(r.cancel && os_stat(copy).exists);
    const bool left = os_stat(kept).exists;
    EXPECT_EQ(r.stays, left);
    EXPECT_EQ(r.stays, test_read_file(dir.path() + "volarix_install_10.txt").find(kept) != std::string::npos);
    if (!r.strange_file.empty()) {
      EXPECT_EQ("keep", test_read_file(copy + r.strange_file));
    }
    if (left) {
      EXPECT_NE(log.text().find("Left " + kept + " undeleted"), std::string::npos) << log.text();
    }
    if (left && r.cancel) {
      EXPECT_NE(log.text().find("Stopped deleting " + kept), std::string::npos);
    }
  }
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
