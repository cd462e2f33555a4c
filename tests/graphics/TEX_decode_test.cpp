// Image decoders and image utilities: files made here (libpng's write side,
// libsquish's compressor, hand-built BMP and DDS headers) decoded to the
// pixels we expect; truncated and hostile headers refused.
#include <gtest/gtest.h>
#include <png.h>
#include <squish.h>

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/TEX_bmp.h"
#include "graphics/TEX_dds.h"
#include "graphics/TEX_png.h"
#include "graphics/TEX_utils.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

// ---- PNG files made with libpng ---------------------------------------------
struct png_params {
  // Defaults describe a 1x1 8-bit RGB picture; rows must match the width, type and depth, because
  // libpng writes them as they are.
  int width = 1, height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlace = false;
  std::vector<bytes> rows;               // packed rows as libpng takes them
  std::vector<png_color> palette;
  // One alpha byte per palette entry, in palette order.
  bytes trns;                            // palette alpha
  // Written only when trns_colour is set.
  png_color_16 trns_color{};             // grey / RGB transparent colour
  bool trns_colour = false;
  std::vector<std::pair<std::string, std::string>> texts;
  // 0 means no gAMA chunk is written.
  double gama = 0.0;
};

// libpng's output callback: each chunk of bytes is appended to the string that png_set_write_fn
// received as the I/O pointer.
void write_to_string(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

// Builds a whole PNG file in memory from the parameters, or returns an empty string when libpng
// reports an error.
std::string make_png(const png_params& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp to this point, so it has to be set before the first call that
  // can fail; the structures are freed on that path as well.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng write failed";
    return {};
  }
  png_set_write_fn(png, &out, write_to_string, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
  if (s.trns_colour) png_set_tRNS(png, info, nullptr, 0, &s.trns_color);
  if (s.gama > 0) png_set_gAMA(png, info, s.gama);
  // png_text holds pointers into the strings of s, which stay alive until png_write_info has used
  // them.
  std::vector<png_text> texts;
  for (auto& t : s.texts) {
    png_text pt{};
    pt.compression = PNG_TEXT_COMPRESSION_NONE;
    pt.key = const_cast<char*>(t.first.c_str());
    pt.text = const_cast<char*>(t.second.c_str());
    texts.push_back(pt);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // libpng's row pointer type is not const, though writing only reads the rows.
  for (auto& r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

const unsigned char* ub(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Holds one decode result; the destructor releases pixels with std::free, and at() gives a pointer
// at a byte offset.
struct decoded {
  int ok = 0;
  unsigned char* pixels = nullptr;
  TEX_image_desc image;
  uint8_t normal = 0;
  ~decoded() { std::free(pixels); }
  const unsigned char* at(size_t off) const { return pixels + off; }
};

// Passes buffer size 0 with a null pixel pointer, so the decoder supplies the buffer; tests read
// d.pixels afterwards.
void decode_png(decoded& d, const std::string& f, GLenum fmt, int pow2 = 0, uint8_t alpha_mode = 0,
                int gamma = 0) {
  d.ok = TEX_decode_png("t.png", ub(f), ub(f) + f.size(), &d.pixels, 0, fmt, 0, pow2, alpha_mode,
                        gamma, &d.image, &d.normal);
}

class TexDecode : public ::testing::Test {
 protected:
  // Alerts are cleared so each test sees only those its own decodes raise.
  void SetUp() override { test_alerts().clear(); }
};

// ---- PNG ------------------------------------------------------------------------
TEST_F(TexDecode, PngRgbPaddedToPowersOfTwoBottomUp) {
  // 3x3 RGB padded to 4x4 gives rows of 12 bytes, of which 9 carry pixels, hence row padding 3.
  // Output row 0 is file row 2: red 10 * 2 + 0 + 1 = 21, green 100 + 2 = 102.
  png_params s;
  s.width = 3;
  s.height = 3;
  for (int y = 0; y < 3; ++y) {
    bytes r;
    for (int x = 0; x < 3; ++x) r.insert(r.end(), {uint8_t(10 * y + x + 1), uint8_t(100 + y), uint8_t(200 + x)});
    s.rows.push_back(r);
  }
  decoded d;
  decode_png(d, make_png(s), GL_RGB, 1);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.image.format, GLenum(GL_RGB));
  EXPECT_EQ(d.image.width, 3);
  EXPECT_EQ(d.image.height, 3);
  EXPECT_EQ(d.image.row_padding, 3);
  EXPECT_EQ(d.normal, 2);
  // Output row 0 is the file's last row; rows are 12 bytes; row 3 is zero.
  EXPECT_EQ(d.at(0)[0], 21);
  EXPECT_EQ(d.at(0)[1], 102);
  // Offset 12 * 2 + 3 is output row 2, pixel 1, which is file row 0, pixel 1: red 0 + 1 + 1 = 2,
  // blue 200 + 1 = 201.
  EXPECT_EQ(d.at(12 * 2 + 3)[0], 2);
  EXPECT_EQ(d.at(12 * 2 + 3)[2], 201);
  for (int i = 9; i < 12; ++i) EXPECT_EQ(d.at(i)[0], 0) << i;
  for (int i = 36; i < 48; ++i) EXPECT_EQ(d.at(i)[0], 0) << i;
}

// Colour types, depths and output formats: each file decodes to exactly these
// bytes (bottom-up, padded where asked).
TEST_F(TexDecode, PngPixelFormats) {
  // Makes one test file from size, colour type, depth and packed rows.
  auto file = [](int w, int h, int type, int depth, std::vector<bytes> rows) {
    png_params s;
    s.width = w;
    s.height = h;
    s.color_type = type;
    s.bit_depth = depth;
    s.rows = std::move(rows);
    return s;
  };
  // At 4 bits, 0x01 0x20 holds the indices 0 1 2 0. With palette red, green, blue and alpha bytes
  // 255, 128, 0, alpha mode 1 turns the RGB request into RGBA output.
  png_params palette = file(4, 1, PNG_COLOR_TYPE_PALETTE, 4, {{0x01, 0x20}});  // indices 0 1 2 0
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  palette.trns = {255, 128, 0};
  struct row {
    const char* name;
    png_params png;
    GLenum fmt;
    int pow2;
    uint8_t alpha_mode;
    // The three sentinels mark values a row does not check; want is always checked.
    GLenum want_format;  // 0: not checked
    int want_normal;     // -1: not checked
    int want_padding;    // -1: not checked
    bytes want;
  } rows[] = {
      {"palette with transparency, alpha mode 1", palette, GL_RGB, 0, 1, GL_RGBA, -1, -1,
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 0, 0, 255}},
      {"grey in alpha mode 2 is alpha of normal kind 1", file(2, 2, PNG_COLOR_TYPE_GRAY, 8, {{7, 8}, {9, 10}}),
       GL_RGB, 0, 2, GL_ALPHA, 1, -1, {9, 10, 7, 8}},
      {"2-bit grey expands to RGB", file(4, 1, PNG_COLOR_TYPE_GRAY, 2, {{0x1B}}),  // 0 1 2 3
       GL_RGB, 0, 0, 0, -1, -1, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"grey and alpha", file(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{50, 60}}), GL_RGBA, 0, 0, 0, -1, -1,
       {50, 50, 50, 60}},
      {"16-bit RGB with filler 255",
       file(2, 1, PNG_COLOR_TYPE_RGB, 16, {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}),
       GL_RGBA, 0, 0, 0, -1, -1, {0x12, 0xAB, 0xFF, 255, 0x01, 0x03, 0x05, 255}},
      {"RG packs to two bytes a pixel", file(3, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}), GL_RG, 1, 0,
       GL_RG, -1, 2, {1, 2, 4, 5, 7, 8, 0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    decoded d;
    decode_png(d, make_png(r.png), r.fmt, r.pow2, r.alpha_mode);
    ASSERT_EQ(d.ok, 1);
    if (r.want_format) {
      EXPECT_EQ(d.image.format, r.want_format);
    }
    if (r.want_normal >= 0) {
      EXPECT_EQ(d.normal, r.want_normal);
    }
    if (r.want_padding >= 0) {
      EXPECT_EQ(d.image.row_padding, r.want_padding);
    }
    // Only the first want.size() bytes are compared, so any padding beyond them is not checked.
    EXPECT_EQ(bytes(d.pixels, d.pixels + r.want.size()), r.want);
  }
}

// Interlaced and plain files of the same 5x7 RGBA picture must decode to identical bytes.
TEST_F(TexDecode, PngInterlacedMatchesPlain) {
  png_params s;
  s.width = 5;
  s.height = 7;
  s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int y = 0; y < 7; ++y) {
    bytes r;
    for (int x = 0; x < 5; ++x) r.insert(r.end(), {uint8_t(x * 40), uint8_t(y * 30), uint8_t(x + y), uint8_t(255 - x)});
    s.rows.push_back(r);
  }
  decoded plain, inter;
  decode_png(plain, make_png(s), GL_RGBA);
  s.interlace = true;
  decode_png(inter, make_png(s), GL_RGBA);
  ASSERT_EQ(plain.ok, 1);
  ASSERT_EQ(inter.ok, 1);
  EXPECT_EQ(0, std::memcmp(plain.pixels, inter.pixels, 5 * 7 * 4));
  // Output row 6, pixel 2 is file row 0, pixel 2, whose red is 2 * 40 = 80.
  EXPECT_EQ(inter.at((6 * 5 + 2) * 4)[0], 80);  // bottom-up: output row 6 is file row 0
}

TEST_F(TexDecode, PngCommentChunkDecidesNormalKind) {
  png_params s;
  s.rows = {{1, 2, 3}};
  // Texts under the keys Comment and comment are read, and the first file expects kind 4 from the
  // NORMAL_HIGH_PRECISION word found inside other text.
  s.texts = {{"Title", "NORMAL_SEPARATE_ALPHA"}, {"Comment", "x NORMAL_HIGH_PRECISION"},
             {"comment", "NORMAL_SEPARATE_ALPHA"}};
  decoded d;
  decode_png(d, make_png(s), GL_RGB);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.normal, 4);
  // The empty comment text does not end the search: the upper-case key's NORMAL_SEPARATE_ALPHA
  // still gives kind 3.
  s.texts = {{"comment", ""}, {"COMMENT", "NORMAL_SEPARATE_ALPHA"}};
  decoded e;
  decode_png(e, make_png(s), GL_RGB);
  EXPECT_EQ(e.normal, 3);
}

// Gamma argument 0 leaves pixels as they are. With 1 and no gAMA chunk the file is treated as
// 1/1.8, and a file whose gamma already suits the display comes out near its own value.
TEST_F(TexDecode, PngGammaCorrectsToTheDisplay) {
  png_params s;
  s.rows = {{128, 128, 128}};
  decoded none, plain, matched;
  decode_png(none, make_png(s), GL_RGB, 0, 0, 0);
  decode_png(plain, make_png(s), GL_RGB, 0, 0, 1);
  s.gama = 1.0 / TEX_display_gamma();
  decode_png(matched, make_png(s), GL_RGB, 0, 0, 1);
  ASSERT_TRUE(none.ok && plain.ok && matched.ok);
  EXPECT_EQ(none.pixels[0], 128);
  // File gamma 1/1.8 onto a 2.5 display: 128/255 to the power 1.8/2.5.
  double want = std::pow(128 / 255.0, 1.8 / 2.5) * 255;
  EXPECT_NEAR(plain.pixels[0], want, 1.5);
  EXPECT_NEAR(matched.pixels[0], 128, 1.0);
}

// A 64x64 RGB file, so the compressed data spans many bytes. Cuts fall inside the signature's end,
// the header and the image data, and one cuts the tail just short of the end.
TEST_F(TexDecode, PngTruncatedIsRefusedWithoutEndingTheProgram) {
  png_params s;
  s.width = 64;
  s.height = 64;
  for (int y = 0; y < 64; ++y) {
    bytes r(64 * 3);
    for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 7 + y * 13);
    s.rows.push_back(r);
  }
  std::string f = make_png(s);
  for (size_t cut : {size_t(8), size_t(20), size_t(40), f.size() / 2, f.size() - 13}) {
    test_alerts().clear();
    std::string part = f.substr(0, cut);
    decoded d;
    decode_png(d, part, GL_RGB);
    EXPECT_EQ(d.ok, 0) << cut;
    // A failed decode must leave no buffer behind, and every alert must let the program go on.
    EXPECT_EQ(d.pixels, nullptr) << cut;  // nothing left allocated
    ASSERT_FALSE(test_alerts().empty()) << cut;
    EXPECT_EQ(test_alerts().back().line1, "PNG error!");
    EXPECT_EQ(test_alerts().back().line3, "t.png");
    for (auto& a : test_alerts()) EXPECT_EQ(a.code, t_continue) << a.line1 << " " << a.line2;
  }
}

