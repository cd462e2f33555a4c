// Fatal signals over sigaction and sigaltstack; crawls with backtrace;
// names with dladdr.
//
//   The signal handler
//   Alternate stacks
//   Crawl, naming, range checks
//   Output
#include "os/os_crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Each of these signals gets on_fatal_signal; SIGABRT has no case in os_crash_classify and is
// reported through its default branch as os_fault_abort.
const int k_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
// Atomic because the signal handler reads it; stored before any handler is installed, so a fault
// right after sigaction already finds it.
std::atomic<os_crash_callback> g_callback{nullptr};
// Gates os_crash_prepare_thread: no thread maps an alternate stack until the handlers exist.
std::atomic<bool> g_installed{false};
// The thread writing a report (its kernel id), or 0.
std::atomic<long> g_reporter{0};

// --- [The signal handler] ----------------------------------------------------
void restore_default_and_raise(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // Back to the default action first, or the raise below would re-enter on_fatal_signal, which for
  // the reporting thread would only lead here again.
  sigaction(sig, &sa, nullptr);
  // Blocked while the handler runs: delivered, with the default action, as
  // it returns. A fault re-executes its instruction and ends there anyway.
  raise(sig);
}

void fill_context(os_crash_info& info, void* uc) {
  // A null context, or an architecture without a case below, leaves ip and sp as os_crash_info has
  // them.
  if (!uc) return;
  const ucontext_t* c = static_cast<const ucontext_t*>(uc);
#if defined(__x86_64__)
  info.ip = reinterpret_cast<const void*>(c->uc_mcontext.gregs[REG_RIP]);
  info.sp = reinterpret_cast<const void*>(c->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  info.ip = reinterpret_cast<const void*>(c->uc_mcontext.pc);
  info.sp = reinterpret_cast<const void*>(c->uc_mcontext.sp);
#else
  (void)c;
#endif
}

void on_fatal_signal(int sig, siginfo_t* si, void* uc) {
  // Kept so the interrupted code sees the errno it had if the handler ever returns to it.
  int saved_errno = errno;
  long self = syscall(SYS_gettid);
  long expected = 0;
  // The first faulting thread claims the report; on failure expected receives the owner's id. With
  // thread 100 reporting, a fault in thread 200 finds 100 and sleeps below, while a second fault
  // in 100 finds itself and dies at once.
  if (!g_reporter.compare_exchange_strong(expected, self)) {
    if (expected == self) {  // the report itself faulted: die of this signal
      restore_default_and_raise(sig);
      return;
    }
    // Another thread is reporting; it ends the process when done.
    for (;;) {
      // Never leaves the loop, so the faulting instruction is not run again; the reporter's raise
      // ends the whole process, this thread with it.
      struct timespec ts = {0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
  os_crash_info info;
  info.signal = sig;
  if (si) {
    info.code = si->si_code;
    info.data_address = si->si_addr;
  }
  fill_context(info, uc);
  info.kind = os_crash_classify(sig, info.code, info.data_address, info.sp);
  // Loaded once; with no callback the process still dies of the signal, just without a report.
  if (os_crash_callback cb = g_callback.load()) cb(info);
  // The signal is blocked while its handler runs, so this raise stays pending until the return
  // below, and it arrives with the default action restored.
  restore_default_and_raise(sig);
  errno = saved_errno;
}

// --- [Alternate stacks] ------------------------------------------------------
// Large enough for the report and the loader's lookups.
constexpr size_t k_alt_stack_size = 256 * 1024;

// Frees the thread's alternate stack when the thread ends, turning it off with SS_DISABLE before
// the unmap so the kernel never points at freed memory.
struct alt_stack_holder {
  void* mem = nullptr;
  ~alt_stack_holder() {
    if (!mem) return;
    stack_t off;
    std::memset(&off, 0, sizeof off);
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(mem, k_alt_stack_size);
  }
};
// Alternate stacks are per thread, so each thread that is to survive running out of stack calls
// os_crash_prepare_thread.
thread_local alt_stack_holder t_alt_stack;

}  // namespace

void os_crash_prepare_thread() {
  // A no-op before os_crash_install or once this thread has a stack, so calling it twice is
  // harmless.
  if (!g_installed.load() || t_alt_stack.mem) return;
  void* mem = mmap(nullptr, k_alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = mem;
  ss.ss_size = k_alt_stack_size;
  // On failure the memory goes back and the thread has no alternate stack; its handler then runs
  // on the stack that faulted.
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, k_alt_stack_size);
    return;
  }
  t_alt_stack.mem = mem;
}

os_fault_kind os_crash_classify(int signal, int code, const void* data_address, const void* sp) {
  switch (signal) {
    case SIGSEGV: {
      uintptr_t a = reinterpret_cast<uintptr_t>(data_address), s = reinterpret_cast<uintptr_t>(sp);
      // A SIGSEGV within 64 KiB of the stack pointer, on either side, counts as overflow: sp
      // 0x7ffd1000 and address 0x7ffd0ff8 are 8 apart, so overflow; a zero address or sp is always
      // plain access.
      if (s && a && (a > s ? a - s : s - a) < 64 * 1024) return os_fault_stack_overflow;
      return os_fault_access;
    }
    // Any other SIGBUS code, BUS_ADRERR among them, counts as an in-page error.
    case SIGBUS: return code == BUS_ADRALN ? os_fault_misaligned : os_fault_in_page;
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? os_fault_privileged_instruction
                                                        : os_fault_illegal_instruction;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return os_fault_int_divide;
        case FPE_INTOVF: return os_fault_int_overflow;
        case FPE_FLTDIV: return os_fault_flt_divide;
        case FPE_FLTOVF: return os_fault_flt_overflow;
        case FPE_FLTUND: return os_fault_flt_underflow;
        case FPE_FLTRES: return os_fault_flt_inexact;
        case FPE_FLTSUB: return os_fault_flt_subscript;
        // FPE_FLTINV and any code not listed land here.
        default: return os_fault_flt_invalid;
      }
    case SIGTRAP: return code == TRAP_TRACE ? os_fault_single_step : os_fault_breakpoint;
    default: return os_fault_abort;
  }
}

bool os_crash_install(os_crash_callback callback) {
  // The first backtrace loads the unwinder (it allocates); dladdr the same.
  void* warm[4];
  backtrace(warm, 4);
  Dl_info di;
  dladdr(reinterpret_cast<void*>(&os_crash_install), &di);

  g_callback.store(callback);
  bool ok = true;
  for (int sig : k_signals) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // One failure marks the result false, but the loop still tries the remaining signals and the
    // install still counts as done.
    if (sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  g_installed.store(true);
  // Only the calling thread; every other thread calls os_crash_prepare_thread itself.
  os_crash_prepare_thread();
  return ok;
}

bool os_crash_installed() { return g_installed.load(); }

// --- [Crawl, naming, range checks] -------------------------------------------
__attribute__((noinline)) int os_crash_backtrace(void** frames, int max) {
  // A non-positive max returns 0 without calling backtrace.
  int n = max > 0 ? backtrace(frames, max) : 0;
  __asm__ volatile("");  // keeps this frame: callers count it
  return n;
}

bool os_crash_symbolize(const void* address, os_crash_symbol& out) {
  // Cleared first, so a failed lookup leaves nothing from an earlier one.
  out = os_crash_symbol{};
  Dl_info di;
  std::memset(&di, 0, sizeof di);
  if (!address || dladdr(address, &di) == 0) return false;
  out.module_path = di.dli_fname;
  out.module_base = di.dli_fbase;
  // dladdr leaves dli_sname and dli_saddr null when no symbol covers the address, while the module
  // fields are still filled.
  out.symbol = di.dli_sname;
  out.symbol_start = di.dli_saddr;
  return true;
}

namespace {
// Lowercase digits only, as /proc/self/maps writes them; stops at the first other character and
// leaves p on it, so "7f3a-7f40" yields 0x7f3a with p on the '-'.
uint64_t parse_hex(const char*& p, const char* end) {
  uint64_t v = 0;
  for (; p < end; ++p) {
    char c = *p;
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + uint64_t(d);
  }
  return v;
}
}  // namespace

bool os_crash_range_accessible(const void* p, size_t size, bool read, bool write) {
  uint64_t lo = reinterpret_cast<uintptr_t>(p);
  // A zero size is checked as one byte; a sum that wraps past the top of the address space is
  // refused.
  uint64_t hi = lo + (size ? size : 1);
  if (hi < lo) return false;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  size_t have = 0;
  uint64_t covered = lo;  // everything below is known to be accessible
  bool eof = false;
  while (covered < hi) {
    if (!eof && have < sizeof buf) {
      ssize_t n = ::read(fd, buf + have, sizeof buf - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) eof = true;
      else have += size_t(n);
    }
    const char* nl = static_cast<const char*>(std::memchr(buf, '\n', have));
    if (!nl) {
      // A line longer than the buffer, or a last line without a newline, ends the scan with
      // covered below hi, so the range is refused.
      if (eof || have == sizeof buf) break;  // no more lines
      continue;
    }
    const char* q = buf;
    uint64_t start = parse_hex(q, nl);
    // Lines read "start-end perms ...": after end, q sits on the space before the permission
    // letters.
    uint64_t end = (q < nl && *q == '-') ? (++q, parse_hex(q, nl)) : 0;
    bool r = false, w = false;
    if (q + 2 < nl && *q == ' ') {
      r = q[1] == 'r';
      w = q[2] == 'w';
    }
    if (start <= covered && covered < end) {
      if ((read && !r) || (write && !w)) break;
      covered = end;
    } else if (start > covered) {
      break;  // a hole
    }
    size_t used = size_t(nl - buf) + 1;
    std::memmove(buf, buf + used, have - used);
    have -= used;
  }
  close(fd);
  return covered >= hi;
}

// --- [Output] ----------------------------------------------------------------
int os_crash_open_append(const char* path) {
  for (;;) {
    // Retried only on EINTR; any other failure returns -1.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void os_crash_close(int fd) {
  // Descriptors 0 to 2 are never closed, so a report sent to standard error leaves it open.
  if (fd > 2) close(fd);
}

void os_crash_write(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    // Partial writes continue from where they stopped; a zero result or a real error drops the
    // rest.
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

os_crash_out& os_crash_out::str(const char* s) {
  if (!s) return *this;
  while (*s) {
    // Flushes only when the buffer is full, so output waits until flush is called.
    if (used == sizeof buf) flush();
    buf[used++] = *s++;
  }
  return *this;
}

os_crash_out& os_crash_out::hex(uint64_t v, int width, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[17];
  int n = 0;
  // The do-while gives 0 one digit. Digits land least significant first and are reversed: 0x2a
  // with width 4 becomes "002a".
  do {
    tmp[n++] = digits[v & 15];
    v >>= 4;
  } while (v);
  char out[40];
  int k = 0;
  // Padding stops at 20, so 20 zeros, 16 digits and the terminator fit in out.
  for (int pad = width - n; pad > 0 && k < 20; --pad) out[k++] = '0';
  while (n) out[k++] = tmp[--n];
  out[k] = 0;
  return str(out);
}

os_crash_out& os_crash_out::dec(int64_t v, int width) {
  char tmp[24];
  int n = 0;
  bool neg = v < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN exact: its magnitude 9223372036854775808 fits
  // in uint64_t.
  uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  do {
    tmp[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) tmp[n++] = '-';
  char out[48];
  int k = 0;
  // Spaces go on the left and the width counts the minus sign: -42 at width 5 prints "  -42".
  for (int pad = width - n; pad > 0 && k < 20; --pad) out[k++] = ' ';
  while (n) out[k++] = tmp[--n];
  out[k] = 0;
  return str(out);
}

void os_crash_out::flush() {
  // used goes back to zero even when the write fails, so a failed flush drops its bytes.
  if (used) os_crash_write(fd, buf, used);
  used = 0;
}
