// Page texts on a real window: Install's stream lines fill the room above
// the bar, and the install name takes what the page accepts.
#include <gtest/gtest.h>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "installer/pick_destination.h"
#include "installer/prefs_dialog.h"
#include "installer/wizard.h"
#include "platform/services.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/butn_field.h"
#include "ui/ui_state.h"
#include "display_window.h"
#include "test_support.h"

namespace {

class PageTexts : public widget_window_test {
 protected:
  void TearDown() override {
    install_running = 0;
    install_progress = 0.0f;
    server_list.clear(), stream_slots.clear(), install_groups.clear(), retry_groups.clear();
    install_path.clear();
    pick_destination_reset();
    BTN_fields_reset();
    ui_state = {};
    OGL_font_reload(2);
    set_ui_box(0);
    LANG_reset_english();
    reset_shell_services();
  }
};

// A line that fits the page's width is one line: a long server list shows
// as many stream lines as the room holds, in every language.
TEST_F(PageTexts, InstallsStreamLinesFillTheRoomAboveTheBar) {
  if (!ready()) return;
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  install_running = 1;
  install_progress = 0.5f;
  file_record r;
  r.path = "a.txt";
  r.install = 1;
  install_groups = {{r}};  // handed back to streams that rest: nothing ends
  retry_groups = {0};
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    SCOPED_TRACE(lang);
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    stream_slot resting;
    resting.retry_time = frame_clock + 30.0f;
    LANG_translate(resting.slot_error, "Server is not responding normally.");
    server_list.assign(40, {"mirror1.volarix.example", "/d/", ""});
    stream_slots.assign(40, resting);
    page_content page;
    page_install(0, &page);
    const float below =
        OGL_draw_string(slot_label_text, 230.0f, page_text_top, page.text, page_text_width, 0, 0);
    // The last baseline clears the bar; less than a stream line and the
    // count line are left unused.
    const float lines = (page_text_top - below) / 10.0f;
    EXPECT_LE(lines, 27.0f) << page.text;
    EXPECT_GE(lines, 24.0f) << page.text;
  }
}

// The name field stops where a folder name must, on a character boundary.
TEST_F(PageTexts, TheInstallNameFieldTakesWhatThePageAccepts) {
  if (!ready()) return;
  page_content page;
  page_pick_destination(1, &page);
  ui_state.mouse_x = 700.0f, ui_state.mouse_y = 203.0f, ui_state.mouse_went_down = 1;
  page = {};
  page_pick_destination(0, &page);
  ui_state.mouse_went_down = 0;
  std::u32string typed = U"x" + std::u32string(150, U'\u00e9');
  for (size_t at = 0; at < typed.size();) {
    for (int n = 0; n < 60 && at < typed.size(); ++n) ASSERT_EQ(BTN_field_key(int(typed[at++]), 0, 0), 1);
    page = {};
    page_pick_destination(0, &page);
  }
  EXPECT_EQ(page.text.find("Please pick a name"), std::string::npos) << page.text;
  const size_t start = install_path.rfind('/', install_path.size() - 2) + 1;
  const std::string name = install_path.substr(start, install_path.size() - 1 - start);
  std::string want = "Volarix 10 Demox";  // 16 bytes, then 119 whole characters: 255 would split one
  for (int i = 0; i < 119; ++i) want += "\xC3\xA9";
  EXPECT_EQ(name, want);
}

// The proxy labels keep clear of their panel's left edge (at 10) in every
// language, the condensed Russian ones too.
TEST_F(PageTexts, TheProxyLabelsStayInsideTheirPanel) {
  if (!ready()) return;
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    SCOPED_TRACE(lang);
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    ui_state.lang_index = lang;
    OGL_font_reload(2);
    set_ui_box(2);
    display_pixel_projection();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    prefs_proxy_fields();
    const int x0 = static_cast<int>(ui_box.offset_x), y0 = static_cast<int>(ui_box.offset_y) + 14;
    const std::vector<unsigned char> px = display_read(x0, y0, 100, 36);
    int left = 100;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < left; ++x)
        if (px[(size_t(y) * 100 + x) * 4] < 128) left = x;
    EXPECT_GE(left, 16);
    EXPECT_LT(left, 30) << "a label is drawn";
  }
}

}  // namespace
