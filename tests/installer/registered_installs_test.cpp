// The list of installed copies: what it keeps, and how an entry goes in.
#include "installer/registered_installs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/install_job.h"
#include "os/os_file.h"
#include "test_support.h"

TEST(RegisteredInstalls, KeepsExistingFoldersAndRenamesANewListOverALink) {
  test_temp_dir work;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "", list = work.path() + "volarix_install_10.txt";
  setenv("XDG_DATA_HOME", work.path().c_str(), 1);
  install_path = work.path() + "copy/";
  test_make_dirs(install_path);
  work.write("volarix_install_10.txt",
             install_path + "\r\n/no/such/\n\n" + install_path + "\n" + install_path);
  read_registered_installs();
  EXPECT_EQ(registered_installs, std::vector<std::string>(3, install_path));
  unlink(list.c_str());
  ASSERT_EQ(0, mkfifo(list.c_str(), 0600));
  read_registered_installs();  // a pipe at the name holds nothing up
  EXPECT_TRUE(registered_installs.empty());
  unlink(list.c_str());
  const std::string target = work.write("elsewhere.txt", "not the list\n");
  ASSERT_EQ(0, symlink(target.c_str(), list.c_str()));
  register_install_folder();
  register_install_folder();
  install_path = work.path() + "other/";
  register_install_folder();
  EXPECT_EQ(test_read_file(target), "not the list\n");
  EXPECT_FALSE(os_stat(list, true).is_link);
  EXPECT_EQ(test_read_file(list), work.path() + "copy/\n" + install_path + "\n");
  if (saved.empty()) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
