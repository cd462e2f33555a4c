// Loader contexts for worker threads: made on the main thread ahead of
// need, taken on a worker; each way of failing names its step in the log.
#include <gtest/gtest.h>

#include <thread>

#include "graphics/OGL_extensions.h"
#include "platform/cmdline.h"
#include "test_support.h"
#include "ui/hl_init.h"
#include "display_window.h"

namespace {

struct LoaderContext : widget_window_test {
  void SetUp() override {
    widget_window_test::SetUp();
    if (!ready()) return;
    os_gl_release_loader_contexts();
    saved_threaded = ogl_caps.threaded_avail;
  }
  void TearDown() override {
    ogl_caps.threaded_avail = saved_threaded;
    cmdline_options.clear();
    os_gl_release_loader_contexts();
  }
  // hl_loader_context on a thread of its own, as a worker starts.
  static int on_worker() {
    int made = 0;
    std::thread t([&] {
      made = hl_loader_context();
      if (made) os_gl_return_loader_context(os_gl_current());
    });
    t.join();
    return made;
  }
  int32_t saved_threaded = 0;
};

TEST_F(LoaderContext, EachFailingStepIsLogged) {
  const struct {
    const char* name;
    int prepare;         // 0 none, 1 for window 0, 2 for another window
    bool main_window;    // window 0 stands
    const char* logged;  // null: the worker gets its context
  } cases[] = {
      {"prepared", 1, true, nullptr},
      {"none prepared", 0, true, "Could not make loader gl context: 11\n"},  // EAGAIN
      {"no window 0", 1, false, "Could not create/get compatible DC: 9\n"},  // EBADF
      {"made for another window", 2, true, "Could not share lists: 22\n"},   // EINVAL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os_gl_release_loader_contexts();
    os_gl_window_desc d;
    d.visible = false;
    d.width = d.height = 8;
    os_gl_window other = c.prepare == 2 ? os_gl_create_window(d) : nullptr;
    if (c.prepare) {
      ASSERT_EQ(os_gl_prepare_loader_contexts(c.prepare == 1 ? OGL_window.context[0] : other, 1), 1);
    }
    test_log_file log;
    os_gl_window main = OGL_window.context[0];
    if (!c.main_window) OGL_window.context[0] = nullptr;
    const int made = on_worker();
    OGL_window.context[0] = main;
    EXPECT_EQ(made, c.logged ? 0 : 1);
    const std::string text = log.text();
    EXPECT_EQ(text, c.logged ? c.logged : "");
    os_gl_release_loader_contexts();
    if (other) os_gl_destroy_window(other);
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
  }
}

// Every step's line, also those a worker cannot be brought to here.
TEST(LoaderContextLine, NamesEachStepWithItsErrorNumber) {
  const struct {
    int step;
    const char* line;
  } cases[] = {
      {os_loader_no_dc, "Could not create/get compatible DC: 9\n"},
      {os_loader_no_format, "Could not set pixel format on worker DC: 9\n"},
      {os_loader_no_context, "Could not make loader gl context: 9\n"},
      {os_loader_no_share, "Could not share lists: 9\n"},
      {os_loader_not_current, "Could not set loader ctx: 9\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(hl_loader_failure_line(c.step, 9), c.line) << c.step;
}

// The program makes one context per worker the thread layer will start, and
// none while threaded OpenGL is off.
TEST_F(LoaderContext, StartUpPreparesOnePerWorker) {
  const struct {
    int threaded;
    const char* workers;
    int ready;
  } cases[] = {{0, "3", 0}, {1, "3", 3}, {1, "0", 1}, {1, "-5", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workers);
    os_gl_release_loader_contexts();
    ogl_caps.threaded_avail = c.threaded;
    cmdline_options.clear();
    cmdline_parse((std::string("--num_workers=") + c.workers).c_str());
    EXPECT_EQ(hl_prepare_loader_contexts(), c.ready);
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
  }
}

}  // namespace
