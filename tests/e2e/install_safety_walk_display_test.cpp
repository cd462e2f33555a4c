// The whole program against slow demo mirrors: a folder of the install
// swapped for a link, signals that end the run, and two runs that pick the
// same folder.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <cstring>

#include "test_support.h"
#include "walk_support.h"

using namespace walk;

namespace {

constexpr int row_y = 577, continue_x = 740, quit_x = 55, agree_x = 250, agree_y = 300;
constexpr int alert_ok_x = 400, alert_ok_y = 412;

class SafetyWalk : public ::testing::Test {
 protected:
  fs::path dir;
  std::unique_ptr<x_server> x, x2;
  std::unique_ptr<mirror> m;
  std::unique_ptr<program> p, p2;

  void SetUp() override {
    static int n = 0;
    dir = fs::temp_directory_path() / ("vlx-safety-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!test_have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    x = std::make_unique<x_server>();
    ASSERT_NE(x->display, nullptr) << "no private X server";
    std::vector<std::string> slow;
    for (const char* host : {"mirror1", "mirror2", "mirror3"})
      slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
    m = std::make_unique<mirror>(dir, slow);
    ASSERT_GT(m->port, 0) << read_file(dir / "mirror.log");
  }
  void TearDown() override {
    p.reset();
    p2.reset();
    m.reset();
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Welcome, License (ticked), Check Servers, until Pick Destination offers
  // CONTINUE.
  static void walk_to_pick(const program& run, const x_server& screen) {
    ASSERT_TRUE(run.wait_page("welcome", "C")) << "the program did not start";
    screen.click(continue_x, row_y);
    ASSERT_TRUE(run.wait_page("license", "B"));
    screen.click(agree_x, agree_y);
    ASSERT_TRUE(run.wait_page("license", "CB"));
    screen.click(continue_x, row_y);
    ASSERT_TRUE(run.wait_page("pick_destination", "C"));
  }
  static std::string last_page(const program& run) {
    auto lines = run.trace();
    return lines.empty() ? "" : field(lines.back(), "page");
  }
  static size_t files_below(const fs::path& folder, const std::string& prefix = "") {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      n += e.is_regular_file() && e.path().filename().string().starts_with(prefix);
    return n;
  }
};

TEST_F(SafetyWalk, AFolderSwappedForALinkDuringTheInstallGetsNoFileAndEndsOnTheProblemText) {
  p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  x->click(continue_x, row_y);
  ASSERT_TRUE(p->wait_page("install"));
  // The biggest file comes last at these rates.
  const fs::path data = p->install_folder() / "Resources" / "data", outside = dir / "outside";
  fs::create_directories(outside);
  ASSERT_FALSE(fs::exists(data / "demo.dat"));
  fs::remove_all(data);
  fs::create_directory_symlink(outside, data);
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 60)) << "no alert";
  x->click(alert_ok_x, alert_ok_y);
  const auto finish = p->wait_page("finish", "C", 0, 60);
  ASSERT_TRUE(finish) << "Finish did not come";
  EXPECT_EQ(field(*finish, "text"), "There were problem installing the Volarix 10 web demo - it may not be usable.");
  EXPECT_TRUE(fs::is_empty(outside));
  x->click(continue_x, row_y);
  EXPECT_EQ(p->finish(), 0);
}

class SignalWalk : public SafetyWalk, public ::testing::WithParamInterface<int> {};

TEST_P(SignalWalk, ASignalEndsTheRunAsASecondCloseAndALaterRunClearsWhatDeadRunsLeft) {
  // A run killed earlier left its download folder.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const fs::path left = dir / "run" / "tmp" / ("volarix-" + std::to_string(dead) + "-abcdef");
  fs::create_directories(left);
  std::ofstream(left / "0_3.zip") << "part";
  p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  EXPECT_FALSE(fs::exists(left));
  x->click(continue_x, row_y);
  ASSERT_TRUE(p->wait_page("install"));
  ASSERT_TRUE(wait_until([&] { return fs::exists(p->install_folder() / "Volarix.exe"); }, 60));
  ASSERT_EQ(kill(p->pid, GetParam()), 0);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_TRUE(fs::is_directory(p->install_folder())) << "the copy is kept";
  EXPECT_EQ(files_below(p->install_folder(), ".vlx_part_"), 0u);
  EXPECT_EQ(p->temp_left(), std::vector<std::string>{});
  EXPECT_NE(read_file(p->log_file()).find("Clean exit from threads.\n"), std::string::npos);
  EXPECT_NE(read_file(p->prefs_file()).find("_proxy_port_int"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWalk, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param_info) { return std::string(strsignal(param_info.param)).substr(0, 4); });

TEST_F(SafetyWalk, OfTwoRunsThatPickOneFolderOnlyOneInstallsAndTheOtherDeletesNothing) {
  x2 = std::make_unique<x_server>();
  ASSERT_NE(x2->display, nullptr);
  p = std::make_unique<program>(dir / "one", *x, *m, std::vector<std::string>{});
  const std::string home = "HOME=" + (dir / "one" / "home").string();
  p2 = std::make_unique<program>(dir / "two", *x2, *m, std::vector<std::string>{},
                                 std::vector<std::string>{"env", home});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p2, *x2));
  // Both at once, as near as two clicks come.
  pid_t a = spawn({"xdotool", "mousemove", std::to_string(continue_x), std::to_string(row_y), "click", "1"},
                  {{"DISPLAY", x->display_name}});
  pid_t b = spawn({"xdotool", "mousemove", std::to_string(continue_x), std::to_string(row_y), "click", "1"},
                  {{"DISPLAY", x2->display_name}});
  wait_exit(a, 20);
  wait_exit(b, 20);
  program* winner = nullptr;
  program* loser = nullptr;
  const x_server* loser_x = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        // The one left behind draws its page again on input.
        static int k = 0;
        for (const x_server* screen : {x.get(), x2.get()})
          capture({"xdotool", "mousemove", std::to_string(300 + (k++ % 2) * 20), "300"},
                  {{"DISPLAY", screen->display_name}});
        const bool one = last_page(*p) == "install", two = last_page(*p2) == "install";
        if (one == two) return false;
        winner = one ? p.get() : p2.get();
        loser = one ? p2.get() : p.get();
        loser_x = one ? x2.get() : x.get();
        return field(loser->trace().back(), "text").find("already exists") != std::string::npos;
      },
      60))
      << "one: " << last_page(*p) << ", two: " << last_page(*p2);
  loser_x->click(quit_x, row_y);
  EXPECT_EQ(loser->finish(), 0);
  ASSERT_TRUE(winner->wait_page("finish", "C", 0, 90)) << "the other run's install did not go on";
  EXPECT_EQ(files_below(p->install_folder()), m->wanted(2).size());
  (winner == p.get() ? x : x2)->click(continue_x, row_y);
  EXPECT_EQ(winner->finish(), 0);
}

}  // namespace
