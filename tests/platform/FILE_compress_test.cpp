// MD5, file signatures, and zip and 7z extraction on real archives built by
// the tests (python3's zipfile for zips with hostile names, Debian's 7zz for
// 7z archives with LZMA, LZMA2, BCJ and BCJ2).
//
//   Helpers
//   MD5
//   File signatures
//   Zip extraction
//   7z extraction
//   Full disk
//   Zip64, bounds and the wanted entry
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/error_text.h"
#include "test_support.h"

// --- [Helpers] ---------------------------------------------------------------
namespace {
// Deterministic filler: the same n and seed always give the same bytes, so a test can rebuild the
// expected contents and a failure repeats from run to run. Only the low 8 bits of each mt19937
// draw are kept.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() & 0xff);
  return s;
}

// Lower-case hex, high nibble first, two characters per byte; for example "a/" (0x61 0x2f) gives
// "612f". make_zip uses it so that names with spaces or newlines survive the whitespace split in
// the python script.
std::string hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The true flag makes os_stat describe a link itself rather than its target, as the link test's
// is_link check relies on, so a dangling link also counts as existing.
bool exists(const std::string& path) { return os_stat(path, true).exists; }

// Any leftover temporary file of an extraction below dir.
bool has_leftovers(const std::string& dir) {
  // Checks by prefix, since rfind at position 0 is a starts-with test, and recurses into
  // subfolders. dir must end in "/" because entry names are appended to it directly. A folder that
  // cannot be listed counts as having no leftovers.
  std::vector<os_dir_entry> list;
  if (os_list_dir(dir, list) != 0) return false;
  for (auto& e : list) {
    if (e.name.rfind(".vlx_part", 0) == 0) return true;
    if (e.is_dir && has_leftovers(dir + e.name + "/")) return true;
  }
  return false;
}

// One entry for make_zip. When both lzma and deflate are set, lzma wins.
struct zentry {
  std::string name;
  std::string data;
  bool deflate = false;
  unsigned unix_mode = 0;  // st_mode bits; 0 = made on a system without them
  bool lzma = false;       // a method the unzip library does not have
};

// Builds a zip with python3's zipfile, names and data passed through files.
void make_zip(const test_temp_dir& tmp, const std::string& path, const std::vector<zentry>& es) {
  // Each entry's data goes to its own file zdata_i, and one line "hexname datapath method mode"
  // goes to zlist. Method codes are 0 for stored, 1 for deflate and 2 for lzma. Passing everything
  // through files keeps arbitrary names and binary data off the command line.
  std::string list;
  for (size_t i = 0; i < es.size(); ++i) {
    std::string data_path = tmp.path() + "zdata_" + std::to_string(i);
    write_bytes(data_path, es[i].data);
    list += hex(es[i].name) + " " + data_path + " " + (es[i].lzma ? "2" : es[i].deflate ? "1" : "0") + " " +
            std::to_string(es[i].unix_mode) + "\n";
  }
  write_bytes(tmp.path() + "zlist", list);
  // The fixed date_time keeps the archive bytes the same from run to run. The name is assigned
  // after ZipInfo is built, so the decoded name is stored as it stands. create_system 3 with mode
  // << 16 in external_attr carries Unix mode bits, while 0 marks an entry made without them.
  const char* script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "for line in open(sys.argv[2]):\n"
      "    n, p, d, m = line.split()\n"
      "    zi = zipfile.ZipInfo('x', date_time=(2020, 1, 1, 0, 0, 0))\n"
      "    zi.filename = bytes.fromhex(n).decode('utf-8', 'surrogateescape')\n"
      "    zi.compress_type = {'0': zipfile.ZIP_STORED, '1': zipfile.ZIP_DEFLATED, '2': zipfile.ZIP_LZMA}[d]\n"
      "    if int(m):\n"
      "        zi.create_system = 3\n"
      "        zi.external_attr = int(m) << 16\n"
      "    else:\n"
      "        zi.create_system = 0\n"
      "    z.writestr(zi, open(p, 'rb').read())\n"
      "z.close()\n";
  std::string out;
  // An ASSERT in a void helper only returns from the helper, and the calling test goes on.
  // archive_of therefore checks HasFatalFailure after calling make_7z.
  ASSERT_EQ(test_run({"python3", "-c", script, path, tmp.path() + "zlist"}, &out), 0) << out;
}

// Runs 7zz inside folder src with the given switches; the archive gets
// every file of src.
void make_7z(const std::string& src, const std::string& archive, const std::string& switches) {
  // Running 7zz from inside src and adding "." stores names relative to src. LC_ALL=C.UTF-8 makes
  // 7zz read non-ASCII file names as UTF-8. -bd turns off the progress display and -y answers
  // every prompt with yes.
  std::string out;
  ASSERT_EQ(test_run({"sh", "-c", "cd '" + src + "' && LC_ALL=C.UTF-8 7zz a -bd -y " + switches + " '" + archive + "' . >/dev/null"},
                     &out),
            0)
      << out;
}

// Re-seals a 7z archive whose (uncompressed) header was patched.
void fix_7z_crcs(std::string& b) {
  // 7z start-header layout as read here: the start header CRC sits at 8, the next-header offset (8
  // bytes, little-endian) at 12, its size at 20 and its CRC at 28. The header itself begins at 32
  // + offset. The header CRC is written first because the start header CRC, taken over bytes 12 to
  // 31, covers that field.
  auto rd64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    return v;
  };
  auto wr32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
  };
  uint64_t off = rd64(12), size = rd64(20);
  wr32(28, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 32 + off), uInt(size))));
  wr32(8, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 20)));
}

// Widens each byte to two by adding a zero after it, which matches UTF-16LE only for characters
// below 0x80.
std::string utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s;
}

// Replaces one UTF-16 name in a 7z header by another of the same length.
bool patch_7z_name(std::string& b, const std::string& from, const std::string& to) {
  // Finds the first match anywhere in the file, so callers build archives with -mhc=off to keep
  // the header's names in plain bytes. Keeping the same length leaves every offset and size valid,
  // so only the CRCs have to be resealed.
  size_t at = b.find(utf16(from));
  if (at == std::string::npos) return false;
  b.replace(at, from.size() * 2, utf16(to));
  fix_7z_crcs(b);
  return true;
}