TEST_F(TexDecode, PngHostileHeadersAndSignatures) {
  png_params s;
  s.rows = {{1, 2, 3}};
  std::string f = make_png(s);
  // Width 0x00FFFFFF in IHDR, CRC patched so only the size is wrong.
  std::string big = f;
  big[16] = 0; big[17] = char(0xFF); big[18] = char(0xFF); big[19] = char(0xFF);
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.data() + 12), 17));
  for (int i = 0; i < 4; ++i) big[29 + i] = char(crc >> (24 - 8 * i));
  decoded d;
  decode_png(d, big, GL_RGBA);
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.pixels, nullptr);

  decoded e;
  // A GIF signature and an empty input are refused as well.
  std::string notpng = "GIF89a" + std::string(40, 'x');
  decode_png(e, notpng, GL_RGBA);
  EXPECT_EQ(e.ok, 0);
  decoded g;
  decode_png(g, std::string(), GL_RGBA);
  EXPECT_EQ(g.ok, 0);
  for (auto& a : test_alerts()) EXPECT_EQ(a.code, t_continue);
}

TEST_F(TexDecode, PngWarningIsOnlyALogLine) {
  png_params s;
  s.rows = {{1, 2, 3}};
  s.texts = {{"Title", "warned"}};
  std::string f = make_png(s);
  size_t text = f.find("tEXt");
  ASSERT_NE(text, std::string::npos);
  // text + 6 is the third byte of the chunk's data, the four type bytes being at text. Flipping
  // 0x20 changes one letter, so only the CRC check fails.
  f[text + 6] ^= 0x20;  // damage the chunk's data: its CRC no longer fits
  test_temp_dir dir;
  // Log output goes to a temporary file, which is closed before being read back.
  log_stream.open(dir.path() + "log.txt");
  decoded d;
  decode_png(d, f, GL_RGB);
  log_stream.close();
  // The damaged text chunk produces a logged warning ending with the file name, but the pixels
  // still decode and no alert is raised.
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.pixels[2], 3);
  EXPECT_TRUE(test_alerts().empty());
  std::string log = test_read_file(dir.path() + "log.txt");
  size_t at = log.find("PNG warning! ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(", t.png\n", at), std::string::npos) << log;
}

