// File and folder operations on real files in temporary folders.
//
//   Listing and tests
//   Deleting
//   Creating and copying
//   Disk space
//   Shell open
//   Output files with the header
//   Sorting
#include "platform/FILE_ops.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <cstdlib>
#include <thread>

#include "os/os_file.h"
#include "platform/FILE_globals.h"
#include "platform/error_text.h"
#include "test_support.h"

namespace {
// This uses lstat, so a link counts as existing even when it dangles, and links are never
// followed.
bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Turns FILE_list_dir's out-parameters into a return value; kinds is copied out only when the
// caller asks for it.
std::vector<std::string> listing(const std::string& folder, int filter, std::vector<int>* kinds = nullptr) {
  std::vector<std::string> names;
  std::vector<int> k;
  FILE_list_dir(folder, filter, names, k);
  if (kinds) *kinds = k;
  return names;
}

// Puts a folder first on PATH for one scope, so a script there hides any system program of the
// same name; the old PATH comes back on destruction.
struct path_guard {
  std::string old;
  explicit path_guard(const std::string& first) {
    const char* v = std::getenv("PATH");
    // An unset PATH is taken as empty, so the restore sets PATH to empty rather than leaving it
    // unset.
    old = v ? v : "";
    setenv("PATH", (first + ":" + old).c_str(), 1);
  }
  ~path_guard() { setenv("PATH", old.c_str(), 1); }
};

// A started program writes the file after FILE_shell_open has returned, and may create it before
// filling it, so the wait is for a non-empty file.
bool wait_for_file(const std::string& p) {
  return test_wait_until([&] { return exists(p) && !test_read_file(p).empty(); });
}
}  // namespace

// --- [Listing and tests] -----------------------------------------------------
TEST(FileList, SortedKindsWithoutDotNames) {
  test_temp_dir t;
  t.write("b.txt", "b");
  t.write("A.png", "a");
  t.write(".hidden", "h");
  test_make_dirs(t.path() + "c");
  std::vector<int> kinds;
  // Dot names are left out and names are sorted without regard to case, so A.png comes before
  // b.txt.
  auto names = listing(t.path(), 0, &kinds);
  ASSERT_EQ(names, (std::vector<std::string>{"A.png", "b.txt", "c"}));
  EXPECT_EQ(kinds, (std::vector<int>{2, 20, 1}));
  // The txt filter keeps b.txt, and the folder c is still listed.
  EXPECT_EQ(listing(t.path(), FILE_type_txt), (std::vector<std::string>{"b.txt", "c"}));
  // FILE_filter_none lists nothing, and a missing folder gives an empty list rather than an error.
  EXPECT_TRUE(listing(t.path(), FILE_filter_none).empty());
  EXPECT_TRUE(listing(t.path() + "missing/", 0).empty());
}

TEST(FileList, FolderWithTypedNameListsWithItsType) {
  test_temp_dir t;
  // A folder named like a text file lists with the text kind, yet FILE_is_dir answers 0 for it.
  test_make_dirs(t.path() + "notes.txt");
  std::vector<int> kinds;
  listing(t.path(), 0, &kinds);
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0], FILE_type_txt);
  EXPECT_EQ(FILE_is_dir(t.path() + "notes.txt"), 0);
}

TEST(FileList, CommandRegistryChildren) {
  std::vector<int> kinds;
  // Folders of the registry come with kind 1 and lose their '/'.
  EXPECT_EQ(listing("sim/", FILE_filter_commands, &kinds),
            (std::vector<std::string>{"general", "none", "operation"}));
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1}));
  // The leaves of the registry come back sorted, each with kind 23.
  auto names = listing("sim/operation/", FILE_filter_commands, &kinds);
  EXPECT_EQ(names, (std::vector<std::string>{"quicktime_record_toggle", "quit", "screenshot"}));
  EXPECT_EQ(kinds, (std::vector<int>{23, 23, 23}));
  // Nothing on disk is read: a folder of that name makes no difference.
  EXPECT_TRUE(listing("no/such/commands/", FILE_filter_commands).empty());
}

