// The editing engine driven by key, click and drag scripts over a host with
// fixed-width glyphs (10 units per character, lines 10 high).
#include "ui/EDIT_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct mono_host : EDIT_host {
  std::string text;
  float wrap = 1000;      // width of the text bounds
  float box_w = 1000;     // width of the visible box
  float box_h = 30;       // three lines visible
  float scroll[2] = {0, 0};
  int scroll_calls = 0;
  std::vector<std::vector<float>> rects;  // drawn selection/caret rectangles
  std::vector<std::string> lines;         // drawn texts

  // A UTF-8 continuation byte has 10 in its top two bits. chars counts only lead bytes, so "é"
  // (two bytes) measures 10, like "a".
  static bool cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  int chars(const char* b, const char* e) {
    int n = 0;
    for (; b < e; ++b) n += !cont(*b);
    return n;
  }
  void bounds(float* r) override { r[0] = 0, r[1] = -box_h, r[2] = box_w, r[3] = 0; }
  // A scroll of 50 in x puts the text's left edge at -50, so a caret at text x 100 is drawn at box
  // x 50.
  void text_bounds(float* r) override {
    r[0] = -scroll[0], r[1] = -box_h - scroll[1], r[2] = wrap - scroll[0], r[3] = -scroll[1];
  }
  void content_height(float) override {}
  void set_scroll(const float* xy) override { scroll[0] = xy[0], scroll[1] = xy[1], ++scroll_calls; }
  void text_range(const char** b, const char** e) override { *b = text.data(), *e = text.data() + text.size(); }
  // The range check is an assertion, so an out-of-range call fails the test and leaves the text
  // unchanged. A null b deletes from..to.
  void replace(int from, int to, const char* b, const char* e) override {
    ASSERT_TRUE(from >= 0 && from <= to && to <= int(text.size())) << from << ".." << to;
    text.replace(from, to - from, b ? std::string(b, e) : std::string());
  }
  float line_height() override { return 10; }
  float measure(const char* b, const char* e) override { return 10.0f * chars(b, e); }
  // Takes whole characters while the glyph's middle (x + 5) still fits in w, and returns bytes,
  // not characters. For w 21: 5 and 15 fit, 25 does not, so 2 is returned; this is how click(21,
  // -5) lands on offset 2.
  int fit_forward(const char* b, const char* e, float w) override {
    const char* p = b;
    for (float x = 0; p < e;) {
      const char* n = next_char(p);
      if (x + 5 > w) break;  // nearer the left edge of the glyph
      x += 10, p = n;
    }
    return int(p - b);
  }
  int fit_backward(const char*, const char*, float) override { return 0; }
  void draw_text(const char* b, const char* e, float, float) override { lines.emplace_back(b, e); }
  void draw_selection(const float* r) override { rects.push_back({r[0], r[1], r[2], r[3]}); }
  // Skips any blanks, then the run of non-blanks, so p ends just after the next word.
  const char* next_word(const char* p, const char* e) override {
    while (p < e && isspace(static_cast<unsigned char>(*p))) ++p;
    while (p < e && !isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
  }
  // Steps over the lead byte, then over any continuation bytes that follow it.
  const char* next_char(const char* p) override {
    ++p;
    while (cont(*p)) ++p;
    return p;
  }
  // Past the end this returns o + 1, and at 0 prev_char_offset returns -1, so the engine can tell
  // when a step leaves the text.
  int next_char_offset(int o) override {
    if (o >= int(text.size())) return o + 1;
    return int(next_char(text.data() + o) - text.data());
  }
  // Walks back to the lead byte. For "aé" from 3: offset 2 is a continuation byte, offset 1 is the
  // lead, so 1 is returned and backspace removes both bytes.
  int prev_char_offset(int o) override {
    if (o <= 0) return -1;
    --o;
    while (o > 0 && cont(text[o])) --o;
    return o;
  }
};

struct EditEngine : ::testing::Test {
  mono_host host;
  EDIT_state* s = nullptr;
  // Builds the engine over host.text, resets it, and then sets the selection, in that order.
  void start(const std::string& text, int a = 0, int b = 0) {
    host.text = text;
    s = EDIT_create(EDIT_host_callbacks, &host);
    EDIT_reset(s);
    EDIT_set_selection(s, a, b);
  }
  void TearDown() override { EDIT_destroy(s); }
  // The third value is caret_at_end; 0 means the caret sits at sel_start.
  std::vector<int> sel() { return {s->sel_start, s->sel_end, s->caret_at_end}; }
};

