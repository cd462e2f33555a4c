// What an install leaves when a signal ends the program blocks no name unlisted.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "installer/partial_install.h"
#include "installer/registered_installs.h"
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

// A copy this run made, cancelled: moved aside, its deletion begun.
void cancel(const std::string& copy) {
  install_path = copy;
  partial_install_made(copy);
  delete_partial_install();
}

// A new install is refused inside a copy being deleted, this run's or a
// running installer's, also reached through a link; a dead one's is free.
// An install in use there stops this run's deletion, link or not.
TEST(PartialInstall, FenceAndGuardResolveLinks) {
  test_temp_dir dir;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const struct {
    long pid;  // whose hidden copy: 0 for this run's
    bool link;
  } rows[] = {{0, false}, {0, true}, {getppid(), false}, {getppid(), true}, {gone, false}};
  for (const auto& r : rows) {
    const std::string n = std::to_string(&r - rows), copy = dir.path() + "Sim" + n + "/";
    test_make_dirs(copy + "x/y");
    std::string hidden =
        dir.path() + ".Sim" + n + ".deleting-" + std::to_string(r.pid ? r.pid : getpid()) + "/";
    if (r.pid) std::filesystem::rename(copy, hidden);
    else cancel(copy);
    const std::string reached = r.link ? dir.path() + "link" + n + "/" : hidden;
    if (r.link) std::filesystem::create_directory_symlink(hidden, reached.substr(0, reached.size() - 1));
    EXPECT_EQ(partial_install_holding(reached + "x/"), r.pid == gone ? "" : hidden) << n;
    if (!r.pid) partial_install_step(30, reached + "x/");
    EXPECT_TRUE(os_stat(hidden + "x/y").is_dir) << n << ": the install in use deleted";
    partial_install_reset();
  }
  unsetenv("XDG_DATA_HOME");
}

// The hidden name a cancelled copy takes is listed until it is gone, so a
// run killed while it deletes leaves no copy nobody knows of; a name taken,
// an empty folder included, is passed over with the reason. Cancel's status
// names the hidden folder.
TEST(PartialInstall, HiddenCopyListedWhileItStands) {
  const struct {
    int taken;  // hidden names already there (the first an empty folder)
    bool killed;
    const char* log;
  } rows[] = {{0, true, ".deleting-"},
              {1, false, "-2/ to delete it"},
              {100, false, "aside (every hidden name for it is taken)"}};
  test_temp_dir dir;
  test_log_file log;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (const auto& r : rows) {
    const std::string name = "Sim" + std::to_string(&r - rows), copy = dir.path() + name + "/";
    const int status = test_run_child([&] {
      const std::string hidden = dir.path() + "." + name + ".deleting-" + std::to_string(getpid());
      for (int n = 1; n <= r.taken; ++n)
        test_make_dirs(hidden + (n > 1 ? "-" + std::to_string(n) : "") + "/");
      test_make_dirs(copy + "a/b");
      install_path = copy, partial_install_made(copy);
      page_content page;
      if (confirm_cancel_install() || (page_install(0, &page), false)) return 2;
      const std::string now = r.taken > 1 ? copy.substr(0, copy.size() - 1) : hidden + (r.taken ? "-2" : "");
      if (page.status != "Install cancelled. Deleting " + now + ".") return 3;
      if (r.killed) raise(SIGKILL);
      while (partial_install_deleting()) partial_install_step(1, "");
      return os_stat(copy).exists || (r.taken && !os_stat(hidden).is_dir) ? 4 : 0;
    });
    EXPECT_EQ(status, r.killed ? 128 + SIGKILL : 0) << name << " 3: status line, 4: deletion";
    const std::string list = test_read_file(dir.path() + "volarix_install_10.txt"),
                      kept = aside(dir.path(), name);
    EXPECT_EQ(list.find("." + name + ".deleting-") != std::string::npos, r.killed) << list;
    EXPECT_TRUE(!r.killed || (!kept.empty() && list.find(kept) != std::string::npos)) << list;
    EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
  }
  unsetenv("XDG_DATA_HOME");
}

// A file system mounted inside the copy or on it is left whole, logged and
// listed, as a link there is.
TEST(PartialInstall, DeletionStaysOnTheCopysFileSystem) {
  const struct {
    const char *mount_at, *log;
  } rows[] = {{"m/", "m/ standing: another file system is mounted there"},
              {"", ": another file system is mounted on it"}};
  test_temp_dir dir;
  test_log_file log;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (const auto& r : rows) {
    const std::string name = "Sim" + std::to_string(&r - rows), copy = dir.path() + name + "/";
    test_make_dirs(copy + "m");
    const int status = test_run_child([&] {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", (copy + r.mount_at).c_str(), "tmpfs", 0, "size=64k") != 0)
        return 77;
      dir.write(name + "/" + r.mount_at + "f", "keep");
      cancel(copy);
      while (partial_install_deleting()) partial_install_step(1, "");
      leave_partial_install(10, "");
      return test_read_file(copy + r.mount_at + "f") == "keep" ||
                     os_stat(aside(dir.path(), name) + "m/f").exists
                 ? 0
                 : 4;
    });
    if (status == 77) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(status, 0) << name << ": the mounted file system emptied";
    EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
    const std::string kept = *r.mount_at ? aside(dir.path(), name) : copy;
    EXPECT_NE(test_read_file(dir.path() + "volarix_install_10.txt").find(kept), std::string::npos) << kept;
  }
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
