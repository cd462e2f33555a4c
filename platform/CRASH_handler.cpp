// The crash handler.
//
//   Exception names and the signal mapping
//   Installing and the report
//   Address naming and the crawl
//
// Everything from the report down runs inside a signal handler: texts are
// built on the stack and written with write(); nothing allocates.
#include "platform/CRASH_handler.h"

#include <atomic>
#include <cstring>

#include "platform/FILE_globals.h"

// --- [Exception names and the signal mapping] --------------------------------
namespace {

struct exception_name {
  uint32_t code;
  const char* name;
};
const exception_name k_names[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0, nullptr},
};

// An abort has no exception of its own; it reports as a fatal application
// exit, a code outside the table.
constexpr uint32_t k_fatal_app_exit = 0x40000015;

std::atomic<void (*)()> g_restore_hook{nullptr};

}  // namespace

const char* CRASH_exception_name(uint32_t code) {
  for (const exception_name* e = k_names; e->name; ++e)
    if (e->code == code) return e->name;
  return nullptr;
}

uint32_t CRASH_exception_code(const os_crash_info& info) {
  switch (info.kind) {
    case os_fault_access: return 0xC0000005;
    case os_fault_stack_overflow: return 0xC00000FD;
    case os_fault_misaligned: return 0x80000002;
    case os_fault_in_page: return 0xC0000006;
    case os_fault_illegal_instruction: return 0xC000001D;
    case os_fault_privileged_instruction: return 0xC0000096;
    case os_fault_int_divide: return 0xC0000094;
    case os_fault_int_overflow: return 0xC0000095;
    case os_fault_flt_divide: return 0xC000008E;
    case os_fault_flt_overflow: return 0xC0000091;
    case os_fault_flt_underflow: return 0xC0000093;
    case os_fault_flt_inexact: return 0xC000008F;
    case os_fault_flt_invalid: return 0xC0000090;
    case os_fault_flt_subscript: return 0xC000008C;
    case os_fault_breakpoint: return 0x80000003;
    case os_fault_single_step: return 0x80000004;
    case os_fault_abort: break;
  }
  return k_fatal_app_exit;
}

// --- [Installing and the report] ---------------------------------------------
namespace {
void on_crash(const os_crash_info& info) { CRASH_exception_filter(info); }
void crawl(int fd, const void* fault, int skip, const void* anchor);
}  // namespace

void CRASH_install_handler() { os_crash_install(on_crash); }

void CRASH_set_restore_hook(void (*hook)()) { g_restore_hook.store(hook); }

int CRASH_exception_filter(const os_crash_info& info) {
  int fd = os_crash_open_append("crash_log.txt");
  int out_fd = fd >= 0 ? fd : 2;
  {
    os_crash_out o(out_fd);
    uint32_t code = CRASH_exception_code(info);
    const char* name = CRASH_exception_name(code);
    o.str("Unhandled exception: ").str(name ? name : "Unknown").str(" (").hex(code, 8, true).str(")\n");
    // The flags are the signal's code: how it came about.
    o.str("Flags=").hex(static_cast<uint32_t>(info.code)).str(", Address = 0x");
    o.hex(reinterpret_cast<uintptr_t>(info.ip), 8).str("\n");
  }
  // Frames: os_crash_backtrace, crawl, this routine, the handler, the
  // signal trampoline, then the interrupted code.
  crawl(out_fd, info.ip, 5, nullptr);
  os_crash_close(fd);

  int log_fd = log_stream.descriptor();
  if (log_fd >= 0) {
    static const char line[] = "This application has crashed.  Please send the file crash_log.txt to Corvane.\n";
    os_crash_write(log_fd, line, sizeof line - 1);
  }
  if (void (*hook)() = g_restore_hook.load()) hook();
  return 0;
}