// Gives each test its own temporary folder with an empty out/ folder, and points log_stream at
// log.txt there. The tests read the extraction code's messages back from that file.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    out = tmp.path() + "out/";
    test_make_dirs(out);
    log_path = tmp.path() + "log.txt";
    log_stream.open(log_path);
  }
  void TearDown() override { log_stream.close(); }
  std::string log() {
    // Flushes first, so that messages still held in the stream's buffer are in the file read back.
    log_stream.flush();
    return test_read_file(log_path);
  }
  test_temp_dir tmp;
  std::string out, log_path;
};

bool have_7zz() { return test_have_program("7zz"); }
}  // namespace

// --- [MD5] -------------------------------------------------------------------

TEST(MD5, Rfc1321Vectors) {
  // Known digests of standard inputs, from empty to 80 bytes. The later tests use test_md5 as
  // their reference, so it is checked first.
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
    // Each pass feeds all 300000 bytes, and the last piece is shorter. For a piece of 65536: 4 ×
    // 65536 = 262144, which leaves a final piece of 37856.
    MD5_context ctx;
    MD5_init(&ctx);
    for (size_t at = 0; at < data.size(); at += piece)
      MD5_update(&ctx, data.data() + at, std::min(piece, data.size() - at));
    MD5_final(&ctx);
    EXPECT_EQ(MD5_digest_text(ctx), whole) << "piece " << piece;
  }
  // Padding boundaries: lengths 55, 56, 63, 64 and 119, 120.
  for (size_t n : {55, 56, 57, 63, 64, 119, 120}) {
    MD5_context a;
    MD5_init(&a);
    // Feeds one byte per call, so the buffered length crosses each padding boundary one step at a
    // time before MD5_final pads.
    for (size_t i = 0; i < n; ++i) MD5_update16(&a, reinterpret_cast<const uint8_t*>(data.data() + i), 1);
    MD5_final(&a);
    EXPECT_EQ(MD5_digest_text(a), test_md5(data.substr(0, n))) << n;
  }
}

TEST(MD5, BitCountCarriesIntoTheHighWord) {
  MD5_context ctx;
  MD5_init(&ctx);
  ctx.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits
  // One byte adds 8 bits: 0xFFFFFFF8 + 8 = 0x100000000. The low word wraps to 0 and the carry
  // makes the high word 1.
  MD5_update(&ctx, "x", 1);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 1u);
}

// --- [File signatures] -------------------------------------------------------
TEST(FileSignature, KnownFilesAndFailures) {
  test_temp_dir tmp;
  std::string sig = "unchanged";
  // sig is written only on success. The missing-file and folder cases below check that it keeps
  // its old value.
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
  // The global root is swapped only around the one call and restored before any check, so later
  // tests see the old value even when a check here fails.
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
  // Pipes and devices are refused with EINVAL before any read, and sig stays untouched.
  EXPECT_EQ(FILE_md5_of_file(tmp.path() + "pipe", sig), EINVAL);
  EXPECT_EQ(FILE_md5_of_file("/dev/zero", sig), EINVAL);  // endless
  EXPECT_EQ(sig, "unchanged");
  // A link to a plain file is signed as the file.
  std::string target = tmp.write("abc.txt", "abc");
  ASSERT_EQ(symlink(target.c_str(), (tmp.path() + "link").c_str()), 0);
  EXPECT_EQ(FILE_md5_of_file(tmp.path() + "link", sig), 0);
  EXPECT_EQ(sig, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileSignature, LargeFileMatchesMd5sum) {
  if (!test_have_program("md5sum")) GTEST_SKIP() << "no md5sum";
  test_temp_dir tmp;
  // 3,000,017 bytes is not a multiple of 64, so the final partial block and its padding are both
  // exercised on a large file.
  std::string path = tmp.write("big.bin", random_bytes(3 * 1000 * 1000 + 17, 3));
  std::string sig, out;
  ASSERT_EQ(FILE_md5_of_file(path, sig), 0);
  ASSERT_EQ(test_run({"md5sum", path}, &out), 0);
  // md5sum prints the 32-character hex digest first, followed by the file name.
  EXPECT_EQ(sig, out.substr(0, 32));
}

TEST(FileSignature, UnreadableFileGivesItsErrno) {
  test_temp_dir tmp;
  // Mode 0000 stops only unprivileged readers, so the check runs where root is dropped, and the
  // lambda's 0 or 1 becomes its status. A negative status means root could not be dropped.
  std::string path = tmp.write("secret", "abc", 0000);
  int st = test_run_unprivileged([&] {
    std::string sig = "unchanged";
    int r = FILE_md5_of_file(path, sig);
    return r == EACCES && sig == "unchanged" ? 0 : 1;
  });
  if (st < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(st, 0);
}

// --- [Zip extraction] --------------------------------------------------------
TEST_F(Archive, ZipFoldersStoredAndDeflatedEntries) {
  // Random data barely deflates, while 100000 copies of 'z' shrink to almost nothing, so both
  // kinds of inflate output are covered.
  std::string big = random_bytes(2500000, 11);  // spans several chunks
  std::string text(100000, 'z');
  std::string zip = tmp.path() + "a.zip";
  make_zip(tmp, zip,
           {{"a/", ""},
            {"a/b.txt", "hello"},
            {"a/big.bin", big, true},
            {"a/text.txt", text, true},
            {"empty.txt", ""}});
  // Preset to "keep" to prove that it is overwritten. For zip it receives the first entry's bare
  // archive name, without the output folder.
  std::string name = "keep";
  ASSERT_EQ(FILE_unzip_archive(zip, out, &name), 0) << log();
  EXPECT_EQ(name, "a/");  // the first entry's name
  EXPECT_EQ(test_read_file(out + "a/b.txt"), "hello");
  EXPECT_EQ(test_read_file(out + "a/big.bin"), big);
  EXPECT_EQ(test_read_file(out + "a/text.txt"), text);
  EXPECT_TRUE(exists(out + "empty.txt"));
  EXPECT_EQ(test_read_file(out + "empty.txt"), "");

  // Again over the existing folder and files: they are replaced.
  write_bytes(out + "a/b.txt", "old contents that are longer");
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0);
  EXPECT_EQ(test_read_file(out + "a/b.txt"), "hello");
  EXPECT_FALSE(has_leftovers(out));
}

TEST_F(Archive, ZipMakesMissingParentsAndKeepsExecuteBits) {
  std::string zip = tmp.path() + "p.zip";
  make_zip(tmp, zip,
           {{"x/y/z.txt", "deep"},
            {"bin/run", "#!/bin/sh\n", false, 0100755},
            {"bin/data", "d", false, 0100644},
            {"bin/dos", "d", false, 0}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + "x/y/z.txt"), "deep");
  // Only the owner execute bit is checked on bin/run. An entry with 0644 and one with no Unix bits
  // at all must both end up with no execute bit.
  EXPECT_TRUE(os_stat(out + "bin/run").mode & 0100);
  EXPECT_FALSE(os_stat(out + "bin/data").mode & 0111);
  EXPECT_FALSE(os_stat(out + "bin/dos").mode & 0111);
}

TEST_F(Archive, ZipSkipsMacMetadataAndLinks) {
  std::string zip = tmp.path() + "m.zip";
  make_zip(tmp, zip,
           {{"__MACOSX/", ""},
            {"__MACOSX/._a.txt", "meta"},
            {"a.txt", "A"},
            {"link", "/etc/passwd", false, 0120777}});
  // The __MACOSX folder and everything under it are skipped. A symlink entry (mode 0120777) is
  // created neither as a link nor as a file holding its target text.
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + "a.txt"), "A");
  EXPECT_FALSE(exists(out + "__MACOSX"));
  EXPECT_FALSE(exists(out + "link"));
}