// One step of a script: a key (code, shift), a click, a drag or typed bytes.
struct step {
  // 'K' is a shifted key, made by skey.
  char kind;  // 'k' key, 'c' click, 'e' extend click, 'd' drag, 'i' insert
  int code = 0;
  float x = 0, y = 0;
  std::string bytes;
};
step key(int c) { return {'k', c, 0, 0, {}}; }
step skey(int c) { return {'K', c, 0, 0, {}}; }
step click(float x, float y) { return {'c', 0, x, y, {}}; }
step xclick(float x, float y) { return {'e', 0, x, y, {}}; }
step drag(float x, float y) { return {'d', 0, x, y, {}}; }
step ins(const std::string& b) { return {'i', 0, 0, 0, b}; }

struct script_case {
  const char* name;
  std::string text;
  int start, end;
  std::vector<step> steps;
  std::string want_text;
  std::vector<int> want_sel;  // start, end, caret-at-end
};

TEST_F(EditEngine, Scripts) {
  // Worked cases: "abcd\nx\nabcd" from offset 1 goes down to 6 (end of "x") and down again to 8,
  // because the remembered column 1 is restored. A left step in between drops that column, giving
  // 7. An extend click at x 11 maps to offset 1, before the start 3, so the start moves and the
  // caret is at the start.
  const std::vector<script_case> cases = {
      {"backspace at 0 does nothing", "abc", 0, 0, {key(8)}, "abc", {0, 0, 1}},
      {"backspace deletes a whole UTF-8 character", "aé", 3, 3, {key(8)}, "a", {1, 1, 1}},
      {"backspace deletes the selection", "hello", 1, 4, {key(8)}, "ho", {1, 1, 1}},
      {"shift+left selects backwards", "abc", 2, 2, {skey(28)}, "abc", {1, 2, 0}},
      {"shift+left then shift+right collapses", "abc", 2, 2, {skey(28), skey(29)}, "abc", {2, 2, 0}},
      {"left collapses to the start", "abcdef", 1, 4, {key(28)}, "abcdef", {1, 1, 1}},
      {"right collapses to the end", "abcdef", 1, 4, {key(29)}, "abcdef", {4, 4, 1}},
      {"right steps over a UTF-8 character", "é!", 0, 0, {key(29)}, "é!", {2, 2, 1}},
      {"right at the end stays at the end", "ab", 2, 2, {key(29)}, "ab", {2, 2, 1}},
      {"left at 0 stays at 0", "ab", 0, 0, {key(28)}, "ab", {0, 0, 1}},
      {"typing replaces the selection", "hello", 1, 4, {key('X')}, "hXo", {2, 2, 1}},
      {"a control code is inserted as a byte", "ab", 1, 1, {key(13)}, "a\rb", {2, 2, 1}},
      {"insert places several bytes", "ad", 1, 1, {ins("bc")}, "abcd", {3, 3, 1}},
      {"insert of nothing deletes the selection", "abcd", 1, 3, {ins("")}, "ad", {1, 1, 1}},
      {"up from the first line goes to 0", "abc\ndef", 2, 2, {key(30)}, "abc\ndef", {0, 0, 1}},
      {"down from the last line goes to the end", "abc\ndef", 5, 5, {key(31)}, "abc\ndef", {7, 7, 1}},
      {"down keeps the column", "abc\ndef", 2, 2, {key(31)}, "abc\ndef", {6, 6, 1}},
      {"column survives a short line", "abcd\nx\nabcd", 1, 1, {key(31), key(31)}, "abcd\nx\nabcd", {8, 8, 1}},
      {"another key forgets the column", "abcd\nx\nabcd", 1, 1, {key(31), key(28), key(31)}, "abcd\nx\nabcd",
       {7, 7, 1}},
      {"shift+down extends by a line", "abc\ndef", 1, 1, {skey(31)}, "abc\ndef", {1, 5, 1}},
      {"click places the caret", "abcdef", 0, 0, {click(21, -5)}, "abcdef", {2, 2, 1}},
      {"click above the text goes to 0", "abc", 2, 2, {click(10, 5)}, "abc", {0, 0, 1}},
      {"click below the text goes to the end", "abc", 0, 0, {click(10, -25)}, "abc", {3, 3, 1}},
      {"click left of the text clamps to the start", "abc", 2, 2, {click(-50, -5)}, "abc", {0, 0, 1}},
      {"extend click before the start moves it", "abcdef", 3, 5, {xclick(11, -5)}, "abcdef", {1, 5, 0}},
      {"extend click after moves the end", "abcdef", 1, 2, {xclick(41, -5)}, "abcdef", {1, 4, 1}},
      {"drag moves the caret end", "abcdef", 0, 0, {click(11, -5), drag(41, -5)}, "abcdef", {1, 4, 1}},
      {"drag back past the anchor swaps", "abcdef", 0, 0, {click(31, -5), drag(11, -5)}, "abcdef", {1, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh host and engine, so no scroll, column or selection carries
    // over from the case before.
    if (s) EDIT_destroy(s);
    host = mono_host();
    start(c.text, c.start, c.end);
    for (const step& st : c.steps) {
      switch (st.kind) {
        case 'k': EDIT_key(s, static_cast<unsigned char>(st.code), 0); break;
        // The third argument is shift for keys and extend for clicks.
        case 'K': EDIT_key(s, static_cast<unsigned char>(st.code), 1); break;
        case 'c': EDIT_click(s, st.x, st.y, 0); break;
        case 'e': EDIT_click(s, st.x, st.y, 1); break;
        case 'd': EDIT_drag(s, st.x, st.y); break;
        case 'i': EDIT_insert(s, int(st.bytes.size()), st.bytes.data(), 0); break;
      }
    }
    EXPECT_EQ(c.want_text, host.text);
    EXPECT_EQ(c.want_sel, sel());
  }
}

// Backspace at 0 changes nothing, so set_scroll must not be called at all.
TEST_F(EditEngine, BackspaceAtStartDoesNotScroll) {
  start("abc");
  EDIT_key(s, 8, 0);
  EXPECT_EQ(0, host.scroll_calls);
}

// line_starts holds the byte offset of each drawn line; wrap sets the width of the text bounds.
TEST_F(EditEngine, Layout) {
  struct {
    std::string text;
    float wrap;
    std::vector<int> starts;
  } cases[] = {
      {"", 100, {0}},
      {"abc\n", 100, {0}},           // no empty last line after a final LF
      {"ab\ncd", 100, {0, 3}},
      {"ab\r\ncd", 100, {0, 3, 4}},  // CR LF: a line holding only the LF
      {"abcdefgh", 55, {0, 1, 2, 3}},  // one word wider than the wrap: cut by bytes until it fits
      {"aa bb cc", 35, {0, 3, 6}},     // blank stays on its line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (s) EDIT_destroy(s);
    host = mono_host();
    host.wrap = c.wrap;
    start(c.text);
    EXPECT_EQ(c.starts, s->line_starts);
  }
}

TEST_F(EditEngine, EmptyTextDrawsTheCaretInTheTopBand) {
  start("");
  EDIT_draw(s, 1);
  ASSERT_EQ(1u, host.rects.size());
  // With no text, the caret is a zero-width rectangle at x 0 covering the first line's band, y -10
  // to 0.
  EXPECT_EQ((std::vector<float>{0, -10, 0, 0}), host.rects[0]);
}

TEST_F(EditEngine, DrawsSelectionAcrossLines) {
  // Offsets 1..9 run from after "a" to after "g". The first band runs from x 10 to the wrap edge
  // 1000, the middle band is full, and the last ends at x 10. Each drawn line keeps its LF.
  start("abc\ndef\nghi", 1, 9);
  EDIT_draw(s, 1);
  ASSERT_EQ(3u, host.rects.size());  // no caret with a selection
  EXPECT_EQ((std::vector<float>{10, -10, 1000, 0}), host.rects[0]);
  EXPECT_EQ((std::vector<float>{0, -20, 1000, -10}), host.rects[1]);
  EXPECT_EQ((std::vector<float>{0, -30, 10, -20}), host.rects[2]);
  EXPECT_EQ((std::vector<std::string>{"abc\n", "def\n", "ghi"}), host.lines);
}

TEST_F(EditEngine, ScrollsTheCaretExactlyToTheEdge) {
  // With a box 50 wide, the caret at x 10 after one right step is still visible. A caret at offset
  // 10 (x 100) needs a scroll of exactly 50, and a click far to the left clamps to offset 0 and
  // scrolls back to 0.
  host.box_w = 50;
  start("abcdefghij");
  EDIT_key(s, 29, 0);
  EXPECT_EQ(0, host.scroll_calls);  // still inside
  EDIT_set_selection(s, 10, 10);
  EDIT_scroll_to_caret(s);
  EXPECT_EQ(50.0f, host.scroll[0]);  // x 100 brought to the right edge 50
  EDIT_click(s, -100, -5, 0);
  EXPECT_EQ(0.0f, host.scroll[0]);
}

TEST_F(EditEngine, ReplaceClampsItsRangeAndMovesTheSelection) {
  start("hello world", 6, 11);
  // Replacing five bytes with two shifts the later selection 6..11 back by 3, to 3..8.
  EDIT_replace(s, 0, 5, "HI", "HI" + 2);
  EXPECT_EQ("HI world", host.text);
  EXPECT_EQ((std::vector<int>{3, 8, 1}), sel());
  // 999 is clamped to the text end, 8, so "rld" becomes "!".
  EDIT_replace(s, 5, 999, "!", "!" + 1);  // past the end: up to the end
  EXPECT_EQ("HI wo!", host.text);
  // -7 is clamped to 0 and null bytes delete, so only the first two bytes go. The selection is
  // only checked to stay within the new length, 4.
  EDIT_replace(s, -7, 2, nullptr, nullptr);
  EXPECT_EQ(" wo!", host.text);
  EXPECT_LE(s->sel_end, 4);
}

}  // namespace
