// What an install leaves when a signal ends the program blocks no name unlisted.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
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

// A new install is refused inside a copy being deleted, this run's (which
// it locks) or a running installer's (which holds its lock), also reached
// through a link; a dead one's, one whose id went to another program, and a
// user's folder of that form are free. The copy a running install or Finish
// holds, link or not, stops this run's deletion.
TEST(PartialInstall, FenceAndGuardResolveLinks) {
  test_temp_dir dir;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  enum use { none, running, finish };
  const struct {
    long pid;  // whose hidden copy: 0 for this run's
    bool link, held;
    use in_use;
  } rows[] = {{0, false, true, running},     {0, true, true, finish},    {getppid(), false, true, none},
              {getppid(), true, true, none}, {gone, false, false, none}, {getppid(), false, false, none},
              {1, false, false, none},       {0, false, true, none}};
  for (const auto& r : rows) {
    const std::string n = std::to_string(&r - rows), copy = dir.path() + "Sim" + n + "/";
    test_make_dirs(copy + "x/y");
    std::string hidden =
        dir.path() + ".Sim" + n + ".deleting-" + std::to_string(r.pid ? r.pid : getpid()) + "/";
    if (r.pid) std::filesystem::rename(copy, hidden);
    else cancel(copy);
    const int lock = r.pid && r.held ? os_lock_dir(hidden) : -1;
    EXPECT_EQ(!r.pid && os_lock_dir(hidden) < 0, r.held && !r.pid) << n << ": not locked while deleted";
    const std::string reached = r.link ? dir.path() + "link" + n + "/" : hidden;
    if (r.link) std::filesystem::create_directory_symlink(hidden, reached.substr(0, reached.size() - 1));
    EXPECT_EQ(partial_install_holding(reached + "x/"), r.held ? hidden : "") << n;
    install_path = reached + "x/", install_running = r.in_use == running;
    current_page = r.in_use == finish ? page_finish : page_welcome;
    if (!r.pid) partial_install_step(30, install_copy_in_use());
    EXPECT_EQ(os_stat(hidden + "x/y").is_dir, r.pid || r.in_use != none) << n << ": the install in use";
    os_unlock_dir(lock);
    wizard_reset();
    install_running = 0;
  }
  unsetenv("XDG_DATA_HOME");
}

// The hidden name a cancelled copy takes is listed until it is gone, so a
// run killed while it deletes leaves no copy nobody knows of; a name taken,
// an empty folder included, is passed over with the reason. Cancel's status
// names the folder the user picked, not the hidden one.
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
      if (page.status != "Install cancelled. Deleting " + copy.substr(0, copy.size() - 1) + ".") return 3;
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

// A file system or a bind mount (same device) inside the copy or on it, and
// another run's install listed inside it before Cancel or while it is
// deleted (through a link), are left whole, logged and listed, as a link
// there is; the rest of the copy goes.
TEST(PartialInstall, DeletionStaysOnTheCopysFileSystem) {
  enum kind { tmpfs, bind, listed, listed_later };
  const struct {
    kind what;
    const char *at, *log;
    bool moved_aside;
  } rows[] = {{tmpfs, "m/", "m/ standing: another file system is mounted there", true},
              {tmpfs, "", ": another file system is mounted on it", false},
              {bind, "m/", "m/ standing: another file system is mounted there", true},
              {bind, "", ": another file system is mounted on it", false},
              {listed, "m/", "m/ standing: another install is listed there", false},
              {listed_later, "m/", "m/ standing: another install is listed there", true}};
  test_temp_dir dir;
  test_log_file log;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (const auto& r : rows) {
    const std::string name = "Sim" + std::to_string(&r - rows), copy = dir.path() + name + "/";
    test_make_dirs(copy + "m");
    test_make_dirs(dir.path() + "bound" + name);
    dir.write(name + "/gone/g", "x");
    const int status = test_run_child([&] {
      const std::string at = copy + r.at, link = dir.path() + "to" + name;
      if (r.what <= bind &&
          (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           (r.what == tmpfs
                ? mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k")
                : mount((dir.path() + "bound" + name).c_str(), at.c_str(), nullptr, MS_BIND, nullptr)) != 0))
        return 77;
      dir.write(name + "/" + r.at + "f", "keep");
      if (r.what == listed) register_folder(at);
      cancel(copy);
      if (r.what == listed_later) {
        std::filesystem::create_directory_symlink(aside(dir.path(), name), link);
        register_folder(link + "/m/");
      }
      while (partial_install_deleting()) partial_install_step(1, "");
      leave_partial_install(10, "");
      const std::string kept = r.moved_aside ? aside(dir.path(), name) : copy;
      return test_read_file(kept + r.at + "f") != "keep" ? 4 : *r.at && os_stat(kept + "gone").exists ? 5 : 0;
    });
    if (status == 77) {
      std::cout << "[  SKIPPED ] " << name << ": cannot mount here\n";
      continue;
    }
    EXPECT_EQ(status, 0) << name << " 4: what stays emptied, 5: the rest not deleted";
    EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
    const std::string kept = r.moved_aside ? aside(dir.path(), name) : copy;
    EXPECT_NE(test_read_file(dir.path() + "volarix_install_10.txt").find(kept), std::string::npos) << kept;
  }
  unsetenv("XDG_DATA_HOME");
}

