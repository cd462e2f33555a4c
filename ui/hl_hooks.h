// The calls the shell makes into its neighbours in ui/ and installer/
// (widgets, menus, cursor, the wizard, the movie recorder), gathered in one record that the program's start-up fills. A
// member left null is skipped or takes the plain fallback named beside it,
// so the shell runs, and is tested, without them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct hl_ui_hooks {
  // Widgets: the per-frame text-field list and the key focus.
  void (*clear_fields)() = nullptr;
  void (*clear_focus)() = nullptr;
  // The focused text field takes a key: 1 when it did.
  int (*field_key)(unsigned typed, int code, int flags) = nullptr;
  // Cursor and hover help for the given box.
  void (*hover_help)(int box) = nullptr;
  // Menus: the press and release handlers (the press also clears the popup
  // owner), "a menu is open and the mouse is over another title", closing
  // the open menu, resetting the popup rectangle, drawing bar and menu.
  void (*menu_press)() = nullptr;
  void (*menu_release)() = nullptr;
  int (*menu_over_title)() = nullptr;
  void (*menu_close)() = nullptr;
  void (*menu_reset_popup)() = nullptr;
  void (*menu_draw)() = nullptr;
  void (*menu_init)(int) = nullptr;
  // The corner arrows of the current box (1: pressed look).
  void (*corner_arrows)(int pressed) = nullptr;
  // The wizard's frame; null: the backdrop alone (until the wizard stands).
  void (*wizard_frame)() = nullptr;
  // The movie recorder's step, which presents the frame; null: a plain swap.
  void (*recorder_step)() = nullptr;
  // Frames, strips, panels and buttons for the progress screen and the
  // alert page.
  void (*frame2)(int style, float x, float y, float w, float h, const char* title, float value) = nullptr;
  void (*frame1)(int style, int slot, float x, float y, float w) = nullptr;
  void (*window_bg)(int kind, int style) = nullptr;
  void (*panel)(float bottom, int style, float x, float y, float w, float h, const char* title) = nullptr;
  int (*radio)(float x, float y, int* value, int own, const std::string& label) = nullptr;
  int (*push)(float x, float y, float w, int selected, int mode, const std::string& label,
              const char* second) = nullptr;
  // Reports of an internal error: the memory report with its reason, and
  // the stack crawl appended to an open file.
  void (*mem_dump)(const char* reason) = nullptr;
  void (*stack_crawl)(std::FILE* out) = nullptr;
  // The crash handler and the debug actions.
  void (*crash_install)() = nullptr;
  void (*remote_commands_init)() = nullptr;
};
extern hl_ui_hooks hl_hooks;
