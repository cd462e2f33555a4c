// The whole program against the demo mirror, clicked through every page
// under a private X server: the installed files by MD5, the installed-copies
// list, the preferences, the log and the exit status, with a failing mirror,
// the cancel confirmation, a newer installer, a broken directory file and the
// launch from Finish.
//
//   The walk to Finish, then Quit or the launch
//   Quit during the install
//   The window closed during the install
//   The disk fills up during the install
//   A server list naming a newer installer
//   A directory file the program cannot take
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include "test_support.h"
#include "walk_support.h"

using namespace walk;

namespace {

// Screen pixels of what the walks click (the window is 800 x 600 at the
// top-left; these points lie inside the buttons of every language).
constexpr int row_y = 577;
constexpr int continue_x = 740, quit_x = 55;
constexpr int agree_x = 250, agree_y = 300;
constexpr int option_x = 500, option_y = 250;          // the first option button
constexpr int cancel_x = 145, cancel_y = 347;          // the two-choice confirmation
constexpr int keep_going_x = 145, keep_going_y = 372;
constexpr int alert_ok_x = 400, alert_ok_y = 412;      // the one-button alert

class Walk : public ::testing::Test {
 protected:
  fs::path dir;
  std::unique_ptr<x_server> x;
  std::unique_ptr<mirror> m;
  std::unique_ptr<program> p;

  void SetUp() override {
    static int n = 0;
    dir = fs::temp_directory_path() / ("vlx-walk-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!test_have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    x = std::make_unique<x_server>();
    ASSERT_NE(x->display, nullptr) << "no private X server";
  }
  void TearDown() override {
    // The sanitizer tree runs the same walks: what its checks said.
    if (p && p->pid <= 0) {
      const std::string out = read_file(p->dir / "stdout.txt");
      EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
      EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
    }
    if (HasFailure() && x && x->display) {
      x->screenshot(dir / "failure.png");
      std::printf("kept for inspection: %s\n", dir.c_str());
    }
    p.reset();
    m.reset();
    x.reset();
    if (!HasFailure()) fs::remove_all(dir);
  }

  void start(const std::vector<std::string>& mirror_args, const std::vector<std::string>& program_args,
             const std::vector<std::string>& launcher = {}) {
    m = std::make_unique<mirror>(dir, mirror_args);
    ASSERT_GT(m->port, 0) << read_file(dir / "mirror.log");
    p = std::make_unique<program>(dir / "run", *x, *m, program_args, launcher);
  }

  // Welcome, License (ticked), Check Servers: until Pick Destination offers
  // CONTINUE.
  void walk_to_check_servers() {
    ASSERT_TRUE(p->wait_page("welcome", "C")) << "the program did not start";
    x->click(continue_x, row_y);
    ASSERT_TRUE(p->wait_page("license", "B"));
    x->click(agree_x, agree_y);
    ASSERT_TRUE(p->wait_page("license", "CB")) << "the agreement box did not tick";
    x->click(continue_x, row_y);
  }
  void walk_to_install() {
    ASSERT_NO_FATAL_FAILURE(walk_to_check_servers());
    ASSERT_TRUE(p->wait_page("pick_destination", "C"));
    x->click(continue_x, row_y);
    ASSERT_TRUE(p->wait_page("install"));
  }

  // Every wanted file at the newest version, and nothing else.
  void expect_installed() const {
    const auto wanted = m->wanted(2);
    ASSERT_GT(wanted.size(), 3u);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(p->install_folder()))
      if (e.is_regular_file()) {
        ++files;
        const std::string rel = fs::relative(e.path(), p->install_folder()).string();
        EXPECT_TRUE(wanted.count(rel)) << "not wanted: " << rel;
      }
    EXPECT_EQ(files, wanted.size());
    for (const auto& [rel, md5] : wanted) {
      const std::string sum = capture({"md5sum", (p->install_folder() / rel).string()});
      EXPECT_EQ(sum.substr(0, 32), md5) << rel;
    }
    EXPECT_NE(fs::status(p->install_folder() / "Volarix.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  void expect_registered() const {
    const std::string list = read_file(p->installs_file());
    EXPECT_NE(("\n" + list).find("\n" + p->install_folder().string() + "/\n"), std::string::npos) << list;
  }
  void expect_prefs_and_log() const {
    const std::string prefs = read_file(p->prefs_file());
    EXPECT_NE(prefs.find("\n_proxy_port_int " + std::to_string(m->port) + "\n"), std::string::npos) << prefs;
    const std::string log = read_file(p->log_file());
    EXPECT_EQ(log.rfind("Installer log.txt for Volarix Web Demo Installer ", 0), 0u);
    EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos);
    expect_temp_empty();
  }
  void expect_temp_empty() const { EXPECT_EQ(p->temp_left(), std::vector<std::string>{}); }
  bool trace_has(const std::string& text) const {
    for (const std::string& l : p->trace())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// --- [The walk to Finish, then Quit or the launch] ---------------------------
struct walk_case {
  const char* name;
  std::vector<std::string> mirror_args, program_args;
  bool launch;              // Finish's option button, else its QUIT
  const char* seen_in_log;  // a text the log must hold, or null
  std::string install_name = "Volarix 10 Demo";  // the default name, in every language
};

void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name; }

class FullWalk : public Walk, public ::testing::WithParamInterface<walk_case> {};

TEST_P(FullWalk, InstallsTheNewestFilesAndEndsAsItShould) {
  const walk_case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.mirror_args, c.program_args));
  p->install_name = c.install_name;
  ASSERT_NO_FATAL_FAILURE(walk_to_install());
  const auto install = p->wait_page("install");
  const auto finish = p->wait_page("finish", "C", 0, 60);
  ASSERT_TRUE(finish) << "the install did not finish";
  std::printf("install_to_finish_s=%.3f\n",
              std::atof(field(*finish, "t").c_str()) - std::atof(field(*install, "t").c_str()));
  EXPECT_NE(field(*finish, "text").find(p->install_folder().string() + "/"), std::string::npos) << *finish;
  ASSERT_NE(field(*finish, "buttons").find('|'), std::string::npos) << "no launch offered";
  if (c.seen_in_log) {
    EXPECT_NE(read_file(p->log_file()).find(c.seen_in_log), std::string::npos) << c.seen_in_log;
  }
  if (!c.program_args.empty() && c.program_args[0].rfind("--lang=", 0) == 0) {
    EXPECT_NE(field(p->trace().front(), "title"), "Welcome") << "not translated";
  }
  expect_installed();
  expect_registered();