// A list of installed copies that stands and cannot be read, as an ordinary
// user meets it, hides what is listed inside a cancelled copy: the copy stays
// where it stands, unmoved, and the page says why. Found at a later slice,
// the copy moved aside stays where it is then.
TEST(PartialInstall, AListThatCannotBeReadKeepsTheCopy) {
  enum kind { folder, link, no_read, no_dir };
  const struct {
    kind what;
    bool later;
  } rows[] = {{folder, false}, {link, false}, {no_read, false}, {no_dir, false}, {no_dir, true}};
  test_temp_dir dir;
  test_log_file log;
  for (const auto& r : rows) {
    const std::string name = "Sim" + std::to_string(&r - rows), copy = dir.path() + name + "/",
                      data = dir.path() + "data" + name + "/", list = data + "volarix_install_10.txt";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    dir.write(name + "/b/f", "B");
    if (!r.later) dir.write("data" + name + "/volarix_install_10.txt", copy + "b/\n");  // B is listed
    test_make_dirs(data);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      (void)!lchown(e.path().c_str(), 65534, 65534);
    (void)!chown(dir.path().c_str(), 65534, 65534);
    const std::string other = dir.write("other" + name, copy + "b/\n", 0);  // root's, when root
    if (r.what == folder) (void)!(unlink(list.c_str()) + mkdir(list.c_str(), 0700));
    if (r.what == link) (void)!(unlink(list.c_str()) + symlink(other.c_str(), list.c_str()));
    if (r.what == no_read) chmod(list.c_str(), 0);
    if (r.what == no_dir && !r.later) chmod(data.c_str(), 0);
    const int status = test_run_unprivileged([&] {
      install_path = copy, partial_install_made(copy);
      page_content page;
      const bool ended = confirm_cancel_install();
      if (r.later) chmod(data.c_str(), 0);
      while (partial_install_deleting()) partial_install_step(1, "");
      page_install(0, &page);
      leave_partial_install(10, "");
      log_stream.flush();
      return ended || quit_requested
                 ? 2
                 : page.status.find(" was kept: the list of installed") == std::string::npos;
    });
    chmod(data.c_str(), 0755);
    if (status < 0) GTEST_SKIP() << "root could not be dropped";
    EXPECT_EQ(status, 0) << name << " 1: the page, 2: the program ended without saying why";
    const std::string kept = r.later ? aside(dir.path(), name) : copy;
    EXPECT_EQ(test_read_file(kept + "b/f"), "B") << name;
    EXPECT_NE(
        log.text().find("WARNING: not deleting " + kept + ": the list of installed copies cannot be read ("),
        std::string::npos)
        << log.text();
  }
  unsetenv("XDG_DATA_HOME");
}

// Cancel deletes only what this run wrote: another install inside, which the
// list does not lead to, stays with the copy around it, and the page says why.
TEST(PartialInstall, CancelDeletesOnlyWhatItsRunWrote) {
  enum other { none, unlisted, listed_through_gone_link, listed_elsewhere };
  test_temp_dir dir;
  test_log_file log;
  for (const other r : {none, unlisted, listed_through_gone_link, listed_elsewhere}) {
    const std::string name = "Own" + std::to_string(r), copy = dir.path() + name + "/", b = copy + "sub/B/",
                      link = dir.path() + "to" + name, elsewhere = dir.path() + "elsewhere/";
    partial_install_reset(), partial_install_made(install_path = copy);
    install_job.chosen_platform = platform_ibm, set_install_filters(1, 0);
    install_groups = {{file_record()}};
    file_record& f = install_groups[0][0];
    f.path = "sub/f.txt", f.install = 1, f.sig_have = "NONE", f.sig_want = std::string(32, '0');
    setenv("XDG_DATA_HOME", elsewhere.c_str(), 1), test_make_dirs(elsewhere);
    if (r == listed_elsewhere) register_folder(b);
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ASSERT_EQ(make_install_folders(), 0) << r;
    ASSERT_EQ(expand_download(dir.write("a" + name, "A"), copy + "sub/f.txt"), 0) << r;
    dir.write(name + "/sub/.vlx_part_" + std::to_string(getpid()) + "_7", "");
    if (r != none) dir.write(name + "/sub/B/b.txt", "B");
    if (r == listed_through_gone_link)
      std::filesystem::create_directory_symlink(copy, link), register_folder(link + "/sub/B/"),
          remove(link.c_str());
    EXPECT_FALSE(confirm_cancel_install()) << r;
    while (partial_install_deleting()) partial_install_step(1, "");
    page_content page;
    page_install(0, &page);
    const std::string picked = copy.substr(0, copy.size() - 1), text = log.text();
    EXPECT_TRUE(test_read_file(b + "b.txt") == (r == none ? "" : "B") &&
                !os_stat(copy + "sub/f.txt").exists && !os_stat(copy + "Output").exists &&
                os_stat(copy).exists == (r != none) && aside(dir.path(), name).empty())
        << r;
    EXPECT_EQ(text.find("Moved the cancelled copy " + copy + " aside") == std::string::npos, r != none) << r;
    EXPECT_EQ(page.status, r == none ? "Install cancelled. Deleting " + picked + "."
                                     : "Install cancelled. " + picked + " was kept: it holds " + b +
                                           ", which this install did not write.");
    EXPECT_EQ(text.find("WARNING: not deleting " + copy + ": it holds " + b) != std::string::npos &&
                  text.find("Left " + b + " standing: this run did not write it") != std::string::npos,
              r != none);
  }
  unsetenv("XDG_DATA_HOME"), partial_install_reset();
}

}  // namespace
