// Keys and key names.
//
//   The key-name table
//   The virtual-key and character tables
//   Translating a key message
//   Bindings
#include "ui/hl_keys.h"

#include <algorithm>
#include <cstdio>

#include "os/os_window.h"
#include "platform/cmnd_registry.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/butn_field.h"

// Set by key_message on a press or repeat, never on a release: Enter by code 13 or 187, Escape by
// 27, erase by Delete (46) or Backspace (8).
int ui_enter_flag = 0;
int ui_escape_flag = 0;
int ui_erase_flag = 0;

namespace {
// Asks the window layer for the characters of key vk under the given state and keeps only the
// first UTF-16 unit; no character gives 0.
uint32_t first_unit(uintptr_t vk, int scan, const unsigned char state[256]) {
  char16_t buf[4] = {};
  return os_to_unicode(static_cast<unsigned>(vk), static_cast<unsigned>(scan), state, buf, 4) > 0 ? buf[0] : 0;
}

// The window layer's answer: modifier state as of the messages so far, and
// the characters of the key with the real state, with no modifier, and with
// Shift alone.
void window_key_state(uintptr_t vk, int scan, key_state_answer& out) {
  out = key_state_answer();
  out.shift = (os_get_key_state(VK_SHIFT) & 0x8000) != 0;
  out.control = (os_get_key_state(VK_CONTROL) & 0x8000) != 0;
  out.alt = (os_get_key_state(VK_MENU) & 0x8000) != 0;
  unsigned char state[256];
  os_get_keyboard_state(state);
  out.typed = first_unit(vk, scan, state);
  // Shift and Control are cleared in the generic and left/right slots alike, so `plain` is the
  // key's character as if neither were held; Alt keeps its real state.
  state[VK_SHIFT] = state[VK_LSHIFT] = state[VK_RSHIFT] = 0;
  state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
  out.plain = first_unit(vk, scan, state);
  // 0x80 marks a key as down in the state array; Control stays cleared, so `shifted` is the
  // character with Shift alone.
  state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  out.shifted = first_unit(vk, scan, state);
}
}  // namespace
// Replaceable so that key translation can run without a window; key_message reads the state only
// through this pointer.
void (*key_state_query)(uintptr_t vk, int scan_code, key_state_answer& out) = window_key_state;

// --- [The key-name table] ----------------------------------------------------
namespace {
// Rows: code from 8 to 189, identifier, display name. The rows keep const char pointers, so every
// built string lives in function-static storage that outlasts this call.
std::vector<vk_name_row> build_name_table() {
  std::vector<vk_name_row> t = {
      {8, "VLRM_VK_BACK", "Backspace"},      {9, "VLRM_VK_TAB", "Tab"},
      {12, "VLRM_VK_CLEAR", "Clear"},        {13, "VLRM_VK_RETURN", "Return"},
      {27, "VLRM_VK_ESCAPE", "Escape"},      {32, "VLRM_VK_SPACE", "Space"},
      {33, "VLRM_VK_PRIOR", "PageUp"},       {34, "VLRM_VK_NEXT", "PageDown"},
      {35, "VLRM_VK_END", "End"},            {36, "VLRM_VK_HOME", "Home"},
      {37, "VLRM_VK_LEFT", "Left"},          {38, "VLRM_VK_UP", "Up"},
      {39, "VLRM_VK_RIGHT", "Right"},        {40, "VLRM_VK_DOWN", "Down"},
      {41, "VLRM_VK_SELECT", "Select"},      {42, "VLRM_VK_PRINT", "Print"},
      {43, "VLRM_VK_EXECUTE", "Execute"},    {44, "VLRM_VK_SNAPSHOT", "Snapshot"},
      {45, "VLRM_VK_INSERT", "Insert"},      {46, "VLRM_VK_DELETE", "Delete"},
      {47, "VLRM_VK_HELP", "Help"},
  };
  static const char* digits_id[] = {"VLRM_VK_0", "VLRM_VK_1", "VLRM_VK_2", "VLRM_VK_3", "VLRM_VK_4",
                                    "VLRM_VK_5", "VLRM_VK_6", "VLRM_VK_7", "VLRM_VK_8", "VLRM_VK_9"};
  static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 10; ++i) t.push_back({48 + i, digits_id[i], digits[i]});
  static std::string letters_id[26], letters[26];
  for (int i = 0; i < 26; ++i) {
    letters[i] = std::string(1, static_cast<char>('A' + i));
    letters_id[i] = "VLRM_VK_" + letters[i];
    t.push_back({65 + i, letters_id[i].c_str(), letters[i].c_str()});
  }
  static std::string pad_id[10], pad[10];
  for (int i = 0; i < 10; ++i) {
    pad_id[i] = "VLRM_VK_NUMPAD" + std::to_string(i);
    pad[i] = "Numpad-" + std::to_string(i);
    t.push_back({96 + i, pad_id[i].c_str(), pad[i].c_str()});
  }
  t.push_back({106, "VLRM_VK_MULTIPLY", "Numpad-*"});
  t.push_back({107, "VLRM_VK_ADD", "Numpad-+"});
  t.push_back({109, "VLRM_VK_SUBTRACT", "Numpad--"});
  t.push_back({110, "VLRM_VK_DECIMAL", "Numpad-."});
  t.push_back({111, "VLRM_VK_DIVIDE", "Numpad-/"});
  static std::string f_id[24], f[24];
  for (int i = 0; i < 24; ++i) {
    // Printed, not concatenated: GCC 12 at -O3 takes "F" + a temporary for
    // an overlapping copy (-Wrestrict, a false alarm).
    char name[16];  // room for any int, as the compiler asks at every level
    std::snprintf(name, sizeof name, "F%d", i + 1);
    f[i] = name;
    f_id[i] = "VLRM_VK_" + f[i];
    t.push_back({112 + i, f_id[i].c_str(), f[i].c_str()});
  }
  const vk_name_row tail[] = {
      {176, "VLRM_VK_EQUAL", "="},         {177, "VLRM_VK_MINUS", "-"},
      {178, "VLRM_VK_RBRACE", "]"},        {179, "VLRM_VK_LBRACE", "["},
      {180, "VLRM_VK_QUOTE", "'"},         {181, "VLRM_VK_SEMICOLON", ";"},
      {182, "VLRM_VK_BACKSLASH", "\\"},    {183, "VLRM_VK_COMMA", ","},
      {184, "VLRM_VK_SLASH", "/"},         {185, "VLRM_VK_PERIOD", "."},
      {186, "VLRM_VK_BACKQUOTE", "`"},     {187, "VLRM_VK_ENTER", "Enter"},
      {188, "VLRM_VK_NUMPAD_ENT", "Numpad-Enter"}, {189, "VLRM_VK_NUMPAD_EQ", "Numpad-="},
  };
  t.insert(t.end(), std::begin(tail), std::end(tail));
  return t;
}
}  // namespace

