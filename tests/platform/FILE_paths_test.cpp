// Paths, operating-system folders and the UTF-8/UTF-16 conversions.
#include "platform/FILE_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {
// Sets an environment variable for the life of the object. The destructor puts back the earlier
// state: the old value if the variable was set, otherwise it removes the variable again.
struct env_guard {
  std::string name;
  std::string old;
  // Tells a variable that was unset apart from one that was set to an empty string, so the
  // destructor knows whether to reset it or remove it.
  bool had;
  env_guard(const char* n, const std::string& value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    // The overwrite flag 1 replaces any value already present.
    setenv(n, value.c_str(), 1);
  }
  ~env_guard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Builds a UTF-16 string from single code units, so tests can write zero units and lone surrogates
// that a string literal could not hold.
std::u16string u16(std::initializer_list<char16_t> units) { return std::u16string(units); }
}  // namespace

// In these cases a drive letter followed by a backslash, a leading '/' or a leading backslash
// counts as absolute. A drive letter with '/', a bare name, the empty string and a bare drive do
// not.
TEST(Paths, AbsoluteTest) {
  EXPECT_TRUE(is_absolute_path("C:\\x"));
  EXPECT_TRUE(is_absolute_path("/x"));
  EXPECT_TRUE(is_absolute_path("\\x"));
  EXPECT_FALSE(is_absolute_path("C:/x"));
  EXPECT_FALSE(is_absolute_path("x"));
  EXPECT_FALSE(is_absolute_path(""));
  EXPECT_FALSE(is_absolute_path("C:"));
}

// Relative paths get the global system_folder in front of them, and absolute ones are left alone.
// The test uses EXPECT rather than ASSERT, so the last line always runs and restores the global
// for later tests.
TEST(Paths, MakeAbsoluteUsesSystemFolder) {
  std::string saved = system_folder;
  system_folder = "/opt/vsys/";
  std::string p = "Output/x.txt";
  make_absolute_path(p);
  EXPECT_EQ(p, "/opt/vsys/Output/x.txt");
  p = "D:\\y";
  make_absolute_path(p);
  EXPECT_EQ(p, "D:\\y");
  std::u16string wide;
  // The copy variant adds the prefix and then converts the UTF-8 result to UTF-16. Here the
  // two-byte sequence becomes a single unit.
  make_absolute_path_copy("\xC3\xA9.txt", wide);
  EXPECT_EQ(wide, u"/opt/vsys/\u00E9.txt");
  system_folder = saved;
}

// From the expected results: after a drive letter and backslash, the first three characters are
// kept and later backslashes become '/'. Elsewhere a colon is turned into '/' as well, which is
// why "C:/a" gives "C//a".
TEST(Paths, NormalizeTurnsSeparatorsOutsideTheDrivePrefix) {
  std::string p = "a:b\\c";
  normalize_path(p);
  EXPECT_EQ(p, "a/b/c");
  p = "C:\\a\\b";
  normalize_path(p);
  EXPECT_EQ(p, "C:\\a/b");
  p = "C:/a";
  normalize_path(p);
  EXPECT_EQ(p, "C//a");
  p = "";
  normalize_path(p);
  EXPECT_EQ(p, "");
}

// Bytes that do not form valid UTF-8 are read as Western single-byte text and re-encoded into
// UTF-8. Text that is already valid UTF-8 keeps its bytes.
TEST(Paths, NormalizeReencodesWesternText) {
  std::string p = "caf\xE9\\menu";
  normalize_path(p);
  EXPECT_EQ(p, "caf\xC3\xA9/menu");
  p = "\x80uro";  // the euro sign of the Western page
  normalize_path(p);
  EXPECT_EQ(p, "\xE2\x82\xACuro");
  p = "ok\xC3\xA9";  // already UTF-8: untouched
  normalize_path(p);
  EXPECT_EQ(p, "ok\xC3\xA9");
}

