// 7z extraction on real archives made by Debian's 7zz (LZMA, LZMA2, BCJ,
// BCJ2, stored), hostile ones patched and re-sealed by hand.
//
//   Helpers
//   Archives
//   Hostile headers
//   Full disk
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <map>

#include "archive_fixture.h"
#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "test_support.h"

// --- [Helpers] ---------------------------------------------------------------
namespace {
// Re-seals a 7z archive whose (uncompressed) header was patched.
void fix_7z_crcs(std::string& b) {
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
  size_t at = b.find(utf16(from));
  if (at == std::string::npos) return false;
  b.replace(at, from.size() * 2, utf16(to));
  fix_7z_crcs(b);
  return true;
}

struct seven_src {
  std::string big, bin;
};

seven_src fill_7z_source(const std::string& src) {
  seven_src s;
  s.big = random_bytes(1500000, 5) + std::string(1000000, 'r');
  s.bin = test_read_file("/bin/true");  // code, so BCJ filters have work
  test_make_dirs(src + "sub/deeper");
  write_bytes(src + "a.txt", "hello");
  write_bytes(src + "sub/deeper/big.bin", s.big);
  write_bytes(src + "prog", s.bin);
  chmod((src + "prog").c_str(), 0755);
  write_bytes(src + "empty", "");
  return s;
}
}  // namespace

// The standard source and its archives are made once for the suite; the
// tests below only read them.
class SevenZipSource : public Archive {
 protected:
  static void SetUpTestSuite() { suite_tmp_ = new test_temp_dir; }
  static void TearDownTestSuite() {
    delete suite_tmp_;
    suite_tmp_ = nullptr;
    src_ = seven_src();
    archives_.clear();
  }
  static const seven_src& source() {
    if (src_.big.empty()) src_ = fill_7z_source(suite_tmp_->path() + "src/");
    return src_;
  }
  // The source archived with these switches, made on first use.
  static std::string archive_of(const std::string& switches) {
    auto it = archives_.find(switches);
    if (it != archives_.end()) return it->second;
    source();
    std::string path = suite_tmp_->path() + "a" + std::to_string(archives_.size()) + ".7z";
    make_7z(suite_tmp_->path() + "src/", path, switches);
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

// --- [Archives] --------------------------------------------------------------
TEST_F(SevenZipSource, SevenZipMethods) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  const seven_src& s = source();
  for (std::string sw : {"-m0=LZMA", "-m0=LZMA2", "-mf=BCJ -m0=LZMA", "-mf=BCJ2", "-m0=Copy", "-m0=LZMA2 -ms=off"}) {
    SCOPED_TRACE(sw);
    std::string dest = tmp.path() + "o" + std::to_string(std::hash<std::string>()(sw)) + "/";
    test_make_dirs(dest);
    std::string archive = archive_of(sw);
    ASSERT_FALSE(HasFatalFailure());
    std::string name;
    ASSERT_EQ(FILE_un7z_archive(archive, dest, &name), 0) << log();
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
  make_7z(src, archive, "-m0=Copy -ms=off -mhc=off");
  ASSERT_TRUE(flip_byte_after(archive, payload, 100, 0x20));
  write_bytes(out + "b.txt", "good old");
  EXPECT_EQ(FILE_un7z_archive(archive, out), err_zip_read);
  EXPECT_EQ(test_read_file(out + "b.txt"), "good old");
  EXPECT_FALSE(has_leftovers(out));
  EXPECT_NE(log().find("7z extraction failed with error err = 20002"), std::string::npos);

  // Compressed data damaged in the middle.
  write_bytes(src + "b.txt", random_bytes(200000, 9));
  archive = tmp.path() + "d.7z";
  make_7z(src, archive, "-m0=LZMA");
  std::string b = test_read_file(archive);
  b[32 + 1000] ^= 0x55;
  write_bytes(archive, b);
  int r = FILE_un7z_archive(archive, out);
  EXPECT_EQ(r, err_zip_read);
  EXPECT_EQ(test_read_file(out + "b.txt"), "good old");
}

TEST_F(SevenZipSource, SevenZipOpenFailures) {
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
  struct { std::string file, from, to; } cases[] = {
      {"zz/evil.txt", "zz/evil", "../evil"},
      {"Qevil.txt", "Qevil", "/evil"},
      {"QQevil.txt", "QQevil", "C:evil"},
      {"zzQevil.txt", "zzQevil", "..\\evil"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string src = tmp.path() + "s" + std::to_string(&c - cases) + "/";
    test_make_dirs(src);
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
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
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
  EXPECT_EQ(name, out + "renamed.txt");
  EXPECT_EQ(test_read_file(out + "renamed.txt"), "content");
}

TEST_F(SevenZipSource, SevenZipFailingSeek) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  FILE_7z_stream s;
  s.fd = os_open_read(tmp.write("f", "abc"));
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
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    std::string b = test_read_file(archive);
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) (void)!write(fd, b.data(), b.size());
    _exit(0);
  }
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
  b.replace(at + 6, 4, std::string("\x00\x00\x00\xF0", 4));
  fix_7z_crcs(b);
  write_bytes(archive, b);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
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

TEST_F(Archive, LinksInsideTheOutputFolderAreNotFollowed) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  std::string seven = tmp.path() + "ab.7z", src = tmp.path() + "ab/";
  test_make_dirs(src + "a");
  write_bytes(src + "a/b.txt", "new");
  make_7z(src, seven, "");
  expect_links_not_followed(tmp, [&](const std::string& o) { return FILE_un7z_archive(seven, o); }, false);
}

// --- [Hostile headers] -------------------------------------------------------
namespace {
std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
  return s;
}
// The format's number in its longest form, which takes any value.
std::string n7(uint64_t v) { return "\xFF" + le(v, 8); }
uint32_t crc(const std::string& b) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
}
const std::string z(1, '\0');
constexpr uint64_t huge = 99999999;

