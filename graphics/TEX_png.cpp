// PNG decoder over libpng.
//
//   libpng callbacks
//   The decode  libpng's error return lands in png_run, so its state lives in
//               the job record and nothing there has a destructor
//   Entry
#include "graphics/TEX_png.h"

#include <cstdlib>
#include <cstring>

#include "platform/services.h"

namespace {
// Compares two C strings, lowering only the ASCII letters A to Z, and is true only when both
// strings end at the same point, so "Comment" matches "comment" but "comments" does not.
bool same_ascii_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Holds every piece of decode state that TEX_decode_png must clean up after png_run returns.
// png_run may return normally or through png_longjmp, so this state cannot live in png_run's
// locals. cur walks forward through [cur, end) as TEX_png_read consumes bytes, and image is filled
// only when the decode succeeds.
struct png_job {
  const std::string* name;
  const unsigned char* cur;
  const unsigned char* end;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  unsigned char** pixels = nullptr;
  size_t buffer_size = 0;
  bool allocated = false;
  GLenum wanted = GL_RGBA;
  int pad_to_width = 0;
  int pow2 = 0;
  uint8_t alpha_mode = 0;
  int gamma = 0;
  uint8_t* normal_kind = nullptr;
  TEX_image_desc image;
};
}  // namespace

// --- [libpng callbacks] ------------------------------------------------------
void TEX_png_error(png_structp png, png_const_charp message) {
  {
    // The error pointer is &job, set by png_create_read_struct_2. The alert sits in its own scope
    // so its std::string temporaries are destroyed before png_longjmp jumps over this frame.
    auto* job = static_cast<png_job*>(png_get_error_ptr(png));
    MACIBM_alert(0, "PNG error!", message ? message : "", job ? *job->name : std::string(), "",
                 t_continue, "TEX_png", 18);
  }
  // Back to the decoder's error point; everything built above is gone.
  png_longjmp(png, 1);
}

void TEX_png_warning(png_structp png, png_const_charp message) {
  auto* job = static_cast<png_job*>(png_get_error_ptr(png));
  TEX_log(std::string("PNG warning! ") + (message ? message : "") + ", " +
          (job ? *job->name : std::string()));
}

// Refuses a read that runs past end by calling png_error, which longjmps back into png_run without
// advancing cur. For example, a request for 16 bytes with 10 left fails, and cur stays where it
// was.
void TEX_png_read(png_structp png, png_bytep out, size_t length) {
  auto* job = static_cast<png_job*>(png_get_io_ptr(png));
  if (length > size_t(job->end - job->cur)) png_error(png, "PNG Read Error, overran end of buffer!");
  std::memcpy(out, job->cur, length);
  job->cur += length;
}

// Plain malloc and free, so libpng's allocations follow the same rules as the rest of the decoder.
png_voidp TEX_png_malloc(png_structp, png_alloc_size_t size) { return std::malloc(size); }
void TEX_png_free(png_structp, png_voidp ptr) { std::free(ptr); }

// --- [The decode] ------------------------------------------------------------
static bool contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

