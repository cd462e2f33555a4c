#include "os/os_resource.h"

#include <cstring>

const unsigned char* os_find_resource(const char* name, size_t* size) {
  if (!name) return nullptr;
  for (const os_resource_entry* e = os_resource_table; e->name; ++e) {
    if (std::strcmp(e->name, name) == 0) {
      if (size) *size = static_cast<size_t>(e->end - e->begin);
      return e->begin;
    }
  }
  return nullptr;
}
