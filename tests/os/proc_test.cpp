// Child processes, system folders and error texts of the stand-in layer.
#include "os/os_proc.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "os/os_error.h"
#include "os/os_mmap.h"
#include "os/os_paths.h"
#include "test_support.h"

TEST(OsProc, RunWaitCapturesOutputAndStatus) {
  std::string out;
  EXPECT_EQ(os_run_wait({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out, false), 3);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(os_run_wait({"sh", "-c", "echo out; echo err >&2"}, &out, true), 0);
  EXPECT_EQ(out, "out\nerr\n");
  // Arguments are never seen by a shell.
  EXPECT_EQ(os_run_wait({"echo", "$HOME;", "`x`"}, &out), 0);
  EXPECT_EQ(out, "$HOME; `x`\n");
  // Standard input is empty.
  EXPECT_EQ(os_run_wait({"cat"}, &out), 0);
  EXPECT_EQ(out, "");
}

TEST(OsProc, MissingProgramsAreErrors) {
  errno = 0;
  EXPECT_EQ(os_run_wait({"no-such-program-anywhere"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(os_spawn_detached({"no-such-program-anywhere"}), ENOENT);
  test_temp_dir t;
  std::string notexec = t.write("plain.sh", "#!/bin/sh\n", 0644);
  EXPECT_EQ(os_spawn_detached({notexec}), EACCES);
  EXPECT_FALSE(os_is_executable_file(notexec));
  EXPECT_EQ(os_run_wait({}), -1);
}

TEST(OsProc, ChildrenInheritNoDescriptors) {
  int leaked = open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 3);
  std::string out;
  EXPECT_EQ(os_run_wait({"sh", "-c", "ls /proc/$$/fd"}, &out), 0);
  EXPECT_EQ(out, "0\n1\n2\n");
  test_temp_dir t;
  std::string marker = t.path() + "fds";
  EXPECT_EQ(os_spawn_detached({"sh", "-c", "exec >" + marker + ".tmp; ls /proc/$$/fd; mv " + marker + ".tmp " + marker}), 0);
  test_wait_until([&] { return access(marker.c_str(), F_OK) == 0; });
  EXPECT_EQ(test_read_file(marker), "0\n1\n2\n");
  close(leaked);
}

TEST(OsProc, FailedStartLeavesNoDescriptorOpen) {
  // In a child, leave exactly three descriptors free: /dev/null and the
  // error pipe take them, the output pipe then fails. Afterwards all three
  // must be free again.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Fill every free slot below the highest open descriptor.
    int highest = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (struct dirent* e = readdir(d)) highest = std::max(highest, atoi(e->d_name));
      closedir(d);
    }
    int top;
    do top = open("/dev/null", O_RDONLY | O_CLOEXEC);
    while (top >= 0 && top < highest);
    if (top < 0) _exit(20);
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = static_cast<rlim_t>(top) + 1 + 3;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(21);
    std::string out;
    errno = 0;
    if (os_run_wait({"true"}, &out) != -1 || errno != EMFILE) _exit(22);
    for (int i = 0; i < 3; ++i) {
      if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) _exit(23);
    }
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// The program sets the rasterizer's threads and raises its open-file limit
// for itself; what it starts gets the settings it was given, and any other
// variable as it stands.
struct ChildSettings : ::testing::Test {
  const char* old = std::getenv("LP_NUM_THREADS");
  const std::string saved = old ? old : "";
  struct rlimit limit {};
  void SetUp() override { getrlimit(RLIMIT_NOFILE, &limit); }
  void TearDown() override {
    os_forget_child_settings();
    setrlimit(RLIMIT_NOFILE, &limit);
    old ? setenv("LP_NUM_THREADS", saved.c_str(), 1) : unsetenv("LP_NUM_THREADS");
    unsetenv("VLX_PROC_MARK");
  }
};

TEST_F(ChildSettings, ChildrenGetWhatTheProgramWasGiven) {
  const struct {
    const char* threads;  // as the user set it, or unset
    const char* seen;
  } rows[] = {{nullptr, "unset"}, {"7", "7"}};
  const rlim_t soft = std::min<rlim_t>(limit.rlim_max, 100);
  for (const auto& r : rows) {
    r.threads ? setenv("LP_NUM_THREADS", r.threads, 1) : unsetenv("LP_NUM_THREADS");
    struct rlimit low = limit;
    low.rlim_cur = soft;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    os_remember_child_settings();
    setenv("LP_NUM_THREADS", "2", 0);
    os_raise_open_file_limit();
    setenv("VLX_PROC_MARK", "later", 1);
    std::string out;
    EXPECT_EQ(os_run_wait({"sh", "-c", "echo ${LP_NUM_THREADS-unset} $(ulimit -Sn) $VLX_PROC_MARK"}, &out),
              0);
    EXPECT_EQ(out, std::string(r.seen) + " " + std::to_string(soft) + " later\n");
  }
}

TEST(OsProc, DetachedProgramsLeaveNoZombie) {
  ASSERT_EQ(os_spawn_detached({"true"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int st = 0;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &st, WNOHANG), -1);  // nothing of ours is left to reap
  EXPECT_EQ(errno, ECHILD);
}

TEST(OsError, SystemTexts) {
  std::string s;
  EXPECT_TRUE(os_error_text(ENOENT, s));
  EXPECT_EQ(s, "No such file or directory");
  s = "kept";
  EXPECT_FALSE(os_error_text(183, s));
  EXPECT_EQ(s, "kept");
  EXPECT_FALSE(os_error_text(-5, s));
}

TEST(OsMmap, UnalignedViews) {
  test_temp_dir t;
  std::string p = t.write("f", "0123456789");
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  os_map_view v;
  ASSERT_TRUE(os_map_view_of(fd, 3, 4, v));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), 4), "3456");
  os_unmap_view(v);
  EXPECT_EQ(v.base, nullptr);
  EXPECT_FALSE(os_map_view_of(fd, 0, 0, v));
  close(fd);
  EXPECT_GE(os_allocation_granularity(), 4096);
}

TEST(OsPaths, ProgramFileAndFolders) {
  std::string exe = os_program_file();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_TRUE(os_is_executable_file(exe));
  std::string tmp = os_temp_dir();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');
}