  x->click(c.launch ? option_x : continue_x, c.launch ? option_y : row_y);
  EXPECT_EQ(p->finish(), c.launch ? 1 : 0);
  if (c.launch) {
    EXPECT_NE(read_file(p->dir / "stdout.txt").find("Volarix demo started"), std::string::npos);
  }
  expect_prefs_and_log();
}

INSTANTIATE_TEST_SUITE_P(
    Walks, FullWalk,
    ::testing::Values(walk_case{"English", {}, {}, false, nullptr},
                      walk_case{"Russian", {}, {"--lang=ru"}, false, nullptr},
                      walk_case{"FirstMirrorFailing",
                                {"--fault", "mirror1.volarix.example=status:503"},
                                {},
                                false,
                                "\n   server     =mirror1.volarix.example\n"},
                      walk_case{"LaunchFromFinish", {}, {}, true, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// At the mirrors' own capped rates the install runs on the engine's waits,
// drawn only where it changes, and still ends with every file right.
TEST_F(Walk, AtTheMirrorsOwnRatesEveryFileArrives) {
  m = std::make_unique<mirror>(dir, std::vector<std::string>{}, false);
  ASSERT_GT(m->port, 0) << read_file(dir / "mirror.log");
  p = std::make_unique<program>(dir / "run", *x, *m, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(walk_to_install());
  ASSERT_TRUE(p->wait_page("finish", "C", 0, 120)) << "the install did not finish";
  expect_installed();
  x->click(continue_x, row_y);
  EXPECT_EQ(p->finish(), 0);
}

// --- [Quit during the install] -----------------------------------------------
class CancelWalk : public Walk, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelWalk, QuitDuringInstallAsksAndDeletesOnlyThisRunsFolder) {
  const bool cancel = GetParam();
  // Slow mirrors keep the install running while the question is answered.
  std::vector<std::string> slow;
  for (const char* host : {"mirror1", "mirror2", "mirror3"})
    slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
  ASSERT_NO_FATAL_FAILURE(start(slow, {}));
  const fs::path desktop = p->dir / "home" / "Desktop";
  fs::create_directories(desktop / "Other Copy");
  std::ofstream(desktop / "Other Copy" / "keep.txt") << "keep\n";
  std::ofstream(desktop / "notes.txt") << "keep\n";
  ASSERT_NO_FATAL_FAILURE(walk_to_install());
  ASSERT_TRUE(fs::is_directory(p->install_folder()));

  x->click(quit_x, row_y);
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 20)) << "no confirmation";
  ASSERT_FALSE(trace_has("\"page\":\"finish\"")) << "the install ended before the question";
  if (cancel) {
    x->click(cancel_x, cancel_y);
    EXPECT_EQ(p->finish(), 0);
    EXPECT_FALSE(fs::exists(p->install_folder()));
  } else {
    x->click(keep_going_x, keep_going_y);
    ASSERT_TRUE(p->wait_page("finish", "C", 0, 60)) << "the install did not go on";
    expect_installed();
    x->click(continue_x, row_y);
    EXPECT_EQ(p->finish(), 0);
  }
  EXPECT_EQ(read_file(desktop / "Other Copy" / "keep.txt"), "keep\n");
  EXPECT_EQ(read_file(desktop / "notes.txt"), "keep\n");
  expect_prefs_and_log();
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelWalk, ::testing::Values(true, false),
                         [](const auto& param_info) { return param_info.param ? "Cancel" : "Continue"; });

// --- [The window closed during the install] ----------------------------------
enum class close_answer { cancel, go_on, close_again };

class CloseWalk : public Walk, public ::testing::WithParamInterface<close_answer> {};

TEST_P(CloseWalk, ACloseRequestDuringInstallIsThePagesOwnQuit) {
  const close_answer answer = GetParam();
  std::vector<std::string> slow;
  for (const char* host : {"mirror1", "mirror2", "mirror3"})
    slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
  ASSERT_NO_FATAL_FAILURE(start(slow, {}));
  ASSERT_NO_FATAL_FAILURE(walk_to_install());
  ASSERT_TRUE(fs::is_directory(p->install_folder()));

  ASSERT_TRUE(x->send_close(p->pid)) << "no window";
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 20)) << "no cancel question";
  ASSERT_EQ(waitpid(p->pid, nullptr, WNOHANG), 0) << "the program ended at once";
  ASSERT_FALSE(trace_has("\"page\":\"finish\"")) << "the install ended before the question";
  switch (answer) {
    case close_answer::cancel:
      x->click(cancel_x, cancel_y);
      EXPECT_EQ(p->finish(), 0);
      EXPECT_FALSE(fs::exists(p->install_folder()));
      break;
    case close_answer::go_on:
      x->click(keep_going_x, keep_going_y);
      ASSERT_TRUE(p->wait_page("finish", "C", 0, 60)) << "the install did not go on";
      expect_installed();
      x->click(continue_x, row_y);
      EXPECT_EQ(p->finish(), 0);
      break;
    case close_answer::close_again:
      // Insisting ends the program, but only Cancel deletes.
      ASSERT_TRUE(x->send_close(p->pid));
      EXPECT_EQ(p->finish(), 0);
      EXPECT_TRUE(fs::is_directory(p->install_folder()));
      break;
  }
  expect_prefs_and_log();
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseWalk,
                         ::testing::Values(close_answer::cancel, close_answer::go_on,
                                           close_answer::close_again),
                         [](const auto& param_info) {
                           switch (param_info.param) {
                             case close_answer::cancel: return "Cancel";
                             case close_answer::go_on: return "Continue";
                             default: return "CloseAgain";
                           }
                         });

