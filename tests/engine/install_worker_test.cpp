// The download and extract worker: step rules on hand-made tables, and whole
// installs of the demo product from the demo mirror, also with failing mirrors.
//
//   Step rules without a network
//   Transfers against a scripted server (as the proxy of every mirror)
//   Whole installs from the demo mirror
#include <gtest/gtest.h>

#include <poll.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/net_manager.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "engine/install_worker.h"
#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/error_text.h"
#include "os/os_file.h"
#include "os/os_thread.h"
#include "scripted_server.h"
#include "ui/LANG_translate.h"
#include "ui/OGL_font.h"
#include "ui/hl_alert.h"
#include "ui/ui_state.h"
#include "test_support.h"

namespace {

file_record record(const std::string& path, int install, int del = 0) {
  file_record r;
  r.path = path;
  r.sig_want = "0123456789abcdef0123456789abcdef";
  r.kb_download = 2;
  r.kb_installed = 3;
  r.install = install;
  r.delete_ = del;
  return r;
}

// Every file below a folder, relative to it.
void list_tree(const std::string& root, const std::string& rel, std::set<std::string>& out) {
  std::vector<std::string> names;
  std::vector<int> kinds;
  FILE_list_dir(root + rel, 0, names, kinds);
  for (size_t i = 0; i < names.size(); ++i) {
    if (kinds[i] == FILE_kind_dir) list_tree(root, rel + names[i] + "/", out);
    else out.insert(rel + names[i]);
  }
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_alerts().clear();
    install_groups.clear();
    emptied_folders.clear();
    server_list.clear();
    install_path = dir_.path() + "Volarix 10/";
    test_make_dirs(install_path);
    download_folder = dir_.path() + "download/";
    test_make_dirs(download_folder);
    frame_clock = 0.0f;
    install_worker_reset();
    install_job.log_actions = 1;
  }
  void TearDown() override {
    net_mgr.proxy_host.clear();
    net_mgr.proxy_port = 0;
    set_install_question(nullptr);
    test_install_services();
  }
  test_temp_dir dir_;
};

// --- [Step rules without a network] ------------------------------------------

TEST_F(WorkerTest, NoServersFinishesAtOnce) {
  install_groups = {{record("a.txt", 0)}};
  EXPECT_EQ(install_step(), 1);
}

TEST_F(WorkerTest, PassesOverAndDeletesAndRemovesEmptiedFoldersDeepestFirst) {
  dir_.write("Volarix 10/A/B/c.txt", "old");
  dir_.write("Volarix 10/A/keep.txt", "stays");
  file_record cur = record("x.txt", 0);
  cur.current = 1;
  install_groups = {{record("A/B/c.txt", 0, 1)}, {cur}, {record("y.txt", 0)}};
  server_list = {{"mirror1.volarix.example", "/volarix/demo_10/", ""}};

  EXPECT_EQ(install_step(), 0);
  EXPECT_EQ(install_action, install_deleting);
  EXPECT_FALSE(FILE_exists(install_path + "A/B/c.txt"));
  EXPECT_EQ(emptied_folders, (std::set<std::string>{install_path + "A/", install_path + "A/B/"}));
  EXPECT_EQ(install_step(), 0);
  EXPECT_EQ(install_action, install_passed_current);
  EXPECT_EQ(install_step(), 0);
  EXPECT_EQ(install_action, install_passed_not_wanted);
  EXPECT_EQ(install_step(), 1);
  // B went empty and is removed; A still holds a file and stays.
  EXPECT_FALSE(os_stat(install_path + "A/B").exists);
  EXPECT_TRUE(FILE_exists(install_path + "A/keep.txt"));
  EXPECT_EQ(kb_done, 0.0f);
}

TEST_F(WorkerTest, TheCleanupRemovesOnlyEmptyFolders) {
  // A record path with '\' names a file of that name here; the "folder" cut
  // at the '\' is not one, and a file of that name stays.
  dir_.write("Volarix 10/A\\B", "planned for deletion");
  dir_.write("Volarix 10/A\\", "the user's own");
  install_groups = {{record("A\\B", 0, 1)}};
  server_list = {{"mirror1.volarix.example", "/d/", ""}};
  EXPECT_EQ(install_step(), 0);
  EXPECT_FALSE(FILE_exists(install_path + "A\\B"));
  EXPECT_EQ(install_step(), 1);
  EXPECT_EQ(test_read_file(install_path + "A\\"), "the user's own");
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(WorkerTest, ResetKeepsTheFailureForFinish) {
  install_job.install_failed = 1;
  stream_slots.resize(2);
  retry_groups = {3};
  next_group = 7;
  kb_done = 5;
  frame_clock = 12.0f;
  install_worker_reset();
  EXPECT_EQ(install_job.install_failed, 1);
  EXPECT_TRUE(stream_slots.empty());
  EXPECT_TRUE(retry_groups.empty());
  EXPECT_EQ(next_group, 0);
  EXPECT_EQ(kb_done, 0.0f);
  EXPECT_EQ(install_start_time, 12.0f);
}

TEST_F(WorkerTest, ExpandDownloadCopiesExtractsAndAlwaysDeletesTheArchive) {
  std::string bare = dir_.write("download/0", "scenery bytes");
  expand_download(bare, install_path + "tile.dsf");
  EXPECT_EQ(test_read_file(install_path + "tile.dsf"), "scenery bytes");
  EXPECT_FALSE(FILE_exists(bare));

  // A broken archive is its server's fault: the caller fetches it elsewhere.
  std::string broken = dir_.write("download/1.zip", "not a zip at all");
  EXPECT_EQ(expand_download(broken, install_path + "x.txt"), err_zip_open);
  EXPECT_EQ(install_job.install_failed, 0);
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_FALSE(FILE_exists(broken));
  // A folder that cannot be written is this machine's: the install ends.
  dir_.write("Volarix 10/sub", "a file where a folder should be");
  bare = dir_.write("download/2", "scenery bytes");
  EXPECT_EQ(expand_download(bare, install_path + "sub/tile.dsf"), ENOTDIR);
  EXPECT_EQ(install_job.install_failed, 1);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line2, "Error: " + error_text(ENOTDIR));
  EXPECT_EQ(test_alerts()[0].line3, "Compressed File: " + bare);
  EXPECT_FALSE(FILE_exists(bare));
}

TEST_F(WorkerTest, AFailedTransferHandsTheGroupBackAndRestsTheStream) {
  // Nothing listens on the proxy port: every transfer fails at once.
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = 1;
  install_groups = {{record("a.txt", 1)}, {record("b.txt", 1)}};
  server_list = {{"mirror1.volarix.example", "/volarix/demo_10/", ""}};
  test_wait_until([] {
    install_step();
    return !retry_groups.empty();
  });
  ASSERT_EQ(retry_groups.size(), 1u);
  EXPECT_EQ(retry_groups.front(), 0u);
  // The proxy is named, not the server.
  EXPECT_EQ(stream_slots[0].slot_error,
            "the proxy 127.0.0.1:1 cannot be reached (" + error_text(ECONNREFUSED) + ")");
  EXPECT_FLOAT_EQ(stream_slots[0].retry_time, frame_clock + 30.0f);
  EXPECT_FALSE(FILE_exists(download_folder + "0.zip"));
  // Resting: nothing happens before 30 seconds have passed.
  frame_clock += 29.0f;
  EXPECT_EQ(install_step(), 0);
  EXPECT_EQ(retry_groups.size(), 1u);
  // Then it takes the group again (and, the proxy still refusing, may well
  // hand it back at once for another rest).
  frame_clock += 1.5f;
  install_step();
  EXPECT_EQ(stream_slots[0].group, 0u);
  EXPECT_TRUE(retry_groups.empty() || stream_slots[0].retry_time == frame_clock + 30.0f);
}

