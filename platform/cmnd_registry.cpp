// Command registry.
//
//   Built-in table
//   Registry
//   Queries
#include "platform/cmnd_registry.h"

// --- [Built-in table] --------------------------------------------------------
namespace {
// Key codes of the key-name table used by the default bindings.
enum : int {
  // Only the key codes used by the table below are listed.
  VLRM_VK_SPACE = 32,
  VLRM_VK_LEFT = 37,
  VLRM_VK_UP = 38,
  VLRM_VK_RIGHT = 39,
  VLRM_VK_DOWN = 40,
  VLRM_VK_E = 69,
  VLRM_VK_F = 70,
  VLRM_VK_Q = 81,
  VLRM_VK_R = 82,
  VLRM_VK_EQUAL = 176,
  VLRM_VK_MINUS = 177,
  VLRM_VK_COMMA = 183,
  VLRM_VK_PERIOD = 185,
};
// These are the flag values listed for the flags field of cmnd_builtin_row.
constexpr int shift = 1;
constexpr int ctrl = 4;
}  // namespace

// Each row gives id, path, description, type, key code and flags. Its position is the command's
// index, so row 0 must stay the do-nothing command that cmnd_find returns for unknown paths. The
// array bound fixes the count at cmnd_builtin_count, so more initializers than that do not
// compile.
const cmnd_builtin_row cmnd_builtin_table[cmnd_builtin_count] = {
    {"cmnd_nothing", "sim/none/none", "Do nothing at all!", 3, 0, 0},
    {"cmnd_scrshot", "sim/operation/screenshot", "Take a screenshot.", 2, VLRM_VK_SPACE, shift},
    {"cmnd_qtim", "sim/operation/quicktime_record_toggle", "Toggle recording of QuickTime movie.", 2,
     VLRM_VK_SPACE, ctrl},
    {"cmnd_quit", "sim/operation/quit", "Quit the simulation.", 2, 0, 0},
    {"cmnd_gen_lft", "sim/general/left", "General command: left.", 3, VLRM_VK_LEFT, 0},
    {"cmnd_gen_rgt", "sim/general/right", "General command: right.", 3, VLRM_VK_RIGHT, 0},
    {"cmnd_gen_up", "sim/general/up", "General command: up.", 3, VLRM_VK_UP, 0},
    {"cmnd_gen_dn", "sim/general/down", "General command: down.", 3, VLRM_VK_DOWN, 0},
    {"cmnd_gen_for", "sim/general/forward", "General command: forward.", 3, VLRM_VK_PERIOD, 0},
    {"cmnd_gen_aft", "sim/general/backward", "General command: backward.", 3, VLRM_VK_COMMA, 0},
    {"cmnd_gen_zoom_in", "sim/general/zoom_in", "General command: zoom in.", 3, VLRM_VK_EQUAL, 0},
    {"cmnd_gen_zoom_out", "sim/general/zoom_out", "General command: zoom out.", 3, VLRM_VK_MINUS, 0},
    {"cmnd_gen_LFT", "sim/general/left_fast", "General command: left fast.", 3, VLRM_VK_LEFT, shift},
    {"cmnd_gen_RGT", "sim/general/right_fast", "General command: right fast.", 3, VLRM_VK_RIGHT, shift},
    {"cmnd_gen_UP", "sim/general/up_fast", "General command: up fast.", 3, VLRM_VK_UP, shift},
    {"cmnd_gen_DN", "sim/general/down_fast", "General command: down fast.", 3, VLRM_VK_DOWN, shift},
    {"cmnd_gen_FOR", "sim/general/forward_fast", "General command: forward fast.", 3, VLRM_VK_PERIOD, shift},
    {"cmnd_gen_AFT", "sim/general/backward_fast", "General command: backward fast.", 3, VLRM_VK_COMMA, shift},
    {"cmnd_gen_ZOOM_IN", "sim/general/zoom_in_fast", "General command: zoom in fast.", 3, VLRM_VK_EQUAL, shift},
    {"cmnd_gen_ZOOM_OUT", "sim/general/zoom_out_fast", "General command: zoom out fast.", 3, VLRM_VK_MINUS,
     shift},
    {"cmnd_v_rot_up", "sim/general/rot_up", "General command: tilt up.", 3, VLRM_VK_R, 0},
    {"cmnd_v_rot_dn", "sim/general/rot_down", "General command: tilt down.", 3, VLRM_VK_F, 0},
    {"cmnd_v_rot_lft", "sim/general/rot_left", "General command: pan left.", 3, VLRM_VK_Q, 0},
    {"cmnd_v_rot_rgt", "sim/general/rot_right", "General command: pan right.", 3, VLRM_VK_E, 0},
    {"cmnd_v_rot_UP", "sim/general/rot_up_fast", "General command: tilt up fast.", 3, VLRM_VK_R, shift},
    {"cmnd_v_rot_DN", "sim/general/rot_down_fast", "General command: tilt down fast.", 3, VLRM_VK_F, shift},
    {"cmnd_v_rot_LFT", "sim/general/rot_left_fast", "General command: pan left fast.", 3, VLRM_VK_Q, shift},
    {"cmnd_v_rot_RGT", "sim/general/rot_right_fast", "General command: pan right fast.", 3, VLRM_VK_E, shift},
};

// --- [Registry] --------------------------------------------------------------
cmnd_registry::cmnd_registry() {
  // All four lists get one entry per row in the same pass, so index i means the same command in
  // each.
  for (const cmnd_builtin_row& r : cmnd_builtin_table) {
    ids.emplace_back(r.id);
    paths.emplace_back(r.path);
    descs.emplace_back(r.desc);
    types.push_back(r.type);
  }
}

cmnd_registry::~cmnd_registry() = default;

// Built on first use, so other units' static initializers may query it too.
cmnd_registry& cmnd_get_registry() {
  // A function-local static is built on the first call, and the language makes that first
  // construction thread-safe.
  static cmnd_registry reg;
  return reg;
}

namespace {
// Complete before the entry runs.
[[maybe_unused]] cmnd_registry& registry_at_start = cmnd_get_registry();
}  // namespace

// --- [Queries] ---------------------------------------------------------------
int cmnd_find(const std::string& path) {
  // This is a linear scan with an exact, case-sensitive match. A result of 0 means either
  // "sim/none/none" or an unknown path, and the caller cannot tell them apart.
  const cmnd_registry& reg = cmnd_get_registry();
  for (int i = 0; i < reg.count(); ++i)
    if (reg.paths[i] == path) return i;
  return 0;
}

void cmnd_children(const std::string& prefix, std::vector<std::string>& out) {
  out.clear();
  for (const std::string& p : cmnd_get_registry().paths) {
    // Paths equal to the prefix or shorter than it have no next component and are skipped.
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
    // For prefix "sim/", the path "sim/general/left" gives "general/" with its slash kept. For
    // prefix "sim/general/", it gives "left", since no slash follows.
    size_t slash = p.find('/', prefix.size());
    std::string comp = slash == std::string::npos ? p.substr(prefix.size())
                                                  : p.substr(prefix.size(), slash + 1 - prefix.size());
    // Duplicates are found by scanning the output so far, which keeps the order of first
    // appearance.
    bool seen = false;
    for (const std::string& c : out)
      if (c == comp) seen = true;
    if (!seen) out.push_back(comp);
  }
}

// There is no range check; the index must be below count().
void cmnd_get_path(std::string& out, int index) { out = cmnd_get_registry().paths[index]; }
void cmnd_get_desc(std::string& out, int index) { out = cmnd_get_registry().descs[index]; }
