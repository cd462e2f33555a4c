// The server list as the lookup server sends it, and the server options.
#include "engine/install_job.h"
#include "installer/server_check.h"

#include <gtest/gtest.h>

#include "engine/net_manager.h"
#include "installer/wizard.h"
#include "scripted_server.h"
#include "ui/hl_event.h"

#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/cmdline.h"
#include "platform/deployment.h"
#include "platform/error_text.h"
#include "test_support.h"

namespace {

class ServerList : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    server_list.clear();
    directory_prefix = "Not Yet Scanned";
    install_job.beta_wanted = 0;
    cmdline_options.clear();
    test_alerts().clear();
    test_shell_opens().clear();
    quit_requested = 0;
    frame_clock = 0;
    net_mgr.reset();
    server_check_reset();
    install_job.server_check_state = check_fetch_directory;
    install_job.directory_server = 0;
    download_folder.clear();
  }
  static int read(const std::string& body) { return read_server_list_body(body.data(), body.data() + body.size()); }
  static std::string paths() {
    std::string out;
    for (const server_record& s : server_list) out += s.host + "|" + s.path + "|" + s.extra + ";";
    return out;
  }
};

struct list_case {
  const char* name;
  int beta;
  const char* body;
  const char* servers;
};

TEST_F(ServerList, EntriesAsTheScannerReadsThem) {
  const list_case cases[] = {
      {"final then server", 0, "FINAL rel10\nSERVER a.example\n/demo/\nx\n", "a.example|/demo/rel10/|x;"},
      {"beta chosen", 1, "FINAL rel\nBETA beta10\nSERVER a.example\n/d/\nx\n", "a.example|/d/beta10/|x;"},
      {"final after servers", 0, "SERVER a.example\n/d/\nx\nFINAL late\n", "a.example|/d/Not Yet Scanned/|x;"},
      {"blanks and empty lines", 0, "  FINAL  r \r\n\r\n  SERVER a.example\r\n\n  /p/\n\n third  \n",
       "a.example|/p/r /|third  ;"},
      {"end of list", 0, "SERVER a.example\n/d/\nx\nENDOFLIST\nSERVER b.example\n/d/\ny\n",
       "a.example|/d/Not Yet Scanned/|x;"},
      {"keyword must stand alone", 0, "SERVERS a.example\n/d/\nx\n", ""},
      {"unsafe hosts skipped", 0, "SERVER a b\n/d/\nx\nSERVER a/b\n/d/\nx\nSERVER c.example\nd/\nx\n", ""},
      {"unknown lines", 0, "# note\nHELLO\nSERVER a.example\n/d/\nx", "a.example|/d/Not Yet Scanned/|x;"},
  };
  for (const list_case& c : cases) {
    reset();
    install_job.beta_wanted = c.beta;
    EXPECT_EQ(read(c.body), 0) << c.name;
    EXPECT_EQ(paths(), c.servers) << c.name;
  }
}

TEST_F(ServerList, NewerInstallerStopsTheReadingAndOpensOnlyWebPages) {
  const struct {
    const char* line;
    int stops;
    const char* opened;
  } cases[] = {
      {"INS_VERSION 30201 x http://a.example/new\n", 0, ""},
      {"INS_VERSION 30202 x http://a.example/new\n", 1, "http://a.example/new"},
      {"INS_VERSION +40000 x https://a.example/n extra words\n", 1, "https://a.example/n"},
      {"INS_VERSION 40000 x file:///etc/passwd\n", 1, "http://www.volarix.example/demo/"},
      {"INS_VERSION 4x000 x http://a.example/\n", 0, ""},
      {"INS_VERSION 99999999999 x http://a.example/\n", 0, ""},
  };
  for (const auto& c : cases) {
    reset();
    EXPECT_EQ(read(std::string(c.line) + "SERVER s.example\n/d/\nx\n"), c.stops) << c.line;
    EXPECT_EQ(server_list.empty(), c.stops == 1) << c.line;
    EXPECT_EQ(test_shell_opens().empty() ? "" : test_shell_opens().back(), std::string(c.opened)) << c.line;
  }
}

