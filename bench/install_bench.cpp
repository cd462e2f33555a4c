// Installs a product afresh from its servers the way the Install page does,
// and prints how fast the archives came in:
//   install_bench --directory FILE --server HOST/PATH/ [--server ...]
//                 [--proxy HOST:PORT] --dest FOLDER
// Last line: install files=N MB=X seconds=S MBps=R (MB of archives received,
// 10^6 bytes). Exits 0 only when the install completed without failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/net_manager.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "engine/install_worker.h"
#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "upcall_stubs.h"

namespace {

using clock_type = std::chrono::steady_clock;

int usage() {
  std::fprintf(stderr,
               "usage: install_bench --directory FILE --server HOST/PATH/ [--server ...] "
               "[--proxy HOST:PORT] --dest FOLDER\n");
  return 2;
}

int run(int argc, char** argv) {
  std::string directory, dest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--directory") {
      directory = v;
    } else if (a == "--dest") {
      dest = v;
    } else if (a == "--server") {
      size_t slash = v.find('/');
      if (slash == std::string::npos || slash == 0) return usage();
      std::string path = v.substr(slash);
      if (path.back() != '/') path += '/';
      server_list.push_back({v.substr(0, slash), path, v});
    } else if (a == "--proxy") {
      size_t colon = v.rfind(':');
      if (colon == std::string::npos) return usage();
      net_mgr.proxy_host = v.substr(0, colon);
      net_mgr.proxy_port_text = v.substr(colon + 1);
      net_mgr.proxy_port = std::atoi(net_mgr.proxy_port_text.c_str());
    } else {
      return usage();
    }
  }
  if (directory.empty() || dest.empty() || server_list.empty()) return usage();

  os_mkdir(dest);
  char* real = realpath(dest.c_str(), nullptr);
  if (!real) {
    std::perror(dest.c_str());
    return 1;
  }
  install_path = std::string(real) + "/";
  std::free(real);
  const char* tmp = std::getenv("TMPDIR");
  download_folder = os_make_private_dir(std::string(tmp && *tmp ? tmp : "/tmp") + "/install_bench_XXXXXX");
  if (download_folder.empty()) {
    std::perror("download folder");
    return 1;
  }
  download_folder += "/";

  // Nothing would answer a question here: a changed file is kept.
  set_install_question([](const std::string&, bool) { return 2; });
  install_job.chosen_platform = platform_ibm;
  if (read_directory_file(directory) != 3) return 1;
  md5_scan_run(0);
  if (!plan_install() || make_install_folders() != 0) return 1;
  compute_install_totals();
  install_worker_reset();

  // Frames of 0.02 s of steps; the frame clock moves by each frame's time.
  const auto start = clock_type::now();
  int result = 0;
  while (result == 0) {
    const auto frame_start = clock_type::now();
    do {
      result = install_step();
    } while (result == 0 && clock_type::now() - frame_start < std::chrono::milliseconds(20));
    frame_clock += std::chrono::duration<float>(clock_type::now() - frame_start).count();
  }
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  os_rmdir(download_folder);

  const double mb = kb_done * 1024.0 / 1e6;
  std::printf("install files=%d MB=%.3f seconds=%.3f MBps=%.3f\n", files_to_fetch, mb, seconds,
              seconds > 0 ? mb / seconds : 0.0);
  return result == 1 && install_job.install_failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const test_alert_exit& e) {
    for (const test_alert& a : test_alerts())
      std::fprintf(stderr, "alert: %s / %s / %s / %s\n", a.line1.c_str(), a.line2.c_str(), a.line3.c_str(),
                   a.line4.c_str());
    return 1;
  }
}
