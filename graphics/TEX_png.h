// PNG decoder over libpng, reading from bytes held in memory.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>

#include "graphics/TEX_utils.h"
#include "platform/xmap.h"

// Decodes the PNG in [begin, end) into *pixels (allocated with malloc when
// *pixels is null; otherwise a caller buffer of buffer_size bytes, and a
// larger image is refused). alpha_mode: 0 keeps the wanted format, 1 adds or
// drops alpha as the file has it, 2 picks RGBA, RGB or ALPHA from the file.
// gamma corrects to the display gamma. normal_kind (when given) reports how
// the file's "comment" text marks a normal map. Returns 1, or 0 with a log
// line (and nothing allocated left behind). *consumed, when given, is where
// reading stopped.
int TEX_decode_png(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   unsigned char** pixels, size_t buffer_size, GLenum wanted_format,
                   int pad_to_width, int pow2, uint8_t alpha_mode, int gamma,
                   TEX_image_desc* image, uint8_t* normal_kind,
                   const unsigned char** consumed = nullptr);

// The same over a mapped file; reading starts at its current position,
// which is left where reading stopped.
int TEX_decode_png(const std::string& name, xmap_file& file, unsigned char** pixels,
                   size_t buffer_size, GLenum wanted_format, int pad_to_width, int pow2,
                   uint8_t alpha_mode, int gamma, TEX_image_desc* image, uint8_t* normal_kind);

// libpng callbacks.
void TEX_png_error(png_structp png, png_const_charp message);
void TEX_png_warning(png_structp png, png_const_charp message);
void TEX_png_read(png_structp png, png_bytep out, size_t length);
png_voidp TEX_png_malloc(png_structp png, png_alloc_size_t size);
void TEX_png_free(png_structp png, png_voidp ptr);
