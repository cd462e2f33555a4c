// Label markup, label breaking and the hover help box's place: the parts of
// the widgets that need no OpenGL.
#include <gtest/gtest.h>

#include "graphics/OGL_window.h"
#include "test_support.h"
#include "ui/butn.h"
#include "ui/hl_cursor.h"

// Among the rows, the last "|" splits the label from the second part, so a "{" or an earlier "|"
// before it stays in the label, and a "{" with no later "|" starts the help.
TEST(Butn, SplitLabelMarkup) {
  struct row {
    const char* markup;
    const char *label, *second, *help;
  } rows[] = {
      {"Install Name:", "Install Name:", "", ""},
      {"Beta{Get beta versions", "Beta", "", "Get beta versions"},
      {"|Log installer actions. Turn this on to output the installer file downloads and stuff to the file log.txt.",
       "", "Log installer actions. Turn this on to output the installer file downloads and stuff to the file log.txt.", ""},
      {"| Log", "", "Log", ""},
      {"a  | b", "a ", "b", ""},
      {"Label|Right{Help text", "Label", "Right", "Help text"},
      {"A { help", "A", "", "help"},
      {"x|y|z", "x|y", "z", ""},
      {"a{b|c", "a{b", "c", ""},
      {"", "", "", ""},
  };
  for (const row& r : rows) {
    // Each output starts as "old", so every row checks that the split overwrites all three
    // strings, even where a part comes out empty.
    std::string label = "old", second = "old", help = "old";
    BTN_split_label(r.markup, label, second, help);
    EXPECT_EQ(label, r.label) << r.markup;
    EXPECT_EQ(second, r.second) << r.markup;
    EXPECT_EQ(help, r.help) << r.markup;
  }
}

// A pair of zeros means no break; "Destination/Folder" gives 12 and 12, so a slash or hyphen stays
// on the first line and no byte is skipped, while a space is dropped ("Install" is 7 bytes,
// "Name:" starts at 8).
TEST(Butn, LabelBreaksNearTheMiddle) {
  struct row {
    const char* text;
    int alignment;
    size_t first_len, second_start;
  } rows[] = {
      {"Install Name:", 0, 7, 8},       // "Install" above "Name:"
      {"Install Name:", 2, 7, 8},
      {"Install Name:", 1, 0, 0},       // centred labels never break
      {"Short label", 0, 0, 0},         // within 12 bytes
      {"Destination/Folder", 2, 12, 12},
      {"a-bcdefghijklmnop", 0, 2, 2},
      {"Abcdefghijklmnop", 0, 0, 0},    // nowhere to break
      {"abcdefghijklm ", 0, 0, 0},      // the second line would be empty
  };
  for (const row& r : rows) {
    const BTN_label_break b = BTN_find_label_break(r.text, r.alignment);
    EXPECT_EQ(b.first_len, r.first_len) << r.text;
    EXPECT_EQ(b.second_start, r.second_start) << r.text;
  }
}

// The test writes the client size and panel offsets of the global OGL_screen, so the fixture
// restores the whole record afterwards.
class HoverLayout : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = OGL_screen; }
  void TearDown() override { OGL_screen = saved_; }
  OGL_screen_rec saved_;
};

TEST_F(HoverLayout, BoxStaysInsideTheWindow) {
  struct row {
    size_t bytes;
    float panel_x, panel_y, mouse_x, mouse_y;
    float left, bottom, height;
  } rows[] = {
      {120, 0, 0, 500, 300, 85, 315, 60},      // 120 / 50 * 10 + 20 = 40, raised to 60
      {3000, 0, 0, 500, 100, 85, 115, 300},    // cut to 300
      {600, 0, 0, 500, 100, 85, 115, 140},
      {10, 0, 0, 100, 300, 10, 315, 60},       // near the left edge
      {10, 0, 0, 500, 590, 85, 520, 60},       // near the top
      {10, 190, 170, 0, 0, -180, 15, 60},      // alert box offset
      {10, 190, 170, 700, 500, 200, 350, 60},  // right and top bounds in the box
      {size_t(1) << 40, 0, 0, 500, 100, 85, 115, 300},
  };
  // The clamps in the rows are worked against this 800 x 600 client: the box's top stays at or
  // below 580 and its left edge at or past 10, in window points.
  OGL_screen.client_width = 800;
  OGL_screen.client_height = 600;
  for (const row& r : rows) {
    OGL_screen.panel_x = r.panel_x;
    OGL_screen.panel_y = r.panel_y;
    // Results come back relative to the panel: with a panel at (190, 170) and the mouse at (0, 0),
    // the left edge clamps to window point 10, which is 10 - 190 = -180.
    const hover_box b = hover_help_layout(r.bytes, r.mouse_x, r.mouse_y);
    EXPECT_FLOAT_EQ(b.left, r.left) << r.bytes << " at " << r.mouse_x << "," << r.mouse_y;
    EXPECT_FLOAT_EQ(b.bottom, r.bottom) << r.bytes << " at " << r.mouse_x << "," << r.mouse_y;
    EXPECT_FLOAT_EQ(b.height, r.height) << r.bytes;
  }
}
