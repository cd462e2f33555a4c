// Text fields and the key focus.
//
//   Field list, focus and the key queue
//   The key offer
//   The engine's host  the focused field
//   The field widget
#include "ui/butn_field.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_draw.h"
#include "graphics/OGL_scissor.h"
#include "platform/FILE_globals.h"
#include "ui/EDIT_engine.h"
#include "ui/butn.h"
#include "ui/OGL_font.h"
#include "ui/hl_boxes.h"
#include "ui/hl_clipboard.h"
#include "ui/hl_cursor.h"
#include "ui/hl_keys.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

// --- [Field list, focus and the key queue] -----------------------------------
BTN_key_queue BTN_keys;
// Set by a field that takes the focus and by Tab; BTN_field_key drops it back to 0 when no
// registered field carries this id.
int BTN_focus = 0;

namespace {

// One entry per field registered since the list was last cleared; BTN_text_field hands in pointers
// into the shared BTN_keys arrays, and only id and mask are read back here.
struct field_rec {
  int id;
  int* chars;
  int* keys;
  int* flags;
  int* ids;
  int* count;
  int capacity;
  int mask;
};
// Kept in registration order, which is the order Tab walks; a field registered twice has two
// entries, and field_index finds the first.
std::vector<field_rec> fields;

// Linear search by id; -1 when the id is not registered.
int field_index(int id) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].id == id) return int(i);
  return -1;
}

// Drops emptied entries and those of fields that no longer hold the focus,
// keeping the order of the rest.
void compact_queue(int keep_id) {
  BTN_key_queue& q = BTN_keys;
  int n = 0;
  // Stops at the array size even if count is larger.
  for (int i = 0; i < q.count && i < BTN_key_queue_size; ++i) {
    // An entry stays only when its id is non-zero and equals keep_id, so with keep_id 0 (no focus)
    // every entry goes.
    if (q.ids[i] == 0 || q.ids[i] != keep_id) continue;
    q.chars[n] = q.chars[i], q.keys[n] = q.keys[i], q.flags[n] = q.flags[i], q.ids[n] = q.ids[i];
    ++n;
  }
  // The freed tail is zeroed so it reads as empty entries.
  for (int i = n; i < BTN_key_queue_size; ++i) q.chars[i] = q.keys[i] = q.flags[i] = q.ids[i] = 0;
  q.count = n;
}

}  // namespace

void forget_engine_field();
void drop_engine_text();

// Returns 1 when this field holds the focus after the call; a later field registering with
// take_focus takes the focus from an earlier one in the same frame.
int BTN_register_field(int field_id, int* chars, int* keys, int* flags, int* ids, int* count, int capacity,
                       int accept_mask, int take_focus) {
  fields.push_back({field_id, chars, keys, flags, ids, count, capacity, accept_mask});
  if (take_focus) BTN_focus = field_id;
  return BTN_focus == field_id ? 1 : 0;
}

// The engine keeps its field, selection and scroll: a press that gives the
// focus straight back must hit-test the text as it is shown.
void BTN_clear_focus() {
  BTN_focus = 0;
  drop_engine_text();
}
void BTN_clear_fields() { fields.clear(); }

void BTN_fields_reset() {
  BTN_focus = 0;
  fields.clear();
  // A default-built queue has all four arrays zeroed and count 0.
  BTN_keys = BTN_key_queue();
  forget_engine_field();
}

