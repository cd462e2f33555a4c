// Below the link-free folder a folder swapped for a link leads nowhere; a
// link above it (the user's) is followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_ops.h"
#include "test_support.h"

// Each case is run twice on a fresh real/ folder: first it must succeed, and then it must fail
// with EPERM once real/a has been replaced by a link to outside/.
TEST(LinkFreeFolder, AFolderSwappedForALinkIsNeverWrittenOrDeletedThrough) {
  test_temp_dir work;
  const std::string w = work.path(), src = work.write("src/x.txt", "new"), root = w + "via/";
  work.write("outside/x.txt", "mine");
  // Builds x.zip with x.txt at its top and deep.zip holding a/x.txt inside a folder, then moves
  // x.txt back so src/x.txt stays the copy source.
  ASSERT_EQ(0, test_run({"sh", "-c",
                         "cd '" + w +
                             "src' && zip -q ../x.zip x.txt && mkdir a && mv x.txt a/ && "
                             "zip -qr ../deep.zip a && mv a/x.txt ."}));
  // root reaches real/ through the link via. That link lies above the link-free folder, so it is
  // followed on every pass.
  ASSERT_EQ(0, symlink((w + "real").c_str(), (w + "via").c_str()));
  const std::pair<const char*, std::function<int()>> cases[] = {
      {"copy", [&] { return FILE_copy_verified(src, root + "a/x.txt", test_md5("new")); }},
      {"zip", [&] { return FILE_unzip_archive(w + "x.zip", root + "a/"); }},
      {"zip with folders", [&] { return FILE_unzip_archive(w + "deep.zip", root); }},
      {"delete", [&] { return FILE_delete_file(root + "a/x.txt"); }},
      {"make writable", [&] { return FILE_clear_read_only(root + "a/x.txt"); }}};
  FILE_set_link_free_folder(root);
  for (const auto& [name, write] : cases) {
    FILE_delete_dir_recursive(w + "real/");
    // Mode 0444 makes the old file read-only, so the make writable case and the replacing writes
    // have a real mode to change.
    work.write("real/a/x.txt", "old", 0444);
    chmod((w + "outside/x.txt").c_str(), 0444);
    EXPECT_EQ(0, write()) << name;
    FILE_delete_dir_recursive(w + "real/a/");
    // real/a now leads outside, below the link-free folder, so each write must stop here.
    ASSERT_EQ(0, symlink((w + "outside").c_str(), (w + "real/a").c_str()));
    EXPECT_EQ(EPERM, write()) << name;
    // outside/x.txt was made read-only just before, so its unchanged text and mode show that
    // nothing wrote to it or cleared its write bit.
    EXPECT_EQ(test_read_file(w + "outside/x.txt"), "mine") << name;
    EXPECT_EQ(os_stat(w + "outside/x.txt").mode, 0444u) << name;
  }
}
