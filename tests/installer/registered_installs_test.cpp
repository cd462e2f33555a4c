// The list of installed copies: what it keeps, and how an entry goes in.
#include "installer/registered_installs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>

#include "engine/install_job.h"
#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {
// The data folder, where the list lives, is a fresh one for every test.
class RegisteredInstalls : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("XDG_DATA_HOME", work_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  test_temp_dir work_;
  const std::string list_ = work_.path() + "volarix_install_10.txt";
  std::string saved_;
  bool had_ = false;
};

// What stands at a name, without reading a pipe.
std::string fingerprint(const std::string& path) {
  const os_stat_info at = os_stat(path, true);
  std::ostringstream out;
  out << at.exists << at.is_link << at.is_dir << at.is_file << ' ' << std::oct << at.mode;
  if (at.is_file) out << ' ' << test_read_file(path);
  return out.str();
}
}  // namespace

TEST_F(RegisteredInstalls, KeepsExistingFoldersAndPassesOverAPipe) {
  install_path = work_.path() + "copy/";
  test_make_dirs(install_path);
  work_.write("volarix_install_10.txt",
              install_path + "\r\n/no/such/\n\n" + install_path + "\n" + install_path);
  read_registered_installs();
  EXPECT_EQ(registered_installs, std::vector<std::string>(3, install_path));
  unlink(list_.c_str());
  ASSERT_EQ(0, mkfifo(list_.c_str(), 0600));
  read_registered_installs();  // a pipe at the name holds nothing up
  EXPECT_TRUE(registered_installs.empty());
}

TEST_F(RegisteredInstalls, ALinkToTheUsersFileIsReadAndWrittenThroughIt) {
  const std::string first = work_.path() + "first/", second = work_.path() + "second/";
  test_make_dirs(first);
  test_make_dirs(second);
  const std::string target = work_.write("dotfiles/installs.txt", first + "\n", 0640);
  ASSERT_EQ(0, symlink(target.c_str(), list_.c_str()));
  install_path = second;
  register_install_folder();
  register_install_folder();
  EXPECT_TRUE(os_stat(list_, true).is_link);
  EXPECT_EQ(test_read_file(target), first + "\n" + second + "\n");
  EXPECT_EQ(os_stat(target).mode, 0640u);
  read_registered_installs();
  EXPECT_EQ(registered_installs, (std::vector<std::string>{first, second}));
}

TEST_F(RegisteredInstalls, AListThatIsNotTheUsersWritablePlainFileIsNeverReplaced) {
  struct row {
    const char* name;
    std::function<void(const std::string&)> make;
    bool drop_root;  // root reads and writes any file: these need another user
  };
  const std::string gone = work_.path() + "gone.txt";
  const row rows[] = {
      {"a named pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, false},
      {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, false},
      {"a dangling link", [&](const std::string& p) { symlink(gone.c_str(), p.c_str()); }, false},
      {"an unreadable list",
       [&](const std::string&) { work_.write("volarix_install_10.txt", "/a/\n", 0200); }, true},
      {"a read-only list", [&](const std::string&) { work_.write("volarix_install_10.txt", "/a/\n", 0444); },
       true},
  };
  install_path = work_.path() + "copy/";
  for (const row& r : rows) {
    rmdir(list_.c_str());
    unlink(list_.c_str());
    r.make(list_);
    if (r.drop_root && geteuid() == 0)
      (void)!chown(list_.c_str(), 65534, 65534), (void)!chown(work_.path().c_str(), 65534, 65534);
    const std::string before = fingerprint(list_);
    test_log_file log;
    auto body = [] {
      register_install_folder();
      log_stream.flush();
      return 0;
    };
    if (r.drop_root) {
      if (test_run_unprivileged(body) < 0) continue;  // root could not be dropped
    } else {
      body();
    }
    EXPECT_EQ(fingerprint(list_), before) << r.name;
    EXPECT_NE(log.text().find("WARNING: could not append registration file: " + list_ + "\n"),
              std::string::npos)
        << r.name;
  }
}

TEST_F(RegisteredInstalls, RegistrationsAtTheSameMomentAreAllKept) {
  constexpr int processes = 8, each = 25;
  int gate[2];
  ASSERT_EQ(0, pipe(gate));
  std::fflush(nullptr);
  std::set<pid_t> running;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start when the gate closes
      for (int i = 0; i < each; ++i) {
        install_path = work_.path() + "copy" + std::to_string(p) + "_" + std::to_string(i) + "/";
        register_install_folder();
      }
      _exit(0);
    }
    if (pid > 0) running.insert(pid);
  }
  close(gate[0]);
  close(gate[1]);
  int failed = 0;
  const bool ended = test_wait_until(
      [&] {
        for (auto it = running.begin(); it != running.end();) {
          int st = 0;
          if (waitpid(*it, &st, WNOHANG) != *it) {
            ++it;
            continue;
          }
          failed += !WIFEXITED(st) || WEXITSTATUS(st) != 0;
          it = running.erase(it);
        }
        return running.empty();
      },
      120);
  for (pid_t pid : running) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(failed, 0);
  std::istringstream lines(test_read_file(list_));
  std::set<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.insert(line);
  EXPECT_EQ(entries.size(), static_cast<size_t>(processes * each));
}
