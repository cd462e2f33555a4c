// extract_bench ARCHIVE FOLDER [TIMES]: extracts a zip or 7z archive into
// FOLDER (made when missing; it must hold nothing yet) with the system's own
// routine, TIMES times (1 when not given; each run replaces the files of
// the one before), and reports what was written and the fastest run.
// Last line: extract MB=X seconds=S MBps=R   (MB = 10^6 bytes written)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_file.h"
#include "os/os_time.h"
#include "platform/FILE_compress.h"
#include "platform/error_text.h"

namespace {
uint64_t bytes_below(const std::string& dir) {
  std::vector<os_dir_entry> entries;
  uint64_t total = 0;
  if (os_list_dir(dir, entries) != 0) return 0;
  for (const os_dir_entry& e : entries) {
    if (e.is_link) continue;
    if (e.is_dir) {
      total += bytes_below(dir + e.name + "/");
      continue;
    }
    os_stat_info st = os_stat(dir + e.name, true);
    if (st.is_file) total += uint64_t(st.size);
  }
  return total;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An absolute path, so the routine does not put its root folder in front.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return path;
  return std::string(buf.data()) + "/" + path;
}
}  // namespace

int main(int argc, char** argv) {
  const int times = argc == 4 ? std::atoi(argv[3]) : 1;
  if ((argc != 3 && argc != 4) || times < 1) {
    std::fprintf(stderr, "usage: extract_bench ARCHIVE FOLDER [TIMES]\n");
    return 2;
  }
  std::string archive = absolute(argv[1]);
  std::string folder = absolute(argv[2]);
  if (folder.back() != '/') folder += '/';
  if (!os_stat(folder).exists && os_mkdir(folder) != 0) {
    std::fprintf(stderr, "cannot make %s\n", folder.c_str());
    return 1;
  }
  std::vector<os_dir_entry> present;
  if (os_list_dir(folder, present) != 0 || !present.empty()) {
    std::fprintf(stderr, "%s must be an empty folder\n", folder.c_str());
    return 1;
  }
  // A 7z archive by its name or its signature; everything else as a zip.
  bool seven = ends_with(archive, ".7z");
  int fd = os_open_read(archive);
  if (fd >= 0) {
    unsigned char sig[6] = {};
    if (os_read(fd, sig, 6) == 6 && sig[0] == '7' && sig[1] == 'z' && sig[2] == 0xBC && sig[3] == 0xAF)
      seven = true;
    os_close(fd);
  }

  double seconds = 0;
  for (int run = 0; run < times; ++run) {
    int64_t t0 = os_perf_counter();
    int r = seven ? FILE_un7z_archive(archive, folder) : FILE_unzip_archive(archive, folder);
    int64_t t1 = os_perf_counter();
    if (r != 0) {
      std::fprintf(stderr, "extraction failed: %d %s\n", r, error_text(r).c_str());
      return 1;
    }
    double s = double(t1 - t0) / double(os_perf_frequency());
    if (run == 0 || s < seconds) seconds = s;
  }
  double mb = double(bytes_below(folder)) / 1e6;
  std::printf("archive=%s kind=%s\n", archive.c_str(), seven ? "7z" : "zip");
  if (times > 1) std::printf("runs=%d fastest_ms=%.3f\n", times, seconds * 1e3);
  std::printf("extract MB=%.3f seconds=%.3f MBps=%.3f\n", mb, seconds, seconds > 0 ? mb / seconds : 0.0);
  return 0;
}
