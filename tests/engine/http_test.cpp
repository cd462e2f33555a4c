// The HTTP client against the scripted loopback server: exact request
// bytes, response framing, keep-alive, proxy, authorization and stalls.
//
//   Request bytes
//   Response framing
//   Download manager
#include "engine/net_manager.h"
#include "engine/install_worker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "os/os_socket.h"
#include "platform/FILE_globals.h"
#include "platform/FILE_ops.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_threadpool.h"
#include "platform/PCSBSocket.h"
#include "platform/deployment.h"
#include "platform/pref.h"
#include "platform/error_text.h"
#include "scripted_server.h"
#include "test_support.h"

namespace {
// Loopback in network byte order, the form in which connections and cached addresses hold it.
const uint32_t loopback = htonl(INADDR_LOOPBACK);
// The exact User-agent value the manager sends, compared byte for byte below.
const std::string agent = "Installer-IBM/Volarix Web Demo Installer 3.02r2";

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A 200 response whose Content-Length matches body, with any extra header lines placed before that
// header.
std::string ok_response(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One millisecond between the frames of a bounded run.
void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Pumps a connection until it is done or failed (or the time is up).
void pump_until_settled(net_connection& c) {
  test_wait_until([&] {
    c.pump();
    return c.IsDone() || c.IsErr();
  });
}

// A multimap keeps headers sorted by name, which fixes their order in the request bytes.
std::multimap<std::string, std::string> hdrs(const std::string& host) {
  return {{"Host", host}, {"User-agent", "U"}};
}

// Every test logs into its own file and starts at frame time 0.
class http_test : public ::testing::Test {
 protected:
  // The stall checks read frame_clock, which the tests set by hand; starting at 0 lets a test show
  // that no time passed.
  void SetUp() override {
    frame_clock = 0.0f;
    test_alerts().clear();
  }
  test_temp_dir dir;
  test_log_file log_file;
};

// A manager that reaches every host through the scripted server as proxy.
class net_check_test : public http_test {
 protected:
  // Every host is reached through the scripted server as proxy, so the names in these tests need
  // no real address.
  void SetUp() override {
    http_test::SetUp();
    mgr.proxy_host = "127.0.0.1";
    mgr.proxy_port = srv.port();
  }
  void TearDown() override {
    // The manager's connections are deleted here and their slots nulled before the server stops.
    for (auto*& c : mgr.connections) {
      delete c;
      c = nullptr;
    }
    srv.stop();
    http_test::TearDown();
  }
  // Calls net_check with fresh copies once per "frame" until it answers
  // (or the time is up); with frames > 0, for that many frames at most.
  int run(int stream, const std::string& host, const std::string& path, const std::string& file,
          int frames = 0, int64_t cap = net_unbounded) {
    // Fresh copies for every frame keep each call's host and path the same even if net_check
    // changes the strings it is given.
    int r = net_working;
    auto frame = [&] {
      std::string h = host, p = path;
      r = mgr.net_check(stream, h, p, file, cap);
      return r != net_working;
    };
    // Without a frame count, run polls until an answer or the wait's time limit; with one, it
    // stops after that many calls, 1 ms apart, and may return net_working.
    if (frames <= 0) {
      test_wait_until(frame);
      return r;
    }
    for (int i = 0; i < frames && !frame(); ++i) nap();
    return r;
  }
  scripted_server srv;
  net_manager mgr;
};
}  // namespace

// --- [Request bytes] ---------------------------------------------------------
TEST_F(http_test, RequestBytesAreExact) {
  // Address 0 gives no socket, but send_request still builds the request bytes in outgoing.
  net_connection c(0, 80);
  c.send_request("/a b/c.zip", false, {{"Host", "H"}, {"User-agent", "U"}, {"Authorization", "Basic x"}},
                 nullptr, 0, nullptr);
  EXPECT_EQ(bytes_of(c.outgoing),
            "GET http://H/a%20b/c.zip HTTP/1.1\r\nAuthorization: Basic x\r\nHost: H\r\nUser-agent: U\r\n\r\n");

  // A POST adds Content-Length after the given headers and appends the body; the status stays 0
  // and no length is expected yet.
  c.send_request("/up", true, {{"Host", "H"}}, "hello", 5, nullptr);
  EXPECT_EQ(bytes_of(c.outgoing), "POST http://H/up HTTP/1.1\r\nHost: H\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(c.status_code, 0);
  EXPECT_EQ(c.expected_length, -1);
}

TEST(http_escape, EveryByteThatCannotStandInAPathIsEscaped) {
  // Letters, digits and the marks that may stand in a path are kept as they are.
  EXPECT_EQ(net_escape_path("/A-z_0.9~/x(1)+y=z;@:,!$&'*"), "/A-z_0.9~/x(1)+y=z;@:,!$&'*");
  // "%" is escaped too, so a path that already holds "%20" would be sent as "%2520".
  EXPECT_EQ(net_escape_path("/a b/#1?q%\"<>\\^`{|}"), "/a%20b/%231%3Fq%25%22%3C%3E%5C%5E%60%7B%7C%7D");
  // Control bytes, DEL and every byte from 0x80 up are escaped with upper-case hex digits.
  EXPECT_EQ(net_escape_path("/\r\n\x7f\xc3\xa9"), "/%0D%0A%7F%C3%A9");
  // The explicit length keeps the NUL inside the string.
  EXPECT_EQ(net_escape_path(std::string("/a\0b", 4)), "/a%00b");
}

TEST(http_base64, MatchesTheStandard) {
  // Output groups three bytes into four characters and pads with "=" when the last group is short.
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // The explicit length keeps the trailing NUL, and the high bytes check that each byte is taken
  // as unsigned.
  EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
  EXPECT_EQ(base64_encode("user:pass"), "dXNlcjpwYXNz");
}

TEST_F(http_test, ConnectionWithoutAddressReportsNoServer) {
  net_connection c(0, 80);
  // With address 0 no socket is opened, and the connection reports a failed state from the start.
  EXPECT_EQ(c.socket, nullptr);
  EXPECT_EQ(c.GetStat(), net_stat_no_socket);
  EXPECT_TRUE(c.IsErr());
  EXPECT_EQ(c.GetOSErr(), err_net_no_server);
  c.pump();  // nothing happens without a socket
  EXPECT_EQ(c.status_code, 0);
}

// --- [Response framing] ------------------------------------------------------
TEST_F(http_test, WholeExchangeWritesTheBodyAndTheServerSeesTheRequest) {
  scripted_server srv;
  // The header arrives cut inside a name and the body in two pieces, with delays, so the parser
  // must join several reads.
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Le").send("ngth: 6\r\nX:y\r\nA: b\r\n", 20)
      .send("\r\nab", 20).send("cdef", 20).hold();
  net_connection c(loopback, srv.port());
  // Before any request the status reads -1.
  EXPECT_EQ(c.status_code, -1);
  std::string out = dir.path() + "out.bin";
  c.send_request("/f.zip", false, hdrs("h"), nullptr, 0, out.c_str());
  pump_until_settled(c);
  EXPECT_TRUE(c.IsDone());
  EXPECT_TRUE(c.IsComplete());
  EXPECT_FALSE(c.IsErr());
  EXPECT_EQ(c.status_code, 200);
  EXPECT_EQ(c.response_line(), "OK");
  EXPECT_EQ(c.expected_length, 6);
  EXPECT_EQ(c.received_length, 6);
  // The output file is closed and released once the body is complete.
  EXPECT_EQ(c.output, nullptr);
  EXPECT_EQ(c.headers.size(), 2u);  // "X:y" has no blank after the colon
  EXPECT_EQ(c.headers.count("A"), 1u);
  EXPECT_EQ(test_read_file(out), "abcdef");
  ASSERT_TRUE(srv.wait_requests(1, 5000));
  // The server received exactly the bytes built by send_request.
  EXPECT_EQ(srv.requests()[0], "GET http://h/f.zip HTTP/1.1\r\nHost: h\r\nUser-agent: U\r\n\r\n");
}

TEST_F(http_test, InterimResponsesAndAMissingReasonPhrase) {
  // Interim block, final block and body in one read.
  scripted_server srv;
  // Three scripts: the interim 100 block, final block and body in one read; then the body after a
  // delay; then a status line with no reason phrase.
  srv.on_connection().expect_request()
      .send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc").hold();
  srv.on_connection().expect_request().send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n")
      .send("abc", 30).hold();
  srv.on_connection().expect_request().send("HTTP/1.1 200\r\nContent-Length: 3\r\n\r\nxyz").hold();
  std::string out = dir.path() + "o";
  // Each loop opens a new connection, which takes the next script in order; the lower-case
  // content-length is read like any other.
  for (int k = 0; k < 3; ++k) {
    net_connection c(loopback, srv.port());
    c.send_request("/x", false, hdrs("h"), nullptr, 0, out.c_str());
    pump_until_settled(c);
    EXPECT_FALSE(c.IsErr()) << k;
    EXPECT_TRUE(c.IsDone()) << k;
    EXPECT_EQ(c.status_code, 200) << k;
    EXPECT_EQ(c.received_length, 3) << k;
    EXPECT_EQ(test_read_file(out), k < 2 ? "abc" : "xyz") << k;
    if (k == 2) {
      EXPECT_EQ(c.response_line(), "");
    }
  }
}

TEST_F(http_test, FramingFaultsFailTheExchange) {
  struct fault {
    std::string response;
    int code;
    const char* log;
  };
  // The flood exceeds net_max_header_bytes by at least 100 bytes of header lines.
  std::string flood = "HTTP/1.1 200 OK\r\n";
  while (flood.size() < net_max_header_bytes + 100) flood += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  // Each fault pairs a response with the error code the connection must report and a phrase its
  // log line must contain.
  std::vector<fault> faults = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", EBADMSG, "longer than its Content-Length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\nabc", EBADMSG, "not a plain decimal"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", EBADMSG, "not a plain decimal"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", EBADMSG,
       "bytes this file may have"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\nabc", EBADMSG,
       "two different Content-Length headers (3 and 4)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", EPROTONOSUPPORT,
       "chunked"},
      {"HTTP/1.1 2x0 OK\r\nContent-Length: 3\r\n\r\nabc", EBADMSG, "status line is malformed"},
      {"garbage\r\n\r\nabc", EBADMSG, "no status line"},
      {flood, EMSGSIZE, "header block is too large"},
      {flood.substr(0, flood.size() - 2), EMSGSIZE, "header block is too large"},
  };
  // The second flood lacks its final CR LF, so the block is already too large before it could end.
  for (size_t k = 0; k < faults.size(); ++k) {
    scripted_server srv;
    srv.on_connection().expect_request().send(faults[k].response).hold();
    std::string out = dir.path() + "f" + std::to_string(k);
    net_connection c(loopback, srv.port());
    c.send_request("/x", false, hdrs("h"), nullptr, 0, out.c_str());
    pump_until_settled(c);
    EXPECT_TRUE(c.IsErr()) << k;
    EXPECT_EQ(c.GetOSErr(), faults[k].code) << k;
    // On every fault the output file is closed.
    EXPECT_EQ(c.output, nullptr) << k;
    EXPECT_NE(log_file.text().find(faults[k].log), std::string::npos) << k;
  }
}