TEST_F(WorkerTest, ThreeServersTakeTheFirstThreeGroupsAndAnExhaustedStreamStaysBusy) {
  for (int g = 0; g < 10; ++g) install_groups.push_back({record("f" + std::to_string(g) + ".txt", 0)});
  for (int i = 0; i < 3; ++i) server_list.push_back({"mirror" + std::to_string(i) + ".volarix.example", "/d/", ""});
  EXPECT_EQ(install_step(), 0);
  ASSERT_EQ(stream_slots.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(stream_slots[i].group, i);
  EXPECT_EQ(next_group, 3);
  EXPECT_EQ(install_action, install_passed_not_wanted);  // neither flag, not current: passed over

  // With every group handed out, a free stream takes the count and is done.
  next_group = 10;
  EXPECT_EQ(install_step(), 1);
  for (const stream_slot& s : stream_slots) {
    EXPECT_EQ(s.group, 10u);
    EXPECT_EQ(s.free, 0);
  }
  EXPECT_EQ(next_group, 10);
}

TEST_F(WorkerTest, NothingOutsideARefusedInstallFolderIsTouched) {
  std::string victim = dir_.write("victim.txt", "mine");
  install_path = dir_.path() + "Volarix 10/../";
  install_groups = {{record("victim.txt", 0, 1)}};
  server_list = {{"mirror1.volarix.example", "/d/", ""}};
  EXPECT_EQ(install_step(), 0);
  EXPECT_EQ(install_action, install_passed_not_wanted);
  EXPECT_EQ(install_step(), 1);
  EXPECT_EQ(test_read_file(victim), "mine");
  EXPECT_TRUE(emptied_folders.empty());
}

TEST_F(WorkerTest, AWrongFileLogsItsOwnPlaceNotAnEarlierFailures) {
  if (!test_have_program("zip")) GTEST_SKIP() << "zip missing";
  std::string text;
  for (uint32_t x = 1; text.size() < 4000;) text += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  dir_.write("src/a.txt", text);  // stored nearly as it is: the damage below hits its data
  ASSERT_EQ(test_run({"zip", "-j", "-q", dir_.path() + "src/a.zip", dir_.path() + "src/a.txt"}), 0);
  const std::string zip = test_read_file(dir_.path() + "src/a.zip");
  test_log_file log;
  // A damaged entry leaves this thread's failure place behind ...
  std::string damaged = zip;
  for (size_t i = 60; i < 90 && i < damaged.size(); ++i) damaged[i] ^= 0x55;
  dir_.write("download/0.zip", damaged);
  ASSERT_NE(expand_download(download_folder + "0.zip", install_path + "a.txt"), 0);
  const std::string before = log.text();
  // ... which a wrong file must not report as its own.
  dir_.write("download/0.zip", zip);
  EXPECT_EQ(expand_download(download_folder + "0.zip", install_path + "a.txt", std::string(32, '0')),
            FILE_err_signature);
  const std::string line = log.text().substr(before.size());
  const size_t at = line.find(" line = ");
  ASSERT_NE(at, std::string::npos) << line;
  const size_t was = before.rfind(" line = ");
  ASSERT_NE(was, std::string::npos) << before;
  EXPECT_NE(line.substr(at, 12), before.substr(was, 12)) << before << line;
}

TEST_F(WorkerTest, ExpandDownloadExtractsSevenZipAndZipArchives) {
  if (!test_have_program("7zz") || !test_have_program("zip")) GTEST_SKIP() << "7zz or zip missing";
  std::string src = dir_.write("src/a.txt", "seven zipped");
  dir_.write("src/b.txt", "zipped");
  ASSERT_EQ(test_run({"7zz", "a", "-bd", "-y", dir_.path() + "download/0.7z", src}), 0);
  ASSERT_EQ(test_run({"zip", "-j", "-q", dir_.path() + "download/1.zip", dir_.path() + "src/b.txt"}), 0);
  test_make_dirs(install_path + "Resources/");  // as make_install_folders leaves it
  expand_download(download_folder + "0.7z", install_path + "Resources/a.txt");
  expand_download(download_folder + "1.zip", install_path + "Resources/b.txt");
  EXPECT_EQ(test_read_file(install_path + "Resources/a.txt"), "seven zipped");
  EXPECT_EQ(test_read_file(install_path + "Resources/b.txt"), "zipped");
  EXPECT_FALSE(FILE_exists(download_folder + "0.7z"));
  EXPECT_FALSE(FILE_exists(download_folder + "1.zip"));
  EXPECT_EQ(install_job.install_failed, 0);
  EXPECT_TRUE(test_alerts().empty());
}

TEST_F(WorkerTest, AGroupHandedBackByStreamOneGoesToTheNextFreeStreamFirst) {
  // Nothing listens on the proxy port: every transfer fails. Stream 0 only
  // passes files over, so it is free at every step.
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = 1;
  install_groups = {{record("p0.txt", 0)}, {record("fetch.txt", 1)}};
  for (int g = 2; g < 40; ++g) install_groups.push_back({record("p" + std::to_string(g) + ".txt", 0)});
  server_list = {{"mirror0.volarix.example", "/d/", ""}, {"mirror1.volarix.example", "/d/", ""}};
  for (int i = 0; i < 30 && retry_groups.empty(); ++i) install_step();
  ASSERT_EQ(retry_groups, std::list<uint32_t>{1u});
  EXPECT_EQ(stream_slots[1].free, 1);
  EXPECT_FLOAT_EQ(stream_slots[1].retry_time, frame_clock + 30.0f);
  int32_t next_before = next_group;

  install_step();
  EXPECT_EQ(stream_slots[0].group, 1u);   // the handed-back group before a new one
  EXPECT_EQ(next_group, next_before);
  EXPECT_EQ(stream_slots[1].group, 1u);   // resting: it did nothing
  EXPECT_EQ(stream_slots[1].free, 1);
}

// --- [Transfers against a scripted server (as the proxy of every mirror)] ----

class ScriptedWorkerTest : public WorkerTest {
 protected:
  void use_proxy(const scripted_server& srv) {
    net_mgr.proxy_host = "127.0.0.1";
    net_mgr.proxy_port = srv.port();
  }
  // Steps until the predicate holds (or the result is not 0); false on time-out.
  template <class F>
  bool step_until(F done, int* result = nullptr) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      int r = install_step();
      if (result) *result = r;
      if (done() || r != 0) return done() || r != 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static std::string response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

TEST_F(ScriptedWorkerTest, NamesOfServerTwoAndProgressOfItsTransfer) {
  if (!test_have_program("zip")) GTEST_SKIP() << "zip missing";
  dir_.write("src/a.txt", "the text of a");
  ASSERT_EQ(test_run({"zip", "-j", "-q", dir_.path() + "src/a.txt.zip", dir_.path() + "src/a.txt"}), 0);
  std::string zip = test_read_file(dir_.path() + "src/a.txt.zip");
  std::string whole = response(zip);
  size_t cut = whole.size() - zip.size() / 2;

  scripted_server srv;
  srv.on_connection().expect_request().send(whole.substr(0, cut)).gate().send(whole.substr(cut));
  use_proxy(srv);
  file_record cur = record("x0.txt", 0);
  cur.current = 1;
  install_groups = {{cur}, {record("x1.txt", 0)}, {record("Resources/a.txt", 1)}};
  install_groups[2].back().sig_want = test_md5("the text of a");
  test_make_dirs(install_path + "Resources/");
  for (int i = 0; i < 3; ++i) server_list.push_back({"mirror" + std::to_string(i) + ".volarix.example", "/demo/10/", ""});

  ASSERT_TRUE(step_until([] { return current_file_fraction > 0.0f; }));
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_EQ(srv.requests()[0].rfind("GET http://mirror2.volarix.example/demo/10/Resources/a.txt.zip HTTP/1.1\r\n", 0),
            0u)
      << srv.requests()[0];
  EXPECT_EQ(current_file_name, "a.txt.zip");
  EXPECT_EQ(install_action, install_downloading);
  EXPECT_TRUE(FILE_exists(download_folder + "2.zip"));
  float received = static_cast<float>(cut - (whole.size() - zip.size()));
  EXPECT_NEAR(current_file_fraction, received / zip.size(), 1e-4);
  EXPECT_NEAR(kb_in_progress, current_file_fraction * 2.0f, 1e-4);
  EXPECT_NEAR(stream_slots[2].kb_in_progress, kb_in_progress, 1e-6);
  EXPECT_EQ(stream_slots[0].kb_in_progress, 0.0f);

  srv.open_gate();
  int result = 0;
  ASSERT_TRUE(step_until([] { return false; }, &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(test_read_file(install_path + "Resources/a.txt"), "the text of a");
  EXPECT_FALSE(FILE_exists(download_folder + "2.zip"));
  EXPECT_EQ(install_groups[2].back().current, 1);
  EXPECT_EQ(kb_done, 2.0f);
  EXPECT_EQ(stream_slots[2].kb_done, 2.0f);
  EXPECT_EQ(installed_kb_done, 3.0f);
  EXPECT_EQ(kb_in_progress, 0.0f);
}

// A slice that can move nothing waits for the engine instead of polling:
// a server that took the request and says nothing, or streams that all
// rest until their retry, cost a few steps however long the slice.
TEST_F(ScriptedWorkerTest, ASliceThatCanMoveNothingTakesAFewSteps) {
  scripted_server srv;
  srv.on_connection().expect_request().hold();
  use_proxy(srv);
  install_groups = {{record("a.txt", 1)}};
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  ASSERT_TRUE(step_until([&] { return srv.requests().size() == 1; }));
  const struct {
    const char* what;
    void (*set)();
  } cases[] = {
      {"the server says nothing", [] {}},
      {"every stream rests until its retry", [] { stream_slots[0].retry_time = frame_clock + 30.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    int steps = 0;
    EXPECT_EQ(install_slice(0.25, &steps), 0);
    EXPECT_LE(steps, 10);
  }
}

// A step says whether it moved anything: the slice steps again at once, or
// waits for the engine. Whoever else reads the wait (a log, the frame)
// takes nothing from the next reader, and a page's wait names only its own
// streams.
TEST_F(ScriptedWorkerTest, AStepSaysWhetherItHasMoreToDoAndAnyoneMayReadTheWait) {
  scripted_server srv;
  srv.on_connection()
      .expect_request()
      .gate()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nlate")
      .hold();
  use_proxy(srv);
  install_groups = {{record("a.txt", 1)}};
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  const struct {
    const char* what;
    std::function<void()> before;
    bool more;
  } rows[] = {
      {"the stream takes its group", [] {}, true},
      {"the server took the request and says nothing",
       [&] { ASSERT_TRUE(step_until([&] { return srv.requests().size() == 1; })); }, false},
      {"the server's bytes are there",
       [&] {
         engine_wait_rec other, check;
         engine_wait_state(install_streams(), other);  // a reader before the slice's own
         engine_wait_state({net_stream_server_list, net_stream_directory}, check);
         EXPECT_EQ(other.fds.size(), 1u);
         EXPECT_TRUE(check.fds.empty()) << "the server check's page sees none of the install's";
         srv.open_gate();
         EXPECT_TRUE(engine_wait(10.0));
       },
       true},
      {"the stream rests until its retry", [] { stream_slots[0].retry_time = frame_clock + 30.0f; }, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    r.before();
    EXPECT_EQ(install_step(), 0);
    engine_wait_rec wait;
    engine_wait_state(install_streams(), wait);
    EXPECT_EQ(wait.more, r.more);
  }
}

TEST_F(ScriptedWorkerTest, GlobalSceneryIsFetchedUnderItsOwnNameAndCopied) {
  scripted_server srv;
  srv.on_connection().expect_request().send(response("raw tile bytes"));
  use_proxy(srv);
  install_groups = {{record("Global Scenery/+40-080.dsf", 1)}};
  install_groups[0].back().sig_want = test_md5("raw tile bytes");
  test_make_dirs(install_path + "Global Scenery/");
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  int result = 0;
  ASSERT_TRUE(step_until([] { return false; }, &result));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_EQ(srv.requests()[0].rfind("GET http://mirror1.volarix.example/demo/10/Global%20Scenery/+40-080.dsf HTTP/1.1\r\n", 0),
            0u)
      << srv.requests()[0];
  EXPECT_EQ(current_file_name, "+40-080.dsf");
  EXPECT_EQ(test_read_file(install_path + "Global Scenery/+40-080.dsf"), "raw tile bytes");
  EXPECT_FALSE(FILE_exists(download_folder + "0"));
  EXPECT_EQ(install_job.install_failed, 0);
}

// The lines a support person greps the log for, byte for byte, as a whole
// install writes them: a deletion, a file put in place and the clean-up.
TEST_F(ScriptedWorkerTest, TheActionLinesOfTheLog) {
  scripted_server srv;
  srv.on_connection().expect_request().send(response("raw tile bytes"));
  use_proxy(srv);
  dir_.write("Volarix 10/Old/gone.txt", "old");
  install_groups = {{record("Old/gone.txt", 0, 1)}, {record("Global Scenery/+40-080.dsf", 1)}};
  install_groups[1].back().sig_want = test_md5("raw tile bytes");
  test_make_dirs(install_path + "Global Scenery/");
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  test_log_file log;
  int result = 0;
  ASSERT_TRUE(step_until([] { return false; }, &result));
  EXPECT_EQ(result, 1);
  const std::string text = "\n" + log.text();  // every line follows a line end
  for (const std::string& line :
       {"now we want to nuke a file: DELETING  file " + install_path + "Old/gone.txt, with result=0.\n",
        "EXPANDING file " + install_path + "Global Scenery/+40-080.dsf, with result=0.\n",
        "cleanup: DELETING  file " + install_path + "Old/, with result=0.\n"})
    EXPECT_NE(text.find("\n" + line), std::string::npos) << line << text;
}

TEST_F(ScriptedWorkerTest, AnAbandonedTransferIsNeverCreditedToTheNextFileOfItsStream) {
  scripted_server srv;
  // The first file stops half way; the install is then started afresh with
  // another file on the same stream (the same temporary name).
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nOLD-OLD-OL").hold();
  srv.on_connection().expect_request().send(response("NEW CONTENT"));
  use_proxy(srv);
  install_groups = {{record("Global Scenery/a.dsf", 1)}};
  test_make_dirs(install_path + "Global Scenery/");
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  ASSERT_TRUE(step_until([] { return current_file_fraction >= 0.5f; }));

  install_worker_reset();
  install_groups = {{record("Global Scenery/b.dsf", 1)}};
  install_groups[0].back().sig_want = test_md5("NEW CONTENT");
  int result = 0;
  ASSERT_TRUE(step_until([] { return false; }, &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(test_read_file(install_path + "Global Scenery/b.dsf"), "NEW CONTENT");
  EXPECT_FALSE(FILE_exists(install_path + "Global Scenery/a.dsf"));
  EXPECT_EQ(kb_done, 2.0f);
  ASSERT_EQ(srv.requests().size(), 2u);
  EXPECT_NE(srv.requests()[1].find("/b.dsf HTTP/1.1"), std::string::npos);
}

TEST_F(ScriptedWorkerTest, AnUnknownLengthShowsAsMinusOneHundredthButCountsNoKilobytes) {
  scripted_server srv;
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\n\r\nsome bytes").gate().close();
  use_proxy(srv);
  install_groups = {{record("Global Scenery/a.dsf", 1)}};
  server_list = {{"mirror1.volarix.example", "/demo/10/", ""}};
  ASSERT_TRUE(step_until([] { return current_file_fraction < 0.0f; }));
  EXPECT_FLOAT_EQ(current_file_fraction, -0.01f);
  EXPECT_EQ(kb_in_progress, 0.0f);
  EXPECT_EQ(stream_slots[0].kb_in_progress, 0.0f);
  srv.open_gate();
}

// What was left of stream 0's transfer while the alert (which waits for the
// user) was up.
bool g_archive_at_alert = false, g_exchange_at_alert = false;
void alert_noting_transfers(int choice, const std::string& l1, const std::string& l2, const std::string& l3,
                            const std::string& l4, int code, const char* file, int line) {
  g_archive_at_alert = FILE_exists(download_folder + "0.zip");
  g_exchange_at_alert = net_mgr.connections[install_stream_of_server(0)] != nullptr;
  test_alerts().push_back({choice, l1, l2, l3, l4, code, file, line});
}

TEST_F(ScriptedWorkerTest, AFailedExtractionEndsEveryOtherTransferBeforeTheFailureIsReported) {
  shell_services noting;
  noting.alert = alert_noting_transfers;
  set_shell_services(noting);
  scripted_server srv;
  // Stream 0's file stops half way and stays open; stream 1's cannot be
  // written, as a file stands where its folder should be.
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nHALF-HALF-").hold();
  srv.on_connection().expect_request().send(response("tile"));
  use_proxy(srv);
  dir_.write("Volarix 10/Global Scenery", "not a folder");
  install_groups = {{record("a.txt", 1)}, {record("Global Scenery/b.dsf", 1)}};
  server_list = {{"mirror0.volarix.example", "/d/", ""}};
  ASSERT_TRUE(step_until([] { return current_file_fraction >= 0.5f; }));
  ASSERT_TRUE(FILE_exists(download_folder + "0.zip"));
  // The second server joins only now, so its connection gets the second script.
  server_list.push_back({"mirror1.volarix.example", "/d/", ""});
  ASSERT_TRUE(step_until([] { return install_job.install_failed != 0; }));
  EXPECT_EQ(install_step(), 1);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "The installer cannot extract a file.");
  // The name it was downloaded under, not the one it waited on the pool as.
  EXPECT_EQ(test_alerts()[0].line3, "Compressed File: " + download_folder + "1");
  EXPECT_FALSE(g_archive_at_alert);
  EXPECT_FALSE(g_exchange_at_alert);
  EXPECT_EQ(net_mgr.connections[install_stream_of_server(0)], nullptr);
  EXPECT_FALSE(FILE_exists(download_folder + "0.zip"));
  EXPECT_FALSE(FILE_exists(download_folder + "1"));
  EXPECT_FALSE(FILE_exists(install_path + "a.txt"));
}

// A server that failed a file is not asked for it again: it takes the next
// file while that one waits for another server.
TEST_F(ScriptedWorkerTest, AHandedBackGroupWaitsForAServerThatHasNotFailedIt) {
  scripted_server srv;
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nHALF-HALF-").hold();
  srv.on_connection().expect_request().send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  srv.on_connection().expect_request().hold();
  use_proxy(srv);
  install_groups = {{record("a.txt", 1)}, {record("b.txt", 1)}, {record("c.txt", 1)}};
  server_list = {{"mirror0.volarix.example", "/d/", ""}};
  ASSERT_TRUE(step_until([] { return current_file_fraction >= 0.5f; }));
  // The second server joins only now, so its connection gets the 404.
  server_list.push_back({"mirror1.volarix.example", "/d/", ""});
  ASSERT_TRUE(step_until([] { return !retry_groups.empty(); }));
  ASSERT_EQ(retry_groups, std::list<uint32_t>{1u});
  // Past the refusal's rest, within the held transfer's window.
  frame_clock += 2.0f;
  install_step();
  EXPECT_EQ(stream_slots[1].group, 2u);
  EXPECT_EQ(retry_groups, std::list<uint32_t>{1u});
}

// --- [Whole installs from the demo mirror] -----------------------------------

class DemoInstallTest : public WorkerTest {
 public:  // the helpers below drive it too
  // Reads the product's directory file, scans, plans and makes the folders
  // as the wizard does, for the given mirrors behind the demo mirror's port.
  void plan(const test_demo_mirror& mirror, const std::vector<std::string>& hosts) {
    net_mgr.proxy_host = "127.0.0.1";
    net_mgr.proxy_port = mirror.port();
    for (const std::string& h : hosts) server_list.push_back({h, "/volarix/demo_10/", "demo mirror"});
    install_job.chosen_platform = platform_ibm;
    set_install_filters(1, 1);
    for (int32_t& t : tiles_selected) t = 1;
    ASSERT_EQ(read_directory_file(mirror.product_dir() + "directory.txt"), 3);
    md5_scan_run(0);
    set_install_question([](const std::string&, bool) { return int(modified_keep); });
    ASSERT_EQ(plan_install(), 1);
    compute_install_totals();
    ASSERT_EQ(make_install_folders(), 0);
  }

  // Runs the steps as the Install page does, with frame_clock following the
  // real time except that rests after a failure are skipped.
  int run(double limit_seconds, const std::function<void()>& after_step = {}) {
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    int r = 0;
    while ((r = install_step()) == 0) {
      if (after_step) after_step();
      auto now = std::chrono::steady_clock::now();
      frame_clock += std::chrono::duration<float>(now - last).count();
      last = now;
      bool busy = false;
      float wake = 1e30f;
      for (const stream_slot& s : stream_slots) {
        if (frame_clock < s.retry_time) wake = std::min(wake, s.retry_time);
        else if (!s.free && s.group < install_groups.size()) busy = true;
      }
      if (!busy && wake < 1e30f) frame_clock = wake;
      if (std::chrono::duration<double>(now - start).count() > limit_seconds) return -1;
    }
    return r;
  }

  // Every wanted newest file is on disk with its listed signature, no GONE
  // or unwanted file is, and nothing else is in the install folder.
  void expect_installed() {
    std::set<std::string> expected;
    for (size_t g = 0; g < install_groups.size(); ++g) {
      const file_record& r = install_groups[g].back();
      if (r.sig_want == "GONE" || !wants_file(g, install_groups[g].size() - 1)) {
        EXPECT_FALSE(FILE_exists(install_path + r.path)) << r.path;
        continue;
      }
      expected.insert(r.path);
      std::string sig;
      ASSERT_EQ(FILE_md5_of_file(install_path + r.path, sig), 0) << r.path;
      EXPECT_EQ(sig, r.sig_want) << r.path;
    }
    std::set<std::string> present;
    list_tree(install_path, "", present);
    EXPECT_EQ(present, expected);
    std::set<std::string> leftovers;
    list_tree(download_folder, "", leftovers);
    EXPECT_TRUE(leftovers.empty()) << *leftovers.begin();
    EXPECT_TRUE(os_stat(install_path + "Volarix.exe").executable);
    // Beside the install and download folders nothing was written.
    std::vector<os_dir_entry> top;
    ASSERT_EQ(os_list_dir(dir_.path(), top), 0);
    std::set<std::string> names;
    for (const os_dir_entry& e : top) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"Volarix 10", "download"}));
  }
};

TEST_F(DemoInstallTest, InstallsTheDemoFromThreeMirrorsAtOnce) {
  test_demo_mirror mirror;
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example", "mirror3.volarix.example"});
  ASSERT_GT(files_to_fetch, 5);
  os_thread_wake_drain();
  ASSERT_EQ(run(60), 1);
  EXPECT_EQ(install_job.install_failed, 0);
  EXPECT_TRUE(test_alerts().empty());
  expect_installed();
  // A file put in place on the pool wakes a main thread waiting for sockets.
  pollfd wake{os_thread_wake_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&wake, 1, 0), 1);
  EXPECT_FLOAT_EQ(kb_done, total_download_kb);
  EXPECT_FLOAT_EQ(installed_kb_done, total_installed_kb);
  // Every stream did some of the work.
  for (const stream_slot& s : stream_slots) EXPECT_GT(s.kb_done, 0.0f);
}

// The figures behind the rate and the time left: a file moving from its
// stream to the extraction pool and on to the done figure never counts less.
TEST_F(DemoInstallTest, TheKilobytesDoneNeverDropAcrossSteps) {
  test_demo_mirror mirror({"--bulk-files", "12", "--bulk-kb", "256"});
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example"});
  float last = 0.0f;
  int drops = 0;
  ASSERT_EQ(run(60,
                [&] {
                  const float now = kb_done + kb_in_progress;
                  if (now < last - 0.001f * total_download_kb) {
                    ADD_FAILURE() << "from " << last << " to " << now << " KB";
                    ++drops;
                  }
                  last = std::max(last, now);
                }),
            1);
  EXPECT_EQ(drops, 0);
  EXPECT_FLOAT_EQ(kb_done, total_download_kb);
}

// No server can deliver a file: the install ends as failed, naming the file
// and the last server's reason, instead of handing the file round for ever.
TEST_F(DemoInstallTest, AFileNoServerCanDeliverFailsTheInstall) {
  // The alert tells a cause without its parenthesised details, which the
  // log keeps.
  const std::string sig = error_text(FILE_err_signature), damaged = "the server's archive is damaged",
                    missing = "Resources/data/demo.dat";
  struct row {
    const char* name;
    std::vector<std::string> hosts;
    std::string missing;    // the file no server delivers
    std::string error;      // the reason shown; empty: any
    const char* kind = "";  // every server's answer for it (a fault kind); empty: 404
    bool never_arrived = false;  // no server sent it whole: a download, not an extraction, failed
  } rows[] = {
      {"a wrong file from one server", {"bad1.volarix.example"}, "", sig},
      {"a wrong file from two servers", {"bad1.volarix.example", "bad2.volarix.example"}, "", sig},
      {"one server listed twice", {"bad1.volarix.example", "bad1.volarix.example"}, "", sig},
      {"damaged archives", {"damaged.volarix.example", "damaged2.volarix.example"}, "", damaged},
      {"404 everywhere",
       {"mirror1.volarix.example", "mirror2.volarix.example"},
       missing,
       "the server answered 404 Not Found",
       "",
       true},
      {"an HTML page everywhere",
       {"mirror1.volarix.example", "mirror2.volarix.example"},
       missing,
       damaged,
       "html"},
      {"503 everywhere",
       {"mirror1.volarix.example", "mirror2.volarix.example"},
       missing,
       "the server answered 503 Service Unavailable",
       "status",
       true},
      {"cut short everywhere",
       {"mirror1.volarix.example", "mirror2.volarix.example"},
       missing,
       "",
       "truncate",
       true},
      {"a wrong file and a damaged archive",
       {"bad1.volarix.example", "damaged.volarix.example"},
       "",
       "no server could deliver it: bad1.volarix.example: " + sig + "; damaged.volarix.example: " + damaged},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    install_job.install_failed = 0;
    std::vector<std::string> faults{
        "--fault", "bad1.volarix.example=wrongentry", "--fault", "bad2.volarix.example=wrongentry",
        "--fault", "damaged.volarix.example=damage",  "--fault", "damaged2.volarix.example=damage"};
    if (*r.kind) faults.insert(faults.end(), {"--fault", "*/" + r.missing + "=" + r.kind});
    test_demo_mirror mirror(faults);
    plan(mirror, r.hosts);
    if (!r.missing.empty() && !*r.kind) {
      ASSERT_EQ(FILE_delete_file(mirror.product_dir() + "product/" + r.missing), 0);
    }
    ASSERT_EQ(run(30), 1);
    EXPECT_EQ(install_job.install_failed, 1);
    ASSERT_EQ(test_alerts().size(), 1u);
    const test_alert& alert = test_alerts()[0];
    EXPECT_EQ(alert.line1, r.never_arrived ? "The installer cannot download a file."
                                           : "The installer cannot extract a file.");
    EXPECT_EQ(alert.line3.rfind("Compressed File: http://", 0), 0u) << alert.line3;
    if (!r.error.empty()) {
      EXPECT_EQ(alert.line2, "Error: " + r.error);
    }
    if (!r.missing.empty()) {
      EXPECT_NE(alert.line3.find("/volarix/demo_10/" + r.missing + ".zip"), std::string::npos) << alert.line3;
      EXPECT_EQ(alert.line4, "Destination: " + install_path + r.missing);
    }
    std::set<std::string> leftovers;
    list_tree(download_folder, "", leftovers);
    EXPECT_TRUE(leftovers.empty()) << *leftovers.begin();
    for (size_t k = 0; k < net_mgr.connections.size(); ++k) net_mgr.end_exchange(static_cast<int>(k));
    net_mgr.resolved_hosts.clear();
    FILE_delete_dir_recursive(install_path);
    FILE_delete_dir_recursive(download_folder);
  }
}

// A server that never answers fails no file at once: its stream rests and
// tries again; asked in vain for three minutes, it fails every file still
// to come, and the install ends within four, told as a download that failed.
TEST_F(DemoInstallTest, AServerThatNeverAnswersRestsAndTriesAgain) {
  test_demo_mirror mirror({"--fault", "refuse.volarix.example=refuse"});
  plan(mirror, {"refuse.volarix.example"});
  int r = 0, tries = 0;
  ASSERT_TRUE(test_wait_until([&] {
    const float rest = stream_slots.empty() ? 0.0f : stream_slots[0].retry_time;
    if ((r = install_step()) != 0) return true;
    if (stream_slots[0].retry_time == rest) return false;
    ++tries;
    EXPECT_EQ(stream_slots[0].slot_error, "Server is not responding normally.");
    frame_clock = std::max(frame_clock, stream_slots[0].retry_time);
    return frame_clock > 300.0f;
  }));
  EXPECT_EQ(r, 1);
  EXPECT_GE(tries, 6);
  EXPECT_GE(frame_clock, 180.0f);
  EXPECT_LE(frame_clock, 240.0f);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "The installer cannot download a file.");
  EXPECT_EQ(install_job.install_failed, 1);
}

// A download folder that cannot be written ends the install at once, with
// its own error rather than a server's.
TEST_F(DemoInstallTest, ADownloadFolderThatCannotBeWrittenEndsTheInstallWithItsError) {
  test_demo_mirror mirror;
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example"});
  download_folder = dir_.write("download/not a folder", "") + "/";
  ASSERT_EQ(run(30), 1);
  EXPECT_EQ(install_job.install_failed, 1);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line2, "Error: " + error_text(ENOTDIR));
  for (const stream_slot& s : stream_slots) EXPECT_EQ(s.slot_error, "");
}

TEST_F(DemoInstallTest, CompletesWithOneMirrorRefusingAndAnotherTruncating) {
  test_demo_mirror mirror({"--fault", "refuse.volarix.example=refuse", "--fault", "short.volarix.example=truncate"});
  plan(mirror, {"refuse.volarix.example", "mirror1.volarix.example", "short.volarix.example"});
  ASSERT_EQ(run(120), 1);
  EXPECT_EQ(install_job.install_failed, 0);
  expect_installed();
  EXPECT_EQ(stream_slots[0].kb_done, 0.0f);
  EXPECT_EQ(stream_slots[0].slot_error, "Server is not responding normally.");
}

// Files are put in place on worker threads: a reset (Back, Cancel, quit)
// waits for them, so no half-written file or archive is left behind.
TEST_F(DemoInstallTest, AResetLeavesOnlyWholeFilesBehind) {
  test_demo_mirror mirror({"--bulk-files", "12", "--bulk-kb", "2048"});
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example", "mirror3.volarix.example"});
  // A finished download waits for the pool as "<stream>_<group>.zip".
  const std::string folder = download_folder;
  ASSERT_TRUE(test_wait_until([&] {
    install_step();
    std::set<std::string> names;
    list_tree(folder, "", names);
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find('_') != n.npos; });
  }));
  install_worker_reset();
  std::map<std::string, std::string> wanted;
  for (const install_group& g : install_groups) wanted[g.back().path] = g.back().sig_want;
  std::set<std::string> present, leftovers;
  list_tree(install_path, "", present);
  for (const std::string& f : present) {
    std::string sig;
    EXPECT_EQ(FILE_md5_of_file(install_path + f, sig), 0) << f;
    EXPECT_EQ(sig, wanted[f]) << f;
  }
  list_tree(download_folder, "", leftovers);
  EXPECT_TRUE(leftovers.empty()) << *leftovers.begin();
}

