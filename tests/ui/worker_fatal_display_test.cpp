// A fatal alert raised on a worker thread once the interface is up: the
// main thread's next frame shows it on the alert page with its lines and
// location, and the answer ends the run with status 1, nothing saved. The
// road ends the process, so the whole of it (window included) runs in a
// child; the parent never touches the display.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_png.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/services.h"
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
  OGL_window.hidden = 1;
  OGL_screen.window_width = 800;
  OGL_screen.window_height = 600;
  if (!os_gl_init() || OGL_create_window(0) != 1) return no_window;
  ogl_caps.OGL_setup_extensions();
  reno.init();
  tex_manager.init();
  int size = 0;
  auto* bytes = static_cast<const unsigned char*>(GUI_find_resource("RESOURCE:interface.png", &size));
  TEX_image_desc desc;
  unsigned char* pixels = scratch_image.pixels;
  if (!bytes || !TEX_decode_png("interface", bytes, bytes + size, &pixels, scratch_image_bytes, GL_RGBA, 0, 0,
                                0, 0, &desc, nullptr))
    return 97;
  scratch_image.width = desc.width;
  scratch_image.height = desc.height;
  tex_manager.load(TEX_policy_silent, BTN_tex_interface, TEX_rgba | TEX_nearest | TEX_no_dds | TEX_quality_full,
                   TEX_load_now, "scratch_array-interface");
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
  const struct {
    int code;
    bool stack_crawl;
  } cases[] = {{t_quit, false}, {t_crash, true}};
  for (const auto& c : cases) {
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
    EXPECT_EQ(log.find("EXCEPTION REPORTED FROM THREAD"), std::string::npos);
    EXPECT_EQ(log.find("Clean exit from threads."), std::string::npos);
    EXPECT_NE(access((dir.path() + "data/Volarix Installer.prf").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir.path() + "stack_crawl.txt").c_str(), F_OK) == 0, c.stack_crawl);
  }
}

}  // namespace
