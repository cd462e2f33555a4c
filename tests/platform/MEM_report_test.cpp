// The memory report: its size rule, its reading of Linux's maps text, the
// report file over runs, the remote command that asks for it, and the
// allocation routine under it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

#include "platform/FILE_globals.h"
#include "platform/MEM_alloc.h"
#include "platform/MEM_report.h"
#include "platform/UTL_remote.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_sanitized = true;  // its malloc aborts instead of failing
#else
constexpr bool k_sanitized = false;
#endif

// A size moves to the bigger unit once it exceeds 1.4 of it, and the figure is truncated: 1.4 ×
// 1024 = 1433.6, so 1433 bytes stay in B while 1434 show as 1K; 1.4 × 1024² = 1468006.4 splits
// 1433K from 1M.
TEST(MemReport, SizeRuleAtItsLimits) {
  struct row {
    uint64_t bytes, number;
    char unit;
    const char* shown;
  } rows[] = {
      {1433, 1433, 'B', " 1433B"},     {1434, 1, 'K', "    1K"},
      {1468006, 1433, 'K', " 1433K"},  {1468007, 1, 'M', "    1M"},
      {5ull << 30, 5120, 'M', " 5120M"},  // above 4 GB nothing wraps
  };
  for (const row& r : rows) {
    MEM_size_shown v = MEM_show_size(r.bytes);
    EXPECT_EQ(v.number, r.number) << r.bytes;
    EXPECT_EQ(v.unit, r.unit) << r.bytes;
    os_memory_region reg;
    reg.size = r.bytes;
    reg.state = os_state_commit;
    // In a region line the figure and unit fill six columns, followed by four blanks and the
    // opening bracket.
    EXPECT_NE(MEM_region_line(reg).find(std::string(r.shown) + "    ("), std::string::npos) << MEM_region_line(reg);
  }
}

TEST(MemReport, RegionTextsAndFullAddresses) {
  // A guard bit makes the protection text "?", and a free region gets no type text whatever its
  // type.
  EXPECT_STREQ(MEM_protect_text(os_prot_readwrite | os_prot_guard), "?");
  EXPECT_STREQ(MEM_protect_text(os_prot_exec_read), "xr");
  EXPECT_STREQ(MEM_type_text(os_state_free, os_type_image), "");
  os_memory_region r;
  r.address = 0x7ffd12345000ull;
  r.base = 0x7ffd12340000ull;
  r.size = 4096;
  r.protect = os_prot_readwrite;
  r.state = os_state_commit;
  r.type = os_type_private;
  r.name = "[stack]";
  // The address is printed in full, then the base and size, then protection, state and type in
  // brackets, with the region's name last.
  EXPECT_EQ(MEM_region_line(r), "        0x7ffd12345000 0x7ffd12340000     4K    ( rw  commit private) [stack]\n");
  EXPECT_EQ(MEM_address_space_text(uint64_t(1) << 47), "128 TB");
  EXPECT_EQ(MEM_address_space_text(3ull << 30), "3 GB");
}

// Signed figures keep a blank for their sign: from five digits on, the
// figure is one blank further from its label than a bare width would put it.
TEST(MemReport, SignedFiguresKeepTheirSignColumn) {
  struct row {
    uint64_t bytes;
    const char* shown;
  } rows[] = {
      {4096, "    4K"},
      {9999ull << 20, " 9999M"},
      {12345ull << 20, " 12345M"},
      {1234567ull << 20, " 1234567M"},
  };
  for (const row& r : rows) {
    os_memory_region reg;
    reg.size = r.bytes;
    reg.state = os_state_free;
    // A zero address is still printed with eight hex digits, and a free region shows "?" for its
    // protection.
    EXPECT_EQ(MEM_region_line(reg),
              std::string("        0x00000000 0x00000000 ") + r.shown + "    (  ?    free        ) \n");

    os_heap_info heap;
    heap.entries.push_back({0x1000, r.bytes, 16, 4});
    char* buf = nullptr;
    size_t len = 0;
    FILE* s = open_memstream(&buf, &len);
    ASSERT_NE(s, nullptr);
    MEM_heap_totals t;
    // The heap dump goes to an in-memory stream so its text can be searched; the entry and the
    // total show the same figure.
    MEM_dump_heap(s, heap, true, t);
    fclose(s);
    std::string text(buf, len);
    free(buf);
    EXPECT_NE(text.find(std::string("            0x00001000   ") + r.shown + "+16   0x0004 Busy \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("        Total used:          ") + r.shown + "      This is"),
              std::string::npos)
        << text;
  }
}

TEST(MemReport, MapsTextBecomesRegionsWithGaps) {
  const char* maps =
      "00400000-00401000 r--p 00000000 08:01 42 /opt/v/prog\n"
      "00401000-00403000 r-xp 00001000 08:01 42 /opt/v/prog\n"
      "00403000-00404000 rw-p 00003000 08:01 42 /opt/v/prog\n"
      "00500000-00600000 rw-p 00000000 00:00 0 [heap]\n"
      "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
      "7f0000001000-7f0000002000 r--s 00000000 08:01 77 /tmp/data.bin\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";
  std::vector<os_memory_region> v = os_parse_maps(maps, uint64_t(1) << 47);
  // Seven lines give ten regions: free gaps fill the space below 0x400000, between the program and
  // the heap, between the heap and 0x7f0000000000, and from the last mapping up to 2^47, while the
  // vsyscall page above 2^47 is dropped.
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0].state, uint32_t(os_state_free));
  EXPECT_EQ(v[0].size, 0x400000u);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(v[i].type, uint32_t(os_type_image)) << i;  // the whole file, not just its code
    // Every mapping of the file takes the file's first start as its base and the last path part as
    // its name.
    EXPECT_EQ(v[i].base, 0x400000u) << i;
    EXPECT_EQ(v[i].name, "prog");
  }
  // An executable read mapping is exec_read, a private writable file mapping writecopy, an
  // inaccessible one reserve, and a shared file mapping mapped.
  EXPECT_EQ(v[2].protect, uint32_t(os_prot_exec_read));
  EXPECT_EQ(v[3].protect, uint32_t(os_prot_writecopy));
  EXPECT_EQ(v[5].name, "[heap]");
  EXPECT_EQ(v[5].type, uint32_t(os_type_private));
  EXPECT_EQ(v[7].state, uint32_t(os_state_reserve));
  EXPECT_EQ(v[8].type, uint32_t(os_type_mapped));
  uint64_t sum = 0;
  for (const os_memory_region& r : v) sum += r.size;
  EXPECT_EQ(sum, uint64_t(1) << 47);  // the walk covers the space, no page beyond it
}

