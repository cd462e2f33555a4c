// Texture objects: finding and decoding the file, scaling to the texture
// quality, uploading with the options of the flag word, and deleting GL names
// on the main thread.
//
//   Helpers and checks
//   Construction, names, references
//   Loading  choosing and decoding the file
//   Uploading
//   Resolution factor
//   Deferred deletion
#include "graphics/TEX_obj.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_extensions.h"
#include "graphics/TEX_bind.h"
#include "graphics/TEX_bmp.h"
#include "graphics/TEX_dds.h"
#include "graphics/TEX_png.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "platform/FILE_ops.h"
#include "platform/HL_THREAD.h"
#include "platform/deployment.h"
#include "platform/FILE_paths.h"
#include "platform/services.h"
#include "platform/xmap.h"

// --- [Helpers and checks] ----------------------------------------------------
UTL_queue<void>* TEX_deletion_queue = nullptr;

// Formats v with no decimals, rounding it: 2048.4 gives "2048".
static std::string fmt_value(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.0f", v);
  return buf;
}

// Before threads are set up every caller counts as the main thread, so GL names are deleted at
// once rather than queued.
static bool on_main_thread() { return !THREAD_is_inited() || THREAD_is_main_thread(); }

static bool check_flags(int flags, const std::string& name) {
  // Any flag word from 0 to TEX_flags_limit is accepted; anything else raises a crash alert.
  if (flags >= 0 && flags <= TEX_flags_limit) return true;
  MACIBM_alert(0, "Trying to bind an invalid filter type!", name, "value:", fmt_value(flags), t_crash,
               "TEX_obj", 48);
  return false;
}

static bool check_dim(int v, const std::string& name) {
  // Sides run from 1 to TEX_max_side inclusive.
  if (v >= 1 && v <= TEX_max_side) return true;
  MACIBM_alert(0, "Trying to create a texture either less than 1 or greater than 2048!", name, "value:",
               fmt_value(v), t_crash, "TEX_obj", 50);
  return false;
}

static bool check_hw_dim(int v, const std::string& name) {
  // Same test against the driver's reported maximum size, used for buffer textures that skip
  // scaling.
  if (v >= 1 && v <= ogl_caps.max_tex_size) return true;
  MACIBM_alert(0, "Trying to create a texture either less than 1 or greater than the hw size!", name,
               "value:", fmt_value(v), t_crash, "TEX_obj", 51);
  return false;
}

static void check_pow2_buffer(int flags, int w, int h, const std::string& name, int line) {
  // Only a flag word of exactly 0 requires power-of-2 sides: a 100 x 64 buffer then raises a quit
  // alert.
  if (flags == 0 && (!TEX_is_pow2(w) || !TEX_is_pow2(h)))
    MACIBM_alert(0, "Error: texture buffer has non-power-of-2 dims", name, "", "", t_quit, "TEX_obj", line);
}

