// The pickers against stub zenity and kdialog scripts placed first in PATH:
// each records its arguments and prints the answer the test chose.
#include "ui/hl_pickers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_window.h"
#include "test_support.h"

namespace {

// A stub picker: its argv, one per line, go to <dir>/argv; it prints
// $STUB_ANSWER and exits with $STUB_STATUS. Shell built-ins only, so PATH
// may hold nothing but the stub folder.
const char* stub_script =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STUB_DIR/argv\"\n"
    "printf '%s' \"$STUB_ANSWER\"\n"
    "exit \"$STUB_STATUS\"\n";

// Records each variable's previous value before overwriting it, with "\x01" marking one that was
// unset; the destructor replays the records newest first, so a variable set several times ends at
// the value it had before the first set.
struct env_guard {
  std::vector<std::pair<std::string, std::string>> saved;
  void set(const char* k, const std::string& v) {
    const char* old = std::getenv(k);
    saved.emplace_back(k, old ? old : std::string("\x01"));
    setenv(k, v.c_str(), 1);
  }
  ~env_guard() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second == "\x01") unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
};

// Each test gets a fresh temporary folder whose bin subfolder is the whole PATH, so only stubs
// written by stub() can be found, and window calls go to the recording backend.
struct Pickers : ::testing::Test {
  test_temp_dir dir;
  env_guard env;
  test_log_file log;
  os_replay replay;
  void SetUp() override {
    env.set("PATH", dir.path() + "bin");
    env.set("STUB_DIR", dir.path());
    // A display is named so the pickers get past the no-display check; the stubs print nothing and
    // exit with status 0 until a test says otherwise.
    env.set("DISPLAY", ":77");
    env.set("STUB_STATUS", "0");
    env.set("STUB_ANSWER", "");
    test_make_dirs(dir.path() + "bin");
    os_window_use_replay(&replay);
  }
  void TearDown() override { os_window_use_real(); }
  void stub(const std::string& name) { dir.write("bin/" + name, stub_script, 0755); }
  // Splits the stub's record on line breaks; the first entry is $0, a full path, so it is cut to
  // the part after the last '/' to compare as "zenity".
  std::vector<std::string> argv() {
    std::vector<std::string> out;
    std::string t = test_read_file(dir.path() + "argv"), line;
    for (char c : t) {
      if (c == '\n') out.push_back(line), line.clear();
      else line += c;
    }
    if (!out.empty()) out[0] = out[0].substr(out[0].rfind('/') + 1);  // $0 is the full path
    return out;
  }
};

TEST_F(Pickers, ZenityAnswersAndCancels) {
  stub("zenity");
  struct {
    const char* name;
    int kind;
    std::string start, path_in, answer, status;
    bool ok;
    std::string path_out;
    std::vector<std::string> args;
  } cases[] = {
      {"folder keeps ':' and '\\'", pick_folder, "/srv/start", "", "/tmp/a:b\\c\n", "0", true, "/tmp/a:b\\c/",
       {"zenity", "--file-selection", "--title=-Where?", "--directory", "--filename=/srv/start/"}},
      {"root folder has one separator", pick_folder, "", "old", "/\n", "0", true, "/",
       {"zenity", "--file-selection", "--title=-Where?", "--directory"}},
      {"cancelled folder keeps the path", pick_folder, "/srv", "/keep/", "", "1", false, "/keep/", {}},
      {"open gives the file", pick_open_file, "/srv", "", "/srv/a b.txt\n", "0", true, "/srv/a b.txt",
       {"zenity", "--file-selection", "--title=-Where?", "--filename=/srv/"}},
      {"cancelled open empties the path", pick_open_file, "", "/x", "", "1", false, "", {}},
      {"save suggests its name in the start folder", pick_save_file, "/srv", "log.txt", "/srv/new.txt\n", "0",
       true, "/srv/new.txt",
       {"zenity", "--file-selection", "--title=-Where?", "--save", "--filename=/srv/log.txt"}},
      {"cancelled save keeps the suggestion", pick_save_file, "", "log.txt", "", "1", false, "log.txt", {}},
      {"a picker that fails is a cancel", pick_folder, "", "/keep/", "/tmp/\n", "5", false, "/keep/", {}},
      {"a name with a line break of its own", pick_open_file, "", "", "/tmp/a\nb\n", "0", true, "/tmp/a\nb", {}},
  };
  // Each case sets the stub's answer and exit status, then checks the result, the path afterwards
  // and, when args is given, the command line. For example, the folder answer "/tmp/a:b\c" plus a
  // line break loses the line break and gains a trailing '/'.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.set("STUB_ANSWER", c.answer);
    env.set("STUB_STATUS", c.status);
    std::string path = c.path_in;
    EXPECT_EQ(c.ok, os_file_dialog(c.kind, "-Where?", "OK", 0, c.start, path));
    EXPECT_EQ(c.path_out, path);
    // Cases with no args skip the command-line check.
    if (!c.args.empty()) {
      EXPECT_EQ(c.args, argv());
    }
  }
}