// --- [Address naming and the crawl] ------------------------------------------
namespace {

void copy_text(char* dst, size_t cap, const char* src) {
  size_t i = 0;
  if (src)
    for (; src[i] && i + 1 < cap; ++i) dst[i] = src[i];
  dst[i] = 0;
}

const char* tail_of(const char* path) {
  const char* t = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') t = p + 1;
  return t;
}

constexpr int k_max_frames = 100;

// skip is the number of frames of the crash machinery when nothing better
// is known; anchor, when given, is the routine whose caller comes first.
__attribute__((noinline)) void crawl(int fd, const void* fault, int skip, const void* anchor) {
  void* frames[k_max_frames + 64];
  int count = os_crash_backtrace(frames, k_max_frames + 64);
  int first = skip;
  if (!fault && anchor) {
    // Unwinders differ in the frames they show of the machinery (a
    // sanitizer's interceptor hides one): find the anchor by name.
    for (int i = 0; i < count; ++i) {
      os_crash_symbol s;
      if (os_crash_symbolize(frames[i], s) && s.symbol_start == anchor) {
        first = i + 1;
        break;
      }
    }
  }
  if (fault) {
    // The interrupted code's own frame follows the handler's; when the
    // unwinder found it, the crawl goes on from its caller.
    for (int i = 0; i < count; ++i)
      if (frames[i] == fault) {
        first = i + 1;
        break;
      }
  }
  int n = 0;
  os_crash_out o(fd);
  if (fault) {
    o.str("  ").dec(0).str(") ");  // " % 2d) "
    o.flush();
    CRASH_print_address(fd, fault);
    n = 1;
  }
  for (int i = first, lines = 0; i < count && lines < k_max_frames; ++i, ++n, ++lines) {
    o.str("  ").dec(n).str(") ");
    o.flush();
    CRASH_print_address(fd, frames[i]);
  }
}

}  // namespace

void CRASH_symbolize(const void* address, CRASH_address_desc& d) {
  d.module_path[0] = d.procedure[0] = d.source_file[0] = 0;
  d.module_base = d.procedure_start = 0;
  d.line = -1;
  os_crash_symbol s;
  if (!os_crash_symbolize(address, s)) return;
  copy_text(d.module_path, sizeof d.module_path, s.module_path);
  d.module_base = reinterpret_cast<uintptr_t>(s.module_base);
  copy_text(d.procedure, sizeof d.procedure, s.symbol);
  d.procedure_start = s.symbol ? reinterpret_cast<uintptr_t>(s.symbol_start) : 0;
}

void CRASH_print_address(int fd, const void* address) {
  CRASH_address_desc d;
  CRASH_symbolize(address, d);
  uintptr_t x = reinterpret_cast<uintptr_t>(address);
  os_crash_out o(fd);
  if (d.procedure[0] && d.procedure_start)
    o.str(d.procedure).str(" + ").dec(int64_t(x - d.procedure_start));
  else if (d.procedure_start)
    o.str("0x").hex(d.procedure_start, 8).str(" + ").dec(int64_t(x - d.procedure_start));
  else
    o.str("0x").hex(x, 8);
  if (d.source_file[0]) o.str(" (").str(tail_of(d.source_file)).str(":").dec(d.line).str(")");
  if (d.module_path[0] && d.module_base)
    o.str(" (").str(tail_of(d.module_path)).str(" + ").dec(int64_t(x - d.module_base)).str(")\n");
  else if (d.module_base)
    o.str(" (0x").hex(d.module_base, 8).str(" + ").dec(int64_t(x - d.module_base)).str(")\n");
  else
    o.str(" (?\?\?)\n");
}

__attribute__((noinline)) void CRASH_stack_crawl(int fd, const void* fault_address) {
  // Frames: os_crash_backtrace, crawl, this routine; then our caller.
  void (*self)(int, const void*) = CRASH_stack_crawl;
  crawl(fd, fault_address, 3, reinterpret_cast<const void*>(self));
  __asm__ volatile("");  // keeps this frame (no tail call)
}

__attribute__((noinline)) void CRASH_stack_crawl(FILE* s, const void* fault_address) {
  if (!s) return;
  fflush(s);
  void (*self)(FILE*, const void*) = CRASH_stack_crawl;
  crawl(fileno(s), fault_address, 3, reinterpret_cast<const void*>(self));
  __asm__ volatile("");
}

__attribute__((noinline)) void CRASH_write_stack_crawl(FILE* s) {
  if (!s) return;
  fflush(s);
  crawl(fileno(s), nullptr, 3, reinterpret_cast<const void*>(&CRASH_write_stack_crawl));
  __asm__ volatile("");
}

bool CRASH_ptr_is_valid(const void* p, size_t size, bool check_read, bool check_write) {
  if (!check_read && !check_write) return true;
  return os_crash_range_accessible(p, size, check_read, check_write);
}