// An 8x8 RGBA picture needs 8 × 8 × 4 = 256 bytes. With 255 the decode is refused before any write
// and the pointer is unchanged; the 16 extra 0xEE bytes guard against overrun.
TEST_F(TexDecode, DecodersRefuseImagesLargerThanTheCallerBuffer) {
  png_params s;
  s.width = 8;
  s.height = 8;
  s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.rows.assign(8, bytes(32, 0x5A));
  std::string f = make_png(s);
  std::vector<unsigned char> buf(256 + 16, 0xEE);
  unsigned char* p = buf.data();
  TEX_image_desc img;
  EXPECT_EQ(0, TEX_decode_png("t", ub(f), ub(f) + f.size(), &p, 255, GL_RGBA, 0, 0, 0, 0, &img, nullptr));
  EXPECT_EQ(p, buf.data());
  for (unsigned char c : buf) ASSERT_EQ(c, 0xEE);
  // With exactly 256 bytes the last pixel byte is written and the first guard byte is not.
  EXPECT_EQ(1, TEX_decode_png("t", ub(f), ub(f) + f.size(), &p, 256, GL_RGBA, 0, 0, 0, 0, &img, nullptr));
  EXPECT_EQ(buf[255], 0x5A);
  EXPECT_EQ(buf[256], 0xEE);
}

