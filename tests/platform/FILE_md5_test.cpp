// MD5 and file signatures: the published vectors, odd piece sizes, and
// real files beside md5sum's answer.
//
//   MD5
//   File signatures
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive_fixture.h"
#include "platform/FILE_md5.h"
#include "test_support.h"

// --- [MD5] -------------------------------------------------------------------
TEST(MD5, Rfc1321Vectors) {
  // The empty input gives the digest of the padding alone. The longer inputs cover whole words and
  // the 80-byte string, which padding stretches over two 64-byte blocks.
  EXPECT_EQ(test_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(test_md5("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(test_md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(test_md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(test_md5("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(test_md5("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(test_md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5, OddPiecesGiveTheSameDigest) {
  std::string data = random_bytes(300000, 7);
  std::string whole = test_md5(data);
  // Piece sizes around the block size and the 16-bit feed limit.
  for (size_t piece : {size_t(1), size_t(3), size_t(55), size_t(63), size_t(64), size_t(65), size_t(4097),
                       size_t(65535), size_t(65536), size_t(131073)}) {
    MD5_context ctx;
    MD5_init(&ctx);
    // std::min cuts the last piece short, so the total fed always equals the data size whatever
    // the piece size.
    for (size_t at = 0; at < data.size(); at += piece)
      MD5_update(&ctx, data.data() + at, std::min(piece, data.size() - at));
    MD5_final(&ctx);
    EXPECT_EQ(MD5_digest_text(ctx), whole) << "piece " << piece;
  }
  // Padding boundaries: lengths 55, 56, 63, 64 and 119, 120.
  for (size_t n : {55, 56, 57, 63, 64, 119, 120}) {
    // Bytes go in one at a time through MD5_update16, so the buffered tail fills up to each
    // padding edge. At 55 bytes the end byte and the 8 length bytes still fit in one block, while
    // at 56 they need a second block.
    MD5_context a;
    MD5_init(&a);
    for (size_t i = 0; i < n; ++i) MD5_update16(&a, reinterpret_cast<const uint8_t*>(data.data() + i), 1);
    MD5_final(&a);
    EXPECT_EQ(MD5_digest_text(a), test_md5(data.substr(0, n))) << n;
  }
}

TEST(MD5, BitCountCarriesIntoTheHighWord) {
  MD5_context ctx;
  MD5_init(&ctx);
  // 0xFFFFFFF8 plus the 8 bits of one byte wraps the low word to 0, so the carry must show up as 1
  // in count[1].
  ctx.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits
  MD5_update(&ctx, "x", 1);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 1u);
}

// --- [File signatures] -------------------------------------------------------
TEST(FileSignature, KnownFilesAndFailures) {
  test_temp_dir tmp;
  std::string sig = "unchanged";
  // The signature is written into sig only on success, which is why each failure below checks that
  // sig still holds the value it had before.
  EXPECT_EQ(FILE_md5_of_file(tmp.write("abc.txt", "abc"), sig), 0);
  EXPECT_EQ(sig, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FILE_md5_of_file(tmp.write("empty", ""), sig), 0);
  EXPECT_EQ(sig, "d41d8cd98f00b204e9800998ecf8427e");

  sig = "unchanged";
  EXPECT_EQ(FILE_md5_of_file(tmp.path() + "missing", sig), ENOENT);
  EXPECT_EQ(sig, "unchanged");
  EXPECT_EQ(FILE_md5_of_file(tmp.path(), sig), EISDIR);  // a read that fails
  EXPECT_EQ(sig, "unchanged");

  // Relative paths are taken from the root folder.
  std::string saved = system_folder;
  // system_folder is global, so it is set back right after the call; later tests then see the old
  // root even if a check here fails.
  system_folder = tmp.path();
  EXPECT_EQ(FILE_md5_of_file("abc.txt", sig), 0);
  system_folder = saved;
  EXPECT_EQ(sig, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileSignature, PipesAndDevicesAreNoFiles) {
  // A named pipe without a writer would block a plain open for ever.
  test_temp_dir tmp;
  ASSERT_EQ(mkfifo((tmp.path() + "pipe").c_str(), 0600), 0);
  std::string sig = "unchanged";
  // Neither kind is read: both come back with EINVAL at once, and sig keeps its old value.
  EXPECT_EQ(FILE_md5_of_file(tmp.path() + "pipe", sig), EINVAL);
  EXPECT_EQ(FILE_md5_of_file("/dev/zero", sig), EINVAL);  // endless
  EXPECT_EQ(sig, "unchanged");
  // A link to a plain file is signed as the file.
  std::string target = tmp.write("abc.txt", "abc");
  ASSERT_EQ(symlink(target.c_str(), (tmp.path() + "link").c_str()), 0);
  // The kind is judged on the target of the link, so a link to a plain file is signed like the
  // file itself.
  EXPECT_EQ(FILE_md5_of_file(tmp.path() + "link", sig), 0);
  EXPECT_EQ(sig, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileSignature, LargeFileMatchesMd5sum) {
  if (!test_have_program("md5sum")) GTEST_SKIP() << "no md5sum";
  test_temp_dir tmp;
  // 3,000,017 bytes is not a multiple of 64, so the last block is partial and needs padding.
  std::string path = tmp.write("big.bin", random_bytes(3 * 1000 * 1000 + 17, 3));
  std::string sig, out;
  ASSERT_EQ(FILE_md5_of_file(path, sig), 0);
  ASSERT_EQ(test_run({"md5sum", path}, &out), 0);
  // md5sum prints the 32 hex digits first and then the file name, so only that prefix is compared.
  EXPECT_EQ(sig, out.substr(0, 32));
}

TEST(FileSignature, UnreadableFileGivesItsErrno) {
  test_temp_dir tmp;
  // Mode 0000 stops only a user without root, so the check runs in a child that has dropped root;
  // a negative status means it could not drop it.
  std::string path = tmp.write("secret", "abc", 0000);
  int st = test_run_unprivileged([&] {
    std::string sig = "unchanged";
    int r = FILE_md5_of_file(path, sig);
    // The child reports through its exit status: 0 only when both the errno and the untouched sig
    // are as expected.
    return r == EACCES && sig == "unchanged" ? 0 : 1;
  });
  if (st < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(st, 0);
}
