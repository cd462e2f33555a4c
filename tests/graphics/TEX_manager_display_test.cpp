// Texture manager and texture objects on a real OpenGL context (Mesa under
// Xvfb): textures loaded from files made here, bound, shared and released by
// reference count, reloaded in place, and GL names of objects destroyed on
// another thread deleted later on the main thread.
#include <gtest/gtest.h>
#include <png.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/TEX_bind.h"
#include "graphics/TEX_obj.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_clock.h"
#include "test_support.h"
#include "texture_window.h"

namespace {

using bytes = std::vector<unsigned char>;

// libpng write callback: each chunk of encoded output is appended to the std::string given as the
// io pointer in png_set_write_fn, so the whole PNG file is built in memory.
void write_to_string(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// An RGBA PNG whose pixel (x, y), top row first, is fill(x, y).
template <class F>
std::string make_png(int w, int h, F fill) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng longjmps back here on any write error; both structs are freed and an empty string is
  // returned, so a caller that writes the result gets an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_to_string, nullptr);
  // Eight bits per channel, RGBA, no interlace: each row is w * 4 bytes, which is the size of the
  // row buffer below.
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row buffer is reused for every scanline; fill must return something whose data() holds at
  // least four bytes, such as std::array<unsigned char, 4>.
  bytes row(size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto c = fill(x, y);
      std::memcpy(&row[size_t(x) * 4], c.data(), 4);
    }
    // Rows go out in order of y, so fill(x, 0) is the first row stored in the file.
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string solid_png(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // Alpha is always 255; capturing by reference is enough because the lambda is only called inside
  // make_png.
  return make_png(w, h, [&](int, int) { return std::array<unsigned char, 4>{r, g, b, 255}; });
}

// DXT1 DDS built in memory: a 128-byte header, then every mip level down to 1x1, each
// squish-compressed from uniform 200-valued RGBA. With transparent, the first texel of every level
// gets alpha 0, and the test loading such a file expects the RGBA DXT1 format.
std::string make_dxt1_dds(int w, int h, bool transparent) {
  std::string f(128, '\0');
  // Writes a 32-bit value little-endian at a byte offset, one byte at a time, whatever the host
  // byte order.
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + i] = char(v >> (8 * i));
  };
  std::memcpy(f.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007 | 0x20000);
  // Height sits at offset 12 and width at offset 16; the bad-DDS test overwrites byte 16 to change
  // the width.
  put(12, uint32_t(h));
  put(16, uint32_t(w));
  put(80, 0x4);
  std::memcpy(f.data() + 84, "DXT1", 4);
  put(108, 0x1000 | 0x400000);
  // Each pass halves both sides, never below 1, and stops after the 1x1 level: 8x8 gives 8, 4, 2,
  // 1 (four levels), and 16x8 gives 16x8, 8x4, 4x2, 2x1, 1x1 (five levels).
  for (int lw = w, lh = h;; lw = std::max(1, lw / 2), lh = std::max(1, lh / 2)) {
    bytes rgba(size_t(lw) * lh * 4, 200);
    if (transparent) rgba[3] = 0;
    // squish rounds each level up to whole 4x4 blocks of 8 bytes, so even the 1x1 level takes one
    // block.
    bytes blocks(size_t(squish::GetStorageRequirements(lw, lh, squish::kDxt1)));
    squish::CompressImage(rgba.data(), lw, lh, blocks.data(), squish::kDxt1 | squish::kColourRangeFit);
    f.append(reinterpret_cast<const char*>(blocks.data()), blocks.size());
    if (lw == 1 && lh == 1) break;
  }
  return f;
}

// Shared by every test in the suite; it stays null when no OpenGL context could be opened, and
// SetUp then skips each test.
os_gl_window g_window = nullptr;

class TexManager : public ::testing::Test {
 protected:
  // Opens the window once per suite. The callback fills in the extension entry points and
  // capability flags the texture code reads: compressed textures are reported only if
  // glCompressedTexImage2DARB resolves, and the other capabilities are forced on.
  static void SetUpTestSuite() {
    g_window = texture_window_open(64, 64, [] {
      ogl_caps.glCompressedTexImage2DARB =
          reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE2DARBPROC>(OGL_get_proc("glCompressedTexImage2DARB"));
      ogl_ext::glActiveTextureARB =
          reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(OGL_get_proc("glActiveTextureARB"));
      ogl_caps.tex_comp_avail = ogl_caps.glCompressedTexImage2DARB ? 1 : 0;
      ogl_caps.combine_avail = 1;
      ogl_caps.automini_avail = 1;
      ogl_caps.subtex_avail = 1;
      reno.comp_texes = 1;
    });
  }