// --- [The key offer] ---------------------------------------------------------
int BTN_key_kind(int ch, int code, int flags) {
  // Key codes are tested before characters, so Tab, Return, erase and Escape win whatever
  // character comes with them; codes 33 to 40 count as moves.
  if (code == VLRM_VK_TAB) return BTN_accept_tab;
  if (code == VLRM_VK_RETURN || code == VLRM_VK_ENTER) return BTN_accept_return;
  if (code == VLRM_VK_BACK || code == VLRM_VK_DELETE) return BTN_accept_erase;
  if (code == VLRM_VK_ESCAPE) return BTN_accept_escape;
  if (code >= 33 && code <= 40) return BTN_accept_moves;
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return BTN_accept_letters;
  if (ch >= '0' && ch <= '9') return BTN_accept_digits;
  if (ch == '+' || ch == '-') return BTN_accept_plus_minus;
  // Bytes and code points from 128 up count as printable.
  if ((ch >= 32 && ch < 127) || ch >= 128) return BTN_accept_printable;
  // Reached only when the character is not printable, e.g. ch 22 with code 'V' and Control gives
  // the clipboard bit, while Control with a printable ch counts as printable.
  if ((flags & vlrm_ControlFlag) && (code == 'V' || code == 'C' || code == 'X')) return BTN_accept_clipboard;
  return BTN_accept_other;
}

int BTN_field_key(int ch, int code, int flags) {
  // While box 994 (the alert page's box in hl_alert) is current, no field takes keys.
  if (ui_box_id == 994) return 0;
  const bool tab_down = code == VLRM_VK_TAB && !(flags & vlrm_UpFlag);
  if (BTN_focus != 0 && field_index(BTN_focus) < 0) BTN_focus = 0;
  if (BTN_focus == 0) {
    // A Tab going down with nothing focused focuses the first registered field; a Tab coming up is
    // not taken.
    if (tab_down && !fields.empty()) {
      BTN_focus = fields[0].id;
      return 1;
    }
    return 0;
  }
  const field_rec& f = fields[size_t(field_index(BTN_focus))];
  if (!(f.mask & BTN_accept_tab) && tab_down) {
    int i = field_index(BTN_focus), n = int(fields.size());
    // Tab steps forward, Shift+Tab back, wrapping: with 3 fields and i 0, Shift gives (0 + 3 - 1)
    // % 3 = 2.
    i = (flags & vlrm_ShiftFlag) ? (i + n - 1) % n : (i + 1) % n;
    BTN_focus = fields[size_t(i)].id;
    return 1;
  }
  // A key kind outside the field's mask is refused with 0 so the caller can use it;
  // BTN_text_field_mask leaves out Tab, Return, Escape and other keys. Key-up events are queued
  // too.
  if (!(f.mask & BTN_key_kind(ch, code, flags))) return 0;
  BTN_key_queue& q = BTN_keys;
  // Keys left by a field that lost the focus make room; a queue still full
  // of keys for this field drops the new one.
  if (q.count >= BTN_key_queue_size) compact_queue(BTN_focus);
  // A dropped key still reports 1: it counts as taken by the field.
  if (q.count >= BTN_key_queue_size) return 1;
  q.chars[q.count] = ch, q.keys[q.count] = code, q.flags[q.count] = flags, q.ids[q.count] = BTN_focus;
  ++q.count;
  return 1;
}

// --- [The engine's host] -----------------------------------------------------
namespace {

struct field_host {
  int x = 0, y = 0;  // y is the field's y minus 1
  std::string* text = nullptr;
  int width = 0;
  float scroll[2] = {0, 0};
  int changed = 0;
  int field = 0;  // the field the engine state belongs to
};
field_host host;
// One engine state serves every field; it is made on the first BTN_text_field call and freed
// through EDIT_destroy.
std::unique_ptr<EDIT_state, void (*)(EDIT_state*)> engine(nullptr, EDIT_destroy);

}  // namespace

// With host.field 0 the next focused field counts as newly focused and gets its scroll and
// selection reset.
void forget_engine_field() {
  host.field = 0;
  host.text = nullptr;
  host.scroll[0] = host.scroll[1] = 0;
}
// The string may go with its page; the focused field hands it in again.
void drop_engine_text() { host.text = nullptr; }

