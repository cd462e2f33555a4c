// The causes of an undeliverable file as the user reads them, in the
// user's language, and as the log keeps them, in English.
#include <gtest/gtest.h>

#include "engine/failure_text.h"
#include "platform/services.h"
#include "test_support.h"
#include "ui/LANG_translate.h"

namespace {

TEST(FailureText, TheEnginesCausesAreShownInTheUsersLanguageAndLoggedInEnglish) {
  // A translating services object is installed in both the language layer and the shell; the end
  // of the test restores English and the default services.
  shell_services translating;
  LANG_install_services(translating);
  set_shell_services(translating);
  // fits accepts every candidate text.
  const auto fits = [](const std::string&) { return true; };
  const struct {
    int lang;
    std::string why, shows;
  } rows[] = {
      {LANG_french, "no answer", "pas de réponse"},
      {LANG_german, "the server answered 503 Service Unavailable",
       "der Server antwortete 503 Service Unavailable"},
      {LANG_french, "the body ended after 5 of 10 bytes", "le contenu s’est arrêté après 5 octets sur 10"},
      {LANG_russian, "the server's archive is damaged (code -105)", "архив сервера повреждён"},
      {LANG_french, "Le proxy est injoignable", "Le proxy est injoignable"},  // already the user's words
  };
  // For one server the shown reason is exactly the translated cause; with two it must contain it;
  // the log text stays English and lists each server as "host/path: cause" joined by "; ".
  for (const auto& r : rows) {
    // Resetting to English before each load keeps one row's language from carrying into the next.
    LANG_reset_english();
    LANG_load(r.lang);
    EXPECT_EQ(undeliverable_reason({{"a.example", "/", r.why}}, fits), r.shows) << r.why;
    const std::vector<server_cause> two = {{"a.example", "/", r.why}, {"b.example", "/", "no answer"}};
    EXPECT_NE(undeliverable_reason(two, fits).find(r.shows), std::string::npos) << r.why;
    if (r.why == "no answer") continue;
    EXPECT_EQ(undeliverable_log_reason(two),
              "no server could deliver it: a.example/: " + r.why + "; b.example/: no answer");
  }
  LANG_reset_english();
  reset_shell_services();
}

}  // namespace