// ---- BMP ------------------------------------------------------------------------
std::string make_bmp(int w, int h, const std::vector<std::array<uint8_t, 3>>& bgr, int bits = 24,
                     int compression = 0) {
  // BMP rows round up to 4 bytes: width 3 gives 9 bytes, stored in 12. The 54-byte header is the
  // 14-byte file header followed by the 40-byte info header.
  int row = (w * 3 + 3) & ~3;
  std::string f(54 + size_t(row) * std::abs(h), '\0');
  auto put = [&](size_t off, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[off + i] = char(v >> (8 * i));
  };
  // Header fields are written little-endian: size, pixel data offset 54, info size 40, width,
  // height, one plane, bits and compression. Pixel rows are always written as 24-bit BGR, whatever
  // bits and compression claim.
  f[0] = 'B';
  f[1] = 'M';
  put(2, uint32_t(f.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  put(30, uint32_t(compression), 4);
  for (int y = 0; y < std::abs(h); ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) f[54 + size_t(y) * row + x * 3 + c] = char(bgr[size_t(y) * w + x][c]);
  return f;
}

// pad_to and pow2 go straight to the decoder; the file name appears in logged errors.
int decode_bmp(decoded& d, const std::string& f, GLenum fmt, int pow2 = 0, int pad_to = 0) {
  d.ok = TEX_decode_bmp("t.bmp", ub(f), ub(f) + f.size(), &d.pixels, 0, fmt, pad_to, pow2, &d.image);
  return d.ok;
}

// Magenta (BGR 255,0,255) becomes fully transparent black. Colours pass through the 1.8 gamma
// table only when the display gamma differs from 1.8, and the expected bytes keep 0 and 255 as
// they are.
TEST_F(TexDecode, BmpTwoByTwoRgbaWithMagentaTransparent) {
  // File rows are bottom-up already and stay so.
  std::string f = make_bmp(2, 2, {{255, 0, 255}, {0, 0, 255}, {10, 20, 30}, {255, 255, 255}});
  decoded d;
  ASSERT_EQ(decode_bmp(d, f, GL_RGBA, 1), 1);
  EXPECT_EQ(d.image.row_padding, 0);
  EXPECT_EQ(d.image.width, 2);
  const unsigned char* g = TEX_display_gamma() == 1.8f ? nullptr : TEX_gamma_18_table();
  auto m = [&](int v) { return g ? g[v] : v; };
  const unsigned char want[] = {0, 0, 0, 0,
                                255, 0, 0, 255,
                                (unsigned char)m(30), (unsigned char)m(20), (unsigned char)m(10), 255,
                                255, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(d.pixels, want, sizeof want));
}

// Pixel i holds BGR 3i, 3i + 3, 3i + 6. As alpha it becomes their mean, 3i + 3, giving 3, 6, 9 and
// then 12, 15, 18; power-of-two width 4 leaves 1 byte of padding a row.
TEST_F(TexDecode, BmpBottomUpRgbAlphaAndPadding) {
  std::vector<std::array<uint8_t, 3>> px;
  for (int i = 0; i < 6; ++i) px.push_back({uint8_t(3 * i), uint8_t(3 * i + 3), uint8_t(3 * i + 6)});
  std::string f = make_bmp(3, 2, px);  // source rows of 12 bytes
  decoded a;
  ASSERT_EQ(decode_bmp(a, f, GL_ALPHA, 1), 1);
  EXPECT_EQ(a.image.row_padding, 1);
  const unsigned char want[] = {3, 6, 9, 0, 12, 15, 18, 0};
  EXPECT_EQ(0, std::memcmp(a.pixels, want, sizeof want));

  decoded r;
  // pad_to 5 widens each 3-pixel row to 5 pixels: padding (5 - 3) × 3 = 6 and rows of 15 bytes.
  // Row 1, pixel 2 is source pixel 5, whose red is 3 × 5 + 6 = 21.
  ASSERT_EQ(decode_bmp(r, f, GL_RGB, 0, 5), 1);
  EXPECT_EQ(r.image.row_padding, 6);
  const unsigned char* g = TEX_display_gamma() == 1.8f ? nullptr : TEX_gamma_18_table();
  EXPECT_EQ(r.pixels[15 + 3 * 2], g ? g[3 * 5 + 6] : 3 * 5 + 6);  // row 1, pixel 2, red

  decoded narrow;
  // A pad_to narrower than the picture's width is refused.
  EXPECT_EQ(decode_bmp(narrow, f, GL_RGB, 0, 2), 0);  // wider than the row it goes into
}

// 8 bits, compression 1, negative height, zero width and a BGRA request are each refused, with a
// log line rather than an alert.
TEST_F(TexDecode, BmpOtherKindsAreRefusedWithoutEndingTheProgram) {
  test_temp_dir dir;
  log_stream.open(dir.path() + "log.txt");
  std::vector<std::array<uint8_t, 3>> px(4, {1, 2, 3});
  decoded a, b, c, z;
  EXPECT_EQ(decode_bmp(a, make_bmp(2, 2, px, 8), GL_RGB), 0);
  EXPECT_EQ(decode_bmp(b, make_bmp(2, 2, px, 24, 1), GL_RGB), 0);
  EXPECT_EQ(decode_bmp(c, make_bmp(2, -2, px), GL_RGB), 0);
  EXPECT_EQ(decode_bmp(z, make_bmp(0, 2, {}), GL_RGB), 0);
  // A wanted format a BMP cannot give: whether a BMP is read at all depends
  // on the files on disk, so this too is only a missing texture.
  decoded w;
  EXPECT_EQ(decode_bmp(w, make_bmp(2, 2, px), GL_BGRA), 0);
  EXPECT_TRUE(test_alerts().empty());
  log_stream.close();
  std::string log = test_read_file(dir.path() + "log.txt");
  EXPECT_NE(log.find("Wrong bitmap color depth for texture! We need 24-bit color: t.bmp\n"), std::string::npos);
  EXPECT_NE(log.find("Bitmap is compressed! t.bmp\n"), std::string::npos);
  EXPECT_NE(log.find("Illegal desired format for bmp. t.bmp\n"), std::string::npos);
}

// 54 + 12 + 5 bytes hold all of row 0 and part of row 1; the decode still succeeds and fills what
// is missing with zero.
TEST_F(TexDecode, BmpTruncatedAndHostileOffsetsStayInsideTheFile) {
  std::vector<std::array<uint8_t, 3>> px(16, {9, 9, 9});
  std::string f = make_bmp(4, 4, px);
  decoded t;
  ASSERT_EQ(decode_bmp(t, f.substr(0, 54 + 12 + 5), GL_RGB), 1);
  EXPECT_NE(t.pixels[3], 0);        // row 0 read
  EXPECT_EQ(t.pixels[12 * 2], 0);   // row 2 beyond the end: left zero
  std::string h = f;
  // A pixel data offset of 0x7FFFFFF0 lies far past the file's end; all 64 bytes of 4x4 RGBA come
  // out zero.
  h[10] = char(0xF0); h[11] = char(0xFF); h[12] = char(0xFF); h[13] = char(0x7F);
  decoded o;
  ASSERT_EQ(decode_bmp(o, h, GL_RGBA), 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(o.pixels[i], 0);
  // A header cut inside its fields reads them as 0 and is refused.
  decoded s;
  EXPECT_EQ(decode_bmp(s, f.substr(0, 20), GL_RGB), 0);
  // A huge size claim is refused before any allocation.
  std::string huge = f;
  // Width 0x40000000 is refused before a buffer is allocated.
  huge[18] = 0; huge[19] = 0; huge[20] = 0; huge[21] = 0x40;
  decoded g;
  EXPECT_EQ(decode_bmp(g, huge, GL_RGB), 0);
  EXPECT_EQ(g.pixels, nullptr);
}

// 4x4 RGBA needs exactly 64 bytes: 63 is refused with the buffer untouched, and 64 accepted, with
// the last alpha byte 255.
TEST_F(TexDecode, BmpIntoACallerBufferIsCheckedAgainstItsSize) {
  std::vector<std::array<uint8_t, 3>> px(16, {9, 9, 9});
  std::string f = make_bmp(4, 4, px);
  std::vector<unsigned char> buf(64, 0xEE);
  unsigned char* p = buf.data();
  TEX_image_desc img;
  EXPECT_EQ(0, TEX_decode_bmp("t", ub(f), ub(f) + f.size(), &p, 63, GL_RGBA, 0, 0, &img));
  for (unsigned char c : buf) ASSERT_EQ(c, 0xEE);
  EXPECT_EQ(1, TEX_decode_bmp("t", ub(f), ub(f) + f.size(), &p, 64, GL_RGBA, 0, 0, &img));
  EXPECT_EQ(buf[63], 255);
}

// ---- DDS ------------------------------------------------------------------------
struct dds_file {
  // The file bytes, and the uncompressed RGBA of each level before compression.
  std::string data;
  std::vector<std::vector<unsigned char>> rgba_levels;  // the source pixels of each level
};

// Writes a 128-byte header (magic, size 124, flags with the mipmap bit when asked, height, width,
// the FourCC flag and code, and caps) and then each level compressed by libsquish. gamma18 sets
// caps bit 0x8, which the decoder reports as gamma 1.8. The mipmap count field is left 0.
dds_file make_dds(int w, int h, int squish_flag, const char* fourcc, bool mipmaps, bool gamma18 = false) {
  dds_file out;
  std::string& f = out.data;
  f.assign(128, '\0');
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + i] = char(v >> (8 * i));
  };
  std::memcpy(f.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007 | (mipmaps ? 0x20000 : 0));
  put(12, uint32_t(h));
  put(16, uint32_t(w));
  put(80, 0x4);
  std::memcpy(f.data() + 84, fourcc, 4);
  put(108, 0x1000 | (mipmaps ? 0x400000 : 0) | (gamma18 ? 0x8 : 0));
  int lw = w, lh = h;
  // Halves each side down to 1, so 16x8 gives levels 16x8, 8x4, 4x2, 2x1, 1x1.
  for (;;) {
    bytes rgba(size_t(lw) * lh * 4);
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        unsigned char* p = &rgba[(size_t(y) * lw + x) * 4];
        p[0] = uint8_t(x * 255 / std::max(1, lw - 1));
        p[1] = uint8_t(y * 255 / std::max(1, lh - 1));
        p[2] = uint8_t((x * 37 + y * 91) & 0xFF);
        // DXT1 alpha is only 0 or 255, 0 wherever (x + y) % 5 == 0, so that kind always has
        // transparent texels.
        p[3] = (squish_flag == squish::kDxt1) ? ((x + y) % 5 == 0 ? 0 : 255) : uint8_t(x * 16 + y * 8);
      }
    bytes blocks(size_t(squish::GetStorageRequirements(lw, lh, squish_flag)));
    squish::CompressImage(rgba.data(), lw, lh, blocks.data(), squish_flag | squish::kColourRangeFit);
    f.append(reinterpret_cast<const char*>(blocks.data()), blocks.size());
    out.rgba_levels.push_back(rgba);
    if (!mipmaps || (lw == 1 && lh == 1)) break;
    lw = std::max(1, lw / 2);
    lh = std::max(1, lh / 2);
  }
  return out;
}