// Returns 1 on success. It returns 0 on any libpng error (after the longjmp to setjmp) or when no
// output buffer could be reserved. It returns -1 for a format with no byte count, -2 when
// pad_to_width is narrower than the image, and -3 when libpng's rows differ from the size that was
// planned.
static int png_run(png_job* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return 0;

  png_set_read_fn(png, job, TEX_png_read);
  // The caller has already checked the eight signature bytes, so libpng is told they are consumed
  // and cur skips them to match.
  png_set_sig_bytes(png, 8);
  job->cur += 8;
  // Oversized dimensions make png_read_info raise an error before any pixel memory is reserved.
  png_set_user_limits(png, TEX_MAX_DECODE_SIDE, TEX_MAX_DECODE_SIDE);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  // With interlace handling on, png_read_image writes whole deinterlaced rows.
  png_set_interlace_handling(png);

  // Palettes, grey below 8 bits and tRNS transparency are expanded, and 16-bit samples are
  // stripped, so every output channel is exactly one byte.
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color_type == PNG_COLOR_TYPE_PALETTE && bit_depth <= 8) png_set_expand(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand(png);
  if (trns) png_set_expand(png);
  if (bit_depth == 16) png_set_strip_16(png);
  if (bit_depth < 8) png_set_packing(png);
  // A tRNS chunk counts as alpha because png_set_expand turns it into a real alpha channel.
  bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) || trns;
  bool grey = !(color_type & PNG_COLOR_MASK_COLOR);

  GLenum format = job->wanted;
  // With mode 1, only RGB and RGBA swap. For example, wanted GL_RGB with an RGBA file becomes
  // GL_RGBA. GL_ALPHA or GL_RG requests stay as asked.
  if (job->alpha_mode == 1) {
    if (format == GL_RGB && has_alpha) format = GL_RGBA;
    else if (format == GL_RGBA && !has_alpha) format = GL_RGB;
  } else if (job->alpha_mode == 2) {
    format = has_alpha ? GL_RGBA : grey ? GL_ALPHA : GL_RGB;
  }

  // These transforms bend the file's layout to the chosen format. The filler adds an opaque 0xFF
  // alpha, and the -1 weights keep libpng's default grey conversion.
  if (format == GL_RGBA && !has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (format != GL_RGBA && has_alpha) png_set_strip_alpha(png);
  if (format != GL_ALPHA && grey) png_set_gray_to_rgb(png);
  if (format == GL_ALPHA && !grey) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1.0, -1.0);
  // Colour outputs are gamma corrected to the display. A file with no gAMA chunk is taken as gamma
  // 1/1.8.
  if (format != GL_ALPHA && job->gamma) {
    double file_gamma = 0.0;
    if (!png_get_gAMA(png, info, &file_gamma)) file_gamma = 1.0 / 1.8;
    png_set_gamma(png, TEX_display_gamma(), file_gamma);
  }

  // The default is 2. Only the first comment with non-empty text is examined:
  // NORMAL_SEPARATE_ALPHA gives 3, NORMAL_HIGH_PRECISION gives 4, and any other text still ends
  // the search. An ALPHA output forces 1 regardless of the comments.
  if (job->normal_kind) {
    *job->normal_kind = 2;
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
      if (!text[i].key || !same_ascii_nocase(text[i].key, "comment")) continue;
      if (!text[i].text || !text[i].text[0]) continue;
      if (contains(text[i].text, "NORMAL_SEPARATE_ALPHA")) *job->normal_kind = 3;
      else if (contains(text[i].text, "NORMAL_HIGH_PRECISION")) *job->normal_kind = 4;
      break;
    }
    if (format == GL_ALPHA) *job->normal_kind = 1;
  }

  // GL_RG is decoded as three-byte RGB first, because the transforms above add green and blue to
  // grey, and it is packed to two bytes after reading.
  int bpp;
  switch (format) {
    case GL_ALPHA: bpp = 1; break;
    case GL_RGB: case GL_RG: bpp = 3; break;
    case GL_RGBA: bpp = 4; break;
    default: return -1;  // "Illegal bits per pixel", raised by the caller
  }
  int w = int(width), h = int(height);
  if (!job->pow2 && job->pad_to_width > 0 && job->pad_to_width < w) return -2;
  int padding = 0;
  // With pow2, each row is padded out to the next power of two. For example, w=100 and bpp=3 give
  // padding (128-100)*3=84, so out_row is 384, and the row count is rounded up the same way.
  if (job->pow2) padding = (TEX_next_pow2(w) - w) * bpp;
  else if (job->pad_to_width > 0) padding = (job->pad_to_width - w) * bpp;
  size_t out_row = size_t(w) * bpp + padding;
  size_t out_rows = job->pow2 ? size_t(TEX_next_pow2(h)) : size_t(h);

  png_read_update_info(png, info);
  // The transformations must give exactly the row we reserved for.
  if (png_get_rowbytes(png, info) != size_t(w) * bpp) return -3;

  // On failure TEX_reserve_output has already logged, and png_run returns the generic 0.
  if (!TEX_reserve_output(*job->name, out_row * out_rows, job->pixels, job->buffer_size, &job->allocated))
    return 0;
  // A calloc'd buffer is already zero. A caller's buffer is cleared only when pow2 adds padding or
  // extra rows, so those extra bytes are defined.
  if (!job->allocated && job->pow2 && (padding || out_rows != size_t(h)))
    std::memset(*job->pixels, 0, out_row * out_rows);

  // Rows are stored bottom-up: file row i goes to buffer row h-1-i. With h=4, file row 0 lands in
  // buffer row 3. Each row starts out_row bytes after the one before, leaving the padding after
  // the pixels.
  job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(h)));
  if (!job->rows) return 0;
  for (int i = 0; i < h; ++i) job->rows[i] = *job->pixels + size_t(h - 1 - i) * out_row;
  png_read_image(png, job->rows);

  if (format == GL_RG) {
    // Pack the three-byte pixels to two over the whole buffer (padding is a
    // whole number of pixels), so padded rows stay rows.
    size_t count = (out_row / 3) * out_rows;
    // The packing runs front to back in place, because write offset 2i never passes read offset
    // 3i. Padding of 6 bytes (two pixels) becomes 4.
    unsigned char* p = *job->pixels;
    for (size_t i = 0; i < count; ++i) {
      p[i * 2] = p[i * 3];
      p[i * 2 + 1] = p[i * 3 + 1];
    }
    padding = padding / 3 * 2;
  }
  // The description is written only on success, and a PNG never carries mipmaps.
  job->image.format = format;
  job->image.width = w;
  job->image.height = h;
  job->image.row_padding = padding;
  job->image.has_mipmaps = 0;
  return 1;
}

