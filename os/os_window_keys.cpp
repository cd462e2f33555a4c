// The key tables of the window layer: GLFW key numbers to virtual keys,
// and the characters of keysyms and of a US layout's virtual keys.
//
//   GLFW keys   virtual keys and the extended bit by GLFW key number
//   Characters  keysyms as code points, a US layout by virtual key
#include "os/os_window_backend.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// --- [GLFW keys] -------------------------------------------------------------
unsigned os_vk_from_glfw_key(int k, bool num_lock) {
  // Letters and digits keep their ASCII codes as virtual keys: GLFW_KEY_A gives 'A' (65) and
  // GLFW_KEY_7 gives '7'.
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return 'A' + (k - GLFW_KEY_A);
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return '0' + (k - GLFW_KEY_0);
  // F1 to F24 run in one unbroken range on both sides, so one offset maps them all; on_key relies
  // on VK_F1 + 9 being F10.
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F24) return VK_F1 + (k - GLFW_KEY_F1);
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) {
    // With Num Lock on, the keypad digits are number keys. Without it they are the navigation keys
    // the table lists by digit, so KP_8 gives nav[8], VK_UP.
    if (num_lock) return VK_NUMPAD0 + (k - GLFW_KEY_KP_0);
    static const unsigned nav[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                     VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    return nav[k - GLFW_KEY_KP_0];
  }
  switch (k) {
    case GLFW_KEY_SPACE: return VK_SPACE;
    case GLFW_KEY_APOSTROPHE: return VK_OEM_7;
    case GLFW_KEY_COMMA: return VK_OEM_COMMA;
    case GLFW_KEY_MINUS: return VK_OEM_MINUS;
    case GLFW_KEY_PERIOD: return VK_OEM_PERIOD;
    case GLFW_KEY_SLASH: return VK_OEM_2;
    case GLFW_KEY_SEMICOLON: return VK_OEM_1;
    case GLFW_KEY_EQUAL: return VK_OEM_PLUS;
    case GLFW_KEY_LEFT_BRACKET: return VK_OEM_4;
    case GLFW_KEY_BACKSLASH: return VK_OEM_5;
    case GLFW_KEY_RIGHT_BRACKET: return VK_OEM_6;
    case GLFW_KEY_GRAVE_ACCENT: return VK_OEM_3;
    // Both extra keys of non-US keyboards share one virtual key and are told apart only by their
    // scan code.
    case GLFW_KEY_WORLD_1: return VK_OEM_102;
    case GLFW_KEY_WORLD_2: return VK_OEM_102;
    case GLFW_KEY_ESCAPE: return VK_ESCAPE;
    case GLFW_KEY_ENTER: return VK_RETURN;
    case GLFW_KEY_TAB: return VK_TAB;
    case GLFW_KEY_BACKSPACE: return VK_BACK;
    case GLFW_KEY_INSERT: return VK_INSERT;
    case GLFW_KEY_DELETE: return VK_DELETE;
    case GLFW_KEY_RIGHT: return VK_RIGHT;
    case GLFW_KEY_LEFT: return VK_LEFT;
    case GLFW_KEY_DOWN: return VK_DOWN;
    case GLFW_KEY_UP: return VK_UP;
    case GLFW_KEY_PAGE_UP: return VK_PRIOR;
    case GLFW_KEY_PAGE_DOWN: return VK_NEXT;
    case GLFW_KEY_HOME: return VK_HOME;
    case GLFW_KEY_END: return VK_END;
    case GLFW_KEY_CAPS_LOCK: return VK_CAPITAL;
    case GLFW_KEY_SCROLL_LOCK: return VK_SCROLL;
    case GLFW_KEY_NUM_LOCK: return VK_NUMLOCK;
    case GLFW_KEY_PRINT_SCREEN: return VK_SNAPSHOT;
    case GLFW_KEY_PAUSE: return VK_PAUSE;
    // Without Num Lock the keypad point acts as Delete, like the navigation table above.
    case GLFW_KEY_KP_DECIMAL: return num_lock ? VK_DECIMAL : VK_DELETE;
    case GLFW_KEY_KP_DIVIDE: return VK_DIVIDE;
    case GLFW_KEY_KP_MULTIPLY: return VK_MULTIPLY;
    case GLFW_KEY_KP_SUBTRACT: return VK_SUBTRACT;
    case GLFW_KEY_KP_ADD: return VK_ADD;
    case GLFW_KEY_KP_ENTER: return VK_RETURN;
    case GLFW_KEY_KP_EQUAL: return VK_OEM_PLUS;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: return VK_SHIFT;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL: return VK_CONTROL;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT: return VK_MENU;
    case GLFW_KEY_LEFT_SUPER: return VK_LWIN;
    case GLFW_KEY_RIGHT_SUPER: return VK_RWIN;
    case GLFW_KEY_MENU: return VK_APPS;
    // Zero means no virtual key. on_key turns it into 0xFF, so the scan code alone tells such keys
    // apart.
    default: return 0;
  }
}

