// Stand-ins for the upward services, recording what the system asked.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/services.h"

// One call of MACIBM_alert as the tests saw it.
struct test_alert {
  int choice;
  std::string line1, line2, line3, line4;
  int code;
  std::string source_file;
  int source_line;
};

// Thrown by MACIBM_alert for codes 2 and 3, so "never returns" holds.
struct test_alert_exit : std::runtime_error {
  explicit test_alert_exit(int c) : std::runtime_error("alert exit"), code(c) {}
  int code;
};

std::vector<test_alert>& test_alerts();        // every alert since the last clear
std::vector<std::string>& test_shell_opens();  // every MACIBM_shell_open
int& test_quit_calls();
std::vector<std::string>& test_progress_lines();  // every hl_init_progress message
// Resources a test made itself (file name -> bytes); GUI_find_resource
// looks here before the embedded table.
std::map<std::string, std::string>& test_resources();
// The flag behind the least stand-in of OGL_threaded_avail (starts at 1).
int& test_threaded_avail();
// What the least stand-in of OGL_get_main_context returns (null at start).
void*& test_main_context();
// What hl_make_loader_context runs (null: it fails, returning 0).
typedef int (*test_loader_hook)();
test_loader_hook& test_loader_context_hook();
// Installs the recording shell and the stand-in graphics answers (done
// before main; again after a test installed its own).
void test_install_services();
