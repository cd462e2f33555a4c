// The memory report "MemoryLog.txt" in the root folder: the machine's
// memory, the process's counters, every region of its address space and
// its heap. The first report of a run starts the file afresh, later ones
// append; a file that cannot be opened sends the report to standard output.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "os/os_memory.h"

// Writes the report; reason names who asked for it (a log line says so).
void MEM_dump_info(const char* reason);
// Lists one heap into the report and returns its figures in bytes.
struct MEM_heap_totals {
  uint64_t total = 0, free = 0, uncommitted = 0, used = 0, overhead = 0;
  uint64_t biggest_free = 0, biggest_uncommitted = 0;
};
void MEM_dump_heap(FILE* s, const os_heap_info& heap, bool process_heap, MEM_heap_totals& out);
// The "Dump Memory Info" remote command's handler.
void MEM_dump_command();

// The size display rule: above 1.4 MB the count in MB ('M'), above 1.4 KB
// in KB ('K'), else in bytes ('B'); shifted, not rounded.
struct MEM_size_shown {
  uint64_t number;
  char unit;
};
MEM_size_shown MEM_show_size(uint64_t bytes);
// The texts of a region's protection, state and type values.
const char* MEM_protect_text(uint32_t protect);
const char* MEM_state_text(uint32_t state);
const char* MEM_type_text(uint32_t state, uint32_t type);
// The report's address-walk line of one region.
std::string MEM_region_line(const os_memory_region& r);
// The address space as the report states it ("128 TB", "3 GB", ...).
std::string MEM_address_space_text(uint64_t bytes);
