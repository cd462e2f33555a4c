// The window, the probe, the cached state and the colour table on a real
// driver (Mesa's software renderer under Xvfb in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_bind.h"
#include "graphics/reno_settings.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "display_window.h"
#include "test_support.h"

namespace {
// Filled once in SetUpTestSuite with the log as it stood right after extension setup, so later
// tests can search the probe's output whatever logging happens after.
std::string g_probe_log;

class Display : public display_window_test {
 protected:
  // Runs once for the whole suite, before any test. If the window fails to open it returns early,
  // leaving have_window false and the probe not run.
  static void SetUpTestSuite() {
    open_log();
    OGL_screen.ui_box_id = 0;  // past the splash box: no background picture to load
    have_window() = display_open_window(true);
    if (!have_window()) return;
    // Alerts are cleared before extension setup so ProbeRunsItsRealBranches can require that setup
    // itself raised none.
    test_alerts().clear();
    ogl_caps.OGL_setup_extensions();
    g_probe_log = log_text();
  }
  static void fill_rect(float x, float y, float w, float h) {
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x, y + h);
    glVertex2f(x + w, y + h);
    glVertex2f(x + w, y);
    glEnd();
  }
  // out must have room for every byte display_read returns for a 1 by 1 area; each caller passes
  // four.
  static void read_pixel(int x, int y, unsigned char out[4]) {
    const std::vector<unsigned char> p = display_read(x, y, 1, 1);
    std::copy(p.begin(), p.end(), out);
  }
};

// Counting wrappers around the real calls.
std::map<std::string, int> g_counts;
// Sums every wrapper's counter; a result of 0 proves OGL_set_state made no driver call at all.
int total_calls() {
  int n = 0;
  for (auto& kv : g_counts) n += kv.second;
  return n;
}
// Each wrapper counts and then forwards to the real call, so the GL state really changes and the
// glIsEnabled checks in the tests still see it.
void c_enable(GLenum c) { ++g_counts["enable"], OGL_state_gl_real.enable(c); }
void c_disable(GLenum c) { ++g_counts["disable"], OGL_state_gl_real.disable(c); }
GLboolean c_is_enabled(GLenum c) { return ++g_counts["is_enabled"], OGL_state_gl_real.is_enabled(c); }
void c_depth_mask(GLboolean f) { ++g_counts["depth_mask"], OGL_state_gl_real.depth_mask(f); }
void c_select(GLenum u) { ++g_counts["select"], OGL_state_gl_real.select_unit(u); }
}  // namespace

// Each integer state holds its value.
void expect_ints(std::initializer_list<std::pair<GLenum, GLint>> want) {
  // Reads each integer state from the current context and prints the state name in hex on a
  // mismatch.
  for (const auto& [name, value] : want) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    EXPECT_EQ(v, value) << "state 0x" << std::hex << name;
  }
}

