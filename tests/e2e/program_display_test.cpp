// The whole program under an X server: it starts, reports, answers a real
// close request and real keys, and ends with the status and files it should.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "walk_support.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {
using walk::read_file;

// One run of the program in a folder of its own: the program file is copied
// there, so its log lands beside it; home and preferences live there too.
struct program_run {
  fs::path dir;
  pid_t pid = -1;
  Display* display = nullptr;

  // On the X server named, or the test's own one.
  explicit program_run(const std::vector<std::string>& args, const std::string& x_display = "") {
    dir = fs::temp_directory_path() / ("vlx-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy_file(VLX_PROGRAM, dir / "volarix-installer");
    display = XOpenDisplay(x_display.empty() ? nullptr : x_display.c_str());
    pid = test_start_program(dir.string() + "/", args, x_display);
  }
  ~program_run() {
    test_end_program(pid);
    if (display) XCloseDisplay(display);
    fs::remove_all(dir);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }

  std::string log() const { return read_file(dir / "Volarix Installer Log.txt"); }
  fs::path prefs() const { return dir / "data" / "Volarix Installer.prf"; }

  // Waits (at most 60 s) until the log holds the text.
  bool wait_log(const std::string& text) const {
    return walk::wait_until([&] { return log().find(text) != std::string::npos; }, 60);
  }

  // The program's top-level window, by its _NET_WM_PID.
  Window find_window() const { return walk::window_of_pid(display, pid); }
  Window wait_window() const {
    Window w = 0;
    walk::wait_until([&] { return (w = find_window()) != 0; }, 60);
    return w;
  }

  // What a window manager sends when the user closes the window.
  void send_delete(Window w) const { walk::send_delete(display, w); }

  // The exit status, or -1 when it did not end within 60 s.
  int wait_exit() { return walk::wait_exit(pid, 60); }

  // Starts, waits for the folder lines, closes the window; the status.
  int start_and_close() {
    if (!wait_log("os_dir_prefs")) return -2;
    Window w = wait_window();
    if (!w) return -3;
    send_delete(w);
    return wait_exit();
  }
};

int run_tool(const std::string& line) { return std::system(line.c_str()); }

// The tests that need the program's window skip at once when no X display
// can be opened, instead of waiting for a window that never comes.
bool have_display() {
  Display* d = XOpenDisplay(nullptr);
  if (d) XCloseDisplay(d);
  return d != nullptr;
}
#define SKIP_WITHOUT_DISPLAY() \
  if (!have_display()) GTEST_SKIP() << "no X display can be opened"
}  // namespace

TEST(Program, StartsReportsAndQuitsWhenTheWindowIsClosed) {
  SKIP_WITHOUT_DISPLAY();
  program_run run({});
  ASSERT_NE(run.display, nullptr);
  EXPECT_EQ(run.start_and_close(), 0);
  const std::string log = run.log();
  EXPECT_EQ(log.rfind("Installer log.txt for Volarix Web Demo Installer 3.02r2 compiled on ", 0), 0u);
  EXPECT_NE(log.find("\nCPU 0: "), std::string::npos);
  EXPECT_NE(log.find("Physical Memory: "), std::string::npos);
  EXPECT_NE(log.find("\nV-System folder:'', case sensitive=0\n\n"), std::string::npos);
  for (const char* line : {"os_dir_this_app\t\t=", "os_dir_desktop\t\t=", "os_dir_default_apps\t=",
                           "os_dir_temp\t\t\t=", "os_dir_prefs\t\t\t="})
    EXPECT_NE(log.find(std::string("\n") + line), std::string::npos) << line;
  EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(run.prefs()));
}

TEST(Program, TestScriptRunLeavesThePreferencesAlone) {
  SKIP_WITHOUT_DISPLAY();
  program_run run({"--qa_script=none"});
  EXPECT_EQ(run.start_and_close(), 0);
  EXPECT_NE(run.log().find("Clean exit from threads.\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(run.prefs()));
}

TEST(Program, FatalAlertUnderTestScriptLogsItsLinesAndExitsOne) {
  // No display: the window cannot be made.
  const char* keep = std::getenv("DISPLAY");
  std::string saved = keep ? keep : "";
  unsetenv("DISPLAY");
  program_run run({"--qa_script"});
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(run.wait_exit(), 1);
  const std::string log = run.log();
  EXPECT_NE(log.find("I could not set up the graphics for Volarix!"), std::string::npos);
  EXPECT_NE(log.find("\n(hl_init.cpp:829)\n"), std::string::npos);
}

TEST(Program, LanguageChooserIsAnsweredByARealReturn) {
  // The key goes to the focused window: another test's could take the focus.
  test_own_x x;
  if (x.display.empty()) GTEST_SKIP() << "Xvfb could not be started";
  program_run run({"--lang=xx"}, x.display);
  Window w = run.wait_window();
  ASSERT_NE(w, 0u);
  // The chooser holds the start-up: no folder lines until it is answered.
  ASSERT_FALSE(run.log().find("os_dir_prefs") != std::string::npos);
  const std::string key = "DISPLAY=" + x.display + " xdotool windowfocus --sync " + std::to_string(w) +
                          " key Return >/dev/null 2>&1";
  const auto end = clock_type::now() + std::chrono::seconds(60);
  bool answered = false;
  while (!answered && clock_type::now() < end) {
    run_tool(key);
    // Again only when this one was not taken in a time far above a frame's.
    answered = walk::wait_until([&] { return run.log().find("os_dir_prefs") != std::string::npos; }, 10.0);
  }
  ASSERT_TRUE(answered);
  run.send_delete(w);
  EXPECT_EQ(run.wait_exit(), 0);
}

class ProgramLanguage : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(ProgramLanguage, CommandLineChoosesTheLanguage) {
  SKIP_WITHOUT_DISPLAY();
  program_run run({std::string("--lang=") + GetParam().first});
  EXPECT_EQ(run.start_and_close(), 0);
  EXPECT_NE(run.log().find(std::string("CHANGING LANGUAGE TO: ") + GetParam().second), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, ProgramLanguage,
                         ::testing::Values(std::make_pair("fr", "Fran"), std::make_pair("de", "Deutsch"),
                                           std::make_pair("ru", "\xD0\xA0\xD1\x83\xD1\x81")));
