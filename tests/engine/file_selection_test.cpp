// Which records belong to the installation, the totals and archive names.
#include "engine/file_selection.h"

#include <gtest/gtest.h>

#include "engine/install_job.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

// A record with platform, wanted signature, path and sizes; every other field keeps its default.
file_record make(int platform, const std::string& sig_want, const std::string& path, float kb_dl = 0,
                 float kb_inst = 0) {
  file_record r;
  r.platform = platform;
  r.sig_want = sig_want;
  r.path = path;
  r.kb_download = kb_dl;
  r.kb_installed = kb_inst;
  return r;
}

// A tile record at the given column and row, with a 7 KB download and 9 KB installed.
file_record tile(int column, int row) {
  file_record r = make(0, "0123456789abcdef0123456789abcdef", "Global Scenery/t.dsf", 7, 9);
  r.is_tile = 1;
  r.tile_column = column;
  r.tile_row = row;
  return r;
}

class FileSelection : public ::testing::Test {
 protected:
  // Both filters on, no tile chosen and IBM as the platform; TearDown restores the filters so
  // other tests start the same way.
  void SetUp() override {
    install_groups.clear();
    set_install_filters(1, 1);
    clear_tile_selection();
    install_job.chosen_platform = platform_ibm;
  }
  void TearDown() override {
    install_groups.clear();
    set_install_filters(1, 1);
    install_job.chosen_platform = 0;
  }
};

TEST_F(FileSelection, PlatformsAndFilters) {
  // Groups 0 to 6 hold one file for each platform value, and group 7 holds a tile.
  for (int p = 0; p <= 6; ++p) install_groups.push_back({make(p, "x", "f" + std::to_string(p))});
  install_groups.push_back({tile(1, 1)});
  size_t tile_group = install_groups.size() - 1;

  // Returns one character per platform group, '1' where version 0 is wanted for the chosen
  // platform.
  auto wanted = [](int chosen) {
    install_job.chosen_platform = chosen;
    std::string s;
    for (size_t g = 0; g < 7; ++g) s += wants_file(g, 0) ? '1' : '0';
    return s;
  };
  EXPECT_EQ("1000000", wanted(platform_all));  // ALL takes only the files for every platform
  // Every other platform value wants the platform 0 files plus its own.
  EXPECT_EQ("1100000", wanted(platform_apl));
  EXPECT_EQ("1010000", wanted(platform_ibm));
  EXPECT_EQ("1001001", wanted(platform_lin));  // 6 counts as LIN

  install_job.chosen_platform = platform_ibm;
  // With both filters on, a tile is wanted even though none is chosen in tiles_selected.
  EXPECT_EQ(1, wants_file(tile_group, 0));
  // The first filter governs non-tile files and the second tiles: (0, 1) keeps tiles only.
  set_install_filters(1, 0);
  EXPECT_EQ(0, wants_file(tile_group, 0));  // tiles are never wanted with (1, 0)
  EXPECT_EQ(1, wants_file(0, 0));
  set_install_filters(0, 1);
  EXPECT_EQ(0, wants_file(0, 0));
  EXPECT_EQ(1, wants_file(tile_group, 0));
  // Out of range asks are simply not wanted.
  EXPECT_EQ(0, wants_file(999, 0));
  EXPECT_EQ(0, wants_file(0, 5));
}

TEST_F(FileSelection, Totals) {
  // With no groups every total is zero.
  compute_install_totals();
  EXPECT_EQ(0.0f, total_download_kb);
  EXPECT_EQ(0, files_to_fetch);
  EXPECT_EQ(0, files_to_delete);

  file_record missing = make(0, "aa", "missing.txt", 10, 20);
  missing.sig_have = "NONE";
  file_record current = make(2, "bb", "current.txt", 100, 200);
  current.sig_have = "bb";
  current.current = 1;
  file_record gone_found = make(0, "GONE", "gone.txt", 1, 1);
  gone_found.sig_have = "GONE";  // a quick scan found it
  gone_found.current = 1;
  file_record gone_missing = make(0, "GONE", "gone2.txt", 1, 1);
  gone_missing.sig_have = "NONE";
  file_record other_platform = make(1, "cc", "mac.txt", 1000, 1000);
  other_platform.sig_have = "NONE";
  file_record old = make(0, "old", "v.txt", 1, 1);
  file_record newest = make(0, "new", "v.txt", 3, 4);
  newest.sig_have = "old";

  // Traced with IBM chosen: missing adds 10 and 20, current is already there, gone_found is one to
  // delete, gone_missing needs nothing, the platform 1 file is not wanted, and the newest v.txt,
  // found as "old", adds 3 and 4; installed counts only files to fetch, so current.txt's 200 is
  // left out: 13 KB, 24 KB, 2 to fetch, 1 to delete.
  install_groups = {{missing}, {current}, {gone_found}, {gone_missing}, {other_platform}, {old, newest}};
  compute_install_totals();
  EXPECT_FLOAT_EQ(13.0f, total_download_kb);
  EXPECT_FLOAT_EQ(24.0f, total_installed_kb);
  EXPECT_EQ(2, files_to_fetch);
  EXPECT_EQ(1, files_to_delete);

  // A chosen tile counts to fetch; an unchosen current one to delete.
  file_record t = tile(3, 4);
  install_groups = {{t}};
  // tiles_selected is indexed column * 18 + row, here 3 * 18 + 4 = 58.
  tiles_selected[3 * 18 + 4] = 1;
  compute_install_totals();
  EXPECT_EQ(1, files_to_fetch);
  clear_tile_selection();
  // Once current, the unchosen tile is counted to delete instead.
  install_groups[0][0].current = 1;
  compute_install_totals();
  EXPECT_EQ(0, files_to_fetch);
  EXPECT_EQ(1, files_to_delete);

  // A gone tile that is not chosen is still one file to delete, not two.
  install_groups[0][0].sig_want = "GONE";
  compute_install_totals();
  EXPECT_EQ(1, files_to_delete);
}

TEST_F(FileSelection, ArchiveSuffix) {
  // Neither record is marked a tile, so the suffix follows the path: the .dsf under Global Scenery
  // gets none and the other file ".zip".
  install_groups = {{make(0, "a", "Global Scenery/+40-080.dsf")}, {make(0, "a", "Resources/a.txt")}};
  EXPECT_EQ("", archive_suffix(0));
  EXPECT_EQ(".zip", archive_suffix(1));
}

}  // namespace
