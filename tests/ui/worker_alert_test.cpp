// Alerts raised inside asynchronous calls on pool workers, with the shell's
// own alert routine: a fatal one reaches the main thread, which shows it
// (the native box before the interface is up) and ends the run with status
// 1; a wait for a call never outlasts its worker or the run. Each case runs
// in a child process, since the fatal road ends the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_threadpool.h"
#include "platform/services.h"
#include "fatal_alert_cases.h"
#include "test_support.h"
#include "ui/hl_alert.h"
#include "ui/hl_init.h"

namespace {

// The child's side: the shell's services, the thread layer and a pool of one
// worker, no display (alerts go to standard error), everything written into
// the folder.
void start_shell(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) _exit(98);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
  if (!std::freopen((dir + "stderr.txt").c_str(), "w", stderr)) _exit(98);
  log_stream.open(dir + "log.txt");
  THREAD_init();
  reset_graphics_services();  // no threaded OpenGL: workers share nothing
  hl_install_services();
  gl_interface_up = 0;
  THREAD_pool = new UTL_threadpool(1);
}

int raise_fatal(void* code) {
  MACIBM_alert(0, "Lookup gave up", "second", "", "", *static_cast<int*>(code), "src/lookup.cpp", 42);
  return 5;  // never: a fatal alert ends the worker
}

struct ThreadedAlerts : ::testing::Test {
  test_temp_dir dir;
  std::string file(const std::string& name) const { return test_read_file(dir.path() + name); }
};

TEST_F(ThreadedAlerts, FatalAlertInACallIsShownByTheWaitingMainThreadAndEndsTheRun) {
  for (const auto& c : fatal_alert_cases) {
    SCOPED_TRACE(c.code);
    const int status = test_run_child([&] {
      start_shell(dir.path());
      int code = c.code;
      THREAD_call* call = THREAD_call_async(raise_fatal, &code);
      THREAD_call_wait(call, -1);
      return 20;  // the wait came back and the run went on
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(file("stderr.txt").find("V-System Message\nLookup gave up\n\nsecond\n\n\n\n"),
              std::string::npos)
        << file("stderr.txt");
    const std::string log = file("log.txt");
    EXPECT_NE(log.find("\nLookup gave up\nsecond\n\n\n(lookup.cpp:42)\n"), std::string::npos) << log;
    expect_fatal_end(c, log, dir.path());
    std::remove((dir.path() + "stack_crawl.txt").c_str());
  }
}

std::atomic<int> g_gate{0};
int end_own_thread(void*) { UTL_exit_thread(4); }
int wait_for_gate(void*) {
  while (!g_gate.load()) usleep(1000);
  return 6;
}

// A wait without limit ends when the call's worker was ended under it, or
// when the run is ending, rather than never.
TEST_F(ThreadedAlerts, WaitWithoutLimitEndsWithTheWorkerOrTheRun) {
  const struct {
    const char* name;
    int (*function)(void*);
    bool quitting;
    bool answered;
  } cases[] = {{"the worker is ended", end_own_thread, false, true},
               {"the run is ending", wait_for_gate, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = test_run_child([&] {
      start_shell(dir.path());
      THREAD_call* call = THREAD_call_async(c.function, nullptr);
      quit_requested = c.quitting;
      if (THREAD_call_wait(call, -1) != c.answered) return 21;
      g_gate = 1;
      if (!c.answered) THREAD_call_wait(call, 10000);
      const int result = THREAD_call_join(call);
      return result == (c.answered ? 0 : 6) ? 0 : 22;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