TEST_F(Archive, ZipBackslashesAndLongNames) {
  std::string part(100, 'n');
  // Each part is 100 bytes: 4 × 100 plus 3 slashes plus ".txt" gives 407 bytes.
  std::string long_name = part + "/" + part + "/" + part + "/" + part + ".txt";  // over 400 bytes
  std::string zip = tmp.path() + "l.zip";
  make_zip(tmp, zip, {{"d\\e.txt", "back"}, {long_name, "long"}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  // The backslash is taken as a folder separator, so a folder d is created.
  EXPECT_EQ(test_read_file(out + "d/e.txt"), "back");
  EXPECT_EQ(test_read_file(out + long_name), "long");
}

TEST_F(Archive, ZipTraversalNamesAreRefused) {
  // The names climb out with "..", are absolute, carry a drive letter with either slash, start at
  // a backslash root, climb from inside a folder, or hold a control character. Each round rebuilds
  // t.zip with a good entry first, into the same out folder.
  for (std::string evil : {"../evil.txt", "/tmp/evil_abs.txt", "C:/evil.txt", "C:\\evil.txt", "a/../../evil.txt",
                           "..\\evil.txt", "\\evil.txt", "a/../../", "../evil\n.txt"}) {
    SCOPED_TRACE(evil);
    std::string zip = tmp.path() + "t.zip";
    make_zip(tmp, zip, {{"good.txt", "fine"}, {evil, "bad"}});
    EXPECT_EQ(FILE_unzip_archive(zip, out), err_zip_open);
    // good.txt comes before the refused entry and is still written. The refusal stops extraction
    // at that entry; earlier entries have already been extracted by then.
    EXPECT_EQ(test_read_file(out + "good.txt"), "fine");  // entries before it stay
    EXPECT_FALSE(exists(tmp.path() + "evil.txt"));
    EXPECT_FALSE(exists("/tmp/evil_abs.txt"));
    // Lists the temporary folder beside out/ to check that no file or folder named like the bad
    // entry appeared there under any spelling.
    std::vector<os_dir_entry> list;
    ASSERT_EQ(os_list_dir(tmp.path(), list), 0);
    for (auto& e : list) EXPECT_EQ(e.name.find("evil"), std::string::npos) << e.name;
  }
  EXPECT_NE(log().find("Zip to file failed with error err = 20001"), std::string::npos);
  // The newline is logged as the escape \x0A, which keeps the refused name on one log line.
  EXPECT_NE(log().find("Refused the zip entry \"../evil\\x0A.txt\": its path"), std::string::npos) << log();
}

// The entry is stored, so one flipped bit halfway through the payload still reads through and
// shows only as a CRC mismatch, which minizip reports as UNZ_CRCERROR.
TEST_F(Archive, ZipCrcErrorKeepsTheGoodFile) {
  std::string payload(5000, 'Q');
  std::string zip = tmp.path() + "c.zip";
  make_zip(tmp, zip, {{"first.txt", "first"}, {"second.txt", payload}});
  std::string bytes = test_read_file(zip);
  size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2500] ^= 0x01;
  write_bytes(zip, bytes);
  write_bytes(out + "second.txt", "the good old file");

  int r = FILE_unzip_archive(zip, out);
  EXPECT_EQ(r, UNZ_CRCERROR);
  EXPECT_EQ(test_read_file(out + "first.txt"), "first");
  // The existing second.txt stays as it was, so output goes to a temporary file that replaces the
  // target only after the check passes, and that temporary file is removed.
  EXPECT_EQ(test_read_file(out + "second.txt"), "the good old file");
  EXPECT_FALSE(has_leftovers(out));
  std::string l = log();
  // Two failure messages are expected: one naming the archive and the output folder, and one
  // naming the file that failed.
  EXPECT_NE(l.find("UNZIP zip_to_file failed with err=" + std::to_string(r)), std::string::npos);
  EXPECT_NE(l.find("line = 639. zip_file=" + zip + ", out_dir=" + out + "."), std::string::npos) << l;
  EXPECT_NE(l.find("Zip to file failed with error " + std::to_string(r) + ". file = FILE_compress line = 406. inFile=" +
                   out + "second.txt."),
            std::string::npos)
      << l;
}

TEST_F(Archive, ZipHostileSizeFieldIsAShortRead) {
  std::string zip = tmp.path() + "h.zip";
  make_zip(tmp, zip, {{"small.txt", "only a few bytes"}});
  std::string b = test_read_file(zip);
  // Claim 4 GB uncompressed in the local and the central header.
  for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
    size_t at = b.find(sig);
    ASSERT_NE(at, std::string::npos);
    // Offset 22 in a local header and 24 in a central header hold the 4-byte uncompressed size.
    // 0xF0F0F0F0 is about 4.04e9 bytes against 16 real stored bytes, so the read ends short and
    // returns err_zip_read.
    size_t field = at + (sig[2] == 3 ? 22 : 24);
    for (int i = 0; i < 4; ++i) b[field + i] = char(0xF0);
  }
  write_bytes(zip, b);
  EXPECT_EQ(FILE_unzip_archive(zip, out), err_zip_read);
  EXPECT_FALSE(exists(out + "small.txt"));
  EXPECT_FALSE(has_leftovers(out));
}