TEST_F(ServerList, OptionsChangeTheListInTheirOrder) {
  read("FINAL rel\nSERVER a.example\n/d/\nx\nSERVER b.example\n/e/\ny\n");
  cmdline_options["--install_name"] = "mine";
  cmdline_options["--add_server"] = "c.example/f/";
  cmdline_options["--server_clone"] = "2";
  apply_server_options();
  EXPECT_EQ(paths(),
            "a.example|/d/rel/|x;b.example|/e/rel/|y;c.example|/f/mine/|c.example/f/;a.example|/d/rel/|x;"
            "a.example|/d/rel/|x;");
  EXPECT_EQ(directory_prefix, "mine");

  cmdline_options.clear();
  cmdline_options["--server"] = "only.example/g/";
  apply_server_options();
  EXPECT_EQ(paths(), "only.example|/g/mine/|only.example/g/;");
}

TEST_F(ServerList, OptionsThatNameNothingAreIgnored) {
  const char* bad[] = {"noslash", "/leading", "a b/c/"};
  for (const char* value : bad) {
    server_record r;
    EXPECT_FALSE(server_from_option(value, r)) << value;
  }
  cmdline_options["--server_clone"] = "3";
  apply_server_options();  // nothing to copy
  EXPECT_TRUE(server_list.empty());
  server_list.push_back({"a.example", "/d/", ""});
  cmdline_options["--server_clone"] = "100000";
  apply_server_options();
  EXPECT_EQ(server_list.size(), 65u);
}

// The directory archive fetched from mirror1 through the mirror's proxy
// into folder.
void fetch_from_mirror1(test_demo_mirror& mirror, test_temp_dir& folder) {
  download_folder = folder.path();
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = mirror.port();
  server_list = {{"mirror1.volarix.example", "/volarix/demo_10/", ""}};
}

// The directory archive gives up its directory file and nothing else: an
// entry planted beside it stays in the archive.
TEST(DirectoryArchive, OnlyTheDirectoryFileComesOut) {
  test_demo_mirror mirror({"--fault", "mirror1.volarix.example=extraentry"});
  test_temp_dir folder;
  fetch_from_mirror1(mirror, folder);
  test_wait_until([] {
    check_servers_step();
    return install_job.server_check_state != check_fetch_directory || !test_alerts().empty();
  });
  EXPECT_TRUE(test_alerts().empty());
  EXPECT_TRUE(FILE_exists(folder.path() + "directory.txt"));
  EXPECT_FALSE(FILE_exists(folder.path() + "Volarix.exe"));
}

// A directory file larger than any real one: one alert that says so, and
// the next server, whose archive is good, is asked.
TEST(DirectoryArchive, ATooLargeDirectoryFileSendsTheCheckToTheNextServer) {
  test_demo_mirror mirror({"--fault", "mirror1.volarix.example=zipbomb:65"});
  test_temp_dir folder;
  fetch_from_mirror1(mirror, folder);
  server_list.push_back({"mirror2.volarix.example", "/volarix/demo_10/", ""});
  install_job.server_check_state = check_fetch_directory;
  test_alerts().clear();
  EXPECT_TRUE(test_wait_until([] {
    check_servers_step();
    frame_clock = std::max(frame_clock, check_servers_retry_due());
    return install_job.server_check_state != check_fetch_directory;
  }));
  EXPECT_EQ(install_job.server_check_state, check_read_directory);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_NE(test_alerts()[0].line2.find(error_text(err_zip_too_large)), std::string::npos);
  EXPECT_TRUE(FILE_exists(folder.path() + "directory.txt"));
  install_job.server_check_state = check_fetch_directory;
  frame_clock = 0;
  server_check_reset();
  net_mgr.reset();
  download_folder.clear();
}

}  // namespace

