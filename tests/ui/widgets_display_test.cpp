// Text fields, key focus, the option popup and the menu layer, driven
// frame by frame through ui_state and the key offer, drawn into a hidden
// window; the clipboard is the real one.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "os/os_gl.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "ui/butn.h"
#include "ui/butn_field.h"
#include "ui/butn_popup.h"
#include "ui/hl_boxes.h"
#include "ui/hl_keys.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"
#include "test_support.h"
#include "display_window.h"

namespace {

struct Widgets : widget_window_test {
  void SetUp() override {
    widget_window_test::SetUp();
    if (!ready()) return;
    test_alerts().clear();
    ui_state = ui_state_rec();
    mbar_init(1);
    menu_bar = menu_bar_rec{menu_bar.menus};
    BTN_fields_reset();
  }
  void TearDown() override {
    for (const test_alert& a : test_alerts()) ADD_FAILURE() << "alert: " << a.line1 << " / " << a.line2;
    test_alerts().clear();
    BTN_fields_reset();
    ui_state = ui_state_rec();
  }
  // One frame of a page with one field; keys are offered before it, as the
  // window procedure does.
  int frame(std::string& text, const std::vector<std::array<int, 3>>& keys = {}, int max_len = 100) {
    for (auto& k : keys) BTN_field_key(k[0], k[1], k[2] | vlrm_DownFlag);
    BTN_clear_fields();
    return BTN_text_field(100, 100, &text, max_len, "Name", 200, 1);
  }
};

constexpr int C = vlrm_ControlFlag;

TEST_F(Widgets, TypingIntoAField) {
  struct {
    const char* name;
    std::string before;
    std::vector<std::array<int, 3>> keys;
    std::string clipboard;
    std::string after;
    int max_len;
  } cases[] = {
      {"typed letters replace the whole text", "old", {{'Z', 'Z', 0}, {0xE9, 0, 0}}, "", "Zé", 100},
      {"backspace erases one whole character", "", {{'Z', 'Z', 0}, {0xE9, 0, 0}, {8, 8, 0}}, "", "Z", 100},
      {"delete, home, end and control letters insert nothing", "",
       {{'a', 'A', 0}, {127, 46, 0}, {0, 36, 0}, {0, 35, 0}, {1, 'A', C}, {'b', 'B', C}}, "", "a", 100},
      {"paste makes one line", "", {{0x16, 'V', C}}, "a\r\nb\tc\nd\x01", "a b c d", 100},
      {"cut takes the selection", "keep", {{0x18, 'X', C}}, "", "", 100},
      {"the length cut never splits a character", "", {{0x16, 'V', C}}, "abcé", "abc", 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    os_clipboard_set_text(c.clipboard);
    std::string text = c.before;
    frame(text);  // registers and takes the focus, whole text selected
    frame(text, c.keys, c.max_len);
    EXPECT_EQ(c.after, text);
  }
}

// Every press clears the focus before the pages run; the pressed field takes
// it back and its click must land where the scrolled text is shown.
TEST_F(Widgets, PressInAScrolledFieldTypesWhereItLands) {
  std::string text;
  frame(text);
  for (int half = 0; half < 2; ++half) {
    std::vector<std::array<int, 3>> digits;
    for (int i = 0; i < 50; ++i) digits.push_back({'0' + i % 10, '0' + i % 10, 0});
    frame(text, digits);
  }
  ASSERT_EQ(100u, text.size());
  ui_state.mouse_x = 200, ui_state.mouse_y = 103;  // the middle of the field
  ui_state.mouse_went_down = 1;
  BTN_clear_focus();
  frame(text);
  ui_state.mouse_went_down = 0;
  frame(text, {{'X', 'X', 0}}, 200);
  const size_t at = text.find('X');
  ASSERT_NE(std::string::npos, at);
  // The view ends with the last digit: its middle shows the last few dozen.
  EXPECT_GT(at, 60u);
  EXPECT_LT(at, 100u);
}

// However long the name (up to its limit), it stays on one line and the
// field shows the part beside the caret.
TEST_F(Widgets, ALongNameShowsItsEndBesideTheCaret) {
  display_pixel_projection();
  auto field_pixels = [&](std::string& text) {
    glClear(GL_COLOR_BUFFER_BIT);
    frame(text, {}, 255);
    return display_read(100, 96, 200, 12);
  };
  std::string text;
  frame(text);
  const std::vector<unsigned char> caret_only = field_pixels(text);
  for (int typed = 0; typed < 240; typed += 30)  // the key queue holds one frame's keys
    frame(text, std::vector<std::array<int, 3>>(30, {'e', 'E', 0}), 255);
  ASSERT_EQ(240u, text.size());
  const std::vector<unsigned char> shown = field_pixels(text);
  int differing = 0;
  for (size_t i = 0; i < shown.size(); i += 4)
    differing += std::abs(shown[i] - caret_only[i]) + std::abs(shown[i + 1] - caret_only[i + 1]) > 60;
  EXPECT_GT(differing, 150);
}

TEST_F(Widgets, CopyPutsTheSelectionOnTheClipboard) {
  std::string text = "Привет";
  frame(text);
  frame(text, {{3, 'C', C}});
  std::string clip;
  ASSERT_TRUE(os_clipboard_get_text(clip));
  EXPECT_EQ("Привет", clip);
  EXPECT_EQ("Привет", text);
}

TEST_F(Widgets, FocusAndTheKeyOffer) {
  std::string a = "a", b = "b";
  BTN_text_field(10, 10, &a, 10, "", 50, 0);
  BTN_text_field(10, 40, &b, 10, "", 50, 0);
  EXPECT_EQ(0, BTN_focus);
  EXPECT_EQ(1, BTN_field_key(9, VLRM_VK_TAB, vlrm_DownFlag));  // no focus: the first field
  EXPECT_EQ(10 * 8192 + 10, BTN_focus);
  EXPECT_EQ(1, BTN_field_key(9, VLRM_VK_TAB, vlrm_DownFlag));
  EXPECT_EQ(10 * 8192 + 40, BTN_focus);
  EXPECT_EQ(1, BTN_field_key(9, VLRM_VK_TAB, vlrm_DownFlag));  // wraps round
  EXPECT_EQ(10 * 8192 + 10, BTN_focus);
  EXPECT_EQ(1, BTN_field_key(9, VLRM_VK_TAB, vlrm_DownFlag | vlrm_ShiftFlag));
  EXPECT_EQ(10 * 8192 + 40, BTN_focus);
  for (int code : {VLRM_VK_RETURN, VLRM_VK_ENTER, VLRM_VK_ESCAPE}) EXPECT_EQ(0, BTN_field_key(code, code, 8));
  EXPECT_EQ(0, BTN_keys.count);
  ui_box.id = 994;
  EXPECT_EQ(0, BTN_field_key('x', 'X', 8));
  ui_box.id = 0;
  // A full queue drops keys instead of writing past its arrays.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(1, BTN_field_key('x', 'X', 8));
  EXPECT_EQ(BTN_key_queue_size, BTN_keys.count);
}

TEST_F(Widgets, PopupOpensWithoutChangingTheSetting) {
  ui_box.height = 380;
  int os = 7;
  const std::string items = "Macintosh-Windows-Linux-Everything";
  EXPECT_FALSE(BTN_popup(300, 20, &os, items, "OS", '-'));
  EXPECT_EQ(3, os);  // kept inside the list
  // Press on the strip: the list opens and stays open for several frames,
  // laid out inside the box, while the bound value stays.
  ui_state.mouse_x = 310, ui_state.mouse_y = 23, ui_state.mouse_went_down = 1;
  for (int f = 0; f < 6; ++f) {
    BTN_popup(300, 20, &os, items, "OS", '-');
    ui_state.mouse_went_down = 0;
    EXPECT_EQ(3, os);
    EXPECT_EQ(mbar_popup_slot, menu_bar.open);
  }
  const menu_rec& m = menu_bar.menus[mbar_popup_slot];
  for (const menu_item& it : m.items) EXPECT_GE(it.y1, 0);
  // Picking "Windows" is what changes it.
  ui_state.mouse_x = 300, ui_state.mouse_y = float(m.items[1].y1 + 4);
  EXPECT_EQ(1, mbar_item_at());
  EXPECT_TRUE(BTN_popup(300, 20, &os, items, "OS", '-'));
  EXPECT_EQ(1, os);
  EXPECT_EQ(-1, menu_bar.open);
}

TEST_F(Widgets, PopupRowsBorderChoosesTheUpperRow) {
  mbar_popup(200, 300, 60, {"a", "b", "c"}, 1);
  const menu_rec& m = menu_bar.menus[mbar_popup_slot];
  ui_state.mouse_x = 200, ui_state.mouse_y = m.items[0].y1;  // border of rows 0 and 1
  menu_bar.popup_owner = 42;
  EXPECT_EQ(1, mbar_item_at());
  EXPECT_EQ(0, menu_bar.chosen_item);
  EXPECT_EQ(42, menu_bar.chosen_owner);
}

TEST_F(Widgets, UntitledMenusDoNotSwallowPresses) {
  ui_state.mouse_x = 0, ui_state.mouse_y = 0, ui_state.mouse_went_down = 1;
  mbar_press();
  EXPECT_EQ(-1, menu_bar.open);
  EXPECT_EQ(1, ui_state.mouse_went_down);
}

}  // namespace