// Runs the test below once for each of DXT1, DXT3 and DXT5.
class TexDds : public TexDecode, public ::testing::WithParamInterface<int> {};

TEST_P(TexDds, MipmappedDxtDecodesAndFlipsEveryLevel) {
  int flag = GetParam();
  const char* cc = flag == squish::kDxt1 ? "DXT1" : flag == squish::kDxt3 ? "DXT3" : "DXT5";
  GLenum want = flag == squish::kDxt1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                : flag == squish::kDxt3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                        : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  dds_file d = make_dds(16, 8, flag, cc, true, flag == squish::kDxt3);
  const unsigned char* data = nullptr;
  TEX_image_desc img;
  float gamma = 0;
  ASSERT_EQ(1, TEX_decode_dds("t.dds", ub(d.data), ub(d.data) + d.data.size(), &data, &img, &gamma));
  EXPECT_EQ(img.format, want);
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.height, 8);
  EXPECT_EQ(img.has_mipmaps, 1);
  EXPECT_FLOAT_EQ(gamma, flag == squish::kDxt3 ? 1.8f : 2.2f);
  // The returned data points into the file just past the header, and the image size covers every
  // level after it.
  EXPECT_EQ(data, ub(d.data) + 128);
  ASSERT_EQ(size_t(TEX_image_size(img)), d.data.size() - 128);

  bytes chain(data, data + TEX_image_size(img));
  // Flipping works on a copy and returns 1 for DXT1, whose source has transparent texels.
  int transparent = TEX_flip_image(img, chain.data(), nullptr);
  EXPECT_EQ(transparent, flag == squish::kDxt1 ? 1 : 0);
  // Every level of 4 texels or more in height decompresses to the source
  // decompressed and turned upside down.
  size_t off = 0;
  int w = 16, h = 8;
  for (;;) {
    int size = squish::GetStorageRequirements(w, h, flag);
    // Only levels at least 4 texels in each direction are compared, because a block spans 4 rows.
    if (h >= 4 && w >= 4) {
      bytes before(size_t(w) * h * 4), after(size_t(w) * h * 4);
      squish::DecompressImage(before.data(), w, h, data + off, flag);
      squish::DecompressImage(after.data(), w, h, chain.data() + off, flag);
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(&after[size_t(y) * w * 4], &before[size_t(h - 1 - y) * w * 4], size_t(w) * 4))
            << "level " << w << "x" << h << " row " << y;
    }
    off += size_t(size);
    if (w == 1 && h == 1) break;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TexDds, ::testing::Values(int(squish::kDxt1), int(squish::kDxt3), int(squish::kDxt5)));

