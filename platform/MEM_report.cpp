// The memory report.
//
//   Display rule and texts
//   One heap
//   The report
//   The remote command
//
// Every figure is 64-bit and every address is printed whole: the lines keep
// their layout, with wider numbers where this process has them. Signed
// figures keep their blank for the sign ("% 5lld"), so a five-digit figure
// still stands one blank off its label; unsigned ones have none ("%5llu").
#include "platform/MEM_report.h"

#include <cstdarg>
#include <vector>

#include "platform/FILE_globals.h"
#include "platform/UTL_remote.h"

// --- [Display rule and texts] ------------------------------------------------
MEM_size_shown MEM_show_size(uint64_t b) {
  // b is whole, so "more than 1468006.4" is "more than 1468006".
  if (b > 1468006) return {b >> 20, 'M'};
  // Traces: 1433 bytes shows as 1433B, 2000 as 1K (2000 >> 10), 1468006 as 1433K and 1468007 as
  // 1M. The shifts truncate, so 3.9 megabytes (4089446 bytes) shows as 3M.
  if (b > 1433) return {b >> 10, 'K'};
  return {b, 'B'};
}

// The whole value is compared against each known protection, so only an exact match gets a text.
const char* MEM_protect_text(uint32_t p) {
  switch (p) {
    case os_prot_noaccess: return "na";
    case os_prot_read: return "r";
    case os_prot_readwrite: return "rw";
    case os_prot_writecopy: return "wc";
    case os_prot_exec: return "x";
    case os_prot_exec_read: return "xr";
    case os_prot_exec_readwrite: return "xrw";
    case os_prot_exec_writecopy: return "ewc";
    default: return "?";  // modifier bits included
  }
}

const char* MEM_state_text(uint32_t s) {
  switch (s) {
    case os_state_commit: return "commit";
    case os_state_reserve: return "reserve";
    case os_state_free: return "free";
    default: return "unknown";
  }
}

// The state is checked first, so a free region gets an empty type column whatever its type field
// holds.
const char* MEM_type_text(uint32_t state, uint32_t t) {
  if (state == os_state_free) return "";
  switch (t) {
    case os_type_private: return "private";
    case os_type_mapped: return "mapped";
    case os_type_image: return "image";
    default: return "unknown";
  }
}

namespace {

typedef unsigned long long ull;
typedef long long sll;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The line is formatted into a 1024-byte stack buffer first. vsnprintf returns the full length it
// needed, so a longer line is formatted a second time into a string of exactly that size.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A negative return means formatting failed, and the line is then empty.
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // The extra byte holds vsnprintf's terminator and the resize below cuts it off. va_start is
  // called again because the first pass used up ap. Example: a 1500-character line gives n = 1500,
  // out is sized 1501, formatted, then cut to 1500.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(out.data(), out.size(), fmt, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

// One "% 5d%c" line of the report.
void size_line(FILE* s, const char* head, uint64_t bytes, const char* tail) {
  // B and K figures from MEM_show_size never exceed 1433, so they fit the five-character field;
  // only M figures can grow wider.
  MEM_size_shown v = MEM_show_size(bytes);
  fprintf(s, "%s% 5lld%c%s", head, static_cast<sll>(v.number), v.unit, tail);
}

// One "% 5u%c" line: the blank flag means nothing to an unsigned figure.
void unsigned_size_line(FILE* s, const char* head, uint64_t bytes, const char* tail) {
  MEM_size_shown v = MEM_show_size(bytes);
  fprintf(s, "%s%5llu%c%s", head, static_cast<ull>(v.number), v.unit, tail);
}

}  // namespace

std::string MEM_region_line(const os_memory_region& r) {
  // Region sizes use the same B/K/M rule as the other lines, while the two addresses are printed
  // in hex with at least eight digits.
  MEM_size_shown v = MEM_show_size(r.size);
  return format("        0x%08llx 0x%08llx % 5lld%c    (%3s %7s %7s) %s\n", static_cast<ull>(r.address),
                static_cast<ull>(r.base), static_cast<sll>(v.number), v.unit, MEM_protect_text(r.protect),
                MEM_state_text(r.state), MEM_type_text(r.state, r.type), r.name.c_str());
}

