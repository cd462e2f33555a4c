// The texture manager: the table from ref to texture object, the name map of
// dynamic textures, the blank placeholder and the missing-texture flags.
//
//   Globals  the manager and the scratch image
//   Construction and start-up
//   load  and its internal steps
//   Lookups, binding, unloading
//   Missing-texture flags and texture quality
#include "graphics/tman.h"

#include <cstdio>
#include <cstring>

#include "graphics/reno_settings.h"
#include "platform/UTL_clock.h"
#include "platform/services.h"

// --- [Globals] ---------------------------------------------------------------
alignas(16) static unsigned char scratch_block[scratch_image_bytes];
// Starts empty; a loader fills the static block, sets width and height, then loads a scratch_array
// name, which builds the texture from these pixels.
scratch_image_rec scratch_image = {scratch_block, 0, 0};

TEX_manager tex_manager;
// Read through this pointer by load, where it only paces the progress line.
double (*TEX_load_clock)() = UTL_app_clock;

namespace {
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Far in the past, so the first load counts as due.
double previous_load_time = -1.0e9;

struct lock_guard {
  explicit lock_guard(UTL_mutex& m) : m_(m) { UTL_mutex_lock(&m_); }
  ~lock_guard() { UTL_mutex_unlock(&m_); }
  UTL_mutex& m_;
};

// True only for the caller that turns 0 into 1; later calls leave the flag at 1 and return false.
bool set_once(std::atomic<int32_t>& f) {
  int32_t expected = 0;
  return f.compare_exchange_strong(expected, 1);
}
}  // namespace

// --- [Construction and start-up] ---------------------------------------------
TEX_manager::TEX_manager() {
  for (auto& f : alert_flags) f.store(0);
  UTL_mutex_init(&lock);
  // Allows up to four names per bucket on average before a rehash.
  names.max_load_factor(4.0f);
}

TEX_manager::~TEX_manager() {
  // The objects themselves stay until the process ends (their GL context is
  // gone by now); they are kept reachable rather than orphaned.
  static auto* kept_at_exit = new std::vector<TEX_obj*>;
  for (TEX_obj* obj : slots)
    if (obj) kept_at_exit->push_back(obj);
  names.clear();
  slots.clear();
  UTL_mutex_destroy(&lock);
}

void TEX_manager::init() {
  TEX_init_deletions();
  // Twelve bytes of gray 130: 2 x 2 pixels at 3 bytes each.
  std::memset(scratch_image.pixels, 130, 12);
  scratch_image.width = 2;
  scratch_image.height = 2;
  load(TEX_policy_silent, TEX_ref_blank, TEX_rgb | TEX_no_dds, TEX_load_now, "scratch_array-blank_gray");
  // Cached so the placeholder can be reached without a lookup; unloading that ref clears it.
  blank = get(TEX_ref_blank);
}

// --- [load] ------------------------------------------------------------------
bool TEX_check_load_time(int load_time, const std::string& name) {
  // Only load times 0, 1 and 2 pass; anything else raises a crash alert and fails the load.
  if (load_time >= 0 && load_time <= 2) return true;
  MACIBM_alert(0, "Trying to create an invalid texture load_time!", name, "value:", fmt("%1.0f", load_time),
               t_crash, "tman", 76);
  return false;
}

bool TEX_check_manual_ref(int manual_ref, const std::string& name) {
  if (manual_ref >= 0 && manual_ref <= TEX_last_fixed_ref) return true;
  MACIBM_alert(0, "Trying to bind too low or high a manual_ref!", name, "value:", fmt("%1.0f", manual_ref),
               t_crash, "tman", 77);
  return false;
}

static bool is_scratch(const std::string& name) { return name.compare(0, 13, "scratch_array") == 0; }

