// What the pages hand over for the user to read, in every language: the
// cancel question as Install and Pick Destination ask it, Finish's texts
// and the steady texts of Check Servers, each against the translation of
// the English text it must carry.
#include <gtest/gtest.h>

#include <functional>

#include "engine/net_manager.h"
#include "engine/install_job.h"
#include "installer/server_check.h"
#include "installer/wizard.h"
#include "platform/FILE_globals.h"
#include "platform/services.h"
#include "scripted_server.h"
#include "test_support.h"
#include "ui/LANG_format.h"
#include "ui/LANG_translate.h"
#include "ui/hl_questions.h"

namespace {
std::vector<std::vector<std::string>> g_asked;
int g_answer = 0;
}  // namespace

// The two-choice question as the pages call it: this program links this one
// in place of the modal box (nothing else here needs the box's unit), so the
// texts it was given can be read back.
int confirm_two_choices(const std::string& question, const std::string& first_label,
                        const std::string& first_text, const std::string& second_label,
                        const std::string& second_text) {
  g_asked.push_back({question, first_label, first_text, second_label, second_text});
  return g_answer;
}

namespace {

std::string tr(const std::string& english) {
  std::string out;
  LANG_translate(out, english);
  return out;
}

std::string tr1(const std::string& english, const std::string& value) {
  std::string out;
  LANG_format1(out, tr(english), value);
  return out;
}

std::vector<std::string> cancel_question() {
  return {
      tr("Are you sure you want to cancel the installation? This will delete the partially installed copy of "
         "the Volarix 10 demo."),
      tr("Cancel"), tr("the demo installation and delete partial installation."), tr("Continue"),
      tr("the demo installation process.")};
}

// One question asked, and what it was given.
std::vector<std::string> only_question() {
  if (g_asked.size() != 1) return {std::to_string(g_asked.size()) + " questions"};
  return g_asked[0];
}

// Finish's title, text and option labels after an install that failed or not.
std::vector<std::string> finish_texts(int failed) {
  install_job.install_failed = failed;
  page_content page;
  page_finish(0, &page);
  std::vector<std::string> out{page.title, page.text};
  out.insert(out.end(), page.option_labels.begin(), page.option_labels.end());
  return out;
}

class PageTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    LANG_install_services(translating_);
    set_shell_services(translating_);
    download_folder = dir_.path();
    // Every connection to the mirrors' proxy waits: a transfer stays under way.
    for (int i = 0; i < 16; ++i) proxy_.on_connection().expect_request().hold();
  }
  void TearDown() override {
    install_running = 0;
    install_path.clear();
    download_folder.clear();
    g_asked.clear();
    net_mgr.reset();
    server_check_reset();
    wizard_reset();
    LANG_reset_english();
    reset_shell_services();
  }
  void check_servers_at(int state) {
    server_check_reset();
    net_mgr.reset();
    net_mgr.proxy_host = "127.0.0.1";
    net_mgr.proxy_port = proxy_.port();
    server_list = {{"mirror1.volarix.example", "/volarix/demo_10/", ""}};
    install_job.directory_server = 0;
    install_job.server_check_state = state;
  }
  shell_services translating_;
  test_temp_dir dir_;
  scripted_server proxy_;
};

struct text_row {
  const char* what;
  std::function<std::vector<std::string>()> shown;     // what the page handed over
  std::function<std::vector<std::string>()> expected;  // the same from the English texts
};

TEST_F(PageTexts, EveryLanguage) {
  const std::string copy = dir_.path() + "Volarix 10 Demo/";
  const text_row rows[] = {
      {"Install's quit question",
       [&] {
         install_running = 1;
         install_path = copy;
         g_answer = 0;  // Continue
         EXPECT_FALSE(confirm_cancel_install());
         return only_question();
       },
       cancel_question},
      {"Pick Destination's question on the way back from Install",
       [&] {
         install_running = 1;
         install_path = copy;
         g_answer = 0;
         page_content page;
         EXPECT_EQ(page_pick_destination(1, &page), 1);
         EXPECT_EQ(page.next, page_install);
         return only_question();
       },
       cancel_question},
      {"Finish",
       [&] {
         install_path = copy;
         return finish_texts(0);
       },
       [&] {
         return std::vector<std::string>{
             tr("Finshed Web Demo Install"),
             tr1("I have finished installing the Volarix 10 web demo at: %1:file path%.", copy),
             tr("Fly Volarix 10 Now")};
       }},
      {"Finish after a failed install", [&] { return finish_texts(1); },
       [&] {
         return std::vector<std::string>{
             tr("Finshed Web Demo Install"),
             tr("There were problem installing the Volarix 10 web demo - it may not be usable.")};
       }},
      {"Check Servers fetching the directory",
       [&] {
         check_servers_at(check_fetch_directory);
         page_content page;
         EXPECT_EQ(page_check_servers(1, &page), 0);
         return std::vector<std::string>{page.title, page.text};
       },
       [&] {
         return std::vector<std::string>{
             tr("Check Servers"),
             tr1("I am downloading demo info from %1:server name%.", "mirror1.volarix.example")};
       }},
      {"Check Servers with a directory it cannot use",
       [&] {
         check_servers_at(check_directory_unusable);
         page_content page;
         EXPECT_EQ(page_check_servers(1, &page), 0);
         return std::vector<std::string>{page.title, page.text};
       },
       [&] {
         return std::vector<std::string>{tr("Check Servers"),
                                         tr("There was a problem reading information from the servers.")};
       }},
  };
  for (int lang : {LANG_english, LANG_french, LANG_german, LANG_russian}) {
    LANG_reset_english();
    if (lang != LANG_english) LANG_load(lang);
    for (const text_row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", language " + std::to_string(lang));
      g_asked.clear();
      install_running = 0;
      EXPECT_EQ(row.shown(), row.expected());
    }
  }
}

}  // namespace
