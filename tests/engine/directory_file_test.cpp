// The directory file reader: header, line ends, DIR/DISK/FILE lines, groups,
// tiles and hostile paths.
#include "engine/directory_file.h"

#include <gtest/gtest.h>

#include "engine/file_selection.h"
#include "engine/install_job.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

// The three header lines the reader accepts: a first line (the byte order mark test puts "A"
// there), format number 1000, and the keyword INSTALLER.
const std::string header = "I\n1000 version\nINSTALLER\n";
// Two distinct 32-character signatures, so the versions of one path can be told apart.
const std::string sig_a = "0123456789abcdef0123456789abcdef";
const std::string sig_b = "fedcba9876543210fedcba9876543210";

class DirectoryFile : public ::testing::Test {
 protected:
  // Alerts, shell opens and the quit flag are shared state that some tests check, so each test
  // starts with them empty.
  void SetUp() override {
    test_alerts().clear();
    test_shell_opens().clear();
    quit_requested = 0;
  }
  void TearDown() override {
    // Groups are cleared after each test so the next one starts without records.
    install_groups.clear();
  }
  // Writes header plus body to directory.txt in the temporary folder and returns the reader's
  // result code.
  int read(const std::string& body, const std::string& head = header) {
    std::string path = dir.write("directory.txt", head + body);
    return read_directory_file(path);
  }
  // at() throws on a group index the reader did not create, so a wrong count fails the test
  // instead of reading past the end.
  const file_record& last(size_t g) { return install_groups.at(g).back(); }

  test_temp_dir dir;
  test_log_file log_file;
};

