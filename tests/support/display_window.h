// What the display tests draw with: an 800 x 600 window on the current X
// display, the interface atlas and the English button picture loaded as the
// start-up loads them, suites holding such a window, a pixel projection,
// pixel read-back, and a guard that ends a wait of the event pump.
#pragma once
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_png.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "test_support.h"
#include "texture_window.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"

// Window 0 at 800 x 600 with its context current; false without a display.
inline bool display_open_window(bool hidden) {
  OGL_window.hidden = hidden ? 1 : 0;
  OGL_screen.window_width = 800;
  OGL_screen.window_height = 600;
  return os_gl_init() && OGL_create_window(0) == 1;
}

// The window, the probe, the rendering settings and the widget pictures;
// true when the window and its context are there.
inline bool widget_window_open(bool hidden) {
  if (!display_open_window(hidden)) return false;
  ogl_caps.OGL_setup_extensions();
  reno.init();
  tex_manager.init();
  tex_manager.load(TEX_policy_fatal, BTN_tex_interface,
                   TEX_rgba | TEX_nearest | TEX_no_dds | TEX_quality_full, TEX_load_now,
                   "RESOURCE:interface.png");
  tex_manager.load(TEX_policy_fatal, BTN_tex_elements,
                   TEX_rgba | TEX_nearest | TEX_no_dds | TEX_npot_ok_b | TEX_quality_full, TEX_load_now,
                   "RESOURCE:elements_English.png");
  return true;
}

// A suite drawing into one hidden window, made once by the derived suite's
// SetUpTestSuite (which sets have_window()); each test starts with its
// context current. A derived SetUp calls this one first and returns when it
// skipped or failed.
class display_window_test : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    // GLFW stays up: terminating it unloads the driver, and the leak check
    // could no longer tell the driver's own leaks by their library.
    if (have_window()) OGL_destroy_window(0);
    have_window() = false;
    if (log_stream.is_open()) log_stream.close();
  }
  void SetUp() override {
    if (!have_window()) GTEST_SKIP() << "no display: " << os_gl_last_error();
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
  }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
  static bool& have_window() {
    static bool have = false;
    return have;
  }
  // The log on a fresh file of its own until the suite ends.
  static void open_log() {
    static test_temp_dir dir;
    log_path() = dir.path() + "log.txt";
    log_stream.open(log_path());
  }
  static std::string log_text() {
    log_stream.flush();
    return test_read_file(log_path());
  }
  static std::string& log_path() {
    static std::string path;
    return path;
  }
};

// The same with the widget pictures loaded; each test starts on box 0.
class widget_window_test : public display_window_test {
 protected:
  static void SetUpTestSuite() { have_window() = widget_window_open(true); }
  void SetUp() override {
    display_window_test::SetUp();
    if (!ready()) return;
    ui_box.id = 0;
    ui_box.width = 800, ui_box.height = 600;
    // A box another test opened would stop the page, which then rests.
    ui_box.modal = 0;
    ui_box.offset_x = ui_box.offset_y = 0;
  }
};

// Window pixels x0..x0+w, y0..y0+h of the back buffer, bottom row first, RGBA.
inline std::vector<unsigned char> display_read(int x0, int y0, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * h * 4);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// An 800 x 600 pixel projection, y up, with an identity model view.
inline void display_pixel_projection() { texture_window_projection(800, 600); }

// As the start-up makes it: the interface atlas decoded into the scratch
// image, then its texture; with atlas, a copy of the texels, rows bottom-up.
// False when the picture cannot be had.
inline bool display_load_interface_atlas(std::vector<unsigned char>* atlas) {
  int size = 0;
  auto* bytes = static_cast<const unsigned char*>(GUI_find_resource("RESOURCE:interface.png", &size));
  TEX_image_desc desc;
  unsigned char* pixels = scratch_image.pixels;
  if (!bytes || !TEX_decode_png("interface", bytes, bytes + size, &pixels, scratch_image_bytes, GL_RGBA, 0, 0,
                                0, 0, &desc, nullptr))
    return false;
  scratch_image.width = desc.width;
  scratch_image.height = desc.height;
  if (atlas) atlas->assign(pixels, pixels + size_t(desc.width) * desc.height * 4);
  tex_manager.load(TEX_policy_silent, BTN_tex_interface,
                   TEX_rgba | TEX_nearest | TEX_no_dds | TEX_quality_full, TEX_load_now,
                   "scratch_array-interface");
  return true;
}

// Past `seconds`, wakes the event pump again and again until it goes away:
// a pump that would rest for ever when a rule breaks lets the test fail
// instead, fired() saying so.
class display_pump_guard {
 public:
  explicit display_pump_guard(double seconds) : thread_([this, seconds] { watch(seconds); }) {}
  ~display_pump_guard() {
    done_ = true;
    thread_.join();
  }
  display_pump_guard(const display_pump_guard&) = delete;
  display_pump_guard& operator=(const display_pump_guard&) = delete;
  bool fired() const { return fired_; }

 private:
  void watch(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done_) {
      if (std::chrono::steady_clock::now() >= end) fired_ = true, os_wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::atomic<bool> done_{false}, fired_{false};
  std::thread thread_;
};