namespace {

// A failed lookup (the proxy closes every connection) leaves the check
// waiting for its paced retry: the page rests until then, each second of
// its countdown falls due and shows, and it runs again at the retry.
TEST_F(ServerList, AFailedLookupRestsThePageUntilItsRetryIsDue) {
  test_temp_dir dir;
  download_folder = dir.path();
  scripted_server proxy;
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = proxy.port();
  current_page = last_page = page_check_servers;
  EXPECT_EQ(wizard_busy(), hl_page_runs) << "asking the lookup server";
  EXPECT_TRUE(test_wait_until([] { return check_servers_step(), check_servers_retry_due() >= 0; }, 10.0));
  EXPECT_EQ(wizard_busy(), hl_page_rests);
  // The last second shows the failure without a countdown.
  for (const auto& [ends, countdown] : {std::pair{"in 1 second.", true}, {".", false}, {"", false}}) {
    const float step = wizard_due() + 0.002f - frame_clock;  // a frame's slack past the due
    EXPECT_TRUE(step > 0.0f && step <= 1.002f) << step;
    frame_clock += step;
    if (!*ends) break;
    page_content page;
    page_check_servers(0, &page);
    EXPECT_TRUE(page.text.ends_with(ends)) << page.text;
    EXPECT_EQ(page.text.find("Will retry") != std::string::npos, countdown) << page.text;
  }
  EXPECT_EQ(wizard_busy(), hl_page_runs) << "the retry is due";
  frame_clock = 0;
  net_mgr.reset();
  server_check_reset();
  wizard_reset();
  download_folder.clear();
}

// While its transfer waits for the server's bytes the page rests: only
// bytes, or the exchange stalling out, change it.
TEST_F(ServerList, ASilentLookupServerRestsThePageUntilItStallsOut) {
  test_temp_dir dir;
  download_folder = dir.path();
  scripted_server proxy;
  proxy.on_connection().expect_request().hold();
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = proxy.port();
  current_page = last_page = page_check_servers;
  EXPECT_EQ(wizard_busy(), hl_page_runs) << "before the request";
  EXPECT_TRUE(test_wait_until([&] { return check_servers_step(), proxy.requests().size() == 1; }, 10.0));
  check_servers_step();
  EXPECT_EQ(wizard_busy(), hl_page_rests);
  EXPECT_NEAR(wizard_due(), frame_clock + 240.0f, 1.0f);
  net_mgr.reset();
  server_check_reset();
  wizard_reset();
  download_folder.clear();
}

}  // namespace

