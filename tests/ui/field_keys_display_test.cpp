// Real keys into a text field of the whole program: xdotool types into the
// preferences dialog's fields through the X server, the window layer and the
// event pump. The proxy port field logs each text it takes that is not a
// port number, which lets the test follow the field without sleeping.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "private_x.h"
#include "test_support.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const std::string program = std::string(VLX_BINARY_DIR) + "/volarix-installer";

struct program_run {
  test_temp_dir dir;
  pid_t pid = -1;
  std::string window;

  std::string display;

  program_run(const std::string& x_display, const std::vector<std::string>& args) : display(x_display) {
    fs::create_directories(dir.path() + "data");
    fs::copy_file(program, dir.path() + "volarix-installer");
    std::vector<std::string> all = {"--lang=en"};
    all.insert(all.end(), args.begin(), args.end());
    pid = test_start_program(dir.path(), all, display);
  }
  ~program_run() { test_end_program(pid); }
  std::string log() const { return test_read_file(dir.path() + "Volarix Installer Log.txt"); }

  // Polls (at most 60 s) until check holds.
  template <class F>
  static bool wait_for(F check) {
    const auto end = clock_type::now() + std::chrono::seconds(60);
    while (clock_type::now() < end) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_log(const std::string& text) const {
    return wait_for([&] { return log().find(text) != std::string::npos; });
  }
  bool find_window() {
    return wait_for([&] {
      std::string out;
      if (test_run({"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, &out) != 0) return false;
      std::istringstream lines(out);
      return static_cast<bool>(std::getline(lines, window)) && !window.empty();
    });
  }
  // Real key events (XTEST) to the window that holds the focus.
  int keys(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv);
  }
  // A click at UI point (x, y) of the 800 x 600 window.
  int click(int x, int y) const {
    return test_run({"env", "DISPLAY=" + display, "xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(600 - y),
                     "click", "1"});
  }
  int close_and_wait() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

// The window's pixels in a rectangle (window pixels, rows from the top), RGB.
std::string grab(const program_run& run, int x, int y, int w, int h) {
  std::string out;
  test_run({"import", "-display", run.display, "-window", run.window, "-crop",
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
            "-depth", "8", "rgb:-"},
           &out);
  return out;
}
// The top-left corner shows the sky on the wizard and the dark backdrop
// under a dialog.
int corner_blue(const program_run& run) {
  const std::string px = grab(run, 30, 30, 1, 1);
  return px.size() == 3 ? static_cast<unsigned char>(px[2]) : -1;
}
// The leftmost column of the proxy port field's selection (orange), or -1
// when it shows none.
int port_selection_left(const program_run& run) {
  const int w = 460, h = 22;
  const std::string px = grab(run, 130, 456, w, h);
  if (px.size() != size_t(w * h * 3)) return -1;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const auto* p = reinterpret_cast<const unsigned char*>(px.data()) + (y * w + x) * 3;
      if (p[0] > 180 && p[2] < 100) return x;
    }
  return -1;
}

TEST(FieldKeys, TypingBackspaceTabAndTheClipboardReachTheField) {
  if (!test_have_program("Xvfb") || !test_have_program("xdotool") || !test_have_program("import") ||
      !test_have_program("setxkbmap"))
    GTEST_SKIP() << "needs Xvfb, setxkbmap, xdotool and ImageMagick";
  private_x x;
  ASSERT_FALSE(x.display.empty()) << "no X server of our own";
  program_run run(x.display, {"--pref:_proxy_port=abc"});
  ASSERT_TRUE(run.find_window());
  ASSERT_TRUE(program_run::wait_for([&] { return corner_blue(run) > 150; }));
  // OPTIONS on the Welcome page, until the dialog shows.
  ASSERT_TRUE(program_run::wait_for([&] {
    run.click(152, 23);
    const int b = corner_blue(run);
    return b >= 0 && b < 120;
  }));
  // The host field holds the focus; Tab moves it to the port field, whose
  // text is then shown selected.
  // The focus is taken once: a focus change makes the field start afresh.
  ASSERT_EQ(0, run.keys({"windowfocus", "--sync", run.window}));
  ASSERT_EQ(0, run.keys({"key", "Tab"}));
  int text_left = -1;
  ASSERT_TRUE(program_run::wait_for([&] { return (text_left = port_selection_left(run)) >= 0; }));
  // All further keys go to the one field, in order: "Zé", Backspace takes
  // the whole é, "é" again, the text selected leftwards, copied, the caret
  // to the end, pasted.
  ASSERT_EQ(0, run.keys({"type", "Zé"}));
  ASSERT_EQ(0, run.keys({"key", "BackSpace"}));
  ASSERT_EQ(0, run.keys({"type", "é"}));
  ASSERT_EQ(0, run.keys({"key", "shift+Left", "shift+Left", "ctrl+c", "Right", "ctrl+v"}));
  // The right Alt reaches the key's third level: "@" on the "à" key.
  ASSERT_EQ(0, run.keys({"keydown", "ISO_Level3_Shift", "key", "agrave", "keyup", "ISO_Level3_Shift"}));
  // The field takes its keys in the dialog's next frame, and a click in the
  // same frame would close the dialog first: the last character is selected
  // and the click waits for that selection, the only one to start inside
  // the text.
  ASSERT_EQ(0, run.keys({"key", "shift+Left"}));
  ASSERT_TRUE(program_run::wait_for([&] { return port_selection_left(run) > text_left + 3; }));
  // The dialog's close spot, then QUIT, until the program ends.
  run.click(67, 600 - 119);
  ASSERT_TRUE(program_run::wait_for([&] {
    run.click(55, 23);
    int status = 0;
    if (waitpid(run.pid, &status, WNOHANG) != run.pid) return false;
    run.pid = -1;
    return true;
  }));
  const std::string prefs = test_read_file(run.dir.path() + "data/Volarix Installer.prf");
  EXPECT_NE(std::string::npos, prefs.find("ZéZé@")) << prefs;
}

}  // namespace