// What every new context is given: no depth writes, and the blend and
// alpha-test functions that blend modes 1 to 3 rely on.
void expect_new_context_functions() {
  // Starts true so a query that writes nothing still fails the check.
  GLboolean mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_FALSE(mask);
  expect_ints({{GL_BLEND_SRC, GL_SRC_ALPHA},
               {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
               {GL_ALPHA_TEST_FUNC, GL_GREATER}});
}

TEST_F(Display, NewWindowStartsFromTheDefaultState) {
  const OGL_state_cache_rec& c = OGL_state_cache;
  // Every group of the state cache must be known right after the window opens, with values
  // matching the checks on the real GL state that follow.
  EXPECT_TRUE(c.blend_known && c.alpha_known && c.depth_test_known && c.fog_known && c.tex_known && c.light_known);
  EXPECT_EQ(c.blend_on, 0);
  EXPECT_EQ(c.alpha_on, 0);
  EXPECT_EQ(c.depth_test_off, 1);
  EXPECT_EQ(c.depth_write_off, 1);
  EXPECT_EQ(c.fog_off, 1);
  EXPECT_EQ(c.tex_units, 0);
  EXPECT_EQ(c.light_off, 1);
  expect_new_context_functions();
  expect_ints({{GL_DEPTH_FUNC, GL_LEQUAL}, {GL_FRONT_FACE, GL_CW}, {GL_UNPACK_ALIGNMENT, 1}});
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // No antialiasing was obtained, and GL agrees that multisampling is off.
  EXPECT_EQ(reno.alias_got, 0);
  EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));  // no multisampling was wanted
  // The client area and the window system's own size must both read 800 by 600.
  EXPECT_EQ(OGL_screen.client_width, 800);
  EXPECT_EQ(OGL_screen.client_height, 600);
  int w = 0, h = 0;
  os_gl_window_size(OGL_window.handle[0], w, h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(Display, ProbeRunsItsRealBranches) {
  // The probe's log lines must quote exactly the vendor and renderer strings it stored in reno.
  EXPECT_NE(g_probe_log.find(std::string("OpenGL Vendor    : ") + reno.gl_vendor + "\n"), std::string::npos);
  EXPECT_NE(g_probe_log.find(std::string("OpenGL Render    : ") + reno.gl_renderer + "\n"), std::string::npos);
  EXPECT_NE(g_probe_log.find("threaded_avail   : 0\t"), std::string::npos);
  EXPECT_NE(g_probe_log.find("This video card is: "), std::string::npos);
  // Streaming the log shows the whole probe output when a warning is found.
  EXPECT_EQ(g_probe_log.find("WARNING: extension missing proc"), std::string::npos) << g_probe_log;
  EXPECT_TRUE(test_alerts().empty());
  // Printed so the CI log records which driver and GPU class the run saw.
  std::printf("renderer: %s, version: %s, class: %s\n", reno.gl_renderer, reno.gl_version,
              OGL_gpu_class_name(ogl_caps.gpu_class));

  // The version string, turned into a code by OGL_version_code, must give at least 130.
  const int code = OGL_version_code(reno.gl_version);
  EXPECT_GE(code, 130);
  EXPECT_EQ(ogl_caps.threaded_avail, 0);
  EXPECT_EQ(ogl_caps.multitex_avail, 1);
  EXPECT_EQ(ogl_caps.vbo_avail, 1);
  EXPECT_GE(ogl_caps.max_tex_size, 1024);
  EXPECT_GE(reno.max_tex_units, 1);
  // With GLSL, the fixed-function unit count may not exceed the image unit count.
  if (ogl_caps.glsl_avail) {
    EXPECT_GE(reno.max_tex_units, reno.max_tex_image_units);
  }
  // No set flag without all of its entry points.
#define EXPECT_PROC_IF(type, name) \
  if (guard) {                     \
    EXPECT_NE(ogl_caps.name, nullptr) << #name; \
  }
// OGL_PROC_GROUPS expands once per group with its pointer list and its flag; inside each block the
// flag is held in guard, and every listed pointer must be non-null whenever that flag is set.
#define EXPECT_GROUP(list, flag)     \
  {                                  \
    const int guard = ogl_caps.flag; \
    list(EXPECT_PROC_IF)             \
  }
  OGL_PROC_GROUPS(EXPECT_GROUP)
  ASSERT_NE(ogl_ext::glActiveTextureARB, nullptr);
  ASSERT_NE(ogl_ext::glTexImage3D, nullptr);

  // The pointers are the driver's functions.
  GLuint buf = 0;
  // Calls the buffer entry points through the stored pointers and reads the size back: four
  // floats, 16 bytes, proves they reach the driver.
  ogl_caps.glGenBuffersARB(1, &buf);
  ogl_caps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buf);
  const float data[4] = {1, 2, 3, 4};
  ogl_caps.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof data, data, GL_STATIC_DRAW_ARB);
  GLint size = 0;
  ogl_caps.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  EXPECT_EQ(size, static_cast<GLint>(sizeof data));
  EXPECT_TRUE(ogl_caps.glIsBufferARB(buf));
  ogl_caps.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  ogl_caps.glDeleteBuffersARB(1, &buf);
  // Switching to unit 1 and reading GL_ACTIVE_TEXTURE back shows the pointer is live; unit 0 is
  // restored for the tests after.
  ogl_ext::glActiveTextureARB(GL_TEXTURE1);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE1);
  ogl_ext::glActiveTextureARB(GL_TEXTURE0);
  // Framebuffer pointers are only exercised when the probe set their flag; a new name must be
  // non-zero.
  if (ogl_caps.framebuf_avail) {
    GLuint fb = 0;
    ogl_caps.glGenFramebuffersEXT(1, &fb);
    EXPECT_NE(fb, 0u);
    ogl_caps.glDeleteFramebuffersEXT(1, &fb);
  }
  // None of the calls above may leave a GL error behind.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The window system answers for any name; a name the driver does not
