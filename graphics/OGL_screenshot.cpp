// Numbered output file names.
#include "graphics/OGL_screenshot.h"

#include <cstdint>

#include "os/os_file.h"
#include "platform/FILE_ops.h"
#include "platform/FILE_paths.h"

void next_free_file_name(const std::string& extension, std::string& name) {
  std::string root = "V-System";
  if (root.size() > 23) root.resize(23);
  // Every digit is written, so each number names a file of its own and the
  // search ends at the first gap.
  for (uint64_t n = 1;; ++n) {
    name = root + "_" + std::to_string(n) + extension;
    if (FILE_exists(name)) continue;
    // A name taken by something that does not open for reading (a folder, a
    // file we may not read) is not free either: it must never be truncated.
    std::string path = name;
    make_absolute_path(path);
    if (os_stat(path, true).exists) continue;
    return;
  }
}
