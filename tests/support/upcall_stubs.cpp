// Stand-ins for the services the shell and the wizard own in the program,
// for tests and benchmarks: alerts are recorded, and codes 2 and 3 throw
// test_alert_exit so that "never returns" holds.
#include "upcall_stubs.h"

#include <unistd.h>

#include <mutex>

#include "os/os_resource.h"

int quit_requested = 0;
float frame_clock = 0.0f;
std::string download_folder;
std::string install_path;
std::vector<server_record> server_list;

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

void MACIBM_alert(int choice, const std::string& l1, const std::string& l2, const std::string& l3,
                  const std::string& l4, int code, const char* file, int line) {
  {
    // Work-pool and loader threads raise alerts too.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    test_alerts().push_back({choice, l1, l2, l3, l4, code, file ? file : "", line});
  }
  if (code == t_quit || code == t_crash) throw test_alert_exit(code);
}

void MACIBM_quit(int) { ++test_quit_calls(); }
int MACIBM_shell_open(const std::string& path) {
  test_shell_opens().push_back(path);
  return 1;
}

void exce_class::report() {
  MACIBM_alert(0, line1, line2, line3, line4, code, source_file, source_line);
}

void hl_event_frame() {}
void hl_event_pump() {}
std::vector<std::string>& test_progress_lines() {
  static std::vector<std::string> v;
  return v;
}
void hl_init_progress(const char* message, float*) { test_progress_lines().push_back(message ? message : ""); }
test_loader_hook& test_loader_context_hook() {
  static test_loader_hook hook = nullptr;
  return hook;
}
int hl_make_loader_context() { return test_loader_context_hook() ? test_loader_context_hook()() : 0; }

void hl_app_folder(std::string& out, bool whole) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  out.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  if (!whole) out.erase(out.rfind('/') + 1);
}

void hl_path_tail(std::string& out, const std::string& path) {
  size_t search_end = path.size();
  if (search_end > 0 && (path[search_end - 1] == '/' || path[search_end - 1] == '\\')) --search_end;
  size_t pos = path.find_last_of("/\\", search_end == 0 ? 0 : search_end - 1);
  if (search_end == 0 || pos == std::string::npos) out = path;
  else out = path.substr(pos + 1);
}

bool GUI_strip_resource_prefix(std::string& path) {
  if (path.compare(0, 9, "RESOURCE:") != 0) return false;
  path.erase(0, 9);
  return true;
}

std::map<std::string, std::string>& test_resources() {
  static std::map<std::string, std::string> m;
  return m;
}

const void* GUI_find_resource(const char* name, int* size) {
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

void LANG_translate(std::string& out, const std::string& english, int) { out = english; }

int ask_modified_file(const std::string&, bool) { return 3; }

// The capability record lives in graphics/; until it is linked these least
// stand-ins serve (weak, so the real ones win). threaded_avail starts at 1.
int& test_threaded_avail() {
  static int flag = 1;
  return flag;
}
__attribute__((weak)) int OGL_threaded_avail() { return test_threaded_avail(); }
__attribute__((weak)) void OGL_disable_threaded() {
  if (!test_threaded_avail()) return;
  test_threaded_avail() = 0;
  MACIBM_alert(0, "There was a problem setting up OpenGL.",
               "You can still fly, but you may experience pauses during flight while scenery loads.", "",
               "(Please send your log.txt file to Corvane for debugging purposes.)", t_continue, "OGL_extensions",
               958);
}
void*& test_main_context() {
  static void* context = nullptr;
  return context;
}
__attribute__((weak)) void* OGL_get_main_context() { return test_main_context(); }
