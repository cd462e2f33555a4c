// Mapped views and the shared header check.
#include "platform/xmap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {
// Zero-terminated lists of accepted versions; check_file returns the matched one or 0.
const int v1000[] = {1000, 0};
const int v10[] = {10, 0};

// Points system_folder at a test folder so relative paths resolve under it, and puts the old value
// back on destruction.
struct root_guard {
  std::string saved = system_folder;
  explicit root_guard(const std::string& root) { system_folder = root; }
  ~root_guard() { system_folder = saved; }
};

// Type 10001 checks a text header; body gets what remains from current to end after the header,
// and f is declared after t so the view is closed before the folder is removed.
int check_text(const std::string& bytes, const int* versions, const char* keyword, std::string* rest = nullptr,
               std::string* body = nullptr) {
  test_temp_dir t;
  std::string p = t.write("h.txt", bytes);
  xmap_file f(p);
  int r = check_file(f, 10001, versions, keyword, rest);
  if (body && f.begin) body->assign(f.current, f.end);
  return r;
}
}  // namespace

TEST(Xmap, RelativePathsUnderTheRootFolder) {
  test_temp_dir t;
  root_guard g(t.path());
  t.write("Output/x.txt", "hello world\nline2");
  xmap_file f("Output/x.txt");
  ASSERT_NE(f.begin, nullptr);
  EXPECT_EQ(std::string(f.begin, f.end), "hello world\nline2");
  EXPECT_EQ(f.current, f.begin);
  EXPECT_EQ(f.not_owned, 0);
  EXPECT_FALSE(f.at_eol());
  // In "hello world\nline2", offset 5 is the space and offset 11 the newline.
  f.current += 5;
  EXPECT_TRUE(f.at_blank());
  f.current += 6;
  EXPECT_TRUE(f.at_eol());
  f.current = f.end;
  EXPECT_TRUE(f.at_eol());
  EXPECT_FALSE(f.at_blank());
  f.close();
  EXPECT_EQ(f.begin, nullptr);
  EXPECT_EQ(f.file_handle, -1);
  f.close();  // twice is harmless
}

TEST(Xmap, PathConventionViolationsAreInternalErrors) {
  test_temp_dir t;
  root_guard g(t.path());
  test_alerts().clear();
  xmap_file f;
  EXPECT_THROW(f.open("Output\\x.txt"), test_alert_exit);
  EXPECT_EQ(test_alerts().back().source_line, 171);
  EXPECT_THROW(f.open("resource:DejaVuSans.ttf"), test_alert_exit);
  EXPECT_EQ(test_alerts().back().source_line, 171);
  EXPECT_THROW(f.open("x" + t.path() + "y.txt"), test_alert_exit);
  EXPECT_EQ(test_alerts().back().source_line, 165);
  EXPECT_EQ(test_alerts().back().line4, "x" + t.path() + "y.txt");
  test_alerts().clear();
  // A path starting with a drive letter skips the convention checks; it does not exist here, so
  // the open gives null.
  EXPECT_EQ(f.open("C:\\dir\\x.txt"), nullptr);  // absolute: no checks
  EXPECT_TRUE(test_alerts().empty());
}

TEST(Xmap, ResourcesAreNotOwned) {
  xmap_file f("RESOURCE:DejaVuSans.ttf");
  ASSERT_NE(f.begin, nullptr);
  const char* bytes = f.begin;
  size_t size = f.size();
  EXPECT_EQ(f.not_owned, 1);
  EXPECT_GT(size, 0u);
  f.close();
  EXPECT_EQ(f.begin, nullptr);
  // close drops the view but does not release the bytes, which stay readable.
  std::string again(bytes, size);  // still readable after the close
  EXPECT_EQ(again.size(), size);
  EXPECT_EQ(f.open("RESOURCE:no-such-thing.png"), nullptr);
}

TEST(Xmap, EmptyMissingAndFolderOpenToNull) {
  test_temp_dir t;
  t.write("empty", "");
  test_make_dirs(t.path() + "dir");
  test_alerts().clear();
  xmap_file f;
  // An empty file gives null and leaves no handle open, just like a missing file, a folder, a pipe
  // or a device, and none of them raises an alert.
  EXPECT_EQ(f.open(t.path() + "empty"), nullptr);
  EXPECT_EQ(f.file_handle, -1);
  EXPECT_EQ(f.open(t.path() + "missing"), nullptr);
  EXPECT_EQ(f.open(t.path() + "dir"), nullptr);
  // Neither a named pipe without a writer (the open must not wait) nor a
  // device is a data file.
  ASSERT_EQ(mkfifo((t.path() + "pipe").c_str(), 0600), 0);
  EXPECT_EQ(f.open(t.path() + "pipe"), nullptr);
  EXPECT_EQ(f.open("/dev/zero"), nullptr);
  EXPECT_EQ(f.file_handle, -1);
  EXPECT_TRUE(test_alerts().empty());
}

