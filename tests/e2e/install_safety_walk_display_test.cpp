// The whole program against slow demo mirrors: a folder of the install
// swapped for a link, the signals that end a run, two runs on one folder.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <cstring>

#include "test_support.h"
#include "walk_support.h"

using namespace walk;

namespace {

// Pixel spots of the bottom button row, CONTINUE at the right and QUIT at the left, used for every
// click below.
constexpr int row_y = 577, continue_x = 740, quit_x = 55;

// The int parameter is a signal number, read only by the signal test; the TEST_F tests share the
// same fixture.
class SafetyWalk : public ::testing::TestWithParam<int> {
 protected:
  fs::path dir;
  // x2 and p2 serve only the two-run test.
  std::unique_ptr<x_server> x, x2;
  std::unique_ptr<mirror> m;
  std::unique_ptr<program> p, p2;

  void SetUp() override {
    static int n = 0;
    // n grows with each test, so every test in the process gets a folder of its own.
    dir = fs::temp_directory_path() / ("vlx-safety-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    // The stale folder is removed before the skip check, so a skipped test leaves nothing behind.
    if (!test_have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    x = std::make_unique<x_server>();
    x2 = std::make_unique<x_server>();
    ASSERT_TRUE(x->display && x2->display) << "no private X server";
    std::vector<std::string> slow;
    // Every mirror host is slowed, so the install is still running when a test acts on it.
    for (const char* host : {"mirror1", "mirror2", "mirror3"})
      slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
    m = std::make_unique<mirror>(dir, slow);
    ASSERT_GT(m->port, 0) << "the mirror did not start: " << read_file(dir / "mirror.log");
  }
  void TearDown() override {
    // The programs are stopped before the folder is removed; the folder stays after a failure so
    // it can be inspected.
    p.reset();
    p2.reset();
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Welcome, License (ticked), Check Servers, until Pick Destination offers
  // CONTINUE.
  static void walk_to_pick(const program& run, const x_server& screen) {
    const struct {
      const char *page, *buttons;
      int x, y;
    } steps[] = {{"welcome", "C", continue_x, row_y},
                 {"license", "B", 250, 300},
                 {"license", "CB", continue_x, row_y}};
    for (const auto& step : steps) {
      ASSERT_TRUE(run.wait_page(step.page, step.buttons)) << step.page;
      screen.click(step.x, step.y);
    }
    // The last license click leads on to Check Servers, so Pick Destination is only waited for
    // here, not clicked.
    ASSERT_TRUE(run.wait_page("pick_destination", "C"));
  }
  static std::string last(const program& run, const char* key) {
    auto lines = run.trace();
    // The key's field from the newest trace line, or empty when no trace has been written yet.
    return lines.empty() ? "" : field(lines.back(), key);
  }
};

TEST_F(SafetyWalk, AFolderSwappedForALinkDuringTheInstallGetsNoFileAndEndsOnTheProblemText) {
  p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  x->click(continue_x, row_y);
  ASSERT_TRUE(p->wait_page("install"));
  // The biggest file, which comes last at these rates.
  const fs::path data = p->install_folder() / "Resources" / "data", outside = dir / "outside";
  fs::create_directories(outside);
  // The file must not exist yet, so the swap is done before the program writes it.
  ASSERT_FALSE(fs::exists(data / "demo.dat"));
  fs::remove_all(data);
  // The data folder is replaced by a link to a folder outside the install.
  fs::create_directory_symlink(outside, data);
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 60)) << "no alert";
  // This click answers the alert box that the problem brought up.
  x->click(400, 412);
  ASSERT_TRUE(p->wait_page("finish", "C", 0, 60));
  EXPECT_EQ(last(*p, "text"),
            "There were problem installing the Volarix 10 web demo - it may not be usable.");
  // outside staying empty shows that no file was written through the link.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_P(SafetyWalk, ASignalEndsTheRunAsASecondCloseAndALaterRunClearsWhatDeadRunsLeft) {
  const pid_t dead = fork();
  // The child ends at once, so its pid belongs to a process that has already exited; the folder
  // named with that pid stands for what a dead run left in tmp.
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const fs::path left = dir / "run" / "tmp" / ("volarix-" + std::to_string(dead) + "-abcdef");
  fs::create_directories(left);
  p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  x->click(continue_x, row_y);
  ASSERT_TRUE(wait_until([&] { return fs::exists(p->install_folder() / "Volarix.exe"); }, 60));
  ASSERT_EQ(kill(p->pid, GetParam()), 0);
  // Status 0 means the signal ended the run just as closing the window does.
  EXPECT_EQ(p->finish(), 0);
  EXPECT_TRUE(fs::is_directory(p->install_folder())) << "the copy is kept";
  for (const auto& e : fs::recursive_directory_iterator(p->install_folder()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".vlx_part_")) << e.path();
  // Both this run's download folder and the dead run's folder must be gone.
  EXPECT_EQ(p->temp_left(), std::vector<std::string>{});
  EXPECT_NE(read_file(p->log_file()).find("Clean exit from threads.\n"), std::string::npos);
  EXPECT_NE(read_file(p->prefs_file()).find("_proxy_port_int"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, SafetyWalk, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param_info) {
                           // Test names come from the signal's description, cut to four
                           // characters: "Terminated" becomes "Term".
                           return std::string(strsignal(param_info.param)).substr(0, 4);
                         });

TEST_F(SafetyWalk, OfTwoRunsThatPickOneFolderOnlyOneInstallsAndTheOtherDeletesNothing) {
  p = std::make_unique<program>(dir / "one", *x, *m, std::vector<std::string>{});
  p2 = std::make_unique<program>(dir / "two", *x2, *m, std::vector<std::string>{},
                                 std::vector<std::string>{"env", "HOME=" + (dir / "one" / "home").string()});
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p, *x));
  ASSERT_NO_FATAL_FAILURE(walk_to_pick(*p2, *x2));
  // Both at once, as near as two clicks come. The run that made the folder
  // installs; the other is refused it and, back on Pick Destination (or
  // still there, its click too late), finds it taken: each page shows that
  // by itself, without input.
  pid_t clicks[2];
  // Both clicks are started before either is awaited, each on its own display, so they land as
  // close together as they can.
  for (int i = 0; i < 2; ++i)
    clicks[i] =
        spawn({"xdotool", "mousemove", std::to_string(continue_x), std::to_string(row_y), "click", "1"},
              {{"DISPLAY", (i ? x2 : x)->display_name}});
  for (pid_t& c : clicks) wait_exit(c, 20);
  ASSERT_TRUE(wait_until(
      [&] {
        // Exactly one run may be on the install page, and one of the two texts must say the folder
        // already exists.
        return (last(*p, "page") == "install") != (last(*p2, "page") == "install") &&
               (last(*p, "text") + last(*p2, "text")).find("already exists") != std::string::npos;
      },
      60))
      << p->last_seen(*x) << p2->last_seen(*x2);
  const bool first_won = last(*p, "page") == "install";
  (first_won ? x2 : x)->click(quit_x, row_y);
  EXPECT_EQ((first_won ? p2 : p)->finish(), 0);
  ASSERT_TRUE((first_won ? p : p2)->wait_page("finish", "C", 0, 90))
      << "the other run's install did not go on";
  size_t files = 0;
  // The shared folder must hold exactly the files a platform 2 install takes, so the refused run
  // deleted nothing.
  for (const auto& e : fs::recursive_directory_iterator(p->install_folder())) files += e.is_regular_file();
  EXPECT_EQ(files, m->wanted(2).size());
}

}  // namespace