TEST_F(http_test, BodyWithoutOutputFileStaysInIncoming) {
  scripted_server srv;
  // First a body with no output file, then a second request with an empty output name and an empty
  // body.
  srv.on_connection().expect_request().send(ok_response("abc")).expect_request().send(ok_response("")).hold();
  net_connection c(loopback, srv.port());
  c.send_request("/x", false, hdrs("h"), nullptr, 0, nullptr);
  // Without an output file the exchange is not marked complete, so the wait watches the buffered
  // bytes instead.
  test_wait_until([&] {
    c.pump();
    return c.incoming.size() >= 3;
  });
  EXPECT_EQ(bytes_of(c.incoming), "abc");
  // Bytes kept in incoming are not counted in received_length.
  EXPECT_EQ(c.received_length, 0);
  EXPECT_FALSE(c.IsComplete());
  // With an empty output name, the empty body of the second response completes the exchange.
  c.send_request("/y", false, hdrs("h"), nullptr, 0, "");
  pump_until_settled(c);
  EXPECT_TRUE(c.IsComplete());
  EXPECT_EQ(c.expected_length, 0);
  EXPECT_FALSE(c.IsErr());

  // More than announced fails even when nothing is written.
  scripted_server srv2;
  // Two bytes announced, four sent.
  srv2.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd").hold();
  net_connection d(loopback, srv2.port());
  d.send_request("/z", false, hdrs("h"), nullptr, 0, nullptr);
  pump_until_settled(d);
  EXPECT_TRUE(d.IsErr());
  EXPECT_EQ(d.GetOSErr(), EBADMSG);
}

