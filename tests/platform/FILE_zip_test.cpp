// Zip extraction on real archives built by the tests (python3's zipfile,
// Info-ZIP's zip), hostile ones patched by hand.
//
//   Entries
//   Full disk
//   Zip64, bounds and the wanted entry
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <minizip/unzip.h>

#include <cerrno>

#include "archive_fixture.h"
#include "os/os_file.h"
#include "platform/FILE_compress.h"
#include "test_support.h"

// --- [Entries] ---------------------------------------------------------------
TEST_F(Archive, ZipFoldersStoredAndDeflatedEntries) {
  // At 2,500,000 bytes the data is large enough to span several chunks during extraction.
  std::string big = random_bytes(2500000, 11);  // spans several chunks
  std::string text(100000, 'z');
  std::string zip = tmp.path() + "a.zip";
  make_zip(tmp, zip,
           {{"a/", ""},
            {"a/b.txt", "hello"},
            {"a/big.bin", big, true},
            {"a/text.txt", text, true},
            {"empty.txt", ""}});
  std::string name = "keep";
  // The name starts as "keep" to show that it is overwritten with the archive's first entry name.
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
  // After extracting over existing files, nothing left over may remain in the output folder.
  EXPECT_FALSE(has_leftovers(out));
}

TEST_F(Archive, ZipMakesMissingParentsAndKeepsExecuteBits) {
  std::string zip = tmp.path() + "p.zip";
  // The fourth field is a Unix mode: 0100755 is a regular file with execute bits, and 0 means no
  // Unix mode at all.
  make_zip(tmp, zip,
           {{"x/y/z.txt", "deep"},
            {"bin/run", "#!/bin/sh\n", false, 0100755},
            {"bin/data", "d", false, 0100644},
            {"bin/dos", "d", false, 0}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + "x/y/z.txt"), "deep");
  // The owner execute bit survives. A 0644 mode or no mode leaves every execute bit clear.
  EXPECT_TRUE(os_stat(out + "bin/run").mode & 0100);
  EXPECT_FALSE(os_stat(out + "bin/data").mode & 0111);
  EXPECT_FALSE(os_stat(out + "bin/dos").mode & 0111);
}

TEST_F(Archive, ZipSkipsMacMetadataAndLinks) {
  std::string zip = tmp.path() + "m.zip";
  // 0120777 is the symbolic-link file type. Like the __MACOSX folder and the entries under it,
  // that entry must not appear in the output.
  make_zip(tmp, zip,
           {{"__MACOSX/", ""},
            {"__MACOSX/._a.txt", "meta"},
            {"a.txt", "A"},
            {"link", "/etc/passwd", false, 0120777}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + "a.txt"), "A");
  EXPECT_FALSE(exists(out + "__MACOSX"));
  EXPECT_FALSE(exists(out + "link"));
}

