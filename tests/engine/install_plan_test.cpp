// The install plan against a folder prepared here: current, outdated,
// missing, user-changed (every answer, and remembered answers per folder),
// "GONE" newest entries and files of other platforms. The folder is scanned
// for real first.
#include "engine/install_job.h"
#include "engine/install_plan.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

// Records one question the plan asked: the full path, and whether the question was about deleting
// the file rather than replacing it.
struct asked {
  std::string path;
  bool deleting;
};
std::vector<asked> questions;
std::deque<int> answers;

// Logs the question and hands out the next queued answer. Once the queue is empty it answers
// modified_cancel, so a test that asks more than it scripted ends as cancelled.
int scripted_answer(const std::string& path, bool deleting) {
  questions.push_back({path, deleting});
  if (answers.empty()) return modified_cancel;
  int a = answers.front();
  answers.pop_front();
  return a;
}

class InstallPlan : public ::testing::Test {
 protected:
  // Consecutive lines with the same path form one group whose last line is the newest. The 15
  // lines below therefore give 10 groups.
  void SetUp() override {
    questions.clear();
    answers.clear();
    test_alerts().clear();
    install_job.chosen_platform = platform_ibm;
    set_install_filters(1, 0);
    install_path = work.path() + "Volarix 10/";
    set_install_question(&scripted_answer);

    // What the folder holds, and what the product lists.
    std::string dirfile = "I\n1000 version\nINSTALLER\n";
    auto line = [&](int platform, const std::string& sig, const std::string& path) {
      dirfile += "FILE 1 " + std::to_string(platform) + " 0 10 20 " + sig + " " + path + "\n";
    };
    // Each case is set up by a pair of listing and disk content. current.txt holds the newest
    // version, outdated.txt holds an older one, and missing.txt is absent. The changed files match
    // no listed signature, and the gone files have "GONE" as their newest entry. mac_only is for
    // another platform, and Other/ is a second folder for the per-folder answers.
    line(0, test_md5("current v1"), "Resources/current.txt");
    line(0, test_md5("current v2"), "Resources/current.txt");
    put("Resources/current.txt", "current v2");
    line(2, test_md5("outdated v1"), "Resources/outdated.txt");
    line(2, test_md5("outdated v2"), "Resources/outdated.txt");
    put("Resources/outdated.txt", "outdated v1");
    line(0, test_md5("missing"), "Resources/missing.txt");
    line(0, test_md5("changed1 v1"), "Resources/changed1.txt");
    put("Resources/changed1.txt", "edited by the user 1");
    line(0, test_md5("changed2 v1"), "Resources/changed2.txt");
    put("Resources/changed2.txt", "edited by the user 2");
    line(0, test_md5("gone v1"), "Resources/gone_old.txt");
    line(0, "GONE", "Resources/gone_old.txt");
    put("Resources/gone_old.txt", "gone v1");
    line(0, "GONE", "Resources/gone_missing.txt");
    line(0, test_md5("gone changed v1"), "Resources/gone_changed.txt");
    line(0, "GONE", "Resources/gone_changed.txt");
    put("Resources/gone_changed.txt", "edited by the user 3");
    line(1, test_md5("mac v1"), "Resources/mac_only.txt");
    put("Resources/mac_only.txt", "anything");
    line(0, test_md5("other v1"), "Other/changed3.txt");
    put("Other/changed3.txt", "edited by the user 4");
    std::string path = work.write("directory.txt", dirfile);
    ASSERT_EQ(dir_read_done, read_directory_file(path));
    ASSERT_EQ(10u, install_groups.size());
    // Hashes the files really on disk, filling sig_have and current for the records that
    // plan_install reads.
    md5_scan_run(0);
  }
  void TearDown() override {
    set_install_question(nullptr);
    install_groups.clear();
    install_job.chosen_platform = 0;
    set_install_filters(1, 1);
  }
  void put(const std::string& rel, const std::string& bytes) { work.write("Volarix 10/" + rel, bytes); }
  // Looks a record up by the path of its group's newest entry. It throws on an unknown path, so a
  // mistyped name fails the test instead of matching nothing.
  const file_record& rec(const std::string& path) {
    for (const install_group& g : install_groups) {
      if (g.back().path == path) return g.back();
    }
    throw std::runtime_error("no record " + path);
  }
  // "i" install, "d" delete, "-" nothing.
  std::string action(const std::string& path) {
    // A record must never be planned for both install and delete.
    const file_record& r = rec(path);
    EXPECT_FALSE(r.install && r.delete_) << path;
    return r.install ? "i" : (r.delete_ ? "d" : "-");
  }
  std::string full(const std::string& rel) { return install_path + rel; }

