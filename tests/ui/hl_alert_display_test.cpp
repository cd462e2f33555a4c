// Alerts raised on a worker thread, through the thread layer and the shell's
// alert routine on a real (hidden) window: code 1 waits for the main thread's
// next frame and is shown and answered there. The fatal codes end the
// process: worker_fatal_display_test runs them in child processes.
#include <gtest/gtest.h>

#include <GL/gl.h>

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
#include "display_window.h"
#include "test_support.h"
#include "ui/butn.h"
#include "ui/hl_alert.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/hl_init.h"
#include "ui/hl_keys.h"
#include "ui/ui_state.h"

namespace {
struct WorkerAlert : display_window_test {
  static void SetUpTestSuite() {
    open_log();
    os_register_class("V-System", hl_window_proc);
    have_window() = display_open_window(true);
    if (!have_window()) return;
    ogl_caps.OGL_setup_extensions();
    reno.init();
    tex_manager.init();
    if (!display_load_interface_atlas(nullptr)) {
      have_window() = false;
      return;
    }
    THREAD_init();
  }
  void SetUp() override {
    display_window_test::SetUp();
    if (!ready()) return;
    hl_install_services();  // the shell's own alert routine
    reset();
  }
  void TearDown() override {
    reset();
    test_install_services();
  }
  static void reset() {
    for (os_msg m; os_peek_message(m);) {
    }
    quit_requested = 0;
    gl_interface_up = 1;
    alert_in_progress = 0;
    ui_enter_flag = ui_escape_flag = 0;
    set_ui_box(0);
  }
};

void raise_on_worker(int code, const char* line) {
  std::thread worker([=] {
    MACIBM_alert(0, line, "second", "", "", code, "src/worker.cpp", 42);
    // Codes 2 and 3 end the thread inside the call.
    if (code != t_continue) ADD_FAILURE() << "the worker went on after a fatal alert";
  });
  worker.join();
}
}  // namespace

TEST_F(WorkerAlert, ContinueIsShownAtTheNextFrameAndAnswered) {
  raise_on_worker(t_continue, "Worker note");
  // Nothing drawn or logged on the worker; the run goes on.
  EXPECT_EQ(log_text().find("Worker note"), std::string::npos);
  EXPECT_EQ(quit_requested, 0);
  // The answer the user gives: Return, delivered to the window procedure by
  // the alert page's own frames.
  os_post_message(OGL_window.handle[0], WM_KEYDOWN, 13, os_key_lparam(1, 28, false, false, false, false));
  hl_event_pump();
  EXPECT_EQ(ui_box.id, 0);
  EXPECT_NE(log_text().find("\nWorker note\nsecond\n\n\n(worker.cpp:42)\n"), std::string::npos);
  EXPECT_EQ(quit_requested, 0);
}

// The pointer stays where it is while the alert's box comes and goes: the
// page under it sees it where the user left it, so no widget it left shows
// its hover look.
TEST_F(WorkerAlert, AfterAnAlertThePointerIsWhereTheUserLeftIt) {
  ui_state.mouse_x = 40.0f, ui_state.mouse_y = 20.0f;  // before the alert, over a button of box 0
  // In the alert the user moves to the middle of the window and answers.
  os_post_message(OGL_window.handle[0], WM_MOUSEMOVE, 0, 400 | (300 << 16));
  os_post_message(OGL_window.handle[0], WM_KEYDOWN, 13, os_key_lparam(1, 28, false, false, false, false));
  MACIBM_alert(0, "Note", "", "", "", t_continue, "src/page.cpp", 7);
  ASSERT_EQ(ui_box.id, 0);
  const float scale = OGL_screen.ui_scale > 0 ? OGL_screen.ui_scale : 1.0f;
  EXPECT_FLOAT_EQ(ui_state.mouse_x, 400.0f / scale - ui_box.offset_x);
  EXPECT_FLOAT_EQ(ui_state.mouse_y,
                  (static_cast<float>(OGL_screen.client_height) - 300.0f) / scale - ui_box.offset_y);
}
