// The crash handler in forked children that really crash: the entry it
// appends to "crash_log.txt", its crawl, and the signal the process still
// dies of.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/CRASH_handler.h"
#include "os/os_thread.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

// A known chain of calls for the crawl to name (exported: the tests link
// with -rdynamic).
volatile int* g_null_target = nullptr;
// The volatile zero keeps the division from being worked out at build time, so it really traps
// when it runs.
volatile int g_zero = 0;
volatile int g_sink = 0;

// With no_sanitize("undefined"), the undefined-behaviour checks do not report the null store, so
// the process gets the real SIGSEGV.
__attribute__((noinline, no_sanitize("undefined"))) void crash_level_c() { *g_null_target = 1; }
__attribute__((noinline)) void crash_level_b() {
  crash_level_c();
  g_sink = g_sink + 1;  // no tail call: this frame stays
}
__attribute__((noinline)) void crash_level_a() {
  crash_level_b();
  g_sink = g_sink + 1;
}
__attribute__((noinline, no_sanitize("undefined"))) void divide_by_zero() { g_sink = 7 / g_zero; }
// Because the limit is volatile, the test cannot be dropped at build time. The recursion therefore
// goes on until the stack runs out.
volatile int g_depth_limit = 1 << 30;  // never reached: the stack ends first
// The volatile 512-byte pad makes each frame large. Adding pad[0] after the call keeps it from
// being a tail call, so the stack grows with every level.
__attribute__((noinline)) int recurse_forever(int n) {
  volatile char pad[512];
  pad[0] = char(n);
  if (n > g_depth_limit) return 0;
  return recurse_forever(n + 1) + pad[0];
}

// An entry point with the signature os_thread_create takes. It overflows the stack of the thread
// it runs on.
uint32_t overflow_on_thread(void*) { return uint32_t(recurse_forever(0)); }