  void SetUp() override {
    // Alerts are cleared so each test sees only its own alerts. log_stream is reopened on a fresh
    // file in the test's temp directory so log_text reads only this test's output.
    if (!g_window) GTEST_SKIP() << "no OpenGL context: " << os_gl_last_error();
    test_alerts().clear();
    log_path_ = dir_.path() + "log.txt";
    log_stream.open(log_path_);
  }
  void TearDown() override {
    if (log_stream.is_open()) log_stream.close();
    // The progress test replaces the load clock, so it is put back to the application clock after
    // every test.
    TEX_load_clock = UTL_app_clock;
  }
  std::string log_text() {
    // Buffered log writes must reach the file before it is read back.
    log_stream.flush();
    return test_read_file(log_path_);
  }
  // The texture name bound to GL_TEXTURE_2D on the active unit.
  static GLint bound_name() {
    GLint n = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &n);
    return n;
  }
  // Level 0 of a GL texture as RGBA bytes.
  static bytes read_back(GLuint name, int w, int h) {
    // Prefilled with 0xCD so bytes GL did not write differ from the zero padding some tests look
    // for.
    bytes out(size_t(w) * h * 4, 0xCD);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are read tightly packed, w * 4 bytes each, which is what the tests' index arithmetic
    // assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // The glBindTexture above goes around the texture code's own binding calls, so its bindings
    // are reset before returning.
    TEX_reset_bindings();
    return out;
  }

  test_temp_dir dir_;
  std::string log_path_;
};

// The placeholder has the fixed ref TEX_ref_blank and GL name 3. It is 2x2, and both byte 0 (first
// texel, red) and byte 14 (last texel, blue) read 130.
TEST_F(TexManager, BlankPlaceholderIsTwoByTwoGrayAtRef3) {
  TEX_obj* blank = tex_manager.get(TEX_ref_blank);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank, tex_manager.blank);
  EXPECT_EQ(blank->gl_name.load(), 3u);
  EXPECT_TRUE(tex_manager.is_loaded(TEX_ref_blank));
  EXPECT_EQ(blank->loaded_width, 2);
  bytes px = read_back(3, 2, 2);
  EXPECT_EQ(px[0], 130);
  EXPECT_EQ(px[14], 130);
  tex_manager.bind(TEX_ref_blank, 0, 0);
  EXPECT_EQ(bound_name(), 3);
}

TEST_F(TexManager, MissingFileDrawsAsPlaceholderAndIsNoted) {
  std::string name = dir_.path() + "nothing/x.png";
  // A missing file loaded at ref 0 still gets a dynamic ref. The object counts as loaded with
  // byte_size 0, and binding it binds the placeholder's name 3.
  int ref = tex_manager.load(TEX_policy_scenery, 0, TEX_rgb, TEX_load_now, name);
  ASSERT_GE(ref, TEX_first_dynamic_ref);
  TEX_obj* obj = tex_manager.get(ref);
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(tex_manager.is_loaded(ref));
  EXPECT_EQ(obj->byte_size, 0);
  tex_manager.bind(ref, 0, 0);
  EXPECT_EQ(bound_name(), 3);
  // The scenery policy raises the scenery alert flag, and it stays due until mark_scenery_alerted
  // is called.
  EXPECT_TRUE(tex_manager.scenery_alert_due());
  tex_manager.mark_scenery_alerted();
  EXPECT_FALSE(tex_manager.scenery_alert_due());
  EXPECT_NE(log_text().find("WARNING: we are missing the texture: " + name + ".\n"), std::string::npos);
  // At a fixed ref the same failure returns 0.
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 700, TEX_rgb, TEX_load_now, name), 0);
  // Policy 4 ends the program.
  EXPECT_THROW(tex_manager.load(TEX_policy_fatal, 701, TEX_rgb, TEX_load_now, name), test_alert_exit);
  EXPECT_EQ(test_alerts().back().line1, "Trying to load a texture that you do not have!");
}

TEST_F(TexManager, NamesAreCleanedAndSharedByReference) {
  dir_.write("a/c.png", solid_png(4, 4, 10, 20, 30));
  test_make_dirs(dir_.path() + "a/b/");  // the name is opened as given
  // This name folds to a/c.png, so both loads share one object, now holding two references.
  int r1 = tex_manager.load(TEX_policy_silent, 0, TEX_rgba, TEX_load_now, dir_.path() + "a/b/../c.png");
  int r2 = tex_manager.load(TEX_policy_silent, 0, TEX_rgba, TEX_load_now, dir_.path() + "a/c.png");
  ASSERT_NE(r1, 0);
  EXPECT_EQ(r1, r2);
  TEX_obj* obj = tex_manager.get(r1);
  EXPECT_EQ(obj->ref_count.load(), 2);
  EXPECT_GT(obj->byte_size, 0);
  tex_manager.bind(r1, 0, 0);
  EXPECT_EQ(bound_name(), GLint(obj->gl_name.load()));
  // Through a link, "link/.." is the target's parent: the file opened is the
  // one the name as given reaches (red), not the folded name's (grey).
  dir_.write("a/e.png", solid_png(4, 4, 10, 10, 10));
  dir_.write("o/e.png", solid_png(4, 4, 200, 10, 10));
  test_make_dirs(dir_.path() + "o/deep/");
  std::filesystem::create_directory_symlink(dir_.path() + "o/deep", dir_.path() + "a/link");
  int r3 = tex_manager.load(TEX_policy_silent, 0, TEX_rgba, TEX_load_now, dir_.path() + "a/link/../e.png");
  ASSERT_NE(r3, 0);
  // Channel 0 over 100 tells the red 200 of o/e.png from the grey 10 of a/e.png.
  EXPECT_GT(read_back(tex_manager.get(r3)->gl_name.load(), 4, 4)[0], 100);
  // Only whole ".." components fold.
  const char* names[][2] = {{"a/b/../c", "a/c"},         {"x/y/z/../../w", "x/w"},
                            {"../q", "../q"},            {"a/b/..", "a"},
                            {"a/dir/..hidden/x.png", "a/dir/..hidden/x.png"},
                            {"a/b../c", "a/b../c"},      {"a/../../b", "a/../../b"}};
  // Each pair is an input name and the name clean_name must return for it.
  for (auto& n : names) EXPECT_EQ(TEX_manager::clean_name(n[0]), n[1]) << n[0];
}

