// Image sizes and the in-place image work of the texture loader.
//
//   Sizes
//   Box reduction
//   Flipping  (plain rows and DXT blocks, with gamma on DXT end colours)
//   Alpha bleeding and height-to-normal
//   Decoder helpers
//   Loading an image file
#include "graphics/TEX_utils.h"

#include <squish.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/OGL_colors.h"
#include "graphics/TEX_bmp.h"
#include "graphics/TEX_png.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "platform/xmap.h"

// --- [Sizes] -----------------------------------------------------------------
int TEX_bytes_per_pixel(GLenum format) {
  // Returns the bytes per texel of an uncompressed format, and 0 for anything else. That includes
  // the S3TC formats, which level_size sizes through squish instead.
  switch (format) {
    case GL_DEPTH_COMPONENT: return 4;
    case GL_DEPTH_COMPONENT16: return 2;
    case GL_DEPTH_COMPONENT24: return 3;
    case GL_DEPTH_COMPONENT32: return 4;
    case GL_RED: case GL_ALPHA: case GL_COMPRESSED_ALPHA: return 1;
    case GL_RGB: case GL_BGR: case GL_RGB8: return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA8: return 4;
    case GL_ALPHA16: case GL_RG: case GL_R16: case GL_R16F: case GL_R16I:
    case GL_ALPHA16F_ARB: case GL_ALPHA16I_EXT: return 2;
    case GL_RG16: case GL_R32F: case GL_RG16F: case GL_RG16I: case GL_ALPHA32F_ARB:
    case GL_RED_INTEGER: case GL_ALPHA_INTEGER: return 4;
    case GL_RGB16: case GL_RGB16F: case GL_RGB16I: return 6;
    case GL_RGBA16: case GL_RG32F: case GL_RGBA16F: case GL_RGBA16I: case GL_RG_INTEGER: return 8;
    case GL_RGB32F: case GL_RGB_INTEGER: return 12;
    case GL_RGBA32F: case GL_RGBA_INTEGER: return 16;
    default: return 0;
  }
}

// True only for the four DXT formats that TEX_flip_level can flip block by block.
bool TEX_is_s3tc(GLenum format) {
  return format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
         format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// The generic GL_COMPRESSED_RGB and GL_COMPRESSED_RGBA are sized as DXT1. A result of 0 means the
// format is not block compressed.
static int squish_flags(GLenum format) {
  switch (format) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGB: case GL_COMPRESSED_RGBA: return squish::kDxt1;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return squish::kDxt3;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return squish::kDxt5;
    default: return 0;
  }
}

// Compressed levels take squish's block storage size. Plain levels take (w*bpp+padding)*h, and
// depth formats ignore padding. For example, RGB at w=10, padding 2, h=5 gives 32*5=160 bytes.
// Unknown formats give 0.
static int64_t level_size(GLenum format, int w, int h, int padding) {
  if (int sq = squish_flags(format)) return squish::GetStorageRequirements(w, h, sq);
  int bpp = TEX_bytes_per_pixel(format);
  if (bpp == 0) return 0;
  bool depth = format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT16 ||
               format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32;
  int64_t row = int64_t(w) * bpp + (depth ? 0 : padding);
  return row * h;
}

// The mipmap chain halves each side with a floor of 1 until both sides are 1. For example, 8x2
// gives levels 8x2, 4x1, 2x1 and 1x1. Each level gets the same row padding, and the total is
// clamped to INT32_MAX.
int TEX_image_size(const TEX_image_desc& image) {
  int w = image.width, h = image.height;
  int64_t total = level_size(image.format, w, h, image.row_padding);
  if (total == 0) return 0;
  if (image.has_mipmaps) {
    while (w > 1 || h > 1) {
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
      total += level_size(image.format, w, h, image.row_padding);
    }
  }
  return total > INT32_MAX ? INT32_MAX : int(total);
}