// Defined before key_handler in this file, so it is built before the key_handler constructor reads
// it.
const std::vector<vk_name_row> vk_name_table = build_name_table();

// Linear search; a code with no row gives an empty name, e.g. 108, which falls between Numpad-+
// and Numpad--.
const char* vk_display_name(int code) {
  for (const vk_name_row& r : vk_name_table)
    if (r.code == code) return r.name;
  return "";
}

// --- [The virtual-key and character tables] ----------------------------------
namespace {
// Every virtual key of the table maps to the code of the same number.
bool vk_in_table(uintptr_t vk) {
  // These virtual keys pass through key_message unchanged as codes: 8, 9, 12, 13, 27, 32 to 47,
  // and 96 to 135 (numpad and F1 to F24).
  return vk == 8 || vk == 9 || vk == 12 || vk == 13 || vk == 27 || (vk >= 32 && vk <= 47) ||
         (vk >= 96 && vk <= 135);
}

// Maps a character to a table code: 'q' gives 65 + 16 = 81, '7' gives 55, '.' gives 185.
// Upper-case letters and anything unlisted give 0, which is why key_message tries the unshifted
// character first.
int char_code(uint32_t c) {
  if (c >= 'a' && c <= 'z') return 65 + static_cast<int>(c - 'a');
  if (c >= '0' && c <= '9') return 48 + static_cast<int>(c - '0');
  switch (c) {
    case '.': return 185;
    case ' ': return 32;
    case '=': return 176;
    case '-': return 177;
    case ']': return 178;
    case '[': return 179;
    case '\'': return 180;
    case ';': return 181;
    case '\\': return 182;
    case ',': return 183;
    case '/': return 184;
    case '`': return 186;
    default: return 0;
  }
}
}  // namespace

key_handler_class key_handler;

// largest_code becomes the table's highest code (189). free_codes lists the codes from 1 up to it
// that have no row, in ascending order: 1 to 7, 10, 11, and so on.
key_handler_class::key_handler_class() {
  for (const vk_name_row& r : vk_name_table) largest_code = std::max(largest_code, r.code);
  for (int c = 1; c <= largest_code; ++c) {
    bool named = false;
    for (const vk_name_row& r : vk_name_table) named = named || r.code == c;
    if (!named) free_codes.push_back(c);
  }
}

// Scan codes beyond the free codes continue past the table. With the 110 rows there are 79 free
// codes, so scan 0 gives 1, scan 7 gives 10, and scan 79 gives 190.
int key_handler_class::code_for_scan(int scan_code) const {
  const int n = static_cast<int>(free_codes.size());
  if (scan_code >= 0 && scan_code < n) return free_codes[static_cast<size_t>(scan_code)];
  return scan_code - n + largest_code + 1;
}