TEST_F(TexManager, FixedAndDynamicRefsNeverMeet) {
  dir_.write("f.png", solid_png(2, 2, 1, 2, 3));
  // Loading at the last fixed ref returns that same ref; dynamic refs start above it and are
  // handed out one after another.
  EXPECT_EQ(
      tex_manager.load(TEX_policy_silent, TEX_last_fixed_ref, TEX_rgb, TEX_load_now, dir_.path() + "f.png"),
      TEX_last_fixed_ref);
  dir_.write("d1.png", solid_png(2, 2, 1, 2, 3));
  dir_.write("d2.png", solid_png(2, 2, 1, 2, 3));
  int d1 = tex_manager.load(TEX_policy_silent, 0, TEX_rgb, TEX_load_now, dir_.path() + "d1.png");
  int d2 = tex_manager.load(TEX_policy_silent, 0, TEX_rgb, TEX_load_now, dir_.path() + "d2.png");
  EXPECT_GE(d1, TEX_first_dynamic_ref);
  EXPECT_EQ(d2, d1 + 1);
  EXPECT_NE(tex_manager.get(TEX_last_fixed_ref), tex_manager.get(d1));
  // An empty dynamic slot below the count is used first.
  TEX_obj* hole = tex_manager.slots[size_t(d1)];
  tex_manager.slots[size_t(d1)] = nullptr;
  dir_.write("d3.png", solid_png(2, 2, 1, 2, 3));
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 0, TEX_rgb, TEX_load_now, dir_.path() + "d3.png"), d1);
  delete hole;
  // One past the last fixed ref ends in an alert exit; so does load mode 3 on the next check.
  EXPECT_THROW(tex_manager.load(TEX_policy_silent, TEX_last_fixed_ref + 1, TEX_rgb, TEX_load_now, "x"),
               test_alert_exit);
  EXPECT_EQ(test_alerts().back().line1, "Trying to bind too low or high a manual_ref!");
  EXPECT_THROW(tex_manager.load(TEX_policy_silent, 5, TEX_rgb, 3, "x"), test_alert_exit);
  // A dynamic ref must go through release; unload on it ends in an alert exit.
  EXPECT_THROW(tex_manager.unload(d2), test_alert_exit);
  EXPECT_EQ(test_alerts().back().line1, "Error: dynamic textures should be released, not unloaded.");
  // An empty name returns 0.
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 0, TEX_rgb, TEX_load_now, ""), 0);
}

TEST_F(TexManager, UnloadAndBindOfAnEmptyRef) {
  dir_.write("u.png", solid_png(2, 2, 9, 9, 9));
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 800, TEX_rgb, TEX_load_now, dir_.path() + "u.png"), 800);
  GLuint gl = tex_manager.get(800)->gl_name.load();
  EXPECT_TRUE(glIsTexture(gl));
  // unload deletes the GL texture at once and empties the slot; a second unload on the empty slot
  // does nothing.
  tex_manager.unload(800);
  EXPECT_EQ(tex_manager.get(800), nullptr);
  EXPECT_FALSE(glIsTexture(gl));
  tex_manager.unload(800);  // nothing there: nothing happens
  EXPECT_THROW(tex_manager.bind(800, 0, 0), test_alert_exit);
  EXPECT_EQ(test_alerts().back().line1, "Null texture - how?");
  // The ref is printed right-aligned in six columns after "ref=".
  EXPECT_EQ(test_alerts().back().line3, "ref=   800");
}

