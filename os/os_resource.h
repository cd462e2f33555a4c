// Embedded resources: a table generated at build time from resources/ and the
// files the build takes from elsewhere, found by file name.
#pragma once
#include <cstddef>

struct os_resource_entry {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

extern const os_resource_entry os_resource_table[];

// Bytes of the resource with this file name (case ignored), or null; the bytes live as long
// as the process and are followed by one NUL byte not counted in the size.
const unsigned char* os_find_resource(const char* name, size_t* size);