// announce must still come back null, never as a stub to call.
TEST_F(Display, LookupRefusesNamesTheDriverDoesNotAnnounce) {
  // Names the driver announces resolve to a non-null pointer.
  EXPECT_NE(OGL_get_proc("glBlitFramebufferEXT"), nullptr);
  EXPECT_NE(OGL_get_proc("glActiveTextureARB"), nullptr);
  // Printed only: the raw window-system lookup may give a non-null address for any name.
  std::printf("raw lookup of an unknown name: %p\n", os_gl_get_proc_address("glNoSuchFunctionEXT"));
  // OGL_get_proc must turn the unknown name into null.
  EXPECT_EQ(OGL_get_proc("glNoSuchFunctionEXT"), nullptr);
  // Without the bindable-uniform extension string, its lookup, flag and stored pointer must all be
  // empty.
  if (!std::strstr(reno.gl_extensions, "GL_EXT_bindable_uniform")) {
    EXPECT_EQ(OGL_get_proc("glUniformBufferEXT"), nullptr);
    EXPECT_EQ(ogl_caps.buniform_avail, 0);
    EXPECT_EQ(ogl_caps.glUniformBufferEXT, nullptr);
  }
}

TEST_F(Display, StateCacheCallsOnlyOnChange) {
  // Routes the cache's GL calls through the counting wrappers; the real table and unit count are
  // put back at the end, and EXPECT failures do not stop the test early, so the restore always
  // runs.
  OGL_state_gl = {c_enable, c_disable, c_is_enabled, c_depth_mask, c_select};
  const int saved_units = reno.max_tex_units;
  // Forced to 4 so the per-unit checks below cover four units whatever the driver reports.
  reno.max_tex_units = 4;
  g_counts.clear();
  // Designated initializers: every field not named keeps its default.
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_both});
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  g_counts.clear();
  // The same request again must cost no driver calls at all.
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_both});
  EXPECT_EQ(total_calls(), 0);

  OGL_set_state({.texture_units = 3,
                 .blend_mode = OGL_blend_alpha_test,
                 .fog_off = 0,
                 .lighting_off = 0,
                 .depth_test_off = 0,
                 .depth_write_off = 0});
  // The cache knows every state it changes here, so it never asks the driver.
  EXPECT_EQ(g_counts["is_enabled"], 0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_TRUE(mask);
  GLint active = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // Enabling units 1 and 2 must leave unit 0 active afterwards.
  EXPECT_EQ(active, GL_TEXTURE0);
  // Units 0 to 2 have texturing on, unit 3 stays off.
  for (int u = 0; u < 4; ++u) {
    ogl_ext::glActiveTextureARB(GL_TEXTURE0 + u);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), u < 3 ? GL_TRUE : GL_FALSE) << u;
  }
  ogl_ext::glActiveTextureARB(GL_TEXTURE0);
  g_counts.clear();
  OGL_set_state({.texture_units = 3,
                 .blend_mode = OGL_blend_alpha_test,
                 .fog_off = 0,
                 .lighting_off = 0,
                 .depth_test_off = 0,
                 .depth_write_off = 0});
  EXPECT_EQ(total_calls(), 0);

  // The default request turns everything off again, on every unit and for the depth mask too.
  OGL_set_state({});
  for (int u = 0; u < 4; ++u) {
    ogl_ext::glActiveTextureARB(GL_TEXTURE0 + u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << u;
  }
  ogl_ext::glActiveTextureARB(GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND) || glIsEnabled(GL_ALPHA_TEST) || glIsEnabled(GL_DEPTH_TEST) ||
               glIsEnabled(GL_FOG) || glIsEnabled(GL_LIGHTING) || glIsEnabled(GL_LIGHT0));
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_FALSE(mask);
  OGL_state_gl = OGL_state_gl_real;
  reno.max_tex_units = saved_units;
}

