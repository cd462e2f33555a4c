// Every test starts and ends with the system's globals as they are at start,
// whatever the test before it did or where its assertion stopped it, so test
// order never matters (scripts/test runs every program shuffled too).
// Graphics state is left alone: display suites open one window per suite.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/net_manager.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "engine/install_written.h"
#include "engine/install_worker.h"
#include "engine/server_stats.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/cmdline.h"
#include "platform/services.h"
#include "test_support.h"
#include "ui/ui_state.h"

void test_reset_globals() {
  // Workers first: they write into the records cleared below.
  md5_scan_reset();
  net_mgr.reset();
  set_install_question(nullptr);
  directory_file_reset();
  file_selection_reset();
  reset_shared_data();
  install_worker_reset();
  server_stats.reset();
  FILE_globals_reset();
  FILE_set_link_free_folder("");
  install_folders_reset();
  release_install_folder();
  ui_state_reset();
  install_job_reset();
  install_written_reset();
  cmdline_options.clear();
  test_alerts().clear();
  test_shell_opens().clear();
  test_quit_calls() = 0;
  test_progress_lines().clear();
  // Where no rule decides, servers are drawn at random: each test draws the
  // same sequence.
  std::srand(1);
}

namespace {

class reset_listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { test_reset_globals(); }
  void OnTestEnd(const ::testing::TestInfo&) override { test_reset_globals(); }
};

const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new reset_listener);
  return true;
}();

}  // namespace
