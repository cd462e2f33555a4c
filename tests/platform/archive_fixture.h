// What the archive tests share: archives made by real tools (python3's
// zipfile, Debian's 7zz), the fixture with its log, a full small file
// system, and the check that no link inside an output folder is followed.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/FILE_globals.h"
#include "test_support.h"

std::string random_bytes(size_t n, unsigned seed);
void write_bytes(const std::string& path, const std::string& bytes);
// Damages the archive at path: flips mask in the byte offset bytes past the
// first copy of marker. False when marker is not in it.
bool flip_byte_after(const std::string& path, const std::string& marker, size_t offset, char mask);
bool exists(const std::string& path);
// Any leftover temporary file of an extraction below dir.
bool has_leftovers(const std::string& dir);

struct zentry {
  std::string name;
  std::string data;
  bool deflate = false;
  unsigned unix_mode = 0;  // st_mode bits; 0 = made on a system without them
  bool lzma = false;       // a method the unzip library does not have
};

// Builds a zip with python3's zipfile, names and data passed through files.
void make_zip(const test_temp_dir& tmp, const std::string& path, const std::vector<zentry>& es);

// Runs 7zz inside folder src with the given switches; the archive gets
// every file of src.
void make_7z(const std::string& src, const std::string& archive, const std::string& switches);
bool have_7zz();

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
    log_stream.flush();
    return test_read_file(log_path);
  }
  test_temp_dir tmp;
  std::string out, log_path;
};

// Runs body in a child with a 512 KB tmpfs mounted at mnt in a private mount
// namespace; the child's exit status, or -1 when that is refused.
int on_tiny_fs(const std::string& mnt, const std::function<int()>& body);

// 0 when the extraction reported ENOSPC and left the old file whole.
int full_disk_check(const std::string& mnt, const std::function<int(const std::string&)>& extract);

// A link already inside the output folder is never written through nor
// replaced: a linked folder "a" (not for a copy, which is given its
// destination rather than a folder to stay in) or a linked file "a/b.txt"
// (dangling too) fails with EPERM and leaves everything where it points.
// write(o) puts "new" at o + "a/b.txt".
void expect_links_not_followed(const test_temp_dir& tmp, const std::function<int(const std::string&)>& write,
                               bool is_copy);
