// The thread layer: start-up and shutdown, spawning, and alerts raised on
// other threads reaching the main thread's pump.
#include "platform/HL_THREAD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "os/os_time.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "test_support.h"

namespace {

// What the alert routine does when it is called off the main thread.
void alert_from_here(const std::string& line1, int code) {
  // Off the main thread of a running layer the alert becomes a record posted for the main thread's
  // pump, and the caller returns; otherwise the alert is shown directly.
  if (THREAD_is_inited() && !THREAD_is_main_thread()) {
    exce_class record(line1, "two", "three", "four", "worker_src", 17, code);
    THREAD_post_exception(record);
    return;
  }
  MACIBM_alert(0, line1, "two", "three", "four", code, "worker_src", 17);
}

// after is set only once the alert call returns, so it stays 0 when a fatal code ends the thread
// inside the call.
struct alert_job {
  std::string line1;
  int code;
  std::atomic<int> after{0};
};
// Exit code 5 marks a normal return; a thread ended by a fatal alert joins with 0.
uint32_t raise_alert(void* p) {
  alert_job* job = static_cast<alert_job*>(p);
  alert_from_here(job->line1, job->code);
  job->after = 1;
  return 5;
}

// Raises the job's alert on a thread of its own; the thread's exit code.
// With spawn the thread is started through the thread layer.
uint32_t run_on_thread(alert_job* job, bool spawn = false) {
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;
  if (spawn)
    THREAD_spawn(raise_alert, job, &h, &id, &copy, 0);
  else
    UTL_create_thread(raise_alert, job, &h, &id, &copy);
  return UTL_join_thread(&h, &copy);
}

// Each test logs to its own temporary folder and starts with no options, no alerts and threaded
// OpenGL off; TearDown shuts the layer down only if a test left it running.
class ThreadLayer : public testing::Test {
 protected:
  void SetUp() override {
    log_stream.open(dir.path() + "log.txt");
    cmdline_options.clear();
    test_alerts().clear();
    test_threaded_avail() = 0;  // as the capability probe leaves it
  }
  void TearDown() override {
    if (THREAD_is_inited()) THREAD_cleanup();
    cmdline_options.clear();
    log_stream.close();
  }
  // Flushes first, so everything logged so far is in the file when it is read back.
  std::string log() {
    log_stream.flush();
    return test_read_file(dir.path() + "log.txt");
  }
  test_temp_dir dir;
};

TEST_F(ThreadLayer, InitRecordsTheMainThreadAndCleanupUndoesIt) {
  EXPECT_FALSE(THREAD_is_inited());
  THREAD_init();
  EXPECT_TRUE(THREAD_is_inited());
  EXPECT_TRUE(THREAD_is_main_thread());
  bool other_is_main = true;
  // A plain std::thread still counts as not main: only the thread that called THREAD_init is the
  // main thread.
  std::thread([&] { other_is_main = THREAD_is_main_thread(); }).join();
  EXPECT_FALSE(other_is_main);

  // With threaded OpenGL off, the pool is created empty.
  THREAD_init_workers();
  ASSERT_NE(THREAD_pool, nullptr);
  EXPECT_EQ(THREAD_pool->thread_count(), 0);
  EXPECT_NE(runloop, nullptr);
  EXPECT_NE(log().find("CPU count        : " + std::to_string(UTL_get_cpu_count()) + "\n"), std::string::npos);

  testing::internal::CaptureStdout();
  THREAD_cleanup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(THREAD_is_inited());
  EXPECT_EQ(THREAD_pool, nullptr);
  EXPECT_EQ(runloop, nullptr);
  EXPECT_NE(log().find("Clean exit from threads.\n"), std::string::npos);
}

TEST_F(ThreadLayer, WithoutThreadedOpenGLThePoolHasNoWorkersWhateverTheOptions) {
  cmdline_options["--num_workers"] = "6";
  THREAD_init();
  THREAD_init_workers();
  EXPECT_EQ(THREAD_pool->thread_count(), 0);
  EXPECT_NE(log().find("CPU count        : "), std::string::npos);
}

// With threaded OpenGL the option sets the worker count, clamped to 1..32.
// There is no main context here, so the first spawn switches threaded OpenGL
// off (one code-1 alert) and the workers run without a context.
TEST_F(ThreadLayer, WorkerCountFollowsTheOptionWithinItsClamp) {
  // 0 and -7 rise to 1, 100 falls to 32, and 3 is kept.
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"100", 32}, {"3", 3}, {"-7", 1}};
  for (const auto& [value, want] : cases) {
    test_threaded_avail() = 1;
    test_alerts().clear();
    cmdline_options["--num_workers"] = value;
    THREAD_init();
    THREAD_init_workers();
    ASSERT_NE(THREAD_pool, nullptr);
    EXPECT_EQ(THREAD_pool->thread_count(), want) << value;
    EXPECT_EQ(get_graphics_services().threaded_avail(), 0);
    // Even with 32 workers there is one alert, so only the first spawn raises it.
    ASSERT_EQ(test_alerts().size(), 1u);
    EXPECT_EQ(test_alerts()[0].line1, "There was a problem setting up OpenGL.");
    THREAD_cleanup();
  }
  test_threaded_avail() = 1;
  cmdline_options.clear();
  THREAD_init();
  THREAD_init_workers();
  int c = UTL_get_cpu_count();
  // Without the option the count is the CPU count less one, kept within 1..32: 8 CPUs give 7, and
  // one CPU gives 1.
  EXPECT_EQ(THREAD_pool->thread_count(), c - 1 < 1 ? 1 : (c - 1 > 32 ? 32 : c - 1));
}

