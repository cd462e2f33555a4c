// Text fields, key focus, the option popup and the menu layer, driven
// frame by frame through ui_state and the key offer, drawn into a hidden
// window; the clipboard is the real one.
#include <gtest/gtest.h>

#include <array>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_png.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include <GL/gl.h>
#include "os/os_gl.h"
#include "os/os_window.h"
#include "platform/FILE_globals.h"
#include "ui/butn.h"
#include "ui/butn_field.h"
#include "ui/butn_popup.h"
#include "ui/hl_boxes.h"
#include "ui/hl_event.h"
#include "ui/hl_keys.h"
#include "ui/hl_questions.h"
#include "ui/mbar.h"
#include "ui/widget_label.h"
#include "test_support.h"

namespace {

bool g_have_window = false;

struct Widgets : ::testing::Test {
  static void SetUpTestSuite() {
    OGL_window.hidden = 1;
    OGL_screen.window_width = 800;
    OGL_screen.window_height = 600;
    os_register_class("V-System", hl_window_proc);  // as the start-up does: presses reach the shell
    g_have_window = os_gl_init() && OGL_create_window(0) == 1;
    if (!g_have_window) return;
    ogl_caps.OGL_setup_extensions();  // texture limits for the font atlas
    // The frames of fields and buttons come from the interface atlas.
    reno.init();
    tex_manager.init();
    int size = 0;
    auto* bytes = static_cast<const unsigned char*>(GUI_find_resource("RESOURCE:interface.png", &size));
    TEX_image_desc desc;
    unsigned char* pixels = scratch_image.pixels;
    if (!bytes || !TEX_decode_png("interface", bytes, bytes + size, &pixels, scratch_image_bytes, GL_RGBA, 0, 0,
                                  0, 0, &desc, nullptr)) {
      g_have_window = false;
      return;
    }
    scratch_image.width = desc.width;
    scratch_image.height = desc.height;
    tex_manager.load(0, BTN_tex_interface, 0x80242, 2, "scratch_array-interface");
  }
  static void TearDownTestSuite() {
    if (g_have_window) OGL_destroy_window(0);
  }
  void SetUp() override {
    if (!g_have_window) GTEST_SKIP() << "no display: " << os_gl_last_error();
    ASSERT_TRUE(os_gl_make_current(OGL_window.context[0]));
    test_alerts().clear();
    ui_state = ui_state_rec();
    ui_box.id = 0;
    ui_box.width = 800, ui_box.height = 600;
    mbar_init(1);
    menu_bar = menu_bar_rec{menu_bar.menus};
    BTN_clear_focus();
    BTN_clear_fields();
    BTN_keys = BTN_key_queue();
  }
  void TearDown() override {
    for (const test_alert& a : test_alerts()) ADD_FAILURE() << "alert: " << a.line1 << " / " << a.line2;
    test_alerts().clear();
    BTN_clear_focus();
    BTN_clear_fields();
    BTN_keys = BTN_key_queue();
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

// Posts a press at panel point (x, y) of the question box to the window's
// queue; the question's frame hands it to the window procedure.
void post_press(int box, float x, float y) {
  const ui_box_spec spec = ui_box_lookup(box);
  const float left = ui_box_offset(OGL_screen.client_width, spec.width, 1.0f);
  const float bottom = ui_box_offset(OGL_screen.client_height, spec.height, 1.0f);
  const unsigned px = static_cast<unsigned>(left + x);
  const unsigned py = static_cast<unsigned>(static_cast<float>(OGL_screen.client_height) - (bottom + y));
  os_post_message(OGL_window.handle[0], WM_MOUSEMOVE, 0, os_make_lparam(px, py));
  os_post_message(OGL_window.handle[0], WM_LBUTTONDOWN, 1, os_make_lparam(px, py));
}

TEST_F(Widgets, QuestionsAnswerWithTheClickedButton) {
  struct {
    int kind;        // 0 installing, 1 deleting, 2 two choices
    float x, y;      // the button's centre; x < 0: the window is closed
    int want;
  } cases[] = {
      {1, 90, 40, 1}, {0, 90, 40, 1}, {0, 90, 20, 2}, {1, 310, 40, 4},
      {0, 310, 20, 5}, {0, 590, 20, 3}, {2, 96, 56, 1}, {2, 96, 31, 0},
      {2, -1, 0, 3}, {0, -1, 0, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.x << "," << c.y);
    for (os_msg m; os_peek_message(m);) {
    }
    quit_requested = 0;
    if (c.x < 0) os_post_message(OGL_window.handle[0], WM_CLOSE, 0, 0);
    else post_press(c.kind == 2 ? 997 : 996, c.x, c.y);
    int r = c.kind == 2 ? confirm_two_choices("Cancel?", "Yes", "stop it", "No", "go on")
                        : ask_modified_file("/x/y.txt", c.kind == 1);
    EXPECT_EQ(c.want, r);
    EXPECT_EQ(0, ui_box_id);
  }
  quit_requested = 0;
}

TEST_F(Widgets, LabelMarkup) {
  struct {
    std::string markup, label, second, help;
  } cases[] = {
      {"Proxy | port { help", "Proxy", "port", "help"},
      {"|on the right", "", "on the right", ""},
      {"a  |  b", "a ", " b", ""},
      {"plain{tip", "plain", "", "tip"},
  };
  for (auto& c : cases) {
    widget_label l = widget_split_label(c.markup);
    EXPECT_EQ(c.label, l.label) << c.markup;
    EXPECT_EQ(c.second, l.second) << c.markup;
    EXPECT_EQ(c.help, l.help) << c.markup;
  }
}

}  // namespace