namespace {

// Runs body in a forked child inside folder with the handler installed;
// returns the signal the child died of, or -1 when it did not die of one.
int crash_in_child(const std::string& folder, const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The handler writes "crash_log.txt" relative to the working folder, so the child moves there
    // first. The exit codes 90 and 91 are no signal, so the caller gets -1.
    if (chdir(folder.c_str()) != 0) _exit(90);
    // The log is opened before the handler is installed, because the handler's farewell line must
    // land in log.txt.
    log_stream.open(folder + "log.txt");
    CRASH_install_handler();
    body();
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one past each hit, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(CrashHandler, EntriesOfRealCrashesAppendToOneLog) {
  test_temp_dir dir;
  struct row {
    std::function<void()> body;
    int signal;
    const char* first_line;
  } rows[] = {
      {crash_level_a, SIGSEGV, "Unhandled exception: EXCEPTION_ACCESS_VIOLATION (C0000005)\n"},
      {divide_by_zero, SIGFPE, "Unhandled exception: EXCEPTION_INT_DIVIDE_BY_ZERO (C0000094)\n"},
      {[] { abort(); }, SIGABRT, "Unhandled exception: Unknown (40000015)\n"},
      {[] { recurse_forever(0); }, SIGSEGV, "Unhandled exception: EXCEPTION_STACK_OVERFLOW (C00000FD)\n"},
      // A thread the system starts has a stack of its own for the report.
      {[] {
         os_thread* t = nullptr;
         if (os_thread_create(overflow_on_thread, nullptr, &t) == 0) os_thread_join(t, nullptr);
       },
       SIGSEGV, "Unhandled exception: EXCEPTION_STACK_OVERFLOW (C00000FD)\n"},
  };
  // end holds the log's size after the previous crash. Each row's entry is the slice appended
  // since then, and the ASSERT_GT proves each crash appended something.
  size_t end = 0;
  for (const row& r : rows) {
    EXPECT_EQ(crash_in_child(dir.path(), r.body), r.signal) << r.first_line;
    std::string log = test_read_file(dir.path() + "crash_log.txt");
    ASSERT_GT(log.size(), end) << r.first_line;
    std::string entry = log.substr(end);
    end = log.size();
    EXPECT_EQ(entry.rfind(r.first_line, 0), 0u) << entry;
    EXPECT_NE(entry.find("\nFlags="), std::string::npos);
    EXPECT_NE(entry.find(", Address = 0x"), std::string::npos);
    EXPECT_NE(entry.find("\n  0) "), std::string::npos) << entry;
  }
  // Five rows give five entries in a single file, so each crash appended to the file and none
  // replaced it.
  EXPECT_EQ(count_of(test_read_file(dir.path() + "crash_log.txt"), "Unhandled exception: "), 5);
  EXPECT_NE(test_read_file(dir.path() + "log.txt")
                .find("This application has crashed.  Please send the file crash_log.txt to Corvane.\n"),
            std::string::npos);
}

TEST(CrashHandler, CrawlNamesTheChainInOrder) {
  test_temp_dir dir;
  ASSERT_EQ(crash_in_child(dir.path(), crash_level_a), SIGSEGV);
  std::string log = test_read_file(dir.path() + "crash_log.txt");
  // These are the mangled names of crash_level_c, b and a. Frame 0 is the faulting function, and
  // its callers follow in order.
  size_t c = log.find("  0) _Z13crash_level_cv + ");
  size_t b = log.find("  1) _Z13crash_level_bv + ");
  size_t a = log.find("  2) _Z13crash_level_av + ");
  EXPECT_NE(c, std::string::npos) << log;
  EXPECT_TRUE(c < b && b < a && a != std::string::npos) << log;
  // Each frame also names its module, here the test program, with an offset.
  EXPECT_NE(log.find(" (platform_CRASH_handler_test + "), std::string::npos) << log;
}

TEST(CrashHandler, TwoThreadsCrashingGiveOneWholeEntry) {
  test_temp_dir dir;
  int sig = crash_in_child(dir.path(), [] {
    std::atomic<int> ready{0};
    // Each thread bumps ready and spins until both have done so. Both then fault at nearly the
    // same moment, yet only one entry may be written.
    auto crash = [&] {
      ++ready;
      while (ready.load() < 2) {
      }
      crash_level_c();
    };
    std::thread t(crash);
    crash();
    t.join();
  });
  EXPECT_EQ(sig, SIGSEGV);
  std::string log = test_read_file(dir.path() + "crash_log.txt");
  EXPECT_EQ(count_of(log, "Unhandled exception: "), 1) << log;
  EXPECT_EQ(count_of(log, "Flags="), 1) << log;
}

// There is no fault context here, so the crawl must begin at the function that called
// CRASH_stack_crawl. The store after the call keeps this frame from being a tail call.
__attribute__((noinline)) void crawl_here(FILE* f) {
  CRASH_stack_crawl(f, nullptr);
  g_sink = g_sink + 1;
}
__attribute__((noinline)) void alert_crawl_here(FILE* f) {
  // The call goes through a function pointer, as the alert routine makes it, so that path is
  // checked too.
  void (*hook)(FILE*) = CRASH_write_stack_crawl;  // as the alert routine calls it
  hook(f);
  g_sink = g_sink + 1;
}

TEST(CrashHandler, CrawlWithoutFaultStartsAtItsCaller) {
  test_temp_dir dir;
  std::string path = dir.path() + "stack_crawl.txt";
  FILE* f = fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  fputs("header\n", f);
  crawl_here(f);
  alert_crawl_here(f);
  fclose(f);
  std::string text = test_read_file(path);
  // The crawl is appended after "header\n" with nothing in between, and its frame 0 is crawl_here
  // itself.
  EXPECT_EQ(text.rfind("header\n  0) _Z10crawl_hereP8_IO_FILE + ", 0), 0u) << text;
  EXPECT_NE(text.find("\n  0) _Z16alert_crawl_hereP8_IO_FILE + "), std::string::npos) << text;
  EXPECT_NE(text.find("  1) "), std::string::npos);
}

TEST(CrashHandler, ExceptionCodesOfSignals) {
  struct row {
    int signal, code;
    uint32_t expected;
  } rows[] = {
      {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGBUS, BUS_ADRALN, 0x80000002}, {SIGBUS, BUS_ADRERR, 0xC0000006},
      {SIGILL, ILL_ILLOPC, 0xC000001D},   {SIGILL, ILL_PRVOPC, 0xC0000096}, {SIGFPE, FPE_FLTDIV, 0xC000008E},
      {SIGTRAP, TRAP_BRKPT, 0x80000003},  {SIGTRAP, TRAP_TRACE, 0x80000004},
  };
  for (const row& r : rows) {
    os_crash_info info;
    // Passing null for both pointers means the kind comes only from the signal and its code.
    info.kind = os_crash_classify(r.signal, r.code, nullptr, nullptr);
    EXPECT_EQ(CRASH_exception_code(info), r.expected) << r.signal << " " << r.code;
    EXPECT_NE(CRASH_exception_name(r.expected), nullptr);
  }
  // This code has no name, which is why the abort entry above reads "Unknown (40000015)".
  EXPECT_EQ(CRASH_exception_name(0x40000015), nullptr);
}

TEST(CrashHandler, RangeChecksFollowTheMaps) {
  static const char text[] = "read only";
  int local = 0;
  // The last flag asks for write access. Read-only static text passes when only reading is asked
  // for, and fails when writing is asked for too.
  EXPECT_TRUE(CRASH_ptr_is_valid(&local, sizeof local, true, true));
  EXPECT_TRUE(CRASH_ptr_is_valid(text, sizeof text, true, false));
  EXPECT_FALSE(CRASH_ptr_is_valid(text, sizeof text, true, true));
  EXPECT_FALSE(CRASH_ptr_is_valid(nullptr, 8, true, false));
}