TEST_F(TexManager, NonPowerOfTwoPngIsPaddedIntoTheLowerLeft) {
  // Pixel (x, y) holds red x mod 256, green y and blue 77. Loading with TEX_no_gamma keeps these
  // values exact when read back.
  std::string png = make_png(300, 200, [](int x, int y) {
    return std::array<unsigned char, 4>{uint8_t(x), uint8_t(y), 77, 255};
  });
  dir_.write("big.png", png);
  ASSERT_EQ(
      tex_manager.load(TEX_policy_silent, 810, TEX_rgb | TEX_no_gamma, TEX_load_now, dir_.path() + "big.png"),
      810);
  TEX_obj* obj = tex_manager.get(810);
  // 300 x 200 is padded up to the next powers of two, 512 x 256; width and height keep the
  // picture's own size.
  EXPECT_EQ(obj->loaded_width, 512);
  EXPECT_EQ(obj->loaded_height, 256);
  EXPECT_EQ(obj->width, 300);
  EXPECT_EQ(obj->height, 200);
  bytes px = read_back(obj->gl_name.load(), 512, 256);
  // Index into the read-back level 0, where GL row 0 is the bottom row. Blue 77 marks picture
  // texels and blue 0 marks padding.
  auto at = [&](int x, int row) { return &px[(size_t(row) * 512 + x) * 4]; };
  EXPECT_EQ(at(10, 0)[2], 77);     // GL row 0 is the picture's last row
  EXPECT_EQ(at(10, 199)[2], 77);
  EXPECT_EQ(at(10, 200)[2], 0);    // above the picture: zero
  EXPECT_EQ(at(300, 5)[2], 0);     // right of it: zero
  EXPECT_NE(log_text().find("has a size that is not a power of 2"), std::string::npos);

  log_stream.close();
  // Reopening truncates the log, so the next check sees only the second load's output.
  log_stream.open(log_path_);
  // With TEX_npot_ok_a the same picture loads with no power-of-two warning.
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 811, TEX_rgb | TEX_npot_ok_a, TEX_load_now,
                             dir_.path() + "big.png"),
            811);
  EXPECT_EQ(log_text().find("not a power of 2"), std::string::npos);
}

TEST_F(TexManager, TooWideAPngFails) {
  // A width of 4096 is refused: the load returns 0 and raises a continue-coded alert, not an exit.
  dir_.write("wide.png", solid_png(4096, 1, 1, 1, 1));
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 812, TEX_rgb, TEX_load_now, dir_.path() + "wide.png"), 0);
  ASSERT_FALSE(test_alerts().empty());
  EXPECT_EQ(test_alerts().back().line1, "Too large a texture!");
  EXPECT_EQ(test_alerts().back().code, t_continue);

  // The header alone tells: the image data is never decoded.
  test_alerts().clear();
  // The first 33 bytes are the 8-byte PNG signature plus the IHDR chunk (4 length + 4 type + 13
  // data + 4 CRC), so only width and height are available to check.
  dir_.write("tall.png", solid_png(1, 4096, 1, 1, 1).substr(0, 33));
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 813, TEX_rgb, TEX_load_now, dir_.path() + "tall.png"), 0);
  ASSERT_FALSE(test_alerts().empty());
  EXPECT_EQ(test_alerts().back().line1, "Too large a texture!");
}

TEST_F(TexManager, DdsPreferredWhenCompressedTexturesAreAvailable) {
  if (!ogl_caps.tex_comp_avail) GTEST_SKIP() << "no compressed textures";
  dir_.write("both.png", solid_png(8, 8, 5, 5, 5));
  dir_.write("both.dds", make_dxt1_dds(8, 8, false));
  // With compressed textures available, loading both.png takes both.dds instead. TEX_no_dds forces
  // the PNG, and the bare name "holes" finds holes.dds.
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 820, TEX_rgb, TEX_load_now, dir_.path() + "both.png"), 820);
  EXPECT_EQ(tex_manager.get(820)->format, GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  ASSERT_EQ(
      tex_manager.load(TEX_policy_silent, 821, TEX_rgb | TEX_no_dds, TEX_load_now, dir_.path() + "both.png"),
      821);
  EXPECT_EQ(tex_manager.get(821)->format, GLenum(GL_RGB));
  dir_.write("holes.dds", make_dxt1_dds(8, 8, true));
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 822, TEX_rgb, TEX_load_now, dir_.path() + "holes"), 822);
  EXPECT_EQ(tex_manager.get(822)->format, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
}

