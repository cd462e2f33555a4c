// What the archive tests share.
#include "archive_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "os/os_file.h"

namespace {
// Writes each byte as two lowercase hex digits, high half first, so the byte 0xA3 becomes "a3".
// make_zip sends names this way because its list file is split on blanks and line ends, and a raw
// name could hold either.
std::string hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}
}  // namespace

std::string random_bytes(size_t n, unsigned seed) {
  // std::mt19937 is fully specified by the standard, so a seed gives the same bytes on every
  // platform and a failing test can be rerun with the same data; only the low 8 bits of each draw
  // are kept.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng() & 0xff);
  return s;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

bool flip_byte_after(const std::string& path, const std::string& marker, size_t offset, char mask) {
  std::string bytes = test_read_file(path);
  const size_t at = bytes.find(marker);
  // The offset counts from the marker's first byte, so a marker found at 10 with offset 4 and mask
  // 0x01 flips the low bit of byte 14. A missing marker or an offset past the end returns false
  // and leaves the file untouched.
  if (at == std::string::npos || at + offset >= bytes.size()) return false;
  bytes[at + offset] ^= mask;
  write_bytes(path, bytes);
  return true;
}

bool exists(const std::string& path) { return os_stat(path, true).exists; }

// Only the name's prefix is checked, at every depth. dir must end in '/', since names are appended
// to it directly, and a folder that cannot be listed counts as having no leftovers.
bool has_leftovers(const std::string& dir) {
  std::vector<os_dir_entry> list;
  if (os_list_dir(dir, list) != 0) return false;
  for (auto& e : list) {
    if (e.name.rfind(".vlx_part", 0) == 0) return true;
    if (e.is_dir && has_leftovers(dir + e.name + "/")) return true;
  }
  return false;
}

void make_zip(const test_temp_dir& tmp, const std::string& path, const std::vector<zentry>& es) {
  std::string list;
  for (size_t i = 0; i < es.size(); ++i) {
    std::string data_path = tmp.path() + "zdata_" + std::to_string(i);
    write_bytes(data_path, es[i].data);
    // One line per entry: hex name, data file, method and mode, with lzma taking precedence over
    // deflate. An entry "a", deflated, with mode 0100644 gives "61 <tmp>zdata_0 1 33188".
    list += hex(es[i].name) + " " + data_path + " " + (es[i].lzma ? "2" : es[i].deflate ? "1" : "0") + " " +
            std::to_string(es[i].unix_mode) + "\n";
  }
  write_bytes(tmp.path() + "zlist", list);
  // The fixed date keeps the archive bytes independent of the clock. The name is set after
  // construction, so ZipInfo's own handling of a name, such as cutting it at a NUL byte, is not
  // applied. A nonzero mode marks the entry as made on Unix, with the mode in the upper 16 bits of
  // external_attr.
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
  // An ASSERT_EQ in a void helper returns only from make_zip, so the calling test carries on
  // unless it checks for a fatal failure; the script's output is shown when it fails.
  ASSERT_EQ(test_run({"python3", "-c", script, path, tmp.path() + "zlist"}, &out), 0) << out;
}

void make_7z(const std::string& src, const std::string& archive, const std::string& switches) {
  std::string out;
  // Adding "." from inside src stores paths relative to src. The switches are spliced in unquoted,
  // so several can be passed at once.
  ASSERT_EQ(test_run({"sh", "-c", "cd '" + src + "' && LC_ALL=C.UTF-8 7zz a -bd -y " + switches + " '" + archive + "' . >/dev/null"},
                     &out),
            0)
      << out;
}

bool have_7zz() { return test_have_program("7zz"); }

int on_tiny_fs(const std::string& mnt, const std::function<int()>& body) {
  test_make_dirs(mnt);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Exit status 200 marks any refused setup step and becomes -1 below. Making / recursively
    // private keeps the tmpfs mount from propagating out of the child's namespace.
    if (unshare(CLONE_NEWNS) != 0) _exit(200);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0) _exit(200);
    // _exit skips exit handlers and stdio flushing, so the parent's buffered output and test state
    // are not written twice; only the low 8 bits of body's result reach the parent.
    _exit(body());
  }
  int st = 0;
  // waitpid is retried only when a signal interrupts it; a child ended by a signal gives 201.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st)) return 201;
  return WEXITSTATUS(st) == 200 ? -1 : WEXITSTATUS(st);
}

int full_disk_check(const std::string& mnt, const std::function<int(const std::string&)>& extract) {
  write_bytes(mnt + "big.bin", "good old");
  int r = extract(mnt);
  // Each outcome has its own code: 99 when the extraction succeeded, and 100 plus the low 7 bits
  // of any other error, so 13 gives 113. The return is 3 when the old file changed and 4 for
  // leftovers. mnt must end in '/'.
  if (r != ENOSPC) return r == 0 ? 99 : 100 + (r & 0x7f);
  if (test_read_file(mnt + "big.bin") != "good old") return 3;
  if (has_leftovers(mnt)) return 4;
  return 0;
}

void expect_links_not_followed(const test_temp_dir& tmp, const std::function<int(const std::string&)>& write,
                               bool is_copy) {
  struct row {
    const char* link;
    const char* target;
  } rows[] = {{"a", ""}, {"a/b.txt", "b.txt"}, {"a/b.txt", "missing.txt"}};
  for (const row& r : rows) {
    if (is_copy && std::string(r.link) == "a") continue;
    SCOPED_TRACE(std::string(r.link) + " to " + r.target);
    // The row's index names fresh o<n>/ and away<n>/ folders, so no row sees another row's files.
    const std::string n = std::to_string(&r - rows);
    std::string o = tmp.path() + "o" + n + "/", away = tmp.path() + "away" + n + "/";
    test_make_dirs(o + "a");
    test_make_dirs(away);
    write_bytes(away + "b.txt", "precious");
    // symlink fails when the name already exists, so the real folder a is removed before a link
    // takes its place.
    if (std::string(r.link) == "a") rmdir((o + "a").c_str());
    ASSERT_EQ(symlink((away + r.target).c_str(), (o + r.link).c_str()), 0);
    EXPECT_EQ(write(o), EPERM);
    EXPECT_EQ(test_read_file(away + "b.txt"), "precious");
    EXPECT_FALSE(exists(away + "missing.txt"));
    EXPECT_TRUE(os_stat(o + r.link, true).is_link);
    EXPECT_FALSE(has_leftovers(away) || has_leftovers(o + "a/"));
  }
}