namespace {

// Without a text handed in, callbacks read and write a static empty string instead of following a
// null pointer.
std::string& text_of() {
  static std::string none;
  return host.text ? *host.text : none;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void h_bounds(EDIT_state*, float* r) {
  // An 11-unit box from host.y - 2, i.e. the field's y - 3: for y 100 it spans 97 to 108, the same
  // rows as the scissor in BTN_text_field.
  r[0] = float(host.x), r[1] = float(host.y - 2), r[2] = float(host.x + host.width), r[3] = float(host.y - 2 + 11);
}
void h_text_bounds(EDIT_state* s, float* r) {
  h_bounds(s, r);
  r[0] -= host.scroll[0], r[2] -= host.scroll[0], r[1] -= host.scroll[1], r[3] -= host.scroll[1];
  // One line never wraps: a fixed margin would let a long name wrap onto a
  // second line the field never shows.
  const std::string& t = text_of();
  r[2] += 1024 + OGL_range_width(t.data(), t.data() + t.size());
}
// The field has a fixed single-line height, so height reports are ignored.
void h_height(EDIT_state*, float) {}
void h_scroll(EDIT_state*, const float* xy) { host.scroll[0] = xy[0], host.scroll[1] = xy[1]; }
void h_range(EDIT_state*, const char** b, const char** e) {
  std::string& t = text_of();
  *b = t.data(), *e = t.data() + t.size();
}
void h_replace(EDIT_state*, int from, int to, const char* b, const char* e) {
  std::string& t = text_of();
  // An out-of-range replacement is ignored and does not mark the text changed.
  if (from < 0 || to < from || size_t(to) > t.size()) return;
  host.changed = 1;
  // A null or empty replacement is a plain erase.
  if (!b || !e || e <= b)
    t.erase(size_t(from), size_t(to - from));
  else
    t.replace(size_t(from), size_t(to - from), std::string(b, e));
}
float h_line_height(EDIT_state*) { return 11; }
float h_measure(EDIT_state*, const char* b, const char* e) { return OGL_range_width(b, e); }
// Converts the fitted end pointer to a byte count from b.
int h_fit_forward(EDIT_state*, const char* b, const char* e, float w) { return int(OGL_fit_forward(b, e, w) - b); }
int h_fit_backward(EDIT_state*, const char* b, const char* e, float w) { return int(e - OGL_fit_backward(b, e, w)); }
void h_draw_text(EDIT_state*, const char* b, const char* e, float, float) {
  OGL_draw_string(slot_field_text, host.x - host.scroll[0], host.y - host.scroll[1], std::string(b, e), 9999,
                  0, 0);
}
void h_draw_selection(EDIT_state*, const float* r) {
  // A zero-width rectangle is the caret, drawn as a line; any other is a filled selection.
  if (r[0] == r[2]) {
    OGL_draw_line(slot_field_text, ogl_colors.anim_level, r[0], r[1], r[2], r[3]);
    // The caret's alpha pulses: at rest the frame is drawn only here.
    OGL_note_changing_box(r[0], std::min(r[1], r[3]), 0.0f, std::fabs(r[3] - r[1]));
  } else {
    OGL_draw_rect(slot_selection, 1.0f, r[0], r[1], r[2] - r[0], r[3] - r[1]);
  }
}
// Skips blanks, then the word; returns e when the text runs out.
const char* h_next_word(EDIT_state*, const char* p, const char* e) {
  while (p < e && is_blank(*p)) ++p;
  while (p < e && !is_blank(*p)) ++p;
  return p;
}
const char* h_next_char(EDIT_state*, const char* p) {
  const std::string& t = text_of();
  const char* b = t.data();
  const char* e = b + t.size();
  // From the end or past it, the step is one byte further.
  if (p >= e) return p + 1;
  while (p > b && is_cont(*p)) --p;
  ++p;
  while (p < e && is_cont(*p)) ++p;
  return p;
}
int h_next_offset(EDIT_state* s, int o) {
  const std::string& t = text_of();
  // Past the end answers o + 1; negative offsets go to 0.
  if (o >= int(t.size())) return o + 1;
  if (o < 0) return 0;
  return int(h_next_char(s, t.data() + o) - t.data());
}
int h_prev_offset(EDIT_state*, int o) {
  const std::string& t = text_of();
  // At or before the start answers -1; for bytes 61 C3 A9 and o 3, the A9 is a continuation byte,
  // so it answers 1.
  if (o <= 0) return -1;
  if (o > int(t.size())) o = int(t.size()) + 1;
  --o;
  while (o > 0 && is_cont(t[size_t(o)])) --o;
  return o;
}

// Positional initialisation: the order must match the member order of EDIT_callbacks.
const EDIT_callbacks field_callbacks = {h_bounds,       h_text_bounds, h_height,     h_scroll,      h_range,
                                        h_replace,      h_line_height, h_measure,    h_fit_forward, h_fit_backward,
                                        h_draw_text,    h_draw_selection, h_next_word, h_next_char, h_next_offset,
                                        h_prev_offset};

// --- [The field widget] ------------------------------------------------------
std::string utf8_of(int cp) {
  std::string out;
  // Negative values, values past 0x10FFFF and surrogates give an empty string, and take_key then
  // inserts nothing; 0xE9 gives C3 A9.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Pasted text made fit for one line: CR, LF and TAB become blanks (a CR LF
// pair one blank), other control bytes go.
std::string one_line(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The CR of a CR LF pair is skipped and the LF then gives the single blank: a CR LF b becomes
    // a, blank, b.
    if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n' || c == '\t') out += ' ';
    else if (c >= 32 && c != 127) out += char(c);
  }
  return out;
}

// The engine's own control codes: erase and the four moves.
bool engine_code(int ch) { return ch == 8 || (ch >= 28 && ch <= 31); }

void take_key(int ch, int code, int flags) {
  int a = 0, b = 0;
  EDIT_get_selection(engine.get(), &a, &b);
  // Control together with Option/Alt is not a shortcut, so such a key types its character.
  const bool control = (flags & vlrm_ControlFlag) && !(flags & vlrm_OptionAltFlag);
  std::string& t = text_of();
  if (control && code == 'X') {
    if (a < b) {
      clip_put_text(t.substr(size_t(a), size_t(b - a)));
      // Cut copies the selection, then sends code 8 (erase) to remove it; with no selection
      // nothing happens.
      EDIT_key(engine.get(), 8, 0);
    }
  } else if (control && code == 'C') {
    // Copy with no selection puts an empty text on the clipboard.
    clip_put_text(a < b ? t.substr(size_t(a), size_t(b - a)) : std::string());
  } else if (control && code == 'V') {
    std::string pasted;
    if (clip_get_text(pasted)) {
      pasted = one_line(pasted);
      EDIT_insert(engine.get(), int(pasted.size()), pasted.data(), 0);
    }
  } else if (control) {
    // Control with any other key types nothing.
  } else if ((ch >= 32 && ch != 127) || engine_code(ch)) {
    std::string bytes = utf8_of(ch);
    if (!bytes.empty()) EDIT_insert(engine.get(), int(bytes.size()), bytes.data(), flags & vlrm_ShiftFlag);
  }
}

void drain_keys(int id, bool focused) {
  BTN_key_queue& q = BTN_keys;
  for (int i = 0; i < q.count && i < BTN_key_queue_size; ++i) {
    // Entries of other fields, and entries already emptied, are left for their own field or for
    // compaction.
    if (q.ids[i] != id || (q.chars[i] == 0 && q.keys[i] == 0)) continue;
    // Key-up entries, and every entry when the field is not focused, are cleared without being
    // applied.
    if (focused && !(q.flags[i] & vlrm_UpFlag)) take_key(q.chars[i], q.keys[i], q.flags[i]);
    q.chars[i] = q.keys[i] = q.flags[i] = q.ids[i] = 0;
  }
  // Emptied entries go; so do the keys of a field that lost the focus.
  compact_queue(BTN_focus);
}

}  // namespace

int BTN_text_field(float x, float y, std::string* text, int max_length, const std::string& label_markup,
                   float width, int take_focus) {
  if (!text) return 0;
  // The id comes from the truncated position: x 40, y 100 give 40 * 8192 + 100 = 327780, so two
  // fields at the same truncated spot share an id.
  const int id = int(x) * 8192 + int(y);
  if (!engine) engine.reset(EDIT_create(field_callbacks, &host));
  // A press counts only when no menu is open and the mouse went down inside x to x + width and y
  // to y + 8.
  const bool pressed = menu_bar.open == -1 && ui_state.mouse_went_down && ui_state.mouse_x >= x &&
                       ui_state.mouse_x <= x + width && ui_state.mouse_y >= y && ui_state.mouse_y <= y + 8;
  const int focused = BTN_register_field(id, BTN_keys.chars, BTN_keys.keys, BTN_keys.flags, BTN_keys.ids,
                                         &BTN_keys.count, BTN_key_queue_size, BTN_text_field_mask,
                                         pressed || (take_focus && BTN_focus == 0));
  // Cleared on every call so the return value covers this call only.
  host.changed = 0;
  if (focused) {
    host.x = int(x), host.y = int(y) - 1, host.text = text, host.width = int(width);
    // A newly focused field starts unscrolled; focus gained without a press selects the whole
    // text, while a press leaves the selection for EDIT_click to set.
    if (host.field != id) {
      host.scroll[0] = host.scroll[1] = 0;
      if (!pressed) EDIT_set_selection(engine.get(), 0, int(text->size()));
      EDIT_reset(engine.get());
    }
    host.field = id;
    int a = 0, b = 0;
    EDIT_get_selection(engine.get(), &a, &b);
    const int len = int(text->size());
    // The selection may belong to text that changed length outside the engine; it is clamped into
    // range with start <= end, e.g. length 3 and (2, 7) become (2, 3).
    b = std::min(std::max(b, 0), len);
    a = std::min(std::max(a, 0), b);
    engine->sel_start = a, engine->sel_end = b;
    if (ui_state.mouse_went_down)
      EDIT_click(engine.get(), ui_state.mouse_x, ui_state.mouse_y, 0);
    else if (ui_state.button_held)
      EDIT_drag(engine.get(), ui_state.mouse_x, ui_state.mouse_y);
  }
  // Keys are applied only after the engine points at this field's text and position.
  drain_keys(id, focused && host.field == id);

  BTN_frame1(9, x + width / 2 - 2, y + 3, width + 10, 61);
  std::string label, second, help;
  BTN_split_label(label_markup, label, second, help);
  BTN_draw_label(x - 12, y, 0, label, 0);
  BTN_draw_label(x + width + 6, y, 2, second, 0);
  // Clips the text to the field's box, so scrolled or long text never draws outside it.
  OGL_set_scissor(x - 1, y - 3, width + 2, 11);
  if (focused) EDIT_draw(engine.get(), 1);
  else OGL_draw_string(slot_field_text, x, y - 1, *text, 9999, 0, 0);
  OGL_clear_scissor();
  // The help area reaches further above and below than the press area.
  if (ui_state.mouse_x >= x && ui_state.mouse_x <= x + width && ui_state.mouse_y >= y - 5 &&
      ui_state.mouse_y <= y + 15)
    hover_help_text = help;

  // Applied after the keys, so the text may briefly exceed max_length; the cut backs up to a lead
  // byte: max 2 and bytes 61 C3 A9 cut at 1, leaving a.
  if (host.changed && max_length >= 0 && int(text->size()) > max_length) {
    size_t cut = size_t(max_length);
    while (cut > 0 && is_cont((*text)[cut])) --cut;  // never half a character
    text->resize(cut);
    // The engine is reset and the selection reapplied so its state matches the shortened text.
    if (focused) {
      EDIT_reset(engine.get());
      EDIT_set_selection(engine.get(), engine->sel_start, engine->sel_end);
    }
  }
  return host.changed;
}