TEST_F(Archive, NotAZipWritesTheFourLines) {
  std::string path = tmp.write("junk.zip", "this is no zip archive at all");
  // The fourth logged line gives the length of the path string, not the size of the file.
  EXPECT_EQ(FILE_unzip_archive(path, out), err_zip_open);
  EXPECT_EQ(FILE_compress_error_location.line, 600);
  std::string l = log();
  EXPECT_NE(l.find("OK I am about to report that I could not open a zip file for extraction!\n"
                   "That incoming file is " + path + "\nIn c-form, it is " + path + "\nThe size is " +
                   std::to_string(path.size()) + "\n"),
            std::string::npos)
      << l;
  EXPECT_EQ(FILE_unzip_archive(tmp.path() + "missing.zip", out), err_zip_open);
  // Truncated: the central directory is gone.
  std::string zip = tmp.path() + "cut.zip";
  make_zip(tmp, zip, {{"a.txt", random_bytes(4000, 1)}});
  std::string b = test_read_file(zip);
  // Keeping half of the file drops the central directory and the end record, so the archive cannot
  // even be opened.
  write_bytes(zip, b.substr(0, b.size() / 2));
  EXPECT_EQ(FILE_unzip_archive(zip, out), err_zip_open);
}

TEST_F(Archive, ZipUnknownMethodGivesTheLibraryCode) {
  std::string zip = tmp.path() + "b.zip";
  // The lzma entry uses a method the unzip library lacks. The library's UNZ_BADZIPFILE is returned
  // as it is, the entry before it is extracted, and the existing b.txt is kept.
  make_zip(tmp, zip, {{"a.txt", "A"}, {"b.txt", "B", false, 0, true}});
  write_bytes(out + "b.txt", "kept");
  EXPECT_EQ(FILE_unzip_archive(zip, out), UNZ_BADZIPFILE);
  EXPECT_EQ(test_read_file(out + "a.txt"), "A");
  EXPECT_EQ(test_read_file(out + "b.txt"), "kept");
  EXPECT_NE(log().find("line = 399. inFile=" + out + "b.txt."), std::string::npos) << log();
}

TEST_F(Archive, ZipRename) {
  std::string zip = tmp.path() + "e.zip";
  make_zip(tmp, zip, {{"orig.txt", "content"}});
  std::string name = "renamed.txt";
  // With 1 as the fourth argument, *name supplies the target name for the entry, and on return it
  // holds the entry's name in the archive.
  EXPECT_EQ(FILE_unzip_archive(zip, out, &name, 1), 0);
  EXPECT_EQ(name, "orig.txt");
  EXPECT_EQ(test_read_file(out + "renamed.txt"), "content");
  EXPECT_FALSE(exists(out + "orig.txt"));

  std::string bad = "../escape.txt";
  // The replacement name passes the same path checks as names read from the archive.
  EXPECT_EQ(FILE_unzip_archive(zip, out, &bad, 1), err_zip_open);
  EXPECT_FALSE(exists(tmp.path() + "escape.txt"));
}

