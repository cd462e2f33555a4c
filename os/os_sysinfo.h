// What the kernel tells about the machine, for the log's system report.
#pragma once
#include <cstdint>
#include <string>

struct os_system_info {
  std::string sysname, release, version, machine;  // from uname; "" unknown
  uint64_t physical_bytes = 0;                      // 0 when unknown
  int processors = 0;                               // configured processors
};
void os_get_system_info(os_system_info& out);