// A path starting with '/' comes back unchanged, colons and backslashes included.
TEST(Paths, NormalizeKeepsOperatingSystemPaths) {
  std::string p = "/home/u/odd:name\\x/";
  normalize_path(p);
  EXPECT_EQ(p, "/home/u/odd:name\\x/");
}

TEST(Utf, KnownConversions) {
  // A three-byte sequence gives one unit, and the next line shows that a four-byte sequence gives
  // a surrogate pair.
  EXPECT_EQ(utf8_to_utf16("\xE2\x82\xAC"), u16({0x20AC}));
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u16({0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_to_utf8(u16({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
  // A lone low surrogate is not dropped; it comes out as a three-byte sequence.
  EXPECT_EQ(utf16_to_utf8(u16({0xDC00})), "\xED\xB0\x80");
  // A lead byte followed by a non-continuation byte still yields one unit, and the 'A' after it is
  // read on its own.
  EXPECT_EQ(utf8_to_utf16("\xC3\x41"), u16({0x00C1, 0x0041}));
  // A byte that can never start a sequence yields a single zero unit.
  EXPECT_EQ(utf8_to_utf16("\xFF"), u16({0}));
  EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xC3\xA9"), u16({'a', 0xE9, 0xE9}));
}

TEST(Utf, BrokenInputStaysInsideTheText) {
  // Cut sequences at the end, stray continuation bytes and a lone high
  // surrogate at the end: nothing is read past the text (the sanitizer tree
  // checks that) and the scan resumes at the next lead byte.
  EXPECT_EQ(utf8_to_utf16("\xE2\x82").size(), 1u);
  EXPECT_EQ(utf8_to_utf16("\xF0"), u16({0}));
  // A stray continuation byte at the start gives a zero unit. After 'A' on the next line, two
  // stray ones give nothing at all.
  EXPECT_EQ(utf8_to_utf16("\x80\x41"), u16({0, 'A'}));
  EXPECT_EQ(utf8_to_utf16("A\x80\x80" "B"), u16({'A', 'B'}));
  // A high surrogate with nothing after it still produces output: 'x' plus four more bytes.
  std::string lone = utf16_to_utf8(u16({'x', 0xD83D}));
  EXPECT_EQ(lone.size(), 5u);
  EXPECT_EQ(lone[0], 'x');
}

TEST(Utf, RandomRoundTripsAndNoise) {
  // The fixed seed makes every run draw the same sequence.
  std::mt19937 rng(1234);
  for (int round = 0; round < 500; ++round) {
    std::u16string wide;
    // Each round has 0 to 19 code points, so the empty string is tested too.
    int n = static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) {
      uint32_t cp = rng() % 0x110000;
      // Surrogate values are not scalar values and could not round-trip, so they are swapped for
      // 'a'.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'a';
      // This is the surrogate-pair encoding. For example 0x1F600 minus 0x10000 is 0xF600; shifted
      // right by 10 that is 0x3D, giving 0xD83D. Its low ten bits are 0x200, giving 0xDE00.
      // Masking cp directly gives the same low bits, because 0x10000 is a multiple of 0x400.
      if (cp > 0xFFFF) {
        wide.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
      } else {
        wide.push_back(static_cast<char16_t>(cp));
      }
    }
    std::string narrow = utf16_to_utf8(wide);
    ASSERT_TRUE(is_utf8(narrow));
    ASSERT_EQ(utf8_to_utf16(narrow), wide);
    std::string noise;
    for (int i = 0; i < n; ++i) noise.push_back(static_cast<char>(rng() & 0xFF));
    std::u16string w = utf8_to_utf16(noise);
    // Random bytes must never give more than two units per input byte.
    EXPECT_LE(w.size(), noise.size() * 2);
    std::string path = noise;
    normalize_path(path);
    // Paths starting with '/' are kept byte for byte, as the earlier test shows, so only the other
    // paths are required to come out as UTF-8.
    if (!path.empty() && path[0] != '/') {
      EXPECT_TRUE(is_utf8(path));
    }
  }
}

// Each folder lookup is pointed at a temporary tree through the environment. The guards restore
// the real values when the test ends.
TEST(OsDirs, KindsAndFolders) {
  test_temp_dir t;
  env_guard tmp("TMPDIR", t.path() + "tmp");
  test_make_dirs(t.path() + "tmp");
  env_guard home("HOME", t.path() + "home");
  test_make_dirs(t.path() + "home/Desktop");
  env_guard cfg("XDG_CONFIG_HOME", t.path() + "home/.config");
  env_guard data("XDG_DATA_HOME", t.path() + "data/new/level");

  std::string d;
  get_os_dir(os_dir_temp, d);
  EXPECT_EQ(d, t.path() + "tmp/");
  get_os_dir(os_dir_desktop, d);
  EXPECT_EQ(d, t.path() + "home/Desktop/");
  std::string d3;
  // The default-apps folder is expected to be the same as the desktop folder just looked up.
  get_os_dir(os_dir_default_apps, d3);
  EXPECT_EQ(d3, d);
  get_os_dir(os_dir_prefs, d);
  EXPECT_EQ(d, t.path() + "data/new/level/");
  EXPECT_EQ(test_run({"test", "-d", d}), 0);  // made on demand
  // Kind 7 yields an empty result.
  get_os_dir(7, d);
  EXPECT_EQ(d, "");
  get_os_dir(os_dir_this_app, d);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), '/');
  std::string exe;
  get_os_dir(os_dir_program_file, exe);
  // The program file's path must begin with the this-app folder.
  EXPECT_EQ(exe.compare(0, d.size(), d), 0);
}

// The desktop entry in the user-dirs list is used, with $HOME expanded and comment lines skipped.
TEST(OsDirs, DesktopFromTheUsersFolderList) {
  test_temp_dir t;
  env_guard home("HOME", t.path() + "h");
  env_guard cfg("XDG_CONFIG_HOME", t.path() + "h/.config");
  test_make_dirs(t.path() + "h/Bureau");
  t.write("h/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  std::string d;
  get_os_dir(os_dir_desktop, d);
  EXPECT_EQ(d, t.path() + "h/Bureau/");
  // Without any desktop folder the home folder stands in.
  t.write("h/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  // The listed folder does not exist and there is no Desktop folder, so the lookup falls back to
  // the home folder.
  get_os_dir(os_dir_desktop, d);
  EXPECT_EQ(d, t.path() + "h/");
}

// The folder list is read only as a plain file (a link to one is the user's):
// a pipe at its name is passed over, never waited on.
TEST(OsDirs, TheUsersFolderListOnlyAsAPlainFile) {
  test_temp_dir t;
  env_guard home("HOME", t.path() + "h");
  env_guard cfg("XDG_CONFIG_HOME", t.path() + "h/.config");
  test_make_dirs(t.path() + "h/Bureau");
  test_make_dirs(t.path() + "h/Desktop");
  test_make_dirs(t.path() + "h/.config");
  const std::string list = t.path() + "h/.config/user-dirs.dirs";
  const std::string dotfile = t.write("dotfile", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  // Each row turns the list's name into a different kind of file and gives the desktop folder
  // expected from it. A pipe is skipped, so the default Desktop folder is used. A link to a plain
  // file is followed, so Bureau from that file is used.
  const std::pair<std::function<int()>, const char*> rows[] = {
      {[&] { return mkfifo(list.c_str(), 0600); }, "h/Desktop/"},
      {[&] { return unlink(list.c_str()) | symlink(dotfile.c_str(), list.c_str()); }, "h/Bureau/"},
  };
  for (const auto& [make, desktop] : rows) {
    ASSERT_EQ(make(), 0) << desktop;
    std::string d;
    // In a child that is ended when the lookup blocks.
    EXPECT_EQ(
        test_run_child([&] { return get_os_dir(os_dir_desktop, d), d == t.path() + desktop ? 0 : 1; }, 20), 0)
        << desktop;
  }
}

// One rule for directory-file paths and archive entries; only what a name
// made of "." components means is the caller's choice.
TEST(RelativeNames, SafeRelativeTable) {
  // The two flags differ only for "", "." and "./", the names made of nothing but "." components.
  // A ".." component, a leading separator, a drive prefix or an embedded zero byte is refused
  // either way. ".." inside a longer name and a colon after the first character are accepted.
  struct row {
    std::string name;
    bool if_empty_allowed, if_empty_refused;
  } rows[] = {
      {"Resources/a b/c.txt", true, true}, {"a..b/..c/d..", true, true}, {"ab:c", true, true},
      {"", true, false},                   {".", true, false},           {"./", true, false},
      {"./a", true, true},                 {"/a", false, false},         {"\\a", false, false},
      {"C:\\a", false, false},             {"d:a", false, false},        {"..", false, false},
      {"a/../b", false, false},            {"a\\..\\b", false, false},   {"a/..", false, false},
      {std::string("a\0b", 3), false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(FILE_is_safe_relative(r.name, FILE_empty_name::allowed), r.if_empty_allowed) << r.name;
    EXPECT_EQ(FILE_is_safe_relative(r.name, FILE_empty_name::refused), r.if_empty_refused) << r.name;
  }
}

// Backslash counts as a separator. In every row the folder followed by the tail gives back the
// input, for example "x/" plus "/" makes "x//".
TEST(RelativeNames, TailAndFolderTable) {
  const char* rows[][3] = {{"a/b/c.txt", "c.txt", "a/b/"},
                           {"a\\b", "b", "a\\"},
                           {"a/b/", "b/", "a/"},
                           {"name", "name", ""},
                           {"/", "", "/"},
                           {"", "", ""},
                           {"//", "", "//"},
                           {"a/", "", "a/"},
                           {"ab/", "ab/", ""},
                           {"x//", "/", "x/"},
                           {"/a", "a", "/"},
                           {"C:/dir/", "dir/", "C:/"}};
  for (auto& r : rows) {
    EXPECT_EQ(FILE_path_tail(r[0]), r[1]) << r[0];
    EXPECT_EQ(FILE_path_folder(r[0]), r[2]) << r[0];
  }
}

// A folder is inside with or without its closing '/'; a name that only
// starts alike is not.
TEST(RelativeNames, InsideTable) {
  const struct {
    const char *inner, *outer;
    bool inside;
  } rows[] = {{"/a/b/c", "/a/b/", true},  {"/a/b/", "/a/b", true},   {"/a/b", "/a/b/", true},
              {"/a/bc", "/a/b/", false},  {"/a/b/c/", "/", true},    {"/a", "", false},
              {"/a/b/", "/a/b/c", false}, {"/a/bc/d", "/a/b", false}};
  for (const auto& r : rows)
    EXPECT_EQ(FILE_path_inside(r.inner, r.outer), r.inside) << r.inner << " in " << r.outer;
}

// A logged name cannot forge a line or drive the terminal; other bytes,
// UTF-8 included, stay as they are.
TEST(RelativeNames, LogSafeTable) {
  // Bytes below 0x20 and 0x7F become a backslash, 'x' and two upper-case hex digits. After the
  // escape byte, the "[2J" stays as plain text.
  const std::string rows[][2] = {{"a\nb", "a\\x0Ab"},
                                 {std::string("\0\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
                                 {"\x1B[2Jcaf\xC3\xA9 ~", "\\x1B[2Jcaf\xC3\xA9 ~"}};
  // The failure message prints the expected escaped form, so the test log itself stays free of
  // control bytes.
  for (auto& r : rows) EXPECT_EQ(FILE_log_safe(r[0]), r[1]) << r[1];
}