TEST_F(http_test, OutputFileProblemsAreErrors) {
  scripted_server srv;
  srv.on_connection().expect_request().send(ok_response("abc")).hold();
  srv.on_connection().expect_request().send(ok_response("abc")).hold();
  {
    net_connection c(loopback, srv.port());
    // A folder that does not exist fails the open of the output file.
    std::string out = dir.path() + "missing/folder/o";
    c.send_request("/x", false, hdrs("h"), nullptr, 0, out.c_str());
    pump_until_settled(c);
    EXPECT_TRUE(c.IsErr());
    EXPECT_EQ(c.GetOSErr(), ENOENT);
  }
  {
    // Small writes are buffered; only the checked close sees the full disk.
    net_connection c(loopback, srv.port());
    // /dev/full accepts the open but no data.
    c.send_request("/x", false, hdrs("h"), nullptr, 0, "/dev/full");
    pump_until_settled(c);
    EXPECT_TRUE(c.IsErr());
    EXPECT_EQ(c.GetOSErr(), ENOSPC);
  }
}

TEST_F(http_test, ReuseFollowsConnectionHeaderAndPeerState) {
  scripted_server srv;
  srv.on_connection().expect_request().send(ok_response("a", "Connection: keep-alive\r\n"))
      .expect_request().send(ok_response("b", "CONNECTION: Close\r\n")).hold();
  net_connection c(loopback, srv.port());
  std::string out = dir.path() + "o";
  c.send_request("/1", false, hdrs("h"), nullptr, 0, out.c_str());
  pump_until_settled(c);
  ASSERT_TRUE(c.IsComplete());
  // A completed keep-alive exchange may be reused only for the same address and port.
  EXPECT_TRUE(c.can_reuse(loopback, srv.port()));
  EXPECT_FALSE(c.can_reuse(loopback, static_cast<uint16_t>(srv.port() + 1)));
  EXPECT_FALSE(c.can_reuse(loopback + 1, srv.port()));
  c.send_request("/2", false, hdrs("h"), nullptr, 0, out.c_str());
  // A connection with a request in flight is never offered for reuse.
  EXPECT_FALSE(c.can_reuse(loopback, srv.port()));  // mid-exchange
  pump_until_settled(c);
  ASSERT_TRUE(c.IsComplete());
  EXPECT_EQ(test_read_file(out), "b");
  // "CONNECTION: Close" is matched regardless of case and ends reuse after that exchange.
  EXPECT_FALSE(c.can_reuse(loopback, srv.port()));
  // Both requests went over one TCP connection.
  EXPECT_EQ(srv.connections(), 1);
}

// The engine's wait watches a connection only while its exchange waits for
// the server: a finished connection kept for the next request must not end
// every wait, nor may a failed one.
TEST_F(http_test, OnlyAnExchangeInFlightIsAwaited) {
  scripted_server srv;
  // The first body comes in two pieces; the second response announces 1 byte but sends 2.
  srv.on_connection()
      .expect_request()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\na", 20)
      .send("b", 20)
      .expect_request()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy")
      .hold();
  net_connection c(loopback, srv.port());
  std::string out = dir.path() + "o";
  // AwaitedFd fills w and returns true when the connection wants its socket watched; awaited also
  // checks that it is this socket.
  auto awaited = [&] {
    os_wait_fd w;
    return c.socket->AwaitedFd(w) && w.fd == c.socket->socket;
  };
  c.send_request("/1", false, hdrs("h"), nullptr, 0, out.c_str());
  EXPECT_TRUE(awaited()) << "connecting";
  pump_until_settled(c);
  ASSERT_TRUE(c.IsComplete());
  EXPECT_EQ(test_read_file(out), "ab");
  EXPECT_FALSE(awaited()) << "kept for the next request";
  c.send_request("/2", false, hdrs("h"), nullptr, 0, out.c_str());
  EXPECT_TRUE(awaited()) << "the next request";
  pump_until_settled(c);
  EXPECT_TRUE(c.IsErr());  // a body longer than announced
  EXPECT_FALSE(awaited()) << "failed";
}

TEST_F(http_test, ConnectionHeaderIsATokenList) {
  struct case_t {
    const char* header;
    bool reusable;
    const char* version = "HTTP/1.1";
  };
  // An HTTP/1.0 server keeps the connection only when it says keep-alive.
  const case_t cases[] = {{"Connection: keep-alive, Close\r\n", false},
                          {"Connection:  close \r\n", false},
                          {"connection: Upgrade,close\r\n", false},
                          {"Connection: closed\r\n", true},
                          {"X-Connection: close\r\n", true},
                          {"", false, "HTTP/1.0"},
                          {"Connection: Keep-Alive\r\n", true, "HTTP/1.0"}};
  // "keep-alive, Close" closes by its close token, blanks around a token do not matter, "closed"
  // is not "close", and a header named "X-Connection" is ignored.
  for (const case_t& k : cases) {
    scripted_server srv;
    // ok_response begins with the 8 characters "HTTP/1.1", which substr(8) drops so each case's
    // version stands in their place.
    srv.on_connection().expect_request().send(k.version + ok_response("z", k.header).substr(8)).hold();
    net_connection c(loopback, srv.port());
    c.send_request("/1", false, hdrs("h"), nullptr, 0, (dir.path() + "o").c_str());
    pump_until_settled(c);
    ASSERT_TRUE(c.IsComplete()) << k.header;
    EXPECT_EQ(c.can_reuse(loopback, srv.port()), k.reusable) << k.header;
  }
}

