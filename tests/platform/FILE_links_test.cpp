// Below the link-free folder, a folder swapped for a link leads nowhere:
// extraction, verified copies and deletions refuse it, links above it stay
// followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_ops.h"
#include "test_support.h"

namespace {

struct link_case {
  const char* name;
  std::function<int(const std::string& root, const std::string& src)> write;
};

TEST(LinkFreeFolder, AFolderSwappedForALinkIsNeverWrittenOrDeletedThrough) {
  test_temp_dir work;
  const std::string outside = work.path() + "outside/", src = work.write("src/x.txt", "new");
  work.write("outside/x.txt", "mine");
  ASSERT_EQ(0, test_run({"sh", "-c", "cd '" + work.path() + "src' && zip -q ../x.zip x.txt && mkdir a && "
                                     "cp x.txt a/ && zip -qr ../deep.zip a"}));
  const std::string md5 = test_md5("new");
  const link_case cases[] = {
      {"verified copy", [&](auto& r, auto& s) { return FILE_copy_verified(s, r + "a/x.txt", md5); }},
      {"zip into the folder", [&](auto& r, auto&) { return FILE_unzip_archive(work.path() + "x.zip", r + "a/"); }},
      {"zip making folders", [&](auto& r, auto&) { return FILE_unzip_archive(work.path() + "deep.zip", r); }},
      {"deletion", [&](auto& r, auto&) { return FILE_delete_file(r + "a/x.txt"); }},
  };
  for (const link_case& c : cases) {
    // The root itself lies behind a link of the user's: that one is followed.
    const std::string real = work.path() + "real/", root = work.path() + "via/";
    FILE_delete_dir_recursive(real);
    unlink((work.path() + "via").c_str());
    work.write("real/a/x.txt", "old");
    ASSERT_EQ(0, symlink(real.c_str(), (work.path() + "via").c_str()));
    FILE_set_link_free_folder(root);
    EXPECT_EQ(0, c.write(root, src)) << c.name << " with no link below the folder";
    FILE_delete_dir_recursive(real + "a/");
    ASSERT_EQ(0, symlink(outside.c_str(), (real + "a").c_str()));
    EXPECT_EQ(EPERM, c.write(root, src)) << c.name;
    EXPECT_EQ(test_read_file(outside + "x.txt"), "mine") << c.name;
    std::vector<os_dir_entry> left;
    os_list_dir(outside, left);
    EXPECT_EQ(left.size(), 1u) << c.name;
  }
}

}  // namespace
