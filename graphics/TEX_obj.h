// One texture: where its image comes from (a file, or a pixel buffer handed
// over by the caller), its OpenGL name and the state of its last upload.
//
//   Flag word  colour enum and missing-file policy
//   The texture object
//   Deferred deletion  of OpenGL names
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "graphics/TEX_utils.h"
#include "platform/UTL_thread.h"
#include "platform/UTL_threadpool.h"

// --- [Flag word] -------------------------------------------------------------
// The low four bits are the colour enum (wanted format, PNG alpha mode); the
// bits above it are options. Callers combine one colour with any options.
enum TEX_flags : int {
  TEX_colour_mask = 0x0F,
  TEX_rgb = 1,
  TEX_rgba = 2,
  TEX_alpha = 3,
  TEX_rgb_keep_file_alpha = 4,  // RGBA with alpha in the file, else RGB, or ALPHA for grey files
  TEX_rgb_or_rgba = 5,          // RGBA with alpha in the file
  TEX_rgba_or_rgb = 6,          // RGB without alpha in the file
  TEX_depth = 7,
  TEX_bgra = 8,
  TEX_red = 9,
  TEX_rg = 10,
  TEX_3d = 0x10,  // GL_TEXTURE_3D, one 64 x 32 x 8 upload
  TEX_mipmaps = 0x20,
  TEX_nearest = 0x40,
  TEX_no_dds = 0x200,
  TEX_clamp_st = 0x400,
  TEX_clamp_s = 0x800,
  TEX_float16 = 0x1000,
  TEX_int16 = 0x2000,
  TEX_sized8 = 0x4000,
  TEX_npot_ok_a = 0x8000,
  TEX_npot_ok_b = 0x10000,
  TEX_quality_x2 = 0x20000,
  TEX_quality_half = 0x40000,
  TEX_quality_full = 0x80000,
  TEX_no_gamma = 0x100000,
  TEX_height_map = 0x200000,
  TEX_flags_limit = 0x3FFFFF,
};

// Missing-file policies: 0 silent, 1 scenery, 2 aircraft, 3 other (noted and
// logged), 4 fatal, 5-255 logged only. Buffer textures get 4.
enum : uint8_t { TEX_policy_silent = 0, TEX_policy_scenery = 1, TEX_policy_aircraft = 2,
                 TEX_policy_other = 3, TEX_policy_fatal = 4 };

// Load times: every texture loads at once; only TEX_load_now shows the
// "Loading bitmap" progress line. 0 is accepted too and acts as quiet.
enum : uint8_t { TEX_load_quiet = 1, TEX_load_now = 2 };

// Textures are never larger than this on a side.
constexpr int TEX_max_side = 2048;

// --- [The texture object] ----------------------------------------------------
class TEX_obj : public UTL_pool_task {
 public:
  // A file texture (name without or with extension, or a "RESOURCE:" path).
  TEX_obj(int ref, GLuint gl_name, const std::string& name, int flags, uint8_t policy);
  // A buffer texture; the pixels (malloc'd, or the scratch image) are taken
  // by the first load.
  TEX_obj(int ref, GLuint gl_name, int flags, unsigned char* pixels, int width, int height,
          const std::string& name);
  ~TEX_obj() override;
  TEX_obj(const TEX_obj&) = delete;
  TEX_obj& operator=(const TEX_obj&) = delete;

  // Loads on a pool thread; returns 0 so the pool keeps the object, or 1
  // (the pool deletes it) when the manager unloaded it while it was queued.
  int run(int thread_number) override;
  const char* describe() override { return name.c_str(); }

  // Decodes and uploads; false when nothing could be loaded (the texture
  // then binds as the placeholder).
  bool load();
  void bind(int unit, int env_mode);
  int add_ref();
  // Submits the object to the pool once while a load is pending.
  void request_load(UTL_threadpool* pool);
  void set_name(const std::string& new_name, uint8_t new_policy);
  void set_pixels(unsigned char* new_pixels, int new_width, int new_height);
  std::string get_name() const { return name; }
  // The resolution factor for an image of w x h; stores the reduced size.
  float size_factor(float requested, int w, int h);

  std::string name;
  uint8_t from_file = 1;
  unsigned char* pixels = nullptr;
  int ref = 0;
  std::atomic<uint32_t> gl_name{0};
  int width = 0, height = 0;
  int loaded_width = 0, loaded_height = 0;
  int byte_size = 0;
  GLenum format = GL_RGBA;
  int flags = 0;
  uint8_t policy = 0;
  GLenum target = GL_TEXTURE_2D;
  uint8_t normal_kind = 0;
  std::atomic<int32_t> loaded{0};
  std::atomic<int32_t> queued{0};  // 1 while a pool load is pending; 2 unloaded meanwhile
  std::atomic<int32_t> ref_count{1};

 private:
  bool fail(unsigned char* work, bool free_work);
  bool upload(TEX_image_desc image, unsigned char* work, bool from_decoder);
};

// --- [Deferred deletion] -----------------------------------------------------
// GL names of textures destroyed off the main thread, deleted by the main
// thread once per frame.
extern UTL_queue<void>* TEX_deletion_queue;
void TEX_init_deletions();
void TEX_flush_deletions();
// Deletes a GL name now on the main thread (or before threads start), or
// queues it for TEX_flush_deletions.
void TEX_release_gl_name(GLuint gl_name);