// Refused: an unknown FourCC, a header cut at 100 bytes, data one byte short, height 4104, a width
// with its top bit set and a wrong magic.
TEST_F(TexDecode, DdsRefusesUnknownShortAndLyingHeaders) {
  dds_file d = make_dds(8, 8, squish::kDxt5, "DXT5", true);
  const unsigned char* data = nullptr;
  TEX_image_desc img;
  float gamma = 0;
  auto decode = [&](const std::string& f) {
    return TEX_decode_dds("t.dds", ub(f), ub(f) + f.size(), &data, &img, &gamma);
  };
  std::string other = d.data;
  std::memcpy(other.data() + 84, "ATI2", 4);
  EXPECT_EQ(0, decode(other));
  EXPECT_EQ(0, decode(d.data.substr(0, 100)));
  EXPECT_EQ(0, decode(d.data.substr(0, d.data.size() - 1)));
  std::string tall = d.data;
  tall[13] = 0x10;  // height 4104
  EXPECT_EQ(0, decode(tall));
  std::string neg = d.data;
  neg[19] = char(0x80);
  EXPECT_EQ(0, decode(neg));
  EXPECT_EQ(0, decode("DDX " + d.data.substr(4)));
  // Without the mipmap bits the same file is one level.
  std::string one = d.data;
  // Byte 10 holds the mipmap-count flag; clearing it makes one level even though the caps still
  // carry the mipmap bit.
  one[10] = 0;
  ASSERT_EQ(1, decode(one));
  EXPECT_EQ(img.has_mipmaps, 0);
  // The RGB flag wins over the FourCC.
  std::string rgb = one;
  // Flags 0x41 with 32 bits at a 4x4 size give BGRA although the FourCC still reads DXT5.
  rgb[80] = 0x41;
  rgb[12] = 4;
  rgb[16] = 4;
  rgb[88] = 32;
  ASSERT_EQ(1, decode(rgb));
  EXPECT_EQ(img.format, GLenum(GL_BGRA));
  // Uncompressed layouts: 24 bits, or 32 with the alpha flag; no cube maps.
  struct {
    char flags, bits;
    int caps2;
    GLenum want;  // 0: refused
  } layouts[] = {{0x40, 24, 0, GL_BGR}, {0x41, 32, 0, GL_BGRA}, {0x40, 32, 0, 0},
                 {0x41, 24, 0, 0},      {0x40, 16, 0, 0},       {0x41, 32, 0x200, 0}};
  for (const auto& l : layouts) {
    std::string f = rgb;
    f[80] = l.flags;
    f[88] = l.bits;
    f[113] = char(l.caps2 >> 8);
    EXPECT_EQ(decode(f), l.want ? 1 : 0) << int(l.flags) << " " << int(l.bits) << " " << l.caps2;
    if (l.want) {
      EXPECT_EQ(img.format, l.want);
    }
  }
  EXPECT_TRUE(test_alerts().empty());
}

// ---- Utilities ------------------------------------------------------------------
TEST(TexUtils, ImageSizes) {
  TEX_image_desc i;
  i.format = GL_RGB;
  i.width = 4;
  i.height = 4;
  i.row_padding = 1;
  i.has_mipmaps = 1;
  EXPECT_EQ(TEX_image_size(i), 70);
  i.format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  i.width = 8;
  i.height = 8;
  EXPECT_EQ(TEX_image_size(i), 64 + 16 + 16 + 16);
  i.format = GL_DEPTH_COMPONENT;
  i.has_mipmaps = 0;
  // Depth texels count 4 bytes, 8 × 8 × 4 = 256; an unknown format gives 0.
  EXPECT_EQ(TEX_image_size(i), 256);
  i.format = 0x1234;
  EXPECT_EQ(TEX_image_size(i), 0);
}

// Each output byte is the integer mean of a 2x2 box, written in place at the start of the buffer;
// p[3] is the second output pixel's red.
TEST(TexUtils, MakeMipmapsAveragesInPlace) {
  TEX_image_desc i;
  i.format = GL_RGB;
  i.width = 4;
  i.height = 2;
  i.row_padding = 2;
  bytes p(2 * 14);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) p[size_t(y) * 14 + x * 3 + c] = uint8_t(10 * x + 100 * y + c);
  TEX_make_mipmaps(i, p.data(), 2, 2);
  EXPECT_EQ(i.width, 2);
  EXPECT_EQ(i.height, 1);
  EXPECT_EQ(p[0], (0 + 10 + 100 + 110) / 4);
  EXPECT_EQ(p[2], (2 + 12 + 102 + 112) / 4);
  EXPECT_EQ(p[3], (20 + 30 + 120 + 130) / 4);
}