std::string MEM_address_space_text(uint64_t bytes) {
  static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  // Whole units only: step up while the next unit still divides evenly
  // or the number is large.
  while (u < 6 && bytes >= 1024 && (bytes % 1024 == 0 || bytes >= (uint64_t(1) << 20))) {
    bytes >>= 10;
    ++u;
  }
  // Traces: 3221225472 bytes divides evenly twice more after the first step and gives 3 GB. 1536
  // bytes is below 2^20 and not a multiple of 1024, so it stays "1536 bytes". From 2^20 up a step
  // is taken even with a remainder, which is dropped, so 1049601 bytes gives 1025 KB. Units stop
  // at EB.
  return format("%llu %s", static_cast<ull>(bytes), units[u]);
}

// --- [One heap] --------------------------------------------------------------
void MEM_dump_heap(FILE* s, const os_heap_info& heap, bool process_heap, MEM_heap_totals& t) {
  // The totals are reset here, so they describe this heap alone whatever the caller passed in.
  t = MEM_heap_totals{};
  // The caller decides which heap gets the process-heap label; dump_heaps gives it to the first
  // heap in its list.
  fprintf(s, "        %s 0x%04llX\n", process_heap ? "Process Heap" : "Additional Heap", static_cast<ull>(heap.handle));
  for (const os_heap_entry& e : heap.entries) {
    MEM_size_shown v = MEM_show_size(e.size);
    fprintf(s, "            0x%08llX   % 5lld%c+%2u   0x%04x ", static_cast<ull>(e.address),
            static_cast<sll>(v.number), v.unit, e.overhead, e.flags);
    // The printed words test single bits, while the sums below match the whole flags value.
    if (e.flags & 4) fputs("Busy ", s);
    if (e.flags & 2) fputs("Uncommitted ", s);
    fputs("\n", s);
    // Example: a busy entry (flags 4) of 100 bytes with 8 bytes of overhead adds 108 to total, 8
    // to overhead and 100 to used.
    t.total += e.size + e.overhead;
    t.overhead += e.overhead;
    switch (e.flags) {
      case 0:
        t.free += e.size;
        if (e.size > t.biggest_free) t.biggest_free = e.size;
        break;
      case 2:
        t.uncommitted += e.size;
        if (e.size > t.biggest_uncommitted) t.biggest_uncommitted = e.size;
        break;
      case 4: t.used += e.size; break;
      // Any other flags value, a mix of bits included, counts its whole size as overhead, so that
      // entry adds to total and overhead only.
      default: t.overhead += e.size; break;
    }
  }
  size_line(s, "        Total size:          ", t.total,
            "      This is the total size of this heap including free, used blocks and overhead.\n");
  size_line(s, "        Total free:          ", t.free, "      This is the total free space in this heap.\n");
  size_line(s, "        Total uncommitted:   ", t.uncommitted,
            "      This is the reserved memory for this heap that isn't backed by anything yet.\n");
  size_line(s, "        Total used:          ", t.used, "      This is how much memory is being used by Volarix in this heap.\n");
  size_line(s, "        Total overhead:      ", t.overhead,
            "      This is the total overhead - the cost of bookkeeping for this heap.\n");
  size_line(s, "        Biggest uncommitted: ", t.biggest_uncommitted,
            "      This is the largest single uncommitted block in this heap.\n");
  size_line(s, "        Biggest free:        ", t.biggest_free, "      This is the largest single free block in this heap.\n");
}

