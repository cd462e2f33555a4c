// Fatal signals and what a crash report needs of the kernel and the loader:
// the handler on an alternate stack, the stack crawl, address naming, and
// output that is safe inside a signal handler.
//
//   Catching fatal signals
//   Alternate stacks of threads
//   Stack crawl and address naming
//   Output safe in a signal handler
//
// Everything a handler calls here is async-signal-safe in practice: no
// malloc, no stdio, no locks of ours (backtrace and dladdr are loaded at
// install time, so they allocate nothing later).
#pragma once
#include <cstddef>
#include <cstdint>

// --- [Catching fatal signals] ------------------------------------------------
// What went wrong, told from the signal and its code.
enum os_fault_kind {
  os_fault_access,          // a bad memory access
  os_fault_stack_overflow,  // a bad access right beside the stack pointer
  os_fault_misaligned,
  os_fault_in_page,         // a mapped file's page could not be had
  os_fault_illegal_instruction,
  os_fault_privileged_instruction,
  os_fault_int_divide,
  os_fault_int_overflow,
  os_fault_flt_divide,
  os_fault_flt_overflow,
  os_fault_flt_underflow,
  os_fault_flt_inexact,
  os_fault_flt_invalid,
  os_fault_flt_subscript,
  os_fault_breakpoint,
  os_fault_single_step,
  os_fault_abort,           // abort() or a signal sent to end the process
};

struct os_crash_info {
  os_fault_kind kind = os_fault_abort;
  int signal = 0;
  int code = 0;                 // si_code: how the signal came
  const void* data_address = 0; // si_addr: the address the fault concerned
  const void* ip = 0;           // instruction pointer at the fault, or 0
  const void* sp = 0;           // stack pointer at the fault, or 0
};
typedef void (*os_crash_callback)(const os_crash_info& info);
// The kind of a fatal signal with its code, fault address and stack pointer.
os_fault_kind os_crash_classify(int signal, int code, const void* data_address, const void* sp);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT on an
// alternate stack and calls the callback, one thread at a time (a second
// thread that faults meanwhile waits until the process dies). Afterwards
// the default action is restored and the signal raised again, so the
// process still dies of its signal. Also gives the calling thread its
// alternate stack and loads the unwinder. False when a signal could not be
// caught.
bool os_crash_install(os_crash_callback callback);
bool os_crash_installed();

// --- [Alternate stacks of threads] -------------------------------------------
// Gives the calling thread an alternate signal stack for as long as it runs
// (freed when it ends), once the handler is installed; otherwise nothing.
// Every thread the system starts calls it first.
void os_crash_prepare_thread();

// --- [Stack crawl and address naming] ----------------------------------------
// Return addresses of the calling thread's stack, innermost first; the
// first is always inside this routine.
int os_crash_backtrace(void** frames, int max);

struct os_crash_symbol {
  const char* module_path = nullptr;  // the loader's text, valid for the run
  const void* module_base = nullptr;
  const char* symbol = nullptr;       // the nearest exported symbol (mangled)
  const void* symbol_start = nullptr;
};
// The loader's knowledge of an address; false when no module holds it.
bool os_crash_symbolize(const void* address, os_crash_symbol& out);

// True when every byte of the range is mapped with the asked permissions
// (from /proc/self/maps, read with a stack buffer).
bool os_crash_range_accessible(const void* p, size_t size, bool read, bool write);

// --- [Output safe in a signal handler] ---------------------------------------
// Opens for appending (created 0644), close-on-exec; -1 on failure.
int os_crash_open_append(const char* path);
void os_crash_close(int fd);
// Writes the whole text, retrying on interruption.
void os_crash_write(int fd, const char* text, size_t n);

// A line builder on the caller's stack; flushes to fd when full and at
// flush(). Numbers are formatted without the C library.
struct os_crash_out {
  explicit os_crash_out(int fd_) : fd(fd_) {}
  ~os_crash_out() { flush(); }
  os_crash_out& str(const char* s);
  // Lower- or upper-case hexadecimal, padded with zeros to width digits.
  os_crash_out& hex(uint64_t v, int width = 1, bool upper = false);
  // Decimal, right-aligned in width characters with blanks.
  os_crash_out& dec(int64_t v, int width = 1);
  void flush();

  int fd;
  size_t used = 0;
  char buf[512];
};