  test_temp_dir work;
  test_log_file log_file;
};

TEST_F(InstallPlan, ScanFeedsThePlanAndAnswerOneReplacesOrDeletes) {
  // Questions come in listing order: changed1, changed2, gone_changed, then Other/changed3. Only
  // the user-changed files ask; the outdated and missing files are replaced without a question.
  EXPECT_EQ(1, rec("Resources/current.txt").current);
  EXPECT_EQ("NONE", rec("Resources/missing.txt").sig_have);
  EXPECT_EQ("", rec("Resources/mac_only.txt").sig_have);  // other platform: not scanned

  answers = {modified_overwrite, modified_overwrite, modified_overwrite, modified_overwrite};
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ("-", action("Resources/current.txt"));
  EXPECT_EQ("i", action("Resources/outdated.txt"));
  EXPECT_EQ("i", action("Resources/missing.txt"));
  EXPECT_EQ("i", action("Resources/changed1.txt"));
  EXPECT_EQ("i", action("Resources/changed2.txt"));
  EXPECT_EQ("d", action("Resources/gone_old.txt"));
  EXPECT_EQ("-", action("Resources/gone_missing.txt"));
  EXPECT_EQ("d", action("Resources/gone_changed.txt"));
  EXPECT_EQ("-", action("Resources/mac_only.txt"));
  EXPECT_EQ("i", action("Other/changed3.txt"));

  ASSERT_EQ(4u, questions.size());
  EXPECT_EQ(full("Resources/changed1.txt"), questions[0].path);
  EXPECT_FALSE(questions[0].deleting);
  EXPECT_EQ(full("Resources/gone_changed.txt"), questions[2].path);
  EXPECT_TRUE(questions[2].deleting);

  std::string log = log_file.text();
  // The log line for each question gives the full path and both signatures, separated by two
  // spaces.
  EXPECT_NE(std::string::npos, log.find("File: " + full("Resources/changed1.txt") + "  sig_want=" +
                                        test_md5("changed1 v1") + "  sig_have=" + test_md5("edited by the user 1") +
                                        "\n"));
}

TEST_F(InstallPlan, AnswerTwoKeepsEveryChangedFile) {
  answers = {modified_keep, modified_keep, modified_keep, modified_keep};
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ("-", action("Resources/changed1.txt"));
  EXPECT_EQ("-", action("Resources/changed2.txt"));
  EXPECT_EQ("-", action("Resources/gone_changed.txt"));
  EXPECT_EQ("-", action("Other/changed3.txt"));
  EXPECT_EQ("i", action("Resources/outdated.txt"));
  EXPECT_EQ(4u, questions.size());
}

TEST_F(InstallPlan, KeepEveryFileOfAFolderIsRemembered) {
  // The keep-folder answer to changed1 covers changed2 and gone_changed in Resources without
  // asking. Other/ is a different folder and is asked again.
  answers = {modified_keep_folder, modified_overwrite};
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ("-", action("Resources/changed1.txt"));
  EXPECT_EQ("-", action("Resources/changed2.txt"));
  EXPECT_EQ("-", action("Resources/gone_changed.txt"));
  EXPECT_EQ("i", action("Other/changed3.txt"));  // another folder is asked again
  ASSERT_EQ(2u, questions.size());
  EXPECT_EQ(full("Other/changed3.txt"), questions[1].path);
  // No log line for the files answered by the remembered folder.
  EXPECT_EQ(std::string::npos, log_file.text().find("changed2.txt"));
}

TEST_F(InstallPlan, OverwriteEveryFileOfAFolderStandsForDeletingToo) {
  // Overwriting a whole folder also answers the delete question, so gone_changed is deleted
  // unasked and leaves no log line.
  answers = {modified_overwrite_folder, modified_keep};
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ("i", action("Resources/changed1.txt"));
  EXPECT_EQ("i", action("Resources/changed2.txt"));
  EXPECT_EQ("d", action("Resources/gone_changed.txt"));
  EXPECT_EQ("-", action("Other/changed3.txt"));  // another folder is asked again
  ASSERT_EQ(2u, questions.size());
  EXPECT_EQ(full("Other/changed3.txt"), questions[1].path);
  std::string log = log_file.text();
  EXPECT_EQ(std::string::npos, log.find("changed2.txt"));
  EXPECT_EQ(std::string::npos, log.find("gone_changed.txt"));
}

