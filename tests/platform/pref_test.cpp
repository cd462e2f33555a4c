// Preferences files: round trips of every kind, "--pref:" overrides, missing
// and malformed files, unknown tags, hostile values and the safe replacement
// of the file (also on a full disk).
#include "engine/install_job.h"
#include "platform/pref.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"
#include "ui/ui_state.h"
#include "test_support.h"

namespace {

// Name of the installer preferences file; file() and write_file() place it directly in the data
// folder that SetUp points XDG_DATA_HOME at.
const std::string installer_file = "Volarix Installer.prf";

// The display fields graphics owns in the program.
struct {
  // Storage behind the screen preferences, reached only through the pointers test_pref_fields
  // hands out; SetUp zeroes it so no screen value carries over between tests.
  int window_width, window_height, full_width, full_height, full_bpp, full_hz, full_screen;
  int use_vsync1, use_vsync2, alias_req;
} g_display;
// Installed as graphics_services::pref_fields in SetUp, so the screen preferences code reads and
// writes these ints instead of the program's graphics state.
void test_pref_fields(OGL_pref_fields& out) {
  out.window_width = &g_display.window_width;
  out.window_height = &g_display.window_height;
  out.full_width = &g_display.full_width;
  out.full_height = &g_display.full_height;
  out.full_bpp = &g_display.full_bpp;
  out.full_hz = &g_display.full_hz;
  out.full_screen = &g_display.full_screen;
  out.use_vsync1 = &g_display.use_vsync1;
  out.use_vsync2 = &g_display.use_vsync2;
  out.alias_req = &g_display.alias_req;
}

// Each test gets a fresh data folder, cleared installer settings and overrides, an empty alert
// list and its own log file that log_text() can read back.
class PrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remember whether the variable existed and its value, so TearDown can restore exactly that
    // state, unsetting it when it was absent.
    const char* old = std::getenv("XDG_DATA_HOME");
    had_xdg_ = old != nullptr;
    if (old) old_xdg_ = old;
    // The installer file is found through XDG_DATA_HOME, so pointing the variable under the
    // temporary folder keeps every read and write inside it.
    data_ = dir_.path() + "data/";
    test_make_dirs(data_);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    reset_settings();
    cmdline_options.clear();
    log_path_ = dir_.path() + "log.txt";
    // Save failures and skipped values are reported here, and the tests look for them with
    // log_text().
    log_stream.open(log_path_);
    test_alerts().clear();
    g_display = {};
    // Only pref_fields is swapped; the other services in the table stay as they were.
    graphics_services g = get_graphics_services();
    g.pref_fields = test_pref_fields;
    set_graphics_services(g);
  }
  void TearDown() override {
    if (had_xdg_) setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (log_stream.is_open()) log_stream.close();
    cmdline_options.clear();
    reset_settings();
    system_folder.clear();
    test_install_services();
  }
  // Puts the installer preferences back to empty or zero, so a read that follows can only get its
  // values from the file or the overrides; message slots 1 to 4 are the ones the tests use.
  static void reset_settings() {
    for (int i = 1; i <= 4; ++i) message_strings.slot[i].clear();
    install_job.stream_count = 0;
    install_job.log_actions = 0;
    install_job.beta_wanted = 0;
    // The proxy fields are pointers, so they are cleared through them.
    prefs_proxy.host->clear();
    prefs_proxy.port_text->clear();
    *prefs_proxy.port = 0;
  }
  // Closing flushes the buffered text to disk before it is read; nothing more can be logged in
  // that test afterwards.
  std::string log_text() {
    log_stream.close();
    return test_read_file(log_path_);
  }
  std::string file() const { return data_ + installer_file; }
  void write_file(const std::string& bytes) const { dir_.write("data/" + installer_file, bytes); }

  test_temp_dir dir_;
  std::string data_;
  std::string log_path_;
  bool had_xdg_ = false;
  std::string old_xdg_;
};

}  // namespace

