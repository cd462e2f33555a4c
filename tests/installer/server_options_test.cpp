// What the log shows of names that come from servers and the command line,
// and the install name an option may give.
#include <gtest/gtest.h>

#include "engine/install_job.h"
#include "installer/server_check.h"
#include "platform/cmdline.h"
#include "test_support.h"

namespace {

TEST(ServerOptions, AnInstallNameIsTakenOnlyWhenItCouldBeTyped) {
  const struct {
    std::string value;
    bool taken;
  } cases[] = {{"Demo 10", true}, {std::string(255, 'a'), true}, {std::string(256, 'a'), false},
               {"a/b", false},    {"..", false},                 {"x\x1b[2J", false}};
  for (const auto& c : cases) {
    test_log_file log;
    directory_prefix = "FINAL10";
    cmdline_options["--install_name"] = c.value;
    apply_server_options();
    EXPECT_EQ(directory_prefix, c.taken ? c.value : "FINAL10") << c.value;
    EXPECT_EQ(log.text().find('\x1b'), std::string::npos);
  }
}

TEST(ServerOptions, NamesFromTheServerListAreLoggedWithControlCharactersEscaped) {
  test_log_file log;
  const std::string body = "SERVER evil\x1b[31m.example\nno\x07path/\n-\nENDOFLIST\n";
  read_server_list_body(body.data(), body.data() + body.size());
  EXPECT_NE(log.text().find("SERVER 'evil\\x1B[31m.example' with path 'no\\x07path/"), std::string::npos)
      << log.text();
}

}  // namespace
