// The window, projection, scissor, 2D primitives, background tiles and a
// display-mode change on a real X server and driver (Xvfb and Mesa's
// software renderer in CI), read back from OpenGL.
#include <gtest/gtest.h>
#include <png.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "graphics/OGL_back_tex.h"
#include "graphics/OGL_colors.h"
#include "graphics/OGL_draw.h"
#include "graphics/OGL_extensions.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_bind.h"
#include "graphics/TEX_obj.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {
// Set once by SetUpTestSuite; while false, SetUp skips every test.
bool g_up = false;

// An RGBA PNG whose pixel (x, row), rows counted bottom-up, is colour(x, row).
template <class F>
std::string make_png(int w, int h, F colour) {
  std::string png;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // The write callback appends each chunk to the string given as the I/O pointer, so the whole
  // file ends up in memory; no flush function is needed.
  png_set_write_fn(
      p, &png, [](png_structp s, png_bytep d, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(s))->append(reinterpret_cast<char*>(d), n);
      },
      nullptr);
  png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<unsigned char> line(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    // PNG rows run top-down, so file row y takes colour row h - 1 - y; with h = 600 the first row
    // written is colour row 599.
    for (int x = 0; x < w; ++x) std::memcpy(&line[x * 4], colour(x, h - 1 - y).data(), 4);
    png_write_row(p, line.data());
  }
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return png;
}

