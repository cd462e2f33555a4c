// Decoder of uncompressed 24-bit Windows bitmaps; rows stay bottom-up.
#include "graphics/TEX_bmp.h"

#include <cstdlib>
#include <cstring>

#include "platform/FILE_globals.h"
#include "platform/services.h"

namespace {
// Header fields are read one by one; a field that does not lie wholly inside
// the file reads as 0.
struct field_reader {
  // begin and size bound every read; pos is the byte offset of the next field.
  const unsigned char* begin;
  size_t size;
  size_t pos = 0;
  // Assembles n bytes little-endian, so bytes 0x10 0x02 give 0x0210; pos advances by n even when
  // the field falls outside the file, which keeps every later field at its fixed offset.
  uint32_t take(size_t n) {
    uint32_t v = 0;
    if (pos + n <= size)
      for (size_t i = 0; i < n; ++i) v |= uint32_t(begin[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
};
}  // namespace

// Source pixels are BGR with each row padded to a multiple of 4 bytes; output rows keep the file's
// bottom-up order, with padding bytes after each row and, under pow2, extra rows after the last
// one.
int TEX_decode_bmp(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   unsigned char** pixels, size_t buffer_size, GLenum wanted_format,
                   int pad_to_width, int pow2, TEX_image_desc* image) {
  // A null or empty range fails without a log line.
  if (!begin || end <= begin) return 0;
  int bpp;
  switch (wanted_format) {
    case GL_ALPHA: bpp = 1; break;
    case GL_RGB: bpp = 3; break;
    case GL_RGBA: bpp = 4; break;
    default:
      // Whether a BMP is read at all depends on which files lie on disk, so
      // a format it cannot give is a missing texture, not the end of the run.
      log_stream << "Illegal desired format for bmp. " << name << "\n";
      return 0;
  }
  size_t size = size_t(end - begin);
  field_reader rd{begin, size};
  // Fields are read at byte offsets 0, 2, 6, 8, 10 (data offset), 14, 18 (width), 22 (height), 26,
  // 28 (bit count) and 30 (compression).
  rd.take(2);                               // type
  rd.take(4);                               // file size
  rd.take(2);                               // reserved
  rd.take(2);
  uint32_t data_offset = rd.take(4);
  rd.take(4);                               // header size
  int32_t width = int32_t(rd.take(4));
  int32_t height = int32_t(rd.take(4));
  rd.take(2);                               // planes, not checked
  uint32_t bit_count = rd.take(2);
  uint32_t compression = rd.take(4);

  if (bit_count != 24) {
    TEX_log("Wrong bitmap color depth for texture! We need 24-bit color: " + name);
    return 0;
  }
  if (compression != 0) {
    TEX_log("Bitmap is compressed! " + name);
    return 0;
  }
  // Zero and negative sides are refused here, so the size arithmetic below only sees positive,
  // bounded values.
  if (width <= 0 || height <= 0 || width > TEX_MAX_DECODE_SIDE || height > TEX_MAX_DECODE_SIDE) {
    TEX_log("Bitmap has unusable dimensions " + std::to_string(width) + " x " +
            std::to_string(height) + ": " + name);
    return 0;
  }
  if (!pow2 && pad_to_width > 0 && pad_to_width < width) {
    TEX_log("Bitmap " + name + " is wider than the row it goes into.");
    return 0;
  }

  int padding = 0;
  // With pow2, width 100 at 3 bytes per pixel pads to 128: padding is 84 bytes and out_row 384.
  if (pow2) padding = (TEX_next_pow2(width) - width) * bpp;
  else if (pad_to_width > 0) padding = (pad_to_width - width) * bpp;
  size_t out_row = size_t(width) * bpp + padding;
  size_t out_rows = pow2 ? size_t(TEX_next_pow2(height)) : size_t(height);
  // Source rows round 3 * width up to a multiple of 4: width 5 gives 15 bytes, stored as 16.
  size_t src_row = (size_t(width) * 3 + 3) & ~size_t(3);
  // Computed in 64 bits so a huge data offset cannot wrap; a short file still decodes, leaving its
  // missing pixels unwritten.
  bool truncated = uint64_t(data_offset) + uint64_t(src_row) * uint64_t(height) > size;

  bool allocated = false;
  if (!TEX_reserve_output(name, out_row * out_rows, pixels, buffer_size, &allocated)) return 0;
  // A caller's buffer is cleared under these conditions, so padding and pixels past the end of a
  // short file read as zero.
  if (!allocated && ((pow2 && (padding || out_rows != size_t(height))) || truncated))
    std::memset(*pixels, 0, out_row * out_rows);

  // No table is used when the display gamma is exactly 1.8; otherwise each channel goes through
  // TEX_gamma_18_table.
  const unsigned char* gamma = TEX_display_gamma() == 1.8f ? nullptr : TEX_gamma_18_table();
  for (int r = 0; r < height; ++r) {
    unsigned char* out = *pixels + size_t(r) * out_row;
    uint64_t row_start = uint64_t(data_offset) + uint64_t(r) * src_row;
    for (int x = 0; x < width; ++x, out += bpp) {
      uint64_t at = row_start + uint64_t(x) * 3;
      // Only the rest of this row is skipped; each later row is checked again pixel by pixel.
      if (at + 3 > size) break;  // pixels beyond the end of the file are skipped
      const unsigned char* s = begin + at;
      unsigned b = s[0], g = s[1], rr = s[2];
      if (bpp == 1) {
        // Alpha is the plain channel average: B 30, G 60, R 90 gives 60; gamma is not applied.
        out[0] = static_cast<unsigned char>((b + g + rr) / 3);
        continue;
      }
      // Pure magenta (255, 0, 255) is the colour key and becomes fully transparent black in RGBA
      // output.
      if (bpp == 4 && rr == 255 && g == 0 && b == 255) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Channels are swapped from the file's BGR order to RGB.
      out[0] = static_cast<unsigned char>(gamma ? gamma[rr] : rr);
      out[1] = static_cast<unsigned char>(gamma ? gamma[g] : g);
      out[2] = static_cast<unsigned char>(gamma ? gamma[b] : b);
      if (bpp == 4) out[3] = 255;
    }
  }
  image->format = wanted_format;
  image->width = width;
  image->height = height;
  image->row_padding = padding;
  image->has_mipmaps = 0;
  return 1;
}

int TEX_decode_bmp(const std::string& name, xmap_file& file, unsigned char** pixels,
                   size_t buffer_size, GLenum wanted_format, int pad_to_width, int pow2,
                   TEX_image_desc* image) {
  auto* b = reinterpret_cast<const unsigned char*>(file.current);
  auto* e = reinterpret_cast<const unsigned char*>(file.end);
  return TEX_decode_bmp(name, b, e, pixels, buffer_size, wanted_format, pad_to_width, pow2, image);
}