TEST_F(DemoInstallTest, ADeadMirrorCannotHoldTheInstallWhileTheClockStandsStill) {
  test_demo_mirror mirror({"--fault", "refuse.volarix.example=refuse"});
  plan(mirror, {"refuse.volarix.example", "mirror1.volarix.example"});
  // The frame clock never reaches the dead stream's retry time: the healthy
  // stream must take every group the dead one hands back, and the install
  // must end without waiting for the rest to be over.
  auto start = std::chrono::steady_clock::now();
  int r = 0;
  while ((r = install_step()) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
  }
  ASSERT_EQ(r, 1);
  EXPECT_EQ(frame_clock, 0.0f);
  EXPECT_EQ(install_job.install_failed, 0);
  expect_installed();
  EXPECT_EQ(stream_slots[0].kb_done, 0.0f);
  EXPECT_EQ(stream_slots[0].slot_error, "Server is not responding normally.");
  EXPECT_GT(stream_slots[0].retry_time, frame_clock);
  EXPECT_FLOAT_EQ(stream_slots[1].kb_done, total_download_kb);
}

// Hostile mirrors beside a healthy one: every file still arrives whole and
// verified, nothing else is written, and (where the fault is the mirror's
// way of closing) no transfer is even counted as failed.
TEST_F(DemoInstallTest, HostileMirrorsTable) {
  struct row {
    const char* fault;   // on the hostile mirror; a whole rule when it holds '='
    bool alone;          // the hostile mirror is the only server
    bool no_failures;    // no stream may record a failed transfer; else the log names the mirror failing
    const char* said = nullptr;  // in the log; with fails, the alert's reason
    bool fails = false;          // the install ends: no server can be reached
  } rows[] = {
      {"wrongentry", false, false},
      {"extraentry", false, false},
      {"damage", false, false},
      {"http10", true, true},
      {"trickle@1", false, true},
      {"huge", false, false},
      {"endless", false, false},
      {"proxypage@1", false, false, "(the server answered 403 Forbidden)"},  // on the smallest file
      {"gzip", false, false, "(the response is encoded (Content-Encoding: gzip)"},
      {"zipbomb:1", false, false, "(The downloaded file is too large"},
      // The proxy's refusal is that request's fault: the group is asked
      // again, and only a proxy that refuses every server for long ends the
      // install, within a minute and with its own reason.
      {"proxypage:407@1", false, true, "(the proxy answered 407 Proxy Authentication Required)"},
      {"proxypage:407", false, true, "The proxy refused "},
      {"proxypage:407", true, true, "Error: the proxy answered 407 Proxy Authentication Required", true},
      {"*=proxypage:407", false, true, "Error: the proxy answered 407 Proxy Authentication Required", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    SetUp();
    test_log_file log;
    const std::string rule = r.fault;
    test_demo_mirror mirror(
        {"--fault", rule.find('=') != std::string::npos ? rule : "bad.volarix.example=" + rule});
    std::vector<std::string> hosts{"bad.volarix.example"};
    if (!r.alone) hosts.push_back("mirror1.volarix.example");
    plan(mirror, hosts);
    // No temporary archive ever outgrows what its file may have.
    int64_t bound = 0, peak = 0;
    for (const install_group& g : install_groups)
      bound = std::max(bound, net_cap_of_kb(g.back().kb_download));
    ASSERT_EQ(run(60,
                  [&] {
                    std::vector<os_dir_entry> names;
                    os_list_dir(download_folder, names);
                    for (const os_dir_entry& e : names)
                      peak = std::max(peak, os_stat(download_folder + e.name).size);
                  }),
              1);
    EXPECT_LE(peak, bound);
    if (r.said) {
      const std::string text = !r.fails ? log.text() : test_alerts().empty() ? "" : test_alerts()[0].line2;
      EXPECT_NE(text.find(r.said), std::string::npos);
    }
    EXPECT_EQ(install_job.install_failed, r.fails ? 1 : 0);
    if (r.fails) {
      EXPECT_EQ(log.text().find("/demo_10/ failed "), std::string::npos) << "no server is blamed";
      EXPECT_LT(frame_clock, 60.0f) << "no stream rested as after a silent server";
      install_job.install_failed = 0;
      net_mgr.resolved_hosts.clear();
      FILE_delete_dir_recursive(install_path);
      FILE_delete_dir_recursive(download_folder);
      continue;
    }
    EXPECT_EQ(log.text().find("Server bad.volarix.example/volarix/demo_10/ failed ") != std::string::npos,
              !r.no_failures);
    expect_installed();
    EXPECT_EQ(test_read_file(install_path + "Volarix.exe").find("planted"), std::string::npos);
    if (r.no_failures) {
      // Only a proxy's refusal leaves a note, on the stream it refused.
      for (size_t k = 0; k < stream_slots.size(); ++k)
        EXPECT_EQ(stream_slots[k].slot_error, k == 0 && rule.find(":407") != rule.npos
                                                  ? "the proxy answered 407 Proxy Authentication Required"
                                                  : "");
    }
    // Installed and credited once.
    EXPECT_FLOAT_EQ(kb_done, total_download_kb);
    for (size_t k = 0; k < net_mgr.connections.size(); ++k) net_mgr.end_exchange(static_cast<int>(k));
    net_mgr.resolved_hosts.clear();
    FILE_delete_dir_recursive(install_path);
    FILE_delete_dir_recursive(download_folder);
  }
}

// A proxy that refuses some requests: the file is asked again, from any
// server, and the install ends whole, byte for byte; one that keeps refusing
// the only server left for a file ends it, naming what every server did by
// host within the alert's rows (measured with the font) in every language,
// and every server whole in the log.
TEST_F(DemoInstallTest, ProxyRefusalsTable) {
  const std::string m1 = "mirror1.volarix.example", m2 = "mirror2.volarix.example",
                    bad = "bad.volarix.example", d1 = "damaged.volarix.example",
                    d2 = "damaged2.volarix.example";
  const std::vector<std::string> none{d1 + "=damage", d2 + "=damage", bad + "=proxypage:407"};
  struct row {
    std::vector<std::string> hosts, faults;
    std::string alert = {};  // the install ends with this reason (any, "*"); empty: it ends whole
    int lang = LANG_english;
  } rows[] = {
      {{m1}, {"*=proxypage:407%2"}},
      {{m1, m2, "mirror3.volarix.example"}, {"*=proxypage:407%2"}},
      {{bad, m1}, {bad + "=proxypage:407", m1 + "=proxypage:407%2"}},
      {{d1, d2, bad},
       none,
       "Error: no server could deliver it: " + d1 + " and 1 more: the server's archive is damaged; " + bad +
           ": the proxy answered 407 Proxy Authentication Required"},
      // French sets a space before ':' and ';', its own separators too.
      {{d1, d2, bad},
       none,
       "Erreur : aucun serveur n’a pu le fournir : " + d1 +
           " et 1 de plus : l’archive du serveur est endommagée ; " + bad +
           " : le proxy a répondu 407 Proxy Authentication Required",
       LANG_french},
      {{d1, d2, bad}, none, "*", LANG_german},
      {{d1, d2, bad}, none, "*", LANG_russian},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.faults.back() + " " + std::to_string(r.lang));
    SetUp();
    install_job.install_failed = 0;
    shell_services s;
    LANG_install_services(s);
    s.alert = [](int, const std::string&, const std::string& l2, const std::string&, const std::string&, int,
                 const char*, int) {
      test_alerts().push_back({0, "", l2, "", "", 0, "", 0});
    };
    s.alert_fits = hl_alert_fits;
    set_shell_services(s);
    if (r.lang != LANG_english) LANG_load(r.lang);
    ui_state.lang_index = r.lang;
    OGL_font_reload(2);
    test_log_file log;
    std::vector<std::string> args;
    for (const std::string& f : r.faults) args.insert(args.end(), {"--fault", f});
    test_demo_mirror mirror(args);
    plan(mirror, r.hosts);
    ASSERT_EQ(run(60), 1);
    EXPECT_EQ(install_job.install_failed, r.alert.empty() ? 0 : 1);
    const std::string line = test_alerts().empty() ? "" : test_alerts()[0].line2;
    EXPECT_TRUE(r.alert == "*" || line == r.alert) << line;
    if (r.alert.empty()) {
      expect_installed();
    } else {
      EXPECT_TRUE(hl_alert_fits(line) && line.find("/volarix/") == std::string::npos) << line;
      EXPECT_NE(line.find(bad), std::string::npos) << line;
      // A host the line has no room for is counted there and named in the log.
      for (const std::string& h : r.hosts)
        EXPECT_NE(log.text().find(h + "/volarix/demo_10/"), std::string::npos) << h;
    }
    LANG_reset_english();
    for (size_t k = 0; k < net_mgr.connections.size(); ++k) net_mgr.end_exchange(static_cast<int>(k));
    net_mgr.resolved_hosts.clear();
    FILE_delete_dir_recursive(install_path);
    FILE_delete_dir_recursive(download_folder);
  }
  ui_state.lang_index = LANG_english;
  OGL_font_reload(2);
}