TEST_F(Display, ColoursReachThePixels) {
  // Culling and dithering are switched off so each square is drawn and each read pixel holds an
  // exact value; the clear colour is black.
  display_pixel_projection();
  OGL_set_state({});
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Changing tint, monochrome and factors here leaves ogl_colors untouched for the other tests.
  OGL_colors c;  // a table of our own; the program's stays as constructed
  unsigned char px[4];

  // A plain slot colour; tint moves a colour toward a red view of its
  // brightness. Each in a square of its own along the bottom.
  const struct {
    const char* what;
    float tint;
    float rgb[3];
    double want[3];
  } plain[] = {
      {"slot 92", 0.0f, {c.slots[92][0], c.slots[92][1], c.slots[92][2]}, {0.44, 0.53, 0.54}},
      {"tinted", 0.25f, {0.2f, 0.4f, 0.6f}, {0.6, 0.2, 0.3}},
  };
  // Square i covers x 100 * i to 100 * i + 100; its centre pixel is read. A tolerance of 1.5
  // allows for 8-bit rounding, for example 0.44 * 255 = 112.2.
  for (int i = 0; i < 2; ++i) {
    const auto& p = plain[i];
    SCOPED_TRACE(p.what);
    c.tint = p.tint;
    c.set_gl_color(p.rgb[0], p.rgb[1], p.rgb[2], 1.0f, 0);
    fill_rect(100.0f * i, 0, 100, 100);
    read_pixel(100 * i + 50, 50, px);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], p.want[k] * 255, 1.5) << k;
  }

  // Monochrome, and a channel factor that the unfiltered flag skips.
  c.tint = 0.0f;
  c.monochrome = 1;
  // Monochrome applies even with the unfiltered flag: grey 0.1 reads about 0.3 * 255, near 76, in
  // green and none in red.
  c.set_gl_color(0.1f, 0.1f, 0.1f, 1.0f, 1);
  fill_rect(200, 0, 100, 100);
  read_pixel(250, 50, px);
  EXPECT_NEAR(px[0], 0, 1.5);
  EXPECT_NEAR(px[1], 0.3 * 255, 1.5);
  c.monochrome = 0;
  // Green factor 0.5 gives 0.5 * 255 = 127.5, read as about 128, when filtered; the unfiltered
  // square keeps full 255.
  c.green[0] = 0.5f;
  c.set_gl_color(1, 1, 1, 1, 0);
  fill_rect(300, 0, 100, 100);
  c.set_gl_color(1, 1, 1, 1, 1);
  fill_rect(400, 0, 100, 100);
  read_pixel(350, 50, px);
  EXPECT_NEAR(px[1], 128, 1.5);
  read_pixel(450, 50, px);
  EXPECT_EQ(px[1], 255);
  c.green[0] = 1.0f;

  // Three components above 0.99 alpha, four below.
  GLfloat cur[4];
  // Alpha 0.5 first, so the current colour holds an alpha other than 1; the 0.99 call is then seen
  // to set alpha to exactly 1, while 0.98 is kept.
  c.set_gl_color(0.5f, 0.5f, 0.5f, 0.5f, 0);
  c.set_gl_color(0.5f, 0.5f, 0.5f, 0.99f, 0);
  glGetFloatv(GL_CURRENT_COLOR, cur);
  EXPECT_FLOAT_EQ(cur[3], 1.0f);
  c.set_gl_color(0.5f, 0.5f, 0.5f, 0.98f, 0);
  glGetFloatv(GL_CURRENT_COLOR, cur);
  EXPECT_NEAR(cur[3], 0.98f, 1e-6);

  // Half alpha blends over the black clear colour.
  OGL_set_state({.blend_mode = OGL_blend_on});
  c.set_gl_color(1, 1, 1, 0.5f, 0);
  fill_rect(500, 0, 100, 100);
  read_pixel(550, 50, px);
  EXPECT_NEAR(px[0], 128, 1.5);
  OGL_set_state({});

  // Image bytes through the gamma table come out as the table says.
  unsigned char texel[4 * 4];
  // Four RGBA texels, 16 bytes, of gamma_18[128], gamma_22[128] and gamma_18[64]; the constructed
  // tables give 155, 139 and 94.
  for (int i = 0; i < 4; ++i) {
    texel[i * 4 + 0] = c.gamma_18[128];
    texel[i * 4 + 1] = c.gamma_22[128];
    texel[i * 4 + 2] = c.gamma_18[64];
    texel[i * 4 + 3] = 255;
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Nearest filtering and the unpack alignment of 1 set up at window creation let the 2 by 2
  // texture come through unchanged.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  OGL_set_state({.texture_units = 1});
  // Unfiltered white, so the default modulate mode leaves the texel bytes as stored.
  c.set_gl_color(1, 1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(600, 0);
  glTexCoord2f(0, 1), glVertex2f(600, 100);
  glTexCoord2f(1, 1), glVertex2f(700, 100);
  glTexCoord2f(1, 0), glVertex2f(700, 0);
  glEnd();
  read_pixel(650, 50, px);
  EXPECT_EQ(px[0], 155);
  EXPECT_EQ(px[1], 139);
  EXPECT_EQ(px[2], 94);
  OGL_set_state({});
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &tex);
  // Culling and dithering are put back for the tests that follow.
  glEnable(GL_CULL_FACE);
  glEnable(GL_DITHER);
}

