/*
 * Finds a file name in the build-time resource table by a linear scan and returns its bytes with
 * their length.
 */
#include "os/os_resource.h"

#include <strings.h>

const unsigned char* os_find_resource(const char* name, size_t* size) {
  if (!name) return nullptr;
  // Resource names ignore case: "Interface.PNG" finds interface.png.
  for (const os_resource_entry* e = os_resource_table; e->name; ++e) {
    if (strcasecmp(e->name, name) == 0) {
      // The size is the distance between the entry's two pointers; the trailing NUL lies outside
      // it.
      if (size) *size = static_cast<size_t>(e->end - e->begin);
      return e->begin;
    }
  }
  return nullptr;
}