TEST(http_length, LengthsOfAnySizeAndTheBoundOfAListedSize) {
  // Blanks around the digits and leading zeros are accepted, a value beyond INT64_MAX saturates to
  // it, and an empty text, a sign, an exponent or an inner blank gives -1.
  const std::pair<const char*, int64_t> lengths[] = {{"0", 0},      {" 2500000000 ", 2500000000},
                                                     {"00012", 12}, {"9223372036854775807", INT64_MAX},
                                                     {"", -1},      {"99999999999999999999", INT64_MAX},
                                                     {"-3", -1},    {"+3", -1},
                                                     {"1e9", -1},   {"1 2", -1}};
  for (const auto& [text, length] : lengths) EXPECT_EQ(net_parse_length(text), length) << text;
  // Sizes are listed rounded to whole KB, one KB more is allowed; a float
  // rounds beyond 2^24 KB.
  const std::pair<float, int64_t> caps[] = {
      {12, 13312}, {11.2f, 13312}, {0, 2048}, {-5, 2048}, {2441407, 2500001792}};
  // The caps fit whole KB rounded up, plus one, at least 2 KB: 11.2 gives 12 + 1 = 13 KB = 13312
  // bytes, 0 and -5 give 2048, and 2441407 gives 2441408 * 1024 = 2500001792.
  for (const auto& [kb, cap] : caps) EXPECT_EQ(net_cap_of_kb(kb), cap) << kb;
  // 33554433 has no exact float and is stored as 33554432; the cap must still cover the unrounded
  // size.
  EXPECT_GE(net_cap_of_kb(static_cast<float>(33554433)), 33554433LL * 1024);
}

TEST_F(http_test, ABodyOfMoreThan2GiBIsCounted) {
  scripted_server srv;
  srv.on_connection()
      .expect_request()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 2500000000\r\n\r\nabcd")
      .hold();
  net_connection c(loopback, srv.port());
  // The last argument is the bound for this body, here as large as the announced length.
  c.send_request("/x", false, hdrs("h"), nullptr, 0, (dir.path() + "o").c_str(), 2500000000);
  test_wait_until([&] {
    c.pump();
    // Only the first 4 bytes are awaited; a length above 2^31 must neither fail nor be cut to 32
    // bits.
    return c.IsErr() || c.received_length == 4;
  });
  EXPECT_FALSE(c.IsErr());
  EXPECT_EQ(c.expected_length, 2500000000);
}

// --- [Download manager] ------------------------------------------------------
TEST_F(net_check_test, ThroughTheProxyWithExactRequestAndCache) {
  srv.on_connection().expect_request().send(ok_response("12345")).expect_request().send(ok_response("again")).hold();
  std::string out = dir.path() + "a.zip";
  // Stream 4 grows every table to 5 entries; the backslashes in the path become slashes and the
  // space is escaped.
  EXPECT_EQ(run(4, "mirror.example", "\\dir\\a b.zip", out), net_done);
  EXPECT_EQ(test_read_file(out), "12345");
  ASSERT_TRUE(srv.wait_requests(1, 5000));
  EXPECT_EQ(srv.requests()[0], "GET http://mirror.example/dir/a%20b.zip HTTP/1.1\r\nHost: mirror.example\r\n"
                               "User-agent: " + agent + "\r\n\r\n");
  EXPECT_EQ(mgr.connections.size(), 5u);
  EXPECT_EQ(mgr.lookup_calls.size(), 5u);
  EXPECT_EQ(mgr.lookup_records.size(), 5u);
  // The cache keeps the host name with the address actually connected, the loopback proxy.
  ASSERT_EQ(mgr.resolved_hosts.count("mirror.example"), 1u);
  EXPECT_EQ(mgr.resolved_hosts["mirror.example"].address, loopback);
  ASSERT_NE(mgr.connections[4], nullptr);
  EXPECT_EQ(mgr.connections[4]->port, srv.port());
  // The streams below 4 were never used and own no connection.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mgr.connections[i], nullptr);
  // The cached address stays when the proxy setting changes: the name
  // below would fail if it were looked up.
  mgr.proxy_host = "no..proxy";
  EXPECT_EQ(run(4, "mirror.example", "/b.zip", out), net_done);
  EXPECT_EQ(test_read_file(out), "again");
  // One server connection served both files, so the second request reused the kept connection
  // without a new look-up.
  EXPECT_EQ(srv.connections(), 1);
}

TEST(net_manager_global, PreferencesReachTheProxyFields) {
  // The preference fields point into the global manager, so editing the preferences edits the
  // proxy settings it uses.
  EXPECT_EQ(prefs_proxy.host, &net_mgr.proxy_host);
  EXPECT_EQ(prefs_proxy.port_text, &net_mgr.proxy_port_text);
  EXPECT_EQ(prefs_proxy.port, &net_mgr.proxy_port);
  // With nothing set the global manager has no proxy host and port 0.
  EXPECT_TRUE(net_mgr.proxy_host.empty());
  EXPECT_EQ(net_mgr.proxy_port, 0);
}

TEST_F(net_check_test, ReserveStreamsGrowsEveryTableAndNeverShrinks) {
  // Reserving stream 5 makes each table six long, one slot per stream from 0 to 5.
  mgr.reserve_streams(5);
  EXPECT_EQ(mgr.connections.size(), 6u);
  EXPECT_EQ(mgr.lookup_calls.size(), 6u);
  EXPECT_EQ(mgr.lookup_records.size(), 6u);
  // A smaller request leaves the tables as they are.
  mgr.reserve_streams(2);
  EXPECT_EQ(mgr.connections.size(), 6u);
  for (auto* c : mgr.connections) EXPECT_EQ(c, nullptr);
  EXPECT_EQ(mgr.lookup_records[5].address, 0u);
}

TEST_F(net_check_test, AuthorizationOnlyForTheDevelopmentServerBetaPath) {
  // Three scripts, one per connection, since each request below is made to open its own.
  for (int i = 0; i < 3; ++i) srv.on_connection().expect_request().send(ok_response("x")).hold();
  std::string out = dir.path() + "o";
  mgr.proxy_port = srv.port();
  ASSERT_EQ(run(0, VLX_DEV_HOST, "/art/beta/x.zip", out), net_done);
  // A "Connection: close" header added to the kept connection's response headers makes the next
  // request open a new connection.
  mgr.connections[0]->headers.emplace("Connection", "close");  // force a new connection
  ASSERT_EQ(run(0, "other.example", "/art/beta/x.zip", out), net_done);
  mgr.connections[0]->headers.emplace("Connection", "close");
  ASSERT_EQ(run(0, VLX_DEV_HOST, "/art/release/x.zip", out), net_done);
  ASSERT_TRUE(srv.wait_requests(3, 5000));
  auto req = srv.requests();
  // The expected header is Basic with the base64 of the development user and password joined by
  // ":".
  std::string auth = "Authorization: Basic " + base64_encode(std::string(VLX_DEV_USER) + ":" + VLX_DEV_PASSWORD) + "\r\n";
  EXPECT_EQ(req[0], "GET http://" VLX_DEV_HOST "/art/beta/x.zip HTTP/1.1\r\n" + auth + "Host: " VLX_DEV_HOST "\r\n"
                    "User-agent: " + agent + "\r\n\r\n");
  // The beta path on another host and another path on the development host get no Authorization.
  EXPECT_EQ(req[1].find("Authorization"), std::string::npos);
  EXPECT_EQ(req[2].find("Authorization"), std::string::npos);
}

