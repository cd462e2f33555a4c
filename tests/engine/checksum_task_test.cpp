// The MD5 scan over a real folder: a few hundred files, some changed, some
// missing, checked against the records; quick mode; a missing folder; a task
// that throws; files that are not regular files.
#include "engine/checksum_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "os/os_time.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/UTL_clock.h"
#include "platform/UTL_thread.h"
#include "test_support.h"

namespace {

// Builds a record with only its path, wanted signature and platform set; every other field keeps
// the file_record default, which the tests read back as an empty sig_have and a current of 0 on
// records the scan does not reach.
file_record record(const std::string& path, const std::string& sig_want, int platform = 0) {
  file_record r;
  r.path = path;
  r.sig_want = sig_want;
  r.platform = platform;
  return r;
}

// Each test starts from reset globals with the IBM platform chosen, filters (1, 0) that keep
// non-tile files wanted, and an empty "Sim/" install folder under its own temporary directory;
// records name paths relative to that folder, as the writes to "Sim/" + path show.
class ChecksumScan : public ::testing::Test {
 protected:
  void SetUp() override {
    test_reset_globals();
    install_job.chosen_platform = platform_ibm;
    set_install_filters(1, 0);
    install_path = work.path() + "Sim/";
    test_make_dirs(install_path);
  }
  // Joins the scan's workers before the folder and records go.
  void TearDown() override { test_reset_globals(); }
  test_temp_dir work;
  test_log_file log_file;
};

TEST_F(ChecksumScan, HundredsOfFilesSomeChangedSomeMissing) {
  // A fixed seed gives every file the same size and bytes on each run, so a failure names the same
  // group again.
  std::mt19937 rng(1234);
  const int count = 320;
  std::vector<std::string> expected(count);
  for (int i = 0; i < count; ++i) {
    std::string path = "Data/" + std::to_string(i % 7) + "/file " + std::to_string(i) + ".bin";
    // Sizes run from 0 to 39999 bytes, so some files are empty and must still get the MD5 of an
    // empty text.
    std::string bytes(rng() % 40000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string want = test_md5(bytes);
    // Each group lists an older version first and the wanted one last.
    install_group g;
    g.push_back(record(path, test_md5("older " + std::to_string(i))));
    g.push_back(record(path, want));
    // The ten-way split decides each file: i % 10 == 3 is never written and must read "NONE", i %
    // 10 == 7 gets one extra byte so its MD5 differs from sig_want, and the rest match; for
    // example i = 17 is changed and i = 23 is missing.
    if (i % 10 == 3) {
      expected[i] = "NONE";  // missing
    } else if (i % 10 == 7) {
      std::string changed = bytes + "x";
      work.write("Sim/" + path, changed);
      expected[i] = test_md5(changed);
    } else {
      work.write("Sim/" + path, bytes);
      expected[i] = want;
    }
    // Seven groups (11, 61, ..., 311) go to another platform; their i % 10 is 1, so each file
    // exists and only the platform keeps the scan from overwriting the preset sig_have.
    if (i % 50 == 11) {
      g.back().platform = platform_apl;  // another platform: left as it was
      g.back().sig_have = "untouched";
      expected[i] = "untouched";
    }
    install_groups.push_back(g);
  }

  // The scan is polled like a frame loop: md5_scan_step hands out groups by advancing next, writes
  // the fraction done into progress, and returns nonzero once every group is finished.
  uint32_t next = 0;
  float progress = -1.0f;
  float first_progress = -1.0f;
  ASSERT_TRUE(test_wait_until([&] {
    if (md5_scan_step(&next, 0, &progress)) return true;
    // Keeps the progress from the first call that did not finish, if there was one.
    if (first_progress < 0) first_progress = progress;
    return false;
  }, 120.0));
  EXPECT_EQ(static_cast<uint32_t>(count), next);
  EXPECT_FLOAT_EQ(1.0f, progress);
  // If the first call already finished there is no intermediate value to check; otherwise it must
  // show work already handed out.
  if (first_progress >= 0) {
    EXPECT_GT(first_progress, 0.0f);
  }

  for (int i = 0; i < count; ++i) {
    const install_group& g = install_groups[i];
    EXPECT_EQ(expected[i], g.back().sig_have) << i;
    // current must be 1 exactly when the found signature equals the wanted one, so a changed file,
    // a missing file and an untouched record all read 0.
    EXPECT_EQ(expected[i] == g.back().sig_want ? 1 : 0, g.back().current) << i;
    EXPECT_EQ("", g.front().sig_have) << i;  // older versions are never scanned
  }
  std::string log = log_file.text();
  // find returning 0 means the start line is the very first text in the log.
  EXPECT_EQ(0u, log.find(" Start of MD5 at "));
  EXPECT_NE(std::string::npos, log.find(" End of MD5 at "));
}

TEST_F(ChecksumScan, QuickModeTrustsExistence) {
  work.write("Sim/here.txt", "whatever");
  work.write("Sim/gone.txt", "whatever");
  install_groups = {{record("here.txt", test_md5("something else"))},
                    {record("gone.txt", "GONE")},
                    {record("absent.txt", test_md5("x"))}};
  // The argument 1 selects quick mode; md5_scan_run(0) in the other tests signs every file.
  md5_scan_run(1);
  EXPECT_EQ(test_md5("something else"), install_groups[0][0].sig_have);
  EXPECT_EQ(1, install_groups[0][0].current);
  EXPECT_EQ("GONE", install_groups[1][0].sig_have);
  EXPECT_EQ(1, install_groups[1][0].current);
  EXPECT_EQ("NONE", install_groups[2][0].sig_have);
  EXPECT_EQ(0, install_groups[2][0].current);
}

// With the install folder absent, one step finishes at once, leaves next and progress as the
// caller set them, writes no log line, and marks every record "NONE", the other platform's record
// included.
TEST_F(ChecksumScan, MissingInstallFolderMarksEveryRecordWithoutAPool) {
  install_path = work.path() + "not there/";
  install_groups = {{record("a.txt", test_md5("a"))}, {record("b.txt", test_md5("b"), platform_apl)}};
  // Non-zero starting values show that the step leaves them alone.
  uint32_t next = 7;
  float progress = 0.25f;
  EXPECT_EQ(1, md5_scan_step(&next, 0, &progress));
  EXPECT_EQ(7u, next);
  EXPECT_EQ(0.25f, progress);
  for (const install_group& g : install_groups) {
    EXPECT_EQ("NONE", g.back().sig_have);  // wanted or not
    EXPECT_EQ(0, g.back().current);
  }
  EXPECT_EQ("", log_file.text());

  // An install folder outside the rules is treated as missing.
  install_path = work.path() + "Sim/../Sim/";
  // The folder exists on disk, but its ".." part fails is_safe_install_path (see the path checks);
  // sig_have is cleared first so the "NONE" below can only come from this second step.
  install_groups[0][0].sig_have = "";
  next = 0;
  EXPECT_EQ(1, md5_scan_step(&next, 0, &progress));
  EXPECT_EQ("NONE", install_groups[0][0].sig_have);
}

TEST_F(ChecksumScan, NoGroups) {
  uint32_t next = 0;
  float progress = 0.5f;
  // With no groups the step finishes at once and reports progress 0, not 1, yet still writes both
  // the start and end lines.
  EXPECT_EQ(1, md5_scan_step(&next, 0, &progress));
  EXPECT_EQ(0.0f, progress);
  std::string log = log_file.text();
  EXPECT_NE(std::string::npos, log.find(" Start of MD5 at "));
  EXPECT_NE(std::string::npos, log.find(" End of MD5 at "));
}

TEST_F(ChecksumScan, StartAndEndAreLoggedOnTheSharedApplicationClock) {
  // A clock of its own would start at the scan; the shared one has run on.
  UTL_app_clock();
  // The call before this sleep starts the shared clock, so after 30 ms it reads about 0.03; a
  // logged start below 0.029 would mean the time was not taken from it.
  os_sleep_ms(30);
  double before = UTL_app_clock();
  install_groups = {{record("absent.txt", test_md5("a"))}};
  md5_scan_run(0);
  double after = UTL_app_clock();
  std::string log = log_file.text();
  size_t s = log.find(" Start of MD5 at ");
  size_t e = log.find(" End of MD5 at ");
  ASSERT_NE(std::string::npos, s);
  ASSERT_NE(std::string::npos, e);
  // 17 and 15 are the lengths of " Start of MD5 at " and " End of MD5 at ", so each substring is
  // just the number up to its line end.
  std::string start_text = log.substr(s + 17, log.find('\n', s) - s - 17);
  std::string end_text = log.substr(e + 15, log.find('\n', e) - e - 15);
  double start = std::stod(start_text), end = std::stod(end_text);
  // Six significant digits: what the clock said, rounded.
  EXPECT_GE(start, before - 1e-5 * std::max(1.0, before)) << start_text;
  EXPECT_GE(start, 0.029) << start_text;
  // Every comparison allows a relative 1e-5, but never less than 1e-5 absolute: before = 0.0312345
  // still accepts a logged 0.0312245.
  EXPECT_LE(start, end + 1e-5 * std::max(1.0, end));
  EXPECT_LE(end, after + 1e-5 * std::max(1.0, after));
  size_t digits = 0;
  // Only the part before any exponent is counted, so "0.0312346" gives 7 digits and passes, while
  // a seventh significant digit would give 8.
  for (char c : start_text.substr(0, start_text.find('e'))) digits += (c >= '0' && c <= '9');
  EXPECT_LE(digits, 7u) << start_text;  // a leading "0." adds one
}

// 2000 absent groups are more than the first step may hand out on any machine with fewer than 50
// processors.
TEST_F(ChecksumScan, FirstStepHandsOutAtMostFourTasksPerProcessor) {
  for (int i = 0; i < 2000; ++i) install_groups.push_back({record("absent" + std::to_string(i), test_md5("a"))});
  uint32_t next = 0;
  float progress = 0.0f;
  int done = md5_scan_step(&next, 0, &progress);
  // The first step may hand out at most 40 groups per processor: with 8 processors that is 320 of
  // the 2000, and progress then reads 320 / 2000 = 0.16.
  uint32_t cap = 4u * static_cast<uint32_t>(UTL_get_cpu_count()) * 10u;
  EXPECT_EQ(std::min<uint32_t>(2000u, cap), next);
  EXPECT_FLOAT_EQ(static_cast<float>(next) / 2000.0f, progress);
  // If the first step did not finish, the rest is polled to the end before every record is
  // checked.
  if (!done) {
    ASSERT_TRUE(test_wait_until([&] { return md5_scan_step(&next, 0, &progress) == 1; }, 120.0));
  }
  EXPECT_EQ(2000u, next);
  for (const install_group& g : install_groups) EXPECT_EQ("NONE", g.back().sig_have);
}

// Signature function for the scan that throws for any path containing "bad" and otherwise returns
// the real MD5 through FILE_md5_of_file.
int throwing_signature(const std::string& path, std::string& sig) {
  if (path.find("bad") != std::string::npos) throw std::runtime_error("disk on fire");
  return FILE_md5_of_file(path, sig);
}

// File 14 ("bad14.txt") throws inside its task and file 16 is never written: groups 14 to 19 are
// all left unchecked except 16, which is still found missing, and every group outside that range
// matches.
TEST_F(ChecksumScan, ATaskThatThrowsComesBackAndLeavesItsFilesUnchecked) {
  for (int i = 0; i < 30; ++i) {
    std::string name = (i == 14 ? "bad" : "f") + std::to_string(i) + ".txt";
    if (i != 16) work.write("Sim/" + name, "content " + std::to_string(i));
    install_groups.push_back({record(name, test_md5("content " + std::to_string(i)))});
  }
  // From here the scan signs files through throwing_signature instead of the default.
  set_checksum_signature(&throwing_signature);
  md5_scan_run(0);
  for (int i = 0; i < 30; ++i) {
    const file_record& r = install_groups[i][0];
    if (i >= 14 && i < 20) {
      // Neither missing nor any known version: the plan asks before replacing.
      EXPECT_EQ(i == 16 ? "NONE" : "UNCHECKED", r.sig_have) << i;
      EXPECT_EQ(0, r.current) << i;
    } else {
      EXPECT_EQ(r.sig_want, r.sig_have) << i;
      EXPECT_EQ(1, r.current) << i;
    }
  }
  // The log names the failed task's group range followed by the exception's text.
  EXPECT_NE(std::string::npos, log_file.text().find("MD5 check failed for groups 14 to 19: disk on fire"));
}

// Ends the calling thread through UTL_exit_thread for any path containing "end", so that task
// never returns; other paths get the real MD5.
int thread_ending_signature(const std::string& path, std::string& sig) {
  if (path.find("end") != std::string::npos) UTL_exit_thread(0);
  return FILE_md5_of_file(path, sig);
}

TEST_F(ChecksumScan, WorkerThreadsEndedUnderTheTasksNeverHangTheScan) {
  // Every slice ends its thread at once: each worker goes, and the tasks
  // nobody can run come back failed.
  int groups = 10 * (UTL_get_cpu_count() + 3);
  // One group in every ten is an "end" file: with 4 processors there are 70 groups, 7 of them
  // "end" files.
  for (int i = 0; i < groups; ++i) {
    std::string name = (i % 10 == 0 ? "end" : "f") + std::to_string(i) + ".txt";
    work.write("Sim/" + name, "content");
    install_groups.push_back({record(name, test_md5("content"))});
  }
  set_checksum_signature(&thread_ending_signature);
  md5_scan_run(0);
  for (int i = 0; i < groups; ++i) {
    // Every record, not only the "end" ones, must come back "UNCHECKED" with current 0;
    // md5_scan_run must also return at all for these checks to be reached.
    EXPECT_EQ("UNCHECKED", install_groups[i][0].sig_have) << i;
    EXPECT_EQ(0, install_groups[i][0].current) << i;
  }
  EXPECT_NE(std::string::npos, log_file.text().find("no worker thread to run the task"));
}

TEST_F(ChecksumScan, OnlyRegularFilesAreRead) {
  // A named pipe and a folder stand where the records expect files; both must read "NONE" rather
  // than be opened and read.
  std::string fifo = install_path + "pipe.txt";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  test_make_dirs(install_path + "folder.txt");
  install_groups = {{record("pipe.txt", test_md5("x"))}, {record("folder.txt", test_md5("y"))}};
  md5_scan_run(0);  // a FIFO would block a reader for ever
  EXPECT_EQ("NONE", install_groups[0][0].sig_have);
  EXPECT_EQ("NONE", install_groups[1][0].sig_have);
}

TEST_F(ChecksumScan, UnreadableFileIsNone) {
  // Mode 0000 leaves the file readable only by a privileged user, hence the run without privileges
  // below; 0755 on the temporary folder lets that user reach the file.
  work.write("Sim/secret.txt", "secret", 0000);
  chmod(work.path().c_str(), 0755);
  install_groups = {{record("secret.txt", test_md5("secret"))}};
  // The lambda's result becomes the status: 0 when the unreadable file read "NONE", while -1 means
  // privileges could not be dropped.
  int status = test_run_unprivileged([]() {
    md5_scan_run(0);
    return install_groups[0][0].sig_have == "NONE" ? 0 : 1;
  });
  if (status == -1) GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(0, status);
}

}  // namespace