// These keys set the extended bit of the key lparam that on_key builds. Control and Alt count only
// on the right, and of the keypad only Enter and Divide count.
bool os_glfw_key_is_extended(int k) {
  switch (k) {
    case GLFW_KEY_KP_ENTER: case GLFW_KEY_KP_DIVIDE: case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_RIGHT_ALT: case GLFW_KEY_INSERT: case GLFW_KEY_DELETE: case GLFW_KEY_HOME:
    case GLFW_KEY_END: case GLFW_KEY_PAGE_UP: case GLFW_KEY_PAGE_DOWN: case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT: case GLFW_KEY_UP: case GLFW_KEY_DOWN: case GLFW_KEY_NUM_LOCK:
    case GLFW_KEY_PRINT_SCREEN:
      return true;
    default:
      return false;
  }
}

// --- [Characters] ------------------------------------------------------------
unsigned os_keysym_to_ucs(unsigned long ks) {
  // Latin-1 keysyms equal their code points.
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return static_cast<unsigned>(ks);
  // Keysyms with 0x01 in the top byte carry a code point in the low 24 bits, so 0x010020AC gives
  // 0x20AC.
  if ((ks & 0xFF000000UL) == 0x01000000UL) return static_cast<unsigned>(ks & 0x00FFFFFFUL);
  if (ks >= 0xFFB0 && ks <= 0xFFB9) return '0' + static_cast<unsigned>(ks - 0xFFB0);  // keypad digits
  switch (ks) {
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    case 0xFFBD: return '=';
    case 0xFF80: return ' ';
    case 0x6A3: return 0x451;  // small io
    case 0x6B3: return 0x401;  // capital io
    default: break;
  }
  // The Russian letters, in the keysyms' own (KOI8) order.
  static const char16_t koi8[33] = u"юабцдефгхийклмнопярстужвьызшэщчъ";
  // Both ranges hold 32 keysyms, matching the table's 32 letters; the 33rd slot holds only the
  // string's terminating zero.
  if (ks >= 0x6C0 && ks <= 0x6DF) return koi8[ks - 0x6C0];
  if (ks >= 0x6E0 && ks <= 0x6FF) {
    // The upper-case range reuses the lower-case table. The capitals sit 0x20 below, so U+0430
    // gives U+0410.
    const unsigned lower = koi8[ks - 0x6E0];
    return lower == 0x451 ? 0x401 : lower - 0x20;
  }
  return 0;
}

// A US layout's plain and shifted characters by virtual key.
void os_us_chars(unsigned vk, unsigned& plain, unsigned& shifted) {
  // Zero in either output means the key has no character there, and it is the answer for any
  // virtual key matched below by none of the branches.
  plain = shifted = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Plain letters are lower case, 32 above the virtual key: 'A' (65) gives 'a' (97).
    plain = vk + 32;
    shifted = vk;
  } else if (vk >= '0' && vk <= '9') {
    static const char sh[] = ")!@#$%^&*(";
    plain = vk;
    // The shifted digit row is indexed by the digit, so '2' gives '@'. The cast keeps a char from
    // sign-extending.
    shifted = static_cast<unsigned char>(sh[vk - '0']);
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
    // The keypad digits give the same character shifted or not.
    plain = shifted = '0' + (vk - VK_NUMPAD0);
  } else {
    struct row { unsigned vk; char plain, shifted; };
    static const row rows[] = {{VK_SPACE, ' ', ' '},  {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},
                               {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
                               {VK_OEM_2, '/', '?'},  {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
                               {VK_OEM_5, '\\', '|'}, {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
                               {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},     {VK_SUBTRACT, '-', '-'},
                               {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},   {VK_RETURN, '\r', '\r'},
                               {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},     {VK_ESCAPE, 27, 27}};
    // The scan does not stop at a match, so a repeated virtual key would take its last row; each
    // key appears once.
    for (const row& r : rows)
      if (r.vk == vk) {
        plain = static_cast<unsigned char>(r.plain);
        shifted = static_cast<unsigned char>(r.shifted);
      }
  }
}
