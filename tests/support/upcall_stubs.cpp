// Stand-ins for the services the shell and graphics own in the program, for
// tests and benchmarks: alerts are recorded, and codes 2 and 3 throw
// test_alert_exit so that "never returns" holds. They are installed before
// main runs (this file is linked whole) and again by test_install_services.
#include "upcall_stubs.h"

#include <mutex>

#include "os/os_gl.h"
#include "os/os_resource.h"
#include "platform/FILE_paths.h"

std::vector<test_alert>& test_alerts() {
  static std::vector<test_alert> v;
  return v;
}
std::vector<std::string>& test_shell_opens() {
  static std::vector<std::string> v;
  return v;
}
int& test_quit_calls() {
  static int n = 0;
  return n;
}
std::vector<std::string>& test_progress_lines() {
  static std::vector<std::string> v;
  return v;
}
test_loader_hook& test_loader_context_hook() {
  static test_loader_hook hook = nullptr;
  return hook;
}
std::map<std::string, std::string>& test_resources() {
  static std::map<std::string, std::string> m;
  return m;
}
// The graphics answers until a test opens a real window, which installs the
// real ones. threaded_avail starts at 1.
int& test_threaded_avail() {
  static int flag = 1;
  return flag;
}
void*& test_main_context() {
  static void* context = nullptr;
  return context;
}

namespace {

void record_alert(int choice, const std::string& l1, const std::string& l2, const std::string& l3,
                  const std::string& l4, int code, const char* file, int line) {
  {
    // Work-pool and loader threads raise alerts too.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    test_alerts().push_back({choice, l1, l2, l3, l4, code, file ? file : "", line});
  }
  if (code == t_quit || code == t_crash) throw test_alert_exit(code);
}

void record_quit(int) { ++test_quit_calls(); }

int record_shell_open(const std::string& path) {
  test_shell_opens().push_back(path);
  return 1;
}

void record_progress(const char* message, float*) { test_progress_lines().push_back(message ? message : ""); }

int run_loader_hook() { return test_loader_context_hook() ? test_loader_context_hook()() : 0; }

const void* find_test_resource(const char* name, int* size) {
  std::string n = name ? name : "";
  GUI_strip_resource_prefix(n);
  auto made = test_resources().find(n);
  if (made != test_resources().end()) {
    if (size) *size = static_cast<int>(made->second.size());
    return made->second.data();
  }
  size_t sz = 0;
  const unsigned char* p = os_find_resource(n.c_str(), &sz);
  if (p && size) *size = static_cast<int>(sz);
  return p;
}

int stub_threaded_avail() { return test_threaded_avail(); }
void stub_disable_threaded() {
  if (!test_threaded_avail()) return;
  test_threaded_avail() = 0;
  MACIBM_alert(0, "There was a problem setting up OpenGL.",
               "You can still fly, but you may experience pauses during flight while scenery loads.", "",
               "(Please send your log.txt file to Corvane for debugging purposes.)", t_continue, "OGL_extensions",
               958);
}
void* stub_main_context() { return test_main_context(); }
int stub_make_current(void* context) { return os_gl_make_current(context) ? 1 : 0; }

const bool installed_at_start = (test_install_services(), true);

}  // namespace

void test_install_services() {
  shell_services s;
  s.alert = record_alert;
  s.quit = record_quit;
  s.shell_open = record_shell_open;
  s.init_progress = record_progress;
  s.make_loader_context = run_loader_hook;
  s.find_resource = find_test_resource;
  set_shell_services(s);
  graphics_services g;
  g.threaded_avail = stub_threaded_avail;
  g.disable_threaded = stub_disable_threaded;
  g.main_context = stub_main_context;
  g.make_current = stub_make_current;
  set_graphics_services(g);
}
