// The Install page on a worker held in a known state: the status line of a
// transfer whose length is not known yet, and Finish after a failed install.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <tuple>
#include <vector>

#include "engine/directory_file.h"
#include "engine/failure_text.h"
#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "engine/install_worker.h"
#include "engine/server_stats.h"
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

// The last second of a rest, and a rest under a second (the proxy's), show
// no countdown and take no texts off the beat: the line would flip between
// 1 and 0 several times a second.
TEST_F(InstallPage, NoCountdownForTheLastSecondOfARest) {
  const struct {
    float left;
    const char* ends;
    bool due;  // a countdown falls due before the rest ends
  } rows[] = {{2.5f, "Will retry in 2 seconds.", true},
              {1.5f, "Will retry in 1 second.", true},
              {1.0f, "Server is not responding normally.", false},
              {0.6f, "Server is not responding normally.", false},
              {0.1f, "Server is not responding normally.", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.left);
    install_page_reset();
    stream_slots[0].slot_error = "Server is not responding normally.";
    stream_slots[0].retry_time = frame_clock + r.left;
    page_content page;
    page_install(0, &page);
    EXPECT_TRUE(page.text.ends_with(r.ends)) << page.text;
    EXPECT_EQ(install_countdown_due() >= 0, r.due);
  }
}

// A frame without input is drawn in the rows in which the record differs
// from the screen's: status 115..132, trough 142..168, text row k at
// 440 - 10k - 5 .. 440 - 10k + 12.
TEST_F(InstallPage, AFrameIsDrawnInTheRowsThatDifferFromTheScreens) {
  struct record {
    std::string text, status;
    float progress = -1.0f;
  };
  const struct {
    const char* what;
    record shown, now;
    float low, high;  // high 0: nothing to draw
  } rows[] = {
      {"nothing", {"a", "s", 0.5f}, {"a", "s", 0.5f}, 0, 0},
      {"the status", {"", "1%", 0.5f}, {"", "2%", 0.5f}, 115, 132},
      {"a status with no bar", {"", "1%"}, {"", "2%"}, 0, 0},
      {"the bar within its strip's unit", {"", "", 0.5f}, {"", "", 0.5001f}, 0, 0},
      {"the bar", {"", "", 0.5f}, {"", "", 0.51f}, 142, 168},
      {"the bar and the status", {"", "1%", 0.5f}, {"", "2%", 0.51f}, 115, 168},
      {"a stream line", {"A\n\nB\n\nC", ""}, {"A\n\nB\n\nD", ""}, 395, 412},
      {"a line less", {"A\n\nB", ""}, {"A", ""}, 415, 442},
  };
  for (const auto& r : rows) {
    page_content shown, now;
    std::tie(shown.text, shown.status, shown.progress) =
        std::tie(r.shown.text, r.shown.status, r.shown.progress);
    std::tie(now.text, now.status, now.progress) = std::tie(r.now.text, r.now.status, r.now.progress);
    float box[4] = {};
    ASSERT_EQ(page_changed_box(shown, now, box), r.high > 0) << r.what;
    if (r.high > 0) {
      EXPECT_EQ(std::pair(box[1], box[1] + box[3]), std::pair(r.low, r.high)) << r.what;
    }
  }
}

// New figures show on the beat when anything they come from moved: also
// two streams' retries moving opposite ways, and a countdown's second
// changes its own rows alone.
TEST_F(InstallPage, EachStreamsRetryAndEachSecondGetTheirRows) {
  current_page = last_page = page_install;
  server_list = {{"m1.example", "/d/", ""}, {"m2.example", "/d/", ""}};
  stream_slots.assign(2, stream_slots[0]);
  total_installed_kb = 100.0f;  // none of it done: the bar stands
  const float t = frame_clock;
  stream_slots[0].retry_time = t + 30.95f, stream_slots[1].retry_time = t + 40.95f;
  page_content before, swapped, next_second;
  page_install(0, &before);
  std::swap(stream_slots[0].retry_time, stream_slots[1].retry_time);
  frame_clock = t + 0.6f;  // a beat on, the seconds as they were
  page_install(0, &swapped);
  EXPECT_LT(swapped.text.find("40 seconds"), swapped.text.find("m2.example")) << swapped.text;
  frame_clock = wizard_due() + 0.002f;
  page_install(0, &next_second);
  float box[4];
  ASSERT_TRUE(page_changed_box(swapped, next_second, box));
  EXPECT_GT(box[1], 168.0f) << "the bar stands: only the texts' rows change";
  total_installed_kb = 0.0f;
  wizard_reset();
}