TEST_F(ThreadLayer, LockMainThreadPinsOnlyTheMainThread) {
  uint64_t full = os_current_thread_mask();
  cmdline_options["--lock_main_thread"] = "";
  uint64_t main_mask = 0, worker_mask = 0;
  // A thread of its own plays the main thread, so the test runner stays free.
  std::thread main_thread([&] {
    THREAD_init();
    main_mask = os_current_thread_mask();
    UTL_thread_handle h = nullptr, copy = nullptr;
    uint32_t id = 0;
    THREAD_spawn(
        [](void* p) -> uint32_t {
          *static_cast<uint64_t*>(p) = os_current_thread_mask();
          return 0;
        },
        &worker_mask, &h, &id, &copy, 0);
    UTL_join_thread(&h, &copy);
    THREAD_cleanup();
  });
  main_thread.join();
  // Init logs the mask before pinning and 1 after; the pinned thread keeps one CPU, while a thread
  // it spawns gets the full mask back.
  EXPECT_NE(log().find("Thread affinity was " + std::to_string(full) + " is now 1.\n"), std::string::npos);
  EXPECT_EQ(__builtin_popcountll(main_mask), 1);
  EXPECT_EQ(worker_mask, full);
}

TEST_F(ThreadLayer, ACodeOneAlertOnAWorkerIsShownAtTheNextPumpAndTheWorkerGoesOn) {
  THREAD_init();
  alert_job job{"Disk is slow", t_continue};
  // The worker returned normally and ran past the alert, yet nothing is shown before a pump.
  EXPECT_EQ(run_on_thread(&job), 5u);
  EXPECT_EQ(job.after.load(), 1);
  EXPECT_TRUE(test_alerts().empty());
  THREAD_pump_exceptions(false);  // the error queue alone
  EXPECT_TRUE(test_alerts().empty());
  // Only the full pump shows a code-1 record, with every posted field intact.
  THREAD_pump_exceptions(true);
  ASSERT_EQ(test_alerts().size(), 1u);
  const test_alert& a = test_alerts()[0];
  EXPECT_EQ(a.choice, 0);
  EXPECT_EQ(a.line1, "Disk is slow");
  EXPECT_EQ(a.line4, "four");
  EXPECT_EQ(a.code, t_continue);
  EXPECT_EQ(a.source_file, "worker_src");
  EXPECT_EQ(a.source_line, 17);
  THREAD_pump_exceptions(true);
  EXPECT_EQ(test_alerts().size(), 1u);
}

TEST_F(ThreadLayer, FatalAlertsOnAWorkerEndItAndAreShownWithTheSameCode) {
  THREAD_init();
  // Adding 10 marks a pass through THREAD_spawn instead of a bare thread; the modulo restores the
  // code, which relies on both codes being below 10.
  for (int code : {int(t_quit), int(t_crash), t_quit + 10, t_crash + 10}) {
    bool spawn = code > 10;
    code %= 10;
    test_alerts().clear();
    alert_job job{"Out of disk", code};
    // Exit 0 with after still 0: the fatal alert ended the worker inside the call.
    EXPECT_EQ(run_on_thread(&job, spawn), 0u);
    EXPECT_EQ(job.after.load(), 0);
    try {
      // Even the error-queue pump shows a fatal record, then ends with its code, seen here as
      // test_alert_exit.
      THREAD_pump_exceptions(false);
      ADD_FAILURE() << "a fatal record returned";
    } catch (const test_alert_exit& e) {
      EXPECT_EQ(e.code, code);
    }
    ASSERT_EQ(test_alerts().size(), 1u);
    EXPECT_EQ(test_alerts()[0].line1, "Out of disk");
  }
  // A code-0 record queues nothing.
  test_alerts().clear();
  alert_job job{"choose", t_choose_lang};
  exce_class record("choose", "", "", "", "x", 1, t_choose_lang);
  THREAD_post_exception(record);
  THREAD_pump_exceptions(true);
  EXPECT_TRUE(test_alerts().empty());
}

