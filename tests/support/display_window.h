// The window the widget display tests draw into: 800 x 600 on the current
// X display, the interface atlas and the English button picture loaded as
// the start-up loads them, and pixel read-back.
#pragma once
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"

// True when the window and its context are there.
inline bool widget_window_open(bool hidden) {
  OGL_window.hidden = hidden ? 1 : 0;
  OGL_screen.window_width = 800;
  OGL_screen.window_height = 600;
  if (!os_gl_init() || OGL_create_window(0) != 1) return false;
  ogl_caps.OGL_setup_extensions();
  reno.init();
  tex_manager.init();
  tex_manager.load(4, BTN_tex_interface, 0x80242, 2, "RESOURCE:interface.png");
  tex_manager.load(4, BTN_tex_elements, 0x90242, 2, "RESOURCE:elements_English.png");
  return true;
}

// A suite drawing into one hidden widget window, made once; each test starts
// with its context current on box 0. A derived SetUp calls this one first
// and returns when it skipped or failed.
class widget_window_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { have_window() = widget_window_open(true); }
  static void TearDownTestSuite() {
    if (have_window()) OGL_destroy_window(0);
  }
  void SetUp() override {
    if (!have_window()) GTEST_SKIP() << "no display: " << os_gl_last_error();
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
    ui_box.id = 0;
    ui_box.width = 800, ui_box.height = 600;
  }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
  static bool& have_window() {
    static bool have = false;
    return have;
  }
};

// Window pixels x0..x0+w, y0..y0+h of the back buffer, bottom row first, RGBA.
inline std::vector<unsigned char> widget_read(int x0, int y0, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * h * 4);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}