TEST_F(net_check_test, KeepAliveCarriesSuccessiveFilesOnOneConnection) {
  srv.on_connection().expect_request().send(ok_response("first")).expect_request().send(ok_response("second")).hold();
  std::string a = dir.path() + "a", b = dir.path() + "b";
  EXPECT_EQ(run(3, "h.example", "/a.zip", a), net_done);
  EXPECT_EQ(run(3, "h.example", "/b.zip", b), net_done);
  EXPECT_EQ(test_read_file(a), "first");
  EXPECT_EQ(test_read_file(b), "second");
  EXPECT_EQ(srv.connections(), 1);
}

TEST_F(net_check_test, LargeBodyInManyPiecesArrivesWhole) {
  std::string body;
  // A body of a little over 300000 bytes, larger than the 65536 bytes incoming may hold at once.
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  std::string response = ok_response(body);
  scripted_script& s = srv.on_connection().expect_request();
  // The response goes out in 70000-byte slices, each after a short delay.
  for (size_t off = 0; off < response.size(); off += 70000) s.send(response.substr(off, 70000), 2);
  s.hold();
  std::string out = dir.path() + "big";
  int r = 0;
  int32_t last = -1;
  bool grew = true;
  test_wait_until([&] {
    std::string h = "h.example", p = "/big";
    r = mgr.net_check(5, h, p, out, net_unbounded);
    if (r == net_working && mgr.connections[5]) {
      // received_length must never go down between frames.
      grew = grew && mgr.connections[5]->received_length >= last;
      last = mgr.connections[5]->received_length;
      // The manager must pass bytes on before incoming grows past 65536.
      EXPECT_LE(mgr.connections[5]->incoming.size(), 65536u);
    }
    return r != net_working;
  });
  EXPECT_EQ(r, net_done);
  EXPECT_TRUE(grew);
  EXPECT_EQ(mgr.connections[5]->expected_length, static_cast<int32_t>(body.size()));
  EXPECT_EQ(test_read_file(out), body);
}

TEST_F(net_check_test, ConnectionCloseInAnyCaseOrAServerCloseMeansANewConnection) {
  // Script one marks its response close in upper case, script two closes its end after the
  // response, and script three serves the last file.
  srv.on_connection().expect_request().send(ok_response("1", "connection: CLOSE\r\n")).hold();
  srv.on_connection().expect_request().send(ok_response("2")).close();
  srv.on_connection().expect_request().send(ok_response("3")).hold();
  std::string out = dir.path() + "o";
  EXPECT_EQ(run(3, "h.example", "/1", out), net_done);
  EXPECT_EQ(run(3, "h.example", "/2", out), net_done);
  // Waiting until the server has closed lets the third request find the connection closed rather
  // than race the close.
  ASSERT_TRUE(srv.wait_scripts_done(5000));
  EXPECT_EQ(run(3, "h.example", "/3", out), net_done);
  EXPECT_EQ(test_read_file(out), "3");
  // Each of the three files went over its own connection.
  EXPECT_EQ(srv.connections(), 3);
}

TEST_F(net_check_test, AKeptConnectionClosedAsTheRequestLeavesSendsItAgainOnce) {
  // Sent again only when no byte of the response came, and only once.
  srv.on_connection().expect_request().send(ok_response("first")).expect_request().close();
  srv.on_connection().expect_request().send(ok_response("second")).expect_request()
      .send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart").close();
  srv.on_connection().expect_request().send(ok_response("third")).expect_request().close();
  srv.on_connection().expect_request().close();
  std::string out = dir.path() + "o";
  // Traced: /a is served on connection 1, which then drops /b; /b goes again on connection 2 and
  // is served; /c gets part of a body there and fails; /d opens connection 3; /e is dropped there,
  // sent once more on connection 4, dropped again and fails: 4 connections.
  ASSERT_EQ(run(3, "h.example", "/a", out), net_done);
  EXPECT_EQ(run(3, "h.example", "/b", out), net_done);
  EXPECT_EQ(test_read_file(out), "second");
  // Bytes of the response had arrived, so /c is not sent again.
  EXPECT_EQ(run(3, "h.example", "/c", out), net_failed);
  ASSERT_EQ(run(3, "h.example", "/d", out), net_done);
  EXPECT_EQ(run(3, "h.example", "/e", out), net_failed);
  EXPECT_EQ(srv.connections(), 4);
}

TEST_F(net_check_test, StrayBytesOnAKeptConnectionMeanANewConnection) {
  // Bytes that follow a complete body would start the next response; the
  // next file goes over a fresh connection instead.
  srv.on_connection().expect_request().send(ok_response("first")).gate().send("HTTP/1.1 200 OK\r\n").hold();
  srv.on_connection().expect_request().send(ok_response("second")).hold();
  std::string a = dir.path() + "a", b = dir.path() + "b";
  ASSERT_EQ(run(3, "h.example", "/a", a), net_done);
  // The gate held back the extra status line until the first exchange was complete.
  srv.open_gate();
  // Waits until the stray bytes are readable on the kept socket before the next request.
  test_wait_until([&] { return mgr.connections[3]->socket->HasPendingInput(); });
  ASSERT_TRUE(mgr.connections[3]->socket->HasPendingInput());
  EXPECT_EQ(run(3, "h.example", "/b", b), net_done);
  EXPECT_EQ(test_read_file(a), "first");
  EXPECT_EQ(test_read_file(b), "second");
  // The second file needed a second connection.
  EXPECT_EQ(srv.connections(), 2);
}