TEST_F(Display, PresentingLeavesTheTablesWhite) {
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  // Presenting draws in unfiltered white, so even a green factor of 0.5 leaves the current colour
  // at full white.
  ogl_colors.green[0] = 0.5f;  // factors do not apply: white goes unfiltered
  OGL_present_frame();
  ogl_colors.green[0] = 1.0f;
  GLfloat cur[4];
  glGetFloatv(GL_CURRENT_COLOR, cur);
  EXPECT_FLOAT_EQ(cur[0], 1.0f);
  EXPECT_FLOAT_EQ(cur[1], 1.0f);
  EXPECT_FLOAT_EQ(cur[3], 1.0f);
  // Tint does apply: at 0.5, white comes out with red 1 and green 0.
  ogl_colors.tint = 0.5f;
  OGL_present_frame();
  ogl_colors.tint = 0.0f;
  glGetFloatv(GL_CURRENT_COLOR, cur);
  EXPECT_FLOAT_EQ(cur[0], 1.0f);
  EXPECT_FLOAT_EQ(cur[1], 0.0f);
}

TEST_F(Display, WindowCountAndMainContext) {
  void* main_ctx = OGL_get_main_context();
  ASSERT_NE(main_ctx, nullptr);
  // A count of -1 only asks: it returns the current count and changes nothing; setting a count
  // returns 0.
  EXPECT_EQ(OGL_set_window_count(-1), 1);
  EXPECT_EQ(OGL_set_window_count(2), 0);
  EXPECT_EQ(OGL_set_window_count(-1), 2);
  ASSERT_NE(OGL_window.context[1], nullptr);
  // Opening the second window leaves the main context current.
  EXPECT_EQ(os_gl_current(), main_ctx);
  // The second window shares lists with the first.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_TRUE(os_gl_make_current(OGL_window.context[1]));
  EXPECT_TRUE(glIsTexture(tex));
  ASSERT_TRUE(os_gl_make_current(main_ctx));
  glDeleteTextures(1, &tex);
  // Going back to one window frees the second context and leaves the main context current and
  // unchanged.
  EXPECT_EQ(OGL_set_window_count(1), 0);
  EXPECT_EQ(OGL_set_window_count(-1), 1);
  EXPECT_EQ(OGL_window.context[1], nullptr);
  EXPECT_EQ(os_gl_current(), main_ctx);
  EXPECT_EQ(OGL_get_main_context(), main_ctx);

  // The screen preferences reach the display fields through their addresses.
  OGL_pref_fields f;
  // The fields are pointers to the display settings themselves, so editing a preference writes the
  // live value.
  OGL_get_pref_fields(f);
  EXPECT_EQ(f.window_width, &OGL_screen.window_width);
  EXPECT_EQ(f.alias_req, &reno.alias_req);
  EXPECT_EQ(*f.window_height, 600);
}

