// md5_scan_bench FOLDER: a record for every file under FOLDER (any wanted
// signature), then the real MD5 scan over them on the work pool.
// Last line: md5_scan files=N MB=X seconds=S MBps=R
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "os/os_file.h"
#include "os/os_time.h"
#include "platform/FILE_globals.h"
#include "platform/UTL_thread.h"
#include "platform/services.h"

namespace {

// Walks the folder tree under root depth first and makes each regular file its own one-record
// group, with its path relative to root. Links are skipped, and so are folders that cannot be
// listed, along with everything below them. The exact byte count goes into bytes, which the MB
// figure uses.
void collect(const std::string& root, const std::string& rel, uint64_t& bytes) {
  std::vector<os_dir_entry> entries;
  if (os_list_dir(root + rel, entries) != 0) return;
  for (const os_dir_entry& e : entries) {
    if (e.is_link) continue;
    std::string path = rel + e.name;
    if (e.is_dir) {
      collect(root, path + "/", bytes);
      continue;
    }
    // Non-folder entries that are not regular files, such as FIFOs or devices, get no record and
    // are left out of bytes.
    os_stat_info st = os_stat(root + path);
    if (!st.is_file) continue;
    file_record r;
    r.path = path;
    r.sig_want = "any";
    // Whole KB, rounded down: 1500 bytes gives 1. The scan's slice planner sizes its slices from
    // this field.
    r.kb_installed = static_cast<float>(st.size / 1024);
    install_groups.push_back({r});
    bytes += static_cast<uint64_t>(st.size);
  }
}

// Peak resident memory of the process, from /proc/self/status (0 if unknown).
long peak_rss_kb() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    // Lines that do not begin with the literal "VmHWM:" fail to match and are skipped; if none
    // matches, kb stays 0.
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: md5_scan_bench FOLDER\n");
    return 2;
  }
  // The scan takes only an absolute folder without "..".
  char* resolved = realpath(argv[1], nullptr);
  if (!resolved || !os_stat(resolved).is_dir) {
    std::fprintf(stderr, "md5_scan_bench: %s is not a folder\n", argv[1]);
    std::free(resolved);
    return 2;
  }
  std::string root = resolved;
  std::free(resolved);
  if (root.back() != '/') root += '/';
  uint64_t bytes = 0;
  collect(root, "", bytes);

  // root is absolute from realpath and ends in '/', so the scan's check of the install folder
  // accepts it.
  install_path = root;
  install_job.chosen_platform = platform_ibm;
  set_install_filters(1, 0);

  int64_t start = os_perf_counter();
  md5_scan_run(0);
  double seconds = static_cast<double>(os_perf_counter() - start) / static_cast<double>(os_perf_frequency());

  size_t hashed = 0;
  for (const install_group& g : install_groups) {
    // Only a real MD5 leaves 32 hex digits; an unread file keeps "NONE" or "UNCHECKED".
    if (g.back().sig_have.size() == 32) ++hashed;
  }
  if (hashed != install_groups.size()) {
    std::fprintf(stderr, "md5_scan_bench: %zu of %zu files could not be read\n", install_groups.size() - hashed,
                 install_groups.size());
  }
  double mb = static_cast<double>(bytes) / 1e6;
  // The in-flight figure repeats the scan pool's capacity of four tasks per processor.
  std::printf("threads=%d tasks_in_flight_max=%d peak_rss_kb=%ld\n", UTL_get_cpu_count(), 4 * UTL_get_cpu_count(),
              peak_rss_kb());
  std::printf("md5_scan files=%zu MB=%.3f seconds=%.3f MBps=%.3f\n", install_groups.size(), mb, seconds,
              seconds > 0 ? mb / seconds : 0.0);
  return hashed == install_groups.size() ? 0 : 1;
}