TEST_F(InstallPlan, CancelAndQuestionsClosedOtherwise) {
  // The plan returns 0 on cancel. The flags set before the cancel are left as they were.
  answers = {modified_overwrite, modified_cancel};
  EXPECT_EQ(0, plan_install());
  EXPECT_EQ("i", action("Resources/changed1.txt"));  // set before the cancel
  EXPECT_EQ("-", action("Resources/changed2.txt"));  // the cancelled one
  EXPECT_EQ(2u, questions.size());

  // With no question installed the answer is 3: nothing is replaced.
  set_install_question(nullptr);
  EXPECT_EQ(0, plan_install());

  // An answer that is none of the buttons keeps the file.
  set_install_question(&scripted_answer);
  questions.clear();
  // Answers outside the known buttons keep the file, and the plan still succeeds.
  answers = {0, 7, -1, 42};
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ("-", action("Resources/changed1.txt"));
  EXPECT_EQ("-", action("Resources/changed2.txt"));
  EXPECT_EQ("-", action("Resources/gone_changed.txt"));
  EXPECT_EQ("-", action("Other/changed3.txt"));
}

TEST_F(InstallPlan, RefusesAnInstallFolderOutsideTheRules) {
  // A relative path and a path climbing out with ".." are refused before any file is looked at, so
  // no question is asked.
  std::string saved = install_path;
  install_path = "relative/folder/";
  EXPECT_EQ(0, plan_install());
  install_path = saved + "../escape/";
  EXPECT_EQ(0, plan_install());
  EXPECT_TRUE(questions.empty());
  install_path = saved;
}

// Progress offsets, on records made by hand.
class PlanOffsets : public ::testing::Test {
 protected:
  // Every record here is made by hand and nothing is scanned, so this absolute path is never read
  // from.
  void SetUp() override {
    install_groups.clear();
    install_path = "/nowhere/Volarix 10/";
    install_job.chosen_platform = platform_ibm;
    set_install_filters(1, 0);
  }
  void TearDown() override {
    install_groups.clear();
    install_job.chosen_platform = 0;
    set_install_filters(1, 1);
  }
  // A sig_have of "NONE" makes the record a missing file that the plan installs. kb sets its
  // installed size and names it "f<kb>".
  static install_group missing(float kb) {
    file_record r;
    r.sig_want = "0123456789abcdef0123456789abcdef";
    r.sig_have = "NONE";
    r.kb_installed = kb;
    r.path = "f" + std::to_string(static_cast<int>(kb));
    return {r};
  }
};

// Only installed sizes count toward the total, which here is 100 + 300 + 600 = 1000. Each offset
// is the share that comes before the record: 0, 100/1000, 400/1000, and 0.4 again after the
// skipped record.
TEST_F(PlanOffsets, OffsetsFollowTheInstalledSizes) {
  install_group skipped = missing(50);
  skipped[0].sig_have = skipped[0].sig_want;  // current: not installed
  install_groups = {missing(100), missing(300), skipped, missing(600)};
  ASSERT_EQ(1, plan_install());
  EXPECT_FLOAT_EQ(0.0f, install_groups[0][0].progress_offset);
  EXPECT_FLOAT_EQ(0.1f, install_groups[1][0].progress_offset);
  EXPECT_FLOAT_EQ(0.4f, install_groups[2][0].progress_offset);
  EXPECT_FLOAT_EQ(0.4f, install_groups[3][0].progress_offset);
  EXPECT_EQ(0, install_groups[2][0].install);
}

// With nothing to install every offset is 0.5, including the other platform's record.
TEST_F(PlanOffsets, NothingToInstallGivesHalf) {
  install_groups = {missing(100), missing(300)};
  for (install_group& g : install_groups) g[0].sig_have = g[0].sig_want;
  install_group other = missing(5);
  other[0].platform = 1;  // another platform
  install_groups.push_back(other);
  ASSERT_EQ(1, plan_install());
  for (const install_group& g : install_groups) {
    EXPECT_FLOAT_EQ(0.5f, g[0].progress_offset);
    EXPECT_EQ(0, g[0].install);
    EXPECT_EQ(0, g[0].delete_);
  }
}

// Filters (1, 1) with an empty tile selection leave this tile unchosen. With no question installed
// any question would end the plan with 0, so a result of 1 shows the deletion was planned without
// asking.
TEST_F(PlanOffsets, UnchosenCurrentTileIsDeletedWithoutAQuestion) {
  install_group t = missing(10);
  t[0].is_tile = 1;
  t[0].tile_column = 2;
  t[0].tile_row = 3;
  t[0].sig_have = t[0].sig_want;
  install_groups = {t};
  set_install_filters(1, 1);
  clear_tile_selection();
  set_install_question(nullptr);  // a question would cancel
  ASSERT_EQ(1, plan_install());
  EXPECT_EQ(1, install_groups[0][0].delete_);
}

}  // namespace