TEST_F(Archive, ZipOutputFailuresReportTheirErrno) {
  std::string zip = tmp.path() + "f.zip";
  // A file entry "dir" where a folder with content stands must fail with EISDIR without touching
  // that folder or its content.
  make_zip(tmp, zip, {{"dir", "a file where a folder stands"}, {"file/x.txt", "x"}});
  test_make_dirs(out + "dir/keep");
  EXPECT_EQ(FILE_unzip_archive(zip, out), EISDIR);
  EXPECT_TRUE(os_stat(out + "dir/keep").is_dir);
  EXPECT_FALSE(has_leftovers(out));

  make_zip(tmp, zip, {{"file/x.txt", "x"}});
  // The entry needs a folder "file" where a plain file stands, which gives ENOTDIR.
  write_bytes(out + "file", "plain file");
  EXPECT_EQ(FILE_unzip_archive(zip, out), ENOTDIR);

  // The unprivileged child must be able to pass through the temporary folder to reach ro/. ro/ is
  // made writable again before a possible skip, so cleanup can remove it.
  chmod(tmp.path().c_str(), 0755);  // reachable once root is dropped
  std::string ro = tmp.path() + "ro/";
  test_make_dirs(ro);
  chmod(ro.c_str(), 0555);
  make_zip(tmp, zip, {{"x.txt", "x"}});
  int st = test_run_unprivileged([&] { return FILE_unzip_archive(zip, ro) == EACCES ? 0 : 1; });
  chmod(ro.c_str(), 0755);
  if (st < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(st, 0);
}

// A link already inside the output folder is never written through nor
// replaced, whichever way the file comes: a linked folder or a linked file
// (dangling too) fails with EPERM and leaves everything where it points.
TEST_F(Archive, LinksInsideTheOutputFolderAreNotFollowed) {
  // Three ways of writing a/b.txt (zip, 7z, verified copy) meet three kinds of link. Without 7zz
  // the 7z way returns EPERM on its own, so its cases pass without running.
  std::string zip = tmp.path() + "ab.zip", seven = tmp.path() + "ab.7z", src = tmp.path() + "ab/";
  make_zip(tmp, zip, {{"a/b.txt", "new"}});
  test_make_dirs(src + "a");
  write_bytes(src + "a/b.txt", "new");
  if (have_7zz()) make_7z(src, seven, "");
  std::function<int(const std::string&)> ways[] = {
      [&](const std::string& o) { return FILE_unzip_archive(zip, o); },
      [&](const std::string& o) { return have_7zz() ? FILE_un7z_archive(seven, o) : EPERM; },
      [&](const std::string& o) {
        return FILE_copy_verified(src + "a/b.txt", o + "a/b.txt", test_md5("new"));
      }};
  struct row {
    const char* link;
    const char* target;
    bool copy_too;  // a copy is given its destination, not a folder to stay in
  } rows[] = {{"a", "", false}, {"a/b.txt", "b.txt", true}, {"a/b.txt", "missing.txt", true}};
  int n = 0;
  for (const row& r : rows) {
    for (size_t way = 0; way < 3; ++way) {
      if (way == 2 && !r.copy_too) continue;
      SCOPED_TRACE(std::string(r.link) + " way " + std::to_string(way));
      // Each case gets fresh o and away folders. n advances only for cases that run.
      std::string o = tmp.path() + "o" + std::to_string(n) + "/",
                  away = tmp.path() + "away" + std::to_string(n++) + "/";
      test_make_dirs(o + "a");
      test_make_dirs(away);
      write_bytes(away + "b.txt", "precious");
      // symlink cannot replace an existing folder, so the empty a/ made just above is removed
      // first.
      if (std::string(r.link) == "a") rmdir((o + "a").c_str());
      ASSERT_EQ(symlink((away + r.target).c_str(), (o + r.link).c_str()), 0);
      EXPECT_EQ(ways[way](o), EPERM) << log();
      EXPECT_EQ(test_read_file(away + "b.txt"), "precious");
      // Writing through the dangling link would have created missing.txt in away/.
      EXPECT_FALSE(exists(away + "missing.txt"));
      EXPECT_TRUE(os_stat(o + r.link, true).is_link);
      EXPECT_FALSE(has_leftovers(away) || has_leftovers(o + "a/"));
    }
  }
}

// --- [7z extraction] ---------------------------------------------------------
namespace {
// The expected contents of the standard source, compared after each extraction.
struct seven_src {
  std::string big, bin;
};

seven_src fill_7z_source(const std::string& src) {
  seven_src s;
  // 1.5 MB of random bytes followed by 1 MB of a single letter, so the coder meets both
  // incompressible and highly compressible data in one file.
  s.big = random_bytes(1500000, 5) + std::string(1000000, 'r');
  s.bin = test_read_file("/bin/true");  // code, so BCJ filters have work
  test_make_dirs(src + "sub/deeper");
  write_bytes(src + "a.txt", "hello");
  write_bytes(src + "sub/deeper/big.bin", s.big);
  write_bytes(src + "prog", s.bin);
  // The execute bit set here is checked after extraction.
  chmod((src + "prog").c_str(), 0755);
  write_bytes(src + "empty", "");
  return s;
}
}  // namespace

// The standard source and its archives are made once for the suite; the
// tests below only read them.
class SevenZipSource : public Archive {
 protected:
  // The folder is made once for the whole suite. TearDownTestSuite resets every static, so running
  // the suite again rebuilds the source and archives in a new folder.
  static void SetUpTestSuite() { suite_tmp_ = new test_temp_dir; }
  static void TearDownTestSuite() {
    delete suite_tmp_;
    suite_tmp_ = nullptr;
    src_ = seven_src();
    archives_.clear();
  }
  static const seven_src& source() {
    // fill_7z_source always returns a non-empty big, so an empty big means the source has not been
    // made yet.
    if (src_.big.empty()) src_ = fill_7z_source(suite_tmp_->path() + "src/");
    return src_;
  }
  // The source archived with these switches, made on first use.
  static std::string archive_of(const std::string& switches) {
    // Archives are cached by their exact switch string. The file name comes from the cache size:
    // the first is a0.7z, the next a1.7z.
    auto it = archives_.find(switches);
    if (it != archives_.end()) return it->second;
    source();
    std::string path = suite_tmp_->path() + "a" + std::to_string(archives_.size()) + ".7z";
    make_7z(suite_tmp_->path() + "src/", path, switches);
    // make_7z's ASSERT only returns from the helper, so an archive is cached only when this test
    // has no fatal failure, and callers must check HasFatalFailure themselves.
    if (!::testing::Test::HasFatalFailure()) archives_[switches] = path;
    return path;
  }
  static test_temp_dir* suite_tmp_;
  static seven_src src_;
  static std::map<std::string, std::string> archives_;
};
test_temp_dir* SevenZipSource::suite_tmp_ = nullptr;
seven_src SevenZipSource::src_;
std::map<std::string, std::string> SevenZipSource::archives_;

TEST_F(SevenZipSource, SevenZipMethods) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  const seven_src& s = source();
  for (std::string sw : {"-m0=LZMA", "-m0=LZMA2", "-mf=BCJ -m0=LZMA", "-mf=BCJ2", "-m0=Copy", "-m0=LZMA2 -ms=off"}) {
    SCOPED_TRACE(sw);
    // Hashing the switch string gives each method its own destination inside this test's folder.
    std::string dest = tmp.path() + "o" + std::to_string(std::hash<std::string>()(sw)) + "/";
    test_make_dirs(dest);
    std::string archive = archive_of(sw);
    ASSERT_FALSE(HasFatalFailure());
    std::string name;
    ASSERT_EQ(FILE_un7z_archive(archive, dest, &name), 0) << log();
    // Unlike the zip case, the 7z name comes back as a full path that starts with the destination.
    EXPECT_EQ(name.rfind(dest, 0), 0u) << name;  // each destination in turn
    EXPECT_EQ(test_read_file(dest + "a.txt"), "hello");
    EXPECT_EQ(test_read_file(dest + "sub/deeper/big.bin"), s.big);
    EXPECT_EQ(test_read_file(dest + "prog"), s.bin);
    EXPECT_TRUE(os_stat(dest + "prog").mode & 0100);
    EXPECT_FALSE(os_stat(dest + "a.txt").mode & 0111);
    EXPECT_TRUE(exists(dest + "empty"));
    EXPECT_FALSE(has_leftovers(dest));
  }
}

TEST_F(Archive, SevenZipDamagedData) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  std::string src = tmp.path() + "src/";
  std::string payload(20000, 'P');
  test_make_dirs(src);
  write_bytes(src + "a.txt", "first");
  write_bytes(src + "b.txt", payload);
  // Stored data: a flipped byte can only show as a CRC mismatch.
  std::string archive = tmp.path() + "c.7z";
  // -ms=off and -mhc=off keep the data non-solid and the header plain, so the payload bytes appear
  // verbatim in the file and find can locate them.
  make_7z(src, archive, "-m0=Copy -ms=off -mhc=off");
  std::string b = test_read_file(archive);
  size_t at = b.find(payload);
  ASSERT_NE(at, std::string::npos);
  b[at + 100] ^= 0x20;
  write_bytes(archive, b);
  write_bytes(out + "b.txt", "good old");
  EXPECT_EQ(FILE_un7z_archive(archive, out), err_zip_read);
  EXPECT_EQ(test_read_file(out + "b.txt"), "good old");
  EXPECT_FALSE(has_leftovers(out));
  EXPECT_NE(log().find("7z extraction failed with error err = 20002"), std::string::npos);

  // Compressed data damaged in the middle.
  write_bytes(src + "b.txt", random_bytes(200000, 9));
  archive = tmp.path() + "d.7z";
  make_7z(src, archive, "-m0=LZMA");
  b = test_read_file(archive);
  // Packed streams start right after the 32-byte start header. 200000 random bytes stay about that
  // large under LZMA, so offset 1000 lands inside compressed data.
  b[32 + 1000] ^= 0x55;
  write_bytes(archive, b);
  int r = FILE_un7z_archive(archive, out);
  EXPECT_EQ(r, err_zip_read);
  // The earlier failed run left "good old" in place, and this failure must leave it there as well.
  EXPECT_EQ(test_read_file(out + "b.txt"), "good old");
}

