// The backdrop and the background picture.
//
//   Backdrop
//   Reading and coding the picture
//   Uploading the tiles
#include "graphics/OGL_back_tex.h"

#include <GL/gl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "graphics/OGL_draw.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/RLE_image.h"
#include "graphics/TEX_obj.h"
#include "graphics/TEX_utils.h"
#include "graphics/tman.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_clock.h"
#include "platform/deployment.h"
#include "platform/services.h"

// --- [Backdrop] --------------------------------------------------------------
void OGL_draw_backdrop() {
  // The primitive adds the panel offset back: the whole client area.
  OGL_draw_rect(slot_backdrop, 1.0f, -OGL_screen.panel_x, -OGL_screen.panel_y,
                static_cast<float>(OGL_screen.client_width), static_cast<float>(OGL_screen.client_height));
}

// --- [Reading and coding the picture] ----------------------------------------
namespace {
// The side of the square frame the picture is coded into. Both sides of a decoded picture must be
// at most this, and it is also the row width used when tiles are cut back out.
constexpr int k_frame = 2048;
// Tiles per side. Two tiles of 512 each way cover 1024 x 1024 of the frame.
constexpr int k_grid = 2;
constinit std::mutex g_lock;  // a constant-initialised lock: ready before any caller

std::string web_host() {
  std::string h = VLX_WEB_URL;
  const size_t scheme = h.find("://");
  if (scheme != std::string::npos) h.erase(0, scheme + 3);
  const size_t slash = h.find('/');
  if (slash != std::string::npos) h.erase(slash);
  return h;
}

// The picture coded into the 2048 x 2048 frame; false after the alert.
bool read_picture(RLE_coded& coded) {
  // Zeroed first, so whatever the decode does not write is zero rather than left over from an
  // earlier use of the scratch buffer.
  std::memset(scratch_image.pixels, 0, scratch_image_bytes);
  const std::string path = std::string("Resources/") + "bitmaps/" + "intro.png";
  TEX_image_desc desc;
  unsigned char* pixels = scratch_image.pixels;
  // The scratch buffer bounds the decode: a larger picture is refused
  // before a byte of it is written.
  const int ok = TEX_load_image_file(path, &pixels, scratch_image_bytes, GL_RGBA, 0, 0, 0, &desc);
  // A picture fits only if the loader decoded it into the scratch buffer itself (pixels
  // unchanged), its size is positive, and neither side exceeds 2048.
  const bool fits = ok && pixels == scratch_image.pixels && desc.width > 0 && desc.height > 0 &&
                    desc.width <= k_frame && desc.height <= k_frame;
  if (fits && RLE_encode(desc, scratch_image.pixels, k_frame, k_frame, OGL_back_tile_size, coded)) return true;
  // If the loader put the image somewhere other than the scratch buffer, that buffer is released
  // before the alert.
  if (ok && pixels && pixels != scratch_image.pixels) std::free(pixels);
  // Every failure ends at this one alert: a failed load, a foreign buffer, a bad size or a failed
  // encode.
  MACIBM_alert(0, "Trying to load a texture that you do not have!", "This smacks of a mis-installed copy of Volarix!",
               "Get a new download from " + web_host() + ". The missing file is:", path, t_quit, "OGL_back_tex", 157);
  return false;
}
}  // namespace

// --- [Uploading the tiles] ---------------------------------------------------
void OGL_back_tex_load() {
  // Whole loads are serialised, so two callers never share the scratch buffer, its size fields or
  // the tile uploads.
  std::lock_guard<std::mutex> lk(g_lock);
  if (OGL_screen.ui_box_id != -1) return;
  RLE_coded coded;
  if (!read_picture(coded)) return;

  UTL_app_microseconds();
  // A program whose threads are not set up counts as the main thread. Only the main thread goes
  // through the state cache and the texture manager's bind.
  const bool main_thread = !THREAD_is_inited() || THREAD_is_main_thread();
  if (main_thread) OGL_set_state({.texture_units = 1, .blend_mode = OGL_blend_on});
  // 512 x 512 pixels of four bytes each is one MiB. If that allocation fails, the call returns
  // with no tile filled.
  std::unique_ptr<uint32_t[]> tile(new (std::nothrow) uint32_t[OGL_back_tile_size * OGL_back_tile_size]);
  if (!tile) return;
  for (int row = 0; row < k_grid; ++row)
    for (int col = 0; col < k_grid; ++col) {
      // Refs run 1027 + row * 2 + col: row 0, col 0 is 1027, and row 1, col 1 is 1030.
      const int ref = OGL_back_tile_first_ref + row * k_grid + col;
      // A texture is loaded only once. Later calls reuse it and just refill its pixels.
      if (!tex_manager.is_loaded(ref)) {
        scratch_image.width = OGL_back_tile_size;
        scratch_image.height = OGL_back_tile_size;
        tex_manager.load(TEX_policy_fatal, ref, TEX_rgba | TEX_no_dds | TEX_clamp_st, TEX_load_now,
                         "scratch_array-t_tex_back (tile)");
      }
      if (main_thread) {
        tex_manager.bind(ref, 0, 0);
      } else {
        TEX_obj* t = tex_manager.get(ref);
        // Off the main thread, a ref without a texture object is skipped and that tile stays as it
        // was.
        if (!t) continue;
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
      }
      // The first argument is the tile's top-left pixel, counted row by row across the 2048-wide
      // frame. For row 1, col 1 that is (2048 + 1) * 512 = 1049088, which is pixel (512, 512). The
      // second argument, 2048 - 512 = 1536, is the rest of each frame row beyond one tile's width.
      RLE_decode_rect(coded, (row * k_frame + col) * OGL_back_tile_size, k_frame - OGL_back_tile_size,
                      OGL_back_tile_size, OGL_back_tile_size, tile.get());
      // This replaces all of level 0 of whichever texture was just bound, so it depends on the
      // bind above.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, OGL_back_tile_size, OGL_back_tile_size, GL_RGBA, GL_UNSIGNED_BYTE,
                      tile.get());
    }
}
