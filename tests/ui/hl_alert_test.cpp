// The room a line has on the alert page, measured with the embedded face (no
// OpenGL context): long addresses and long lists keep to their rows.
#include <gtest/gtest.h>

#include "engine/failure_text.h"
#include "test_support.h"
#include "ui/OGL_font.h"
#include "ui/hl_alert.h"
#include "ui/ui_state.h"

namespace {
std::string repeat(const std::string& s, int n) { return n ? s + repeat(s, n - 1) : ""; }

std::string error_line(const std::vector<server_cause>& causes) {
  return "Error: " +
         undeliverable_reason(causes, [](const std::string& t) { return hl_alert_fits("Error: " + t); });
}
}  // namespace

TEST(AlertLines, EveryLineKeepsToItsRows) {
  std::vector<server_cause> two_causes, eight_causes;
  for (int k = 0; k < 12; ++k)
    two_causes.push_back({"mirror" + std::to_string(k) + ".volarix.example", "/volarix/demo_10/",
                          k % 2 ? "the server answered 503 Service Unavailable" : "no answer"});
  for (int k = 0; k < 8; ++k)
    eight_causes.push_back(
        {"m" + std::to_string(k) + ".volarix.example", "/", repeat("a long reason ", 4 + k)});
  const struct {
    int lang;
    std::string line;
    std::vector<std::string> shows;  // in the line shown
    bool whole;                      // shown as given
  } rows[] = {
      {0, "Destination: /tmp/a", {"/tmp/a"}, true},
      {0,
       "Compressed File: http://mirror1.volarix.example/volarix/demo_10/" + repeat("deep_folder/", 40) +
           "Volarix.zip",
       {"Compressed File: http://mirror1.volarix.example/", "deep_folder/Volarix.zip"}},
      {3,
       "Назначение: /home/user/Рабочий стол/" + repeat("Папка с пробелами/", 30) + "demo.dat",
       {"Назначение: /home/user/", "/demo.dat"}},
      {0,
       error_line(two_causes),
       {"mirror0.volarix.example", "mirror1.volarix.example", " more: no answer",
        " more: the server answered 503"},
       true},
      {0,
       error_line(eight_causes),
       {"m0.volarix.example: a long reason", "; other servers: see log.txt"},
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    ui_state.lang_index = r.lang;
    OGL_font_reload(2);
    const std::string shown = hl_alert_fitted(r.line);
    EXPECT_TRUE(hl_alert_fits(shown)) << shown;
    EXPECT_EQ(shown == r.line, r.whole) << shown;
    for (const std::string& s : r.shows) EXPECT_NE(shown.find(s), std::string::npos) << s << " in " << shown;
  }
  ui_state.lang_index = 0;
  OGL_font_reload(2);
}