// Gives the smallest power of two at or above v: 1 for v of 1 or less, and at most 1<<30. For
// example, 100 gives 128.
int TEX_next_pow2(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// Zero and negative values are never powers of two.
bool TEX_is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// --- [Box reduction] ---------------------------------------------------------
static int log2_up(int f) {
  // Gives the smallest s with 2^s >= f. For example, f=2 gives 1 and f=3 gives 2.
  int s = 0;
  while ((1 << s) < f) ++s;
  return s;
}

// Does a box reduction in place by fx by fy. Each output byte is the sum of its fx*fy inputs
// shifted right by log2_up(fx)+log2_up(fy). With fx=fy=2, four samples are summed and divided by
// 4.
void TEX_make_mipmaps(TEX_image_desc& image, unsigned char* pixels, int fx, int fy) {
  if (!pixels || fx < 1 || fy < 1) return;
  // Any format other than the listed three- and four-byte ones, or RG, is reduced as one byte per
  // texel.
  int comps;
  switch (image.format) {
    case GL_RGBA: case GL_BGRA: comps = 4; break;
    case GL_RGB: case GL_BGR: comps = 3; break;
    case GL_RG: comps = 2; break;
    default: comps = 1; break;
  }
  // Integer division drops leftover edge texels: a width of 5 with fx=2 gives 2 columns. A factor
  // larger than the image returns with the image unchanged.
  int nw = image.width / fx, nh = image.height / fy;
  if (nw < 1 || nh < 1) return;
  size_t in_stride = size_t(image.width) * comps + image.row_padding;
  // Output rows keep the same row_padding as input rows, only with fewer texels.
  size_t out_stride = size_t(nw) * comps + image.row_padding;
  int shift = log2_up(fx) + log2_up(fy);
  // Each output byte lies at or before every input byte it still needs, so
  // the reduction can run front to back in the same buffer.
  for (int y = 0; y < nh; ++y) {
    for (int x = 0; x < nw; ++x) {
      for (int c = 0; c < comps; ++c) {
        unsigned sum = 0;
        for (int j = 0; j < fy; ++j) {
          const unsigned char* src = pixels + size_t(y * fy + j) * in_stride + size_t(x) * fx * comps + c;
          for (int i = 0; i < fx; ++i) sum += src[size_t(i) * comps];
        }
        pixels[size_t(y) * out_stride + size_t(x) * comps + c] = static_cast<unsigned char>(sum >> shift);
      }
    }
  }
  // The caller's description now holds the reduced size, which later size and upload math depends
  // on.
  image.width = nw;
  image.height = nh;
}

// --- [Flipping] --------------------------------------------------------------
void TEX_swap_bytes(unsigned char* a, unsigned char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

// DXT end colours are little-endian 16-bit RGB565 values.
static inline unsigned get16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
static inline void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Each channel is widened to 8 bits by bit replication (r5=31 becomes 255), mapped through the
// 256-entry table, then truncated back to 5, 6 and 5 bits.
static unsigned map565(unsigned c, const unsigned char* table) {
  unsigned r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
  unsigned r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
  r = table[r];
  g = table[g];
  b = table[b];
  return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

// One step up (green, else blue, else red); false when every channel is full.
static bool raise565(unsigned& c) {
  if (((c >> 5) & 63) < 63) { c += 1u << 5; return true; }
  if ((c & 31) < 31) { c += 1; return true; }
  if (((c >> 11) & 31) < 31) { c += 1u << 11; return true; }
  return false;
}

// The mirror of raise565: one step down in green, else blue, else red. It returns false when every
// channel is zero.
static bool lower565(unsigned& c) {
  if (((c >> 5) & 63) > 0) { c -= 1u << 5; return true; }
  if ((c & 31) > 0) { c -= 1; return true; }
  if (((c >> 11) & 31) > 0) { c -= 1u << 11; return true; }
  return false;
}

// Gamma corrects the two end colours of an 8-byte colour block. In DXT1, c0 <= c1 selects the
// three-colour mode, where index 3 is transparent. Remapping can change the order of the ends, and
// with it the mode.
void TEX_gamma_dxt_block(unsigned char* block, const unsigned char* table, bool dxt1) {
  if (!table) return;
  unsigned c0 = get16(block), c1 = get16(block + 2);
  bool three_colour = c0 <= c1;
  unsigned n0 = map565(c0, table), n1 = map565(c1, table);
  // DXT3 and DXT5 colour blocks always have four colours, whatever the order
  // of their ends: both ends map in place.
  bool keeps = !dxt1 || (three_colour ? (n0 <= n1) : (n0 > n1));
  if (keeps) {
    put16(block, n0);
    put16(block + 2, n1);
    return;
  }
  // Exchange the ends and remap the indices so every texel keeps its colour.
  unsigned first = n1, second = n0;
  for (int i = 4; i < 8; ++i) {
    unsigned char b = block[i];
    if (!three_colour) {
      b ^= 0x55;
    } else {
      unsigned char out = 0;
      for (int k = 0; k < 4; ++k) {
        unsigned idx = (b >> (2 * k)) & 3;
        if (idx < 2) idx ^= 1;
        out |= static_cast<unsigned char>(idx << (2 * k));
      }
      b = out;
    }
    block[i] = b;
  }
  // Four-colour mode needs first > second. If both ends mapped to the same value, first is raised
  // one step (or second lowered when first is already white), so the block does not fall into
  // three-colour mode.
  if (!three_colour && first == second) {
    if (!raise565(first)) lower565(second);
  }
  put16(block, first);
  put16(block + 2, second);
}

// Bytes 4 to 7 hold one row of four two-bit indices each. Swapping 4 with 7 and 5 with 6 flips a
// 4x4 block vertically. It returns 1 once any three-colour block uses index 3, meaning a
// transparent texel.
int TEX_flip_dxt1_row(unsigned char* row, int blocks, const unsigned char* table) {
  int transparent = 0;
  for (int i = 0; i < blocks; ++i) {
    unsigned char* b = row + size_t(i) * 8;
    std::swap(b[4], b[7]);
    std::swap(b[5], b[6]);
    if (!transparent && get16(b) <= get16(b + 2)) {
      for (int k = 4; k < 8 && !transparent; ++k)
        for (int s = 0; s < 8; s += 2)
          if (((b[k] >> s) & 3) == 3) transparent = 1;
    }
    TEX_gamma_dxt_block(b, table, true);
  }
  return transparent;
}

// DXT3 keeps two alpha bytes per texel row. Swapping bytes 0-1 with 6-7 and 2-3 with 4-5 flips the
// alpha, and the colour block starts at byte 8. It never reports transparency.
int TEX_flip_dxt3_row(unsigned char* row, int blocks, const unsigned char* table) {
  for (int i = 0; i < blocks; ++i) {
    unsigned char* b = row + size_t(i) * 16;
    TEX_swap_bytes(b + 0, b + 6, 2);
    TEX_swap_bytes(b + 2, b + 4, 2);
    std::swap(b[12], b[15]);
    std::swap(b[13], b[14]);
    TEX_gamma_dxt_block(b + 8, table, false);
  }
  return 0;
}

// The 48 bits after the two DXT5 alpha ends hold four rows of 12 bits (four three-bit indices
// each). Reversing the 12-bit groups flips the block vertically.
void TEX_flip_dxt5_alpha(unsigned char* block) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  uint64_t r[4];
  for (int k = 0; k < 4; ++k) r[k] = (bits >> (12 * k)) & 0xFFF;
  uint64_t out = r[3] | (r[2] << 12) | (r[1] << 24) | (r[0] << 36);
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<unsigned char>(out >> (8 * i));
}

int TEX_flip_dxt5_row(unsigned char* row, int blocks, const unsigned char* table) {
  for (int i = 0; i < blocks; ++i) {
    unsigned char* b = row + size_t(i) * 16;
    TEX_flip_dxt5_alpha(b);
    std::swap(b[12], b[15]);
    std::swap(b[13], b[14]);
    TEX_gamma_dxt_block(b + 8, table, false);
  }
  return 0;
}

// For plain formats, the row stride is level_size_bytes/height, so padding moves with its row.
// Gamma touches only the first three bytes of each colour texel, never alpha or padding, and then
// rows swap top to bottom.
int TEX_flip_level(GLenum format, unsigned char* level, int width, int height, int level_size_bytes,
                   const unsigned char* table) {
  if (!level || width < 1 || height < 1) return 0;
  switch (format) {
    case GL_ALPHA: case GL_RGB: case GL_RGBA: case GL_BGR: case GL_BGRA: {
      size_t row = size_t(level_size_bytes) / size_t(height);
      if (table && format != GL_ALPHA) {
        size_t px = (format == GL_RGB || format == GL_BGR) ? 3 : 4;
        for (int y = 0; y < height; ++y) {
          unsigned char* p = level + size_t(y) * row;
          for (int x = 0; x < width; ++x, p += px) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
          }
        }
      }
      for (int r = 0; r < height / 2; ++r)
        TEX_swap_bytes(level + size_t(r) * row, level + size_t(height - 1 - r) * row, row);
      return 0;
    }
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: {
      bool dxt1 = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
      size_t block = dxt1 ? 8 : 16;
      // Only whole blocks count. A level narrower or shorter than 4 texels gives zero cols or rows
      // and is left unflipped, and DXT3 and DXT5 never add to transparent.
      int cols = width / 4, rows = height / 4;
      size_t stride = size_t(std::max(1, (width + 3) / 4)) * block;
      auto flip_row = [&](unsigned char* p) -> int {
        if (dxt1) return TEX_flip_dxt1_row(p, cols, table);
        if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) return TEX_flip_dxt3_row(p, cols, table);
        return TEX_flip_dxt5_row(p, cols, table);
      };
      int transparent = 0;
      // Each pair of block rows is flipped inside its blocks and then the two rows are exchanged,
      // so the whole level is mirrored.
      for (int r = 0; r < rows / 2; ++r) {
        unsigned char* a = level + size_t(r) * stride;
        unsigned char* b = level + size_t(rows - 1 - r) * stride;
        transparent |= flip_row(a);
        transparent |= flip_row(b);
        TEX_swap_bytes(a, b, size_t(cols) * block);
      }
      // An odd middle row (a level 4 texels high) is flipped within its
      // blocks too, so every level ends the same way up.
      if (rows % 2 == 1) transparent |= flip_row(level + size_t(rows / 2) * stride);
      return transparent;
    }
    default:
      // Any other format raises a crash alert and returns 0, which reports no transparency.
      MACIBM_alert(0, "Illegal format!", "", "", "", t_crash, "TEX_utils", 541);
      return 0;
  }
}