// The host name of the product's web site.
static std::string web_host() {
  std::string url = VLX_WEB_URL;
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t stop = url.find('/', start);
  return url.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

// --- [Construction, names, references] ---------------------------------------
TEX_obj::TEX_obj(int ref_, GLuint gl, const std::string& name_, int flags_, uint8_t policy_)
    : name(name_), from_file(1), ref(ref_), flags(flags_), policy(policy_),
      target((flags_ & TEX_3d) ? GL_TEXTURE_3D : GL_TEXTURE_2D) {
  // The GL name is atomic because worker-thread uploads and the destructor both read and swap it.
  gl_name.store(gl);
}

TEX_obj::TEX_obj(int ref_, GLuint gl, int flags_, unsigned char* pixels_, int width_, int height_,
                 const std::string& name_)
    : name(name_), from_file(0), pixels(pixels_), ref(ref_), width(width_), height(height_),
      flags(flags_), policy(TEX_policy_fatal), target((flags_ & TEX_3d) ? GL_TEXTURE_3D : GL_TEXTURE_2D) {
  gl_name.store(gl);
  check_pow2_buffer(flags, width, height, name, 195);
}

TEX_obj::~TEX_obj() {
  GLuint gl = gl_name.load();
  if (gl != 0 && gl != 3) TEX_release_gl_name(gl);
  // The shared scratch image is never freed; any other buffer is owned by this object.
  if (pixels && pixels != scratch_image.pixels) std::free(pixels);
}

int TEX_obj::add_ref() {
  // fetch_add returns the count before the increment, hence the + 1.
  int n = ref_count.fetch_add(1) + 1;
  if (n < 1) MACIBM_alert(0, "Ref count never went positive", "", name, "", t_crash, "TEX_obj", 267);
  return n;
}

void TEX_obj::request_load(UTL_threadpool* pool) {
  int32_t expected = 0;
  // queued goes from 0 to 1 only once, so repeated requests submit the object once; the reference
  // taken here is given back in run().
  if (!pool || !queued.compare_exchange_strong(expected, 1)) return;
  add_ref();
  pool->submit(this, false);
}

int TEX_obj::run(int) {
  load();
  // Drops the reference taken in request_load, before queued is cleared.
  ref_count.fetch_sub(1);
  // Nothing of the object is touched after this exchange: once queued is 0
  // the manager may delete it. Queued 2 means it was unloaded while this
  // load was pending, and the pool deletes it now.
  int32_t expected = 1;
  if (queued.compare_exchange_strong(expected, 0)) return 0;
  return expected == 2 ? 1 : 0;
}

void TEX_obj::set_name(const std::string& new_name, uint8_t new_policy) {
  // The policy decides how fail() reports a missing file for the new name.
  policy = new_policy;
  name = new_name;
  // A named image comes from its file from now on, even where a buffer
  // stood before.
  if (!from_file) {
    if (pixels && pixels != scratch_image.pixels) std::free(pixels);
    pixels = nullptr;
    from_file = 1;
  }
}

void TEX_obj::set_pixels(unsigned char* new_pixels, int new_width, int new_height) {
  // A buffer still held from before is not leaked.
  if (pixels && pixels != new_pixels && pixels != scratch_image.pixels) std::free(pixels);
  pixels = new_pixels;
  width = new_width;
  height = new_height;
  policy = TEX_policy_fatal;
  from_file = 0;  // new pixels replace a file image as well
  check_pow2_buffer(flags, width, height, name, 1015);
}

void TEX_obj::bind(int unit, int env_mode) {
  GLuint gl = (loaded.load() && byte_size > 0) ? gl_name.load() : 3;
  TEX_bind_unit(gl, unit, env_mode, target);
}

// --- [Loading] ---------------------------------------------------------------
namespace {
struct colour_choice {
  GLenum format;
  // 0 for a plain format; 1 and 2 select how the PNG decoder treats the file's alpha.
  uint8_t alpha_mode;
};

colour_choice colour_of(int e) {
  switch (e) {
    case TEX_rgb: return {GL_RGB, 0};
    case TEX_rgba: return {GL_RGBA, 0};
    case TEX_alpha: return {GL_ALPHA, 0};
    case TEX_rgb_keep_file_alpha: return {GL_RGB, 2};
    case TEX_rgb_or_rgba: return {GL_RGB, 1};
    case TEX_rgba_or_rgb: return {GL_RGBA, 1};
    case TEX_depth: return {GL_DEPTH_COMPONENT, 0};
    case TEX_bgra: return {GL_BGRA, 0};
    case TEX_red: return {GL_RED, 0};
    case TEX_rg: return {GL_RG, 0};
    default: return {GL_RGB, 0};
  }
}

}  // namespace

bool TEX_obj::fail(unsigned char* work, bool free_work) {
  width = height = loaded_width = loaded_height = 2;
  byte_size = 0;
  format = GL_RGB;
  int32_t expected = 0;
  // loaded is still set, so the texture counts as loaded and is not retried by this path.
  loaded.compare_exchange_strong(expected, 1);
  if (free_work) std::free(work);
  if (from_file) {
    switch (policy) {
      // Silent textures return without a log line or a missing-texture count.
      case TEX_policy_silent: return false;
      case TEX_policy_scenery: tex_manager.note_missing_scenery(); break;
      case TEX_policy_aircraft: tex_manager.note_missing_aircraft(); break;
      case TEX_policy_other: tex_manager.note_missing_other(); break;
      case TEX_policy_fatal:
        MACIBM_alert(0, "Trying to load a texture that you do not have!",
                     "This smacks of a mis-installed copy of Volarix!",
                     "Get a new download from " + web_host() + ". The missing file is:", name, t_quit,
                     "TEX_obj", 514);
        return false;
      default: break;
    }
    TEX_log("WARNING: we are missing the texture: " + name + ".");
  }
  return false;
}

bool TEX_obj::load() {
  if (!check_flags(flags, name)) return false;
  // The colour bits pick the wanted format through colour_of; 0 raises a crash alert.
  int colour = flags & TEX_colour_mask;
  if (colour == 0) {
    MACIBM_alert(0, "BAD color enum for tman - see tman.h for valid colors!  We cannot pass 0.", "", "", "",
                 t_crash, "TEX_obj", 359);
    return false;
  }
  colour_choice want = colour_of(colour);
  TEX_image_desc image;

  // Buffer textures skip file lookup and scaling: the caller's pixels go straight to upload().
  if (!from_file) {
    if (!check_hw_dim(width, name) || !check_hw_dim(height, name)) return false;
    unsigned char* work = pixels;
    bool scratch = pixels && pixels == scratch_image.pixels;
    // An owned buffer passes to upload(), which frees it; pixels is cleared so the destructor
    // cannot free it a second time.
    bool taken = pixels && !scratch;
    if (taken) pixels = nullptr;
    image.format = want.format;
    image.width = width;
    image.height = height;
    if (scratch) {
      // GL reads the whole image (or volume) straight from the block: one
      // larger than the block is refused, never read past its end.
      size_t need = (flags & TEX_3d) ? size_t(64) * 32 * 8 * size_t(TEX_bytes_per_pixel(image.format))
                                     : size_t(TEX_image_size(image));
      // Float data is four bytes per channel, so a float16 image needs four times the bytes.
      if (flags & TEX_float16) need *= 4;
      if (need > scratch_image_bytes) {
        TEX_log("The texture " + name + " is larger than the scratch image it comes from.");
        return fail(work, false);
      }
    }
    return upload(image, work, taken);
  }

  if (name.size() >= 500) {
    MACIBM_alert(0, "String too long!", name, "", "", t_crash, "hl_string", 185);
    return false;
  }
  std::string base = name;
  // A four-character extension is stripped: "wood.png" gives base "wood".
  if (name.size() > 4 && name[name.size() - 4] == '.') base = name.substr(0, name.size() - 4);
  const std::string dds = base + ".dds", png = base + ".png", bmp = base + ".bmp";
  // DDS is preferred only when the hardware has compression, the flags allow it and the settings
  // ask for compressed textures.
  bool prefer_dds = ogl_caps.tex_comp_avail && !(flags & TEX_no_dds) && reno.comp_texes;
  std::string path = name;
  std::string probe = name;
  // When GUI_strip_resource_prefix returns false, the first existing candidate is loaded, tried as
  // PNG, DDS, BMP, or DDS first when preferred; if none exists, path stays the name as given.
  if (!GUI_strip_resource_prefix(probe)) {
    const std::string* order[3] = {&png, &dds, &bmp};
    if (prefer_dds) order[0] = &dds, order[1] = &png;
    for (const std::string* c : order)
      if (FILE_exists(*c)) {
        path = *c;
        break;
      }
  }

  xmap_file file;
  file.open(path);
  unsigned char* work = nullptr;
  bool decoded = false, is_dds = false;
  const unsigned char* dds_data = nullptr;
  float dds_gamma = 2.2f;
  // Eight bytes are needed for the signature checks below; a shorter or missing file fails.
  if (file.size() >= 8) {
    auto* b = reinterpret_cast<const unsigned char*>(file.begin);
    if (std::memcmp(b, "DDS ", 4) == 0) {
      // A DDS without a full mip chain counts as not decoded, and then fails the BMP and PNG
      // checks below.
      decoded = TEX_decode_dds(path, file, &dds_data, &image, &dds_gamma) && image.has_mipmaps;
      is_dds = decoded;
    }
    normal_kind = 2;
    // A PNG's header gives its size: one too large is refused before the
    // whole image is decoded for nothing.
    if (!decoded && file.size() >= 24 && png_sig_cmp(b, 0, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
      auto be32 = [&](size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
      };
      if (be32(16) > uint32_t(TEX_max_side) || be32(20) > uint32_t(TEX_max_side)) {
        MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, t_continue, "TEX_obj",
                     be32(16) > uint32_t(TEX_max_side) ? 440 : 441);
        // work is still null here, so freeing it does nothing.
        return fail(work, true);
      }
    }
    if (!decoded && b[0] == 'B' && b[1] == 'M')
      decoded = TEX_decode_bmp(path, file, &work, 0, want.format, 0, 1, &image);
    if (!decoded && png_sig_cmp(b, 0, 8) == 0)
      decoded = TEX_decode_png(path, file, &work, 0, want.format, 0, 1, want.alpha_mode,
                               (flags & TEX_no_gamma) ? 0 : 1, &image, &normal_kind);
  }
  if (decoded && image.width > TEX_max_side) {
    MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, t_continue, "TEX_obj", 440);
    decoded = false;
  } else if (decoded && image.height > TEX_max_side) {
    MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, t_continue, "TEX_obj", 441);
    decoded = false;
  }
  // DDS levels are used as stored, so a side that is not a power of 2 cannot be padded and is
  // refused.
  if (decoded && is_dds && (!TEX_is_pow2(image.width) || !TEX_is_pow2(image.height))) {
    // A bad file is a missing texture, never the end of the program.
    TEX_log("Error: the texture " + name + " is DDS but its size is not power of 2.");
    decoded = false;
  }
  if (!decoded) return fail(work, true);

  // size_factor returns the scale to keep; its inverse is the divisor, so f 0.25 gives divisor 4.
  float f = size_factor(1.0f, image.width, image.height);
  if (f <= 0.0f) return fail(work, true);
  float divisor = 1.0f / f;
  if (!is_dds) {
    if ((!TEX_is_pow2(image.width) || !TEX_is_pow2(image.height)) && !(flags & (TEX_npot_ok_a | TEX_npot_ok_b)))
      TEX_log("WARNING: texture " + name + " has a size that is not a power of 2; it may not render correctly.");
    // The decoders padded the image to powers of two, so the padded size now is the image and no
    // row padding remains.
    image.width = TEX_next_pow2(image.width);
    image.height = TEX_next_pow2(image.height);
    image.row_padding = 0;
    if (divisor != 1.0f) {
      int d = int(divisor);
      // The reduction step is capped by each side, so a 1-pixel-wide image is never reduced below
      // 1.
      TEX_make_mipmaps(image, work, std::min(image.width, d), std::min(image.height, d));
    }
    return upload(image, work, true);
  }

  // DDS: drop top levels for the quality factor and copy the rest.
  const unsigned char* data = dds_data;
  // Each pass drops one stored level: divisor 4 on 1024 x 1024 skips the 1024 and 512 levels and
  // starts at 256; divisor 3 goes 3, 1.5, 0.75 and also skips two.
  while (divisor > 1.0f && !(image.width == 1 && image.height == 1)) {
    TEX_image_desc top = image;
    top.has_mipmaps = 0;
    data += TEX_image_size(top);
    image.width = std::max(1, image.width / 2);
    image.height = std::max(1, image.height / 2);
    divisor /= 2.0f;
  }
  // has_mipmaps is still set, so this is the size of the remaining chain from the new top level
  // down.
  size_t chain = size_t(TEX_image_size(image));
  // At least one byte is asked for, so a null result always means malloc failed.
  work = static_cast<unsigned char*>(std::malloc(chain ? chain : 1));
  if (!work) return fail(nullptr, false);
  std::memcpy(work, data, chain);
  // dds_data pointed into the file's view; the copy lets the file close before the upload.
  file.close();
  const unsigned char* table = nullptr;
  // A table is used only when the file's gamma differs from the display's and gamma is not
  // disabled by flag.
  if (!(flags & TEX_no_gamma)) {
    if (dds_gamma == 1.8f && ogl_colors.gamma != 1.8f) table = ogl_colors.gamma_18;
    else if (dds_gamma == 2.2f && ogl_colors.gamma != 2.2f) table = ogl_colors.gamma_22;
  }
  // When TEX_flip_image reports true, a DXT1 surface is uploaded as the RGBA variant of DXT1.
  if (TEX_flip_image(image, work, table) && image.format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
    image.format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
  return upload(image, work, true);
}