int TEX_manager::load(uint8_t policy, int manual_ref, int flags, uint8_t load_time, const std::string& name) {
  if (name.empty()) return 0;
  double now = TEX_load_clock();
  // Due only when more than a second has passed since the previous load of any kind, and the time
  // is updated on every call: loads 0.5 s apart show a line only for the first.
  bool due = previous_load_time + 1.0 < now;
  previous_load_time = now;
  bool quiet_ref = manual_ref == 0 || manual_ref == 3 || manual_ref == 995 || manual_ref == 1020 ||
                   (manual_ref >= 1027 && manual_ref <= 1042);
  if (due && load_time == 2 && !is_scratch(name) && !quiet_ref) {
    std::string line = "Loading bitmap " + name + ".";
    hl_init_progress(line.c_str(), nullptr);
  }
  if (!TEX_check_load_time(load_time, name)) return 0;
  if (!TEX_check_manual_ref(manual_ref, name)) return 0;
  // Scratch names skip the file path and build the texture from scratch_image at the given fixed
  // ref.
  if (is_scratch(name)) {
    // Ref 0 means "no texture": a scratch image needs a fixed ref.
    if (manual_ref == 0) {
      TEX_log("The texture " + name + " needs a fixed ref.");
      return 0;
    }
    return create_from_buffer(manual_ref, flags, scratch_image.pixels, scratch_image.width, scratch_image.height,
                              name);
  }
  // Both paths pass TEX_load_now, whatever load_time was given.
  if (manual_ref != 0) return create_at_ref(policy, manual_ref, flags, TEX_load_now, name);
  TEX_obj* obj = find_or_create(policy, flags, TEX_load_now, name);
  return obj ? obj->ref : 0;
}

std::string TEX_manager::clean_name(const std::string& in) {
  std::string s = in;
  // The scan starts at 1, so a leading "/.." is never folded. Example: "a/b/../c" finds "/.." at 3
  // and the slash at 1, and erasing "/b/.." leaves "a/c".
  size_t from = 1;
  // Only a whole ".." component folds away with the component before it;
  // "..hidden" is a name like any other.
  for (;;) {
    if (from >= s.size()) break;
    size_t dots = s.find("/..", from);
    if (dots == std::string::npos || dots == 0) break;
    size_t slash = s.rfind('/', dots - 1);
    bool whole = dots + 3 == s.size() || s[dots + 3] == '/';
    bool parent_is_name = slash != std::string::npos && dots - slash > 1 &&
                          s.compare(slash + 1, dots - slash - 1, "..") != 0;
    if (!whole || !parent_is_name) {
      // A whole ".." with no slash before its parent ends the scan, so "a/../b" is kept as it is.
      if (whole && slash == std::string::npos) break;
      from = dots + 1;
      continue;
    }
    // The next search resumes at the erased slash, so chains fold: "a/b/c/../../d" becomes
    // "a/b/../d" and then "a/d".
    s.erase(slash, dots + 3 - slash);
    from = slash;
  }
  return s;
}

void TEX_manager::grow_to(int ref) {
  // Pads with null slots; a negative ref leaves the table as it is.
  if (ref >= 0 && size_t(ref) >= slots.size()) slots.resize(size_t(ref) + 1, nullptr);
}

TEX_obj* TEX_manager::find_or_create(uint8_t policy, int flags, uint8_t, const std::string& name) {
  if (name.empty()) return nullptr;
  std::string key = clean_name(name);
  TEX_obj* obj = nullptr;
  {
    lock_guard g(lock);
    auto it = names.find(key);
    // A name counts as found only while its slot still holds an object; otherwise it falls through
    // to a new ref and the map entry is overwritten.
    if (it != names.end() && size_t(it->second) < slots.size() && slots[size_t(it->second)]) {
      obj = slots[size_t(it->second)];
      obj->add_ref();
      return obj;
    }
    int ref = -1;
    // The first empty slot at or above the first dynamic ref is reused; if there is none, the
    // table grows by one.
    for (size_t i = TEX_first_dynamic_ref; i < slots.size(); ++i)
      if (!slots[i]) {
        ref = int(i);
        break;
      }
    if (ref < 0) ref = std::max(int(slots.size()), TEX_first_dynamic_ref);
    grow_to(ref);
    names[key] = ref;
    // The folded name is the key; the file opened is the name as given.
    obj = new TEX_obj(ref, 0, name, flags, policy);
    slots[size_t(ref)] = obj;
  }
  // The load runs after the lock is released, so another caller finding the same name can receive
  // the object before its load finishes.
  obj->load();
  return obj;
}

int TEX_manager::create_at_ref(uint8_t policy, int ref, int flags, uint8_t, const std::string& name) {
  if (name.empty()) return 0;
  TEX_obj* obj;
  {
    lock_guard g(lock);
    grow_to(ref);
    obj = slots[size_t(ref)];
    if (!obj) {
      obj = new TEX_obj(ref, ref == TEX_ref_blank ? 3 : 0, name, flags, policy);
      slots[size_t(ref)] = obj;
    } else {
      // An object already at this ref is renamed and reloaded instead of replaced.
      obj->set_name(name, policy);
    }
  }
  // The ref is returned only when the load succeeds; the object stays in its slot either way.
  return obj->load() ? ref : 0;
}