// A Global Scenery file is served bare and copied into place: a copy with
// one byte changed, at its own length, is refused like a damaged archive.
// Sent so by the first mirror asked, it comes right from the other; sent so
// by every mirror, the install ends with the signature reason and no file.
TEST_F(DemoInstallTest, ABareFileWithOneByteChanged) {
  const std::string tile = "Global Scenery/+40-080.dsf", sig = error_text(FILE_err_signature);
  const struct {
    const char* mirrors;  // which mirrors change the byte: a fault rule's count
    bool fails;
  } rows[] = {{"@1", false}, {"", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mirrors);
    SetUp();
    install_job.install_failed = 0;
    test_log_file log;
    test_demo_mirror mirror({"--fault", "*/" + tile + "=flip" + r.mirrors});
    plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example"});
    ASSERT_EQ(run(60), 1);
    EXPECT_NE(log.text().find(" failed " + tile + " (" + sig + ")"), std::string::npos) << log.text();
    EXPECT_EQ(install_job.install_failed, r.fails ? 1 : 0);
    if (r.fails) {
      ASSERT_EQ(test_alerts().size(), 1u);
      EXPECT_EQ(test_alerts()[0].line2, "Error: " + sig);
      EXPECT_FALSE(FILE_exists(install_path + tile));
    } else {
      EXPECT_TRUE(test_alerts().empty());
      expect_installed();
    }
    for (size_t k = 0; k < net_mgr.connections.size(); ++k) net_mgr.end_exchange(static_cast<int>(k));
    net_mgr.resolved_hosts.clear();
    FILE_delete_dir_recursive(install_path);
    FILE_delete_dir_recursive(download_folder);
  }
}