// --- [Uploading] -------------------------------------------------------------
bool TEX_obj::upload(TEX_image_desc image, unsigned char* work, bool free_work) {
  // Pixel work before the upload.
  if (image.format == GL_RGBA && from_file && !image.has_mipmaps && work) TEX_bleed_alpha(image, work);
  if ((flags & TEX_height_map) && work) TEX_height_to_normal(work, image, 1.0f);

  // external is the layout of the bytes handed to GL; internal is the storage GL is asked for, and
  // BGR(A) data is stored as RGB(A).
  GLenum external = image.format;
  GLenum internal = external;
  if (internal == GL_BGRA) internal = GL_RGBA;
  if (internal == GL_BGR) internal = GL_RGB;
  if (flags & TEX_float16) {
    switch (internal) {
      case GL_RED: internal = GL_R16F; break;
      case GL_ALPHA: internal = GL_ALPHA16F_ARB; break;
      case GL_RGB: internal = GL_RGB16F; break;
      case GL_RGBA: internal = GL_RGBA16F; break;
      case GL_RG: internal = GL_RG16F; break;
      default: break;
    }
  }
  // This runs after the float16 mapping, so both the plain and the 16F formats are listed in each
  // case.
  if (flags & TEX_int16) {
    switch (internal) {
      case GL_RED: case GL_R16F: internal = GL_R16I; external = GL_RED_INTEGER; break;
      case GL_ALPHA: case GL_ALPHA16F_ARB: internal = GL_ALPHA16I_EXT; external = GL_ALPHA_INTEGER; break;
      case GL_RGB: case GL_RGB16F: internal = GL_RGB16I; external = GL_RGB_INTEGER; break;
      case GL_RGBA: case GL_RGBA16F: internal = GL_RGBA16I; external = GL_RGBA_INTEGER; break;
      case GL_RG: case GL_RG16F: internal = GL_RG16I; external = GL_RG_INTEGER; break;
      default: break;
    }
  }
  if (external == GL_DEPTH_COMPONENT) internal = GL_DEPTH_COMPONENT24;
  // Sized 8-bit storage also turns off hardware mipmap generation below.
  if (flags & TEX_sized8) {
    if (internal == GL_RGB) internal = GL_RGB8;
    else if (internal == GL_RGBA) internal = GL_RGBA8;
  }
  bool compressed = TEX_is_s3tc(external);
  // A file texture's pixels are bytes; float formats get them converted
  // level by level, so GL never reads past the buffer.
  bool convert_float = (flags & TEX_float16) && from_file && !compressed;
  GLenum type = (flags & TEX_float16) ? GL_FLOAT : GL_UNSIGNED_BYTE;

  if (compressed && !ogl_caps.glCompressedTexImage2DARB) {
    TEX_log("Compressed textures are not available for " + name + ".");
    return fail(work, free_work);
  }
  // The volume size is fixed at 64 x 32 x 8, and a buffer smaller than that is refused.
  if (target == GL_TEXTURE_3D) {
    size_t need = size_t(64) * 32 * 8 * size_t(TEX_bytes_per_pixel(image.format));
    if (!ogl_ext::glTexImage3D || (work && size_t(TEX_image_size(image)) < need)) {
      TEX_log("The 3D texture " + name + " cannot be made.");
      return fail(work, free_work);
    }
  }

  bool main = on_main_thread();
  // Hardware mipmaps are not used for compressed or sized 8-bit textures; those get stored or
  // CPU-built levels instead.
  bool hw_mips = (flags & TEX_mipmaps) && ogl_caps.automini_avail && !compressed && !(flags & TEX_sized8);
  GLuint current = gl_name.load();
  // In place only over a texture whose last upload really made storage.
  bool in_place = loaded.load() && byte_size > 0 && current != 0 && main && format == external &&
                  loaded_width == image.width && loaded_height == image.height &&
                  (!(flags & TEX_mipmaps) || hw_mips) && ogl_caps.subtex_avail;
  // CPU mipmaps are built only when none are stored in the image and the hardware cannot make
  // them.
  bool cpu_mips = (flags & TEX_mipmaps) && !image.has_mipmaps && !hw_mips;

  loaded_width = image.width;
  loaded_height = image.height;
  format = external;
  TEX_image_desc sized = image;
  sized.format = internal;
  // byte_size is the uncompressed estimate here; for compressed textures it is replaced by the
  // driver's figure further down.
  byte_size = TEX_image_size(sized);

  GLuint use = current;
  bool fresh = false;
  // A first upload stores its new name only if gl_name is still 0.
  if (current == 0) {
    glGenTextures(1, &use);
    uint32_t expected = 0;
    gl_name.compare_exchange_strong(expected, use);
  } else if (!main) {
    glGenTextures(1, &use);
    fresh = true;
  }

  if (main) {
    TEX_bind_for_upload(use, target);
  } else {
    glBindTexture(target, use);
  }
  // Rows are packed tightly (an RGB row of 2 pixels is 6 bytes); with the
  // default alignment GL would read past the end of small levels.
  GLint alignment = 4;
  // The caller's alignment is saved here and restored after the upload.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  std::vector<float> floats;
  // The float copy lives in one vector reused per level, so the returned pointer is valid only
  // until the next call.
  auto level_pixels = [&](const unsigned char* p, const TEX_image_desc& lv) -> const void* {
    if (!convert_float || !p) return p;
    size_t n = size_t(TEX_image_size(lv));
    floats.resize(n);
    for (size_t i = 0; i < n; ++i) floats[i] = p[i] / 255.0f;
    return floats.data();
  };

  if (target == GL_TEXTURE_3D) {
    ogl_ext::glTexImage3D(GL_TEXTURE_3D, 0, GLint(internal), 64, 32, 8, 0, external, type,
                          convert_float ? level_pixels(work, image) : work);
  } else {
    int w = image.width, h = image.height;
    unsigned char* p = work;
    TEX_image_desc lv = image;
    lv.has_mipmaps = 0;
    // With a stored chain an 8 x 2 image uploads levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1; sides halve
    // but never drop below 1.
    for (int level = 0;; ++level) {
      lv.width = w;
      lv.height = h;
      int level_size = TEX_image_size(lv);
      // The hardware mipmap flag is set before each level is sent.
      if (hw_mips) glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
      if (compressed) {
        ogl_caps.glCompressedTexImage2DARB(GL_TEXTURE_2D, level, external, w, h, 0, level_size, p);
      } else if (!in_place) {
        glTexImage2D(GL_TEXTURE_2D, level, GLint(internal), w, h, 0, external, type, level_pixels(p, lv));
      } else if (p) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, external, type, level_pixels(p, lv));
      }
      if (w == 1 && h == 1) break;
      if (image.has_mipmaps && (flags & TEX_mipmaps)) {
        if (p) p += level_size;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
      } else if (cpu_mips) {
        if (p) {
          // TEX_make_mipmaps reduces lv and the pixels in place, so the next level's size is read
          // back from lv.
          TEX_make_mipmaps(lv, p, w > 1 ? 2 : 1, h > 1 ? 2 : 1);
          w = lv.width;
          h = lv.height;
        } else {
          w = std::max(1, w / 2);
          h = std::max(1, h / 2);
        }
      } else {
        break;
      }
    }
  }

  if (compressed) {
    GLint is_compressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
    if (is_compressed) {
      GLint size = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
      // With mipmaps the level-0 size is scaled by 1.33 as an estimate for the whole chain.
      byte_size = int(double(size) * ((flags & TEX_mipmaps) ? 1.33 : 1.0));
    }
  }

  GLint clamp = ogl_caps.tex_clamp_avail ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  // TEX_clamp_s clamps S only; TEX_clamp_st clamps S, T and, for 3D, R.
  glTexParameteri(target, GL_TEXTURE_WRAP_S, (flags & (TEX_clamp_st | TEX_clamp_s)) ? clamp : GL_REPEAT);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, (flags & TEX_clamp_st) ? clamp : GL_REPEAT);
  if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, (flags & TEX_clamp_st) ? clamp : GL_REPEAT);
  // Anisotropy is always set to 1 where it is supported.
  if (ogl_caps.aniso_avail) glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
  if (flags & TEX_nearest) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  } else if (flags & TEX_mipmaps) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  if (external == GL_DEPTH_COMPONENT) {
    // Depth textures are set up for comparison, passing where the reference value is less than or
    // equal to the stored depth.
    glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  // A worker leaves no name bound on its context.
  if (!main) glBindTexture(target, 0);
  glFlush();

  if (fresh) {
    uint32_t old = current;
    // The fresh name is kept only if gl_name still holds the name read earlier; the old one is
    // then released, otherwise the fresh one is.
    if (gl_name.compare_exchange_strong(old, use)) {
      if (old != 0 && old != 3) TEX_release_gl_name(old);
    } else {
      TEX_release_gl_name(use);
    }
  }
  int32_t expected = 0;
  // Marks the texture loaded only once; a texture that was already loaded stays so.
  loaded.compare_exchange_strong(expected, 1);
  if (free_work) std::free(work);
  return true;
}