// --- [Translating a key message] ---------------------------------------------
void key_handler_class::key_message(const key_msg& msg) {
  const uintptr_t vk = msg.wparam;
  // Shift, Control, Alt, Caps Lock, Num Lock and Scroll Lock produce no event of their own; they
  // reach other keys only through the flags.
  if (vk == 16 || vk == 17 || vk == 18 || vk == 20 || vk == 144 || vk == 145) return;
  // Bit 30 of lparam is set when the key was already down, i.e. an auto-repeat; bits 16 to 23 hold
  // the scan code.
  const bool repeat = (static_cast<uintptr_t>(msg.lparam) >> 30) & 1;
  const int scan = static_cast<int>((static_cast<uintptr_t>(msg.lparam) >> 16) & 0xFF);

  key_state_answer ks;
  key_state_query(vk, scan, ks);
  int flags = 0;
  if (ks.shift) flags |= vlrm_ShiftFlag;
  if (ks.control) flags |= vlrm_ControlFlag;
  if (ks.alt) flags |= vlrm_OptionAltFlag;
  // An auto-repeat press therefore carries neither the down nor the up flag, only modifiers.
  if (msg.message == WM_KEYDOWN && !repeat) flags |= vlrm_DownFlag;
  if (msg.message == WM_KEYUP) flags |= vlrm_UpFlag;

  uint32_t typed = ks.typed;
  int code = 0;
  // The code comes from the first of these that yields one: a table key, the unshifted character,
  // the shifted character, the scan code.
  if (vk_in_table(vk)) code = static_cast<int>(vk);
  if (!code && ks.plain) code = char_code(ks.plain);
  if (!code && ks.shifted) code = char_code(ks.shifted);
  if (!code) code = code_for_scan(scan);

  switch (code) {
    // Control keys type their own code; the arrows type 28 to 31 (left 28, right 29, up 30, down
    // 31), and the numpad digits and decimal type '0' to '9' and '.'.
    case 8: case 9: case 13: case 27: typed = static_cast<uint32_t>(code); break;
    case 37: typed = 28; break;
    case 38: typed = 30; break;
    case 39: typed = 29; break;
    case 40: typed = 31; break;
    case 110: typed = '.'; break;
    default:
      if (code >= 96 && code <= 105) typed = static_cast<uint32_t>('0' + code - 96);
  }

  const int mods = flags & 7;
  // A release of the key last pressed, with the same modifier bits, reports the character its
  // press had rather than the one computed now.
  if (flags & vlrm_DownFlag) {
    down_code = code;
    down_char = typed;
    down_mods = mods;
  } else if ((flags & vlrm_UpFlag) && code == down_code && mods == down_mods) {
    typed = down_char;
  }
  last_char = typed;
  if (flags == 0 && code == 0 && typed == 0) return;

  // A focused text field gets the key first; if it takes the key, no flags, box handling or
  // bindings see it.
  if (BTN_field_key(static_cast<int>(typed), code, flags)) return;

  if (!(flags & vlrm_UpFlag)) {
    if (code == 13 || code == 187) ui_enter_flag = 1;
    if (code == 27) ui_escape_flag = 1;
    if (code == 46 || code == 8) ui_erase_flag = 1;
    const int box = ui_box.id;
    // In an ordinary box, Enter or Escape closes the box and goes no further. In an alert box they
    // are also held back from the bindings, left for the alert to act on.
    if (box != 0 && !ui_box_is_alert(box)) {
      if (ui_enter_flag) {
        hl_close_box();
        return;
      }
      if (ui_escape_flag) {
        hl_close_box();
        return;
      }
    }
    if (ui_box_is_alert(box) && (ui_enter_flag || ui_escape_flag)) return;
  }
  last_code = code;
  last_flags = flags;
  // While box 999 is current, keys are recorded but no binding is matched.
  if (ui_box.id == 999) return;
  if (code != 0) key_event(code, flags);
}

// --- [Bindings] --------------------------------------------------------------
void key_handler_class::key_event(int code, int flags) {
  // A press with exactly the binding's modifiers marks it held. A release of the key clears it
  // whatever the modifiers, so letting go of Control first still ends the hold. Repeats change
  // nothing.
  for (key_binding& b : bindings) {
    if (b.key != code) continue;
    if ((flags & 7) == b.flags && (flags & vlrm_DownFlag)) b.held = 1;
    if (b.held == 1 && (flags & vlrm_UpFlag)) b.held = 0;
  }
}

// Builds one binding per built-in command row, in table order, with the command looked up by path,
// then drops rows whose key is 0. At quit the bindings are left as they are.
void key_handler_class::set_defaults(int at_quit) {
  if (at_quit) return;
  const auto& table = cmnd_builtin_table;
  bindings.assign(cmnd_builtin_count, key_binding());
  for (size_t i = 0; i < static_cast<size_t>(cmnd_builtin_count); ++i) {
    bindings[i].key = table[i].key;
    bindings[i].flags = table[i].flags;
    bindings[i].command = cmnd_find(table[i].path);
  }
  bindings.erase(std::remove_if(bindings.begin(), bindings.end(), [](const key_binding& b) { return b.key == 0; }),
                 bindings.end());
}
