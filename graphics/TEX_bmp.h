// Decoder of uncompressed 24-bit Windows bitmaps.
#pragma once
#include <cstddef>
#include <string>

#include "graphics/TEX_utils.h"
#include "platform/xmap.h"

// Decodes the bitmap in [begin, end) into *pixels as GL_ALPHA, GL_RGB or
// GL_RGBA (magenta becomes transparent black in GL_RGBA). When *pixels is
// null the buffer is allocated with malloc (the caller frees it); otherwise
// it must hold buffer_size bytes and a larger image is refused. pad_to_width
// is a row length in pixels (0 for none); pow2 pads rows and the row count
// to powers of two with zeros. Returns 1, or 0 with a log line.
int TEX_decode_bmp(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   unsigned char** pixels, size_t buffer_size, GLenum wanted_format,
                   int pad_to_width, int pow2, TEX_image_desc* image);

// The same over a mapped file, as the texture loader calls it.
int TEX_decode_bmp(const std::string& name, xmap_file& file, unsigned char** pixels,
                   size_t buffer_size, GLenum wanted_format, int pad_to_width, int pow2,
                   TEX_image_desc* image);
