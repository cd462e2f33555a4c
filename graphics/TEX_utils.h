// Decoded images and the in-place work the texture loader does on them.
//
//   Image descriptor and sizes
//   In-place work  Reduction, flipping, alpha bleeding, normal maps
//   Loading an image file  straight into a buffer
//   Shared helpers of the decoders  (bounds, logging)
//
// Rows are stored bottom-up, as OpenGL takes them.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <string>

// --- [Image descriptor and sizes] --------------------------------------------
struct TEX_image_desc {
  GLenum format = GL_RGBA;
  int width = 0;
  int height = 0;
  int row_padding = 0;  // bytes after each row
  int has_mipmaps = 0;  // the buffer holds the whole chain down to 1 x 1
};

// Bytes of level 0, plus every smaller level when the image has mipmaps; 0
// for a format without a known size.
int TEX_image_size(const TEX_image_desc& image);
// Bytes of one uncompressed pixel of a format, 0 when unknown or compressed.
int TEX_bytes_per_pixel(GLenum format);
bool TEX_is_s3tc(GLenum format);
int TEX_next_pow2(int v);
bool TEX_is_pow2(int v);

// Decoded images larger than these are refused, so a hostile header cannot
// make us allocate without bound. Textures themselves stop at 2048.
constexpr int TEX_MAX_DECODE_SIDE = 16384;
constexpr size_t TEX_MAX_DECODE_BYTES = size_t(256) << 20;

// --- [In-place work] ---------------------------------------------------------
// Box reduction by power-of-two factors across and up.
void TEX_make_mipmaps(TEX_image_desc& image, unsigned char* pixels, int fx, int fy);
// Flips every level upside down, mapping colours through table when given;
// returns 1 when a DXT1 block uses its transparent colour.
int TEX_flip_image(const TEX_image_desc& image, unsigned char* pixels, const unsigned char* table);
int TEX_flip_level(GLenum format, unsigned char* level, int width, int height, int level_size,
                   const unsigned char* table);
int TEX_flip_dxt1_row(unsigned char* row, int blocks, const unsigned char* table);
int TEX_flip_dxt3_row(unsigned char* row, int blocks, const unsigned char* table);
int TEX_flip_dxt5_row(unsigned char* row, int blocks, const unsigned char* table);
void TEX_flip_dxt5_alpha(unsigned char* block);
void TEX_gamma_dxt_block(unsigned char* block, const unsigned char* table, bool dxt1 = true);
void TEX_swap_bytes(unsigned char* a, unsigned char* b, size_t n);
// Transparent pixels take the average colour of their opaque neighbours.
void TEX_bleed_alpha(const TEX_image_desc& image, unsigned char* pixels);
// Turns the height in each pixel's third byte into a normal in bytes 1 and 2;
// only RGB(A) and BGR(A) pixels, other formats stay as they are.
void TEX_height_to_normal(unsigned char* pixels, const TEX_image_desc& image, float scale);

// --- [Loading an image file] -------------------------------------------------
// Maps the file and decodes a BMP or PNG into *pixels (allocated with malloc
// when *pixels is null, else a caller buffer of buffer_size bytes). 1 or 0.
int TEX_load_image_file(const std::string& path, unsigned char** pixels, size_t buffer_size,
                        GLenum wanted_format, int pad_to_width, uint8_t alpha_mode, int gamma,
                        TEX_image_desc* image);

// --- [Shared helpers of the decoders] ----------------------------------------
// One line on the log, ended with a line feed (callable from any thread).
void TEX_log(const std::string& line);
// Reserves the output of a decoder: checks the size against the limits and
// the caller's buffer, allocates when *pixels is null. False (with a log
// line) when refused.
bool TEX_reserve_output(const std::string& name, size_t bytes, unsigned char** pixels,
                        size_t buffer_size, bool* allocated);
// The display gamma and the 1.8 table of the colour table.
float TEX_display_gamma();
const unsigned char* TEX_gamma_18_table();
const unsigned char* TEX_gamma_22_table();
