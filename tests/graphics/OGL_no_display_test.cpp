// Without an X display: no window, no context, and nothing may crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "graphics/reno_settings.h"
#include "os/os_gl.h"
#include "platform/cmdline.h"
#include "test_support.h"

TEST(NoDisplay, WindowFailsAndTheProbeStaysSafe) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  OGL_screen.window_width = 800;
  OGL_screen.window_height = 600;
  EXPECT_EQ(OGL_create_window(0), 0);
  EXPECT_EQ(OGL_get_main_context(), nullptr);
  EXPECT_EQ(OGL_set_window_count(2), 0);
  EXPECT_EQ(OGL_set_window_count(-1), 1);  // no second window could be made
  OGL_present_frame();
  EXPECT_EQ(os_gl_take_loader_context(), nullptr);
  EXPECT_EQ(os_gl_prepare_loader_contexts(nullptr, 2), 0);

  // The probe with no current context: empty strings, no entry point, and
  // the hardware alert (fatal without "--force_run").
  test_alerts().clear();
  EXPECT_EQ(OGL_get_proc("glBindBufferARB"), nullptr);
  EXPECT_THROW(ogl_caps.OGL_setup_extensions(), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].code, 2);
  EXPECT_STREQ(reno.gl_renderer, "");
  EXPECT_EQ(ogl_caps.vbo_avail, 0);
  EXPECT_EQ(ogl_caps.threaded_avail, 0);
  EXPECT_EQ(ogl_ext::glActiveTextureARB, nullptr);
  EXPECT_EQ(reno.max_tex_units, 1);

  // The cache with the real calls and no multitexture: unit 0 only.
  OGL_set_state({.texture_units = 2});
  EXPECT_EQ(OGL_cur_tex_units, 1);
}

TEST(NoDisplay, VersionCodeOfAbsurdNumbers) {
  EXPECT_EQ(OGL_version_code("99999999.9"), 100);
  EXPECT_EQ(OGL_version_code("-3.1"), -290);
  EXPECT_EQ(OGL_version_code("3"), 100);
}