// A second window's new context: the binding cache is forgotten, the new
// context gets the default functions, and the main context, current again,
// was brought to the new context's plain state first, so the cache tells
// the truth about both.
TEST_F(Display, NewContextForgetsBindingsAndKeepsTheCacheTrue) {
  // Texturing and blending on, plus a made-up binding of 57, so each reset below can be seen.
  OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
  TEX_unit_cache.name[0] = 57;
  TEX_unit_cache.mode[0] = GL_MODULATE;
  ASSERT_EQ(OGL_set_window_count(2), 0);
  ASSERT_EQ(OGL_set_window_count(-1), 2);
  // Creating a context clears each binding cache entry to -1.
  EXPECT_EQ(TEX_unit_cache.name[0], -1);
  EXPECT_EQ(TEX_unit_cache.mode[0], -1);
  EXPECT_EQ(os_gl_current(), OGL_get_main_context());
  // The main context was turned back to its plain state, and the cache records the same.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(OGL_state_cache.blend_on, 0);
  EXPECT_EQ(OGL_state_cache.tex_units, 0);

  // The new context itself starts with the default functions and every tested state off.
  ASSERT_TRUE(os_gl_make_current(OGL_window.context[1]));
  expect_new_context_functions();
  EXPECT_FALSE(glIsEnabled(GL_BLEND) || glIsEnabled(GL_ALPHA_TEST) || glIsEnabled(GL_DEPTH_TEST) ||
               glIsEnabled(GL_FOG) || glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_LIGHTING));
  // The main context is made current again before dropping back to one window.
  ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
  EXPECT_EQ(OGL_set_window_count(1), 0);
  OGL_set_state({});
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Display, LoaderContextServesAnotherThread) {
  // One loader context is made sharing with the main context; the return value counts them.
  ASSERT_EQ(os_gl_prepare_loader_contexts(OGL_window.context[0], 1), 1);
  std::atomic<GLuint> made{0};
  std::atomic<bool> ok{false};
  // The worker takes the context, uploads a 1 by 1 texture and gives the context back; the atomics
  // carry the texture name and the result back to this thread.
  std::thread worker([&] {
    os_gl_window w = os_gl_take_loader_context();
    if (!w) return;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char px[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // glFinish makes the upload complete before the name is published to the main thread.
    glFinish();
    made = tex;
    ok = true;
    os_gl_return_loader_context(w);
  });
  worker.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(os_gl_take_loader_context(), nullptr);  // the one there was is taken
  // The worker's texture is visible from the main context, since the contexts share objects.
  EXPECT_TRUE(glIsTexture(made.load()));
  GLuint tex = made.load();
  glDeleteTextures(1, &tex);
  os_gl_release_loader_contexts();
}
