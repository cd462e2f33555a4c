// The native message box against stand-in zenity and kdialog scripts placed
// alone on PATH: which program shows it, with which arguments, and standard
// error when there is no display or neither program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui/hl_alert.h"

namespace {

// Writes its argv to $STUB_DIR/<its name>.argv, each ended by a NUL (the
// text holds line breaks). Shell built-ins only.
const char* stub_script =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$STUB_DIR/${0##*/}.argv\"\n"
    "exit 0\n";

struct env_guard {
  std::vector<std::pair<std::string, std::string>> saved;
  void set(const char* k, const char* v) {
    const char* old = std::getenv(k);
    saved.emplace_back(k, old ? old : std::string("\x01"));
    if (v) setenv(k, v, 1);
    else unsetenv(k);
  }
  ~env_guard() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second == "\x01") unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
};

std::vector<std::string> split_nul(const std::string& t) {
  std::vector<std::string> out;
  std::string one;
  for (char c : t) {
    if (c == '\0') out.push_back(one), one.clear();
    else one += c;
  }
  return out;
}

TEST(NativeMessageBox, ZenityThenKdialogThenStandardError) {
  const std::string text = "-Disk full\n\nsecond\n\n\n\n";
  const struct {
    const char* name;
    std::vector<std::string> programs;  // stand-ins on PATH
    const char* display;
    const char* shown_by;  // null: standard error
    std::vector<std::string> args;
  } cases[] = {
      {"zenity first",
       {"zenity", "kdialog"},
       ":77",
       "zenity",
       {"--info", "--no-markup", "--title=V-System Message", "--text=" + text}},
      {"kdialog without zenity",
       {"kdialog"},
       ":77",
       "kdialog",
       {"--title", "V-System Message", "--msgbox", text}},
      {"neither program", {}, ":77", nullptr, {}},
      {"no display", {"zenity", "kdialog"}, nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_temp_dir dir;
    test_make_dirs(dir.path() + "bin");
    for (const std::string& p : c.programs) dir.write("bin/" + p, stub_script, 0755);
    env_guard env;
    env.set("PATH", (dir.path() + "bin").c_str());
    env.set("STUB_DIR", dir.path().c_str());
    env.set("DISPLAY", c.display);
    env.set("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    hl_native_message_box(text, "V-System Message");
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* p : {"zenity", "kdialog"}) {
      const std::string argv = test_read_file(dir.path() + p + ".argv");
      if (c.shown_by && std::string(p) == c.shown_by) {
        EXPECT_EQ(split_nul(argv), c.args) << p;
      } else {
        EXPECT_EQ(argv, "") << p << " ran";
      }
    }
    EXPECT_EQ(err, c.shown_by ? "" : "V-System Message\n" + text + "\n");
  }
}

}  // namespace