int TEX_manager::create_from_buffer(int ref, int flags, unsigned char* pixels, int width, int height,
                                    const std::string& name) {
  TEX_obj* obj;
  {
    lock_guard g(lock);
    grow_to(ref);
    obj = slots[size_t(ref)];
    if (!obj) {
      obj = new TEX_obj(ref, ref == TEX_ref_blank ? 3 : 0, flags, pixels, width, height, name);
      slots[size_t(ref)] = obj;
    } else {
      // An existing object takes the new pixels and is reloaded in place.
      obj->set_pixels(pixels, width, height);
    }
  }
  return obj->load() ? ref : 0;
}

// --- [Lookups, binding, unloading] -------------------------------------------
TEX_obj* TEX_manager::get(int ref) {
  lock_guard g(lock);
  // Out-of-range refs give null rather than growing the table.
  if (ref < 0 || size_t(ref) >= slots.size()) return nullptr;
  return slots[size_t(ref)];
}

bool TEX_manager::is_loaded(int ref) {
  TEX_obj* obj = get(ref);
  // Present and marked loaded; an object still loading counts as not loaded.
  return obj && obj->loaded.load() != 0;
}

void TEX_manager::bind(int ref, int unit, int env_mode) {
  TEX_obj* obj = get(ref);
  if (!obj) {
    MACIBM_alert(0, "Null texture - how?", "", fmt("ref=%6.0f", ref), "", t_crash, "tman", 230);
    return;
  }
  obj->bind(unit, env_mode);
}

void TEX_manager::unload(int ref) {
  // Refs from the first dynamic ref on are refused with a crash alert; only fixed refs are
  // unloaded here.
  if (ref >= TEX_first_dynamic_ref) {
    TEX_obj* held = get(ref);
    MACIBM_alert(0, "Error: dynamic textures should be released, not unloaded.", held ? held->get_name() : "",
                 fmt("%f", ref), "", t_crash, "tman", 483);
    return;
  }
  TEX_obj* obj = get(ref);
  if (!obj) return;
  {
    lock_guard g(lock);
    // The slot is cleared only if it still holds the object fetched above, since another caller
    // may have replaced it in between.
    if (size_t(ref) < slots.size() && slots[size_t(ref)] == obj) slots[size_t(ref)] = nullptr;
    if (blank == obj) blank = nullptr;
  }
  // A load still pending on a pool owns the object until it has run: it is
  // marked released (queued 1 -> 2) and the pool deletes it after the run.
  int32_t pending = 1;
  if (obj->queued.compare_exchange_strong(pending, 2)) return;
  delete obj;
}

// --- [Missing-texture flags and texture quality] -----------------------------
bool TEX_manager::scenery_alert_due() { return alert_flags[0].load() && !alert_flags[1].load(); }
// Each kind uses a pair of flags: the even one is set when a texture is missing and the odd one
// once it has been alerted, so an alert is due only between the two.
bool TEX_manager::aircraft_alert_due() { return alert_flags[2].load() && !alert_flags[3].load(); }
bool TEX_manager::other_alert_due() { return alert_flags[4].load() && !alert_flags[5].load(); }
void TEX_manager::mark_scenery_alerted() { set_once(alert_flags[1]); }
void TEX_manager::mark_aircraft_alerted() { set_once(alert_flags[3]); }
void TEX_manager::mark_other_alerted() { set_once(alert_flags[5]); }
void TEX_manager::note_missing_scenery() { set_once(alert_flags[0]); }
void TEX_manager::note_missing_aircraft() { set_once(alert_flags[2]); }
void TEX_manager::note_missing_other() { set_once(alert_flags[4]); }

// Each step down halves the scale: quality 5 gives 1, quality 3 gives 0.25, and quality 0 gives
// 1/32; values outside 0..5 count as 5.
float texture_quality_factor() {
  switch (reno.texture_quality) {
    case 5: return 1.0f;
    case 4: return 0.5f;
    case 3: return 0.25f;
    case 2: return 0.125f;
    case 1: return 0.0625f;
    case 0: return 0.03125f;
    default: return 1.0f;
  }
}
