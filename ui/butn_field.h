// Single-line text fields and the key focus: the keyboard layer offers each
// key to the focused field, which queues it and drains the queue when the
// field is drawn; one editing engine state serves the focused field. Cut,
// copy and paste go through the clipboard.
//
//   Fields, focus and the key queue
//   The field widget
#pragma once
#include <string>

// --- [Fields, focus and the key queue] ---------------------------------------
constexpr int BTN_key_queue_size = 64;

// Accept-mask bits: the kinds of key a field takes.
enum {
  BTN_accept_tab = 1,
  BTN_accept_return = 2,
  BTN_accept_erase = 4,
  BTN_accept_escape = 8,
  BTN_accept_moves = 16,
  BTN_accept_letters = 32,
  BTN_accept_digits = 64,
  BTN_accept_plus_minus = 128,
  BTN_accept_printable = 0x100,
  BTN_accept_clipboard = 0x200,
  BTN_accept_other = 0x400,
};
constexpr int BTN_text_field_mask = 0x3F4;

// The shared key queue: four parallel arrays and a count.
struct BTN_key_queue {
  int chars[BTN_key_queue_size] = {};
  int keys[BTN_key_queue_size] = {};
  int flags[BTN_key_queue_size] = {};
  int ids[BTN_key_queue_size] = {};
  int count = 0;
};
extern BTN_key_queue BTN_keys;
// The focused field's id, 0 none.
extern int BTN_focus;

// The kind bit of a key (one of the accept-mask bits).
int BTN_key_kind(int character, int key_code, int flags);
// 1 when the focused field took the key (queued it or moved the focus).
int BTN_field_key(int character, int key_code, int flags);
int BTN_register_field(int field_id, int* chars, int* keys, int* flags, int* ids, int* count, int capacity,
                       int accept_mask, int take_focus);
void BTN_clear_focus();
void BTN_clear_fields();
// Focus, fields, queue and the editing engine's field as at program start.
void BTN_fields_reset();

// --- [The field widget] ------------------------------------------------------
// 1 when this call changed the text (typed, deleted, cut or pasted). The
// text never grows past max_length bytes and is cut on a character boundary.
int BTN_text_field(float x, float y, std::string* text, int max_length, const std::string& label_markup,
                   float width, int take_focus);
