// The clipboard over the recording window backend.
#include "ui/hl_clipboard.h"

#include <gtest/gtest.h>

#include "os/os_window.h"

namespace {

// Tests use the recording backend; TearDown puts the real one back for the tests that run later.
struct Clipboard : ::testing::Test {
  os_replay replay;
  void SetUp() override { os_window_use_replay(&replay); }
  void TearDown() override { os_window_use_real(); }
};

TEST_F(Clipboard, TextRoundTrips) {
  for (std::string text : {"", "plain", "Zé – “Привет”", "line\nbreak"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(clip_put_text(text));
    // The entry holds one byte more than size(), which counts UTF-8 bytes, not letters: "plain"
    // gives 6.
    EXPECT_EQ(int(text.size()) + 1, clip_data_size(0));
    std::string back = "untouched";
    ASSERT_TRUE(clip_get_text(back));
    EXPECT_EQ(text, back);
  }
}

TEST_F(Clipboard, NoTextLeavesTheStringAlone) {
  replay.clipboard_has_text = false;
  std::string s = "kept";
  EXPECT_FALSE(clip_get_text(s));
  EXPECT_EQ("kept", s);
  EXPECT_EQ(0, clip_data_size(0));
  EXPECT_EQ(0, clip_data_size(5));  // no such entry
}

TEST_F(Clipboard, ReadOfAnotherSizeFails) {
  ASSERT_TRUE(clip_put_text("abc"));
  char buf[8] = {};
  // A read must ask for the entry's exact size: "abc" is held as 4 bytes, so 3 fails and 4
  // succeeds.
  EXPECT_FALSE(clip_read(0, 3, buf));
  EXPECT_TRUE(clip_read(0, 4, buf));
  EXPECT_STREQ("abc", buf);
}

}  // namespace