// Sizes each level as a one-level image, so p advances exactly one level at a time. Transparency
// results from all levels are ORed together. The walk stops after the base level when there are no
// mipmaps, or at 1x1.
int TEX_flip_image(const TEX_image_desc& image, unsigned char* pixels, const unsigned char* table) {
  if (!pixels) return 0;
  int w = image.width, h = image.height;
  int result = 0;
  unsigned char* p = pixels;
  for (;;) {
    TEX_image_desc lv = image;
    lv.width = w;
    lv.height = h;
    lv.has_mipmaps = 0;
    int size = TEX_image_size(lv);
    result |= TEX_flip_level(image.format, p, w, h, size, table);
    if (!image.has_mipmaps || (w == 1 && h == 1)) break;
    p += size;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  return result;
}

// --- [Alpha bleeding and height-to-normal] -----------------------------------
void TEX_bleed_alpha(const TEX_image_desc& image, unsigned char* pixels) {
  // Works only on unpadded RGBA. Each fully transparent texel takes the average colour of the
  // opaque texels in the 5x5 window around it, and its alpha stays 0. For example, opaque
  // neighbours of red 100 and 200 give 150. A window with no opaque texel leaves the colour as it
  // was.
  if (!pixels || image.format != GL_RGBA) return;
  int w = image.width, h = image.height;
  size_t stride = size_t(w) * 4;
  // Only opaque pixels are read and only transparent ones written, so the
  // work can be done in place.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = pixels + size_t(y) * stride + size_t(x) * 4;
      if (p[3] != 0) continue;
      unsigned sr = 0, sg = 0, sb = 0, n = 0;
      for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy) {
        for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx) {
          const unsigned char* q = pixels + size_t(yy) * stride + size_t(xx) * 4;
          if (q[3] == 0) continue;
          sr += q[0];
          sg += q[1];
          sb += q[2];
          ++n;
        }
      }
      if (n == 0) continue;
      p[0] = static_cast<unsigned char>(sr / n);
      p[1] = static_cast<unsigned char>(sg / n);
      p[2] = static_cast<unsigned char>(sb / n);
    }
  }
}