TEST_F(SevenZipSource, SevenZipOpenFailures) {
  // A missing 7z archive gives the errno ENOENT, whereas a missing zip gives err_zip_open.
  EXPECT_EQ(FILE_un7z_archive(tmp.path() + "missing.7z", out), ENOENT);
  EXPECT_EQ(FILE_un7z_archive(tmp.write("junk.7z", "this is no 7z archive"), out), err_zip_open);
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  // A zip is an archive, but no 7z one.
  std::string zip = tmp.path() + "z.zip";
  make_zip(tmp, zip, {{"a.txt", "A"}});
  EXPECT_EQ(FILE_un7z_archive(zip, out), err_zip_open);
  // Cut short: the headers at the end are gone.
  std::string b = test_read_file(archive_of("-m0=LZMA2"));
  ASSERT_FALSE(HasFatalFailure());
  std::string archive = tmp.path() + "t.7z";
  write_bytes(archive, b.substr(0, b.size() - 40));
  EXPECT_EQ(FILE_un7z_archive(archive, out), err_zip_open);
}

TEST_F(Archive, SevenZipTraversalNamesAreRefused) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  // 7zz will not store names like these, so each file gets a placeholder of the same length that
  // is patched afterwards. For example, "zz/evil" and "../evil" are both 7 characters, and
  // "QQevil" and "C:evil" both 6.
  struct { std::string file, from, to; } cases[] = {
      {"zz/evil.txt", "zz/evil", "../evil"},
      {"Qevil.txt", "Qevil", "/evil"},
      {"QQevil.txt", "QQevil", "C:evil"},
      {"zzQevil.txt", "zzQevil", "..\\evil"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.to);
    // &c - cases is the index of the current case, which gives each case its own source folder.
    std::string src = tmp.path() + "s" + std::to_string(&c - cases) + "/";
    test_make_dirs(src);
    // tmp.write takes a path relative to tmp, hence the prefix is cut off.
    tmp.write(src.substr(tmp.path().size()) + c.file, "bad");
    std::string archive = src.substr(0, src.size() - 1) + ".7z";
    make_7z(src, archive, "-mhc=off");
    std::string b = test_read_file(archive);
    ASSERT_TRUE(patch_7z_name(b, c.from, c.to));
    write_bytes(archive, b);
    EXPECT_EQ(FILE_un7z_archive(archive, out), err_zip_open);
    EXPECT_FALSE(exists(tmp.path() + "evil.txt"));
    EXPECT_FALSE(exists("/evil.txt"));
  }
  // A backslash inside a name is a folder separator.
  std::string src = tmp.path() + "bs/";
  test_make_dirs(src);
  write_bytes(src + "dQe.txt", "back");
  make_7z(src, tmp.path() + "bs.7z", "-mhc=off");
  std::string b = test_read_file(tmp.path() + "bs.7z");
  ASSERT_TRUE(patch_7z_name(b, "dQe", "d\\e"));
  write_bytes(tmp.path() + "bs.7z", b);
  ASSERT_EQ(FILE_un7z_archive(tmp.path() + "bs.7z", out), 0) << log();
  EXPECT_EQ(test_read_file(out + "d/e.txt"), "back");
}

TEST_F(Archive, NamesBeyondAscii) {
  // The test runs in the "C" locale, as a program does before it asks for
  // the user's.
  const std::string n1 = "\xc3\xa9t\xc3\xa9.txt", n2 = "\xd0\x96\xd1\x83\xd0\xba/\xe6\x97\xa5.txt";
  std::string zip = tmp.path() + "u.zip";
  make_zip(tmp, zip, {{n1, "one"}, {n2, "two"}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + n1), "one");
  EXPECT_EQ(test_read_file(out + n2), "two");
  // Returns instead of skipping, so the zip half still counts as a passed test.
  if (!have_7zz()) return;
  std::string src = tmp.path() + "src/";
  tmp.write("src/" + n1, "one");
  tmp.write("src/" + n2, "two");
  make_7z(src, tmp.path() + "u.7z", "");
  std::string dest = tmp.path() + "o7/";
  test_make_dirs(dest);
  ASSERT_EQ(FILE_un7z_archive(tmp.path() + "u.7z", dest), 0) << log();
  EXPECT_EQ(test_read_file(dest + n1), "one");
  EXPECT_EQ(test_read_file(dest + n2), "two");
}

TEST_F(Archive, SevenZipSkipsLinksAndRenames) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  std::string src = tmp.path() + "src/";
  test_make_dirs(src);
  write_bytes(src + "a.txt", "A");
  ASSERT_EQ(symlink("/etc/passwd", (src + "link").c_str()), 0);
  // -snl stores the link as a link, and extraction must skip it rather than create it.
  make_7z(src, tmp.path() + "l.7z", "-snl");
  ASSERT_EQ(FILE_un7z_archive(tmp.path() + "l.7z", out), 0) << log();
  EXPECT_EQ(test_read_file(out + "a.txt"), "A");
  EXPECT_FALSE(exists(out + "link"));

  std::string one = tmp.path() + "one/";
  test_make_dirs(one);
  write_bytes(one + "orig.txt", "content");
  make_7z(one, tmp.path() + "one.7z", "");
  std::string name = "renamed.txt";
  ASSERT_EQ(FILE_un7z_archive(tmp.path() + "one.7z", out, &name, 1), 0);
  // Here the name comes back as the full output path, not the entry's name as with zip.
  EXPECT_EQ(name, out + "renamed.txt");
  EXPECT_EQ(test_read_file(out + "renamed.txt"), "content");
}