// The writer puts out the two header lines and then one line per preference in a fixed order; the
// empty slots 2 and 4 are missing from the expected text, so empty texts get no line.
TEST_F(PrefTest, InstallerRoundTripWritesTheExactFormat) {
  message_strings.slot[1] = "hello world";
  // The two trailing blanks must come back unchanged after the read below.
  message_strings.slot[3] = "third  ";
  install_job.stream_count = 3;
  install_job.log_actions = 1;
  *prefs_proxy.host = "proxy.example";
  *prefs_proxy.port_text = "3128";
  *prefs_proxy.port = 3128;
  // A negative number is written with its sign and read back as -7.
  install_job.beta_wanted = -7;
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file()),
            "I\n10 version\n"
            "_message_1 hello world\n"
            "_message_3 third  \n"
            "_stream_count 3\n"
            "_log_actions 1\n"
            "_proxy_host proxy.example\n"
            "_proxy_port 3128\n"
            "_proxy_port_int 3128\n"
            "_get_beta -7\n");
  // The write goes through a temporary file beside the target, which must be gone once the write
  // returns.
  EXPECT_FALSE(os_stat(file() + ".tmp").exists);

  // After the reset, every value checked below must have come from the file; slot 2 is set first
  // to show that a read leaves keys absent from the file alone.
  reset_settings();
  message_strings.slot[2] = "kept";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(message_strings.slot[1], "hello world");
  EXPECT_EQ(message_strings.slot[2], "kept");  // not in the file: unchanged
  EXPECT_EQ(message_strings.slot[3], "third  ");  // trailing blanks survive
  EXPECT_EQ(install_job.stream_count, 3);
  EXPECT_EQ(install_job.log_actions, 1);
  EXPECT_EQ(*prefs_proxy.host, "proxy.example");
  EXPECT_EQ(*prefs_proxy.port_text, "3128");
  EXPECT_EQ(*prefs_proxy.port, 3128);
  EXPECT_EQ(install_job.beta_wanted, -7);
  EXPECT_TRUE(test_alerts().empty());
}

// Overrides are applied after the file and parsed like file values: "8080abc" gives 8080, the
// empty text gives 0, and an unknown tag is ignored without an alert.
TEST_F(PrefTest, CommandLineOverridesWinAndAreSavedAtQuit) {
  write_file("I\n10 version\n_proxy_host file.example\n_log_actions 1\n_get_beta 1\n");
  cmdline_options["--pref:_proxy_host"] = "127.0.0.1";
  cmdline_options["--pref:_proxy_port_int"] = "8080abc";
  cmdline_options["--pref:_get_beta"] = "";
  cmdline_options["--pref:_unknown"] = "x";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(*prefs_proxy.host, "127.0.0.1");
  EXPECT_EQ(*prefs_proxy.port, 8080);
  EXPECT_EQ(install_job.beta_wanted, 0);  // given empty: reads as 0
  EXPECT_EQ(install_job.log_actions, 1);

  // With the overrides gone, the write still saves the values they left in memory; port_text stays
  // empty, so no _proxy_port line appears.
  cmdline_options.clear();
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file()),
            "I\n10 version\n_stream_count 0\n_log_actions 1\n_proxy_host 127.0.0.1\n"
            "_proxy_port_int 8080\n_get_beta 0\n");
}

// With no file, the overrides are still applied, and a read never creates the file.
TEST_F(PrefTest, OverridesApplyWithoutAnyFile) {
  cmdline_options["--pref:_proxy_host"] = "10.0.0.1";
  cmdline_options["--pref:_message_4"] = "  four";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(*prefs_proxy.host, "10.0.0.1");
  EXPECT_EQ(message_strings.slot[4], "  four");  // only the file loses blanks
  EXPECT_FALSE(os_stat(file()).exists);
}

// Covers an empty file, a header with no version line, a wrong first letter, versions 11 and 100
// instead of 10, tag lines with no header, and binary bytes; each must be rejected whole.
TEST_F(PrefTest, MissingEmptyOrMalformedFilesChangeNothing) {
  install_job.log_actions = 5;
  *prefs_proxy.host = "start";
  const char* bad[] = {
      "",
      "I\n",
      "X\n10 version\n_log_actions 1\n",
      "I\n11 version\n_log_actions 1\n",
      "I\n100 version\n_log_actions 1\n",
      "_log_actions 1\n_proxy_host evil\n",
      "\x89PNG\r\n\x1a\n\0\0\0",
  };
  // The first read runs before any file exists.
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);  // no file at all
  // Each case overwrites the file and reads it again on top of the same starting values.
  for (const char* b : bad) {
    write_file(b);
    prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
    EXPECT_EQ(install_job.log_actions, 5) << b;
    EXPECT_EQ(*prefs_proxy.host, "start") << b;
  }
  EXPECT_TRUE(test_alerts().empty());
}

