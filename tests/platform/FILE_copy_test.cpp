// Verified copies: put in place only whole and with the wanted signature.
#include <gtest/gtest.h>

#include <cerrno>

#include "archive_fixture.h"
#include "platform/FILE_compress.h"
#include "test_support.h"

TEST_F(Archive, CopyDoesNotFollowLinksInsideTheDestination) {
  std::string source = tmp.write("b.txt", "new");
  expect_links_not_followed(
      tmp, [&](const std::string& o) { return FILE_copy_verified(source, o + "a/b.txt", test_md5("new")); }, true);
}