class View : public ::testing::Test {
 protected:
  // A hidden 800 x 600 window is made once for the suite; the driver's own texture unit count and
  // maximum size then replace the settings, so the state cache and texture manager work within
  // what the driver offers.
  static void SetUpTestSuite() {
    OGL_window.hidden = 1;
    OGL_screen.window_width = 800;
    OGL_screen.window_height = 600;
    OGL_screen.ui_box_id = 0;
    g_up = os_gl_init() && OGL_create_window(0) == 1;
    if (!g_up) return;
    // Without this entry point only texture unit 0 can be selected.
    ogl_ext::glActiveTextureARB = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(OGL_get_proc("glActiveTextureARB"));
    GLint units = 1, size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    reno.max_tex_units = units;
    ogl_caps.max_tex_size = size;
    ogl_caps.subtex_avail = ogl_caps.tex_clamp_avail = ogl_caps.automini_avail = 1;
    reno.texture_quality = 5;
    tex_manager.init();
  }
  void SetUp() override {
    if (!g_up) GTEST_SKIP() << "no display: " << os_gl_last_error();
    // Each test starts with the window's first context current, no panel offset and a fresh UI
    // layout, since earlier tests change all three.
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
    OGL_screen.ui_box_id = 0;
    OGL_screen.panel_x = OGL_screen.panel_y = 0;
    OGL_layout_ui(0);
  }
  // Later tests expect drawing to reach the whole window, so any scissor a test leaves is dropped.
  void TearDown() override { OGL_clear_scissor(); }
  static std::array<unsigned char, 4> pixel(int x, int y) {
    std::array<unsigned char, 4> px{};
    // glFinish makes the pending drawing complete before the back buffer, from which nothing has
    // been presented, is read.
    glFinish();
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  static void clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  static void loaded_matrix(GLenum which, float out[16]) { glGetFloatv(which, out); }
};

TEST_F(View, DefaultStateAfterCreation) {
  struct row {
    GLenum name;
    GLint want;
  };
  const row rows[] = {{GL_UNPACK_ALIGNMENT, 1},       {GL_PACK_ALIGNMENT, 1},
                      {GL_ALPHA_TEST_FUNC, GL_GREATER}, {GL_BLEND_SRC, GL_SRC_ALPHA},
                      {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA}, {GL_DEPTH_FUNC, GL_LEQUAL},
                      {GL_FOG_MODE, GL_LINEAR},       {GL_FOG_HINT, GL_FASTEST},
                      {GL_FRONT_FACE, GL_CW},         {GL_CULL_FACE_MODE, GL_BACK},
                      {GL_SHADE_MODEL, GL_SMOOTH},    {GL_COLOR_MATERIAL_FACE, GL_FRONT},
                      {GL_COLOR_MATERIAL_PARAMETER, GL_AMBIENT_AND_DIFFUSE},
                      {GL_DEPTH_WRITEMASK, GL_FALSE}, {GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR}};
  for (const row& r : rows) {
    GLint v = -1;
    glGetIntegerv(r.name, &v);
    EXPECT_EQ(v, r.want) << std::hex << r.name;
  }
  const std::pair<GLenum, bool> enabled[] = {
      {GL_CULL_FACE, true},       {GL_DITHER, true},       {GL_COLOR_MATERIAL, true}, {GL_VERTEX_ARRAY, true},
      {GL_INDEX_LOGIC_OP, false}, {GL_STENCIL_TEST, false}, {GL_TEXTURE_1D, false},   {GL_NORMALIZE, false},
      {GL_MULTISAMPLE, false}};
  for (const auto& [cap, on] : enabled) EXPECT_EQ(glIsEnabled(cap) == GL_TRUE, on) << std::hex << cap;
  GLfloat ambient[4] = {1, 1, 1, 1};
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_EQ(ambient[0] + ambient[1] + ambient[2] + ambient[3], 0.0f);
  EXPECT_EQ(reno.alias_got, 0);
}

// The projection in UI units, element by element against what glOrtho and
// glFrustum load, and the viewport truncated toward zero.
TEST_F(View, ProjectionMatchesTheFixedFunctionMatrices) {
  EXPECT_EQ(OGL_screen.ui_right, 800.0f);
  EXPECT_EQ(OGL_screen.ui_top, 600.0f);
  EXPECT_EQ(OGL_screen.layout_x_offset, 0.0f);
  struct row {
    int mode;
    float l, vl, b, vb, r, vr, n, t, vt, f, zoom;
    std::array<GLint, 4> viewport;
  };
  // Row 0 sets whole_window, so the reference is glOrtho over the whole 800 x 600 window with near
  // -1 and far 1 rather than the row's zero bounds.
  const row rows[] = {
      {OGL_proj_ortho, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, {0, 0, 800, 600}},  // whole window (below)
      {OGL_proj_ortho, 0, -0.5f, 0, 0, 400, 799.9f, -1, 300, 599.9f, 1, 2.0f, {0, 0, 800, 599}},
      {OGL_proj_perspective, -1, 10, -0.75f, 20, 1, 210.9f, 2, 0.75f, 170.5f, 50, 1.0f, {10, 20, 200, 150}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row& r = rows[i];
    // The viewport is each corner and each size truncated toward zero: row 1 gives x = trunc(-0.5)
    // = 0, width trunc(799.9 - (-0.5)) = 800 and height trunc(599.9) = 599; row 2 gives width
    // trunc(200.9) = 200.
    OGL_set_projection({.mode = r.mode,
                        .left = r.l,
                        .right = r.r,
                        .bottom = r.b,
                        .top = r.t,
                        .near_d = r.n,
                        .far_d = r.f,
                        .vleft = r.vl,
                        .vright = r.vr,
                        .vbottom = r.vb,
                        .vtop = r.vt,
                        .zoom = r.zoom,
                        .whole_window = i == 0});
    float got[16], mv[16], want[16];
    loaded_matrix(GL_PROJECTION_MATRIX, got);
    loaded_matrix(GL_MODELVIEW_MATRIX, mv);
    glMatrixMode(GL_PROJECTION);
    // The reference is built on a pushed copy and popped, leaving the projection under test
    // loaded.
    glPushMatrix();
    glLoadIdentity();
    // Ortho bounds are divided by the zoom (row 1: 400 / 2 = 200, 300 / 2 = 150), while
    // perspective bounds are per unit of near distance and scaled by it (row 2: ±1 × 2 = ±2).
    if (i == 0) glOrtho(0, 800, 0, 600, -1, 1);
    else if (r.mode == OGL_proj_ortho)
      glOrtho(r.l / r.zoom, r.r / r.zoom, r.b / r.zoom, r.t / r.zoom, r.n, r.f);
    else glFrustum(r.l * r.n, r.r * r.n, r.b * r.n, r.t * r.n, r.n, r.f);
    loaded_matrix(GL_PROJECTION_MATRIX, want);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    for (int e = 0; e < 16; ++e) {
      // The tolerance is relative for elements above 1 in size and absolute 1e-5 otherwise.
      EXPECT_NEAR(got[e], want[e], 1e-5f * std::fmax(1.0f, std::fabs(want[e]))) << "row " << i << " element " << e;
      // The modelview must be identity: e % 5 == 0 picks the diagonal elements 0, 5, 10 and 15.
      EXPECT_EQ(mv[e], (e % 5 == 0) ? 1.0f : 0.0f);
    }
    std::array<GLint, 4> vp{};
    glGetIntegerv(GL_VIEWPORT, vp.data());
    EXPECT_EQ(vp, r.viewport) << "row " << i;
  }
}

TEST_F(View, ZeroSizeWindowKeepsThePreviousProjection) {
  test_log_file log;
  float before[16], after[16];
  loaded_matrix(GL_PROJECTION_MATRIX, before);
  const int w = OGL_screen.client_width;
  OGL_screen.client_width = 0;
  // Two layouts with a zero-width client; both must leave the loaded matrix as it was.
  OGL_layout_ui(0);
  OGL_layout_ui(0);
  OGL_screen.client_width = w;
  loaded_matrix(GL_PROJECTION_MATRIX, after);
  for (int e = 0; e < 16; ++e) {
    EXPECT_TRUE(std::isfinite(after[e]));
    EXPECT_EQ(after[e], before[e]);
  }
  const std::string text = log.text();
  const std::string line = "Keeping the previous projection";
  ASSERT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);  // once, not per frame
  // With the width restored, this layout rebuilds the normal projection for the tests that follow.
  OGL_layout_ui(0);
}

TEST_F(View, ScissorBoxByPixels) {
  OGL_screen.panel_x = 10;
  OGL_screen.panel_y = 20;
  ogl_colors.set_slot(50, 1, 1, 1);
  clear();
  // The panel offset moves the box: x 5 + 10 = 15, y 5 + 20 = 25, size unchanged.
  OGL_set_scissor(5, 5, 100, 30);
  std::array<GLint, 4> box{};
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  EXPECT_EQ(box, (std::array<GLint, 4>{15, 25, 100, 30}));
  // The rectangle starts at minus the panel offset and is window sized, so it covers the whole
  // window and only the scissor limits it.
  OGL_draw_rect(50, 1, -10, -20, 800, 600);
  const std::pair<std::array<int, 2>, bool> probes[] = {{{15, 25}, true},  {{114, 54}, true}, {{14, 25}, false},
                                                        {{15, 24}, false}, {{115, 30}, false}, {{20, 55}, false}};
  for (const auto& [xy, inside] : probes) EXPECT_EQ(pixel(xy[0], xy[1])[0] == 255, inside) << xy[0] << "," << xy[1];
  // A negative width is stored as 0, which keeps the test enabled but lets nothing through.
  OGL_set_scissor(0, 0, -5, 10);
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  EXPECT_EQ(box[2], 0);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  OGL_clear_scissor();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // Inside a frame clip the box is cut to it; clearing leaves the clip.
  const int clip[4] = {50, 40, 20, 20};
  OGL_set_frame_clip(clip);
  OGL_set_scissor(5, 5, 100, 30);
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  // The box (15, 25, 100, 30) cut to the clip (50, 40, 20, 20) spans x 50..70 and y 40..55, so it
  // is 20 wide and 15 high.
  EXPECT_EQ(box, (std::array<GLint, 4>{50, 40, 20, 15}));
  OGL_clear_scissor();
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  EXPECT_EQ(box, (std::array<GLint, 4>{50, 40, 20, 20}));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  OGL_clear_frame_clip();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// Slots below 43 go through the colour filter, 43 and above do not.
TEST_F(View, PrimitivesThroughTheColourFilter) {
  OGL_screen.panel_x = 100;
  OGL_screen.panel_y = 50;
  ogl_colors.set_slot(42, 1, 1, 1);
  ogl_colors.set_slot(43, 1, 1, 1);
  // Red of filter entry 0 is halved: slot 42 reads back 128 red while slot 43 keeps 255.
  ogl_colors.red[0] = 0.5f;
  clear();
  OGL_draw_rect(42, 1, 0, 0, 20, 20);
  OGL_draw_rect(43, 1, 30, 0, 20, 20);
  OGL_draw_line(42, 1, 0, 40, 10, 40);
  const unsigned char tex[4 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex);
  OGL_draw_tex_quad(0, 43, 1, 60, 0, 0, 0, 60, 20, 0, 1, 80, 20, 1, 1, 80, 0, 1, 0, 1, 1, 0);
  // Later tests draw with the filter's red back at 1.
  ogl_colors.red[0] = 1.0f;
  struct probe {
    int x, y;
    std::array<int, 3> rgb;
  };
  // Probes add the panel offset (100, 50): the line at y 40 lands on row 90, the textured quad's x
  // 60..80 lands on 160..180 showing the green texel, and x 99 lies left of everything drawn.
  const probe probes[] = {{110, 60, {128, 255, 255}}, {140, 60, {255, 255, 255}}, {105, 90, {128, 255, 255}},
                          {105, 92, {0, 0, 0}},       {170, 60, {0, 255, 0}},     {99, 60, {0, 0, 0}}};
  for (const probe& p : probes) {
    const auto px = pixel(p.x, p.y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], p.rgb[c], 1) << p.x << "," << p.y << " channel " << c;
  }
  // Returning the cache to its empty state turns texturing off before the texture is deleted.
  OGL_set_state({});
  glDeleteTextures(1, &name);
}

// Background tiles of an 800 x 600 picture, read back texel by texel.
TEST_F(View, BackgroundTilesHoldThePicture) {
  test_temp_dir dir;
  const int w = 800, h = 600;
  // Each pixel gets a distinct colour: red holds the low byte of x, green the high bits of x and
  // row in its low and high nibble, and blue the low byte of row; e.g. (700, 300) gives (188, 18,
  // 44).
  auto colour = [](int x, int row) {  // row counted bottom-up, as stored
    return std::array<unsigned char, 4>{static_cast<unsigned char>(x & 0xFF),
                                        static_cast<unsigned char>((x >> 8) | ((row >> 8) << 4)),
                                        static_cast<unsigned char>(row & 0xFF), 255};
  };
  const std::string png = make_png(w, h, colour);
  dir.write("Resources/bitmaps/intro.png", png);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The loader reads the picture by a relative path, so the working directory moves to the
  // temporary one and back.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  OGL_screen.ui_box_id = 5;  // not the splash box: nothing loads
  OGL_back_tex_load();
  EXPECT_FALSE(tex_manager.is_loaded(1027));
  // Box id -1 makes the load happen.
  OGL_screen.ui_box_id = -1;
  OGL_back_tex_load();
  ASSERT_EQ(chdir(cwd), 0);
  std::vector<unsigned char> tile(512 * 512 * 4);
  for (int ref = 1027; ref <= 1030; ++ref) {
    ASSERT_TRUE(tex_manager.is_loaded(ref)) << ref;
    glBindTexture(GL_TEXTURE_2D, tex_manager.get(ref)->gl_name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
    // Four 512 x 512 tiles, two across: ref - 1027 modulo 2 gives the column and divided by 2 the
    // row, so 1030 starts at (512, 512); texels past 800 x 600 must be transparent black.
    const int col0 = ((ref - 1027) % 2) * 512, row0 = ((ref - 1027) / 2) * 512;
    // Strides of 37 and 29 sample a spread of texels instead of all 262144.
    for (int ty = 0; ty < 512; ty += 37)
      for (int tx = 0; tx < 512; tx += 29) {
        const int x = col0 + tx, row = row0 + ty;
        const auto want = (x < w && row < h) ? colour(x, row) : std::array<unsigned char, 4>{0, 0, 0, 0};
        ASSERT_EQ(0, std::memcmp(&tile[(ty * 512 + tx) * 4], want.data(), 4)) << ref << " at " << tx << "," << ty;
      }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // After binding directly through OpenGL, the texture bindings are reset before later tests draw.
  TEX_reset_bindings();
  // Wider than the 2048 x 2048 frame, or no picture at all: the failure
  // road, not an overflow.
  for (const std::string& bad : {make_png(2100, 2, colour), std::string("not a picture")}) {
    dir.write("Resources/bitmaps/intro.png", bad);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    test_alerts().clear();
    EXPECT_THROW(OGL_back_tex_load(), test_alert_exit);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(test_alerts().size(), 1u);
    EXPECT_EQ(test_alerts()[0].line1, "Trying to load a texture that you do not have!");
    EXPECT_EQ(test_alerts()[0].code, 2);
  }
  // Later tests expect box id 0 again.
  OGL_screen.ui_box_id = 0;
}

// A display-mode change and its restore through XRandR; the test adds the
// mode it needs to the server's output.
TEST_F(View, DisplayModeChangeAndRestore) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int ev = 0, err = 0;
  if (!XRRQueryExtension(d, &ev, &err)) GTEST_SKIP() << "the X server has no RandR";
  const std::vector<os_monitor> mons = os_enum_monitors();
  if (mons.empty()) GTEST_SKIP() << "the X server lists no RandR output";
  int w0 = 0, h0 = 0, bits = 0, hz0 = 0;
  // The mode before the change, to compare against after the restore.
  OGL_get_monitor_mode(&w0, &h0, &bits, &hz0);
  ASSERT_GT(w0, 0);
  // 1024 x 768 at 60 Hz with a dot clock that rounds to it; still larger
  // than the 800 x 600 windows other tests may be making meanwhile.
  XRRModeInfo info{};
  char name[] = "vlx_test_1024x768";
  info.width = 1024;
  info.height = 768;
  info.hTotal = 1344;
  info.vTotal = 806;
  // Refresh is dotClock / (hTotal × vTotal) = 64996840 / 1083264 ≈ 60.001, so it rounds to 60 Hz.
  info.dotClock = 1344ul * 806ul * 60ul + 1000;
  info.name = name;
  info.nameLength = sizeof name - 1;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  RROutput out = 0;
  for (int i = 0; res && i < res->noutput; ++i) {
    XRROutputInfo* oi = XRRGetOutputInfo(d, res, res->outputs[i]);
    // The mode is added to the RandR output carrying the first monitor's name.
    if (oi && mons[0].name == oi->name) out = res->outputs[i];
    if (oi) XRRFreeOutputInfo(oi);
  }
  RRMode id = out ? XRRCreateMode(d, DefaultRootWindow(d), &info) : 0;
  if (id) XRRAddOutputMode(d, out, id);
  // XSync makes the server create and attach the mode before the change is asked for.
  XSync(d, False);
  if (res) XRRFreeScreenResources(res);
  if (!id) GTEST_SKIP() << "the X server refused a new mode";
  const int changed = OGL_change_display_mode(0, 1024, 768, bits, 60);
  if (!changed) {
    // The added mode is removed before skipping, as at the end of the test, so the server's output
    // keeps only its own modes.
    XRRDeleteOutputMode(d, out, id);
    XRRDestroyMode(d, id);
    XCloseDisplay(d);
    GTEST_SKIP() << "the X server refused the mode change";
  }
  int w = 0, h = 0, b = 0, hz = 0;
  OGL_get_monitor_mode(&w, &h, &b, &hz);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(hz, 60);
  OGL_restore_display_mode(0);
  OGL_get_monitor_mode(&w, &h, &b, &hz);
  EXPECT_EQ(w, w0);
  EXPECT_EQ(h, h0);
  XRRDeleteOutputMode(d, out, id);
  XRRDestroyMode(d, id);
  XCloseDisplay(d);
}
}  // namespace