TEST_F(TexManager, BadDdsIsAMissingTextureNotTheEnd) {
  std::string dds = make_dxt1_dds(8, 8, false);
  dds[16] = 12;  // width 12: not a power of two, and the data runs short
  dir_.write("bad.dds", dds);
  // The other-texture policy raises the other-alert flag instead of ending the program.
  EXPECT_EQ(tex_manager.load(TEX_policy_other, 823, TEX_rgb, TEX_load_now, dir_.path() + "bad.dds"), 0);
  EXPECT_TRUE(tex_manager.other_alert_due());
  // 140 bytes is the 128-byte header plus 12 bytes, short of the 32 bytes (four 8-byte blocks) the
  // 8x8 top level alone needs.
  std::string truncated = make_dxt1_dds(8, 8, false).substr(0, 140);
  dir_.write("short.dds", truncated);
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 824, TEX_rgb, TEX_load_now, dir_.path() + "short.dds"), 0);
  // A real PNG signature followed by junk, so decoding fails past the signature.
  std::string garbage = "\x89PNG\r\n\x1a\n" + std::string(100, 'z');
  dir_.write("junk.png", garbage);
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 825, TEX_rgb, TEX_load_now, dir_.path() + "junk.png"), 0);
  // None of these failures ends the program: every alert is coded to continue.
  for (auto& a : test_alerts()) EXPECT_EQ(a.code, t_continue) << a.line1;
}

TEST_F(TexManager, ReloadAtAnOccupiedRefKeepsTheGlName) {
  dir_.write("r1.png", solid_png(4, 4, 10, 10, 10));
  dir_.write("r2.png", solid_png(4, 4, 200, 100, 50));
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 830, TEX_rgba, TEX_load_now, dir_.path() + "r1.png"), 830);
  TEX_obj* obj = tex_manager.get(830);
  GLuint gl = obj->gl_name.load();
  // A second load at an occupied ref reuses the same object and GL name, replacing its file name
  // and pixels.
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 830, TEX_rgba, TEX_load_now, dir_.path() + "r2.png"), 830);
  EXPECT_EQ(tex_manager.get(830), obj);
  EXPECT_EQ(obj->gl_name.load(), gl);
  EXPECT_EQ(obj->get_name(), dir_.path() + "r2.png");
  bytes px = read_back(gl, 4, 4);
  EXPECT_NEAR(px[0], 200, 30);  // through the display gamma
  EXPECT_GT(px[0], px[1]);
}

TEST_F(TexManager, ScratchAndBufferTextures) {
  // scratch_image is filled as 4x4 RGB with bytes 0..47, and a name starting "scratch_array-"
  // loads from it.
  for (int i = 0; i < 4 * 4 * 3; ++i) scratch_image.pixels[i] = uint8_t(i);
  scratch_image.width = 4;
  scratch_image.height = 4;
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 1020, TEX_rgb, TEX_load_now, "scratch_array-test"), 1020);
  bytes px = read_back(tex_manager.get(1020)->gl_name.load(), 4, 4);
  // Texel 1's red comes from source byte 1 * 3 = 3, and texel 5's blue (read-back byte 4 * 5 + 2)
  // from source byte 5 * 3 + 2 = 17.
  EXPECT_EQ(px[4], 3);
  EXPECT_EQ(px[4 * 5 + 2], 17);
  EXPECT_EQ(tex_manager.get(1020)->pixels, scratch_image.pixels);  // never taken
  // A scratch name at ref 0 returns 0 and leaves slot 0 empty.
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 0, TEX_rgb, TEX_load_now, "scratch_array-nowhere"), 0);
  EXPECT_EQ(tex_manager.get(0), nullptr);

  // The malloc'd buffer is handed to the object, which frees it after the upload, as the check
  // below shows.
  auto* buf = static_cast<unsigned char*>(std::malloc(8 * 8 * 4));
  std::memset(buf, 99, 8 * 8 * 4);
  TEX_obj obj(0, 0, 0x2, buf, 8, 8, "buffer");
  ASSERT_TRUE(obj.load());
  EXPECT_EQ(obj.pixels, nullptr);  // taken and freed after the upload
  EXPECT_EQ(read_back(obj.gl_name.load(), 8, 8)[7], 99);
  // A 6x8 buffer object with null pixels ends in an alert exit at construction.
  EXPECT_THROW(TEX_obj(0, 0, 0, nullptr, 6, 8, "odd"), test_alert_exit);
}

TEST_F(TexManager, KillSwitchNeverUploadsIntoThePlaceholder) {
  dir_.write("k.png", solid_png(4, 4, 250, 0, 0));
  // The kill switch is on only for this load. Afterwards the placeholder still reads 130, and the
  // object's own texture holds the file's 250.
  TEX_kill_tex.own_value = 1.0f;
  int ref =
      tex_manager.load(TEX_policy_silent, 840, TEX_rgba | TEX_no_gamma, TEX_load_now, dir_.path() + "k.png");
  TEX_kill_tex.own_value = 0.0f;
  ASSERT_EQ(ref, 840);
  bytes blank = read_back(3, 2, 2);
  EXPECT_EQ(blank[0], 130);
  EXPECT_EQ(read_back(tex_manager.get(840)->gl_name.load(), 4, 4)[0], 250);
}

