// The list of installed copies: what it keeps, and how an entry goes in.
#include "installer/registered_installs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "engine/install_job.h"
#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {
// The data folder, where the list lives, is a fresh one for every test.
struct RegisteredInstalls : ::testing::Test {
  test_temp_dir work;
  const std::string list = work.path() + "volarix_install_10.txt";
  // The old value is read when the fixture is built, before SetUp replaces it, and copied into
  // saved because setenv may overwrite the string getenv returned.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  void SetUp() override { setenv("XDG_DATA_HOME", work.path().c_str(), 1); }
  // A test run without XDG_DATA_HOME gets it unset again rather than set to an empty value.
  void TearDown() override { old ? setenv("XDG_DATA_HOME", saved.c_str(), 1) : unsetenv("XDG_DATA_HOME"); }
};

// What stands at a name, without reading a pipe.
std::string fingerprint(const std::string& path) {
  // With true a link is described as itself, not its target, as the is_link check further down
  // relies on.
  const os_stat_info at = os_stat(path, true);
  std::ostringstream out;
  out << at.exists << at.is_link << at.is_dir << ' ' << std::oct << at.mode;
  // Contents are read only for a regular file, so a pipe is never opened and the comparison cannot
  // block; any change to kind, link, mode or text changes the string.
  return out.str() + (at.is_file ? test_read_file(path) : "");
}
}  // namespace

TEST_F(RegisteredInstalls, KeepsExistingFoldersAndPassesOverAPipe) {
  install_path = work.path() + "copy/";
  test_make_dirs(install_path);
  // The lines cover a CRLF ending, a missing folder, a blank line, a duplicate and a last line
  // with no newline.
  work.write("volarix_install_10.txt",
             install_path + "\r\n/no/such/\n\n" + install_path + "\n" + install_path);
  read_registered_installs();
  // Three entries come back: the CR is stripped, the missing folder and blank line are dropped,
  // duplicates are kept and the unterminated last line still counts.
  EXPECT_EQ(registered_installs, std::vector<std::string>(3, install_path));
  unlink(list.c_str());
  ASSERT_EQ(0, mkfifo(list.c_str(), 0600));
  // A pipe replaces the file; reading it must return an empty list without waiting for a writer.
  read_registered_installs();  // a pipe at the name holds nothing up
  EXPECT_TRUE(registered_installs.empty());
}

TEST_F(RegisteredInstalls, ALinkToTheUsersFileIsReadAndWrittenThroughIt) {
  const std::string first = work.path() + "first/", second = work.path() + "second/";
  test_make_dirs(first);
  test_make_dirs(second);
  const std::string target = work.write("dotfiles/installs.txt", first + "\n", 0640);
  ASSERT_EQ(0, symlink(target.c_str(), list.c_str()));
  install_path = second;
  // Registering the same folder twice adds it only once, as the expected contents show.
  register_install_folder();
  register_install_folder();
  EXPECT_TRUE(os_stat(list, true).is_link);
  // The link survives and the target keeps its 0640 mode, so the entry was written into the
  // target, not into a new file renamed over the link.
  EXPECT_EQ(test_read_file(target), first + "\n" + second + "\n");
  EXPECT_EQ(os_stat(target).mode, 0640u);
  read_registered_installs();
  EXPECT_EQ(registered_installs, (std::vector<std::string>{first, second}));
}

TEST_F(RegisteredInstalls, AListThatIsNotTheUsersWritablePlainFileIsNeverReplaced) {
  const std::string gone = work.path() + "gone.txt";
  const struct {
    const char* name;
    std::function<void()> make;
    bool drop_root;  // root reads and writes any file: these need another user
  } rows[] = {
      {"a named pipe", [&] { mkfifo(list.c_str(), 0600); }, false},
      {"a folder", [&] { mkdir(list.c_str(), 0755); }, false},
      {"a dangling link", [&] { symlink(gone.c_str(), list.c_str()); }, false},
      {"an unreadable list", [&] { work.write("volarix_install_10.txt", "/a/\n", 0200); }, true},
      {"a read-only list", [&] { work.write("volarix_install_10.txt", "/a/\n", 0444); }, true},
  };
  install_path = work.path() + "copy/";
  for (const auto& r : rows) {
    // The previous row's object is cleared; whichever call does not match its kind simply fails.
    rmdir(list.c_str()), unlink(list.c_str());
    r.make();
    if (r.drop_root && geteuid() == 0)
      (void)!chown(list.c_str(), 65534, 65534), (void)!chown(work.path().c_str(), 65534, 65534);
    const std::string before = fingerprint(list);
    test_log_file log;
    auto body = [] { return register_install_folder(), log_stream.flush(), 0; };
    // A negative result means root could not be dropped, and the row is skipped; the direct body
    // always returns 0.
    if (r.drop_root ? test_run_unprivileged(body) < 0 : body() != 0) continue;  // root could not be dropped
    EXPECT_EQ(fingerprint(list), before) << r.name;
    // Each row must leave the object untouched and log the refusal with the list's path.
    EXPECT_NE(log.text().find("could not append registration file: " + list + "\n"), std::string::npos)
        << r.name;
  }
}

