// A fatal alert raised on a worker thread once the interface is up: the
// main thread's next frame shows it on the alert page with its lines and
// location, and the answer ends the run with status 1, nothing saved. The
// road ends the process, so the whole of it (window included) runs in a
// child; the parent never touches the display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/services.h"
#include "display_window.h"
#include "fatal_alert_cases.h"
#include "test_support.h"
#include "ui/LANG_translate.h"
#include "ui/butn.h"
#include "ui/hl_alert.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/hl_init.h"

namespace {

constexpr int no_window = 77;

// The page asks for its button's label; that tells the page from the box.
void note_translate(std::string& out, const std::string& english, int dictionary) {
  static bool noted = false;
  if (english == "Understood" && !noted) {
    noted = true;
    log_stream << "[the alert page asked for its button]\n";
  }
  LANG_translate_text(out, english, dictionary);
}

// The child: a hidden window with the interface picture, the shell's alert
// and quit routines, and a worker that raises the alert.
int run_fatal_road(const std::string& dir, int code) {
  if (chdir(dir.c_str()) != 0) return 98;
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
  log_stream.open(dir + "log.txt");
  os_register_class("V-System", hl_window_proc);
  if (!display_open_window(true)) return no_window;
  ogl_caps.OGL_setup_extensions();
  reno.init();
  tex_manager.init();
  if (!display_load_interface_atlas(nullptr)) return 97;
  THREAD_init();
  shell_services s;
  s.alert = hl_alert;
  s.quit = hl_quit;
  LANG_install_services(s);
  s.translate = note_translate;
  set_shell_services(s);
  gl_interface_up = 1;
  set_ui_box(0);

  bool went_on = false;
  std::thread([&] {
    MACIBM_alert(0, "Worker gave up", "second", "", "", code, "src/worker.cpp", 42);
    went_on = true;
  }).join();
  if (went_on) return 10;
  if (quit_requested) return 11;
  log_stream << "[the worker is gone]\n";
  log_stream.flush();
  // The user's answer; the frames show the page, which takes it.
  os_post_message(OGL_window.handle[0], WM_KEYDOWN, 13, os_key_lparam(1, 28, false, false, false, false));
  for (;;) hl_event_pump();
}

TEST(WorkerFatalAlert, IsShownByTheMainThreadAndEndsTheRunWithoutSaving) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  for (const auto& c : fatal_alert_cases) {
    SCOPED_TRACE(c.code);
    test_temp_dir dir;
    const int status = test_run_child([&] { return run_fatal_road(dir.path(), c.code); });
    if (status == no_window) GTEST_SKIP() << "no OpenGL window could be made";
    EXPECT_EQ(status, 1);
    const std::string log = test_read_file(dir.path() + "log.txt");
    const size_t gone = log.find("[the worker is gone]\n");
    const size_t page = log.find("[the alert page asked for its button]\n");
    const size_t lines = log.find("\nWorker gave up\nsecond\n\n\n(worker.cpp:42)\n");
    ASSERT_NE(gone, std::string::npos) << log;
    EXPECT_NE(page, std::string::npos) << log;
    EXPECT_NE(lines, std::string::npos) << log;
    EXPECT_TRUE(gone < page && page < lines) << log;
    expect_fatal_end(c, log, dir.path());
    EXPECT_NE(access((dir.path() + "data/Volarix Installer.prf").c_str(), F_OK), 0);
  }
}

}  // namespace