static unsigned char clamp_byte(float v) {
  // NaN and values of 0 or below give 0, values of 255 or above give 255, and everything else is
  // truncated.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<unsigned char>(v);
}

void TEX_height_to_normal(unsigned char* pixels, const TEX_image_desc& image, float scale) {
  if (!pixels || image.width < 1 || image.height < 1) return;
  // Only pixels of three or four bytes hold a height in their third byte;
  // anything else (alpha, two-channel, compressed blocks) is left alone
  // rather than read past its end.
  int comps;
  switch (image.format) {
    case GL_RGBA: case GL_BGRA: comps = 4; break;
    case GL_RGB: case GL_BGR: comps = 3; break;
    default: return;
  }
  // The height is the third byte. Slopes to the right and below wrap around the edges, so x=w-1
  // reads x=0. Only bytes 0 and 1 are written, so heights read later are never altered. A flat
  // area gives (0+1)*127.5, which truncates to 127; with scale 1, a full rise gives 255.
  int w = image.width, h = image.height;
  size_t stride = size_t(w) * comps + image.row_padding;
  auto at = [&](int x, int y) { return pixels + size_t(y) * stride + size_t(x) * comps; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = at(x, y);
      float hh = p[2] / 255.0f;
      float hx = at((x + 1) % w, y)[2] / 255.0f;
      float hy = at(x, (y + 1) % h)[2] / 255.0f;
      p[0] = clamp_byte((scale * (hx - hh) + 1.0f) * 127.5f);
      p[1] = clamp_byte((scale * (hy - hh) + 1.0f) * 127.5f);
    }
  }
}