// Countdowns out of phase take the texts on their seconds; once they end
// and bytes flow, the figures are taken again within a second.
TEST_F(InstallPage, TheFiguresMoveWithinASecondOnceTheCountdownsEnd) {
  for (const std::vector<float>& retries : {std::vector{5.1f}, std::vector{5.1f, 5.4f, 5.7f}}) {
    install_page_reset();
    kb_done = 0.0f;
    const float t = install_start_time = frame_clock;
    server_list.assign(retries.size(), {"m.example", "/d/", ""});
    stream_slots.assign(retries.size(), stream_slot());
    for (size_t i = 0; i < retries.size(); ++i)  // held after their rest: no transfer starts
      stream_slots[i].retry_time = t + retries[i], stream_slots[i].wait_until = t + 1000.0f;
    page_content page;
    for (; frame_clock < t + retries.back() + 0.1f; frame_clock += 0.1f) page = {}, page_install(0, &page);
    ASSERT_EQ(page.text.find("retry"), std::string::npos) << page.text;
    const std::string ended = page.text;
    for (const float end = frame_clock + 1.0f; frame_clock < end && page.text == ended; frame_clock += 0.1f)
      kb_done += 1000.0f, page = {}, page_install(0, &page);
    EXPECT_NE(page.text, ended) << retries.size() << " countdowns, then bytes flowing";
  }
  kb_done = 0.0f;
}

// Every stream with a file to fetch on a server that failed and sent
// nothing since: said in place of a time left, which would only grow. Such
// a server, or one asked for no more files, shows no rate.
TEST_F(InstallPage, ServersThatSendNothingAreSaidSo) {
  server_list = {{"m1.example", "/d/", ""}, {"m2.example", "/d/", ""}};
  stream_slot fetching;
  fetching.free = 0, fetching.wait_until = frame_clock + 1000.0f;  // held: no transfer starts
  stream_slots.assign(2, fetching);
  kb_done = 10.0f, total_download_kb = 100.0f;
  page_content page;
  page_install(0, &page);  // the streams as first seen
  const std::tuple<std::function<void()>, const char*, const char*> rows[] = {
      {[] {
         stream_slots[0].retry_time = frame_clock + 30.0f, stream_slots[1].retry_time = frame_clock,
         stream_slots[1].slot_error = "No answer.";
       },
       "No server is answering; asking again.", "m2.example: No answer."},
      {[] { stream_slots[1].kb_done = 5.0f; }, "About ", "from m2.example."},
      {[] { stream_slots[1].free = 1, stream_slots[1].group = 1; }, "No server",
       "m2.example: Asked for no more"},
      {[] { server_stats.note_asked(server_stats_key(server_list[0])), frame_clock += 181.0f; }, "No server",
       "m1.example: Asked for no more files."}};
  for (const auto& [then, first, shows] : rows) {
    frame_clock += 1.0f, install_progress = 0.5f;
    then();
    page_install(0, &page);
    EXPECT_TRUE(page.text.starts_with(first) && page.text.find(shows) != std::string::npos) << page.text;
  }
  kb_done = total_download_kb = 0.0f;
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

// The engine's causes on the alert that ends an install are in the user's
// language; the log keeps them, and its own words, in English.
TEST_F(InstallPage, TheEnginesCausesAreShownInTheUsersLanguage) {
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  const std::tuple<int, std::string, std::string> rows[] = {
      {LANG_french, "no answer", "pas de réponse"},
      {LANG_german, "the body ended after 5 of 10 bytes", "der Inhalt endete nach 5 von 10 Bytes"},
      {LANG_russian, "the server's archive is damaged (code -105)", "архив сервера повреждён"}};
  for (const auto& [lang, why, shows] : rows) {
    LANG_load(lang);
    const std::vector<server_cause> two = {{"a.example", "/", why}, {"b.example", "/", "no address"}};
    const std::string shown = undeliverable_reason(two, [](const std::string&) { return true; });
    EXPECT_NE(shown.find(shows), std::string::npos) << shown;
    EXPECT_EQ(undeliverable_log_reason(two),
              "no server could deliver it: a.example/: " + why + "; b.example/: no address")
        << why;
  }
}

}  // namespace