TEST_F(Pickers, ReadsLongAnswersWhole) {
  stub("zenity");
  std::string longpath = "/tmp/" + std::string(5000, 'x');
  env.set("STUB_ANSWER", longpath + "\n");
  std::string path;
  EXPECT_TRUE(os_file_dialog(pick_open_file, "t", "", 0, "", path));
  EXPECT_EQ(longpath, path);
}

// With only kdialog on PATH it is the one used; the start folder is passed with a '/' appended,
// and the chosen folder gains one too.
TEST_F(Pickers, KdialogWhenZenityIsMissing) {
  stub("kdialog");
  env.set("STUB_ANSWER", "/home/u/Games\n");
  std::string path;
  EXPECT_TRUE(os_file_dialog(pick_folder, "Pick", "", 0, "/home/u", path));
  EXPECT_EQ("/home/u/Games/", path);
  EXPECT_EQ((std::vector<std::string>{"kdialog", "--title", "Pick", "--getexistingdirectory", "/home/u/"}), argv());
}

// Two failures, each logging one line: first no picker at all on PATH, then zenity present but
// DISPLAY empty; the log then holds exactly two line breaks.
TEST_F(Pickers, WithoutAPickerOrDisplayItIsCancelledWithOneLogLine) {
  std::string path = "/keep/";
  EXPECT_FALSE(os_file_dialog(pick_folder, "Pick", "", 0, "", path));
  EXPECT_EQ("/keep/", path);
  stub("zenity");
  env.set("DISPLAY", "");
  EXPECT_FALSE(os_file_dialog(pick_folder, "Pick", "", 0, "", path));
  std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("neither zenity nor kdialog"));
  EXPECT_NE(std::string::npos, text.find("no display"));
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
}

// Kind 3 is none of the pick kinds: the stub never runs, so its argv file stays empty, and the
// path is unchanged.
TEST_F(Pickers, OtherKindsOpenNothing) {
  stub("zenity");
  std::string path = "/keep";
  EXPECT_FALSE(os_file_dialog(3, "x", "", 0, "", path));
  EXPECT_EQ("/keep", path);
  EXPECT_TRUE(test_read_file(dir.path() + "argv").empty());
}

TEST_F(Pickers, PressesQueuedMeanwhileAreDropped) {
  stub("zenity");
  env.set("STUB_ANSWER", "/tmp/\n");
  // These messages are queued while the picker runs; afterwards only the move, the button release
  // and the paint remain, so the press, the key-down and the character were dropped.
  replay.script = {{WM_LBUTTONDOWN, 0, 0, nullptr}, {WM_MOUSEMOVE, 0, 5, nullptr}, {WM_KEYDOWN, 65, 0, nullptr},
                   {WM_CHAR, 'a', 0, nullptr},      {WM_LBUTTONUP, 0, 0, nullptr}, {WM_PAINT, 0, 0, nullptr}};
  std::string path;
  ASSERT_TRUE(os_file_dialog(pick_folder, "t", "", 0, "", path));
  std::vector<unsigned> left;
  os_msg m;
  while (os_peek_message(m)) left.push_back(m.message);
  EXPECT_EQ((std::vector<unsigned>{WM_MOUSEMOVE, WM_LBUTTONUP, WM_PAINT}), left);
}

}  // namespace