// What the demo mirror sends for a listed file of 50 KB: an announced
// 2 GB body, an endless one, or the file itself; no more than the file's
// bound ever reaches the disk.
TEST_F(net_check_test, TheDemoMirrorsOversizedBodiesStopAtTheFilesBound) {
  // The mirror answers for the two fault hosts with an announced oversized body and an endless
  // one.
  test_demo_mirror mirror(
      {"--fault", "huge.volarix.example=huge", "--fault", "endless.volarix.example=endless"});
  mgr.proxy_port = mirror.port();
  // 49 KB listed gives a bound of 50 * 1024 = 51200 bytes, above the 50000-byte file.
  const int64_t cap = net_cap_of_kb(49);  // as the directory file lists it
  const std::string path = "/volarix/demo_10/Global Scenery/+40-080.dsf";
  const struct {
    const char* host;
    int result;
  } cases[] = {{"huge.volarix.example", net_failed},
               {"endless.volarix.example", net_failed},
               {"mirror1.volarix.example", net_done}};
  for (const auto& k : cases) {
    const std::string out = dir.path() + k.host;
    EXPECT_EQ(run(3, k.host, path, out, 0, cap), k.result) << k.host;
    // Whatever the result, the file on disk never exceeds the bound.
    EXPECT_LE(test_read_file(out).size(), static_cast<size_t>(cap)) << k.host;
  }
  // The oversized announcement leaves no file behind.
  EXPECT_FALSE(FILE_exists(dir.path() + "huge.volarix.example"));
  EXPECT_EQ(test_read_file(dir.path() + "mirror1.volarix.example").size(), 50000u);
}

// The status is judged before the length and the encoding: a proxy's page
// larger than the file is refused as the page it is, and a 407 through the
// proxy is the proxy's answer, not the server's.
TEST_F(http_test, HeadersAreJudgedStatusFirst) {
  // The 3187-byte page exceeds the 2048-byte bound passed below, so a length check made first
  // would hide the status.
  const std::string page(3187, 'x'), ok = "HTTP/1.1 200 OK\r\n";
  const struct {
    std::string response;
    int result, fault;
    const char* reason;
  } rows[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 3187\r\n\r\n" + page, net_failed, net_fault_server,
       "the server answered 403 Forbidden"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 3187\r\n\r\n" + page, net_failed,
       net_fault_proxy, "the proxy answered 407 Proxy Authentication Required"},
      {"HTTP/1.1 504 Gateway Timeout\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", net_failed,
       net_fault_server, "the server answered 504 Gateway Timeout"},
      {ok + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", net_failed, net_fault_server,
       "the response is encoded (Content-Encoding: gzip); this client takes only the file's own bytes."},
      {ok + "content-encoding: gzip\r\ncontent-length: 3\r\n\r\nabc", net_failed, net_fault_server,
       "the response is encoded (Content-Encoding: gzip); this client takes only the file's own bytes."},
      {ok + "transfer-encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", net_failed, net_fault_server,
       "the server sent a response with Transfer-Encoding: gzip; this client needs Content-Length."},
      {ok + "Content-Encoding: identity\r\nContent-Length: 3\r\n\r\nabc", net_done, 0, ""},
      {ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", net_done, 0, ""},
      {ok + "Content-Length: 3\r\nContent-Length: 30\r\n\r\nabc", net_failed, net_fault_server,
       "the response has two different Content-Length headers (3 and 30)."},
  };
  // Each row gets its own server and manager, so no connection or failure carries over.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.response.substr(0, 40));
    scripted_server srv;
    srv.on_connection().expect_request().send(r.response).hold();
    net_manager mgr;
    mgr.proxy_host = "127.0.0.1";
    mgr.proxy_port = srv.port();
    int result = net_working;
    test_wait_until([&] {
      std::string host = "h.example", path = "/small.zip";
      result = mgr.net_check(3, host, path, dir.path() + "small.zip", 2048);
      return result != net_working;
    });
    EXPECT_EQ(result, r.result);
    // Successful rows have no failure to check.
    if (r.result != net_failed) continue;
    // last_failure(3) holds the fault kind and reason of stream 3's last failed request.
    EXPECT_EQ(mgr.last_failure(3).fault, r.fault);
    EXPECT_EQ(mgr.last_failure(3).reason, r.reason);
  }
  // The log names the page's status before its length.
  EXPECT_NE(log_file.text().find("failed: the answer is 403 Forbidden, with a page of 3187 bytes."),
            std::string::npos);
}

TEST_F(net_check_test, ErrorStatusKeepsTheBodyAndLogsTheErrorBlock) {
  srv.on_connection().expect_request().send("HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n0123456789").hold();
  std::string out = dir.path() + "o";
  EXPECT_EQ(run(3, "h.example", "/missing.zip", out), net_failed);
  // A failed request removes the stream's connection.
  EXPECT_EQ(mgr.connections[3], nullptr);
  // The error page's body is still written to the output file.
  EXPECT_EQ(test_read_file(out), "0123456789");
  // The log block lists the server, the path, the connection's state flags and status, and the
  // reason phrase with its code.
  EXPECT_EQ(log_file.text(), "HTTP Error for " + out + "\n"
                        "   server     =h.example\n"
                        "   file       =/missing.zip\n"
                        "   IsDone     =1\n"
                        "   IsComplete =1\n"
                        "   IsErr      =0\n"
                        "   GetStat    =3\n"
                        "   GetOSErr   =0\n"
                        "   response   =Not Found (#404)\n\n");
}

TEST_F(net_check_test, AnOrderlyCloseFailsTheExchangeAtOnce) {
  // Truncated body, body without Content-Length, request dropped on a kept
  // connection: each fails without moving the clock.
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234").close(20);
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\n\r\nno length").close(20);
  srv.on_connection().expect_request().close(20);
  std::string out = dir.path() + "o";
  EXPECT_EQ(run(3, "h.example", "/t", out), net_failed);
  EXPECT_EQ(test_read_file(out), "01234");  // the partial file stays
  EXPECT_EQ(run(3, "h.example", "/n", out), net_failed);
  EXPECT_EQ(run(3, "h.example", "/d", out), net_failed);
  // frame_clock never moved, so none of these failures came from the stall timer.
  EXPECT_EQ(frame_clock, 0.0f);
  std::string log = log_file.text();
  // /t is done but not complete: only 5 of its 10 bytes came.
  EXPECT_NE(log.find("   file       =/t\n   IsDone     =1\n   IsComplete =0\n"), std::string::npos);
  EXPECT_NE(log.find("   file       =/n\n"), std::string::npos);
  EXPECT_NE(log.find("   file       =/d\n"), std::string::npos);
  EXPECT_EQ(log.find("Timeout"), std::string::npos);
}