TEST(FileList, PathWithoutSeparatorIsAnInternalError) {
  test_temp_dir t;
  test_alerts().clear();
  std::vector<std::string> n;
  std::vector<int> k;
  // With no trailing separator, FILE_list_dir raises an alert; the harness turns it into a thrown
  // test_alert_exit and records one alert with code 3.
  EXPECT_THROW(FILE_list_dir(t.path() + "sub", 0, n, k), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].code, 3);
  EXPECT_EQ(test_alerts()[0].source_line, 561);
}

TEST(FileList, TypeFilterRules) {
  int kind = 0;
  // With an empty folder the name passes, and kind takes the filter value.
  EXPECT_EQ(FILE_type_filter("", "x.oz", 19, kind), 1);
  EXPECT_EQ(kind, 19);
  kind = 0;
  // Under a -panels- folder the png is refused. In Aircraft/ only the exact name panel.png passes
  // filter 12, while panel-2.png and panel.wav do not.
  EXPECT_EQ(FILE_type_filter("Resources/bitmaps/cockpit/-panels-/", "a.png", 12, kind), 0);
  kind = 0;
  EXPECT_EQ(FILE_type_filter("Aircraft/", "panel-2.png", 12, kind), 0);
  kind = 0;
  EXPECT_EQ(FILE_type_filter("Aircraft/", "panel.png", 12, kind), 1);
  kind = 0;
  EXPECT_EQ(FILE_type_filter("Aircraft/", "panel.wav", 12, kind), 0);
  // Case is ignored, so ABC is not less than abc, and a prefix sorts before the longer name.
  EXPECT_TRUE(FILE_less_nocase("apple", "Banana"));
  EXPECT_FALSE(FILE_less_nocase("ABC", "abc"));
  EXPECT_TRUE(FILE_less_nocase("ab", "abc"));
}

TEST(FileTests, ExistsIsForFilesOnly) {
  test_temp_dir t;
  std::string f = t.write("f.bin", "x");
  test_make_dirs(t.path() + "d");
  // Only things that are not folders count; a folder with or without a slash, a missing name and
  // the empty path all give 0. A named pipe gives 1.
  EXPECT_EQ(FILE_exists(f), 1);
  EXPECT_EQ(FILE_exists(t.path() + "d"), 0);
  EXPECT_EQ(FILE_exists(t.path() + "d/"), 0);
  EXPECT_EQ(FILE_exists(t.path() + "none"), 0);
  EXPECT_EQ(FILE_exists(""), 0);
  ASSERT_EQ(mkfifo((t.path() + "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FILE_exists(t.path() + "pipe"), 1);  // and it did not block
}

TEST(FileTests, IsDirMatchesTheWholeLeaf) {
  test_temp_dir t;
  test_make_dirs(t.path() + "Data");
  t.write("file", "x");
  EXPECT_EQ(FILE_is_dir(t.path() + "Data"), 1);
  EXPECT_EQ(FILE_is_dir(t.path() + "Data/"), 1);
  // The whole leaf must match: Dat is a prefix and ata a suffix of Data, and neither counts.
  EXPECT_EQ(FILE_is_dir(t.path() + "Dat"), 0);
  EXPECT_EQ(FILE_is_dir(t.path() + "ata"), 0);
  EXPECT_EQ(FILE_is_dir(t.path() + "file"), 0);
  EXPECT_EQ(FILE_is_dir(t.path() + "none/"), 0);
  // Folders right under the root split at index 0.
  EXPECT_EQ(FILE_is_dir("/tmp"), 1);
  EXPECT_EQ(FILE_is_dir("/tmp/"), 1);
  // The bare root is a folder too.
  EXPECT_EQ(FILE_is_dir("/"), 1);
  std::string saved = system_folder;
  // A relative path is answered from below system_folder.
  system_folder = t.path();
  EXPECT_EQ(FILE_is_dir("Data/"), 1);
  EXPECT_EQ(FILE_is_dir("file"), 0);
  system_folder = saved;
}

TEST(FileTests, SplitParent) {
  std::string parent, leaf;
  // The parent keeps its trailing separator, so for /home the parent is just /.
  FILE_split_parent("/home", parent, leaf);
  EXPECT_EQ(parent, "/");
  EXPECT_EQ(leaf, "home");
  // A trailing separator is dropped before the split.
  FILE_split_parent("/a/b/", parent, leaf);
  EXPECT_EQ(parent, "/a/");
  EXPECT_EQ(leaf, "b");
  // A backslash splits as well, so a Windows path divides the same way.
  FILE_split_parent("C:\\x\\y", parent, leaf);
  EXPECT_EQ(parent, "C:\\x\\");
  EXPECT_EQ(leaf, "y");
  // With no separator, the parent is empty and the whole name is the leaf.
  FILE_split_parent("name", parent, leaf);
  EXPECT_EQ(parent, "");
  EXPECT_EQ(leaf, "name");
}

// --- [Deleting] --------------------------------------------------------------
TEST(FileDelete, FilesAndEmptyFolders) {
  test_temp_dir t;
  EXPECT_EQ(FILE_delete_file(""), ENOENT);
  std::string f = t.write("d/f.txt", "x");
  // A path with a trailing slash is removed as a folder, which fails with ENOTEMPTY while f.txt is
  // still inside.
  EXPECT_EQ(FILE_delete_file(t.path() + "d/"), ENOTEMPTY);
  EXPECT_EQ(FILE_delete_file(f), 0);
  EXPECT_FALSE(exists(f));
  // Deleting a file that is already gone gives ENOENT, not 0.
  EXPECT_EQ(FILE_delete_file(f), ENOENT);
  EXPECT_EQ(FILE_delete_file(t.path() + "d/"), 0);
  EXPECT_FALSE(exists(t.path() + "d"));
}

TEST(FileDelete, RecursiveDeletionNeverFollowsLinksOut) {
  test_temp_dir t;
  std::string keep = t.write("outside/keep.txt", "precious");
  t.write("tree/a.txt", "a");
  t.write("tree/sub/deeper/b.dds", "b");
  // A folder link inside the tree points outside, and a file link points at keep.txt. Both links
  // must go while their targets stay.
  ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "tree/sub/link").c_str()), 0);
  ASSERT_EQ(symlink(keep.c_str(), (t.path() + "tree/filelink").c_str()), 0);
  EXPECT_EQ(FILE_delete_dir_recursive(t.path() + "tree/"), 0);
  EXPECT_FALSE(exists(t.path() + "tree"));
  EXPECT_EQ(test_read_file(keep), "precious");

  // A tree that is itself a link goes as a link.
  ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "top").c_str()), 0);
  // The trailing slash on top/ must not make the deletion go into outside/.
  EXPECT_EQ(FILE_delete_dir_recursive(t.path() + "top/"), 0);
  EXPECT_FALSE(exists(t.path() + "top"));
  EXPECT_EQ(test_read_file(keep), "precious");
}

