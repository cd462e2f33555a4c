// The non-blocking socket against real loopback peers.
#include "platform/PCSBSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/os_socket.h"
#include "scripted_server.h"
#include "test_support.h"

namespace {
const uint32_t loopback = htonl(INADDR_LOOPBACK);

// Polls until the status leaves Connecting (or the time is up).
int settle(PCSBSocket& s) {
  test_wait_until([&] { return s.GetStatus() != PCSBSocket::status_Connecting; });
  return s.GetStatus();
}

// Reads until n bytes came, the read fails or the time is up.
std::string read_some(PCSBSocket& s, size_t n) {
  std::string got;
  char buf[256];
  test_wait_until([&] {
    int r = s.ReadData(buf, sizeof buf);
    if (r > 0) got.append(buf, static_cast<size_t>(r));
    return r < 0 || got.size() >= n;
  });
  return got;
}

// A loopback port that is bound but where nothing listens: a connect to
// it is refused, and no one else can take the port meanwhile.
struct refusing_port {
  refusing_port() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    port = os_socket_local_port(fd);
  }
  ~refusing_port() { ::close(fd); }
  int fd;
  uint16_t port;
};
}  // namespace

TEST(PCSBSocket, NewSocketIsReadyAndLookupsNeedNoNetwork) {
  PCSBSocket s(0, false);
  EXPECT_EQ(s.status, PCSBSocket::status_Ready);
  EXPECT_GE(s.socket, 0);
  EXPECT_EQ(s.GetLastError(), 0);
  EXPECT_FALSE(s.IsEOF());
  EXPECT_EQ(s.eof_means_closed, 0);
  EXPECT_EQ(s.listening, 0);
  EXPECT_TRUE(PCSBSocket::StartupNetworking());

  EXPECT_EQ(PCSBSocket::LookupAddress("127.0.0.1"), loopback);
  EXPECT_EQ(PCSBSocket::LookupAddress("10.1.2.3"), htonl(0x0A010203u));
  EXPECT_EQ(PCSBSocket::LookupAddress("localhost"), loopback);  // from the hosts file
  // An impossible name fails before any query leaves the machine.
  EXPECT_EQ(PCSBSocket::LookupAddress("no..such"), 0u);
  EXPECT_EQ(PCSBSocket::LookupAddress(""), 0u);
}

TEST(PCSBSocket, ConnectSendReceiveAndOrderlyEnd) {
  scripted_server srv;
  // The close waits for the test, so a slow machine cannot see it early.
  srv.on_connection().send("hello").gate().close();
  PCSBSocket s(0, false);
  s.Connect(loopback, srv.port());
  ASSERT_EQ(settle(s), PCSBSocket::status_Connected);
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Connected);

  EXPECT_EQ(read_some(s, 5), "hello");
  // Nothing waiting yet: 0, status unchanged, no eof.
  char buf[16];
  EXPECT_EQ(s.ReadData(buf, sizeof buf), 0);
  EXPECT_FALSE(s.IsEOF());
  EXPECT_EQ(s.WriteData("abc", 3), 3);
  srv.open_gate();

  // After the peer's orderly close a read gives 0 with eof set; the status
  // stays Connected while eof does not mean closed.
  test_wait_until([&] {
    EXPECT_EQ(s.ReadData(buf, sizeof buf), 0);
    return s.IsEOF();
  });
  EXPECT_TRUE(s.IsEOF());
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Connected);
  s.eof_means_closed = 1;
  EXPECT_EQ(s.ReadData(buf, sizeof buf), -1);
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Closed);
  EXPECT_EQ(s.GetLastError(), 0);
}

TEST(PCSBSocket, RefusedConnectEndsClosedNotError) {
  refusing_port p;
  PCSBSocket s(0, false);
  s.Connect(loopback, p.port);
  EXPECT_EQ(settle(s), PCSBSocket::status_Closed);
  EXPECT_EQ(s.GetLastError(), 0);
  // Closed stays closed; nothing more is read or sent.
  char buf[4];
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Closed);
  EXPECT_LT(s.WriteData("x", 1), 1);
  EXPECT_LT(s.ReadData(buf, sizeof buf), 1);
}

TEST(PCSBSocket, ResetByPeerClosesWithoutSigpipe) {
  scripted_server srv;
  srv.on_connection().reset(20);
  PCSBSocket s(0, false);
  s.Connect(loopback, srv.port());
  ASSERT_EQ(settle(s), PCSBSocket::status_Connected);
  // Keep reading and writing until the reset shows; a send into a reset
  // connection must not raise SIGPIPE (the test process would die).
  char buf[16];
  int r = 0;
  test_wait_until([&] {
    if (s.status != PCSBSocket::status_Connected) return true;
    r = s.WriteData("data", 4);
    if (r >= 0) r = s.ReadData(buf, sizeof buf);
    return false;
  });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Closed);
  EXPECT_EQ(s.GetLastError(), 0);
  EXPECT_EQ(s.WriteData("more", 4), -1);
}

TEST(PCSBSocket, FullSendBufferTakesNothingAndStaysConnected) {
  // A listener that never accepts: the kernel still completes the
  // connection, and its buffers fill up.
  PCSBSocket listener(0, true);
  ASSERT_EQ(listener.status, PCSBSocket::status_Ready);
  EXPECT_EQ(listener.listening, 1);
  uint16_t port = os_socket_local_port(listener.socket);
  PCSBSocket s(0, false);
  s.Connect(loopback, port);
  ASSERT_EQ(settle(s), PCSBSocket::status_Connected);
  // The listener now has a connection waiting.
  test_wait_until([&] { return listener.GetStatus() != PCSBSocket::status_Ready; });
  EXPECT_EQ(listener.GetStatus(), PCSBSocket::status_Connecting);

  std::string block(65536, 'x');
  int r = 1;
  long total = 0;
  for (int i = 0; i < 10000 && r > 0; ++i) {
    r = s.WriteData(block.data(), static_cast<int>(block.size()));
    if (r > 0) total += r;
  }
  EXPECT_EQ(r, 0);
  EXPECT_GT(total, 0);
  EXPECT_EQ(s.GetStatus(), PCSBSocket::status_Connected);
}

TEST(PCSBSocket, BindConflictIsAnErrorWithItsCode) {
  PCSBSocket listener(0, true);
  uint16_t port = os_socket_local_port(listener.socket);
  ASSERT_NE(port, 0);
  PCSBSocket second(port, false);
  EXPECT_EQ(second.status, PCSBSocket::status_Error);
  EXPECT_EQ(second.GetLastError(), EADDRINUSE);
  // A socket in Error stays there; polling does not change it.
  second.Connect(loopback, port);
  EXPECT_EQ(second.GetStatus(), PCSBSocket::status_Error);
}
