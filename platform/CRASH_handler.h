// The crash handler: on a fatal signal it appends a report to
// "crash_log.txt" in the working folder (the exception's name and code, its
// flags and address, a stack crawl of at most 100 frames named by module
// and exported symbol), writes one line to the log, and lets the process
// die of its signal. The crawl also serves the alert routine's
// "stack_crawl.txt". There is no reader of debug symbols: procedures are
// named only when the loader exports them (the program links -rdynamic),
// and no source file or line is given.
//
//   Installing
//   Names and codes
//   Stack crawl and address naming
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "os/os_crash.h"

// --- [Installing] ------------------------------------------------------------
// Called first of all by the start-up.
void CRASH_install_handler();
// Writes the report of one crash; runs inside the signal handler, so it
// calls only async-signal-safe routines. Returns 0: the default action
// follows.
int CRASH_exception_filter(const os_crash_info& info);
// A routine the handler runs after the report, best effort: the display
// owner puts back a display mode the program changed. Null: none.
void CRASH_set_restore_hook(void (*hook)());

// --- [Names and codes] -------------------------------------------------------
// The exception name of a code, or null when the table lacks it.
const char* CRASH_exception_name(uint32_t code);
// The exception code a fault stands for.
uint32_t CRASH_exception_code(const os_crash_info& info);

// --- [Stack crawl and address naming] ----------------------------------------
// What is known of a code address.
struct CRASH_address_desc {
  char module_path[1024];
  uintptr_t module_base;
  char procedure[1024];
  uintptr_t procedure_start;
  char source_file[1024];
  int line;
};
void CRASH_symbolize(const void* address, CRASH_address_desc& d);
// One address's description and the line's end.
void CRASH_print_address(int fd, const void* address);
// Writes the crawl: with a fault address, line 0 names it and the frames of
// the interrupted code follow; without one the crawl starts at the caller
// of this routine. At most 100 frame lines besides the fault line.
void CRASH_stack_crawl(int fd, const void* fault_address);
// The same into an open buffered file (flushed first, so nothing mixes).
void CRASH_stack_crawl(FILE* s, const void* fault_address);
// The alert routine's crawl: no fault address, starting at the caller.
void CRASH_write_stack_crawl(FILE* s);
// True when the range may be read (and written) as asked.
bool CRASH_ptr_is_valid(const void* p, size_t size, bool check_read, bool check_write);
