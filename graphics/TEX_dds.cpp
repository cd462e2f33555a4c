// Decoder of DDS surfaces. The pixel data stays in the file's bytes; the
// header is checked against the file's length before anyone reads it.
#include "graphics/TEX_dds.h"

#include <cstring>

namespace {
// The 4-byte "DDS " tag plus the header; level 0 starts right after these 128 bytes.
constexpr size_t header_size = 128;

// Little-endian read; callers only pass offsets inside the 128 bytes checked above.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

int TEX_decode_dds(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   const unsigned char** data, TEX_image_desc* image, float* gamma) {
  if (!begin || end <= begin) return 0;
  size_t size = size_t(end - begin);
  // A file without the tag is not treated as a DDS and fails without a log line.
  if (size < 4 || std::memcmp(begin, "DDS ", 4) != 0) return 0;
  if (size < header_size) {
    TEX_log("DDS file " + name + " is shorter than its header.");
    return 0;
  }
  // Flags at 8, height at 12, width at 16, pixel-format flags at 80, FourCC at 84, RGB bit count
  // at 88 and caps at 108.
  uint32_t header_flags = le32(begin + 8);
  int32_t height = int32_t(le32(begin + 12));
  int32_t width = int32_t(le32(begin + 16));
  uint32_t pf_flags = le32(begin + 80);
  const unsigned char* fourcc = begin + 84;
  uint32_t caps = le32(begin + 108);

  GLenum format = 0;
  // With bit 0x4 set, only DXT1, DXT3 or DXT5 FourCCs map to a format; any other code fails.
  if (pf_flags & 0x4) {
    if (std::memcmp(fourcc, "DXT1", 4) == 0) format = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    else if (std::memcmp(fourcc, "DXT3", 4) == 0) format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    else if (std::memcmp(fourcc, "DXT5", 4) == 0) format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    else {
      TEX_log("DDS file " + name + " has a FourCC we cannot use.");
      return 0;
    }
  }
  // This check runs after the FourCC one, so when both bits are set the RGB result replaces the
  // DXT format.
  if (pf_flags & 0x40) {
    // Only 24-bit BGR, or 32-bit BGRA with the alpha flag: an X8R8G8B8
    // surface read as either would come out as stripes.
    uint32_t bits = le32(begin + 88);
    if (bits == 24 && !(pf_flags & 0x1)) format = GL_BGR;
    else if (bits == 32 && (pf_flags & 0x1)) format = GL_BGRA;
    else {
      TEX_log("DDS file " + name + " has an RGB layout of " + std::to_string(bits) + " bits we cannot use.");
      return 0;
    }
  }
  // Bit 0x200 of the word at 112 marks a cube map, which is refused.
  if (le32(begin + 112) & 0x200) {
    TEX_log("DDS file " + name + " is a cube map, not one surface.");
    return 0;
  }
  // Neither bit 0x4 nor 0x40 was set, so no format was chosen.
  if (format == 0) {
    TEX_log("DDS file " + name + " is neither DXT nor RGB.");
    return 0;
  }
  if (width <= 0 || height <= 0 || width > TEX_MAX_DECODE_SIDE || height > TEX_MAX_DECODE_SIDE) {
    TEX_log("DDS file " + name + " has unusable dimensions " + std::to_string(width) + " x " +
            std::to_string(height) + ".");
    return 0;
  }
  TEX_image_desc img;
  img.format = format;
  img.width = width;
  img.height = height;
  img.row_padding = 0;
  // Mipmaps count only when both bit 0x20000 of the header flags and bit 0x400000 of the caps are
  // set.
  img.has_mipmaps = (header_flags & 0x20000) && (caps & 0x400000) ? 1 : 0;
  // The whole chain the header promises must be in the file.
  size_t needed = size_t(TEX_image_size(img));
  // size is at least 128 here, so the subtraction cannot wrap; a zero size from TEX_image_size is
  // refused too.
  if (needed == 0 || needed > size - header_size) {
    TEX_log("DDS file " + name + " is shorter than the surface its header describes.");
    return 0;
  }
  *image = img;
  *gamma = (caps & 0x8) ? 1.8f : 2.2f;
  *data = begin + header_size;
  return 1;
}

int TEX_decode_dds(const std::string& name, xmap_file& file, const unsigned char** data,
                   TEX_image_desc* image, float* gamma) {
  auto* b = reinterpret_cast<const unsigned char*>(file.current);
  auto* e = reinterpret_cast<const unsigned char*>(file.end);
  return TEX_decode_dds(name, b, e, data, image, gamma);
}