TEST_F(net_check_test, MangledResponsesEndCleanlyWhenTheServerCloses) {
  // Responses built from well-formed and broken pieces, each followed by the
  // server's close: every exchange ends in this frame time with 1 or 2, and
  // a 1 always means the whole announced body is in the file.
  const std::vector<std::string> pieces = {
      "HTTP/1.1 200 OK\r\n", "HTTP/1.1 100 Continue\r\n", "HTTP/1.0 404 No\r\n", "\r\n", "\r\n",
      "Content-Length: 3\r\n", "content-length: 0\r\n", "Content-Length: x\r\n", "X: y\r\n", "abc",
      "Transfer-Encoding: chunked\r\n", "\r", "\n", "HTTP/1.1 2", std::string("\0\xff\x80", 3)};
  // A linear congruential generator with a fixed seed; the shift drops the low bits, which repeat
  // with short periods.
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::string out = dir.path() + "m";
  for (int k = 0; k < 60; ++k) {
    std::string response;
    // One to eight pieces per response.
    int count = 1 + static_cast<int>(next() % 8);
    for (int j = 0; j < count; ++j) response += pieces[next() % pieces.size()];
    scripted_script& s = srv.on_connection().expect_request();
    // The first part goes out at once and the rest after a delay, then the server closes.
    size_t cut = response.empty() ? 0 : next() % response.size();
    s.send(response.substr(0, cut)).send(response.substr(cut), 2).close();
    int r = run(3, "h.example", "/m" + std::to_string(k), out);
    // Nonzero: the exchange ended within the wait instead of still running.
    ASSERT_NE(r, 0) << k << ": " << response;
    if (r == 1) {
      ASSERT_NE(mgr.connections[3], nullptr);
      EXPECT_EQ(test_read_file(out).size(), static_cast<size_t>(mgr.connections[3]->expected_length)) << response;
      EXPECT_GE(mgr.connections[3]->status_code, 200);
      EXPECT_LE(mgr.connections[3]->status_code, 299);
    }
    // The connection is deleted after each response so the next one starts fresh.
    delete mgr.connections[3];
    mgr.connections[3] = nullptr;
  }
  // No exchange waited for the stall timer.
  EXPECT_EQ(frame_clock, 0.0f);
}

TEST_F(net_check_test, StallsAreJudgedByTheFrameClock) {
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n0123").hold();
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Le").hold();
  std::string out = dir.path() + "o";
  // The request starts at frame time 10 and gets 4 of its 8 body bytes.
  frame_clock = 10.0f;
  std::string h = "h.example", p = "/s";
  test_wait_until([&] {
    // Reset on every call, since net_check may change the strings.
    h = "h.example", p = "/s";
    EXPECT_EQ(mgr.net_check(net_stream_first_install, h, p, out, net_unbounded), net_working);
    return mgr.connections.size() > 3 && mgr.connections[3] && mgr.connections[3]->received_length == 4;
  });
  ASSERT_EQ(mgr.connections[3]->received_length, 4);
  // The rows fit a stall limit of 240 since the last progress: 250 - 10 = 240 still works, while
  // 250.5 - 10 = 240.5 fails and removes the connection.
  frame_clock = 250.0f;
  h = "h.example", p = "/s";
  EXPECT_EQ(mgr.net_check(net_stream_first_install, h, p, out, net_unbounded), net_working);
  frame_clock = 250.5f;
  EXPECT_EQ(mgr.net_check(net_stream_first_install, h, p, out, net_unbounded), net_failed);
  EXPECT_EQ(mgr.connections[3], nullptr);

  // A header block that never ends times out from the request on.
  frame_clock = 300.0f;
  // 200 frames at time 300 send the request, whose header never ends.
  EXPECT_EQ(run(3, "h.example", "/u", out, 200), net_working);
  frame_clock = 540.5f;
  // 540.5 - 300 = 240.5, past the same limit counted from the request.
  EXPECT_EQ(run(3, "h.example", "/u", out, 1), net_failed);
  std::string log = log_file.text();
  // The log gives status 5 and 50 complete (4 of 8 bytes) for the stalled body, and status 6 with
  // -1 for the header that never ended, with no length announced.
  EXPECT_NE(log.find("Timeout for " + out + "\n   server     =h.example\n   file       =/s\n   status     =5\n"
                     "   complete   =50"), std::string::npos) << log;
  EXPECT_NE(log.find("   file       =/u\n   status     =6\n   complete   =-1"), std::string::npos) << log;
}

TEST_F(net_check_test, ANewRequestEndsTheAbandonedExchangeOfItsStream) {
  srv.on_connection().expect_request().send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOLD").hold();
  srv.on_connection().expect_request().send(ok_response("NEW")).hold();
  std::string a = dir.path() + "0.zip";
  EXPECT_EQ(run(3, "h.example", "/old.zip", a, 200), net_working);  // abandoned mid-body
  // A reset hands the stream another file with the same temporary name.
  EXPECT_EQ(run(3, "h.example", "/new.zip", a), net_done);
  // The file holds only the new body.
  EXPECT_EQ(test_read_file(a), "NEW");
  // The abandoned connection was not reused.
  EXPECT_EQ(srv.connections(), 2);
}

