// The text-editing engine: caret, selection and line layout of one text,
// turned by keys, clicks and drags into edits and caret moves. It knows no
// font, storage or drawing: all of that goes through the host's 16
// callbacks. Positions are byte offsets into the host's UTF-8 text.
//
//   Callback table
//   Engine state
//   Operations
//   Adapter for hosts written as a class
#pragma once
#include <vector>

struct EDIT_state;

// --- [Callback table] --------------------------------------------------------
// Rectangles are four floats: left, bottom, right, top (UI units, y up).
struct EDIT_callbacks {
  void (*bounds)(EDIT_state* s, float* out_rect);                       // 0 visible box
  void (*text_bounds)(EDIT_state* s, float* out_rect);                  // 1 laid-out text, scrolled
  void (*content_height)(EDIT_state* s, float height);                  // 2
  void (*set_scroll)(EDIT_state* s, const float* scroll_xy);            // 3
  void (*text_range)(EDIT_state* s, const char** begin, const char** end);  // 4
  void (*replace)(EDIT_state* s, int from, int to, const char* begin, const char* end);  // 5
  float (*line_height)(EDIT_state* s);                                  // 6
  float (*measure)(EDIT_state* s, const char* begin, const char* end);  // 7
  int (*fit_forward)(EDIT_state* s, const char* begin, const char* end, float width);   // 8
  int (*fit_backward)(EDIT_state* s, const char* begin, const char* end, float width);  // 9
  void (*draw_text)(EDIT_state* s, const char* begin, const char* end, float x, float y);  // 10
  void (*draw_selection)(EDIT_state* s, const float* rect);             // 11 zero width: caret
  const char* (*next_word)(EDIT_state* s, const char* p, const char* end);  // 12
  const char* (*next_char)(EDIT_state* s, const char* p);               // 13
  int (*next_char_offset)(EDIT_state* s, int offset);                   // 14
  int (*prev_char_offset)(EDIT_state* s, int offset);                   // 15
};

// --- [Engine state] ----------------------------------------------------------
struct EDIT_state {
  EDIT_callbacks cb{};
  void* host = nullptr;
  std::vector<int> line_starts;  // entry 0 is always 0 once laid out
  int sel_start = 0;
  int sel_end = 0;
  int caret_at_end = 1;  // 1: the caret is the selection's end
  float column = -1.0f;  // remembered caret column of vertical moves
};

// --- [Operations] ------------------------------------------------------------
// The state belongs to the host; EDIT_destroy frees it.
EDIT_state* EDIT_create(const EDIT_callbacks& cb, void* host);
void EDIT_destroy(EDIT_state* s);

void EDIT_reset(EDIT_state* s);
void EDIT_draw(EDIT_state* s, int draw_caret);
// Key codes: 8 backspace, 28 left, 29 right, 30 up, 31 down; anything else
// replaces the selection by that byte. extend: Shift is held.
void EDIT_key(EDIT_state* s, unsigned char code, int extend);
void EDIT_insert(EDIT_state* s, int count, const char* bytes, int extend);
void EDIT_click(EDIT_state* s, float x, float y, int extend);
void EDIT_drag(EDIT_state* s, float x, float y);
// An edit made by the host; the selection moves along with the text.
void EDIT_replace(EDIT_state* s, int from, int to, const char* begin, const char* end);
void EDIT_get_selection(EDIT_state* s, int* start, int* end);
void EDIT_set_selection(EDIT_state* s, int start, int end);
void EDIT_scroll_to_caret(EDIT_state* s);

int EDIT_line_of(EDIT_state* s, int offset);
int EDIT_hit_test(EDIT_state* s, float x, float y);
int EDIT_vertical_move(EDIT_state* s, int offset, int direction, float* column);
int EDIT_line_length(EDIT_state* s, const char* p, const char* end, float width);
void EDIT_relayout(EDIT_state* s);

// --- [Adapter for hosts written as a class] ----------------------------------
// A host object whose 16 operations are virtual, in slot order; the state's
// host pointer must point to it (as EDIT_host*).
class EDIT_host {
 public:
  virtual ~EDIT_host() = default;
  virtual void bounds(float* out_rect) = 0;
  virtual void text_bounds(float* out_rect) = 0;
  virtual void content_height(float height) = 0;
  virtual void set_scroll(const float* scroll_xy) = 0;
  virtual void text_range(const char** begin, const char** end) = 0;
  virtual void replace(int from, int to, const char* begin, const char* end) = 0;
  virtual float line_height() = 0;
  virtual float measure(const char* begin, const char* end) = 0;
  virtual int fit_forward(const char* begin, const char* end, float width) = 0;
  virtual int fit_backward(const char* begin, const char* end, float width) = 0;
  virtual void draw_text(const char* begin, const char* end, float x, float y) = 0;
  virtual void draw_selection(const float* rect) = 0;
  virtual const char* next_word(const char* p, const char* end) = 0;
  virtual const char* next_char(const char* p) = 0;
  virtual int next_char_offset(int offset) = 0;
  virtual int prev_char_offset(int offset) = 0;
};
extern const EDIT_callbacks EDIT_host_callbacks;
