// Memory figures from /proc, getrusage and mallinfo2.
//
//   Reading /proc files
//   Machine and address space
//   Process counters
//   Regions of the address space
//   The malloc heap
#include "os/os_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

// --- [Reading /proc files] ---------------------------------------------------
namespace {

// /proc files report a size of 0: read until the end.
bool read_proc_file(const char* path, std::string& out) {
  // Reads in 8 KiB chunks until read returns 0 or fails with anything but EINTR. A read error
  // after some data still counts as success; only an empty result fails, which includes a file
  // that cannot be opened.
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return !out.empty();
}

// The figure of a "Key:   1234 kB" line, in bytes; false when absent.
bool kb_field(const std::string& text, const char* key, uint64_t& out) {
  std::string k = std::string(key) + ":";
  // The key must start the text or follow a newline, so a short key such as "Free" cannot match
  // inside "MemFree:". find may return 0 only when the text starts with "\n" + key, and the next
  // line then skips the newline as well.
  size_t pos = text.compare(0, k.size(), k) == 0 ? 0 : text.find("\n" + k);
  if (pos == std::string::npos) return false;
  pos += (pos == 0 && text[0] != '\n') ? k.size() : k.size() + 1;
  // strtoull skips the padding blanks and stops at " kB". For example, "VmRSS:    1234 kB" gives
  // 1234 * 1024 = 1263616.
  out = std::strtoull(text.c_str() + pos, nullptr, 10) * 1024ull;
  return true;
}

}  // namespace

// --- [Machine and address space] ---------------------------------------------
uint64_t os_address_space_size() {
  uint64_t highest = 0;
  std::string maps;
  if (read_proc_file("/proc/self/maps", maps)) {
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("[vsyscall]") != std::string::npos) continue;  // a kernel page above the user space
      size_t dash = line.find('-');
      if (dash == std::string::npos) continue;
      // The field after the dash is the mapping's end address, in hex.
      uint64_t end = std::strtoull(line.c_str() + dash + 1, nullptr, 16);
      if (end > highest) highest = end;
    }
  }
  // This is used only when no mapping could be read.
  uint64_t top = uint64_t(1) << 47;  // four-level paging, the usual case
  if (highest > 0) {
    // Rounds the highest end up to a power of two, capped at 2^63. For example, 0x7ffd12345000
    // becomes 2^47 = 0x800000000000.
    top = 1;
    while (top < highest && top < (uint64_t(1) << 63)) top <<= 1;
  }
  struct rlimit lim;
  // A finite RLIMIT_AS below the rounded top lowers it.
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < top) top = lim.rlim_cur;
  return top;
}

bool os_get_memory_status(os_memory_status& out) {
  out = os_memory_status{};
  // The address space figures come before the meminfo read, so they are filled even when that read
  // fails.
  out.total_virtual = os_address_space_size();
  uint64_t used = 0;
  for (const os_memory_region& r : os_get_memory_regions(out.total_virtual))
    if (r.state != os_state_free) used += r.size;
  // Every region that is not free counts as used. This is clamped at 0 in case the regions add up
  // to more than the top.
  out.avail_virtual = used < out.total_virtual ? out.total_virtual - used : 0;

  std::string text;
  if (!read_proc_file("/proc/meminfo", text)) return false;
  kb_field(text, "MemTotal", out.total_phys);
  // Falls back to MemFree when MemAvailable is absent.
  if (!kb_field(text, "MemAvailable", out.avail_phys)) kb_field(text, "MemFree", out.avail_phys);
  kb_field(text, "SwapTotal", out.total_swap);
  kb_field(text, "SwapFree", out.avail_swap);
  // For example, 16 GiB total and 4 GiB available give (16 - 4) * 100 / 16 = 75. The guard keeps
  // the subtraction from wrapping and avoids dividing by zero.
  if (out.total_phys > 0 && out.avail_phys <= out.total_phys)
    out.load = static_cast<uint32_t>((out.total_phys - out.avail_phys) * 100 / out.total_phys);
  return true;
}

// --- [Process counters] ------------------------------------------------------
void os_parse_status(const std::string& text, os_process_memory& out) {
  // Fields missing from the text keep their earlier values, which os_get_process_memory has
  // zeroed.
  kb_field(text, "VmHWM", out.peak_rss);
  kb_field(text, "VmRSS", out.rss);
  kb_field(text, "VmPTE", out.page_tables);
  kb_field(text, "VmLck", out.locked);
  kb_field(text, "VmPeak", out.peak_virtual);
  kb_field(text, "VmSwap", out.swap);
}

bool os_get_process_memory(os_process_memory& out) {
  out = os_process_memory{};
  std::string text;
  if (!read_proc_file("/proc/self/status", text)) return false;
  os_parse_status(text, out);
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) == 0)
    out.page_faults = static_cast<uint64_t>(ru.ru_minflt) + static_cast<uint64_t>(ru.ru_majflt);
  return true;
}