// packed, then header; the start header may lie about where the header is.
std::string seal_7z(const std::string& packed, const std::string& header, uint64_t at = ~0ull,
                    uint64_t size = ~0ull) {
  std::string start = le(at == ~0ull ? packed.size() : at, 8) + le(size == ~0ull ? header.size() : size, 8) +
                      le(crc(header), 4);
  return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + le(crc(start), 4) + start + packed + header;
}

struct counts {
  uint64_t pack_streams = 1, folders = 1, coders = 1, substreams = 1, files = 1, name_size = 13, padding = 0;
};
// Streams of one stored stream of size bytes at pos: one folder of one coder.
std::string streams_7z(uint64_t pos, uint64_t size, const counts& c,
                       const std::string& method = std::string("\x01\x00", 2)) {
  return "\x06" + n7(pos) + n7(c.pack_streams) + "\x09" + n7(size) + z + "\x07\x0B" + n7(c.folders) + z +
         n7(c.coders) + method + "\x0C" + n7(size) + z + "\x08\x0D" + n7(c.substreams) + z + z;
}
// One file a.txt holding "hello", stored at the archive's start.
std::string header_7z(const counts& c = {}) {
  return "\x01\x04" + streams_7z(0, 5, c) + "\x05" + n7(c.files) + "\x11" + n7(c.name_size) + z +
         utf16("a.txt") + z + z + (c.padding ? "\x19" + n7(c.padding) + std::string(c.padding, '\0') : "") +
         z + z;
}
// The header stored after "hello" and described by an encoded header.
std::string encoded_7z(const std::string& inner, const std::string& method = std::string("\x01\x00", 2),
                       uint64_t pos = 5, uint64_t unpack = 0) {
  std::string e = "\x17" + streams_7z(pos, inner.size(), {}, method);
  if (unpack) e.replace(e.find("\x0C"), 10, "\x0C" + n7(unpack));
  return seal_7z("hello" + inner, e);
}

// The extraction's result in a child whose address space is too small for
// what the counts ask: 0 extracted, 1 refused as damaged, 2 out of memory,
// 3 any other code; a crash is no exit at all.
int child_extract(const std::string& archive, const std::string& out) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    struct rlimit rl = {size_t(1) << 30, size_t(1) << 30};
    setrlimit(RLIMIT_AS, &rl);