// --- [The report] ------------------------------------------------------------
namespace {
// The first report of the run truncates MemoryLog.txt and later ones append to it. The flag is
// cleared even when the file cannot be opened, so the next report appends.
bool g_first_report = true;

// The machine's memory figures.
void dump_system_memory(FILE* s, const os_memory_status& ms) {
  fputs("Windows Virtual Memory Info:\n", s);
  // The load is printed with %d and the blank flag; the sizes below use the unsigned line.
  fprintf(s, "    Load:                  % 5d            Overall memory utilization, from 0 to 100.\n",
          static_cast<int>(ms.load));
  unsigned_size_line(s, "    Total Physical Memory: ", ms.total_phys,
                     "           Total physical memory on this machine.\n");
  unsigned_size_line(s, "    Avail Physical Memory: ", ms.avail_phys,
                     "           Currently available physical memory.\n");
  unsigned_size_line(s, "    Total Pagefile Memory: ", ms.total_swap,
                     "           Total size of the paging file, used and available.\n");
  unsigned_size_line(s, "    Avail Pagefile Memory: ", ms.avail_swap, "           Available paging file.\n");
  unsigned_size_line(s, "    Total Virtual Memory:  ", ms.total_virtual,
                     "           Total virtual address space available to Volarix, used and unused.\n");
  unsigned_size_line(s, "    Avail Virtual Memory:  ", ms.avail_virtual,
                     "           Unused virutal address space for Volarix.\n");
  fprintf(s, "    This copy of Volarix is running with %s of available address space.\n",
          MEM_address_space_text(ms.total_virtual).c_str());
}

// This process's working set, page tables, locked memory and swap.
void dump_process_memory(FILE* s) {
  os_process_memory pm;
  // When the process figures cannot be read, one line says so and the section prints no figures.
  if (!os_get_process_memory(pm)) {
    fputs("    This operating system is too old to list per-process information.\n", s);
  } else {
    // Linux keeps no peak of page tables, locked memory or swap: the peak
    // lines show the current figure.
    fprintf(s, "    Page faults:          % 10lld             Total page faults Volarix has had in total.\n",
            static_cast<sll>(pm.page_faults));
    // Each line goes through MEM_show_size, so a working set of 3000000 bytes prints as 2M.
    unsigned_size_line(s, "    Peak working set size:     ", pm.peak_rss,
                       "            This is the largest amount of physical RAM Volarix has ever needed at "
                       "once time during this run.\n");
    unsigned_size_line(s, "    Curr working set size:     ", pm.rss,
                       "            This is how much physical RAM Volarix needs now to run without "
                       "page-faulting and virtual memory thrash.\n");
    // Page tables fill both paged-pool lines, locked memory both non-paged-pool lines and swap
    // both pagefile lines.
    unsigned_size_line(s, "    Peak Paged-Pool Usage:     ", pm.page_tables,
                       "            This is the most memory the OS ever allocated for Volarix-related stuff "
                       "(paged pool means this stuff could be paged out.)\n");
    unsigned_size_line(s, "    Curr Paged-Pool Usage:     ", pm.page_tables,
                       "            This is how much memory the OS has allocated for Volarix-related stuff "
                       "(paged pool, so it can be paged out.)\n");
    unsigned_size_line(s, "    Peak Non-Paged-Pool Usage: ", pm.locked,
                       "            This is how much memory the OS ever allocated for Volarix-related stuff "
                       "(non-paged pool means this stuff MUST be in physical RAM!!)\n");
    unsigned_size_line(s, "    Curr Non-Paged-Pool Usage: ", pm.locked,
                       "            This is how much memory the OS ever allocated for Volarix-related stuff "
                       "(paged pool means this stuff must be in RAM now. \n");
    unsigned_size_line(s, "    Peak Pagefile Usage:       ", pm.swap,
                       "            This is the most page file Volarix used during this run.\n");
    unsigned_size_line(s, "    Curr Pagefile Usage:       ", pm.swap,
                       "            This is how much page file Volarix is using now.\n");
  }
}

// Every region of the address space, then the sums by state and type.
void dump_regions(FILE* s, uint64_t total_virtual) {
  fputs("    I will now print the contents of virtual memory.\n", s);
  fputs("        ptr        base_ptr     len      prot   state  type\n", s);
  uint64_t free_sum = 0, commit_sum = 0, reserve_sum = 0, image_sum = 0, mapped_sum = 0, private_sum = 0, largest_free = 0;
  for (const os_memory_region& r : os_get_memory_regions(total_virtual)) {
    fputs(MEM_region_line(r).c_str(), s);
    // Free regions count only toward the free sum and the largest free block. Any other region
    // counts once by state and again by type, so a committed image region adds to both Total
    // Commited and Total Images.
    if (r.state == os_state_free) {
      free_sum += r.size;
      if (r.size > largest_free) largest_free = r.size;
    } else {
      if (r.state == os_state_commit) commit_sum += r.size;
      if (r.state == os_state_reserve) reserve_sum += r.size;
      if (r.type == os_type_image) image_sum += r.size;
      if (r.type == os_type_mapped) mapped_sum += r.size;
      if (r.type == os_type_private) private_sum += r.size;
    }
  }
  // Only the free sum and the largest free block include free regions; the other five sums skip
  // them.
  size_line(s, "    Total Free:    ", free_sum, "     This is the total free virtual address space Volarix can use.\n");
  size_line(s, "    Total Commited ", commit_sum,
            "     This is all of the memory Volarix is actually using, physical and virtual, total.\n");
  size_line(s, "    Total Reserved ", reserve_sum,
            "     This is virtual address space Volarix has asked for that isn't backed with memory or pagefile yet.\n");
  size_line(s, "    Total Images   ", image_sum, "     This is the total address space used for DLLs and code.\n");
  size_line(s, "    Total Mapped   ", mapped_sum,
            "     This is the total address space used for memory-mapped files.  (Note: nedmalloc uses mapped memory for loaded scenery.)\n");
  size_line(s, "    Total Private  ", private_sum,
            "     This is the total address space used for everything else, including heaps.\n");
  size_line(s, "    Largest Free   ", largest_free,
            "     This is the largest contiguous free block of virtual address space.\n");
}

// Every heap, then the sums over all of them.
void dump_heaps(FILE* s) {
  // The heap list is taken once, so the count printed matches the heaps listed below it.
  std::vector<os_heap_info> heaps{os_get_heap_info()};
  fprintf(s, "    Volarix has has %d heaps - I will now list them.\n", static_cast<int>(heaps.size()));
  MEM_heap_totals sum;
  for (size_t i = 0; i < heaps.size(); ++i) {
    MEM_heap_totals t;
    MEM_dump_heap(s, heaps[i], i == 0, t);
    sum.total += t.total;
    sum.free += t.free;
    sum.uncommitted += t.uncommitted;
    sum.used += t.used;
    sum.overhead += t.overhead;
    // The biggest blocks are the largest over all heaps, not a sum: biggest free blocks of 4K and
    // 9K give 9K. The other figures are added.
    if (t.biggest_free > sum.biggest_free) sum.biggest_free = t.biggest_free;
    if (t.biggest_uncommitted > sum.biggest_uncommitted) sum.biggest_uncommitted = t.biggest_uncommitted;
  }
  fputs("    Summary info for all heaps:\n", s);
  size_line(s, "        Total size:          ", sum.total,
            "      This is the total size of all heaps including free, used blocks and overhead.\n");
  size_line(s, "        Total free:          ", sum.free, "      This is the total free space in all heaps.\n");
  size_line(s, "        Total uncommitted:   ", sum.uncommitted,
            "      This is the reserved memory for all heaps that isn't backed by anything yet.\n");
  size_line(s, "        Total used:          ", sum.used, "      This is how much memory is being used by Volarix in all heaps.\n");
  size_line(s, "        Total overhead:      ", sum.overhead,
            "      This is the total overhead - the cost of bookkeeping for all heaps.\n");
  size_line(s, "        Biggest uncommitted: ", sum.biggest_uncommitted,
            "      This is the largest single uncommitted block in any heap.\n");
  size_line(s, "        Biggest free:        ", sum.biggest_free, "      This is the largest single free block in any heap.\n");
}
}  // namespace