TEST_F(SevenZipSource, SevenZipFailingSeek) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  FILE_7z_stream s;
  s.fd = os_open_read(tmp.write("f", "abc"));
  // A negative position fails with the coder's error code. Position 1 is taken from the start, so
  // a 4-byte read of "abc" from there yields 2 bytes. got is preset to 9 to prove that it is
  // written.
  EXPECT_EQ(FILE_7z_seek(&s, -5), int(0x80004005u));
  EXPECT_EQ(FILE_7z_seek(&s, 1), 0);
  char buf[4];
  size_t got = 9;
  EXPECT_EQ(FILE_7z_read(&s, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 2u);
  os_close(s.fd);

  // Through a pipe, which cannot seek to the headers at the end.
  std::string archive = archive_of("-m0=Copy");
  ASSERT_FALSE(HasFatalFailure());
  std::string fifo = tmp.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child opens the fifo for writing, which blocks until the extractor opens it for reading.
  // It then feeds the archive through the fifo.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Restores the default action, so the child ends on SIGPIPE once the extractor closes the fifo
    // early.
    signal(SIGPIPE, SIG_DFL);
    std::string b = test_read_file(archive);
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) (void)!write(fd, b.data(), b.size());
    // _exit skips the test framework's exit handlers in the child.
    _exit(0);
  }
  // A pipe cannot seek to the headers at the end, so the seek error code comes back.
  EXPECT_EQ(FILE_un7z_archive(fifo, out), int(0x80004005u));
  int st = 0;
  waitpid(pid, &st, 0);
}

TEST_F(Archive, SevenZipMemoryRunningOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not mix with the sanitizer";
#else
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  std::string src = tmp.path() + "src/";
  test_make_dirs(src);
  write_bytes(src + "a.txt", std::string(1000, 'a'));
  std::string archive = tmp.path() + "m.7z";
  make_7z(src, archive, "-m0=LZMA -mhc=off");
  // Claim a dictionary of nearly 4 GB in the LZMA coder's properties (id
  // 03 01 01, five bytes of properties: 0x5D, then the size, little-endian).
  std::string b = test_read_file(archive);
  size_t at = b.find(std::string("\x23\x03\x01\x01\x05\x5d", 6));
  ASSERT_NE(at, std::string::npos);
  // The bytes 00 00 00 F0, little-endian, give 0xF0000000 = 4,026,531,840 bytes of dictionary.
  b.replace(at + 6, 4, std::string("\x00\x00\x00\xF0", 4));
  fix_7z_crcs(b);
  write_bytes(archive, b);
  // The address-space limit is set in a child so that it never applies to the test process.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 1 << 30 is 1,073,741,824 bytes, far below the claimed dictionary, so its allocation must
    // fail. The child exits 0 only when that failure comes back as the expected code.
    struct rlimit rl = {size_t(1) << 30, size_t(1) << 30};
    setrlimit(RLIMIT_AS, &rl);
    _exit(FILE_un7z_archive(archive, out) == int(0x8007000Eu) ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
#endif
}

// --- [Full disk] -------------------------------------------------------------
namespace {
// Runs body in a child with a 512 KB tmpfs mounted at mnt in a private mount
// namespace; the child's exit status, or -1 when that is refused.
int on_tiny_fs(const std::string& mnt, const std::function<int()>& body) {
  test_make_dirs(mnt);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The mount is made in a private mount namespace, so the tmpfs is seen only by the child and
    // goes away with it. / is made recursively private first, so the mount does not spread to the
    // parent's namespace.
    if (unshare(CLONE_NEWNS) != 0) _exit(200);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0) _exit(200);
    // Exit status 200 means the setup was refused and becomes -1 for the caller. A child killed by
    // a signal gives 201.
    _exit(body());
  }
  int st = 0;
  // Retries the wait when a signal interrupts it.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st)) return 201;
  return WEXITSTATUS(st) == 200 ? -1 : WEXITSTATUS(st);
}

// 0 when the extraction reported ENOSPC and left the old file whole.
int full_disk_check(const std::string& mnt, const std::function<int(const std::string&)>& extract) {
  // A 2,000,000-byte entry cannot fit in 512 KB (524,288 bytes), so every extraction must run out
  // of space.
  write_bytes(mnt + "big.bin", "good old");
  int r = extract(mnt);
  // Unexpected results become distinct codes: success gives 99, and any other error gives 100 plus
  // its low 7 bits, at most 227, which still fits in an exit status.
  if (r != ENOSPC) return r == 0 ? 99 : 100 + (r & 0x7f);
  if (test_read_file(mnt + "big.bin") != "good old") return 3;
  if (has_leftovers(mnt)) return 4;
  return 0;
}
}  // namespace

TEST_F(Archive, FullDiskReportsEnospc) {
  std::string big = random_bytes(2000000, 21);
  std::string zip = tmp.path() + "big.zip";
  make_zip(tmp, zip, {{"big.bin", big, true}});
  int st = on_tiny_fs(tmp.path() + "mnt/", [&] {
    return full_disk_check(tmp.path() + "mnt/", [&](const std::string& m) { return FILE_unzip_archive(zip, m); });
  });
  if (st < 0) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(st, 0);

  if (!have_7zz()) return;
  std::string src = tmp.path() + "src/";
  test_make_dirs(src);
  write_bytes(src + "big.bin", big);
  make_7z(src, tmp.path() + "big.7z", "-m0=LZMA2");
  st = on_tiny_fs(tmp.path() + "mnt7/", [&] {
    return full_disk_check(tmp.path() + "mnt7/",
                           [&](const std::string& m) { return FILE_un7z_archive(tmp.path() + "big.7z", m); });
  });
  // This call is not skipped on -1, because the zip half has already shown that mounting works
  // here.
  EXPECT_EQ(st, 0);
}