// --- [The disk fills up during the install] ----------------------------------
TEST_F(Walk, ADiskThatFillsUpDuringTheInstallEndsOnTheProblemText) {
  // The desktop is a small file system of the program's own mount
  // namespace; the test fills it through /proc/<pid>/root once Install runs.
  const fs::path probe = dir / "probe";
  fs::create_directories(probe);
  pid_t check =
      spawn({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\"", probe.string()}, {});
  if (wait_exit(check, 30) != 0) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
  std::vector<std::string> slow;
  for (const char* host : {"mirror1", "mirror2", "mirror3"})
    slow.insert(slow.end(), {"--fault", std::string(host) + ".volarix.example=slow:16000"});
  const fs::path desktop = dir / "run" / "home" / "Desktop";
  ASSERT_NO_FATAL_FAILURE(
      start(slow, {},
            {"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=16m tmpfs \"$0\" && exec \"$@\"",
             desktop.string()}));
  ASSERT_NO_FATAL_FAILURE(walk_to_install());

  const fs::path fill =
      fs::path("/proc") / std::to_string(p->pid) / "root" / desktop.relative_path() / "fill";
  {
    std::ofstream out(fill, std::ios::binary);
    ASSERT_TRUE(out.is_open()) << fill;
    const std::string block(1 << 16, 'x');
    for (int i = 0; i < 1024 && out.write(block.data(), block.size()); ++i) {
    }
  }
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 60)) << "no alert";
  x->click(alert_ok_x, alert_ok_y);
  const auto finish = p->wait_page("finish", "C", 0, 30);
  ASSERT_TRUE(finish) << "Finish did not come";
  EXPECT_EQ(field(*finish, "text"),
            "There were problem installing the Volarix 10 web demo - it may not be usable.");
  EXPECT_EQ(field(*finish, "buttons").find('|'), std::string::npos) << "a launch is offered";
  x->click(continue_x, row_y);
  EXPECT_EQ(p->finish(), 0);
}