// --- [Regions of the address space] ------------------------------------------
namespace {

struct maps_line {
  uint64_t start = 0, end = 0;
  char perms[5] = "----";
  uint64_t inode = 0;
  std::string path;
};

// Expects "start-end perms offset dev inode path", with the addresses in hex. It rejects a line
// whose end is not above its start, and a line that ends inside the permissions.
bool parse_maps_line(const std::string& line, maps_line& m) {
  const char* p = line.c_str();
  char* e = nullptr;
  m.start = std::strtoull(p, &e, 16);
  if (*e != '-') return false;
  m.end = std::strtoull(e + 1, &e, 16);
  if (*e != ' ' || m.end <= m.start) return false;
  ++e;
  for (int i = 0; i < 4; ++i) {
    if (!e[i]) return false;
    m.perms[i] = e[i];
  }
  e += 4;
  // offset, device, inode, then the path after blanks
  for (int field = 0; field < 3; ++field) {
    while (*e == ' ') ++e;
    const char* f = e;
    while (*e && *e != ' ') ++e;
    if (field == 2) m.inode = std::strtoull(f, nullptr, 10);
  }
  while (*e == ' ') ++e;
  // The rest of the line is the path. It is empty for anonymous memory.
  m.path = e;
  return true;
}

// Pseudo names such as "[heap]" or "[stack]" do not start with '/', so they are not files.
bool is_file(const maps_line& m) { return !m.path.empty() && m.path[0] == '/'; }

// For example, "rw-p" on a file gives writecopy, "rw-p" on anonymous memory gives readwrite,
// "r-xp" gives exec_read, and "---p" gives noaccess.
uint32_t protect_of(const maps_line& m) {
  bool r = m.perms[0] == 'r', w = m.perms[1] == 'w', x = m.perms[2] == 'x';
  bool copy = w && m.perms[3] == 'p' && is_file(m);  // private writes to a file stay private
  if (!r && !w && !x) return os_prot_noaccess;
  if (w && !r) return 0;  // write-only has no counterpart
  if (x) return !r ? os_prot_exec : !w ? os_prot_exec_read : copy ? os_prot_exec_writecopy : os_prot_exec_readwrite;
  return !w ? os_prot_read : copy ? os_prot_writecopy : os_prot_readwrite;
}

std::string tail_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// There are two passes. The first collects the lines and the set of image paths, so that an
// executable mapping marks every mapping of that file, even earlier ones. The second walks
// addresses upward, emitting gaps and regions.
std::vector<os_memory_region> os_parse_maps(const std::string& maps, uint64_t top) {
  std::vector<maps_line> lines;
  std::set<std::string> images;
  std::istringstream in(maps);
  std::string text;
  while (std::getline(in, text)) {
    maps_line m;
    // Mappings at or above top are dropped. One that straddles top is cut off at top.
    if (!parse_maps_line(text, m) || m.start >= top) continue;
    if (m.end > top) m.end = top;
    // A line that starts before the previous line's end is skipped, which keeps the regions in
    // order and free of overlaps.
    if (!lines.empty() && m.start < lines.back().end) continue;  // out of order: not a maps text
    if (is_file(m) && m.perms[2] == 'x') images.insert(m.path);
    if (m.path == "[vdso]") images.insert(m.path);
    lines.push_back(m);
  }

  std::vector<os_memory_region> out;
  uint64_t at = 0;
  const maps_line* prev = nullptr;
  for (const maps_line& m : lines) {
    if (m.start > at) {
      os_memory_region gap;
      gap.address = gap.base = at;
      gap.size = m.start - at;
      gap.protect = os_prot_noaccess;
      gap.state = os_state_free;
      out.push_back(gap);
      // A gap breaks the chain, so the next mapping starts its own allocation.
      prev = nullptr;
    }
    os_memory_region r;
    r.address = m.start;
    r.size = m.end - m.start;
    r.protect = protect_of(m);
    bool anonymous = !is_file(m);
    r.state = (anonymous && r.protect == os_prot_noaccess) ? os_state_reserve : os_state_commit;
    r.type = images.count(m.path) ? os_type_image : anonymous ? os_type_private : os_type_mapped;
    r.name = is_file(m) ? tail_of(m.path) : m.path;
    // The region inherits the previous region's base when the two are adjacent and share both path
    // and inode. For example, libc mapped contiguously at 0x1000, 0x2000 and 0x3000 gives all
    // three the base 0x1000. Anonymous mappings, having empty paths, never merge.
    bool same_allocation = prev && !m.path.empty() && prev->path == m.path && prev->inode == m.inode;
    r.base = same_allocation ? out.back().base : m.start;
    out.push_back(r);
    prev = &m;
    at = m.end;
  }
  // A trailing free region runs from the last mapping up to top.
  if (at < top) {
    os_memory_region gap;
    gap.address = gap.base = at;
    gap.size = top - at;
    gap.protect = os_prot_noaccess;
    gap.state = os_state_free;
    out.push_back(gap);
  }
  return out;
}

std::vector<os_memory_region> os_get_memory_regions(uint64_t top) {
  std::string maps;
  if (!read_proc_file("/proc/self/maps", maps)) return {};
  return os_parse_maps(maps, top);
}

// --- [The malloc heap] -------------------------------------------------------
os_heap_info os_get_heap_info() {
  os_heap_info info;
  for (const os_memory_region& r : os_get_memory_regions(os_address_space_size()))
    if (r.name == "[heap]") {
      // The handle stays 0 when no "[heap]" region exists.
      info.handle = r.address;
      break;
    }
  struct mallinfo2 mi = mallinfo2();
  // glibc keeps no walkable list; its sums stand in for the blocks.
  info.entries.push_back({info.handle, mi.uordblks, 0, 4});
  info.entries.push_back({info.handle + mi.uordblks, mi.fordblks, 0, 0});
  if (mi.hblkhd > 0) info.entries.push_back({0, mi.hblkhd, 0, 4});
  return info;
}
