// The whole program with paths beyond the system's limit: a directory line
// thousands of folders deep is refused and logged while the install goes on
// answerable; a copy whose files lie beyond the limit (a deep home folder)
// installs, and Cancel deletes it whole.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include "test_support.h"
#include "walk_support.h"

using namespace walk;

namespace {

constexpr int row_y = 577, continue_x = 740, quit_x = 55, agree_x = 250, agree_y = 300;
constexpr int cancel_x = 145, cancel_y = 347;

class DeepPathWalk : public ::testing::TestWithParam<bool> {};

TEST_P(DeepPathWalk, TheInstallStaysAnswerableAndCancelDeletesTheCopy) {
  const bool deep_home = GetParam();
  if (!test_have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const fs::path dir =
      fs::temp_directory_path() / ("vlx-deep-" + std::to_string(getpid()) + (deep_home ? "-home" : ""));
  fs::remove_all(dir);
  fs::create_directories(dir);
  capture({VLX_SOURCE_DIR "/tools/demo-mirror", "--generate", (dir / "mirror").string(), "--generate-only"});
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "d/";
  if (!deep_home)
    std::ofstream(dir / "mirror" / "directory.txt", std::ios::app)
        << "FILE 1 0 0 1 1 0123456789abcdef0123456789abcdef " << deep << "f.txt\n";
  auto x = std::make_unique<x_server>();
  ASSERT_NE(x->display, nullptr) << "no private X server";
  // Slow mirrors keep the install running while the question is answered.
  std::vector<std::string> slow;
  for (const char* host : {"mirror1", "mirror2", "mirror3"})
    slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
  auto m = std::make_unique<mirror>(dir, slow);
  ASSERT_GT(m->port, 0) << read_file(dir / "mirror.log");
  // A home folder of 4,070 bytes: the copy's files lie beyond the limit.
  fs::path home = dir / "home";
  while (home.string().size() < 4070 - 110) home /= std::string(100, 'h');
  home /= std::string(4070 - home.string().size() - 1, 'h');
  fs::create_directories(home / "Desktop");
  std::vector<std::string> launcher;
  if (deep_home) launcher = {"env", "HOME=" + home.string()};
  auto p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{}, launcher);
  const fs::path copy = deep_home ? home / "Desktop" / p->install_name : p->install_folder();
  const struct {
    const char *page, *buttons;
    int x, y;
  } steps[] = {{"welcome", "C", continue_x, row_y},
               {"license", "B", agree_x, agree_y},
               {"license", "CB", continue_x, row_y},
               {"pick_destination", "C", continue_x, row_y}};
  for (const auto& step : steps) {
    ASSERT_TRUE(p->wait_page(step.page, step.buttons)) << step.page;
    x->click(step.x, step.y);
  }
  ASSERT_TRUE(p->wait_page("install", "", 0, 20)) << "the install did not start";
  // A file deep in the copy stands before Cancel.
  auto in_copy = [&](const std::string& rel) {
    pid_t test = spawn({"test", "-e", rel}, {}, "/dev/null", copy.parent_path());
    return wait_exit(test, 10) == 0;
  };
  ASSERT_TRUE(wait_until([&] { return in_copy(p->install_name + "/Volarix.exe"); }, 60));
  ASSERT_TRUE(in_copy(p->install_name + "/Output/preferences"));
  x->click(quit_x, row_y);
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 20)) << "QUIT had no answer";
  x->click(cancel_x, cancel_y);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(p->log_file())
                    .find("Refused a FILE path in the directory file (longer than 4096 bytes): d/d/") !=
                std::string::npos,
            !deep_home);
  p.reset();
  m.reset();
  x.reset();
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Where, DeepPathWalk, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "DeepHome" : "DeepLine"; });

}  // namespace