TEST_F(TexManager, RequestLoadSubmitsOnce) {
  // A pool with zero threads runs nothing by itself, so the test calls run by hand.
  UTL_threadpool pool(0);
  TEX_obj obj(0, 0, dir_.path() + "none.png", 0x1, TEX_policy_silent);
  obj.request_load(&pool);
  // A second request submits no second job, but each request adds a reference: one job in flight,
  // ref count 2.
  obj.request_load(&pool);
  EXPECT_EQ(pool.in_flight(), 1);
  EXPECT_EQ(obj.ref_count.load(), 2);
  // run loads the missing file and returns 0, then clears queued, drops the request's reference
  // and marks the object loaded.
  EXPECT_EQ(obj.run(-1), 0);
  EXPECT_EQ(obj.queued.load(), 0);
  EXPECT_EQ(obj.ref_count.load(), 1);
  EXPECT_EQ(obj.loaded.load(), 1);
}

TEST_F(TexManager, DeletionOffTheMainThreadWaitsForTheFrame) {
  dir_.write("t.png", solid_png(2, 2, 1, 1, 1));
  auto* obj = new TEX_obj(0, 0, dir_.path() + "t.png", TEX_rgb, TEX_policy_silent);
  ASSERT_TRUE(obj->load());
  GLuint gl = obj->gl_name.load();
  ASSERT_TRUE(glIsTexture(gl));
  // Deleting off the main thread leaves the GL texture in place until TEX_flush_deletions runs on
  // the main thread.
  std::thread([obj] { delete obj; }).join();
  EXPECT_TRUE(glIsTexture(gl));  // still there: only the main thread deletes
  // The name is bound on unit 0 first, so the flush must also clear that unit's cache entry to -1.
  TEX_bind_unit(gl, 0, 0, GL_TEXTURE_2D);
  TEX_flush_deletions();
  EXPECT_FALSE(glIsTexture(gl));
  EXPECT_EQ(TEX_unit_cache.name[0], -1);  // the cache was told
  TEX_flush_deletions();                  // nothing left: nothing happens
}

TEST_F(TexManager, QualityFactorAndReduction) {
  int saved = reno.texture_quality;
  reno.texture_quality = 7;
  // Quality 7 gives factor 1 and quality 0 gives 1/32. Quality 4 halves the 16x8 file to 8x4, and
  // TEX_quality_full exempts a load from the reduction.
  EXPECT_FLOAT_EQ(texture_quality_factor(), 1.0f);
  reno.texture_quality = 0;
  EXPECT_FLOAT_EQ(texture_quality_factor(), 0.03125f);
  reno.texture_quality = 4;
  dir_.write("q.png", solid_png(16, 8, 40, 40, 40));
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 850, TEX_rgb, TEX_load_now, dir_.path() + "q.png"), 850);
  EXPECT_EQ(tex_manager.get(850)->loaded_width, 8);
  EXPECT_EQ(tex_manager.get(850)->loaded_height, 4);
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 851, TEX_rgb | TEX_quality_full, TEX_load_now,
                             dir_.path() + "q.png"),
            851);
  EXPECT_EQ(tex_manager.get(851)->loaded_width, 16);
  reno.texture_quality = saved;
}

TEST_F(TexManager, MipmapsAndFlagsUpload) {
  dir_.write("m.png", solid_png(8, 8, 60, 60, 60));
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 860, TEX_rgba | TEX_mipmaps | TEX_clamp_st, TEX_load_now,
                             dir_.path() + "m.png"),
            860);
  GLuint gl = tex_manager.get(860)->gl_name.load();
  glBindTexture(GL_TEXTURE_2D, gl);
  GLint wrap = 0, minf = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(minf, GL_LINEAR_MIPMAP_LINEAR);
  GLint w2 = 0;
  // An 8x8 mip chain is 8, 4, 2, 1, so level 3 is one texel wide.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w2);
  EXPECT_EQ(w2, 1);
  TEX_reset_bindings();
  ogl_caps.automini_avail = 0;  // mipmaps made on the CPU
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 861, TEX_rgba | TEX_mipmaps | TEX_nearest, TEX_load_now,
                             dir_.path() + "m.png"),
            861);
  glBindTexture(GL_TEXTURE_2D, tex_manager.get(861)->gl_name.load());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &w2);
  EXPECT_EQ(w2, 1);
  bytes lvl(4 * 4 * 4);
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, lvl.data());
  // The file is one solid colour, so the CPU-made level 1 must match level 0's first texel.
  EXPECT_EQ(lvl[0], read_back(tex_manager.get(861)->gl_name.load(), 8, 8)[0]);
  ogl_caps.automini_avail = 1;
  // Float formats take byte files without reading past them.
  ASSERT_EQ(
      tex_manager.load(TEX_policy_silent, 862, TEX_rgba | TEX_float16, TEX_load_now, dir_.path() + "m.png"),
      862);
  EXPECT_GT(tex_manager.get(862)->byte_size, 0);
}

// The loads' clock stands still unless moved, however slow the machine.
double g_load_now = 0;
// Stands in for TEX_load_clock during the progress test.
double load_now() { return g_load_now; }