// --- [A server list naming a newer installer] --------------------------------
struct newer_case {
  const char* name;
  const char* listed;  // the address in the server list
  const char* opened;  // what the browser is asked to open
};

void PrintTo(const newer_case& c, std::ostream* os) { *os << c.name; }

class NewerInstaller : public Walk, public ::testing::WithParamInterface<newer_case> {};

TEST_P(NewerInstaller, OpensAWebPageAndQuits) {
  ASSERT_NO_FATAL_FAILURE(start({"--ins-version", "30202", "--ins-url", GetParam().listed}, {}));
  ASSERT_NO_FATAL_FAILURE(walk_to_check_servers());
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 20)) << "no alert";
  x->click(alert_ok_x, alert_ok_y);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(read_file(p->dir / "opened.txt"), std::string(GetParam().opened) + "\n");
  EXPECT_FALSE(trace_has("\"page\":\"pick_destination\""));
  EXPECT_FALSE(fs::exists(p->install_folder()));
  const std::string log = read_file(p->log_file());
  EXPECT_NE(log.find("There is a newer version of the Volarix web demo installer available."), std::string::npos);
  EXPECT_EQ(log.find("names no download server"), std::string::npos) << "a retry was planned while quitting";
  expect_temp_empty();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NewerInstaller,
    ::testing::Values(newer_case{"WebAddress", "https://get.volarix.example/new/", "https://get.volarix.example/new/"},
                      newer_case{"LocalFile", "file:///etc/passwd", "http://www.volarix.example/demo/"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- [A directory file the program cannot take] ------------------------------
// Its fatal alert ends the run with status 1 and without saving, and the
// run's download folder (server list, directory archive and file) goes too.
TEST_F(Walk, FatalAlertEndsTheRunAndTakesTheDownloadFolder) {
  capture({VLX_SOURCE_DIR "/tools/demo-mirror", "--generate-only", "--generate", (dir / "mirror").string()});
  ASSERT_TRUE(fs::exists(dir / "mirror" / "directory.txt"));
  std::ofstream(dir / "mirror" / "directory.txt", std::ios::app)
      << "FILE 1 0 0 1 1 00000000000000000000000000000000 Resources/no file/\n";
  ASSERT_NO_FATAL_FAILURE(start({}, {}));
  ASSERT_NO_FATAL_FAILURE(walk_to_check_servers());
  ASSERT_TRUE(wait_until([&] { return x->modal_shown(); }, 20)) << "no alert";
  EXPECT_FALSE(p->temp_left().empty()) << "the download folder was never made";
  x->click(alert_ok_x, alert_ok_y);
  EXPECT_EQ(p->finish(), 1);
  const std::string log = read_file(p->log_file());
  EXPECT_NE(log.find("I am reading the directory text file and found a path that has no file!"),
            std::string::npos);
  EXPECT_NE(log.find("\n(utils:819)\n"), std::string::npos);
  EXPECT_EQ(log.find("Clean exit from threads."), std::string::npos);
  EXPECT_FALSE(fs::exists(p->prefs_file()));
  expect_temp_empty();
}

}  // namespace