// --- [Zip64, bounds and the wanted entry] ------------------------------------
// Valid zip64 archives from two independent writers extract whole.
TEST_F(Archive, Zip64ArchivesExtract) {
  std::string text = "fourteen bytes";
  std::string big = random_bytes(300000, 5);
  write_bytes(tmp.path() + "a.txt", text);
  if (test_have_program("zip")) {
    // zip's -fz option forces zip64 records even for a 14-byte file.
    ASSERT_EQ(test_run({"sh", "-c", "cd '" + tmp.path() + "' && zip -q -fz i.zip a.txt"}), 0);
    ASSERT_EQ(FILE_unzip_archive(tmp.path() + "i.zip", out), 0) << log();
    EXPECT_EQ(test_read_file(out + "a.txt"), text);
  }
  write_bytes(tmp.path() + "big.bin", big);
  for (const char* method : {"ZIP_STORED", "ZIP_DEFLATED"}) {
    // force_zip64 makes Python write zip64 sizes for each entry, once stored and once deflated.
    std::string py = std::string("import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.") + method +
                     ") as z:\n for n in ('a.txt','big.bin'):\n  with z.open(n,'w',force_zip64=True) as f:"
                     " f.write(open(sys.argv[2]+n,'rb').read())\n";
    ASSERT_EQ(test_run({"python3", "-c", py, tmp.path() + "p.zip", tmp.path()}), 0);
    ASSERT_EQ(FILE_unzip_archive(tmp.path() + "p.zip", out), 0) << method << log();
    EXPECT_EQ(test_read_file(out + "a.txt"), text);
    EXPECT_EQ(test_read_file(out + "big.bin"), big);
  }
}

// An entry's local header offset given in zip64 form (0xFFFFFFFF in the
// central record, the value in the extra field): small, and beyond 4 GiB
// behind a hole in a sparse archive that costs no disk.
TEST_F(Archive, Zip64LocalHeaderOffsets) {
  // Writes two stored 8-byte entries by hand. With gap 0, both central records give 0xFFFFFFFF and
  // keep the offset in a zip64 extra field. With a gap, the second entry is written after a seek
  // to that position, and only it uses the extra field.
  const char* py =
      "import struct,sys,zlib\n"
      "gap=int(sys.argv[2]); f=open(sys.argv[1],'wb'); cd=b''; pos=0\n"
      "for i,(n,d) in enumerate([(b'near.txt',b'close by'),(b'far.txt',b'far away')]):\n"
      " if i and gap: pos=gap; f.seek(pos)\n"
      " c=zlib.crc32(d); b=struct.pack('<IHHHHHIIIHH',0x04034b50,45,0,0,0,33,c,8,8,len(n),0)+n+d; "
      "f.write(b)\n"
      " x=i==1 or not gap; e=struct.pack('<HHQ',1,8,pos) if x else b''\n"
      " cd+=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,0x32d,45,0,0,0,33,c,8,8,len(n),len(e),0,0,0,\n"
      "  0o100644<<16,0xFFFFFFFF if x else pos)+n+e; pos+=len(b)\n"
      "f.write(cd); z=pos+len(cd)\n"
      "f.write(struct.pack('<IQHHIIQQQQ',0x06064b50,44,45,45,0,0,2,2,len(cd),pos))\n"
      "f.write(struct.pack('<IIQI',0x07064b50,0,z,1))\n"
      "f.write(struct.pack('<IHHHHIIH',0x06054b50,0,0,0xFFFF,0xFFFF,0xFFFFFFFF,0xFFFFFFFF,0))\n";
  // 4831838208 is 4.5 × 2^30, so the second local header lies past 4 GiB.
  for (const char* gap : {"0", "4831838208"}) {
    std::string zip = tmp.path() + "far" + gap + ".zip";
    ASSERT_EQ(test_run({"python3", "-c", py, zip, gap}), 0);
    ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << gap << log();
    EXPECT_EQ(test_read_file(out + "near.txt"), "close by") << gap;
    EXPECT_EQ(test_read_file(out + "far.txt"), "far away") << gap;
    // Removed at once, because the sparse file's apparent size is about 4.5 GiB.
    os_unlink(zip);
  }
}

// What an archive may write: one local entry once, a byte limit, and with a
// wanted entry nothing else (its name logged escaped).
TEST_F(Archive, BoundsAndTheWantedEntry) {
  std::string payload(200000, 'x');
  std::string dup = tmp.path() + "dup.zip";
  // Central directory pointing twice at one local entry.
  std::string py =
      "import zipfile,sys,struct\n"
      "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z: z.writestr('a.bin', b'x'*200000)\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "c=b.index(b'PK\\x01\\x02'); e=b.index(b'PK\\x05\\x06'); cd=b[c:e]\n"
      "cd2=cd+cd.replace(b'a.bin',b'b.bin')\n"
      "end=bytearray(b[e:]); end[8:10]=struct.pack('<H',2); end[10:12]=struct.pack('<H',2); "
      "end[12:16]=struct.pack('<I',len(cd2))\n"
      "open(sys.argv[1],'wb').write(b[:c]+cd2+bytes(end))\n";
  ASSERT_EQ(test_run({"python3", "-c", py, dup}), 0);
  // Two central records pointing at one local entry must be refused, and the second name is never
  // written.
  EXPECT_EQ(FILE_unzip_archive(dup, out), err_zip_open);
  EXPECT_FALSE(exists(out + "b.bin"));

  std::string two = tmp.path() + "two.zip";
  make_zip(tmp, two, {{"one.bin", payload, true}, {"two.bin", payload, true}, {"bad\nline.txt", "x"}});
  FILE_extract_rules limit;
  limit.max_bytes = 300000;
  // Two 200000-byte entries make 400000 bytes against a 300000-byte limit. The limit is crossed
  // inside two.bin, and one.bin, which had already been written in full, is removed too.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &limit), err_zip_read);
  EXPECT_FALSE(exists(out + "one.bin"));  // what was written went too
  EXPECT_FALSE(exists(out + "two.bin"));
  EXPECT_FALSE(has_leftovers(out));

  FILE_extract_rules only;
  only.only_entry = "two.bin";
  only.want_md5 = test_md5(payload);
  // With only_entry set, one.bin is not written. The refused newline name still reaches the log.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), 0) << log();
  EXPECT_EQ(test_read_file(out + "two.bin"), payload);
  EXPECT_FALSE(exists(out + "one.bin"));
  EXPECT_NE(log().find("Refused the zip entry \"bad\\x0Aline.txt\""), std::string::npos) << log();
  only.want_md5 = test_md5("other");
  // A digest mismatch and a wanted entry missing from the archive both give FILE_err_signature.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), FILE_err_signature);
  only.only_entry = "three.bin";
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), FILE_err_signature);
  // Neither failure touches the two.bin that the successful run wrote.
  EXPECT_EQ(test_read_file(out + "two.bin"), payload);  // the good file stays
}