TEST_F(TexManager, ProgressLineAtMostOncePerSecond) {
  dir_.write("p1.png", solid_png(2, 2, 1, 1, 1));
  dir_.write("p2.png", solid_png(2, 2, 1, 1, 1));
  TEX_load_clock = load_now;
  // The first line appears at t = 1e6 for p1.png. Loads at +0.9, at +2.0 (quiet) and at +3.1 (ref
  // 1030) print nothing, and the load at +4.2 prints the second line.
  g_load_now = 1.0e6;  // long after any load of an earlier test
  test_progress_lines().clear();
  // A failing empty-name load prints no progress line.
  EXPECT_EQ(tex_manager.load(TEX_policy_silent, 870, TEX_rgb, TEX_load_now, ""), 0);
  EXPECT_TRUE(test_progress_lines().empty());
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 870, TEX_rgb, TEX_load_now, dir_.path() + "p1.png"), 870);
  // 0.9 s after the first line, under one second, so p2.png gets no line.
  g_load_now += 0.9;
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 871, TEX_rgb, TEX_load_now, dir_.path() + "p2.png"), 871);
  ASSERT_EQ(test_progress_lines().size(), 1u);
  EXPECT_EQ(test_progress_lines()[0], "Loading bitmap " + dir_.path() + "p1.png.");
  g_load_now += 1.1;
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 872, TEX_rgb, TEX_load_quiet, dir_.path() + "p1.png"),
            872);  // loaded, no line
  EXPECT_TRUE(tex_manager.is_loaded(872));
  g_load_now += 1.1;
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 1030, TEX_rgb, TEX_load_now, dir_.path() + "p1.png"),
            1030);  // a background tile
  EXPECT_EQ(test_progress_lines().size(), 1u);
  g_load_now += 1.1;
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 873, TEX_rgb, TEX_load_now, dir_.path() + "p2.png"), 873);
  EXPECT_EQ(test_progress_lines().size(), 2u);
}

TEST_F(TexManager, DdsQualityDropsTopLevels) {
  if (!ogl_caps.tex_comp_avail) GTEST_SKIP() << "no compressed textures";
  int saved = reno.texture_quality;
  // Quality 4 drops the top level of a 16x16 DDS, so GL level 0 is the file's 8x8 level.
  reno.texture_quality = 4;
  dir_.write("lod.dds", make_dxt1_dds(16, 16, false));
  ASSERT_EQ(
      tex_manager.load(TEX_policy_silent, 880, TEX_rgb | TEX_mipmaps, TEX_load_now, dir_.path() + "lod.dds"),
      880);
  EXPECT_EQ(tex_manager.get(880)->loaded_width, 8);
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, tex_manager.get(880)->gl_name.load());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 8);
  TEX_reset_bindings();
  reno.texture_quality = saved;
}

TEST_F(TexManager, ThreeDimensionalBufferTexture) {
  ogl_ext::glTexImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(OGL_get_proc("glTexImage3D"));
  if (!ogl_ext::glTexImage3D) GTEST_SKIP() << "no 3D textures";
  auto* buf = static_cast<unsigned char*>(std::malloc(64 * 32 * 8 * 4));
  std::memset(buf, 42, 64 * 32 * 8 * 4);
  // The 64x256 buffer holds 64 * 32 * 8 RGBA texels; GL reports depth 8, which is 256 rows / 32
  // per slice.
  TEX_obj obj(0, 0, 0x10 | 0x2, buf, 64, 256, "volume");
  ASSERT_TRUE(obj.load());
  EXPECT_EQ(obj.target, GLenum(GL_TEXTURE_3D));
  GLint d = 0;
  glBindTexture(GL_TEXTURE_3D, obj.gl_name.load());
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
  EXPECT_EQ(d, 8);
  glBindTexture(GL_TEXTURE_3D, 0);
  TEX_reset_bindings();
  // A file too small for the volume is refused, not read past.
  dir_.write("v.png", solid_png(4, 4, 1, 1, 1));
  // A 4x4 file loaded with the same flags is refused.
  TEX_obj small(0, 0, dir_.path() + "v.png", 0x10 | 0x2, 0);
  EXPECT_FALSE(small.load());
}

TEST_F(TexManager, ResourceImagesAreOpenedAsTheyAreNamed) {
  // A "RESOURCE:" name is read from the test resource map under the text after the prefix.
  test_resources()["tex_probe.png"] = solid_png(2, 2, 0, 0, 250);
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 891, TEX_rgba | TEX_no_gamma, TEX_load_now,
                             "RESOURCE:tex_probe.png"),
            891);
  EXPECT_EQ(read_back(tex_manager.get(891)->gl_name.load(), 2, 2)[2], 250);
  int dyn = tex_manager.load(TEX_policy_silent, 0, TEX_rgba, TEX_load_now, "RESOURCE:tex_probe.png");
  EXPECT_GE(dyn, TEX_first_dynamic_ref);
  EXPECT_GT(tex_manager.get(dyn)->byte_size, 0);
  // No extension is added to a resource name.
  EXPECT_EQ(tex_manager.load(TEX_policy_other, 892, TEX_rgba, TEX_load_now, "RESOURCE:tex_probe"), 0);
  EXPECT_NE(log_text().find("WARNING: we are missing the texture: RESOURCE:tex_probe.\n"), std::string::npos);
  test_resources().erase("tex_probe.png");
}