// On the main thread a fatal record is queued and the caller goes on.
TEST_F(ThreadLayer, FatalRecordPostedOnTheMainThreadDoesNotEndIt) {
  THREAD_init();
  exce_class record("Main", "", "", "", "m", 2, t_quit);
  THREAD_post_exception(record);
  // The exit comes from the pump; the post itself returned.
  EXPECT_THROW(THREAD_pump_exceptions(false), test_alert_exit);
  EXPECT_EQ(test_alerts().size(), 1u);
}

// Selects the escape: 0 a standard exception, 1 an exce_class record, anything else a value of no
// exception type.
struct escape_job {
  int kind;
};
uint32_t escapes(void* p) {
  switch (static_cast<escape_job*>(p)->kind) {
    case 0: throw std::runtime_error("bad index");
    case 1: throw exce_class("Raised", "b", "c", "d", "srcfile", 9, t_continue);
    default: throw 3.5;
  }
}

TEST_F(ThreadLayer, WhatEscapesASpawnedThreadBecomesAnInternalErrorRecord) {
  THREAD_init();
  struct expect_rec {
    const char* line1;
    const char* line2;
    const char* file;
    int line;
  };
  // Standard and unknown escapes get the layer's own source position, and a standard one carries
  // its message as the second line; an escaped exce_class keeps its own texts.
  const expect_rec want[] = {{"Caught an unhandled C++ exception", "bad index", "HL_THREAD", 249},
                             {"Raised", "b", "srcfile", 9},
                             {"Caught an unhandled unknown exception", "", "HL_THREAD", 251}};
  for (int kind = 0; kind < 3; ++kind) {
    test_alerts().clear();
    escape_job job{kind};
    UTL_thread_handle h = nullptr, copy = nullptr;
    uint32_t id = 0;
    THREAD_spawn(escapes, &job, &h, &id, &copy, 0);
    EXPECT_EQ(UTL_join_thread(&h, &copy), 0u);
    EXPECT_THROW(THREAD_pump_exceptions(false), test_alert_exit);
    ASSERT_EQ(test_alerts().size(), 1u);
    const test_alert& a = test_alerts()[0];
    EXPECT_EQ(a.line1, want[kind].line1);
    EXPECT_EQ(a.line2, want[kind].line2);
    EXPECT_EQ(a.source_file, want[kind].file);
    EXPECT_EQ(a.source_line, want[kind].line);
    // All three end as t_crash, even the record thrown with t_continue.
    EXPECT_EQ(a.code, t_crash);
  }
}

TEST_F(ThreadLayer, SpawnAskingForSharingWithoutAMainContextSwitchesThreadedOff) {
  test_threaded_avail() = 1;
  THREAD_init();
  std::atomic<int> ran{0};
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;
  // Flag 1 asks to share the main context; with none, the function still runs, but threaded OpenGL
  // is switched off with one alert.
  THREAD_spawn(
      [](void* p) -> uint32_t {
        ++*static_cast<std::atomic<int>*>(p);
        return 9;
      },
      &ran, &h, &id, &copy, 1);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 9u);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(get_graphics_services().threaded_avail(), 0);
  EXPECT_EQ(test_alerts().size(), 1u);
}

// Records left at shutdown are dropped unreported (and freed); afterwards
// alerts on any thread are shown directly.
TEST_F(ThreadLayer, AfterCleanupAlertsAreShownDirectly) {
  THREAD_init();
  alert_job queued{"Left behind", t_continue};
  // Queues a record that no pump ever shows.
  run_on_thread(&queued);
  THREAD_cleanup();
  EXPECT_FALSE(THREAD_is_inited());
  EXPECT_TRUE(test_alerts().empty());

  alert_job job{"Direct", t_continue};
  // Once the layer is down, a worker's alert is shown directly, with no pump.
  run_on_thread(&job);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "Direct");

  exce_class record("Posted late", "", "", "", "x", 1, t_continue);
  // A late post is shown at once too.
  THREAD_post_exception(record);
  ASSERT_EQ(test_alerts().size(), 2u);
  EXPECT_EQ(test_alerts()[1].line1, "Posted late");
}

}  // namespace