// One file tests CR LF and bare LF line ends, blank lines, leading blanks before the version and
// words after it, an unknown tag, leading tabs and blanks before a value, a repeated tag, a tag
// with no value, digits followed by letters, an oversized number and an embedded NUL.
TEST_F(PrefTest, LineRulesOfTheReader) {
  static const char bytes[] =
      "\xef\xbb\xbf" "A\r\n  10 version whatever\r\n\r\n"
      "_log_actions 1\r\n"
      "_unknown_tag some value\n"
      "\t_proxy_host \t  spaced host  \n"
      "_log_actions 0\n"
      "\n\n"
      "_stream_count\n"
      "_proxy_port_int   4242xyz\n"
      "_get_beta 99999999999\0"
      "_message_1 after nul";
  // The explicit length keeps the embedded NUL and drops only the final terminator; building from
  // the pointer alone would stop at the NUL.
  write_file(std::string(bytes, sizeof bytes - 1));
  // Starting at 9 shows that "_stream_count" with no value sets 0 rather than leaving it
  // untouched.
  install_job.stream_count = 9;
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(install_job.log_actions, 0);              // the last one wins
  EXPECT_EQ(*prefs_proxy.host, "spaced host  ");      // leading blanks lost
  EXPECT_EQ(install_job.stream_count, 0);             // no value reads as 0
  EXPECT_EQ(*prefs_proxy.port, 4242);                 // digits then letters
  EXPECT_EQ(install_job.beta_wanted, 2147483647);     // clamps like a 32-bit long
  EXPECT_EQ(message_strings.slot[1], "after nul");    // NUL ends a line
}

// Texts holding a newline, a NUL or a carriage return are left out of the file and logged by tag,
// while every other preference is still written and stays readable.
TEST_F(PrefTest, HostileValuesAreNotWrittenAndTheRestStaysReadable) {
  message_strings.slot[1] = "line one\nline two";
  message_strings.slot[2] = std::string("nul\0byte", 8);
  message_strings.slot[3] = "fine";
  *prefs_proxy.host = "evil\r_get_beta 1";
  *prefs_proxy.port_text = "81";
  install_job.log_actions = 1;
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file()),
            "I\n10 version\n_message_3 fine\n_stream_count 0\n_log_actions 1\n_proxy_port 81\n"
            "_proxy_port_int 0\n_get_beta 0\n");
  std::string log = log_text();
  EXPECT_NE(log.find("preference _message_1 not saved"), std::string::npos);
  EXPECT_NE(log.find("preference _message_2 not saved"), std::string::npos);
  EXPECT_NE(log.find("preference _proxy_host not saved"), std::string::npos);

  // After the reset, the read shows the skipped texts stay empty and beta stays 0, so the text
  // after the carriage return never became a line of its own.
  reset_settings();
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(message_strings.slot[1], "");
  EXPECT_EQ(message_strings.slot[3], "fine");
  EXPECT_EQ(*prefs_proxy.host, "");
  EXPECT_EQ(install_job.beta_wanted, 0);
  EXPECT_EQ(install_job.log_actions, 1);

  // A hostile override is used for the run but never reaches the file.
  cmdline_options["--pref:_proxy_host"] = "a\nb";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(*prefs_proxy.host, "a\nb");
  // The override is in memory at this write, yet no _proxy_host line may appear.
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file()).find("_proxy_host"), std::string::npos);
}

// An empty text gets no line at all, so a later read leaves a value set in between, such as "was",
// alone.
TEST_F(PrefTest, EmptyTextsAreNotWrittenAndReadBackUnchanged) {
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file()),
            "I\n10 version\n_stream_count 0\n_log_actions 0\n_proxy_port_int 0\n_get_beta 0\n");
  *prefs_proxy.host = "was";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(*prefs_proxy.host, "was");
  EXPECT_EQ(*prefs_proxy.port, 0);
}

TEST_F(PrefTest, FailedReplacementKeepsTheOldFile) {
  // The file's name is taken by a folder: the rename fails, the folder and
  // its content stay, no temporary file is left.
  test_make_dirs(file());
  dir_.write("data/" + installer_file + "/inner", "keep");
  // A changed value gives the write something new to save.
  install_job.log_actions = 1;
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(file() + "/inner"), "keep");
  EXPECT_FALSE(os_stat(file() + ".tmp").exists);
  // The failure appears only in the log; the test does not look for an alert.
  EXPECT_NE(log_text().find("Could not save the preferences file"), std::string::npos);
}