namespace {
// Shared with the pool thread, hence atomic: worker_busy shows hold_worker has started, and
// worker_may_go releases it.
std::atomic<bool> worker_may_go{false};
std::atomic<bool> worker_busy{false};
// Keeps the pool's one worker busy until the test lets it go.
int hold_worker(void*) {
  worker_busy = true;
  while (!worker_may_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}
}  // namespace

TEST_F(net_check_test, PendingLookupOnAPoolWithWorkers) {
  // The stream's kept connection finished its exchange; the next request
  // names a new host whose look-up waits behind a busy worker. Meanwhile
  // the old connection must not answer for the new request.
  srv.on_connection().expect_request().send(ok_response("old")).expect_request().send(ok_response("new")).hold();
  std::string out = dir.path() + "o";
  // The stream first finishes an exchange with a.example, leaving a kept connection.
  ASSERT_EQ(run(3, "a.example", "/a", out), net_done);
  THREAD_init();
  // One worker, so the look-up below must wait behind hold_worker.
  THREAD_pool = new UTL_threadpool(1);
  worker_may_go = false;
  worker_busy = false;
  THREAD_call* busy = THREAD_call_async(hold_worker, nullptr);
  // Calls are queued in front: the worker must be inside this one first.
  test_wait_until([&] { return bool(worker_busy); });
  ASSERT_TRUE(worker_busy);
  std::string h = "b.example", p = "/b", out2 = dir.path() + "o2";
  // Twenty frames stay net_working while the look-up waits.
  for (int i = 0; i < 20; ++i) {
    h = "b.example", p = "/b";
    EXPECT_EQ(mgr.net_check(net_stream_first_install, h, p, out2, net_unbounded), net_working);
  }
  // The look-up call is pending, and nothing is cached for b.example yet.
  EXPECT_NE(mgr.lookup_calls[3], nullptr);
  EXPECT_EQ(mgr.resolved_hosts.count("b.example"), 0u);
  worker_may_go = true;
  EXPECT_EQ(run(3, "b.example", "/b", out2), net_done);
  EXPECT_EQ(test_read_file(out2), "new");
  EXPECT_EQ(srv.connections(), 1);  // same proxy: the kept connection carries it
  // Finishing the look-up clears its pending call.
  EXPECT_EQ(mgr.lookup_calls[3], nullptr);
  EXPECT_EQ(mgr.resolved_hosts["b.example"].address, loopback);
  // Waits without a time limit for hold_worker to return, then joins and frees its call before the
  // threading is torn down.
  EXPECT_TRUE(THREAD_call_wait(busy, -1));
  THREAD_call_join(busy);
  THREAD_cleanup();
}

TEST_F(net_check_test, RefusedConnectFailsWithTheErrorBlock) {
  // A socket bound to a loopback port but never listening, so a connect there is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = loopback;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  mgr.proxy_port = os_socket_local_port(fd);  // bound, nobody listens
  std::string out = dir.path() + "o";
  // The socket stays open during the run so no other socket takes the port.
  EXPECT_EQ(run(3, "h.example", "/r", out), net_failed);
  ::close(fd);
  EXPECT_NE(log_file.text().find("   GetStat    =3\n"), std::string::npos);
}

TEST_F(net_check_test, FailedLookupIsTriedAgainLater) {
  // Without a proxy the host name itself is looked up, and "no..such" has an empty label and
  // cannot be found.
  mgr.proxy_host.clear();
  std::string out = dir.path() + "o";
  EXPECT_EQ(run(3, "no..such", "/x", out), net_failed);
  // A failed look-up is not cached, so the name is tried again on the next request.
  EXPECT_EQ(mgr.resolved_hosts.count("no..such"), 0u);
  EXPECT_EQ(mgr.connections[3], nullptr);
  EXPECT_NE(log_file.text().find("Could not find the address of no..such."), std::string::npos);
  // A proxy that cannot be found fails the same way, and the name comes
  // back once it resolves.
  mgr.proxy_host = "no..proxy";
  // An unresolvable proxy fails the request and caches nothing for the host.
  EXPECT_EQ(run(3, "h.example", "/x", out), net_failed);
  EXPECT_EQ(mgr.resolved_hosts.count("h.example"), 0u);
  mgr.proxy_host = "localhost";
  srv.on_connection().expect_request().send(ok_response("ok")).hold();
  EXPECT_EQ(run(3, "h.example", "/x", out), net_done);
  // Once the proxy resolves, the host is cached with the proxy's loopback address.
  EXPECT_EQ(mgr.resolved_hosts["h.example"].address, loopback);
}

TEST_F(net_check_test, BadNamesAreRefused) {
  std::string out = dir.path() + "o";
  std::string h = "h.example/", p = "/x";
  // A host ending in "/" raises a crash alert, thrown here as test_alert_exit.
  EXPECT_THROW(mgr.net_check(net_stream_first_install, h, p, out, net_unbounded), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].code, t_crash);
  EXPECT_EQ(test_alerts()[0].source_file, "http");
  EXPECT_EQ(test_alerts()[0].source_line, 381);
  EXPECT_EQ(test_alerts()[0].line1, "net_check error! You have a dirchar at the end of the server name!");
  EXPECT_EQ(test_alerts()[0].line4, "h.example/");
  // A path that does not start with "/" is refused the same way.
  h = "h.example", p = "x";
  EXPECT_THROW(mgr.net_check(net_stream_first_install, h, p, out, net_unbounded), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 2u);
  EXPECT_EQ(test_alerts()[1].source_line, 382);
  EXPECT_EQ(test_alerts()[1].line4, "x");
  // A host that could not stand in a request line is refused, not sent.
  EXPECT_EQ(run(3, "h.example\r\nX-Evil: 1", "/x", out), net_failed);
  // The host with CR LF failed before any connection was made.
  EXPECT_EQ(srv.connections(), 0);
}

TEST_F(net_check_test, ProxyPortThatIsNoPortMeansPort80) {
  // Nothing listens on port 80 here: the connection is refused there, not
  // made to a wrapped port number.
  test_log_file log;
  // -1, 65536 and -80 lie outside 0 to 65535, and none may be wrapped into a port number.
  for (int bad : {-1, 65536, -80}) {
    mgr.proxy_port = bad;
    std::string h = "h.example", p = "/x" + std::to_string(bad), out = dir.path() + "o";
    int r = mgr.net_check(net_stream_first_install, h, p, out, net_unbounded);
    // A connection, if one was made, is on port 80; otherwise the refused connect has already
    // failed the request.
    if (mgr.connections[3]) EXPECT_EQ(mgr.connections[3]->port, 80) << bad;
    else EXPECT_EQ(r, net_failed) << bad;
    // Each bad value is logged together with the port that replaced it.
    EXPECT_NE(log.text().find("proxy port " + std::to_string(bad) + " is not a port; using 80"), std::string::npos);
  }
}

TEST(http_port, ServersAreReachedOnPort80UnlessAProxyPortIsSet) {
  // The rule itself; ProxyPortMinusOneIsPort65535 shows net_check connects
  // where it says, so no test needs to own port 80.
  const struct {
    int32_t proxy_port;
    uint16_t port;
  } cases[] = {{0, 80}, {8080, 8080}, {65535, 65535}, {-1, 80}, {65536 + 81, 80}};
  // 0 means no proxy port and gives 80; 65535 is the largest port kept; 65536 + 81 would wrap to
  // 81 in 16 bits, so 80 shows that it is not wrapped.
  for (const auto& c : cases) EXPECT_EQ(net_server_port(c.proxy_port), c.port) << c.proxy_port;
}
