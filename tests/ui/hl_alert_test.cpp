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
}  // namespace

TEST(AlertLines, EveryLineKeepsToItsRows) {
  std::vector<server_cause> two_causes, eight_causes;
  for (int k = 0; k < 12; ++k)
    two_causes.push_back(
        {"mirror" + std::to_string(k) + ".volarix.example", "/", k % 2 ? "503" : "no answer"});
  for (int k = 0; k < 8; ++k)
    eight_causes.push_back({"m" + std::to_string(k) + ".example", "/", repeat("why ", 9 + k)});
  auto error = [](const std::vector<server_cause>& c) {
    return "Error: " +
           undeliverable_reason(c, [](const std::string& t) { return hl_alert_fits("Error: " + t); });
  };
  const struct {
    int lang;
    std::string line;
    std::vector<std::string> shows;  // in the line shown
    bool whole = false;              // shown as given
  } rows[] = {
      {0, "Destination: /tmp/a", {"/tmp/a"}, true},
      {0,
       "Compressed File: http://m.volarix.example/" + repeat("deep_folder/", 40) + "Volarix.zip",
       {"Compressed File: http://m.volarix.example/", "deep_folder/Volarix.zip"}},
      {3,
       "Назначение: /home/Рабочий стол/" + repeat("Папка с пробелами/", 30) + "demo.dat",
       {"Назначение: /home/", "/demo.dat"}},
      {0, error(two_causes), {"mirror0.volarix.example, mirror2", " more: no answer;", " more: 503"}, true},
      {0, error(eight_causes), {"m0.example: why", "; other servers: see log.txt"}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    ui_state.lang_index = r.lang;
    OGL_font_reload(2);
    const std::string shown = hl_alert_fitted(r.line);
    EXPECT_TRUE(hl_alert_fits(shown) && (shown == r.line) == r.whole) << shown;
    for (const std::string& s : r.shows) EXPECT_NE(shown.find(s), std::string::npos) << s << " in " << shown;
  }
  ui_state.lang_index = 0;
  OGL_font_reload(2);
}