TEST(FileDelete, HiddenNamesAndFoldersWithTypedNamesGoToo) {
  test_temp_dir t;
  t.write("tree/.keep", "k");
  // Here notes.txt is a folder holding a file, so despite its typed name it must be emptied and
  // then removed.
  t.write("tree/notes.txt/keep", "k");
  t.write("tree/x", "x");
  EXPECT_EQ(FILE_delete_dir_recursive(t.path() + "tree/"), 0);
  EXPECT_FALSE(exists(t.path() + "tree"));
}

namespace {
// The folders of rel below base (the path may be longer than one call
// takes), with a file in the last; 0 or errno.
int make_deep(const std::string& base, const std::string& rel) {
  // With true, os_open_dir_below makes each missing folder of rel, one step at a time from base.
  const int fd = os_open_dir_below(base, rel, true);
  const int file = fd < 0 ? -1 : os_open_new_at(fd, "f.bin", 0644);
  // errno is read before the closes, which could change it.
  const int e = file < 0 ? errno : 0;
  if (fd >= 0) os_close(fd);
  if (file >= 0) os_close(file);
  return e;
}

std::string repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}
}  // namespace

// Cancel deletes a copy whose paths run past the system's limit, inside it
// or because the copy itself sits deep.
TEST(FileDelete, TreesBeyondThePathLimitGoWhole) {
  // 5000 levels of d/ make 10000 bytes of relative path. 34 parts of 121 bytes put copy 4114 bytes
  // deep, past the 4096-byte PATH_MAX of Linux, and the last row goes past it both above and below
  // copy.
  const struct {
    const char* name;
    std::string base, inside;
  } rows[] = {{"a chain of 5000 folders", "", repeat("d/", 5000)},
              {"a copy below a deep folder", repeat(std::string(120, 'h') + "/", 34), "a/b/"},
              {"both", repeat(std::string(200, 'h') + "/", 20), repeat("deeper/", 700)}};
  for (const auto& r : rows) {
    test_temp_dir t;
    ASSERT_EQ(0, make_deep(t.path(), r.base + "copy/" + r.inside)) << r.name;
    // The second branch, side/, makes copy hold two subtrees, so the deletion has to climb back
    // out of the deep one.
    ASSERT_EQ(0, make_deep(t.path(), r.base + "copy/side/")) << r.name;
    const std::string base = t.path() + r.base;
    EXPECT_EQ(0, FILE_delete_dir_recursive(base + "copy/")) << r.name;
    EXPECT_TRUE(os_stat(base).is_dir) << r.name << ": the folder above stays";
    EXPECT_FALSE(os_stat(base + "copy", true).exists) << r.name;
    if (!r.base.empty()) {
      // The deep base cannot be removed by one path either, so it goes by deleting its first
      // folder with the same recursive deletion.
      EXPECT_EQ(0, FILE_delete_dir_recursive(t.path() + r.base.substr(0, r.base.find('/') + 1)));
    }
  }
}

