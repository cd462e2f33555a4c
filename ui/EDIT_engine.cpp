// The text-editing engine.
//
//   Small helpers  (text length, clamp, swap rule)
//   Layout  line lengths, relayout, line of an offset
//   Hit test and vertical moves
//   Keys, typing, clicks, drags and host edits
//   Drawing and scrolling
//   Adapter for hosts written as a class
#include "ui/EDIT_engine.h"

#include <algorithm>
#include <cmath>

// --- [Small helpers] ---------------------------------------------------------
namespace {

// Asks the host for its text range and gives 0 bytes when either pointer is null or the end does
// not lie after the start, so callers can clamp against the result without checks of their own.
int text_length(EDIT_state* s) {
  const char* b = nullptr;
  const char* e = nullptr;
  s->cb.text_range(s, &b, &e);
  return (b && e && e > b) ? int(e - b) : 0;
}

// A null or reversed range becomes an empty string literal, so callers can subtract the two
// pointers and index from the start without checking; the end pointer is handed back only when
// asked for.
const char* text_begin(EDIT_state* s, const char** end = nullptr) {
  const char* b = nullptr;
  const char* e = nullptr;
  s->cb.text_range(s, &b, &e);
  if (!b || !e || e < b) b = e = "";
  if (end) *end = e;
  return b;
}

// Clamps both ends to [0, len] but does not order them, so callers run swap_rule first; e.g. with
// len 5, sel_end 9 becomes 5 and sel_start -2 becomes 0.
void clamp_selection(EDIT_state* s) {
  int len = text_length(s);
  s->sel_end = std::min(len, std::max(0, s->sel_end));
  s->sel_start = std::min(len, std::max(0, s->sel_start));
}

// Swapping the ends also flips which end holds the caret, so the caret stays at the same offset:
// start 7, end 3, caret at end becomes start 3, end 7, caret at start, and the caret is still at
// 3.
void swap_rule(EDIT_state* s) {
  if (s->sel_end < s->sel_start) {
    std::swap(s->sel_start, s->sel_end);
    s->caret_at_end = 1 - s->caret_at_end;
  }
}

// A reference to whichever end holds the caret; writing through it moves the caret and leaves the
// other end as the anchor.
int& caret_end(EDIT_state* s) { return s->caret_at_end ? s->sel_end : s->sel_start; }

// Bytes of line i: from its start to the next start, or to the text's end.
int line_end(EDIT_state* s, int i, int len) {
  return i + 1 < int(s->line_starts.size()) ? s->line_starts[i + 1] : len;
}

// An empty or reversed range measures 0 without calling the host.
float width_of(EDIT_state* s, const char* text, int from, int to) {
  if (to <= from) return 0.0f;
  return s->cb.measure(s, text + from, text + to);
}

bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// The state is allocated with new and must be released with EDIT_destroy; the host pointer is kept
// only to be handed back to the callbacks.
EDIT_state* EDIT_create(const EDIT_callbacks& cb, void* host) {
  EDIT_state* s = new EDIT_state;
  s->cb = cb;
  s->host = host;
  return s;
}

void EDIT_destroy(EDIT_state* s) { delete s; }

// --- [Layout] ----------------------------------------------------------------
int EDIT_line_length(EDIT_state* s, const char* p, const char* end, float width) {
  // Takes whitespace and then a word in turn, adding up their measured widths, until the next word
  // would pass the width or a line break is met; the whitespace before a word that does not fit
  // stays on this line.
  int length = 0;
  float acc = 0.0f;
  while (p < end) {
    const char* q = p;
    // A line break at p is left unskipped so the check below can end the line on it.
    if (*p != '\r' && *p != '\n') {
      while (q < end && is_white((unsigned char)*q)) {
        const char* n = s->cb.next_char(s, q);
        // A host next_char that does not advance falls back to one byte, and the step never runs
        // past end.
        q = (n > q) ? std::min(n, end) : q + 1;
      }
    }
    length += int(q - p);
    if (q >= end) return length;
    // The line break belongs to the line it ends, so the next line starts after it.
    if (*q == '\n' || *q == '\r') return length + 1;
    const char* r = s->cb.next_word(s, q, end);
    if (r <= q) r = q + 1;  // a host that does not advance must not stall us
    if (r > end) r = end;
    acc += s->cb.measure(s, p, q) + s->cb.measure(s, q, r);
    // At least 1 is returned so that relayout always advances, even when the very first word is
    // wider than the width.
    if (acc > width) return std::max(length, 1);
    length += int(r - q);
    p = r;
  }
  return length;
}

// Rebuilds line_starts by laying out one line after another at the text area's width, reusing the
// vector's storage, then reports the height of all lines to the host.
void EDIT_relayout(EDIT_state* s) {
  float t[4];
  s->cb.text_bounds(s, t);
  float w = t[2] - t[0];
  const char* end = nullptr;
  const char* b = text_begin(s, &end);
  // Empty text still gets one line starting at 0, so EDIT_line_of and drawing always have a line.
  if (s->line_starts.empty()) s->line_starts.push_back(0);
  s->line_starts[0] = 0;
  size_t n = 1;
  const char* p = b;
  while (p < end) {
    int len = EDIT_line_length(s, p, end, w);
    // A zero-length line would repeat forever, so layout stops there.
    if (len <= 0) break;
    p += len;
    // No start is recorded at the very end of the text, so text ending in a line break gets no
    // extra empty line.
    if (p >= end) break;
    int off = int(p - b);
    if (n < s->line_starts.size())
      s->line_starts[n] = off;
    else
      s->line_starts.push_back(off);
    ++n;
  }
  // Drops stale entries left over from a longer previous layout.
  s->line_starts.resize(n);
  s->cb.content_height(s, float(n) * s->cb.line_height(s));
}

void EDIT_reset(EDIT_state* s) { EDIT_relayout(s); }

// Binary search: an offset equal to a line start belongs to that line, and one between two starts
// belongs to the earlier one. With starts {0, 5, 9}: 5 gives 1, 7 gives 1, 12 gives 2, and a
// negative offset gives 0. It returns -1 only when there is no layout.
int EDIT_line_of(EDIT_state* s, int offset) {
  const std::vector<int>& ls = s->line_starts;
  if (ls.empty()) return -1;
  auto it = std::lower_bound(ls.begin(), ls.end(), offset);
  if (it == ls.end()) return int(ls.size()) - 1;
  int i = int(it - ls.begin());
  if (*it == offset) return i;
  return std::max(0, i - 1);
}

// --- [Hit test and vertical moves] -------------------------------------------
namespace {
// Offset in line i that lies a width w from the line's start.
int fit_in_line(EDIT_state* s, int i, float w) {
  const char* end = nullptr;
  const char* b = text_begin(s, &end);
  int len = int(end - b);
  // Expects i to be a valid line index; the host's answer is clamped to the line's byte count, so
  // the offset never leaves the line.
  int from = s->line_starts[i];
  int to = line_end(s, i, len);
  int n = s->cb.fit_forward(s, b + from, b + to, w);
  return from + std::min(std::max(n, 0), to - from);
}
}  // namespace

int EDIT_hit_test(EDIT_state* s, float x, float y) {
  float t[4];
  s->cb.text_bounds(s, t);
  float h = s->cb.line_height(s);
  x = std::min(std::max(x, t[0]), t[2]);
  int count = int(s->line_starts.size());
  float fl = h > 0 ? std::floor((t[3] - y) / h) : 0.0f;
  if (fl < 0) return 0;
  if (fl >= float(count)) return text_length(s);
  return fit_in_line(s, int(fl), x - t[0]);
}

// A column of -1 means none has been kept. The first vertical move records the caret's width from
// its line start, and later moves reuse it, so passing through a short line returns to the same
// column. Moving past the first line gives 0 and past the last gives the text length.
int EDIT_vertical_move(EDIT_state* s, int offset, int direction, float* column) {
  int line = EDIT_line_of(s, offset);
  if (line < 0) return 0;
  if (*column == -1.0f) {
    const char* b = text_begin(s);
    *column = width_of(s, b, s->line_starts[line], offset);
  }
  int target = line + direction;
  if (target < 0) return 0;
  if (target >= int(s->line_starts.size())) return text_length(s);
  return fit_in_line(s, target, *column);
}

// --- [Keys, typing, clicks, drags and host edits] ----------------------------
void EDIT_key(EDIT_state* s, unsigned char code, int extend) {
  // Only codes 30 and 31 move vertically, so only they keep the remembered column.
  if (code != 30 && code != 31) s->column = -1.0f;
  bool has_sel = s->sel_start < s->sel_end;
  switch (code) {
    // Erases the selection, or else the character before the caret; at offset 0 it returns before
    // relayout and scrolling.
    case 8:
      if (has_sel) {
        s->cb.replace(s, s->sel_start, s->sel_end, nullptr, nullptr);
        s->sel_end = s->sel_start;
      } else if (s->sel_start > 0) {
        int from = std::max(0, s->cb.prev_char_offset(s, s->sel_start));
        s->cb.replace(s, from, s->sel_start, nullptr, nullptr);
        s->sel_start = s->sel_end = from;
      } else {
        return;  // nothing to erase: no scroll either
      }
      break;
    // 28 and 29 step one character back or forward, and 30 and 31 step one line up or down. With
    // extend only the caret end moves. Without extend, an existing selection collapses to its
    // start (28, 30) or its end (29, 31) with no further move.
    case 28:
    case 29:
    case 30:
    case 31: {
      if (extend) {
        int& c = caret_end(s);
        if (code == 28) c = s->cb.prev_char_offset(s, c);
        else if (code == 29) c = s->cb.next_char_offset(s, c);
        else c = EDIT_vertical_move(s, c, code == 30 ? -1 : 1, &s->column);
      } else if (has_sel) {
        if (code == 28 || code == 30) s->sel_end = s->sel_start;
        else s->sel_start = s->sel_end;
      } else {
        int c = s->sel_start;
        if (code == 28) c = s->cb.prev_char_offset(s, c);
        else if (code == 29) c = s->cb.next_char_offset(s, c);
        else c = EDIT_vertical_move(s, c, code == 30 ? -1 : 1, &s->column);
        s->sel_start = s->sel_end = c;
      }
      // Moving the caret past the anchor reverses the ends, and the swap puts them back in order
      // before clamping.
      swap_rule(s);
      clamp_selection(s);
      EDIT_scroll_to_caret(s);
      return;
    }
    default: {
      // Any other code is inserted as a single byte in place of the selection, and the caret goes
      // after it.
      char byte = char(code);
      s->cb.replace(s, s->sel_start, s->sel_end, &byte, &byte + 1);
      s->sel_start = s->sel_end = s->sel_start + 1;
      break;
    }
  }
  // The text has changed, so the layout is rebuilt before clamping and scrolling, which read
  // line_starts.
  EDIT_relayout(s);
  s->caret_at_end = 1;
  clamp_selection(s);
  EDIT_scroll_to_caret(s);
}

void EDIT_insert(EDIT_state* s, int count, const char* bytes, int extend) {
  // A single byte goes through EDIT_key, so a byte of 8 or 28 to 31 acts as a key instead of being
  // inserted.
  if (count == 1 && bytes) {
    EDIT_key(s, (unsigned char)bytes[0], extend);
    return;
  }
  // A negative count, or bytes missing for a positive count, changes nothing; a count of 0 just
  // deletes the selection.
  if (count < 0 || (count > 0 && !bytes)) return;
  s->column = -1.0f;
  if (count == 0)
    s->cb.replace(s, s->sel_start, s->sel_end, nullptr, nullptr);
  else
    s->cb.replace(s, s->sel_start, s->sel_end, bytes, bytes + count);
  s->sel_start = s->sel_end = s->sel_start + count;
  s->caret_at_end = 1;
  EDIT_relayout(s);
  clamp_selection(s);
  EDIT_scroll_to_caret(s);
}

void EDIT_click(EDIT_state* s, float x, float y, int extend) {
  s->column = -1.0f;
  int h = EDIT_hit_test(s, x, y);
  // With extend, a hit before the start moves the start and puts the caret there; any other hit
  // moves the end.
  if (!extend) {
    s->sel_start = s->sel_end = h;
    s->caret_at_end = 1;
  } else if (h < s->sel_start) {
    s->sel_start = h;
    s->caret_at_end = 0;
  } else {
    s->sel_end = h;
    s->caret_at_end = 1;
  }
  swap_rule(s);
  clamp_selection(s);
  EDIT_scroll_to_caret(s);
}

void EDIT_drag(EDIT_state* s, float x, float y) {
  s->column = -1.0f;
  // Only the caret end follows the pointer, so the anchor from the click stays fixed while
  // dragging.
  caret_end(s) = EDIT_hit_test(s, x, y);
  swap_rule(s);
  clamp_selection(s);
  EDIT_scroll_to_caret(s);
}

void EDIT_replace(EDIT_state* s, int from, int to, const char* begin, const char* end) {
  // A range outside the text would have the host write outside its string.
  int len = text_length(s);
  from = std::min(len, std::max(0, from));
  to = std::min(len, std::max(0, to));
  if (to < from) std::swap(from, to);
  // The selection is shifted by delta before the host edits. For example, selection 4..6 with
  // range 2..8 replaced by two bytes gives delta -4; the end falls to 2, before the start, so both
  // collapse to max(4 - 4, 2) = 2. A selection lying wholly after the range just moves by delta,
  // and one starting before from is left for the clamp.
  int n = (begin && end && end > begin) ? int(end - begin) : 0;
  int delta = n - (to - from);
  if (s->sel_start >= to) {
    s->sel_start += delta;
    s->sel_end += delta;
  } else if (s->sel_start >= from) {
    s->sel_end += delta;
    if (s->sel_end < s->sel_start) {
      s->sel_start += delta;
      if (s->sel_start < from) s->sel_start = from;
      s->sel_end = s->sel_start;
    }
  }
  if (n == 0)
    s->cb.replace(s, from, to, nullptr, nullptr);
  else
    s->cb.replace(s, from, to, begin, end);
  // Unlike the key and insert paths, a host edit does not scroll to the caret.
  EDIT_relayout(s);
  swap_rule(s);
  clamp_selection(s);
}

void EDIT_get_selection(EDIT_state* s, int* start, int* end) {
  // A null out-pointer is skipped.
  if (start) *start = s->sel_start;
  if (end) *end = s->sel_end;
}

void EDIT_set_selection(EDIT_state* s, int start, int end) {
  // Reversed ends are put in order with the caret flipped: setting (8, 3) gives 3..8 with
  // caret_at_end inverted.
  s->sel_start = start;
  s->sel_end = end;
  swap_rule(s);
  clamp_selection(s);
}

// --- [Drawing and scrolling] -------------------------------------------------
void EDIT_draw(EDIT_state* s, int draw_caret) {
  float b[4], t[4];
  s->cb.bounds(s, b);
  s->cb.text_bounds(s, t);
  float h = s->cb.line_height(s);
  if (h <= 0) return;
  const char* tend = nullptr;
  const char* text = text_begin(s, &tend);
  int len = int(tend - text);
  int count = int(s->line_starts.size());
  int first = std::max(0, int(std::floor((t[3] - b[3]) / h)));
  int last = std::min(count, int(std::ceil((t[3] - b[1]) / h)));
  auto band_bottom = [&](int i) { return t[3] - float(i + 1) * h; };
  auto band_top = [&](int i) { return t[3] - float(i) * h; };

  // The selection is drawn before the text so the text lies on top. A line holding the start
  // begins its rectangle at the start, a line holding the end stops at the end, and lines between
  // them fill the width. The last line counts as holding any offset at or after its start.
  int st = s->sel_start, en = s->sel_end;
  if (st < en) {
    for (int i = first; i < last && s->line_starts[i] < en; ++i) {
      int ls = s->line_starts[i], le = line_end(s, i, len);
      bool holds_start = st >= ls && (st < le || i == count - 1);
      bool holds_end = en >= ls && (en < le || i == count - 1);
      float r[4] = {t[0], band_bottom(i), t[2], band_top(i)};
      if (holds_start) {
        r[0] = t[0] + width_of(s, text, ls, st);
        if (holds_end) r[2] = t[0] + width_of(s, text, ls, en);
      } else if (holds_end) {
        r[2] = t[0] + width_of(s, text, ls, en);
      } else if (ls < st) {
        continue;  // before the selection
      }
      s->cb.draw_selection(s, r);
    }
  }
  for (int i = first; i < last; ++i) {
    int ls = s->line_starts[i], le = line_end(s, i, len);
    s->cb.draw_text(s, text + ls, text + le, t[0], band_bottom(i));
  }
  if (draw_caret && st == en) {
    for (int i = first; i < last; ++i) {
      int ls = s->line_starts[i], le = line_end(s, i, len);
      // An offset equal to the text length has no line holding it by range, so it is placed on the
      // last line. The caret is drawn as a zero-width rectangle through draw_selection.
      if ((ls <= st && st < le) || (i == count - 1 && st == len)) {
        float x = t[0] + width_of(s, text, ls, st);
        float r[4] = {x, band_bottom(i), x, band_top(i)};
        s->cb.draw_selection(s, r);
        break;
      }
    }
  }
}

void EDIT_scroll_to_caret(EDIT_state* s) {
  float b[4], t[4];
  s->cb.bounds(s, b);
  s->cb.text_bounds(s, t);
  float h = s->cb.line_height(s);
  int caret = caret_end(s);
  int line = EDIT_line_of(s, caret);
  if (line < 0) return;
  const char* text = text_begin(s);
  float x = t[0] + width_of(s, text, s->line_starts[line], caret);
  // With the caret at the end, y is the top of the caret's line band; with it at the start, y is
  // the band's bottom.
  float y = t[3] - float(line + 1 - s->caret_at_end) * h;
  // The scroll offset is taken as the bounds' origin minus the text area's origin. The new offset
  // brings x and y just onto the nearest edge, and the host is called only when the offset
  // changes.
  float cur[2] = {b[0] - t[0], b[1] - t[1]};
  float nw[2] = {cur[0], cur[1]};
  if (x < b[0]) nw[0] = x - t[0];
  else if (x > b[2]) nw[0] = x - t[0] - (b[2] - b[0]);
  if (y < b[1]) nw[1] = y - t[1];
  else if (y > b[3]) nw[1] = y - t[1] - (b[3] - b[1]);
  if (nw[0] != cur[0] || nw[1] != cur[1]) s->cb.set_scroll(s, nw);
}

// --- [Adapter for hosts written as a class] ----------------------------------
namespace {
// Valid only when the state was created with an EDIT_host object as its host pointer.
EDIT_host* H(EDIT_state* s) { return static_cast<EDIT_host*>(s->host); }
}  // namespace

// Each entry forwards to the EDIT_host method of the same name; the initializer is positional, so
// the order must follow the fields of EDIT_callbacks.
const EDIT_callbacks EDIT_host_callbacks = {
    [](EDIT_state* s, float* r) { H(s)->bounds(r); },
    [](EDIT_state* s, float* r) { H(s)->text_bounds(r); },
    [](EDIT_state* s, float h) { H(s)->content_height(h); },
    [](EDIT_state* s, const float* xy) { H(s)->set_scroll(xy); },
    [](EDIT_state* s, const char** b, const char** e) { H(s)->text_range(b, e); },
    [](EDIT_state* s, int f, int t, const char* b, const char* e) { H(s)->replace(f, t, b, e); },
    [](EDIT_state* s) { return H(s)->line_height(); },
    [](EDIT_state* s, const char* b, const char* e) { return H(s)->measure(b, e); },
    [](EDIT_state* s, const char* b, const char* e, float w) { return H(s)->fit_forward(b, e, w); },
    [](EDIT_state* s, const char* b, const char* e, float w) { return H(s)->fit_backward(b, e, w); },
    [](EDIT_state* s, const char* b, const char* e, float x, float y) { H(s)->draw_text(b, e, x, y); },
    [](EDIT_state* s, const float* r) { H(s)->draw_selection(r); },
    [](EDIT_state* s, const char* p, const char* e) { return H(s)->next_word(p, e); },
    [](EDIT_state* s, const char* p) { return H(s)->next_char(p); },
    [](EDIT_state* s, int o) { return H(s)->next_char_offset(o); },
    [](EDIT_state* s, int o) { return H(s)->prev_char_offset(o); },
};
