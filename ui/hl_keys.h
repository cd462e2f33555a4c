// Keys: the system's own key codes and their names, the translation of one
// key message into a code, a typed character and modifier flags, the
// one-frame Enter, Escape and erase flags, and the default key bindings.
//
//   Codes, flags and tables
//   The keyboard object
//   Command registry accessors
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// --- [Codes, flags and tables] -----------------------------------------------
enum {
  vlrm_ShiftFlag = 1,
  vlrm_OptionAltFlag = 2,
  vlrm_ControlFlag = 4,
  vlrm_DownFlag = 8,
  vlrm_UpFlag = 16,
};

enum {
  VLRM_VK_BACK = 8, VLRM_VK_TAB = 9, VLRM_VK_CLEAR = 12, VLRM_VK_RETURN = 13,
  VLRM_VK_ESCAPE = 27, VLRM_VK_SPACE = 32, VLRM_VK_PRIOR = 33, VLRM_VK_NEXT = 34,
  VLRM_VK_END = 35, VLRM_VK_HOME = 36, VLRM_VK_LEFT = 37, VLRM_VK_UP = 38,
  VLRM_VK_RIGHT = 39, VLRM_VK_DOWN = 40, VLRM_VK_SELECT = 41, VLRM_VK_PRINT = 42,
  VLRM_VK_EXECUTE = 43, VLRM_VK_SNAPSHOT = 44, VLRM_VK_INSERT = 45, VLRM_VK_DELETE = 46,
  VLRM_VK_HELP = 47,
  VLRM_VK_0 = 48, VLRM_VK_9 = 57, VLRM_VK_A = 65, VLRM_VK_Z = 90,
  VLRM_VK_NUMPAD0 = 96, VLRM_VK_NUMPAD9 = 105, VLRM_VK_MULTIPLY = 106, VLRM_VK_ADD = 107,
  VLRM_VK_SUBTRACT = 109, VLRM_VK_DECIMAL = 110, VLRM_VK_DIVIDE = 111,
  VLRM_VK_F1 = 112, VLRM_VK_F24 = 135,
  VLRM_VK_EQUAL = 176, VLRM_VK_MINUS = 177, VLRM_VK_RBRACE = 178, VLRM_VK_LBRACE = 179,
  VLRM_VK_QUOTE = 180, VLRM_VK_SEMICOLON = 181, VLRM_VK_BACKSLASH = 182, VLRM_VK_COMMA = 183,
  VLRM_VK_SLASH = 184, VLRM_VK_PERIOD = 185, VLRM_VK_BACKQUOTE = 186, VLRM_VK_ENTER = 187,
  VLRM_VK_NUMPAD_ENT = 188, VLRM_VK_NUMPAD_EQ = 189,
};

struct vk_name_row {
  int code;
  const char* identifier;  // "VLRM_VK_" + the key's name
  const char* name;        // display name
};
// 110 rows in ascending code order, 8 to 189.
extern const std::vector<vk_name_row> vk_name_table;
// The display name of a code, or "" when the table has no row for it.
const char* vk_display_name(int code);

// The one-frame key flags beside ui_state: set by key_message, cleared at the
// start of every frame.
extern int ui_enter_flag;
extern int ui_escape_flag;
extern int ui_erase_flag;

// --- [The keyboard object] ---------------------------------------------------
// One key message as the window procedure hands it on.
struct key_msg {
  void* window;
  unsigned message;  // WM_KEYDOWN or WM_KEYUP
  uintptr_t wparam;  // virtual key
  intptr_t lparam;   // scan code in bits 16-23, repeat in bit 30
};

// What the keyboard layer tells about a key beyond its message: the modifier
// state at the time, and the character the key types with the real state,
// with no modifier, and with Shift alone (0 when none).
struct key_state_answer {
  bool shift = false, control = false, alt = false;
  uint32_t typed = 0, plain = 0, shifted = 0;
};
// Asked for each key message; the window layer's by default (tests put
// their own).
extern void (*key_state_query)(uintptr_t vk, int scan_code, key_state_answer& out);

struct key_binding {
  int key = 0;
  int flags = 0;    // 0, vlrm_ShiftFlag or vlrm_ControlFlag
  int command = 0;  // index in the command registry
  int held = 0;
};

class key_handler_class {
 public:
  key_handler_class();
  void key_message(const key_msg& msg);
  void key_event(int code, int flags);
  void per_frame() {}
  // 0 builds the default bindings; 1 (at quit) changes nothing.
  void set_defaults(int at_quit);
  // The code of a key known to neither table.
  int code_for_scan(int scan_code) const;

  int last_code = 0;
  int last_flags = 0;
  std::vector<key_binding> bindings;
  std::vector<int> free_codes;  // codes without a name, ascending
  int largest_code = 0;
  // The key that went down last, for its key-up's character.
  int down_code = 0;
  uint32_t down_char = 0;
  int down_mods = 0;
  // Last translation, for tests: the typed character.
  uint32_t last_char = 0;
};
extern key_handler_class key_handler;

// --- [Command registry accessors] --------------------------------------------
// cmnd_get_path and cmnd_get_desc live with the registry (platform).
