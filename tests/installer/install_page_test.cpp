// The Install page on a worker held in a known state: the status line of a
// transfer whose length is not known yet, and Finish after a failed install.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "installer/wizard.h"
#include "platform/FILE_globals.h"
#include "platform/error_text.h"
#include "platform/services.h"
#include "test_support.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/hl_event.h"

namespace {

class InstallPage : public ::testing::Test {
 protected:
  // A running install whose one stream rests with its group handed back:
  // a step changes nothing and does not end the install.
  void SetUp() override {
    install_page_reset();  // no texts left from another test's clock
    install_running = 1;
    install_progress = 0.0f;
    server_list = {{"mirror1.volarix.example", "/d/", ""}};
    file_record r;
    r.path = "a.txt";
    r.install = 1;
    install_groups = {{r}};
    stream_slot resting;
    resting.retry_time = frame_clock + 30.0f;
    stream_slots = {resting};
    retry_groups = {0};
  }
  void TearDown() override {
    install_running = 0;
    install_progress = 0.0f;
    LANG_reset_english();
    reset_shell_services();
  }
};

TEST_F(InstallPage, AnUnknownLengthShowsAsNothingDoneInEveryLanguage) {
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    SCOPED_TRACE(lang);
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    install_action = install_downloading;
    current_file_name = "a.txt.zip";
    current_file_fraction = -0.01f;
    page_content page;
    ASSERT_EQ(page_install(0, &page), 0);
    EXPECT_NE(page.status.find("a.txt.zip"), std::string::npos) << page.status;
    EXPECT_NE(page.status.find(" 0%"), std::string::npos) << page.status;
    EXPECT_EQ(page.status.find('-'), std::string::npos) << page.status;
  }
}

// The worker's message is a sentence with its full stop; the note shows one.
// With nothing fetched there is no time left to tell: the notes come first.
TEST_F(InstallPage, TheRetryNotesShowWhileTheBarIsStillEmptyWithOneFullStop) {
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  total_installed_kb = 100.0f;  // none of it done
  kb_done = 0.0f;
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    SCOPED_TRACE(lang);
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    std::string message;
    LANG_translate(message, "Server is not responding normally.");
    stream_slots[0].slot_error = message;
    page_content page;
    ASSERT_EQ(page_install(0, &page), 0);
    EXPECT_NE(page.text.find(message + "  "), std::string::npos) << page.text;
    EXPECT_EQ(page.text.find(".."), std::string::npos) << page.text;
    EXPECT_EQ(page.text.rfind("mirror1.volarix.example", 0), 0u) << page.text;
  }
  total_installed_kb = 0.0f;
}

// A stream line that wraps (a long host) counts the lines it is drawn on:
// the texts still stop above the bar, 27 lines below their first.
TEST_F(InstallPage, WrappedStreamLinesStopAboveTheBar) {
  const std::pair<std::string, int> rows[] = {{"m.example", 40}, {std::string(120, 'm') + ".example", 41}};
  for (const auto& [host, servers] : rows) {
    server_list.assign(servers, {host, "/d/", ""});
    stream_slots.assign(servers, stream_slots[0]);
    page_content page;
    page_install(0, &page);
    EXPECT_LE(OGL_count_lines(page.text, page_text_width), 28) << page.text;
    EXPECT_NE(page.text.find("more download servers."), std::string::npos) << page.text;
  }
}

// Install rests while every stream waits for its retry and the bar stands
// still; it then changes by itself when a countdown shows its next second.
TEST_F(InstallPage, RestsWhileEveryStreamWaitsForItsRetry) {
  current_page = last_page = page_install;
  total_installed_kb = 100.0f;
  installed_kb_done = 50.0f;
  const struct {
    const char* what;
    float progress, retry_in;
    int busy;
  } cases[] = {
      {"every stream waits, the bar stands", 0.5f, 30.4f, hl_page_rests},
      {"the bar still moves", 0.2f, 30.4f, hl_page_runs},
      {"the retry is due", 0.5f, 0.0f, hl_page_runs},
  };
  for (const auto& c : cases) {
    install_progress = c.progress;
    stream_slots[0].retry_time = frame_clock + c.retry_in;
    EXPECT_EQ(wizard_busy(), c.busy) << c.what;
  }
  stream_slots[0].retry_time = frame_clock + 30.4f;
  EXPECT_NEAR(wizard_due(), frame_clock + 0.4f, 1e-3) << "the countdown's next second";
  total_installed_kb = installed_kb_done = 0.0f;
  wizard_reset();
}