TEST_F(DirectoryFile, ReadsFieldsGroupsAndVersions) {
  // FILE fields in order: one field these tests never check, then platform, aux_value, download
  // KB, installed KB, the wanted signature, and the path up to the end of the line.
  std::string body =
      "FILE 7 2 55 10 20 " + sig_a + " Resources/a.txt\n"
      "FILE 7 2 56 11 21 " + sig_b + " Resources/a.txt\n"
      "FILE 1 0 0 5 6 GONE Resources/old.txt\n"
      "FILE 1 9 0 1 1 " + sig_a + " Resources/a.txt\n"
      "FILE 1 -3 0 1 1 " + sig_a + " x.txt\n";
  // Five lines give four groups: the two leading a.txt lines share one, old.txt is its own, and
  // a.txt after old.txt starts another.
  ASSERT_EQ(dir_read_done, read(body));
  ASSERT_EQ(4u, install_groups.size());
  ASSERT_EQ(2u, install_groups[0].size());
  const file_record& first = install_groups[0][0];
  EXPECT_EQ(2, first.platform);
  EXPECT_EQ(55, first.aux_value);
  EXPECT_FLOAT_EQ(10.0f, first.kb_download);
  EXPECT_FLOAT_EQ(20.0f, first.kb_installed);
  EXPECT_EQ(sig_a, first.sig_want);
  // A record just read has no found signature and is not current until a scan fills them.
  EXPECT_EQ("", first.sig_have);
  EXPECT_EQ(0, first.current);
  EXPECT_EQ(sig_b, last(0).sig_want);  // the newest version comes last
  EXPECT_EQ("GONE", last(1).sig_want);
  // The same path again after another path starts a group of its own.
  EXPECT_EQ("Resources/a.txt", last(2).path);
  EXPECT_EQ(6, last(2).platform);  // 9 clamps to 6
  EXPECT_EQ(0, last(3).platform);  // -3 clamps to 0
  EXPECT_FALSE(install_job.directory_has_tiles);
  EXPECT_TRUE(install_job.directory_has_other_files);
  // Clamping a platform raises no alert.
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(DirectoryFile, ByteOrderMarkLineEndsBlanksAndPrefixes) {
  // This header has a byte order mark, "A" as its first line, and CR LF line ends.
  std::string head = "\xEF\xBB\xBF" "A\r\n1000 version\r\nINSTALLER\r\n";
  std::string body = std::string("\r\n  \tDIR Resources/fonts/\r\n") +
                     "DISK 3\n"
                     "FILE 1 2 0 1 1 " + sig_a + " sans one.ttf  \r\n" +
                     std::string("FILE 1 2 0 1 1 ") + sig_a + "\tsecond.ttf" + std::string(1, '\0') +
                     "DIR \n"
                     "DISK -+4 rest ignored\n"
                     "\t\tFILE\t1\t0\t0\t1\t1\t" + sig_b + "\ttop level.txt";  // no line end at all
  ASSERT_EQ(dir_read_done, read(body, head));
  ASSERT_EQ(3u, install_groups.size());
  // Inner and trailing blanks of a path belong to it.
  EXPECT_EQ("Resources/fonts/sans one.ttf  ", last(0).path);
  // DISK 3 applies to every following file until another DISK line.
  EXPECT_EQ(3, last(0).disk);
  // The NUL byte ends this line like a line end, so the path excludes it and the "DIR " after it
  // is read as a line of its own.
  EXPECT_EQ("Resources/fonts/second.ttf", last(1).path);
  // "DIR " with nothing after it empties the prefix.
  EXPECT_EQ("top level.txt", last(2).path);
  // "-+4" is read as disk 4, and the words after it are ignored.
  EXPECT_EQ(4, last(2).disk);
  EXPECT_EQ(sig_b, last(2).sig_want);
}

TEST_F(DirectoryFile, UnknownLinesShortLinesAndOddNumbers) {
  // A keyword that only starts with DISK, a bare FILE, an unknown keyword and a FILE line cut
  // after two numbers are all skipped without ending the read.
  std::string body =
      "DISKS 5\n"
      "FILE\n"
      "COMMENT whatever\n"
      "FILE 1 2 12a 3 4 " + sig_a + " a.txt\n"
      "FILE 1 2\n";
  ASSERT_EQ(dir_read_done, read(body));
  ASSERT_EQ(1u, install_groups.size());  // the short line names no file: refused
  EXPECT_EQ(0, last(0).disk);            // DISKS was not a DISK line
  // Digits are taken as each character minus '0' without refusing letters: "12a" gives 12 * 10 +
  // ('a' - '0') = 120 + 49 = 169.
  EXPECT_EQ(12 * 10 + ('a' - '0'), last(0).aux_value);
}

TEST_F(DirectoryFile, EarthOrbitTexturesAreDroppedWithoutEndingTheGroup) {
  std::string body =
      "FILE 1 0 0 1 1 " + sig_a + " a.txt\n"
      "FILE 1 0 0 1 1 " + sig_a + " Resources/Earth Orbit Textures/x.png\n"
      "FILE 1 0 0 1 1 " + sig_b + " a.txt\n";
  // The texture path is dropped, and the a.txt line after it still joins the first a.txt group,
  // leaving one group with two versions.
  ASSERT_EQ(dir_read_done, read(body));
  ASSERT_EQ(1u, install_groups.size());
  EXPECT_EQ(2u, install_groups[0].size());
}

TEST_F(DirectoryFile, TilesAreRecognisedAndCounted) {
  // The tile rows fit row = (latitude + 90) / 10 and column = (longitude + 180) / 10, rounded
  // down: +40-080 gives row 13 and column 10, and +45-123 gives row 13 and column 5.
  std::string body =
      "FILE 1 0 0 1 1 " + sig_a + " Global Scenery/+40-080.DSF\n"
      "DIR Custom/default scenery/DSF 820/\n"
      "FILE 1 0 0 1 1 " + sig_a + " +45-123.dsf\n"
      "FILE 1 0 0 1 1 " + sig_a + " +99-999.dsf\n"
      "DIR \n"
      "FILE 1 0 0 1 1 " + sig_a + " Other/+40-080.dsf\n";
  // The upper-case ".DSF" still counts, and the DIR line puts the next two files under
  // "Custom/default scenery/", which counts as scenery.
  ASSERT_EQ(dir_read_done, read(body));
  ASSERT_EQ(4u, install_groups.size());
  EXPECT_EQ(1, last(0).is_tile);
  EXPECT_EQ(13, last(0).tile_row);
  EXPECT_EQ(10, last(0).tile_column);
  EXPECT_EQ(1, last(1).is_tile);
  EXPECT_EQ(13, last(1).tile_row);
  EXPECT_EQ(5, last(1).tile_column);
  // Latitude 99 gives row 18, one past the last of the grid's 18 rows.
  EXPECT_EQ(0, last(2).is_tile);  // outside the grid
  EXPECT_EQ(0, last(3).is_tile);  // not under a scenery folder
  // tiles_present is indexed column * 18 + row: 10 * 18 + 13 = 193 for the first tile and 5 * 18 +
  // 13 = 103 for the second.
  EXPECT_EQ(1, install_job.tiles_present[10 * 18 + 13]);
  EXPECT_EQ(1, install_job.tiles_present[5 * 18 + 13]);
  EXPECT_EQ(0, install_job.tiles_present[0]);
  EXPECT_TRUE(install_job.directory_has_tiles);
  EXPECT_TRUE(install_job.directory_has_other_files);
}

TEST_F(DirectoryFile, HostilePathsNeverBecomeRecords) {
  // Absolute paths, drive letters with or without a slash, and any ".." component refuse a line,
  // whether the fault is in the FILE path or in the DIR prefix joined to it; ".." inside a longer
  // name, as in "..x" and "fine..txt", is allowed.
  std::string body =
      "FILE 1 0 0 1 1 " + sig_a + " /etc/passwd\n"
      "FILE 1 0 0 1 1 " + sig_a + " C:\\Windows\\x.dll\n"
      "FILE 1 0 0 1 1 " + sig_a + " c:x.txt\n"
      "FILE 1 0 0 1 1 " + sig_a + " Resources/../../outside.txt\n"
      "FILE 1 0 0 1 1 " + sig_a + " ..\\up.txt\n"
      "FILE 1 0 0 1 1 " + sig_a + " good.txt\n"
      "DIR ../\n"
      "FILE 1 0 0 1 1 " + sig_a + " under_bad_dir.txt\n"
      "DIR /abs/\n"
      "FILE 1 0 0 1 1 " + sig_a + " under_abs_dir.txt\n"
      "DIR a/.\n"
      "FILE 1 0 0 1 1 " + sig_a + " ./joined.txt\n"
      "DIR ok/\n"
      "FILE 1 0 0 1 1 " + sig_a + " /etc/shadow\n"
      "FILE 1 0 0 1 1 " + sig_a + " e:\\boot.ini\n"
      "FILE 1 0 0 1 1 " + sig_a + " ..x/fine..txt\n";
  ASSERT_EQ(dir_read_done, read(body));
  // Only good.txt and the path joined under "ok/" survive.
  ASSERT_EQ(2u, install_groups.size());
  EXPECT_EQ("good.txt", last(0).path);
  EXPECT_EQ("ok/..x/fine..txt", last(1).path);
  std::string log = log_file.text();
  EXPECT_NE(std::string::npos, log.find("/etc/passwd"));
  EXPECT_NE(std::string::npos, log.find("C:\\Windows\\x.dll"));
  EXPECT_NE(std::string::npos, log.find("Resources/../../outside.txt"));
  EXPECT_NE(std::string::npos, log.find("under_bad_dir.txt"));
  // "DIR a/." joined with "./joined.txt" gives "a/../joined.txt", refused for its ".." component.
  EXPECT_NE(std::string::npos, log.find("a/../joined.txt"));
  // The log shows each refused path as joined with its prefix, so "ok/" plus "/etc/shadow" appears
  // with a double slash.
  EXPECT_NE(std::string::npos, log.find("ok//etc/shadow"));
  EXPECT_NE(std::string::npos, log.find("ok/e:\\boot.ini"));
  // Refusals are only logged; no alert reaches the user.
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(DirectoryFile, EmptyBodyAndResetOfEarlierState) {
  // The first read sets tile state, so the second, empty one can be seen to clear it.
  ASSERT_EQ(dir_read_done, read("FILE 1 0 0 1 1 " + sig_a + " Global Scenery/+40-080.dsf\n"));
  emptied_folders.insert("/x/");
  total_download_kb = 5;
  files_to_fetch = 3;
  // Reading an empty body resets groups, emptied folders, totals and tile flags left from earlier
  // work.
  ASSERT_EQ(dir_read_done, read(""));
  EXPECT_TRUE(install_groups.empty());
  EXPECT_TRUE(emptied_folders.empty());
  EXPECT_EQ(0.0f, total_download_kb);
  EXPECT_EQ(0, files_to_fetch);
  EXPECT_FALSE(install_job.directory_has_tiles);
  EXPECT_FALSE(install_job.directory_has_other_files);
  EXPECT_EQ(0, install_job.tiles_present[10 * 18 + 13]);
}

TEST_F(DirectoryFile, NewerFormatAlertsAndLeavesNoGroups) {
  // A format number above 1000 is refused before any FILE line is read.
  std::string path = dir.write("directory.txt", "I\n1001 version\nINSTALLER\nFILE 1 0 0 1 1 " + sig_a + " a.txt\n");
  EXPECT_EQ(dir_read_bad_header, read_directory_file(path));
  EXPECT_TRUE(install_groups.empty());
  ASSERT_EQ(1u, test_alerts().size());
  EXPECT_EQ(t_continue, test_alerts()[0].code);
  // The alert names the directory file's path and lets the user continue; the reader also requests
  // quit and opens one page in the shell, and a keyword that is only nearly INSTALLER is refused
  // the same way.
  EXPECT_EQ(path, test_alerts()[0].line4);
  EXPECT_EQ("utils", test_alerts()[0].source_file);
  EXPECT_EQ(89, test_alerts()[0].source_line);
  EXPECT_NE(std::string::npos, test_alerts()[0].line3.find("No problem... grab it at the download section of "));
  EXPECT_EQ(1, quit_requested);
  EXPECT_EQ(1u, test_shell_opens().size());
  // Another keyword is refused too.
  EXPECT_EQ(dir_read_bad_header, read("", "I\n1000 version\nINSTALLE\n"));
}

TEST_F(DirectoryFile, MissingFileAndFolderPathsAreFatal) {
  // A t_quit alert is thrown as test_alert_exit, so the reader never returns here.
  try {
    read_directory_file(dir.path() + "nothing.txt");
    FAIL() << "a missing directory file must end the program";
  } catch (const test_alert_exit& e) {
    EXPECT_EQ(t_quit, e.code);
  }
  EXPECT_EQ("I tried to read a directory file that does not exist!", test_alerts().back().line1);
  EXPECT_EQ(774, test_alerts().back().source_line);

  try {
    // "sub/" joined to "Resources/" leaves no file name; the alert shows the joined path.
    read("DIR Resources/\nFILE 1 0 0 1 1 " + sig_a + " sub/\n");
    FAIL() << "a path without a file must end the program";
  } catch (const test_alert_exit& e) {
    EXPECT_EQ(t_quit, e.code);
  }
  EXPECT_EQ("Resources/sub/", test_alerts().back().line4);
  EXPECT_EQ(819, test_alerts().back().source_line);
}

TEST_F(DirectoryFile, InstallerTooOldAlert) {
  // One alert is raised, the given address is opened in the shell once, and quit is requested.
  alert_installer_too_old("http://www.volarix.example/new/");
  ASSERT_EQ(1u, test_alerts().size());
  EXPECT_EQ("There is a newer version of the Volarix web demo installer available.", test_alerts()[0].line1);
  EXPECT_EQ(80, test_alerts()[0].source_line);
  ASSERT_EQ(1u, test_shell_opens().size());
  EXPECT_EQ("http://www.volarix.example/new/", test_shell_opens()[0]);
  EXPECT_EQ(1, quit_requested);
}

TEST(DirectoryText, TileNames) {
  // Both outputs start at -7, so any write by tile_from_dsf_name shows.
  int column = -7, row = -7;
  // The folder part before the name is skipped; row 13 and column 5 are (45 + 90) / 10 and (-123 +
  // 180) / 10 rounded down.
  EXPECT_EQ(1, tile_from_dsf_name("Global Scenery/+45-123.dsf", column, row));
  EXPECT_EQ(13, row);
  EXPECT_EQ(5, column);
  // "abc" before "+010" counts as latitude -1: (-1 + 90) / 10 rounds down to 8, and (10 + 180) /
  // 10 = 19.
  EXPECT_EQ(1, tile_from_dsf_name("abc+010.dsf", column, row));
  EXPECT_EQ(8, row);  // not an integer text: latitude -1
  EXPECT_EQ(19, column);
  // Latitude 95 lies outside the grid, so the name is refused with 0.
  EXPECT_EQ(0, tile_from_dsf_name("+95+000.dsf", column, row));
  // Longitude -1 gives (-1 + 180) / 10, rounded down to 17.
  EXPECT_EQ(1, tile_from_dsf_name("", column, row));  // both texts count as -1
  EXPECT_EQ(8, row);
  EXPECT_EQ(17, column);
  // Backslashes separate folders too, and -89-180 falls in the grid's first cell.
  EXPECT_EQ(1, tile_from_dsf_name("a\\b\\-89-180.dsf", column, row));
  EXPECT_EQ(0, row);
  EXPECT_EQ(0, column);
}

TEST(DirectoryText, PathChecks) {
  // An install path must be absolute and end with "/", with no ".." part and no drive letter, and
  // must be more than the root alone.
  EXPECT_TRUE(is_safe_install_path("/home/u/Volarix 10/"));
  EXPECT_FALSE(is_safe_install_path("home/u/"));
  EXPECT_FALSE(is_safe_install_path("C:/Games/Sim 10/"));
  EXPECT_FALSE(is_safe_install_path("/home/u/../../etc/"));
  EXPECT_FALSE(is_safe_install_path("/home/u"));
  EXPECT_FALSE(is_safe_install_path("/"));
  EXPECT_FALSE(is_safe_install_path("//"));
}

}  // namespace

namespace {
// Sizes the disk check trusts: beyond 32 bits, negative or not a number, the
// line is refused (and logged); a "+" sign and the largest 32-bit size stand.
TEST_F(DirectoryFile, SizesThatWouldWrapAreRefused) {
  // Each row gives one FILE line's download and installed sizes, whether the line is kept, and the
  // values expected back.
  struct row {
    const char* sizes;
    bool kept;
    float download, installed;
  } rows[] = {{"4294967295 1", true, 4294967295.0f, 1},
              {"+12 +7", true, 12, 7},
              {"-+12 -0", true, 12, 0},
              {"+4294967295 1", true, 4294967295.0f, 1},
              {"4294967296 1", false, 0, 0},
              {"+4294967296 1", false, 0, 0},
              {"1 99999999999", false, 0, 0},
              {"-5 1", false, 0, 0},
              {"1 -1", false, 0, 0},
              {"+-1 1", false, 0, 0},
              {"+ 1", false, 0, 0},
              {"1x 1", false, 0, 0}};
  // Refused are 4294967296 or more, "-5", "-1", "+-1", a lone "+" and "1x"; "-+12" and "-0" stand.
  for (const row& r : rows) {
    install_groups.clear();
    ASSERT_EQ(dir_read_done, read(std::string("FILE 1 0 0 ") + r.sizes + " " + sig_a + " a.txt\n"));
    ASSERT_EQ(install_groups.size(), r.kept ? 1u : 0u) << r.sizes;
    if (!r.kept) continue;
    // The expected sizes are floats, so 4294967295 is compared as the float nearest it.
    EXPECT_EQ(r.download, last(0).kb_download) << r.sizes;
    EXPECT_EQ(r.installed, last(0).kb_installed) << r.sizes;
  }
  // At least one refused line must be logged.
  EXPECT_NE(log_file.text().find("Refused a FILE line with a size"), std::string::npos);
}
}  // namespace

// A path no call of the system could take is refused with its log line:
// a line of thousands of folders would otherwise keep the install busy.
TEST_F(DirectoryFile, PathsBeyondTheSystemLimitAreRefused) {
  // Folders of one letter down to a file name that brings the path to size.
  auto deep = [](size_t size) {
    // deep(size) adds "d/" while two more bytes still leave room for a five-byte file name, then
    // pads with 'f' to exactly size bytes: deep(10) is "d/d/ffffff".
    std::string p;
    while (p.size() + 2 + 5 <= size) p += "d/";
    return p + std::string(size - p.size(), 'f');
  };
  // Without a prefix 4096 bytes stand and 4097 do not; with the four-byte "pre/" the path may have
  // 4092, so the limit counts prefix and path together.
  const struct {
    std::string dir, path;
    bool kept;
  } rows[] = {{"", deep(4096), true},
              {"", deep(4097), false},
              {"", deep(40000), false},
              {"pre/", deep(4092), true},
              {"pre/", deep(4093), false}};
  for (const auto& r : rows) {
    install_groups.clear();
    // Only log text written after this point is searched, so an earlier row's refusal cannot
    // satisfy this one.
    const size_t log_before = log_file.text().size();
    const std::string dir_line = r.dir.empty() ? "" : "DIR " + r.dir + "\n";
    ASSERT_EQ(dir_read_done, read(dir_line + "FILE 1 0 0 1 1 " + sig_a + " " + r.path + "\n"));
    const size_t size = r.dir.size() + r.path.size();
    ASSERT_EQ(install_groups.size(), r.kept ? 1u : 0u) << size;
    if (r.kept) {
      EXPECT_EQ(last(0).path.size(), size);
    }
    // The refusal line shows the joined path, whose part after the prefix begins with "d/d/".
    const bool logged =
        log_file.text().find(
            "Refused a FILE path in the directory file (longer than 4096 bytes): " + r.dir + "d/d/",
            log_before) != std::string::npos;
    EXPECT_EQ(logged, !r.kept) << size;
  }
}
