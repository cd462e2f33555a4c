// How long one frame of the Install page takes with a long server list:
//   stream_turns_bench [--servers N] [--groups G] [--frames F]
// Every group is a file to fetch through a proxy that takes connections and
// never answers, so the streams that got a group keep working, every other
// stream is out of groups and looks for a slow stream to help, and one
// stream counts as having fetched a file (so there is a rate to compare).
// Last line: stream_turns servers=N groups=G step_ms=S frame_ms=F max_frame_ms=M
// (median of one worker step, median and worst of a whole page frame).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/net_manager.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "installer/wizard.h"
#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "upcall_stubs.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A port that takes connections into its backlog and never reads them.
int silent_listener(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4096) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  port = ntohs(a.sin_port);
  return fd;
}

int run(int argc, char** argv) {
  int servers = 10000, groups = 300, frames = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--servers") servers = v;
    else if (a == "--groups") groups = v;
    else if (a == "--frames") frames = v;
  }
  int port = 0;
  int listener = silent_listener(port);
  if (listener < 0 || servers < 1 || groups < 1) return 1;
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = port;

  const char* tmp = std::getenv("TMPDIR");
  const std::string root =
      os_make_private_dir(std::string(tmp && *tmp ? tmp : "/tmp") + "/turns_bench_XXXXXX");
  if (root.empty()) return 1;
  install_path = root + "/install/";
  download_folder = root + "/download/";
  os_mkdir(install_path);
  os_mkdir(download_folder);
  for (int g = 0; g < groups; ++g) {
    file_record r;
    r.path = "f" + std::to_string(g) + ".dat";
    r.install = 1;
    r.kb_download = 100;
    r.kb_installed = 100;
    install_groups.push_back({r});
  }
  total_download_kb = total_installed_kb = 100.0f * groups;
  for (int i = 0; i < servers; ++i) server_list.push_back({"m" + std::to_string(i) + ".example", "/d/", ""});

  frame_clock = 0.0f;
  install_worker_reset();
  install_step();  // every stream made, the first ones on their groups
  // Some seconds later, with one file done: every waiting transfer is slow.
  frame_clock = 5.0f;
  stream_slots[0].kb_done = 100.0f;
  stream_slots[0].busy_seconds = 1.0f;

  std::vector<double> steps, page_frames;
  for (int i = 0; i < frames; ++i) {
    auto t = clock_type::now();
    install_step();
    steps.push_back(ms_since(t));
  }
  install_running = 1;
  install_progress = 0.5f;
  for (int i = 0; i < frames; ++i) {
    page_content page;
    auto t = clock_type::now();
    page_install(0, &page);
    page_frames.push_back(ms_since(t));
    frame_clock += 0.02f;
  }
  install_running = 0;
  install_worker_reset();
  FILE_delete_dir_recursive(root + "/");
  ::close(listener);
  std::printf("stream_turns servers=%d groups=%d step_ms=%.3f frame_ms=%.3f max_frame_ms=%.3f\n", servers,
              groups, median(steps), median(page_frames),
              *std::max_element(page_frames.begin(), page_frames.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const test_alert_exit&) {
    for (const test_alert& a : test_alerts())
      std::fprintf(stderr, "alert: %s / %s\n", a.line1.c_str(), a.line2.c_str());
    return 1;
  }
}