TEST(Xmap, OffsetsAlignToTheGranularity) {
  test_temp_dir t;
  std::string data(70000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string p = t.write("big.bin", data);
  // With a granularity of 65536, the mapping starts at 65536, below the requested offset; begin
  // therefore lies 4464 bytes before current, and size() counts from 65536.
  xmap_set_granularity(65536);
  xmap_file f(p, 65536 + 4464, 0);
  ASSERT_NE(f.begin, nullptr);
  EXPECT_EQ(f.current - f.begin, 4464);
  EXPECT_EQ(f.size(), 70000u - 65536u);
  EXPECT_EQ(*f.current, data[65536 + 4464]);
  // A length past the end is cut at the end of the file.
  f.open(p, 65536 + 4464, 100000);
  EXPECT_EQ(f.end - f.current, 70000 - 65536 - 4464);
  // Setting 0 turns alignment off again, so the change does not carry over into later tests.
  xmap_set_granularity(0);
  // Unaligned offsets work without a granularity too.
  f.open(p, 1001, 10);
  ASSERT_NE(f.begin, nullptr);
  EXPECT_EQ(std::string(f.begin, f.end), data.substr(1001, 10));
}

TEST(Xmap, OffsetPastTheEndIsReported) {
  test_temp_dir t;
  std::string p = t.write("small", "abc");
  std::string log = t.path() + "log.txt";
  log_stream.open(log);
  test_alerts().clear();
  // Offset 10 in a 3-byte file leaves 3 - 10 = -7 bytes, which is logged as a warning and raises
  // exactly one alert, and the view stays null.
  xmap_file f(p, 10, 0);
  EXPECT_EQ(f.begin, nullptr);
  log_stream.close();
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "Xmapped file ran out of memory");
  std::string text = test_read_file(log);
  EXPECT_NE(text.find("Warning: remaining file space is -7 and offset is 10 for file " + p + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("Mem file error.  Err="), std::string::npos);
}

// After its leading bytes the first line must be one accepted letter; then comes the version line
// and a keyword line whose first word must equal the keyword exactly, so INSTALL, SERVERSX,
// version 1001 and letter B all give 0.
TEST(CheckFile, TextHeaders) {
  std::string body;
  EXPECT_EQ(check_text("I\n1000 version\nINSTALLER\nFILE x\n", v1000, "INSTALLER", nullptr, &body), 1000);
  EXPECT_EQ(body, "FILE x\n");
  EXPECT_EQ(check_text("I\n1000 version\nINSTALLER\n", v1000, "INSTALL"), 0);
  EXPECT_EQ(check_text("I\n1001 version\nINSTALLER\n", v1000, "INSTALLER"), 0);
  EXPECT_EQ(check_text("\xEF\xBB\xBF" "A\n1000\nSERVERS more words\nbody", v1000, "SERVERS", nullptr, &body), 1000);
  EXPECT_EQ(body, "body");
  EXPECT_EQ(check_text("\xEF\xBB\xBF" "B\n1000\nSERVERS\n", v1000, "SERVERS"), 0);
  EXPECT_EQ(check_text("A\n1000\nSERVERSX\n", v1000, "SERVERS"), 0);
  EXPECT_EQ(check_text("A\r\n\r\n  1000 version\r\nSERVERS", v1000, "SERVERS"), 1000);
  // The length 19 keeps the NULs, which act as line ends here like CR LF and LF.
  EXPECT_EQ(check_text(std::string("A\0" "1000\0SERVERS\0body", 19), v1000, "SERVERS", nullptr, &body), 1000);
  EXPECT_EQ(body, "body");
  // With no keyword, the body begins straight after the version line.
  EXPECT_EQ(check_text("I\n10 version\n_key value\n", v10, nullptr, nullptr, &body), 10);
  EXPECT_EQ(body, "_key value\n");
}

TEST(CheckFile, VersionDigitsAreNotChecked) {
  const int v5[] = {5, 0};
  // "12a" is read digit by digit with no check, as 12 * 10 + ('a' - '0') = 169.
  const int v169[] = {12 * 10 + ('a' - '0'), 0};
  const int vneg[] = {-7, 0};
  std::string rest;
  // rest receives the version line after the number and its blank.
  EXPECT_EQ(check_text("I\n-+5 version, Copyright\n", v5, nullptr, &rest), 5);
  EXPECT_EQ(rest, "version, Copyright");
  EXPECT_EQ(check_text("I\n12a\n", v169, nullptr), 169);
  EXPECT_EQ(check_text("I\n-7\n", vneg, nullptr), -7);
  // A very long number wraps instead of overflowing.
  EXPECT_EQ(check_text("I\n99999999999999999999999999\n", v10, nullptr), 0);
}

TEST(CheckFile, BinaryHeaders) {
  test_temp_dir t;
  const int v[] = {0x01020304, 0};
  // A binary header is a letter followed by a four-byte version; with 'i' the low byte comes first
  // and swap stays 0, and current then points just past the header.
  xmap_file f(t.write("le", std::string("i\x04\x03\x02\x01rest", 9)));
  EXPECT_EQ(check_file(f, 10000, v, nullptr, nullptr), 0x01020304);
  EXPECT_EQ(f.swap, 0);
  EXPECT_EQ(*f.current, 'r');
  f.open(t.write("be", std::string("a\x01\x02\x03\x04", 5)));
  EXPECT_EQ(check_file(f, 10000, v, nullptr, nullptr), 0x01020304);
  EXPECT_EQ(f.swap, 1);
  // A version cut short after three bytes, or a single byte, gives 0.
  f.open(t.write("short", std::string("i\x04\x03", 3)));
  EXPECT_EQ(check_file(f, 10000, v, nullptr, nullptr), 0);
  f.open(t.write("none", "x"));
  EXPECT_EQ(check_file(f, 10000, v, nullptr, nullptr), 0);
}

TEST(CheckFile, EmptyViewAndBadType) {
  xmap_file f;
  // An empty view gives 0 without an alert, while an unknown type such as 3 raises an alert and
  // throws even for that empty view.
  EXPECT_EQ(check_file(f, 10001, v1000, "SERVERS", nullptr), 0);
  test_alerts().clear();
  EXPECT_THROW(check_file(f, 3, v1000, nullptr, nullptr), test_alert_exit);
  EXPECT_EQ(test_alerts().at(0).line1, "Bad check_file type!");
  EXPECT_EQ(test_alerts().at(0).source_line, 40);
}