// --- [Resolution factor] -----------------------------------------------------
float TEX_obj::size_factor(float requested, int w, int h) {
  float q = texture_quality_factor();
  // The flags apply in order, each clamped to 0..1, and TEX_quality_full overrides both others.
  if (flags & TEX_quality_x2) q = std::min(1.0f, std::max(0.0f, q * 2.0f));
  if (flags & TEX_quality_half) q = std::min(1.0f, std::max(0.0f, q / 2.0f));
  if (flags & TEX_quality_full) q = 1.0f;
  float f = std::min(q, requested);
  // Neither side may scale below one pixel: quality 0.25 on a 2-pixel side gives f 0.5.
  if (w > 0) f = std::max(f, 1.0f / float(w));
  if (h > 0) f = std::max(f, 1.0f / float(h));
  int limit = ogl_caps.max_tex_size > 0 ? ogl_caps.max_tex_size : TEX_max_side;
  while (f > 0.0f && (float(w) * f > float(limit) || float(h) * f > float(limit))) f /= 2.0f;
  // f is at least 1/w and 1/h, so neither side drops below 1; w * (1/w)
  // can round to just under 1 in float, which must not make a side 0.
  width = int(float(w) * f);
  height = int(float(h) * f);
  if (w >= 1 && width < 1) width = 1;
  if (h >= 1 && height < 1) height = 1;
  // Both the source and the scaled sizes must be valid; a 0 return makes load() fail.
  if (!check_dim(w, name) || !check_dim(h, name) || !check_dim(width, name) || !check_dim(height, name))
    return 0.0f;
  return f;
}