// --- [Decoder helpers] -------------------------------------------------------
bool TEX_reserve_output(const std::string& name, size_t bytes, unsigned char** pixels,
                        size_t buffer_size, bool* allocated) {
  *allocated = false;
  // Size limits are checked before anything is allocated. A caller's buffer must hold all of
  // bytes. Otherwise a zeroed buffer of at least one byte is allocated, and allocated tells the
  // decoder to free it if decoding later fails.
  if (bytes > TEX_MAX_DECODE_BYTES) {
    TEX_log("Image " + name + " is too large to decode (" + std::to_string(bytes) + " bytes).");
    return false;
  }
  if (*pixels) {
    if (bytes > buffer_size) {
      TEX_log("Image " + name + " needs " + std::to_string(bytes) +
              " bytes, more than the buffer it goes into (" + std::to_string(buffer_size) + ").");
      return false;
    }
    return true;
  }
  *pixels = static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1));
  if (!*pixels) {
    TEX_log("Out of memory decoding image " + name + ".");
    return false;
  }
  *allocated = true;
  return true;
}

// Each line gets its newline added here and goes out through log_stream.write_locked.
void TEX_log(const std::string& line) { log_stream.write_locked(line + "\n"); }

// --- [Loading an image file] -------------------------------------------------
int TEX_load_image_file(const std::string& path, unsigned char** pixels, size_t buffer_size,
                        GLenum wanted_format, int pad_to_width, uint8_t alpha_mode, int gamma,
                        TEX_image_desc* image) {
  xmap_file file;
  // The format is chosen from the first bytes: "BM" for BMP, or the PNG signature. Any other file,
  // or a file under 8 bytes, returns 0 without a log line. Padding is never a power of two here,
  // and no normal-map kind is asked for.
  if (!file.open(path) || file.size() < 8) return 0;
  auto* b = reinterpret_cast<const unsigned char*>(file.begin);
  int result = 0;
  if (b[0] == 'B' && b[1] == 'M')
    result = TEX_decode_bmp(path, file, pixels, buffer_size, wanted_format, pad_to_width, 0, image);
  else if (png_sig_cmp(b, 0, 8) == 0)
    result = TEX_decode_png(path, file, pixels, buffer_size, wanted_format, pad_to_width, 0,
                            alpha_mode, gamma, image, nullptr);
  file.close();
  return result;
}

// Gamma comes from ogl_colors. The two tables are what TEX_flip_level and the DXT block mapping
// index with byte values.
float TEX_display_gamma() { return ogl_colors.gamma; }
const unsigned char* TEX_gamma_18_table() { return ogl_colors.gamma_18; }
const unsigned char* TEX_gamma_22_table() { return ogl_colors.gamma_22; }