// Writes the system figures, this process's figures, the region list and the heaps, in that order.
// A null reason is logged as empty text.
void MEM_dump_info(const char* reason) {
  log_stream.write_locked(
      std::string("I am dumping information about memory to MemoryLog.txt.  This memory dump was generated by: ") +
      (reason ? reason : "") + ".\n");

  std::string path = system_folder + "MemoryLog.txt";
  // The e in each mode is the glibc close-on-exec flag. w truncates the file and a appends to it.
  FILE* f = fopen(path.c_str(), g_first_report ? "we" : "ae");
  g_first_report = false;
  // If the file cannot be opened the report goes to stdout, which is flushed rather than closed at
  // the end.
  FILE* s = f ? f : stdout;

  os_memory_status ms;
  os_get_memory_status(ms);
  dump_system_memory(s, ms);
  dump_process_memory(s);
  dump_regions(s, ms.total_virtual);
  dump_heaps(s);

  if (f) fclose(f);
  else fflush(stdout);
}

// --- [The remote command] ----------------------------------------------------
void MEM_dump_command() { MEM_dump_info("Remote command (from plugin)"); }

namespace {
// This namespace-scope object is built during static initialization, with the command's name and
// MEM_dump_command as its handler.
UTL_remote_command g_dump_memory_info("Dump Memory Info", MEM_dump_command);
}