// --- [Deferred deletion] -----------------------------------------------------
void TEX_init_deletions() {
  // Creates the queue only once; until then, names released off the main thread are not deleted.
  if (!TEX_deletion_queue) TEX_deletion_queue = UTL_queue_create<void>();
}

void TEX_release_gl_name(GLuint gl) {
  // Main-thread deletion also resets the binding cache, so a deleted name is not taken as still
  // bound.
  if (on_main_thread()) {
    glDeleteTextures(1, &gl);
    TEX_reset_bindings();
  } else if (TEX_deletion_queue) {
    UTL_queue_push(TEX_deletion_queue, reinterpret_cast<void*>(uintptr_t(gl)));
  }
  // Without the queue a name from another thread is left alone: GL names
  // are deleted on the main thread only.
}

void TEX_flush_deletions() {
  if (!TEX_deletion_queue) return;
  bool any = false;
  void* item = nullptr;
  // Takes queued names until UTL_queue_take returns false, deleting each on this thread.
  while (UTL_queue_take(TEX_deletion_queue, &item, 0)) {
    GLuint gl = GLuint(reinterpret_cast<uintptr_t>(item));
    if (gl != 0) glDeleteTextures(1, &gl);
    any = true;
  }
  // Bindings are reset once for the whole batch rather than once per name.
  if (any) TEX_reset_bindings();
}