TEST(FileDelete, AFailureMidWayGoesOnAndLogsWhatStays) {
  test_temp_dir t;
  test_log_file log;
  const std::string tree = t.path() + "tree/";
  for (const char* f : {"a/locked/keep.txt", "a/z.txt", "b/c/d.txt", "zz.txt"})
    t.write(std::string("tree/") + f, "x");
  // All folders are opened to everyone so the child without root can work in them. Only locked is
  // 0555, so keep.txt is the one thing that cannot be unlinked.
  for (const char* d : {"", "a/", "b/", "b/c/"}) chmod((tree + d).c_str(), 0777);
  chmod(t.path().c_str(), 0777);
  chmod((tree + "a/locked").c_str(), 0555);
  // This runs without root, which ignores folder permissions; -1 means root could not be dropped.
  const int status =
      test_run_unprivileged([&] { return FILE_delete_dir_recursive(tree) == EACCES ? 0 : 10; });
  if (status == -1) GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(0, status);
  EXPECT_TRUE(exists(tree + "a/locked/keep.txt"));
  // The deletion went on past the failure: a/z.txt after a/locked, all of b, and zz.txt are gone.
  for (const char* gone : {"a/z.txt", "b", "zz.txt"}) EXPECT_FALSE(exists(tree + gone)) << gone;
  // The file that stays, once; not each folder that holds it.
  const std::string text = log.text(),
                    line = "Could not delete " + tree + "a/locked/keep.txt: " + error_text(EACCES);
  EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
  // The first and last "Could not delete" are at the same place, so there is exactly one such
  // line.
  EXPECT_EQ(text.find("Could not delete"), text.rfind("Could not delete")) << text;
}

// A deletion in slices of no time takes one thing a call and goes on where
// it stopped; with empty_only, files and links stay with their folders.
TEST(FileDelete, ADeepTreeGoesOverManyCallsFromWhereItStopped) {
  // 100 levels make each chain deep enough that many calls are needed.
  const std::string deep = repeat("d/", 100);
  const struct {
    bool empty_only;
    int result;
    std::vector<std::string> stay, gone;
  } rows[] = {{false, 0, {"outside/keep.txt"}, {"tree"}},
              {true,
               ENOTEMPTY,
               {"tree/c0/" + deep + "f.bin", "tree/c1/link", "outside/"},
               {"tree/c2", "tree/c0/" + deep + "e"}}};
  for (const auto& r : rows) {
    test_temp_dir t;
    t.write("outside/keep.txt", "precious");
    // Three chains each end in an empty folder e. c0 also gets f.bin at its deepest level, and c1
    // a link to outside.
    for (int c = 0; c < 3; ++c) test_make_dirs(t.path() + "tree/c" + std::to_string(c) + "/" + deep + "e/");
    ASSERT_EQ(0, make_deep(t.path(), "tree/c0/" + deep));
    ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "tree/c1/link").c_str()), 0);
    FILE_tree_deletion d;
    int e = FILE_delete_dir_begin(d, t.path() + "tree/", r.empty_only), calls = 0;
    // calls is capped at 10000, so a deletion that never finishes fails the test instead of
    // hanging.
    for (; e == FILE_delete_in_progress && calls < 10000; ++calls) e = FILE_delete_dir_more(d, 0);
    EXPECT_EQ(r.result, e);
    // Three chains of over 100 folders each needing more than 600 calls shows the work was spread
    // out rather than done in one call.
    EXPECT_GT(calls, 600);
    for (const std::string& p : r.stay) EXPECT_TRUE(exists(t.path() + p)) << p;
    for (const std::string& p : r.gone) EXPECT_FALSE(exists(t.path() + p)) << p;
  }
}

