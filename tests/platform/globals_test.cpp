// The shared globals, the log stream and the error texts.
#include "engine/install_job.h"
#include "platform/FILE_globals.h"
#include "engine/install_worker.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <iomanip>
#include <thread>
#include <vector>

#include "os/os_file.h"
#include "platform/error_text.h"
#include "ui/ui_state.h"
#include "test_support.h"

TEST(Globals, StartValues) {
  EXPECT_EQ(ui_state.keylist_up, 1);
  EXPECT_EQ(ui_state.prefs_found, 0);
  EXPECT_EQ(install_job.chosen_platform, 0);
  EXPECT_EQ(install_job.install_failed, 0);
  // Equal addresses show that ui_box_title is the same object as slot 5 of message_strings, not a
  // copy of it.
  EXPECT_EQ(&ui_box_title, &message_strings.slot[5]);
  EXPECT_FALSE(log_stream.is_open());
}

// The owner's reset sets what the program starts with: the status line's
// figures too, which the test reset and the program once set by hand.
TEST(Globals, TheWorkersResetPutsBackTheStartValues) {
  install_action = install_downloading;
  current_file_name = "a.zip";
  current_file_fraction = 0.5f;
  install_worker_reset();
  EXPECT_EQ(install_action, install_passed_not_wanted);
  EXPECT_EQ(current_file_name, "");
  EXPECT_EQ(current_file_fraction, 0.0f);
}

TEST(LogStream, ReplacedOnEachRunAndCloseOnExec) {
  test_temp_dir t;
  std::string p = t.path() + "Volarix Installer Log.txt";
  log_stream.open(p);
  ASSERT_TRUE(log_stream.is_open());
  // The qualified call requires std::ofstream to be a base of log_stream; its rdbuf is the filebuf
  // that os_filebuf_fd reads the descriptor from. FD_CLOEXEC keeps the log from being inherited by
  // programs the process starts.
  EXPECT_TRUE(fcntl(os_filebuf_fd(*log_stream.std::ofstream::rdbuf()), F_GETFD) & FD_CLOEXEC);
  log_stream << "first run " << 2.5f << "\n";
  log_stream.close();
  // Floats are written with six decimals, so 2.5f reads 2.500000 rather than the stream default of
  // 2.5.
  EXPECT_EQ(test_read_file(p), "first run 2.500000\n");
  log_stream.open(p);
  log_stream << "second\n";
  log_stream.close();
  // Opening again truncates the file, so each run replaces the previous log.
  EXPECT_EQ(test_read_file(p), "second\n");
  // A failed open only sets the fail state.
  log_stream.open(t.path() + "no/such/folder/log.txt");
  EXPECT_FALSE(log_stream.is_open());
  log_stream << "lost\n";
  // clear() resets the fail state so that later tests start with a usable stream.
  log_stream.clear();
}

TEST(LogStream, LockedLinesFromManyThreadsStayWhole) {
  test_temp_dir t;
  std::string p = t.path() + "log.txt";
  log_stream.open(p);
  std::vector<std::thread> threads;
  // Four workers write 200 locked lines each while the main thread writes 200 more through <<,
  // 1000 lines in all. Counting newlines shows that none is lost, and each worker's last line must
  // appear whole.
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([n] {
      for (int i = 0; i < 200; ++i) log_stream.write_locked("thread " + std::to_string(n) + " line " + std::to_string(i) + "\n");
    });
  }
  for (int i = 0; i < 200; ++i) log_stream << "main line " << i << "\n";
  for (auto& th : threads) th.join();
  log_stream.close();
  std::string text = test_read_file(p);
  size_t lines = 0, pos = 0;
  while ((pos = text.find('\n', pos)) != std::string::npos) {
    ++lines;
    ++pos;
  }
  EXPECT_EQ(lines, 1000u);
  for (int n = 0; n < 4; ++n) EXPECT_NE(text.find("thread " + std::to_string(n) + " line 199\n"), std::string::npos);
}

TEST(LogStream, ReopenMovesTheLog) {
  test_temp_dir t;
  std::string first = t.path() + "first.txt", second = t.path() + "second.txt";
  log_stream.open(first);
  log_stream << "banner\n";
  // A bad path leaves the log where it was.
  log_stream.open(t.path() + "no/such/folder/log.txt");
  // The failed open sets failbit, but the first file stays open, and after clear() writing goes on
  // into it.
  EXPECT_TRUE(log_stream.fail());
  EXPECT_TRUE(log_stream.is_open());
  log_stream.clear();
  log_stream << "options\n";
  // A successful open while a file is open switches files. The first keeps what it had, the second
  // gets only the later line, and its descriptor is close-on-exec too.
  log_stream.open(second);
  ASSERT_TRUE(log_stream.good());
  log_stream << "later " << 1.25 << "\n";
  int fd = os_filebuf_fd(*log_stream.std::ofstream::rdbuf());
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  log_stream.close();
  EXPECT_EQ(test_read_file(first), "banner\noptions\n");
  EXPECT_EQ(test_read_file(second), "later 1.250000\n");
}

TEST(LogStream, OtherThreadsLeaveTheStreamsStateAlone) {
  test_temp_dir t;
  std::string p = t.path() + "log.txt";
  // Writing while the log is closed neither fails the stream nor writes.
  log_stream.write_locked("before\n");
  EXPECT_TRUE(log_stream.good());
  log_stream.open(p);
  // A width set for the main thread's next number survives a line that
  // another thread writes in between.
  log_stream << std::setw(5);
  std::thread([] { log_stream.write_locked("from a worker\n"); }).join();
  // setw(5) pads the 7 to four blanks and the digit, even though a worker wrote a line in between.
  log_stream << 7 << "\n";
  log_stream.close();
  EXPECT_EQ(test_read_file(p), "from a worker\n    7\n");
}

TEST(ErrorText, TableSystemAndFallback) {
  // 0 gives no text, and codes from 20001 up come from the program's own table.
  EXPECT_EQ(error_text(0), "");
  EXPECT_EQ(error_text(20002), "We were unable to read from a zip file (short-read error). It may be missing or damaged");
  EXPECT_EQ(error_text(20013),
            "The downloaded file is not the one we asked for (its signature does not match). The server may hold a "
            "damaged or different copy");
  EXPECT_EQ(error_text(20007), "We were unable to connct to the network due to an internal reconnect error");
  // 28 has its own longer text, and ENOSPC must give the same one, which holds where ENOSPC is 28.
  EXPECT_EQ(error_text(28), "No space left on device. Perhaps your hard drive is full");
  EXPECT_EQ(error_text(ENOSPC), error_text(28));
  EXPECT_EQ(error_text(ENOLCK), "No locks available");
  EXPECT_EQ(error_text(EILSEQ), "Wide character encoding error");
  EXPECT_EQ(error_text(ENOTEMPTY), "Directory not empty");
  EXPECT_EQ(error_text(ELOOP), "Too many levels of symbolic links");  // the system's own text
  // Where neither the table nor the system has a text, negative codes included, the fallback is
  // "Error code" followed by the number.
  EXPECT_EQ(error_text(-103), "Error code -103");
  EXPECT_EQ(error_text(183), "Error code 183");
}
