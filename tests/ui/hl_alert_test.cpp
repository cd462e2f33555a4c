// The room a line has on the alert page, measured with the embedded face (no
// OpenGL context): long addresses and long lists keep to their rows.
#include <gtest/gtest.h>

#include "engine/failure_text.h"
#include "test_support.h"
#include "ui/hl_alert.h"

TEST(AlertLines, EveryLineKeepsToItsRows) {
  std::vector<server_cause> two_causes, eight_causes;
  std::string folders;
  for (int k = 0; k < 12; ++k)
    two_causes.push_back({"mirror" + std::to_string(k) + ".volarix.example", "/", k % 2 ? "503" : "none"});
  for (int k = 0; k < 8; ++k)
    eight_causes.push_back({"s" + std::to_string(k), "/", std::string(60 + k, 'w')});
  for (int k = 0; k < 40; ++k) folders += "Folder with blanks/";
  auto error = [](const std::vector<server_cause>& c) {
    return "Error: " +
           undeliverable_reason(c, [](const std::string& t) { return hl_alert_fits("Error: " + t); });
  };
  const struct {
    std::string line;
    std::vector<std::string> shows;  // in the line shown
    bool whole = false;              // shown as given
  } rows[] = {
      {"Destination: /tmp/a", {"/tmp/a"}, true},
      {"Compressed File: http://m.example/" + std::string(900, 'd') + "/a.zip",
       {"File: http://m.example/d", "d/a.zip"}},
      {"Destination: /home/" + folders + "demo.dat", {"Destination: /home/Folder", "blanks/demo.dat"}},
      {error(two_causes), {"mirror0.volarix.example, mirror2", " more: none;", " more: 503"}, true},
      {error(eight_causes), {"s0: www", "; other servers: see log.txt"}, true},
  };
  for (const auto& r : rows) {
    const std::string shown = hl_alert_fitted(r.line);
    EXPECT_TRUE(hl_alert_fits(shown) && (shown == r.line) == r.whole) << shown;
    for (const std::string& s : r.shows) EXPECT_NE(shown.find(s), std::string::npos) << s << " in " << shown;
  }
}