TEST_F(PrefTest, StaleTemporaryLinkIsNotWrittenThrough) {
  const std::string outside = dir_.write("outside.txt", "untouched");
  // Without the link in place nothing here would be tested, so the test stops at once.
  ASSERT_EQ(symlink(outside.c_str(), (file() + ".tmp").c_str()), 0);
  write_file("I\n10 version\n_log_actions 1\n");
  install_job.log_actions = 2;
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  EXPECT_EQ(test_read_file(outside), "untouched");
  EXPECT_NE(test_read_file(file()).find("_log_actions 2\n"), std::string::npos);
  // The new content must sit in a plain file, so the link was neither written through nor renamed
  // onto the target.
  EXPECT_FALSE(os_stat(file()).is_link);
}

TEST_F(PrefTest, UnwritableFolderKeepsTheOldFile) {
  write_file("I\n10 version\n_log_actions 1\n");
  const std::string path = file();
  // The folder stays root's; the unprivileged child may only read it.
  chmod(dir_.path().c_str(), 0755);
  // The lambda runs with lowered rights; it returns 0 only when the old file is byte for byte
  // unchanged after the failed write.
  int st = test_run_unprivileged([&] {
    install_job.log_actions = 7;
    prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
    return test_read_file(path) == "I\n10 version\n_log_actions 1\n" ? 0 : 1;
  });
  // A negative status means the rights could not be dropped.
  if (st < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(st, 0);
}

TEST_F(PrefTest, FullDiskKeepsTheOldFile) {
  const std::string mnt = dir_.path() + "small/";
  test_make_dirs(mnt);
  const std::string log_path = dir_.path() + "child_log.txt";
  // The child gets its own mount namespace so the small tmpfs never shows up in the parent; exit
  // code 77 means that setup could not be done.
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    // Making every mount private stops the tmpfs mount below from propagating out of the new
    // namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    setenv("XDG_DATA_HOME", mnt.c_str(), 1);
    // The child logs to a file of its own and checks it there; only its exit code reaches the
    // parent.
    log_stream.close();
    log_stream.open(log_path);
    {
      std::ofstream f(mnt + installer_file);
      f << "I\n10 version\n_log_actions 1\n";
    }
    // Fill the disk.
    int fd = os_open_write(mnt + "filler");
    std::string block(4096, 'x');
    // Blocks are written until os_write_all stops returning 0, which leaves the 64 KiB tmpfs with
    // no free space.
    while (os_write_all(fd, block.data(), block.size()) == 0) {
    }
    os_close(fd);
    // A 20000-byte message cannot fit in what is left, so writing the new file must fail.
    message_strings.slot[1] = std::string(20000, 'm');
    install_job.log_actions = 9;
    prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
    log_stream.close();
    bool kept = test_read_file(mnt + installer_file) == "I\n10 version\n_log_actions 1\n";
    bool no_temp = !os_stat(mnt + installer_file + ".tmp").exists;
    bool logged = test_read_file(log_path).find("Could not save the preferences file") != std::string::npos;
    // _exit skips atexit handlers and static destructors, so the child ends without running the
    // test framework's cleanup a second time.
    _exit(kept && no_temp && logged ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  // A 77 comes from the setup steps above, where the environment does not allow the mount.
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "cannot mount a small tmpfs here";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(PrefTest, NoDataFolderReadsOverridesAndWritesNothing) {
  const std::string blocker = dir_.write("plainfile", "x");
  // A folder cannot exist under a plain file, so the data path cannot be made and file_path
  // returns an empty text.
  setenv("XDG_DATA_HOME", (blocker + "/sub").c_str(), 1);
  EXPECT_EQ(prefs_master::file_path(prefs_master::kind_installer), "");
  cmdline_options["--pref:_log_actions"] = "3";
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_read);
  EXPECT_EQ(install_job.log_actions, 3);
  prefs_master::read_write(prefs_master::kind_installer, prefs_master::mode_write);
  // A missing data folder is logged as "settings not saved" but raises no alert.
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_NE(log_text().find("settings not saved"), std::string::npos);
}

TEST_F(PrefTest, CalibrationFileHoldsOnlyTheHeader) {
  // The calibration file is placed under system_folder, in Output/preferences.
  system_folder = dir_.path();
  test_make_dirs(dir_.path() + "Output");
  prefs_master::read_write(prefs_master::kind_calibration,
                           prefs_master::mode_write);  // makes the preferences folder itself
  EXPECT_EQ(test_read_file(dir_.path() + "Output/preferences/Volarix Calibration.prf"), "I\n10 version\n");
  // The calibration file holds no installer tags, so reading it leaves log_actions at 4.
  install_job.log_actions = 4;
  prefs_master::read_write(prefs_master::kind_calibration, prefs_master::mode_read);
  EXPECT_EQ(install_job.log_actions, 4);
  EXPECT_TRUE(test_alerts().empty());
}

// The write logs 28 preference lines after the header; the window size goes through the sanitising
// step, and _sec_mon_inuse follows the window count rather than the field.
TEST_F(PrefTest, ScreenSettingsRoundTrip) {
  system_folder = dir_.path();
  test_make_dirs(dir_.path() + "Output/preferences");
  OGL_pref_fields g;
  get_graphics_services().pref_fields(g);
  *g.window_width = 1280;
  *g.window_height = 500;  // too small: becomes 768 after the move
  *g.full_width = 1920;
  *g.full_height = 1080;
  *g.full_bpp = 24;
  *g.full_hz = 75;
  *g.full_screen = 1;
  *g.use_vsync1 = 1;
  *g.use_vsync2 = 0;
  *g.alias_req = 2;
  ui_state.lang_index = 3;
  ui_state.keylist_up = 1;
  ui_state.prefs_found = 0;
  prefs_main.sets[prefs_master::set_PLN].x_res_wind = 640;
  // The expected _sec_mon_inuse is 1 exactly when set_window_count(-1) returns 2.
  const int second = get_graphics_services().set_window_count(-1) == 2 ? 1 : 0;
  prefs_master::read_write(prefs_master::kind_screen, prefs_master::mode_write);
  EXPECT_EQ(ui_state.prefs_found, 1);
  EXPECT_EQ(*g.window_height, 768);
  EXPECT_EQ(prefs_main.sec_mon_inuse, 0);
  const std::string text = test_read_file(dir_.path() + "Output/preferences/Volarix Screen Res.prf");
  // rfind with start 0 matches only at position 0, so this checks that the file begins with the
  // header and the two PLN window lines.
  EXPECT_EQ(text.rfind("I\n10 version\n_x_res_wind_PLN 640\n_y_res_wind_PLN 768\n", 0), 0u);
  EXPECT_NE(text.find("_x_res_wind_ALL 1280\n_y_res_wind_ALL 500\n_x_res_full_ALL 1920\n_y_res_full_ALL 1080\n"
                      "_is_full_PLN 0\n"),
            std::string::npos);
  EXPECT_NE(text.find("_is_full_ALL 1\n_bpp_full_ALL 24\n_hz_full_ALL 75\n_use_vsync1 1\n_use_vsync2 0\n"
                      "_lang 3\n_alias_req 2\n_keylist_up 1\n_prefs_found 1\n_sec_mon_inuse " +
                      std::to_string(second) + "\n"),
            std::string::npos);
  // Counting newlines gives 2 header lines plus 28 preference lines, so no line is added or
  // dropped.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2u + 28u);

  *g.window_width = 1;
  *g.full_width = 2;
  *g.alias_req = 0;
  ui_state.lang_index = 0;
  prefs_main.sets[prefs_master::set_PLN].x_res_wind = 0;
  // The file restores the values changed above, except that the override for the full-screen width
  // wins with 2560.
  cmdline_options["--pref:_x_res_full_ALL"] = "2560";
  cmdline_options["--pref:_sec_mon_inuse"] = "1";
  prefs_master::read_write(prefs_master::kind_screen, prefs_master::mode_read);
  EXPECT_EQ(*g.window_width, 1280);
  EXPECT_EQ(*g.window_height, 768);  // 500 from the file, moved up again
  EXPECT_EQ(*g.full_width, 2560);
  EXPECT_EQ(*g.full_screen, 1);
  EXPECT_EQ(*g.alias_req, 2);
  EXPECT_EQ(ui_state.lang_index, 3);
  EXPECT_EQ(prefs_main.sets[prefs_master::set_PLN].x_res_wind, 640);
  EXPECT_EQ(prefs_main.sec_mon_inuse, 0);  // never kept from a read
}

TEST_F(PrefTest, ScreenReadWithoutFileStillSanitisesTheWindow) {
  system_folder = dir_.path();
  OGL_pref_fields g;
  get_graphics_services().pref_fields(g);
  // With no file, the read still sanitises the window size: 10000 is brought down to 1024 while
  // 900 is kept.
  prefs_main.sets[prefs_master::set_ALL].x_res_wind = 10000;
  prefs_main.sets[prefs_master::set_ALL].y_res_wind = 900;
  prefs_master::read_write(prefs_master::kind_screen, prefs_master::mode_read);
  EXPECT_EQ(*g.window_width, 1024);
  EXPECT_EQ(*g.window_height, 900);
  // prefs_main is not reset in SetUp, so the ALL set is put back here for later tests.
  prefs_main.sets[prefs_master::set_ALL] = prefs_res_set();
}
