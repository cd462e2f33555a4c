// The machine's and the process's memory as Linux reports it, in the shapes
// the memory report expects: a status of physical memory, swap and address
// space; the process's counters; its address space as a list of regions
// (mapped ones and the free gaps between them); and the malloc heap.
//
//   Machine and address space
//   Process counters
//   Regions of the address space
//   The malloc heap
//
// Every figure is a 64-bit byte count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// --- [Machine and address space] ---------------------------------------------
struct os_memory_status {
  uint32_t load = 0;             // percent of physical memory in use
  uint64_t total_phys = 0;       // MemTotal
  uint64_t avail_phys = 0;       // MemAvailable
  uint64_t total_swap = 0;       // SwapTotal
  uint64_t avail_swap = 0;       // SwapFree
  uint64_t total_virtual = 0;    // size of this process's user address space
  uint64_t avail_virtual = 0;    // the part of it no mapping holds
};
// False when /proc/meminfo cannot be read (the figures are then 0, except
// the address space, which is always filled).
bool os_get_memory_status(os_memory_status& out);

// The top of the user address space: the end of the highest mapping (the
// vsyscall page aside) rounded up to a power of two, lowered to the address
// space limit when one is set.
uint64_t os_address_space_size();

// --- [Process counters] ------------------------------------------------------
struct os_process_memory {
  uint64_t page_faults = 0;      // minor + major faults (getrusage)
  uint64_t peak_rss = 0;         // VmHWM
  uint64_t rss = 0;              // VmRSS
  uint64_t page_tables = 0;      // VmPTE: kernel memory kept for the process
  uint64_t locked = 0;           // VmLck: memory that must stay in RAM
  uint64_t peak_virtual = 0;     // VmPeak
  uint64_t swap = 0;             // VmSwap
};
// False when /proc/self/status cannot be read.
bool os_get_process_memory(os_process_memory& out);
// Reads the "Vm..." fields of a /proc/<pid>/status text (kB figures).
void os_parse_status(const std::string& text, os_process_memory& out);

// --- [Regions of the address space] ------------------------------------------
// Protection, state and type values of the other platform's region
// queries, which the report prints as texts.
enum : uint32_t {
  os_prot_noaccess = 0x01, os_prot_read = 0x02, os_prot_readwrite = 0x04, os_prot_writecopy = 0x08,
  os_prot_exec = 0x10, os_prot_exec_read = 0x20, os_prot_exec_readwrite = 0x40,
  os_prot_exec_writecopy = 0x80, os_prot_guard = 0x100,
  os_state_commit = 0x1000, os_state_reserve = 0x2000, os_state_free = 0x10000,
  os_type_private = 0x20000, os_type_mapped = 0x40000, os_type_image = 0x1000000
};

struct os_memory_region {
  uint64_t address = 0;
  uint64_t base = 0;        // start of the allocation the region belongs to
  uint64_t size = 0;
  uint32_t protect = 0;
  uint32_t state = 0;
  uint32_t type = 0;        // 0 for a free region
  std::string name;         // mapped file's name after its last '/', a
                            // pseudo name such as "[heap]", or ""
};
// Turns a /proc/<pid>/maps text into regions from address 0 up to top: every
// mapping below top, and a free region for every gap. A file mapped with
// execute permission anywhere counts as an image in all its mappings; other
// files are mapped; anonymous memory is private. Inaccessible anonymous
// memory is reserved address space. Consecutive mappings of one file share
// their base.
std::vector<os_memory_region> os_parse_maps(const std::string& maps, uint64_t top);
// The regions of this process (empty when /proc/self/maps cannot be read).
std::vector<os_memory_region> os_get_memory_regions(uint64_t top);

// --- [The malloc heap] -------------------------------------------------------
// One entry of a heap walk: flags 0 free, 2 uncommitted, 4 busy.
struct os_heap_entry {
  uint64_t address = 0;
  uint64_t size = 0;
  uint32_t overhead = 0;
  uint32_t flags = 0;
};
struct os_heap_info {
  uint64_t handle = 0;              // start of the "[heap]" region, or 0
  std::vector<os_heap_entry> entries;
};
// The malloc heap summed by mallinfo2: bytes in use in the arenas, bytes
// free in them, and the blocks malloc mapped on their own.
os_heap_info os_get_heap_info();