TEST(MemReport, StatusFieldsInBytes) {
  os_process_memory pm;
  // kB figures become bytes by multiplying by 1024; any spacing after the tab is allowed, and
  // other lines are ignored.
  os_parse_status("Name:\tx\nVmPeak:\t 6000000 kB\nVmHWM:\t    2048 kB\nVmRSS:\t1024 kB\n", pm);
  EXPECT_EQ(pm.peak_virtual, 6000000ull * 1024);
  EXPECT_EQ(pm.peak_rss, 2048u * 1024);
  EXPECT_EQ(pm.rss, 1024u * 1024);
}

// Runs reports in a forked child (a run of its own); its exit status.
int run_reports(const std::string& folder, int count) {
  // Each batch runs in a fresh child process, so it counts as a new run; the raw wait status comes
  // back.
  pid_t pid = fork();
  if (pid == 0) {
    system_folder = folder;
    log_stream.open(folder + "log.txt");
    for (int i = 0; i < count; ++i) MEM_dump_info(i ? "second" : "first");
    log_stream.close();
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

TEST(MemReport, OneRunAppendsANewRunStartsAfresh) {
  test_temp_dir dir;
  ASSERT_EQ(run_reports(dir.path(), 2), 0);
  std::string two = test_read_file(dir.path() + "MemoryLog.txt");
  size_t first = two.find("Windows Virtual Memory Info:\n");
  // Two reports in one run: the file starts with the first header, and the second is appended
  // after it.
  EXPECT_EQ(first, 0u);
  EXPECT_NE(two.find("Windows Virtual Memory Info:\n", first + 1), std::string::npos);
  EXPECT_NE(test_read_file(dir.path() + "log.txt")
                .find("This memory dump was generated by: second.\n"),
            std::string::npos);
  EXPECT_NE(two.find("    This copy of Volarix is running with " +
                     MEM_address_space_text(os_address_space_size()) + " of available address space.\n"),
            std::string::npos);
  EXPECT_NE(two.find("    Volarix has has 1 heaps - I will now list them.\n"), std::string::npos);

  ASSERT_EQ(run_reports(dir.path(), 1), 0);
  std::string one = test_read_file(dir.path() + "MemoryLog.txt");
  // A new run rewrites the file, leaving one header.
  EXPECT_EQ(one.find("Windows Virtual Memory Info:\n", 1), std::string::npos);
}

// The registry's head is its one entry, numbered 1, so the next number handed out is 2.
TEST(RemoteCommands, DumpMemoryInfoIsTheOneItem) {
  UTL_remote_command* head = UTL_remote_command_head();
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->name, "Dump Memory Info");
  EXPECT_EQ(head->serial, 1);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(head->handler, &MEM_dump_command);
  EXPECT_EQ(UTL_remote_command_next_serial(), 2);
}

// Zero-byte requests still give distinct non-null blocks, from MEM_new_tagged and new[] alike, and
// an over-aligned array keeps its 256-byte alignment.
TEST(MemAlloc, ZeroBytesAreDistinctBlocks) {
  void* a = MEM_new_tagged(0, "t", 0);
  void* b = MEM_new_tagged(0, "t", 0);
  EXPECT_TRUE(a && b && a != b);
  free(a);
  free(b);
  char* c = new char[0];
  char* d = new char[0];
  EXPECT_TRUE(c && d && c != d);
  delete[] c;
  delete[] d;
  struct alignas(256) wide {
    char bytes[300];
  };
  wide* w = new wide[3];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
  delete[] w;
}

int g_handler_calls = 0;
// Uninstalls itself on the third call, so the next failed attempt throws instead of retrying
// again.
void counting_handler() {
  if (++g_handler_calls == 3) std::set_new_handler(nullptr);
}

TEST(MemAlloc, HugeRequestRetriesThroughTheHandlerThenThrows) {
  if (k_sanitized) GTEST_SKIP() << "the sanitizer's allocator stops on a huge request";
  const size_t huge = SIZE_MAX / 2;
  EXPECT_THROW(MEM_new_tagged(huge, "t", 0), std::bad_alloc);
  g_handler_calls = 0;
  std::set_new_handler(counting_handler);
  EXPECT_THROW(MEM_new_tagged(huge, "t", 0), std::bad_alloc);
  // Each failed attempt called the handler until it removed itself.
  EXPECT_EQ(g_handler_calls, 3);
  std::set_new_handler(nullptr);
}