TEST_F(Archive, ZipBackslashesAndLongNames) {
  std::string part(100, 'n');
  std::string long_name = part + "/" + part + "/" + part + "/" + part + ".txt";  // over 400 bytes
  std::string zip = tmp.path() + "l.zip";
  // A backslash in an entry name is taken as a folder separator. Names over 400 bytes must still
  // extract.
  make_zip(tmp, zip, {{"d\\e.txt", "back"}, {long_name, "long"}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  EXPECT_EQ(test_read_file(out + "d/e.txt"), "back");
  EXPECT_EQ(test_read_file(out + long_name), "long");
}

TEST_F(Archive, ZipTraversalNamesAreRefused) {
  // Each evil name comes after a good entry. Extraction stops with err_zip_open, the good file
  // stays, and nothing named "evil" may exist in or beside the output folder.
  for (std::string evil : {"../evil.txt", "/tmp/evil_abs.txt", "C:/evil.txt", "C:\\evil.txt", "a/../../evil.txt",
                           "..\\evil.txt", "\\evil.txt", "a/../../", "../evil\n.txt"}) {
    SCOPED_TRACE(evil);
    std::string zip = tmp.path() + "t.zip";
    make_zip(tmp, zip, {{"good.txt", "fine"}, {evil, "bad"}});
    EXPECT_EQ(FILE_unzip_archive(zip, out), err_zip_open);
    EXPECT_EQ(test_read_file(out + "good.txt"), "fine");  // entries before it stay
    EXPECT_FALSE(exists(tmp.path() + "evil.txt"));
    EXPECT_FALSE(exists("/tmp/evil_abs.txt"));
    std::vector<os_dir_entry> list;
    ASSERT_EQ(os_list_dir(tmp.path(), list), 0);
    for (auto& e : list) EXPECT_EQ(e.name.find("evil"), std::string::npos) << e.name;
  }
  EXPECT_NE(log().find("Zip to file failed with error err = 20001"), std::string::npos);
  // The last name holds a newline, and the log shows it escaped as \x0A.
  EXPECT_NE(log().find("Refused the zip entry \"../evil\\x0A.txt\": its path"), std::string::npos) << log();
}

TEST_F(Archive, ZipCrcErrorKeepsTheGoodFile) {
  std::string payload(5000, 'Q');
  std::string zip = tmp.path() + "c.zip";
  make_zip(tmp, zip, {{"first.txt", "first"}, {"second.txt", payload}});
  // One byte inside the second entry's data is flipped, so its check fails only after part of it
  // has been read.
  ASSERT_TRUE(flip_byte_after(zip, payload, 2500, 0x01));
  write_bytes(out + "second.txt", "the good old file");

  // The CRC error comes from the unzip library. The earlier file stays and the older copy of the
  // failing file is kept.
  int r = FILE_unzip_archive(zip, out);
  EXPECT_EQ(r, UNZ_CRCERROR);
  EXPECT_EQ(test_read_file(out + "first.txt"), "first");
  EXPECT_EQ(test_read_file(out + "second.txt"), "the good old file");
  EXPECT_FALSE(has_leftovers(out));
  std::string l = log();
  // The log names the error code, the archive and output folder, and the file being written.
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
    // The uncompressed size sits at byte 22 of a local header and at byte 24 of a central record.
    // Four 0xF0 bytes claim 0xF0F0F0F0 bytes while the data is short, so the read runs out:
    // err_zip_read, and no file is made.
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
  EXPECT_EQ(FILE_unzip_archive(path, out), err_zip_open);
  EXPECT_EQ(FILE_compress_error_location.line, 600);
  std::string l = log();
  // "The size is" reports path.size(), the byte length of the archive's name, not the size of the
  // archive.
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
  write_bytes(zip, b.substr(0, b.size() / 2));
  EXPECT_EQ(FILE_unzip_archive(zip, out), err_zip_open);
}

TEST_F(Archive, ZipUnknownMethodGivesTheLibraryCode) {
  std::string zip = tmp.path() + "b.zip";
  // The fifth field set to true gives b.txt a compression method the library does not know (see
  // the test name). The library's own code is returned, a.txt is extracted, and the old b.txt is
  // kept.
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
  // With flag 1 the entry is written under the given name, and the name is then set to the entry's
  // own name. The given name passes the same path check as entry names, as the "../escape.txt"
  // case below shows.
  EXPECT_EQ(FILE_unzip_archive(zip, out, &name, 1), 0);
  EXPECT_EQ(name, "orig.txt");
  EXPECT_EQ(test_read_file(out + "renamed.txt"), "content");
  EXPECT_FALSE(exists(out + "orig.txt"));

  std::string bad = "../escape.txt";
  EXPECT_EQ(FILE_unzip_archive(zip, out, &bad, 1), err_zip_open);
  EXPECT_FALSE(exists(tmp.path() + "escape.txt"));
}

TEST_F(Archive, ZipOutputFailuresReportTheirErrno) {
  std::string zip = tmp.path() + "f.zip";
  // An entry named "dir" has to become a file where a folder already stands, which gives EISDIR;
  // the folder and its contents survive. "file" in the next case is a plain file where a folder is
  // needed, which gives ENOTDIR.
  make_zip(tmp, zip, {{"dir", "a file where a folder stands"}, {"file/x.txt", "x"}});
  test_make_dirs(out + "dir/keep");
  EXPECT_EQ(FILE_unzip_archive(zip, out), EISDIR);
  EXPECT_TRUE(os_stat(out + "dir/keep").is_dir);
  EXPECT_FALSE(has_leftovers(out));

  make_zip(tmp, zip, {{"file/x.txt", "x"}});
  write_bytes(out + "file", "plain file");
  EXPECT_EQ(FILE_unzip_archive(zip, out), ENOTDIR);

  chmod(tmp.path().c_str(), 0755);  // reachable once root is dropped
  std::string ro = tmp.path() + "ro/";
  test_make_dirs(ro);
  chmod(ro.c_str(), 0555);
  make_zip(tmp, zip, {{"x.txt", "x"}});
  // The call runs without root, because root would be let into the 0555 folder anyway. A negative
  // status means root could not be dropped.
  int st = test_run_unprivileged([&] { return FILE_unzip_archive(zip, ro) == EACCES ? 0 : 1; });
  // The mode is put back before a possible skip, so the temporary tree can still be removed.
  chmod(ro.c_str(), 0755);
  if (st < 0) GTEST_SKIP() << "cannot drop root";
  EXPECT_EQ(st, 0);
}

TEST_F(Archive, LinksInsideTheOutputFolderAreNotFollowed) {
  std::string zip = tmp.path() + "ab.zip";
  make_zip(tmp, zip, {{"a/b.txt", "new"}});
  // The helper is given extraction as a callback on an output folder of its choosing.
  expect_links_not_followed(tmp, [&](const std::string& o) { return FILE_unzip_archive(zip, o); }, false);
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
}

// The end of an archive and its directory are read whole when it is opened:
// wherever they lie, what is extracted is the same.
TEST_F(Archive, ZipDirectoryWhereverItLies) {
  std::vector<zentry> many;
  // With 700 names of over 100 bytes each, the central directory is far larger than the end
  // record.
  for (int i = 0; i < 700; ++i)
    many.push_back({"folder/" + std::string(100, 'n') + std::to_string(i), "x", true});
  std::string zip = tmp.path() + "z.zip", big = tmp.path() + "big.zip";
  make_zip(tmp, zip, {{"a.txt", "hello", true}, {"b.txt", random_bytes(70000, 3)}});
  make_zip(tmp, big, many);  // a directory larger than the archive's end
  const std::string b = test_read_file(zip);
  // The comment length is written little-endian into the last two bytes and the comment is
  // appended. For 65000 (0xFDE8) the bytes are 0xE8 and then 0xFD.
  auto commented = [&](size_t n) {  // the end record's comment length is its last field
    std::string c = b;
    c[c.size() - 2] = char(n & 0xFF);
    c[c.size() - 1] = char(n >> 8);
    return c + std::string(n, 'c');
  };
  struct {
    const char* what;
    std::string bytes, file, data;
  } rows[] = {
      {"plain", b, "a.txt", "hello"},
      {"short comment", commented(100), "a.txt", "hello"},
      {"long comment", commented(65000), "a.txt", "hello"},
      {"bytes in front", std::string(5000, 'p') + b, "a.txt", "hello"},
      {"large directory", test_read_file(big), many.back().name, "x"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The pointer difference gives each row its own folder, o_0 to o_4. Every row rewrites the
    // same r.zip.
    std::string dest = tmp.path() + "o_" + std::to_string(&r - rows) + "/";
    test_make_dirs(dest);
    ASSERT_EQ(FILE_unzip_archive(tmp.write("r.zip", r.bytes), dest), 0) << log();
    EXPECT_EQ(test_read_file(dest + r.file), r.data);
  }
}

// --- [Full disk] -------------------------------------------------------------
TEST_F(Archive, FullDiskReportsEnospc) {
  std::string big = random_bytes(2000000, 21);
  std::string zip = tmp.path() + "big.zip";
  make_zip(tmp, zip, {{"big.bin", big, true}});
  // A negative status means no small file system could be mounted, and the test is skipped.
  int st = on_tiny_fs(tmp.path() + "mnt/", [&] {
    return full_disk_check(tmp.path() + "mnt/", [&](const std::string& m) { return FILE_unzip_archive(zip, m); });
  });
  if (st < 0) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(st, 0);

}

// --- [Zip64, bounds and the wanted entry] ------------------------------------
// Valid zip64 archives from two independent writers extract whole.
TEST_F(Archive, Zip64ArchivesExtract) {
  std::string text = "fourteen bytes";
  std::string big = random_bytes(300000, 5);
  write_bytes(tmp.path() + "a.txt", text);
  // Info-ZIP's -fz option forces zip64 records. That part runs only if zip is installed.
  if (test_have_program("zip")) {
    ASSERT_EQ(test_run({"sh", "-c", "cd '" + tmp.path() + "' && zip -q -fz i.zip a.txt"}), 0);
    ASSERT_EQ(FILE_unzip_archive(tmp.path() + "i.zip", out), 0) << log();
    EXPECT_EQ(test_read_file(out + "a.txt"), text);
  }
  write_bytes(tmp.path() + "big.bin", big);
  for (const char* method : {"ZIP_STORED", "ZIP_DEFLATED"}) {
    std::string py = std::string("import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w',zipfile.") + method +
                     ") as z:\n for n in ('a.txt','big.bin'):\n  with z.open(n,'w',force_zip64=True) as f:"
                     " f.write(open(sys.argv[2]+n,'rb').read())\n";
    ASSERT_EQ(test_run({"python3", "-c", py, tmp.path() + "p.zip", tmp.path()}), 0);
    // Both the stored and the deflated form are tried, and each overwrites the same p.zip.
    ASSERT_EQ(FILE_unzip_archive(tmp.path() + "p.zip", out), 0) << method << log();
    EXPECT_EQ(test_read_file(out + "a.txt"), text);
    EXPECT_EQ(test_read_file(out + "big.bin"), big);
  }
}

namespace {
// Two stored entries, "near.txt" and "far.txt", whose central records give
// their local header offsets in zip64 form; the second lies beyond argv[2]
// bytes of hole unless that is 0.
const char* const zip64_offsets_py =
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
}  // namespace

// An entry's local header offset given in zip64 form (0xFFFFFFFF in the
// central record, the value in the extra field): small, and beyond 4 GiB
// behind a hole in a sparse archive that costs no disk.
TEST_F(Archive, Zip64LocalHeaderOffsets) {
  // The second gap, 4831838208, is larger than 2^32 (4294967296). The far entry's offset therefore
  // fits only in the zip64 extra field. The seek leaves a hole instead of writing data.
  for (const char* gap : {"0", "4831838208"}) {
    std::string zip = tmp.path() + "far" + gap + ".zip";
    ASSERT_EQ(test_run({"python3", "-c", zip64_offsets_py, zip, gap}), 0);
    ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << gap << log();
    EXPECT_EQ(test_read_file(out + "near.txt"), "close by") << gap;
    EXPECT_EQ(test_read_file(out + "far.txt"), "far away") << gap;
    // The archive is removed after each row, so the sparse file does not linger.
    os_unlink(zip);
  }
}

// A local header that disagrees with its central record is refused with the
// unzip library's code on either road to the data: the library's own, and
// ours for offsets only in zip64 form.
TEST_F(Archive, LocalHeaderMustAgreeWithItsRecord) {
  // The offsets are fields of the first local header in the standard layout: 6 flags, 8 method, 14
  // CRC, 18 compressed size, 22 size, 26 name length. The last row sets flag 0x08 and zeroes every
  // byte from the method through the CRC. With a gap of 0, the script records every offset in
  // zip64 form, so far.zip takes the second road.
  struct row {
    const char* what;
    size_t at;
    std::string patch;
    int want;
  } rows[] = {
      {"method", 8, std::string("\x08\x00", 2), UNZ_BADZIPFILE},
      {"CRC", 14, std::string(4, '\0'), UNZ_BADZIPFILE},
      {"compressed size", 18, std::string("\x07\x00\x00\x00", 4), UNZ_BADZIPFILE},
      {"size", 22, std::string("\x07\x00\x00\x00", 4), UNZ_BADZIPFILE},
      {"name length", 26, std::string("\x07\x00", 2), UNZ_BADZIPFILE},
      {"size in zip64 form", 22, std::string(4, '\xFF'), 0},
      {"data descriptor, no CRC", 6, std::string("\x08", 1) + std::string(11, '\0'), 0},
  };
  const std::string plain = tmp.path() + "plain.zip", far = tmp.path() + "far.zip";
  make_zip(tmp, plain, {{"near.txt", "close by"}});
  ASSERT_EQ(test_run({"python3", "-c", zip64_offsets_py, far, "0"}), 0);
  int n = 0;
  for (const row& r : rows) {
    for (const std::string& zip : {plain, far}) {
      SCOPED_TRACE(std::string(r.what) + " in " + zip);
      // The counter gives every patched run a fresh output folder.
      std::string b = test_read_file(zip), o = out + std::to_string(n++) + "/";
      b.replace(r.at, r.patch.size(), r.patch);  // the first entry's local header
      write_bytes(tmp.path() + "patched.zip", b);
      test_make_dirs(o);
      EXPECT_EQ(FILE_unzip_archive(tmp.path() + "patched.zip", o), r.want) << log();
      EXPECT_EQ(exists(o + "near.txt"), r.want == 0);
    }
  }
}

// Deflated entries beyond the one-piece limit stream through the inflater:
// whole, or refused on a CRC mismatch with the old file left in place.
TEST_F(Archive, LargeDeflatedEntryStreams) {
  // The data is 9 MiB: 5 MiB of random bytes followed by 4 MiB of 'z'.
  const std::string big = random_bytes(5 << 20, 3) + std::string(4 << 20, 'z');
  const std::string zip = tmp.path() + "big.zip";
  make_zip(tmp, zip, {{"big.bin", big, true}});
  ASSERT_EQ(FILE_unzip_archive(zip, out), 0) << log();
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of data.
  EXPECT_TRUE(test_read_file(out + "big.bin") == big);
  std::string b = test_read_file(zip);
  // A 64-byte slice taken 1 MiB in is found in the archive, and its first bit is flipped.
  const size_t at = b.find(big.substr(1 << 20, 64));  // random bytes are stored as they are
  ASSERT_NE(at, std::string::npos);
  b[at] ^= 1;
  write_bytes(zip, b);
  write_bytes(out + "big.bin", "good old");
  EXPECT_EQ(FILE_unzip_archive(zip, out), UNZ_CRCERROR);
  EXPECT_EQ(test_read_file(out + "big.bin"), "good old");
  EXPECT_FALSE(has_leftovers(out));
}

// What an archive may write: one local entry once, a byte limit, and with a
// wanted entry nothing else (its name logged escaped).
TEST_F(Archive, BoundsAndTheWantedEntry) {
  // The script copies the central record as "b.bin", pointing at the same local entry. It sets
  // both entry counts in the end record to 2 and the directory size to the new length.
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
  EXPECT_EQ(FILE_unzip_archive(dup, out), err_zip_open);
  EXPECT_FALSE(exists(out + "b.bin"));

  std::string two = tmp.path() + "two.zip";
  make_zip(tmp, two, {{"one.bin", payload, true}, {"two.bin", payload, true}, {"bad\nline.txt", "x"}});
  FILE_extract_rules limit;
  limit.max_bytes = 300000;
  // The two payloads total 400000 bytes, over the 300000 limit. The first one fits, yet it must be
  // removed once the limit is hit.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &limit), err_zip_too_large);
  EXPECT_FALSE(exists(out + "one.bin"));  // what was written went too
  EXPECT_FALSE(exists(out + "two.bin"));
  EXPECT_FALSE(has_leftovers(out));

  FILE_extract_rules only;
  only.only_entry = "two.bin";
  only.want_md5 = test_md5(payload);
  // Only the wanted entry is written, and its MD5 must match. The entry with a newline in its name
  // is still checked and logged as refused.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), 0) << log();
  EXPECT_EQ(test_read_file(out + "two.bin"), payload);
  EXPECT_FALSE(exists(out + "one.bin"));
  EXPECT_NE(log().find("Refused the zip entry \"bad\\x0Aline.txt\""), std::string::npos) << log();
  only.want_md5 = test_md5("other");
  // A wrong MD5 and an entry that is not in the archive both give FILE_err_signature, and the file
  // already extracted stays.
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), FILE_err_signature);
  only.only_entry = "three.bin";
  EXPECT_EQ(FILE_unzip_archive(two, out, nullptr, 0, &only), FILE_err_signature);
  EXPECT_EQ(test_read_file(out + "two.bin"), payload);  // the good file stays
}
