// Names from servers and options in the log, and the install name an option
// may give.
#include <gtest/gtest.h>

#include "engine/install_job.h"
#include "installer/server_check.h"
#include "platform/cmdline.h"
#include "test_support.h"

TEST(ServerOptions, AnInstallNameIsTakenOnlyWhenItCouldBeTypedAndLogsAreEscaped) {
  // Each case pairs a value with whether it is taken: 255 characters pass and 256 do not, and a
  // slash or an escape character is refused.
  const std::pair<std::string, bool> cases[] = {{"Demo 10", true},
                                                {std::string(255, 'a'), true},
                                                {std::string(256, 'a'), false},
                                                {"a/b", false},
                                                {"x\x1b[2J", false}};
  for (const auto& [value, taken] : cases) {
    // Resetting before each case shows that a refused value leaves the earlier name in place.
    directory_prefix = "FINAL10";
    cmdline_options["--install_name"] = value;
    apply_server_options();
    EXPECT_EQ(directory_prefix, taken ? value : "FINAL10") << value;
  }
  test_log_file log;
  // The server name and path carry an escape and a bell, which the log must write as \x1B and \x07
  // text.
  const std::string body = "SERVER evil\x1b[31m.example\nno\x07path/\n-\nENDOFLIST\n";
  read_server_list_body(body.data(), body.data() + body.size());
  EXPECT_NE(log.text().find("SERVER 'evil\\x1B[31m.example' with path 'no\\x07path/"), std::string::npos);
  // No raw control byte may reach the log.
  EXPECT_EQ(log.text().find_first_of("\x1b\x07"), std::string::npos) << log.text();
}
