// Proves the engine, platform and os link and run without the layers above
// them: every service falls back to its default, and the download client
// fetches a file from a local server.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/net_manager.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/services.h"
#include "scripted_server.h"

namespace {

// Fetches one file through a loopback server acting as the proxy; true when
// its bytes arrived whole within ten seconds.
bool download_works() {
  char dir[] = "/tmp/engine_alone_XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string file = std::string(dir) + "/got";
  const std::string body = "engine alone";
  scripted_server srv;
  srv.on_connection().expect_request().send(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  net_manager mgr;
  mgr.proxy_host = "127.0.0.1";
  mgr.proxy_port = srv.port();
  int r = net_working;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (r == net_working && std::chrono::steady_clock::now() < deadline) {
    std::string host = "example.invalid", path = "/demo/got";
    r = mgr.net_check(0, host, path, file, net_unbounded);
    if (r == net_working) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  mgr.reset();
  srv.stop();
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::remove(file.c_str());
  std::remove(dir);
  return r == net_done && got.str() == body;
}

}  // namespace

int main() {
  std::string out;
  LANG_translate(out, "Install Path:");
  hl_app_folder(out, false);
  if (out.empty() || out.back() != '/') return 1;
  if (MACIBM_shell_open("http://example.invalid/") != 0) return 1;
  if (get_graphics_services().threaded_avail() != 0) return 1;
  if (!GUI_find_resource("RESOURCE:DejaVuSans.ttf", nullptr)) return 1;
  install_path = "relative";  // refused: the plan says no without asking
  if (plan_install() != 0) return 1;
  THREAD_init();
  THREAD_init_workers();  // a look-up goes through the pool
  const bool fetched = download_works();
  THREAD_cleanup();
  if (!fetched) {
    std::puts("the download client could not fetch from a local server");
    return 1;
  }
  std::puts("engine, platform and os link alone");
  return 0;
}
