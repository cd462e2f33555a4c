// Install folders: parents of the install folder, folders of the files to
// install, user folders, things in the way and missing permission.
#include "engine/install_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "os/os_file.h"
#include "os/os_proc.h"
#include "platform/FILE_globals.h"
#include "platform/error_text.h"
#include "test_support.h"

namespace {

// True only when stat succeeds and the entry is a directory. A regular file at the path gives
// false, as does no entry at all, which lets the tests tell a made folder from something in the
// way.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds a one-record group. The record is marked for install and is for platform 0 unless the
// caller says otherwise, and it carries a 32-character placeholder signature.
install_group to_install(const std::string& path, int install = 1, int platform = 0) {
  file_record r;
  r.path = path;
  r.install = install;
  r.platform = platform;
  r.sig_want = "0123456789abcdef0123456789abcdef";
  return {r};
}

class InstallFolders : public ::testing::Test {
 protected:
  // The groups, the chosen platform and the filters are globals shared with the other install
  // tests, so TearDown puts each of them back.
  void SetUp() override {
    test_alerts().clear();
    install_groups.clear();
    install_job.chosen_platform = platform_ibm;
    set_install_filters(1, 0);
    // The parent "Games" does not exist yet, so the parents of the install folder must be made
    // too. The trailing slash lets the expectations append relative names directly.
    install_path = work.path() + "Games/Sim 10/";
  }
  void TearDown() override {
    install_groups.clear();
    install_job.chosen_platform = 0;
    set_install_filters(1, 1);
  }
  test_temp_dir work;
};

TEST_F(InstallFolders, MakesTheInstallPathFileFoldersAndUserFolders) {
  // Marked records for this platform get their folders, including a three-level chain. The
  // unmarked record and the other-platform record must leave no folder behind.
  install_groups = {to_install("Resources/a/x.txt"), to_install("Resources/b.txt"),
                    to_install("Missing/never.txt", 0),       // not marked: no folder
                    to_install("Mac/only.txt", 1, 1),          // another platform
                    to_install("Deep/er/still/f.txt")};
  ASSERT_EQ(0, make_install_folders());
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_TRUE(is_dir(work.path() + "Games"));
  EXPECT_TRUE(is_dir(install_path));
  EXPECT_TRUE(is_dir(install_path + "Resources/a"));
  EXPECT_TRUE(is_dir(install_path + "Deep/er/still"));
  EXPECT_FALSE(is_dir(install_path + "Missing"));
  EXPECT_FALSE(is_dir(install_path + "Mac"));
  // These user folders are made whatever the groups hold.
  for (const char* sub : {"Output", "Output/FMS plans", "Output/logbooks", "Output/replays",
                          "Output/situations", "Output/preferences", "Resources"}) {
    EXPECT_TRUE(is_dir(install_path + sub)) << sub;
  }
  // A second run finds everything there: no error.
  EXPECT_EQ(0, make_install_folders());
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(InstallFolders, DoubledSeparatorsInTheInstallPath) {
  // Empty components between doubled slashes collapse, so the user folders land in a/b.
  install_path = work.path() + "a//b//";
  ASSERT_EQ(0, make_install_folders());
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_TRUE(is_dir(work.path() + "a/b/Output/replays"));
}

TEST_F(InstallFolders, AFileInTheWayOfAFileFolderStopsWithAnAlert) {
  // A regular file named Resources blocks the folder the record needs. The alert text is pinned
  // exactly: line3 has a space after the colon, while line4 has none and gives the folder without
  // a trailing slash.
  work.write("Games/Sim 10/Resources", "a file where a folder must go");
  install_groups = {to_install("Resources/a/x.txt")};
  EXPECT_EQ(ENOTDIR, make_install_folders());
  ASSERT_EQ(1u, test_alerts().size());
  const test_alert& a = test_alerts()[0];
  EXPECT_EQ(t_continue, a.code);
  EXPECT_EQ(181, a.source_line);
  EXPECT_EQ("Error: " + error_text(ENOTDIR), a.line2);
  EXPECT_EQ("Install Location: " + install_path, a.line3);
  EXPECT_EQ("Install Path:" + install_path + "Resources", a.line4);
  // No Output folder shows that file folders come before user folders and that a failure stops
  // everything after it.
  EXPECT_FALSE(is_dir(install_path + "Output"));  // stopped before the user folders
}

TEST_F(InstallFolders, AFileInTheWayOfTheInstallFolderOrAUserFolder) {
  // A file named Games blocks a parent of the install folder. The alert names that parent, not the
  // install folder.
  work.write("Games", "file");
  EXPECT_EQ(ENOTDIR, make_install_folders());
  ASSERT_EQ(1u, test_alerts().size());
  EXPECT_EQ("Install Path:" + work.path() + "Games", test_alerts()[0].line4);

  // A user folder that cannot be made is reported and passed over.
  test_alerts().clear();
  // A blocked user folder is not fatal: the call still returns 0, its alert names the folder with
  // a trailing slash, and the other user folders are still made.
  install_path = work.path() + "Other/";
  work.write("Other/Output", "file");
  EXPECT_EQ(0, make_install_folders());
  EXPECT_GE(test_alerts().size(), 1u);
  EXPECT_EQ("Install Path:" + install_path + "Output/", test_alerts()[0].line4);
  EXPECT_TRUE(is_dir(install_path + "Resources"));
}

TEST_F(InstallFolders, RefusesAnInstallPathOutsideTheRules) {
  // The rejected inputs are a relative path, a path whose ".." climbs out of the work folder, and
  // a drive-letter path. Each gives EINVAL with exactly one alert and creates nothing.
  for (std::string bad : {std::string("relative/Sim 10/"), work.path() + "a/../../b/", std::string("C:/Games/")}) {
    test_alerts().clear();
    install_path = bad;
    EXPECT_EQ(EINVAL, make_install_folders()) << bad;
    ASSERT_EQ(1u, test_alerts().size());
    EXPECT_EQ("Install Location: " + bad, test_alerts()[0].line3);
  }
  EXPECT_FALSE(is_dir(work.path() + "b"));
}

TEST_F(InstallFolders, HostileRecordPathsMakeNoFolder) {
  // "../../outside" would resolve to the work folder itself and is skipped without an error. The
  // sibling record still gets its folder.
  install_groups = {to_install("../../outside/x.txt"), to_install("Fine/y.txt")};
  ASSERT_EQ(0, make_install_folders());
  EXPECT_FALSE(is_dir(work.path() + "outside"));
  EXPECT_TRUE(is_dir(install_path + "Fine"));
}

TEST_F(InstallFolders, ReadOnlyParentReportsTheSystemError) {
  // The work folder is opened to 0755 so the unprivileged child can reach "locked". That folder is
  // set to 0555, so the child cannot create "Sim 10" inside it.
  chmod(work.path().c_str(), 0755);  // the child must reach the locked folder
  test_make_dirs(work.path() + "locked");
  chmod((work.path() + "locked").c_str(), 0555);
  install_path = work.path() + "locked/Sim 10/";
  std::string expected_line2 = "Error: " + error_text(EACCES);
  // Each nonzero return marks which check failed in the child. A status of -1 means privileges
  // could not be dropped, which happens when running as root is unavoidable, so the test is
  // skipped.
  int status = test_run_unprivileged([&]() {
    test_alerts().clear();
    int e = make_install_folders();
    if (e != EACCES) return 10;
    if (test_alerts().size() != 1) return 11;
    if (test_alerts()[0].line2 != expected_line2) return 12;
    if (test_alerts()[0].line4 != "Install Path:" + install_path.substr(0, install_path.size() - 1)) return 13;
    return 0;
  });
  if (status == -1) GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(0, status);
}

TEST_F(InstallFolders, ARunHoldsItsFolderAndClearsWhatDeadRunsLeft) {
  // The forked child exits at once and is reaped, so its process id names a dead run. getppid()
  // supplies the id of a process that is still alive.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(getppid()), temp = work.path() + "tmp/";
  for (const std::string& f : {d + "-aaaaaa/0.zip", live + "-bbbbbb/0.zip", std::string("cccccc/0.zip")})
    work.write("tmp/volarix-" + f, "x");
  // Only "volarix-<pid>-..." folders whose pid is dead are removed. Live ones are kept, and so are
  // names without a pid.
  remove_dead_download_folders(temp);
  EXPECT_FALSE(is_dir(temp + "volarix-" + d + "-aaaaaa"));
  EXPECT_TRUE(is_dir(temp + "volarix-" + live + "-bbbbbb"));
  EXPECT_TRUE(is_dir(temp + "volarix-cccccc")) << "a name without a process id is not judged";
  ASSERT_EQ(0, make_install_folders());
  EXPECT_TRUE(install_folder_made_here());
  // While this run holds the install folder, a second lock attempt on it fails.
  EXPECT_LT(os_lock_dir(install_path), 0) << "another run could take it";
  release_install_folder();
  work.write("Games/Sim 10/Resources/.vlx_part_" + d + "_3", "x");
  work.write("Games/Sim 10/.vlx_part_" + live + "_4", "x");
  // With the folder locked elsewhere, the call returns EWOULDBLOCK and raises no alert. Once the
  // lock is released, the leftover part file of the dead pid is cleared and the live pid's is
  // kept.
  const int other = os_lock_dir(install_path);
  EXPECT_EQ(EWOULDBLOCK, make_install_folders());
  EXPECT_TRUE(test_alerts().empty()) << "refused like a folder that exists, without an alert";
  os_unlock_dir(other);
  EXPECT_EQ(0, make_install_folders());
  EXPECT_FALSE(install_folder_made_here()) << "it stood already";
  EXPECT_FALSE(os_stat(install_path + "Resources/.vlx_part_" + d + "_3").exists);
  EXPECT_TRUE(os_stat(install_path + ".vlx_part_" + live + "_4").exists);
}

}  // namespace

// The install folder may sit deeper than any one path the system takes;
// only the path below it is bounded.
TEST_F(InstallFolders, AnInstallFolderBeyondTheSystemLimitStillGetsItsFolders) {
  // deep_rel is 2000 levels of "d/", about 4000 bytes. The 40 components of 121 bytes push
  // install_path past 4096 bytes, the usual Linux PATH_MAX.
  std::string deep_rel;
  while (deep_rel.size() < 4000) deep_rel += "d/";
  // 'a' + i % 26 cycles through the letters so that neighbouring components differ.
  for (int i = 0; i < 40; ++i) install_path += std::string(120, 'a' + i % 26) + "/";
  ASSERT_GT(install_path.size(), 4096u);
  install_groups = {to_install("Resources/a/x.txt"), to_install(deep_rel + "f.txt")};
  ASSERT_EQ(0, make_install_folders());
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_TRUE(install_folder_made_here());
  for (const std::string& sub : {std::string("Resources/a"), deep_rel, std::string("Output/preferences")})
    EXPECT_TRUE(os_stat(install_path + sub).is_dir) << sub.substr(0, 40);
  release_install_folder();
}

// A call without time left still makes one folder level; the next calls go
// on from there, and a folder in the way stops them like one call.
TEST_F(InstallFolders, FoldersMadeOverManyCalls) {
  // Each row gives the number of chains c0..c(n-1), the levels below each chain, an optional file
  // that blocks a chain, the expected final result, and how many chains must exist in full
  // afterwards.
  std::string deep;
  for (int l = 0; l < 300; ++l) deep += "d/";
  const struct {
    int chains;
    std::string below, in_the_way;
    int result, made;
  } rows[] = {{1, "", "", 0, 1}, {5, deep, "", 0, 5}, {5, deep, "c3", ENOTDIR, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.chains);
    test_alerts().clear();
    install_groups.clear();
    // &row - rows is the row's index, so every row works in its own folder: Sim0, Sim1 or Sim2.
    install_path = work.path() + "Sim" + std::to_string(&row - rows) + "/";
    if (!row.in_the_way.empty()) work.write("Sim" + std::to_string(&row - rows) + "/" + row.in_the_way, "x");
    for (int i = 0; i < row.chains; ++i)
      install_groups.push_back(to_install("c" + std::to_string(i) + "/" + row.below + "f.txt"));
    // A budget of 0 lets each call make one folder level and then return folders_in_progress.
    // After the first call only c0 exists, with no deeper level and no user folders yet.
    int e = make_install_folders(0), calls = 1;
    if (row.chains > 1) {
      EXPECT_EQ(folders_in_progress, e);
      EXPECT_TRUE(install_folders_under_way());
      EXPECT_TRUE(is_dir(install_path + "c0"));
      EXPECT_FALSE(is_dir(install_path + "c0/d"));
      EXPECT_FALSE(is_dir(install_path + "Output"));
    }
    // levels is an upper bound on the calls needed. Row 2 gives 5 × (1 + 600/2) = 1505, and the
    // loop stops there even if the calls never finish.
    const int levels = row.chains * (1 + static_cast<int>(row.below.size() / 2));
    while (e == folders_in_progress && calls <= levels) e = make_install_folders(0), ++calls;
    EXPECT_EQ(row.result, e);
    EXPECT_FALSE(install_folders_under_way());
    EXPECT_EQ(row.result == 0, is_dir(install_path + "Output/preferences"));
    EXPECT_EQ(row.result == 0 ? 0u : 1u, test_alerts().size());
    for (int i = 0; i < row.made; ++i)
      EXPECT_TRUE(is_dir(install_path + "c" + std::to_string(i) + "/" + row.below)) << i;
    release_install_folder();
  }
}

TEST_F(InstallFolders, ASignalToEndStopsTheFolderMaking) {
  install_groups = {to_install("Resources/a/x.txt")};
  const std::string folder = install_path + "Resources";
  // The quit handlers are installed in a child, so the test process keeps its own signal state.
  // SIGTERM is raised before the call, which must return EINTR, set quit_requested and make no
  // folder.
  const int status = test_run_child([&] {
    os_catch_quit_signals();
    raise(SIGTERM);
    const int e = make_install_folders();
    return e == EINTR && quit_requested && !is_dir(folder) ? 0 : 10;
  });
  EXPECT_EQ(0, status);
}
