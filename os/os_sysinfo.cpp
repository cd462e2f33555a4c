// Machine figures from uname and sysconf.
#include "os/os_sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

void os_get_system_info(os_system_info& out) {
  // Reset first, so fields stay empty or 0 when uname or sysconf fails.
  out = os_system_info();
  struct utsname u {};
  if (uname(&u) == 0) {
    out.sysname = u.sysname;
    out.release = u.release;
    out.version = u.version;
    out.machine = u.machine;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // Both values are widened to 64 bits before multiplying; for example, 4194304 pages of 4096
  // bytes give 17179869184, which is too large for 32 bits.
  if (pages > 0 && page > 0) out.physical_bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  const long n = sysconf(_SC_NPROCESSORS_CONF);
  // The configured count includes processors that are offline; sysconf returns -1 when it cannot
  // tell.
  out.processors = n > 0 ? static_cast<int>(n) : 0;
}