// The two rows trade places, each colour byte maps through the table (1 becomes 254), and the
// padding byte 9 stays.
TEST(TexUtils, FlipRowsWithGammaTable) {
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  bytes p = {1, 2, 3, 9, 4, 5, 6, 9};  // RGB 1 x 2, one byte of padding
  TEX_image_desc i;
  i.format = GL_RGB;
  i.width = 1;
  i.height = 2;
  i.row_padding = 1;
  EXPECT_EQ(0, TEX_flip_image(i, p.data(), table));
  bytes want = {251, 250, 249, 9, 254, 253, 252, 9};
  EXPECT_EQ(p, want);
}

TEST(TexUtils, GammaOnDxtEndsKeepsTheBlockMode) {
  unsigned char identity[256], flat[256], reverse[256];
  for (int i = 0; i < 256; ++i) {
    identity[i] = uint8_t(i);
    flat[i] = 128;
    reverse[i] = uint8_t(255 - i);
  }
  // Ends 0xF800 and 0x001F, little-endian; the first is larger, which marks a four-colour block.
  unsigned char block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x00, 0xFF};  // red > blue: four colours
  unsigned char copy[8];
  std::memcpy(copy, block, 8);
  TEX_gamma_dxt_block(copy, identity);
  EXPECT_EQ(0, std::memcmp(copy, block, 8));

  std::memcpy(copy, block, 8);
  // A flat table makes both ends equal, so the first is raised by 32, one green step in 5:6:5, to
  // keep the four-colour order. XOR 0x55 flips the low bit of each 2-bit index, trading 0 with 1
  // and 2 with 3.
  TEX_gamma_dxt_block(copy, flat);  // both ends equal: the first is raised
  unsigned c0 = copy[0] | (copy[1] << 8), c1 = copy[2] | (copy[3] << 8);
  EXPECT_GT(c0, c1);
  EXPECT_EQ(c0 - c1, 32u);  // one green step
  for (int k = 4; k < 8; ++k) EXPECT_EQ(copy[k], block[k] ^ 0x55);

  // Three-colour block whose ends change order under the table.
  unsigned char three[8] = {0x1F, 0x00, 0x20, 0x00, 0xE4, 0x00, 0x00, 0x00};  // indices 0 1 2 3, ...
  TEX_gamma_dxt_block(three, reverse);
  unsigned n0 = three[0] | (three[1] << 8), n1 = three[2] | (three[3] << 8);
  EXPECT_LE(n0, n1);
  EXPECT_EQ(three[4], 0xE1);  // 0 and 1 exchanged, 2 and 3 kept

  // The same ends in a DXT3/5 colour block: four colours in either order,
  // so both ends map in place and no index changes.
  unsigned char four[8] = {0x1F, 0x00, 0x20, 0x00, 0xE4, 0x1B, 0x00, 0x00};
  // false marks a DXT3/5 colour block, where both orders mean four colours, so each end maps in
  // place and no index changes.
  TEX_gamma_dxt_block(four, reverse, false);
  EXPECT_EQ(four[0] | (four[1] << 8), 0xFFE0);  // reverse maps each end itself
  EXPECT_EQ(four[2] | (four[3] << 8), 0xFFDF);
  EXPECT_EQ(four[4], 0xE4);
  EXPECT_EQ(four[5], 0x1B);
}

// RG averages two bytes a pixel: red (10 + 20 + 30 + 40) / 4 = 25, green (200 + 100 + 0 + 100) / 4
// = 100.
TEST(TexUtils, TwoChannelMipmapsUseTwoBytesAPixel) {
  TEX_image_desc i;
  i.format = GL_RG;
  i.width = 2;
  i.height = 2;
  bytes p = {10, 200, 20, 100, 30, 0, 40, 100};
  TEX_make_mipmaps(i, p.data(), 2, 2);
  EXPECT_EQ(i.width, 1);
  EXPECT_EQ(p[0], (10 + 20 + 30 + 40) / 4);
  EXPECT_EQ(p[1], (200 + 100 + 0 + 100) / 4);
}