// A group handed back after the healthy stream has run out of groups: the
// healthy stream takes it; the frame clock moves so the rest never ends.
TEST_F(DemoInstallTest, AGroupHandedBackAfterTheHealthyStreamRanOutIsTaken) {
  test_demo_mirror mirror({"--fault", "late.volarix.example=stall@1"});
  plan(mirror, {"late.volarix.example", "mirror1.volarix.example"});
  // The clock stands still until the healthy stream has nothing left, then
  // jumps past the stall rule: the stalled stream gives its group back and
  // rests 30 s, which the clock never reaches.
  auto start = std::chrono::steady_clock::now();
  int r = 0;
  while ((r = install_step()) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    if (frame_clock == 0.0f && stream_slots.size() == 2 && stream_slots[1].group >= install_groups.size())
      frame_clock = 241.0f;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(r, 1);
  EXPECT_LT(frame_clock, stream_slots[0].retry_time);
  expect_installed();
}

// A mirror that trickles a byte a second: once the healthy stream is out of
// groups it fetches the same file; the first to finish wins, the trickling
// exchange ends, and the file is installed and credited once.
TEST_F(DemoInstallTest, AnIdleStreamFetchesATricklingStreamsFileAndTheFirstToFinishWins) {
  test_demo_mirror mirror({"--fault", "slow.volarix.example=trickle"});
  plan(mirror, {"slow.volarix.example", "mirror1.volarix.example"});
  // The clock stands still while the healthy stream works, then moves well
  // past any deadline the healthy rate gives, yet short of the stall rule.
  uint32_t slow_group = 0;
  int r = 0;
  ASSERT_TRUE(test_wait_until([&] {
    r = install_step();
    if (frame_clock == 0.0f && stream_slots.size() == 2 && stream_slots[1].group >= install_groups.size()) {
      slow_group = stream_slots[0].group;
      frame_clock = 20.0f;
    }
    return r != 0;
  }, 30.0));
  ASSERT_EQ(r, 1);
  EXPECT_EQ(frame_clock, 20.0f);
  EXPECT_EQ(install_job.install_failed, 0);
  expect_installed();
  ASSERT_LT(slow_group, install_groups.size());
  EXPECT_EQ(install_groups[slow_group].back().current, 1);
  EXPECT_EQ(net_mgr.connections[install_stream_of_server(0)], nullptr);
  EXPECT_EQ(stream_slots[0].kb_done, 0.0f);
  EXPECT_EQ(stream_slots[0].slot_error, "");
  EXPECT_FLOAT_EQ(stream_slots[1].kb_done, total_download_kb);
  EXPECT_FLOAT_EQ(kb_done, total_download_kb);
  EXPECT_FLOAT_EQ(installed_kb_done, total_installed_kb);
}

// An idle stream may fetch a slow stream's file too: the biggest file comes
// slowly from every mirror. at_help runs once one stream is out of groups
// and the other still fetches, with the idle one and the group, just before
// the clock moves far enough for a helper to start. The install must end
// whole with the slow stream's own copy at worst.
void help_a_slow_stream(DemoInstallTest& t, const std::function<void(size_t, uint32_t)>& at_help) {
  test_demo_mirror mirror({"--fault", "*/Resources/data/demo.dat=slow:50000"});
  t.plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example"});
  bool moved = false;
  int r = 0;
  ASSERT_TRUE(test_wait_until(
      [&] {
        r = install_step();
        const size_t groups = install_groups.size();
        for (size_t idle = 0; idle < 2 && !moved && stream_slots.size() == 2; ++idle) {
          const stream_slot &i = stream_slots[idle], &slow = stream_slots[1 - idle];
          // The idle stream's rate is known once a file of its is in place.
          if (i.group < groups || i.kb_done <= 0.0f || slow.free || slow.group >= groups) continue;
          moved = true;
          at_help(idle, slow.group);
          frame_clock = 20.0f;
        }
        return r != 0;
      },
      60.0));
  ASSERT_TRUE(moved) << "the slow file came before the others";
  EXPECT_EQ(r, 1);
  EXPECT_EQ(install_job.install_failed, 0);
}

// A second copy with no room beside the first is never started.
TEST_F(DemoInstallTest, NoHelperWithoutRoomForASecondCopy) {
  if (mount("tmpfs", download_folder.c_str(), "tmpfs", 0, "size=64m") != 0)
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  test_log_file log;
  help_a_slow_stream(*this, [&](size_t, uint32_t group) {
    uint64_t total = 0, free = 0;
    ASSERT_EQ(os_free_space(download_folder, free, total), 0);
    // Room for the first copy whole, not for a second one beside it.
    const uint64_t size =
        total - free + uint64_t(net_cap_of_kb(install_groups[group].back().kb_download)) + 4096;
    const std::string opts = "size=" + std::to_string(size);
    ASSERT_EQ(mount("tmpfs", download_folder.c_str(), "tmpfs", MS_REMOUNT, opts.c_str()), 0);
  });
  expect_installed();
  EXPECT_EQ(log.text().find("is well behind"), std::string::npos);
  umount2(download_folder.c_str(), MNT_DETACH);
}

// The helper's copy cannot be written (a folder stands at its name): only
// the helper ends; the slow stream's fetch goes on and the install ends whole.
TEST_F(DemoInstallTest, AHelpersLocalFailureEndsOnlyTheHelper) {
  test_log_file log;
  std::string blocked;
  help_a_slow_stream(*this, [&](size_t idle, uint32_t group) {
    blocked = download_folder + std::to_string(idle) + archive_suffix(group) + "/";
    test_make_dirs(blocked);
  });
  EXPECT_NE(log.text().find("is well behind"), std::string::npos);
  EXPECT_NE(log.text().find(" stopped fetching group "), std::string::npos);
  FILE_delete_dir_recursive(blocked);
  expect_installed();
}

// Descriptors run out (the soft limit lowered in a child): streams and
// extractions wait for one; no server is blamed and the install ends whole.
TEST_F(DemoInstallTest, RunningOutOfDescriptorsOnlyWaits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory)
  // and report a false fault when none is left.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  test_demo_mirror mirror;
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example", "mirror3.volarix.example",
                "mirror4.volarix.example", "mirror5.volarix.example", "mirror6.volarix.example"});
  test_log_file log;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Every slot below the highest open descriptor filled, and six above:
    // as many as the six streams' sockets, a little more than one
    // extraction takes.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
      if (fcntl(fd, F_GETFD) >= 0) highest = fd;
    int top;
    do top = open("/dev/null", O_RDONLY | O_CLOEXEC);
    while (top >= 0 && top < highest);
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = static_cast<rlim_t>(std::max(top, highest)) + 1 + 6;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(20);
    // The clock follows the real one: a waiting task is due a second later.
    const auto start = std::chrono::steady_clock::now();
    int r = 0;
    while ((r = install_step()) == 0 && frame_clock < 60.0f) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame_clock = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    }
    if (r != 1 || install_job.install_failed) _exit(21);
    expect_installed();
    if (::testing::Test::HasFailure()) _exit(22);
    const std::string text = log.text();
    if (text.find("GetOSErr   =24") == std::string::npos && text.find("result=24.") == std::string::npos)
      _exit(23);  // no shortage met: the limit proves nothing
    if (text.find("/demo_10/ failed ") != std::string::npos) _exit(24);  // a server blamed
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(DemoInstallTest, UpdatesAnOlderCopyAndDeletesWhatIsGone) {
  test_demo_mirror mirror;
  // An older copy: the previous readme and the plugin that is now gone.
  dir_.write("Volarix 10/Resources/text/readme.txt",
             test_read_file(mirror.product_dir() + "old_versions/1/Resources/text/readme.txt"));
  dir_.write("Volarix 10/Resources/plugins/old_plugin.xpl",
             test_read_file(mirror.product_dir() + "old_versions/0/Resources/plugins/old_plugin.xpl"));
  plan(mirror, {"mirror1.volarix.example", "mirror2.volarix.example"});
  int deletions = 0;
  for (const install_group& g : install_groups) deletions += g.back().delete_;
  EXPECT_EQ(deletions, 1);
  ASSERT_EQ(run(60), 1);
  expect_installed();
  // The plugin's folder went empty and was removed.
  EXPECT_FALSE(os_stat(install_path + "Resources/plugins").exists);
}

}  // namespace
