// The install engine's questions: the changed-file question (box 996) and
// the two-choice confirmation (box 997).
//
//   The shared loop
//   The changed-file question
//   The two-choice confirmation
#include "ui/hl_questions.h"

#include <functional>

#include "engine/install_plan.h"
#include "graphics/OGL_back_tex.h"
#include "platform/services.h"
#include "ui/OGL_font.h"
#include "ui/butn.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"

// --- [The shared loop] -------------------------------------------------------
namespace {

// modal_loop compares ui_box_id with these ids on every pass, so each question can tell when other
// code has switched the box away.
constexpr int ask_box = 996;
constexpr int confirm_box = 997;

// Returns the translation by value so it can be passed straight into drawing and button calls.
std::string tr(const char* english) {
  std::string out;
  LANG_translate(out, english);
  return out;
}

// Every button of both questions passes the same fixed arguments 0, 1 and "-", and any nonzero
// result counts as a click.
int push(float x, float y, float w, const std::string& label) { return BTN_push(x, y, w, 0, 1, label, "-"); }

// draw returns the button's result, or -1 while none was clicked.
int modal_loop(int box, const std::function<int()>& draw) {
  set_ui_box(box);
  for (;;) {
    // Another box took over, so the box is left as it is and the answer is 3, the same as a
    // cancel.
    if (ui_box_id != box) return 3;
    // A window closed meanwhile must not leave the program waiting here.
    if (quit_requested) {
      set_ui_box(0);
      return 3;
    }
    // Backdrop and window frame come first so the caller's text and buttons lie on top. Events are
    // pumped only after the frame is drawn.
    OGL_draw_backdrop();
    BTN_window(1, 24);
    int r = draw();
    // Any answer of 0 or more closes the box before returning, which is why draw uses -1 and not 0
    // for no click yet.
    if (r >= 0) {
      set_ui_box(0);
      return r;
    }
    hl_event_pump();
  }
}

}  // namespace

// --- [The changed-file question] ---------------------------------------------
int ask_modified_file(const std::string& path, bool deleting) {
  return modal_loop(ask_box, [&]() -> int {
    const float wrap = ui_box.width - 40;
    // OGL_draw_string returns where its text ended. Each block is placed 10 units below the last,
    // so a path that wraps onto several lines pushes the closing sentence down. The wrap width
    // leaves a 20-unit margin on each side.
    float y = OGL_draw_string(slot_label_text, 20, 110,
                              tr(deleting ? "I am about to DELETE:" : "I am about to install:"), wrap, 0, 0);
    y = OGL_draw_string(slot_label_text, 20, y - 10, path, wrap, 0, 0);
    OGL_draw_string(slot_label_text, 20, y - 10,
                    tr(deleting ? "because we no longer use this file, but it appears you have modified it. "
                                  "What to do?"
                                : "but it appears you have modified this file. What to do?"),
                    wrap, 0, 0);
    // Buttons are checked in order and the first click decides. 1 and 2 act on this file, 4 and 5
    // on every changed file of the folder, 3 cancels.
    if (push(90, 40, 160, tr(deleting ? "DELETE THE OLD FILE" : "OVERWRITE THE OLD FILE"))) return 1;
    if (push(90, 20, 160, tr("KEEP THE OLD FILE"))) return 2;
    if (push(310, 40, 280,
             tr(deleting ? "DELETE EVERY OLD FILE IN THIS DIRECTORY" : "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY")))
      return 4;
    if (push(310, 20, 280, tr("KEEP EVERY OLD FILE IN THIS DIRECTORY"))) return 5;
    if (push(590, 20, 220, tr("CANCEL THE WHOLE INSTALLATION!"))) return 3;
    return -1;
  });
}

// --- [The two-choice confirmation] -------------------------------------------
int confirm_two_choices(const std::string& question, const std::string& first_label,
                        const std::string& first_text, const std::string& second_label,
                        const std::string& second_text) {
  return modal_loop(confirm_box, [&]() -> int {
    const float w = ui_box.width;
    OGL_draw_string(slot_label_text, 20, 160, question, w - 40, 0, 0);
    // The texts start at x 150, to the right of the 100-wide buttons centred at x 96, and wrap 60
    // units short of the box's right edge.
    OGL_draw_string(slot_label_text, 150, 53, first_text, w - 210, 0, 0);
    OGL_draw_string(slot_label_text, 150, 28, second_text, w - 210, 0, 0);
    // The second button answers 0, which modal_loop still treats as a finished answer.
    if (push(96, 56, 100, first_label)) return 1;
    if (push(96, 31, 100, second_label)) return 0;
    return -1;
  });
}

// Only the changed-file question is registered; confirm_two_choices is called directly.
void hl_questions_install() { set_install_question(ask_modified_file); }