// The frame due for a countdown's next second shows it, however lately
// the page made its texts.
TEST_F(InstallPage, TheCountdownShowsEachSecondWhenItIsDue) {
  current_page = last_page = page_install;
  stream_slots[0].retry_time = frame_clock + 30.05f;
  for (const char* shown : {"in 30 seconds.", "in 29 seconds.", "in 28 seconds."}) {
    page_content page;
    page_install(0, &page);
    EXPECT_TRUE(page.text.ends_with(shown)) << page.text;
    frame_clock = wizard_due() + 0.002f;  // the frame's slack past its due
  }
  wizard_reset();
}

TEST_F(InstallPage, FinishAfterAFailedExtractionShowsTheProblemAndNoLaunch) {
  // The worker's last step reports the failure; the page then resets the
  // download state before Finish reads the flag.
  install_job.install_failed = 1;
  page_content install;
  ASSERT_EQ(page_install(0, &install), 1);
  ASSERT_EQ(install.next, page_finish);
  page_content finish;
  page_finish(1, &finish);
  EXPECT_EQ(finish.text, "There were problem installing the Volarix 10 web demo - it may not be usable.");
  EXPECT_TRUE(finish.option_labels.empty());
}

// The frame that ends the install is drawn like the others: its bar full
// and the texts on screen, never an empty page.
TEST_F(InstallPage, TheFrameThatEndsTheInstallShowsTheBarFullAndItsTexts) {
  page_content running;
  ASSERT_EQ(page_install(0, &running), 0);
  ASSERT_FALSE(running.text.empty());
  install_job.install_failed = 1;  // the next step ends the install
  page_content last;
  ASSERT_EQ(page_install(0, &last), 1);
  EXPECT_EQ(last.progress, 1.0f);
  EXPECT_EQ(last.text, running.text);
  EXPECT_EQ(last.status, running.status);
  install_job.install_failed = 0;
}

// The alert of a file that cannot be put in place names its parts in the
// user's language.
TEST_F(InstallPage, TheExtractionAlertsLabelsAreTranslated) {
  shell_services translating;
  LANG_install_services(translating);
  translating.alert = [](int, const std::string&, const std::string& l2, const std::string& l3,
                         const std::string& l4, int, const char*, int) {
    test_alerts().push_back({0, "", l2, l3, l4, 0, "", 0});
  };
  set_shell_services(translating);
  test_temp_dir dir;
  install_path = dir.path();
  dir.write("sub", "a file where a folder should be");
  for (int lang : {LANG_french, LANG_german, LANG_russian}) {
    LANG_load(lang);
    test_alerts().clear();
    ASSERT_EQ(expand_download(dir.write("a", "bytes"), install_path + "sub/a"), ENOTDIR);
    std::string labels[3];
    for (int i = 0; i < 3; ++i)
      LANG_translate(labels[i], i == 0 ? "Error: " : i == 1 ? "Compressed File: " : "Destination: ");
    EXPECT_EQ(test_alerts().at(0).line2, labels[0] + error_text(ENOTDIR)) << lang;
    EXPECT_EQ(test_alerts().at(0).line3, labels[1] + dir.path() + "a") << lang;
    EXPECT_EQ(test_alerts().at(0).line4, labels[2] + dir.path() + "sub/a") << lang;
  }
  install_path.clear(), test_alerts().clear();
  install_job.install_failed = 0;
}

}  // namespace