#endif
    int r = FILE_un7z_archive(archive, out);
    _exit(r == 0 ? 0 : r == err_zip_open ? 1 : r == int(0x8007000Eu) ? 2 : 3);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}
}  // namespace

TEST_F(Archive, SevenZipHeadersAskingTooMuchAreRefused) {
  const std::string lzma("\x23\x03\x01\x01\x05\x5d\x00\x00\x01\x00", 10);
  counts files, folders, coders, packs, name, many, past;
  files.files = files.substreams = huge;
  past.files = 100000;  // under the most an archive here holds, past what the header's bytes hold
  many.files = many.padding = 200000;
  folders.folders = huge;
  coders.coders = huge;
  packs.pack_streams = huge;
  name.name_size = uint64_t(1) << 40;
  const std::string plain = seal_7z("hello", header_7z());
  struct row {
    const char* what;
    std::string bytes;
    int want;
  } rows[] = {
      {"sound", plain, 0},
      {"sound, header encoded", encoded_7z(header_7z()), 0},
      {"files and substreams", seal_7z("hello", header_7z(files)), 1},
      {"folders", seal_7z("hello", header_7z(folders)), 1},
      {"coders", seal_7z("hello", header_7z(coders)), 1},
      {"pack streams", seal_7z("hello", header_7z(packs)), 1},
      {"more files than an archive here holds", seal_7z("hello", header_7z(many)), 1},
      {"more files than the header's bytes hold", seal_7z("hello", header_7z(past)), 1},
      {"a property past the end", seal_7z("hello", header_7z(name)), 1},
      {"files, header encoded", encoded_7z(header_7z(files)), 1},
      {"encoded header unpacking to 1 TB", encoded_7z(std::string(40, 'x'), lzma, 5, uint64_t(1) << 40), 1},
      {"encoded header past the end", encoded_7z(header_7z(), std::string("\x01\x00", 2), uint64_t(1) << 40),
       1},
      {"header offset past the end", seal_7z("hello", header_7z(), uint64_t(1) << 40), 1},
      {"header size past the end", seal_7z("hello", header_7z(), 5, uint64_t(1) << 40), 1},
      {"cut short", plain.substr(0, plain.size() - 1), 1},
      {"signature header only", plain.substr(0, 32), 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const size_t logged = log().size();
    EXPECT_EQ(child_extract(tmp.write("h.7z", r.bytes), out), r.want);
    EXPECT_EQ(exists(out + "a.txt"), r.want == 0);
    // Refused before the library saw the counts, not after it allocated.
    EXPECT_EQ(log().find("Refused the 7z archive", logged) != std::string::npos, r.want != 0);
    std::remove((out + "a.txt").c_str());
  }
  // Any byte of a header made the largest it can be: an error or the file,
  // never memory running out, never a crash.
  const std::string header = header_7z();
  for (size_t i = 0; i < header.size(); ++i) {
    std::string h = header;
    h[i] = '\xFF';
    SCOPED_TRACE(i);
    int r = child_extract(tmp.write("m.7z", seal_7z("hello", h)), out);
    EXPECT_TRUE(r == 0 || r == 1 || r == 3) << r;
  }
}

// --- [Full disk] -------------------------------------------------------------
TEST_F(Archive, FullDiskReportsEnospc) {
  if (!have_7zz()) GTEST_SKIP() << "no 7zz";
  std::string big = random_bytes(2000000, 21);
  std::string src = tmp.path() + "src/";
  test_make_dirs(src);
  write_bytes(src + "big.bin", big);
  make_7z(src, tmp.path() + "big.7z", "-m0=LZMA2");
  int st = on_tiny_fs(tmp.path() + "mnt7/", [&] {
    return full_disk_check(tmp.path() + "mnt7/",
                           [&](const std::string& m) { return FILE_un7z_archive(tmp.path() + "big.7z", m); });
  });
  if (st < 0) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(st, 0);
}
