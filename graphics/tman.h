// The texture manager: every texture is named by an integer reference, a
// fixed one chosen by the caller or a dynamic one handed out for a file name.
//
//   References
//   The manager
//   Texture quality
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/TEX_obj.h"
#include "platform/UTL_thread.h"

// --- [References] ------------------------------------------------------------
constexpr int TEX_ref_blank = 3;         // the blank gray placeholder (GL name 3 too)
constexpr int TEX_last_fixed_ref = 1064; // fixed refs are 1..1064
// Dynamic refs start after the last fixed one, so the two never meet.
constexpr int TEX_first_dynamic_ref = TEX_last_fixed_ref + 1;

// The shared scratch image: a 16-byte-aligned block of 2048 x 2048 x 4 bytes
// and the size of the picture a caller put in it; a texture named
// "scratch_array..." is made from it. The texture code never frees or keeps it.
struct scratch_image_rec {
  unsigned char* pixels;
  int width;
  int height;
};
constexpr int scratch_image_side = 2048;
constexpr unsigned long scratch_image_bytes = 2048ul * 2048ul * 4ul;
extern scratch_image_rec scratch_image;

// --- [The manager] -----------------------------------------------------------
class TEX_manager {
 public:
  TEX_manager();
  ~TEX_manager();
  TEX_manager(const TEX_manager&) = delete;
  TEX_manager& operator=(const TEX_manager&) = delete;

  // Once at start-up on the main thread with the GL context current.
  void init();
  // The one entry for creating textures: the ref, or 0 on failure (a dynamic
  // texture whose file fails still returns its ref and draws as the
  // placeholder). manual_ref 0 asks for a dynamic ref.
  int load(uint8_t policy, int manual_ref, int flags, uint8_t load_time, const std::string& name);
  void bind(int ref, int unit, int env_mode);
  TEX_obj* get(int ref);
  bool is_loaded(int ref);
  // Deletes the object at a fixed ref and empties the slot.
  void unload(int ref);

  bool scenery_alert_due();
  bool aircraft_alert_due();
  bool other_alert_due();
  void mark_scenery_alerted();
  void mark_aircraft_alerted();
  void mark_other_alerted();
  void note_missing_scenery();
  void note_missing_aircraft();
  void note_missing_other();

  TEX_obj* find_or_create(uint8_t policy, int flags, uint8_t load_time, const std::string& name);
  int create_at_ref(uint8_t policy, int ref, int flags, uint8_t load_time, const std::string& name);
  int create_from_buffer(int ref, int flags, unsigned char* pixels, int width, int height,
                         const std::string& name);

  // The name with every "dir/.." folded away, as the name map keys it.
  static std::string clean_name(const std::string& name);

  std::vector<TEX_obj*> slots;
  std::unordered_map<std::string, int> names;
  TEX_obj* blank = nullptr;
  // scenery missing, scenery alerted, aircraft missing, aircraft alerted,
  // other missing, other alerted
  std::atomic<int32_t> alert_flags[6];
  UTL_mutex lock;

 private:
  void grow_to(int ref);  // with the lock held
};

// The one texture manager of the program.
extern TEX_manager tex_manager;

// Seconds on the clock that spaces the "Loading bitmap" lines; the
// program's clock, since start-up loads with no frames drawn (tests move it).
extern double (*TEX_load_clock)();

// Internal checks of TEX_manager::load; code-3 alerts.
bool TEX_check_manual_ref(int manual_ref, const std::string& name);
bool TEX_check_load_time(int load_time, const std::string& name);

// --- [Texture quality] -------------------------------------------------------
// Resolution factor of reno.texture_quality: 5 -> 1.0 down to 0 -> 1/32;
// any other value 1.0.
float texture_quality_factor();
