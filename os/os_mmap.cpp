/*
 * Maps file ranges read-only with mmap. The offset is aligned down to the page size, and the view
 * points at the requested byte inside the larger mapping.
 */
#include "os/os_mmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

long os_allocation_granularity() {
  long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? page : 4096;
}

bool os_map_view_of(int fd, int64_t offset, size_t length, os_map_view& out) {
  out = os_map_view();
  if (length == 0 || offset < 0) {
    errno = EINVAL;
    return false;
  }
  int64_t page = os_allocation_granularity();
  // For example, with pages of 4096 bytes and an offset of 10000, aligned is 8192 and lead is
  // 1808, so length + 1808 bytes are mapped.
  int64_t aligned = offset - offset % page;
  size_t lead = static_cast<size_t>(offset - aligned);
  size_t size = length + lead;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(aligned));
  if (p == MAP_FAILED) return false;
  out.base = p;
  out.size = size;
  out.data = static_cast<const unsigned char*>(p) + lead;
  return true;
}

void os_unmap_view(os_map_view& view) {
  if (view.base) ::munmap(view.base, view.size);
  view = os_map_view();
}
