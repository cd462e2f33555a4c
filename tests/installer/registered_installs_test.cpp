// The list of installed copies: what it keeps, and how a new entry goes in.
#include "installer/registered_installs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/install_job.h"
#include "os/os_file.h"
#include "test_support.h"

namespace {

class RegisteredInstalls : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    saved = old ? old : "";
    setenv("XDG_DATA_HOME", work.path().c_str(), 1);
    list = work.path() + "volarix_install_10.txt";
    test_make_dirs(work.path() + "copy");
    install_path = work.path() + "copy/";
  }
  void TearDown() override {
    if (saved.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", saved.c_str(), 1);
  }
  test_temp_dir work;
  std::string saved, list;
};

TEST_F(RegisteredInstalls, ReadsEachExistingFolderAndSkipsTheRest) {
  const std::string copy = install_path;
  work.write("volarix_install_10.txt", copy + "\r\n/no/such/folder/\n\n" + copy + "\n" + copy);
  read_registered_installs();
  EXPECT_EQ(registered_installs, (std::vector<std::string>{copy, copy, copy}));
  unlink(list.c_str());
  ASSERT_EQ(0, mkfifo(list.c_str(), 0600));
  read_registered_installs();  // a pipe at the name holds nothing up
  EXPECT_TRUE(registered_installs.empty());
}

TEST_F(RegisteredInstalls, ANewEntryReplacesTheFileAndNeverWritesThroughALink) {
  const std::string target = work.write("elsewhere.txt", "not the list\n");
  ASSERT_EQ(0, symlink(target.c_str(), list.c_str()));
  register_install_folder();
  register_install_folder();
  EXPECT_EQ(test_read_file(target), "not the list\n");
  EXPECT_FALSE(os_stat(list, true).is_link);
  EXPECT_EQ(test_read_file(list), install_path + "\n");
  install_path = work.path() + "Other/";
  register_install_folder();
  EXPECT_EQ(test_read_file(list), work.path() + "copy/\n" + install_path + "\n");
}

}  // namespace