// --- [Creating and copying] --------------------------------------------------
TEST(FileMake, ExistingFolderIsNotARealError) {
  test_temp_dir t;
  // An existing folder gives EEXIST. FILE_is_real_error treats it, like 183 and 0, as no error.
  EXPECT_EQ(FILE_make_dir(t.path() + "new/"), 0);
  int e = FILE_make_dir(t.path() + "new");
  EXPECT_EQ(e, EEXIST);
  EXPECT_EQ(FILE_is_real_error(e), 0);
  EXPECT_EQ(FILE_is_real_error(183), 0);
  EXPECT_EQ(FILE_is_real_error(0), 0);
  EXPECT_EQ(FILE_is_real_error(ENOENT), 1);
  EXPECT_EQ(FILE_make_dir(t.path() + "a/b/"), ENOENT);  // one level only
  // EACCES from a deletion is not fatal.
  EXPECT_EQ(FILE_delete_error_is_fatal(EACCES), 0);
}

TEST(FileCopy, CopiesReplacesAndKeepsModes) {
  test_temp_dir t;
  std::string src = t.write("run.sh", "#!/bin/sh\necho hi\n", 0755);
  std::string dst = t.write("out/run.sh", "old contents that are longer");
  // The longer old text is replaced whole, and the source's execute bit comes along.
  EXPECT_EQ(FILE_copy_file(src, dst), 0);
  EXPECT_EQ(test_read_file(dst), "#!/bin/sh\necho hi\n");
  EXPECT_TRUE(os_stat(dst).executable);
  EXPECT_EQ(listing(t.path() + "out/", 0).size(), 1u);  // no copy left over
  // A failed copy leaves the destination as it was.
  EXPECT_EQ(FILE_copy_file(t.path() + "missing", dst), ENOENT);
  EXPECT_EQ(test_read_file(dst), "#!/bin/sh\necho hi\n");
  // A folder as source is refused with EISDIR.
  EXPECT_EQ(FILE_copy_file(t.path() + "out", t.path() + "x"), EISDIR);
  // A named pipe, also behind a link, is refused without waiting.
  ASSERT_EQ(mkfifo((t.path() + "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((t.path() + "pipe").c_str(), (t.path() + "pipelink").c_str()), 0);
  EXPECT_EQ(FILE_copy_file(t.path() + "pipe", t.path() + "x"), EINVAL);
  EXPECT_EQ(FILE_copy_file(t.path() + "pipelink", t.path() + "x"), EINVAL);
  EXPECT_FALSE(exists(t.path() + "x"));
}

TEST(FileCopy, ReadOnlyDestinationUntilCleared) {
  test_temp_dir t;
  // 0777 lets the child without root make files in the temp folder.
  chmod(t.path().c_str(), 0777);
  std::string folder = t.path();
  int status = test_run_unprivileged([&] {
    std::string src = folder + "src.txt", dst = folder + "dst.txt";
    if (os_write_all(os_open_write(src), "new", 3) != 0) return 10;
    int fd = os_open_write(dst);
    if (os_write_all(fd, "old", 3) != 0 || os_close(fd) != 0) return 11;
    chmod(dst.c_str(), 0444);
    // A read-only destination is refused with EACCES and left untouched until FILE_clear_read_only
    // restores its write bit.
    if (FILE_copy_file(src, dst) != EACCES) return 12;
    if (test_read_file(dst) != "old") return 13;
    if (FILE_clear_read_only(dst) != 0) return 14;
    if (FILE_copy_file(src, dst) != 0) return 15;
    if (test_read_file(dst) != "new") return 16;
    // A folder this user may not write: refused, nothing left behind.
    std::string locked = folder + "locked/";
    mkdir(locked.c_str(), 0755);
    chmod(locked.c_str(), 0555);
    // The refusal must come before any temporary file could stay behind in the locked folder.
    if (FILE_copy_file(src, locked + "x") != EACCES) return 17;
    chmod(locked.c_str(), 0755);
    return 0;
  });
  if (status < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(status, 0);
}

TEST(FileCopy, ClearReadOnlyLeavesLinksAlone) {
  test_temp_dir t;
  std::string outside = t.write("outside/ro.txt", "theirs", 0444);
  std::string own = t.write("install/own.txt", "ours", 0444);
  std::string link = t.path() + "install/link.txt";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  struct {
    std::string path, checked;
    unsigned mode;
  } cases[] = {
      {own, own, 0644},       // a plain file gets its write bit
      {link, outside, 0444},  // the file behind a link keeps its mode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FILE_clear_read_only(c.path), 0) << c.path;
    struct stat st;
    // The link case checks the target's mode: clearing acts on the link itself, not on what it
    // points to.
    ASSERT_EQ(stat(c.checked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
  }
}

TEST(FileCopy, TreeOntoExistingTree) {
  test_temp_dir t;
  t.write("src/a.txt", "new a");
  t.write("src/sub/b.txt", "new b");
  t.write("dst/a.txt", "old a");
  t.write("dst/other.txt", "other");
  // The trees merge: files in both are replaced, files only in dst stay, and missing subfolders
  // are made.
  EXPECT_EQ(FILE_copy_tree(t.path() + "src", t.path() + "dst"), 0);
  EXPECT_EQ(test_read_file(t.path() + "dst/a.txt"), "new a");
  EXPECT_EQ(test_read_file(t.path() + "dst/sub/b.txt"), "new b");
  EXPECT_EQ(test_read_file(t.path() + "dst/other.txt"), "other");
  // A plain file as source is copied as a single file.
  EXPECT_EQ(FILE_copy_tree(t.path() + "src/a.txt", t.path() + "single.txt"), 0);
  EXPECT_EQ(test_read_file(t.path() + "single.txt"), "new a");
  // Into itself: refused instead of copying without end.
  EXPECT_EQ(FILE_copy_tree(t.path() + "src", t.path() + "src/inner"), EINVAL);
}

// --- [Disk space] ------------------------------------------------------------
TEST(FileSpace, ParentFolderIsAsked) {
  test_temp_dir t;
  uint64_t total = 0, free_b = 0;
  // A folder not yet made is measured through its parent, and null outputs are allowed.
  EXPECT_EQ(FILE_get_disk_space(t.path() + "not-yet/", &total, &free_b), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_b, total);
  EXPECT_EQ(FILE_get_disk_space(t.path(), nullptr, nullptr), 0);
  EXPECT_EQ(FILE_get_disk_space("/", &total, nullptr), 0);
  // When the parent is missing as well, the answer is ENOENT.
  EXPECT_EQ(FILE_get_disk_space(t.path() + "no/such/place/", &total, &free_b), ENOENT);
}

TEST(FileSpace, FullDiskFailsTheCopyAndKeepsTheOldFile) {
  test_temp_dir t;
  std::string big = t.write("big.bin", std::string(256 * 1024, 'x'));
  std::string mnt = t.path() + "small";
  test_make_dirs(mnt);
  // The child gets its own mount namespace for a 64 KiB tmpfs, so the host's mounts are untouched;
  // exit 77 means mounting is not allowed here.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    // Making every mount private keeps the new tmpfs from spreading back to the parent's
    // namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    std::string dst = mnt + "/dst.bin";
    int fd = os_open_write(dst);
    if (os_write_all(fd, "good", 4) != 0 || os_close(fd) != 0) _exit(10);
    // 256 KiB cannot fit in 64 KiB, so the answer is ENOSPC. The old "good" text and a single
    // entry show the partial copy was removed.
    int e = FILE_copy_file(big, dst);
    if (e != ENOSPC) _exit(11);
    if (test_read_file(dst) != "good") _exit(12);
    std::vector<std::string> n;
    std::vector<int> k;
    if (FILE_list_dir(mnt + "/", 0, n, k) != 1) _exit(13);
    uint64_t total = 0, free_b = 0;
    // A total of at most 128 KiB shows the question went to the tmpfs, not the disk below it.
    if (FILE_get_disk_space(mnt + "/x", &total, &free_b) != 0 || total > 128 * 1024) _exit(14);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// --- [Shell open] ------------------------------------------------------------
TEST(ShellOpen, ProgramsStartDirectlyWithTheirParameters) {
  test_temp_dir t;
  std::string marker = t.path() + "marker";
  std::string prog = t.write("prog.sh", "#!/bin/sh\necho \"$1|$2\" > \"" + marker + "\"\n", 0755);
  // Parameters split at spaces, with quotes grouping, so the script sees "one" and "two words".
  EXPECT_EQ(FILE_shell_open(prog, "one \"two words\"", 0), FILE_shell_ok);
  ASSERT_TRUE(wait_for_file(marker));
  EXPECT_EQ(test_read_file(marker), "one|two words\n");
}

TEST(ShellOpen, DocumentsGoToTheOpener) {
  test_temp_dir t;
  std::string log = t.path() + "opener.log";
  // A script named xdg-open, first on PATH, logs each target and exits with OPENER_STATUS, or 0 if
  // it is unset.
  t.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"" + log + "\"\nexit ${OPENER_STATUS:-0}\n", 0755);
  path_guard pg(t.path() + "bin");
  std::string doc = t.write("doc.txt", "text");
  EXPECT_EQ(FILE_shell_open(doc, "", 0), FILE_shell_ok);
  EXPECT_EQ(FILE_shell_open("http://www.volarix.example/order/", "", 0), FILE_shell_ok);
  setenv("OPENER_STATUS", "3", 1);
  // Exit 3 from the opener maps to FILE_shell_no_app, and exit 2 to FILE_shell_not_found.
  EXPECT_EQ(FILE_shell_open(doc, "", 0), FILE_shell_no_app);
  setenv("OPENER_STATUS", "2", 1);
  EXPECT_EQ(FILE_shell_open(doc, "", 1), FILE_shell_not_found);  // a failure never quits
  unsetenv("OPENER_STATUS");
  // All four targets reached the opener, the failed ones too.
  EXPECT_EQ(test_read_file(log), doc + "\nhttp://www.volarix.example/order/\n" + doc + "\n" + doc + "\n");
}

TEST(ShellOpen, AnOpenerThatKeepsRunningDoesNotHoldTheCaller) {
  // As xdg-open does in its generic mode: it runs the browser in the
  // foreground. The call returns once the target is handed over.
  test_temp_dir t;
  std::string marker = t.path() + "ran";
  // The stand-in lets go of our output before it lingers, so a runner
  // reading it through a pipe does not wait for it.
  t.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > \"" + marker + "\"\nexec sleep 30 >/dev/null 2>&1\n", 0755);
  path_guard pg(t.path() + "bin");
  std::string doc = t.write("doc.txt", "text");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FILE_shell_open(doc, "", 0), FILE_shell_ok);
  // 20 seconds is less than the 30-second sleep, so passing shows the call did not wait for the
  // opener to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The watch may end before a loaded machine has run the opener's first line.
  ASSERT_TRUE(wait_for_file(marker));
  EXPECT_EQ(test_read_file(marker), doc + "\n");
}

TEST(ShellOpenDeathTest, SuccessWithQuitEndsWithStatusOne) {
  test_temp_dir t;
  std::string prog = t.write("prog.sh", "#!/bin/sh\nexit 0\n", 0755);
  // With the quit flag set, a successful start ends the process with status 1, so this has to run
  // as a death test.
  EXPECT_EXIT(FILE_shell_open(prog, "", 1), ::testing::ExitedWithCode(1), "");
}

// --- [Output files with the header] ------------------------------------------
TEST(OufOpen, TextAndBinaryHeaders) {
  test_temp_dir t;
  std::ofstream s;
  ASSERT_EQ(ouf_open(s, t.path() + "p.prf", FILE_header_text, 10, "no-copyright-string"), 1);
  s << "_key " << 1.5 << "\n";
  s.close();
  EXPECT_EQ(test_read_file(t.path() + "p.prf"), "I\n10 version\n_key 1.500000\n");

  ASSERT_EQ(ouf_open(s, t.path() + "c.txt", FILE_header_text, 1000, ", made by us"), 1);
  s.close();
  EXPECT_EQ(test_read_file(t.path() + "c.txt"), "I\n1000 version, made by us\n");

  // A binary header is i, then the version as 4 bytes, lowest first: 0x01020304 gives 04 03 02 01.
  ASSERT_EQ(ouf_open(s, t.path() + "b.bin", FILE_header_binary, 0x01020304, ""), 1);
  s.close();
  EXPECT_EQ(test_read_file(t.path() + "b.bin"), std::string("i\x04\x03\x02\x01", 5));

  // Names are case-sensitive: written as given, also across a folder; the
  // file is close-on-exec.
  ASSERT_EQ(ouf_open(s, t.path() + "UP.TXT", FILE_header_text, 1, ""), 1);
  int fd = os_filebuf_fd(*s.rdbuf());
  ASSERT_GE(fd, 0);
  // FD_CLOEXEC keeps the open file from passing into programs started later.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  s.close();
  EXPECT_TRUE(exists(t.path() + "UP.TXT"));
  ASSERT_EQ(ouf_open(s, t.path() + "SUB/A", FILE_header_text, 1, ""), 1);
  s.close();
  EXPECT_TRUE(exists(t.path() + "SUB/A"));
  // No other case of SUB was made or used.
  EXPECT_FALSE(exists(t.path() + "SUb"));
}

TEST(OufOpen, MissingFolderMadeOnceThenAlert) {
  test_temp_dir t;
  std::ofstream s;
  ASSERT_EQ(ouf_open(s, t.path() + "new/p.prf", FILE_header_text, 10, "no-copyright-string"), 1);
  s.close();
  EXPECT_TRUE(exists(t.path() + "new/p.prf"));
  test_alerts().clear();
  // One missing folder level is made; with two levels, x/y, ouf_open returns 0 and raises one
  // alert with code 1 that names the path.
  EXPECT_EQ(ouf_open(s, t.path() + "x/y/p.prf", FILE_header_text, 10, "no-copyright-string"), 0);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].code, 1);
  EXPECT_EQ(test_alerts()[0].source_line, 1160);
  EXPECT_EQ(test_alerts()[0].line2, t.path() + "x/y/p.prf");
  test_alerts().clear();
  // A header value other than the two kinds ends in an alert exit.
  EXPECT_THROW(ouf_open(s, t.path() + "q", 3, 1, ""), test_alert_exit);
  EXPECT_EQ(test_alerts().at(0).source_line, 1108);
}

// --- [Sorting] ---------------------------------------------------------------
TEST(FileSort, QuickPathGivesTheExchangeSortsOrder) {
  // The order the listing promises, written out plainly.
  auto exchange = [](std::vector<std::string> v) {
    // A plain exchange sort that swaps whenever a later name is less than an earlier one.
    // FILE_sort_listing must match its order exactly, including where names that are equal without
    // case end up.
    for (size_t i = 0; i < v.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (FILE_less_nocase(v[i], v[j])) std::swap(v[i], v[j]);
    return v;
  };
  std::mt19937 rng(7);
  // Eight letters in both cases, plus punctuation, in names of 1 to 3 characters give many names
  // equal without case and many duplicates.
  const char letters[] = "aAbBc_.1";
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> names;
    int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      std::string s;
      int len = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < len; ++k) s += letters[rng() % 8];
      names.push_back(s);
    }
    std::vector<int> kinds(names.size());
    // kinds start as each name's index, so after sorting they show where each name came from and
    // must have moved with it.
    for (size_t i = 0; i < kinds.size(); ++i) kinds[i] = static_cast<int>(i);
    std::vector<std::string> before = names;
    FILE_sort_listing(names, kinds);
    ASSERT_EQ(names, exchange(before));
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(before[static_cast<size_t>(kinds[i])], names[i]);
  }
}

TEST(FileCopy, LinkLoopsEndWithAnError) {
  test_temp_dir t;
  t.write("src/a.txt", "a");
  // src/loop points at src itself, so following links would never end; the answer is ELOOP, yet
  // a.txt has already been copied.
  ASSERT_EQ(symlink(".", (t.path() + "src/loop").c_str()), 0);
  EXPECT_EQ(FILE_copy_tree(t.path() + "src", t.path() + "dst"), ELOOP);
  EXPECT_EQ(test_read_file(t.path() + "dst/a.txt"), "a");
}