TEST_F(RegisteredInstalls, WithoutALockOrATemporaryTheEntryIsAppended) {
  const struct {
    const char* name;
    const char* before;  // the list as it stood
    bool linked;         // a link at the list's name to dotfiles/installs.txt
    std::function<void(const std::string& lock)> make;
  } rows[] = {
      {"a folder at the lock's name", "/a/\n", false, [](const std::string& l) { mkdir(l.c_str(), 0755); }},
      {"a pipe at the lock's name", "/a/", false, [](const std::string& l) { mkfifo(l.c_str(), 0600); }},
      {"a link into a folder closed to writes", "/a/\n", true, [](const std::string&) {}},
  };
  install_path = work.path() + "copy/";
  for (const auto& r : rows) {
    test_temp_dir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::string name = data.path() + "volarix_install_10.txt", dots = data.path() + "dotfiles";
    const std::string file =
        data.write(r.linked ? "dotfiles/installs.txt" : "volarix_install_10.txt", r.before);
    // In the linked row the data folder holds only a link; the real file sits in dotfiles.
    if (r.linked) (void)!symlink(file.c_str(), name.c_str());
    const std::string lock = data.path() + ".volarix_install_10.txt.lock";
    r.make(lock);
    // Root makes a temporary in any folder: the registration runs as another user.
    for (const std::string& p : {data.path(), dots, file, lock}) (void)!lchown(p.c_str(), 65534, 65534);
    // dotfiles is closed to writes so no temporary can be made beside the linked file; it is
    // reopened below so the folder can be removed.
    chmod(dots.c_str(), 0555);
    test_log_file log;
    const int rc = test_run_unprivileged([] { return register_install_folder(), log_stream.flush(), 0; });
    chmod(dots.c_str(), 0755);
    if (rc < 0) continue;  // root could not be dropped
    std::string want = r.before;
    // A list without a final newline, such as "/a/", gets one before the new entry: "/a/\n" then
    // install_path and "\n".
    if (want.back() != '\n') want += '\n';
    EXPECT_EQ(test_read_file(file), want + install_path + "\n") << r.name;
    EXPECT_EQ(log.text().find("could not append"), std::string::npos) << r.name;
  }
}

TEST_F(RegisteredInstalls, RegistrationsAtTheSameMomentAreAllKept) {
  constexpr int processes = 8, each = 25;
  // The workers end on their own: a registration waits a bounded time.
  EXPECT_EQ(test_run_child([&] {
              for (int p = 0; p < processes; ++p)
                if (fork() == 0) {
                  for (int i = 0; i < each; ++i) {
                    install_path = work.path() + std::to_string(p) + "_" + std::to_string(i) + "/";
                    register_install_folder();
                  }
                  _exit(0);
                }
              // The loop reaps every worker until wait reports that none are left.
              while (wait(nullptr) > 0) {
              }
              return 0;
            }),
            0);
  std::istringstream lines(test_read_file(list));
  std::set<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.insert(line);
  // Every one of the 200 lines must survive, so no concurrent append overwrote another.
  EXPECT_EQ(entries.size(), static_cast<size_t>(processes * each));
}

// No stamp stands for a list changed in the last seconds (a same-sized rewrite
// too); one renamed over or made read-only is told apart with its old time.
TEST_F(RegisteredInstalls, TheStampMovesWithEveryChange) {
  // The first change rewrites the list at the same size, four bytes, so size alone cannot tell the
  // lists apart.
  const std::function<void()> changes[] = {[&] { work.write("volarix_install_10.txt", "/b/\n"); },
                                           [&] { std::filesystem::rename(work.write("t", "/b/\n"), list); },
                                           [&] { chmod(list.c_str(), 0444); }};
  // The same fixed past time is set for both access and modification.
  const timespec long_ago[2] = {{1000000000, 5}, {1000000000, 5}};
  for (size_t n = 0; n < std::size(changes); ++n) {
    work.write("volarix_install_10.txt", "/a/\n"), utimensat(AT_FDCWD, list.c_str(), long_ago, 0);
    const std::string before = installs_list_stamp();
    // The stamp must be non-empty and the same on two reads of an unchanged list.
    EXPECT_FALSE(before.empty() || before != installs_list_stamp()) << n;
    changes[n]();
    EXPECT_NE(installs_list_stamp(), before) << n << ": changed now";
    utimensat(AT_FDCWD, list.c_str(), long_ago, 0);
    // Once backdated, the same-sized rewrite (n 0) may share the old stamp; a rename or a chmod
    // must still differ.
    EXPECT_TRUE(n == 0 || installs_list_stamp() != before) << n;
  }
}