namespace {

std::string page_text() {
  page_content page;
  page_check_servers(0, &page);
  return page.text;
}

bool fail_once() {
  return test_wait_until([] { return check_servers_step(), check_servers_retry_due() >= 0; }, 10.0);
}

// While the check waits it names the server, its reason and the seconds
// left, however often it failed; only the unusable directory file, which
// nothing moves on from, says there is a problem.
TEST_F(ServerList, WaitingForARetryTellsWhoFailedAndWhen) {
  test_temp_dir dir;
  download_folder = dir.path();
  scripted_server proxy;  // closes every connection
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = proxy.port();
  const std::string lead = std::string(VLX_LOOKUP_HOST) + ": ";
  for (int wait : {2, 4, 8, 16, 30, 30}) {
    ASSERT_TRUE(fail_once()) << wait;
    const float due = frame_clock + float(wait);
    for (const auto& [left, unit] : {std::pair{float(wait), " seconds."}, {1.5f, " second."}}) {
      frame_clock = due - left;
      const std::string text = page_text(), end = ".  Will retry in " + std::to_string(int(left)) + unit;
      EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
      EXPECT_TRUE(text.ends_with(end) && text.size() > lead.size() + end.size() + 1) << text;
    }
    frame_clock = due;
  }
  server_list = {{"a.example", "/d/", ""}};
  install_job.server_check_state = check_directory_unusable;
  EXPECT_EQ(page_text(), "There was a problem reading information from the servers.");
}

// What no retry of the same request mends: a download folder that cannot be
// written is named with its own error and blames no server; a proxy that
// refuses the lookup stops the check until the user comes back, one that
// refuses a server sends it to the next; a directory server too slow for a
// window gives way to another neither cut nor failed, while there is one.
TEST_F(ServerList, FailuresNoRetryMends) {
  test_temp_dir dir;
  dir.write("plain", "x");  // no folder is made below a file, not even by root
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n",
                    proxy_no = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
  const struct {
    std::string response, folder;
    size_t servers;
    float later;  // the frame clock when the page is read
    std::string says;
    int server;
    int windows = 1;         // answers awaited, each followed by later (of the floor: from the next server)
    std::string first = "";  // the first server's answer, when not the response
  } rows[] = {
      {ok, "plain/", 0, 0, dir.path() + "plain/: " + error_text(ENOTDIR), 0},
      {ok, "plain/", 2, 0, dir.path() + "plain/: " + error_text(ENOTDIR), 0},
      {proxy_no, "", 0, 999, ": the proxy answered 407 Proxy Authentication Required.\n\n", 0, 2},
      {proxy_no, "", 2, 0, "a.example: the proxy answered 407 Proxy Authentication Required.  Will", 1},
      {proxy_no, "", 0, 0, VLX_LOOKUP_HOST ": the proxy answered 407 Proxy Authentication Required.  Will",
       0},
      {ok + "abc", "", 2, 31, "a.example: Server sends too slowly", 1},  // a window of the rate floor
      // Alone, a slow request is asked again once; a second one is the line's speed.
      {ok + "abc", "", 1, 31, "a.example: Server sends too slowly", 0},
      {ok + "abc", "", 1, 31, "from a.example.", 0, 2},
      {ok + std::string(30 * 1024, 'x'), "", 2, 31, "from a.example.", 0},
      {ok + "abc", "", 2, 31, "from b.example.", 1, 3},  // every server trickles: the last one asked goes on
      // A whole archive below the floor is judged by time too; one whose rest comes within a window goes on.
      {"HTTP/1.1 200 OK\r\nContent-Length: 28000\r\n\r\nabc", "", 2, 31, "a.example: Server sends too", 1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 700\r\n\r\nabc", "", 3, 31, "a.example: Server sends too", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + std::string(25000, 'x'), "", 2, 31, "from a.", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 28672\r\n\r\n" + std::string(27000, 'x'), "", 2, 31, "from a.", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 700\r\n\r\nabc", "", 1, 31, "from a.example.", 0, 2},
      // A server that failed once is asked again beside a slow one, which is
      // not cut for it.
      {"HTTP/1.1 200 OK\r\nContent-Length: 73000\r\n\r\n" + std::string(24000, 'x'), "", 2, 31,
       "from b.example.", 1, 2, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"},
  };
  // Several draws a row: a rule above the random choice holds whatever it draws.
  for (const auto& r : rows)
    for (unsigned draw : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(r.says + " draw " + std::to_string(draw));
      scripted_server proxy;
      // Each body waits for a step after its request: the one that started the floor's window.
      for (int i = 0; i <= r.windows; ++i) {
        const std::string& a = i == 0 && !r.first.empty() ? r.first : r.response;
        const size_t head = a.find("\r\n\r\n") + 4;
        proxy.on_connection().expect_request().send(a.substr(0, head)).gate().send(a.substr(head)).hold();
      }
      reset();
      std::srand(draw);
      net_mgr.proxy_host = "127.0.0.1";
      net_mgr.proxy_port = proxy.port();
      download_folder = dir.path() + r.folder;
      for (size_t i = 0; i < r.servers; ++i)
        server_list.push_back({std::string(1, 'a' + i) + ".example", "/d/", ""});
      const int64_t body = static_cast<int64_t>(r.response.size() - r.response.find("\r\n\r\n") - 4);
      size_t opened = 0;  // gates opened, each after a step that followed its request
      for (int w = 0; w < r.windows; ++w) {
        if (w) check_servers_step(), frame_clock = std::max(frame_clock, check_servers_retry_due());
        ASSERT_TRUE(test_wait_until([&] {
          check_servers_step();
          if (proxy.requests().size() > opened) ++opened, proxy.open_gate();
          const net_connection* c = net_mgr.connections.size() > 1 ? net_mgr.connections[1] : nullptr;
          return check_servers_idle() || (c && c->headers_done && c->received_length == body);
        }));
        frame_clock += r.later;
      }
      EXPECT_NE(page_text().find(r.says), std::string::npos) << page_text();
      if (r.server >= 0) EXPECT_EQ(install_job.directory_server, r.server);
      else EXPECT_NE(install_job.directory_server, 0);  // one of the others, at random
      if (page_text().find("stopped asking") == std::string::npos) continue;
      // Back on the page, the proxy is asked again (and may refuse again).
      const size_t asked = proxy.requests().size();
      page_content page;
      page_check_servers(1, &page);
      EXPECT_TRUE(test_wait_until([&] { return check_servers_step(), proxy.requests().size() > asked; }));
    }
}

// A proxy that refuses one server, or some requests, lets the check through;
// only one that refused the lookup, or every server, for 30 s stops it.
// Coming back to the page, or new proxy settings, ask again.
TEST_F(ServerList, OnlyAProxyRefusingEveryServerStopsTheCheck) {
  const std::string m1 = "mirror1.volarix.example", m2 = "mirror2.volarix.example", no = "=proxypage:407";
  const std::string lookup = VLX_LOOKUP_HOST;
  // The servers listed, the faults, and how the page begins once stopped ("" passes).
  const struct {
    std::vector<std::string> mirrors, faults;
    std::string stop;
  } rows[] = {
      {{m1, m2}, {m1 + no}, ""},
      {{m1, m2}, {"*" + no + "%2"}, ""},  // the lookup is the first request
      {{m1, m2}, {m1 + no, m2 + no}, "mirror"},
      {{m1, m2}, {lookup + no}, lookup},
      {{m1, m2}, {"*" + no}, lookup},
      {{m1, m2}, {"*" + no + "@1"}, ""},
      {{m1}, {"*" + no + "%2"}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.faults[0]);
    reset();
    std::vector<std::string> args;
    for (const std::string& m : r.mirrors) args.insert(args.end(), {"--mirror", m});
    for (const std::string& f : r.faults) args.insert(args.end(), {"--fault", f});
    test_demo_mirror mirror(args);
    test_temp_dir dir;
    test_log_file log;
    fetch_from_mirror1(mirror, dir);
    server_list.clear();
    size_t refusals = 0;  // the proxy's refusals logged so far
    for (int visit = 0; visit < (r.stop.empty() ? 1 : 3); ++visit) {
      page_content page;
      if (visit == 1) page_check_servers(1, &page);      // back on the page
      if (visit == 2) net_mgr.proxy_host = "localhost";  // new proxy settings
      const float start = frame_clock;
      ASSERT_TRUE(test_wait_until([] {
        check_servers_step();
        frame_clock = std::max(frame_clock, check_servers_retry_due());
        return (check_servers_idle() && check_servers_retry_due() < 0) ||
               install_job.server_check_state != check_fetch_directory;
      }));
      EXPECT_EQ(install_job.server_check_state,
                r.stop.empty() ? check_read_directory : check_fetch_directory);
      const std::string text = page_text();
      EXPECT_EQ(text.rfind(r.stop, 0), 0u) << text;
      if (r.stop.empty()) continue;
      EXPECT_GE(frame_clock - start, 30.0f) << "refused for 30 s, visit " << visit;
      EXPECT_NE(text.find(": the proxy answered 407 Proxy Authentication Required.\n\n"), std::string::npos);
      size_t n = 0;
      for (size_t at = 0; (at = log.text().find("the proxy answered 407", at)) != std::string::npos; ++at)
        ++n;
      EXPECT_GT(n, refusals) << "asked again, visit " << visit;
      refusals = n;
    }
  }
}

}  // namespace
