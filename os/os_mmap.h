// Read-only memory maps of files and the allocation granularity.
#pragma once
#include <cstddef>
#include <cstdint>

// The granularity to which view offsets are aligned (the page size).
long os_allocation_granularity();

// A read-only view of length bytes of an open file from offset. offset need
// not be aligned: the view returned starts at base + (offset - aligned
// offset). Returns null with errno set on failure (a zero length is EINVAL).
struct os_map_view {
  void* base = nullptr;   // what os_unmap_view releases
  size_t size = 0;        // bytes mapped from base
  const unsigned char* data = nullptr;  // the byte at the asked offset
};
bool os_map_view_of(int fd, int64_t offset, size_t length, os_map_view& out);
void os_unmap_view(os_map_view& view);