TEST(TexUtils, BleedAlphaAndHeightToNormal) {
  TEX_image_desc i;
  i.format = GL_RGBA;
  i.width = 4;
  i.height = 1;
  bytes p = {100, 0, 0, 255, 0, 0, 0, 0, 50, 60, 70, 255, 1, 1, 1, 0};
  // Pixel 1 takes the mean colour of its opaque neighbours, (100 + 50) / 2, (0 + 60) / 2 and (0 +
  // 70) / 2, giving 75, 30, 35. Pixel 3 takes pixel 2's colour alone, with no wrap to pixel 0;
  // alpha and the opaque pixels are unchanged.
  TEX_bleed_alpha(i, p.data());
  bytes want = {100, 0, 0, 255, 75, 30, 35, 0, 50, 60, 70, 255, 50, 60, 70, 0};
  EXPECT_EQ(p, want);

  TEX_image_desc n;
  n.format = GL_RGB;
  n.width = 2;
  n.height = 2;
  bytes h = {0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
  // A 2x2 height map whose only raised byte is in pixel 1.
  TEX_height_to_normal(h.data(), n, 1.0f);
  EXPECT_EQ(h[0], 255);  // right neighbour higher
  EXPECT_EQ(h[1], 127);
  EXPECT_EQ(h[3], 0);    // wraps to a lower neighbour
  EXPECT_EQ(h[4], 0);
  EXPECT_EQ(h[5], 255);
}

// A height map flag on pixels that are not three or four bytes wide (an
// alpha texture, compressed blocks) must not read or write past them.
TEST(TexUtils, HeightToNormalOnlyOnColourPixels) {
  TEX_image_desc a;
  a.format = GL_ALPHA;
  a.width = 4;
  a.height = 2;
  // malloc of exactly 8 bytes, so any byte past the alpha pixels is outside the allocation.
  auto* alpha = static_cast<unsigned char*>(std::malloc(8));  // exact size: the sanitizer sees any overrun
  std::memset(alpha, 7, 8);
  TEX_height_to_normal(alpha, a, 1.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(alpha[i], 7);
  std::free(alpha);

  TEX_image_desc c;
  c.format = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  c.width = 4;
  c.height = 4;
  bytes block(8, 0x11);
  TEX_height_to_normal(block.data(), c, 1.0f);
  EXPECT_EQ(block, bytes(8, 0x11));

  // BGRA pixels are four bytes, as RGBA.
  TEX_image_desc b;
  b.format = GL_BGRA;
  b.width = 2;
  b.height = 1;
  // Alpha bytes, 9, must come through unchanged.
  bytes px = {0, 0, 0, 9, 0, 0, 255, 9};
  TEX_height_to_normal(px.data(), b, 1.0f);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[3], 9);
  EXPECT_EQ(px[4], 0);
  EXPECT_EQ(px[7], 9);
}

// The decoder follows the file's content, as "BM" in a file named .png shows. Junk, too-short and
// missing files are refused, and the pointer stays null.
TEST(TexUtils, LoadImageFileMapsAndPicksTheDecoder) {
  test_temp_dir dir;
  png_params s;
  s.rows = {{1, 2, 3}};
  std::string png = dir.write("a.png", make_png(s));
  std::string bmp = dir.write("b.bmp", make_bmp(1, 1, {{200, 100, 50}}));
  std::string junk = dir.write("c.bin", "0123456789");
  std::string tiny = dir.write("d.png", "BM");
  TEX_image_desc img;
  unsigned char* p = nullptr;
  EXPECT_EQ(1, TEX_load_image_file(png, &p, 0, GL_RGB, 0, 0, 0, &img));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[2], 3);
  std::free(p);
  p = nullptr;
  EXPECT_EQ(1, TEX_load_image_file(bmp, &p, 0, GL_ALPHA, 0, 0, 0, &img));
  // BGR 200, 100, 50 as alpha is their mean, 116.
  EXPECT_EQ(p[0], (200 + 100 + 50) / 3);
  std::free(p);
  p = nullptr;
  EXPECT_EQ(0, TEX_load_image_file(junk, &p, 0, GL_RGB, 0, 0, 0, &img));
  EXPECT_EQ(0, TEX_load_image_file(tiny, &p, 0, GL_RGB, 0, 0, 0, &img));
  EXPECT_EQ(0, TEX_load_image_file(dir.path() + "missing.png", &p, 0, GL_RGB, 0, 0, 0, &img));
  EXPECT_EQ(p, nullptr);
}

// Damaged files of every kind, decoded many times over: each is refused or
// decoded inside its bounds (the sanitizer tree checks the bounds).
TEST_F(TexDecode, DamagedFilesNeverCrash) {
  // Seeds: a 9x5 4-bit palette PNG (5 bytes a row), a 4x3 BMP and a DXT3 DDS with mipmaps.
  png_params ps;
  ps.width = 9;
  ps.height = 5;
  ps.color_type = PNG_COLOR_TYPE_PALETTE;
  ps.bit_depth = 4;
  ps.palette = {{1, 2, 3}, {4, 5, 6}};
  ps.trns = {9};
  ps.rows.assign(5, bytes(5, 0x10));
  std::vector<std::array<uint8_t, 3>> px(12, {1, 2, 3});
  const std::string seeds[] = {make_png(ps), make_bmp(4, 3, px), make_dds(8, 8, squish::kDxt3, "DXT3", true).data};
  uint32_t state = 12345;
  // A linear congruential step with a fixed seed, so the damage is the same on every run; each
  // value is 24 bits of the state.
  auto rnd = [&] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      std::string f = seed;
      int edits = 1 + int(rnd() % 6);
      for (int e = 0; e < edits; ++e) {
        size_t at = rnd() % f.size();
        // Header fields get the most damage: that is where sizes live.
        if (rnd() % 2) at %= std::min<size_t>(f.size(), 130);
        // A quarter of the edits write 0xFF, which turns size fields into large values.
        f[at] = char(rnd() % 4 == 0 ? 0xFF : rnd());
      }
      // A quarter of the files are also cut to a random length shorter than before.
      if (rnd() % 4 == 0) f.resize(rnd() % f.size());
      const unsigned char* b = ub(f);
      const unsigned char* e = b + f.size();
      unsigned char* p = nullptr;
      TEX_image_desc img;
      uint8_t nk = 0;
      // Every file goes through all three decoders, with power-of-two padding, alpha mode and
      // gamma varied by round.
      if (TEX_decode_png("m", b, e, &p, 0, GL_RGBA, 0, round % 2, uint8_t(round % 3), round % 2, &img, &nk)) {
        EXPECT_NE(p, nullptr);
      }
      std::free(p);
      p = nullptr;
      if (TEX_decode_bmp("m", b, e, &p, 0, round % 3 == 0 ? GL_ALPHA : GL_RGBA, 0, round % 2, &img)) {
        EXPECT_NE(p, nullptr);
      }
      std::free(p);
      const unsigned char* data = nullptr;
      float gamma = 0;
      // The DDS data points into f, so the flip works on a copy of the chain, sized as the header
      // claims.
      if (TEX_decode_dds("m", b, e, &data, &img, &gamma)) {
        bytes chain(data, data + TEX_image_size(img));
        TEX_flip_image(img, chain.data(), TEX_gamma_22_table());
      }
    }
  }
  // However damaged the input, no alert may ask to end the program.
  for (auto& a : test_alerts()) EXPECT_EQ(a.code, t_continue);
}

}  // namespace