TEST_F(TexManager, ScratchImageAtAFileRefAndBackAgain) {
  dir_.write("sf.png", solid_png(4, 4, 10, 10, 10));
  ASSERT_EQ(
      tex_manager.load(TEX_policy_silent, 893, TEX_rgba | TEX_no_gamma, TEX_load_now, dir_.path() + "sf.png"),
      893);
  TEX_obj* obj = tex_manager.get(893);
  GLuint gl = obj->gl_name.load();
  std::memset(scratch_image.pixels, 200, 4 * 4 * 4);
  scratch_image.width = 4;
  scratch_image.height = 4;
  // New pixels replace the file image (no "missing texture" alert).
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 893, TEX_rgba, TEX_load_now, "scratch_array-over-file"), 893);
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_EQ(obj->gl_name.load(), gl);
  EXPECT_EQ(read_back(gl, 4, 4)[0], 200);
  // And a file name brings the file back.
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 893, TEX_rgba, TEX_load_now, dir_.path() + "sf.png"), 893);
  EXPECT_EQ(read_back(gl, 4, 4)[0], 10);
  EXPECT_EQ(obj->pixels, nullptr);
}

TEST_F(TexManager, BuffersTooSmallForWhatGlReadsAreRefused) {
  // 2048 x 2048 float RGBA is four times the scratch block.
  scratch_image.width = 2048;
  scratch_image.height = 2048;
  // The 2048 x 2048 float16 load is refused with a log line, not read past the scratch block.
  EXPECT_EQ(
      tex_manager.load(TEX_policy_silent, 894, TEX_rgba | TEX_float16, TEX_load_now, "scratch_array-too-big"),
      0);
  EXPECT_NE(log_text().find("larger than the scratch image"), std::string::npos);
  scratch_image.width = 2;
  scratch_image.height = 2;
  // A volume needs 64 x 32 x 8 texels.
  ogl_ext::glTexImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(OGL_get_proc("glTexImage3D"));
  auto* buf = static_cast<unsigned char*>(std::malloc(4 * 4 * 4));
  // A 4x4 buffer holds far fewer texels than a volume's 64 x 32 x 8, so the load fails and nothing
  // is uploaded (byte_size 0).
  TEX_obj small(0, 0, 0x10 | 0x2, buf, 4, 4, "small volume");
  EXPECT_FALSE(small.load());
  EXPECT_EQ(small.byte_size, 0);
}

TEST_F(TexManager, HeightMapFlagOnAnAlphaTexture) {
  dir_.write("hm.png", solid_png(4, 4, 90, 90, 90));
  // TEX_alpha with TEX_height_map still uploads as GL_ALPHA.
  ASSERT_EQ(tex_manager.load(TEX_policy_silent, 895, TEX_alpha | TEX_height_map, TEX_load_now,
                             dir_.path() + "hm.png"),
            895);
  EXPECT_EQ(tex_manager.get(895)->format, GLenum(GL_ALPHA));
  EXPECT_GT(tex_manager.get(895)->byte_size, 0);
}

TEST_F(TexManager, DamagedFilesBecomePlaceholders) {
  const std::string seeds[] = {solid_png(6, 5, 1, 2, 3), make_dxt1_dds(16, 8, true)};
  uint32_t state = 777;
  // Linear congruential generator seeded with 777; each call returns bits 8 to 31 of the new
  // state, a 24-bit value.
  auto rnd = [&] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  int n = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 40; ++round) {
      std::string f = seed;
      // Three random bytes among the first 130 are overwritten, so header and early data fields
      // get damaged.
      for (int e = 0; e < 3; ++e) f[rnd() % std::min<size_t>(f.size(), 130)] = char(rnd());
      // A DDS seed starts with "DDS ", so its first byte picks the extension.
      std::string name = "dmg" + std::to_string(n++) + (seed[0] == 'D' ? ".dds" : ".png");
      dir_.write(name, f);
      // Every damaged file reloads over ref 900, which must stay loaded and bindable. The return
      // value is not checked, since a damaged file may still load.
      tex_manager.load(TEX_policy_silent, 900, TEX_rgb | TEX_mipmaps, TEX_load_now, dir_.path() + name);
      EXPECT_TRUE(tex_manager.is_loaded(900));
      tex_manager.bind(900, 0, 0);
    }
  }
  // The single fixed slot is emptied at the end, and every alert raised along the way must be
  // coded to continue.
  tex_manager.unload(900);
  for (auto& a : test_alerts()) EXPECT_EQ(a.code, t_continue) << a.line1;
}

}  // namespace