// --- [Entry] -----------------------------------------------------------------
int TEX_decode_png(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   unsigned char** pixels, size_t buffer_size, GLenum wanted_format,
                   int pad_to_width, int pow2, uint8_t alpha_mode, int gamma,
                   TEX_image_desc* image, uint8_t* normal_kind, const unsigned char** consumed) {
  // The job is filled before libpng is created, so the error and warning callbacks can already
  // report the name.
  png_job job;
  job.name = &name;
  job.cur = begin;
  job.end = end;
  job.pixels = pixels;
  job.buffer_size = buffer_size;
  job.wanted = wanted_format;
  job.pad_to_width = pad_to_width;
  job.pow2 = pow2;
  job.alpha_mode = alpha_mode;
  job.gamma = gamma;
  job.normal_kind = normal_kind;

  // The job's address becomes libpng's error pointer, so each error and warning reaches
  // TEX_png_error or TEX_png_warning with the name.
  job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, TEX_png_error, TEX_png_warning,
                                     nullptr, TEX_png_malloc, TEX_png_free);
  if (!job.png) {
    MACIBM_alert(0, "PING-FILE ERROR!", "!png_ptr", name, "", t_crash, "TEX_png", 58);
    return 0;
  }
  job.info = png_create_info_struct(job.png);
  if (!job.info) {
    png_destroy_read_struct(&job.png, nullptr, nullptr);
    MACIBM_alert(0, "PING-FILE ERROR!", "!info_ptr", name, "", t_crash, "TEX_png", 63);
    return 0;
  }
  // A null or shorter-than-signature input returns 0 without any log line.
  if (!begin || end < begin + 8) {
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return 0;
  }
  if (png_sig_cmp(begin, 0, 8) != 0) {
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    TEX_log("PNG file " + name + " does not carry the PNG signature.");
    return 0;
  }

  // This cleanup runs after a normal return or a longjmp alike; free on a null rows pointer does
  // nothing. consumed is reported even when decoding fails.
  int result = png_run(&job);
  std::free(job.rows);
  png_destroy_read_struct(&job.png, &job.info, nullptr);
  if (consumed) *consumed = job.cur;
  if (result == 1) {
    *image = job.image;
    return 1;
  }
  // Only a buffer this call allocated is freed and nulled; a caller's buffer is left as it is.
  if (job.allocated) {
    std::free(*pixels);
    *pixels = nullptr;
  }
  // An unsupported format raises a crash alert rather than a log line.
  if (result == -1) {
    MACIBM_alert(0, "Illegal bits per pixel", name, "", "", t_crash, "TEX_png", 171);
    return 0;
  }
  if (result == -2) TEX_log("PNG file " + name + " is wider than the row it goes into.");
  else if (result == -3) TEX_log("PNG file " + name + " gives rows of an unexpected size.");
  else TEX_log("PNG file " + name + " could not be decoded.");
  return 0;
}

int TEX_decode_png(const std::string& name, xmap_file& file, unsigned char** pixels,
                   size_t buffer_size, GLenum wanted_format, int pad_to_width, int pow2,
                   uint8_t alpha_mode, int gamma, TEX_image_desc* image, uint8_t* normal_kind) {
  auto* b = reinterpret_cast<const unsigned char*>(file.current);
  auto* e = reinterpret_cast<const unsigned char*>(file.end);
  // stop starts at b, so if nothing is consumed the position is unchanged.
  const unsigned char* stop = b;
  int r = TEX_decode_png(name, b, e, pixels, buffer_size, wanted_format, pad_to_width, pow2,
                         alpha_mode, gamma, image, normal_kind, &stop);
  // A null mapping leaves file.current alone; otherwise the file position moves to where libpng
  // stopped reading.
  if (b) file.current = reinterpret_cast<const char*>(stop);
  return r;
}
