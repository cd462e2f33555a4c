// TCP sockets over BSD sockets.
//
//   Creating and configuring
//   Connecting and listening
//   Polling
//   Sending and receiving
//   Host look-ups
#include "os/os_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// --- [Creating and configuring] ----------------------------------------------
int os_socket_tcp() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

void os_socket_close(int fd) {
  // A negative descriptor, such as -1 from a failed os_socket_tcp, is ignored, so callers can
  // close without checking first.
  if (fd >= 0) ::close(fd);
}

int os_socket_set_nodelay(int fd) {
  int one = 1;
  // Turns off Nagle's algorithm, so small writes go out at once instead of being held back to
  // merge with later ones.
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : errno;
}

int os_socket_set_nonblocking(int fd) {
  // The current flags are read first so that adding O_NONBLOCK keeps all the others.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return errno;
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : errno;
}

int os_socket_bind_any(int fd, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // INADDR_ANY accepts connections on every local interface; port 0 lets the kernel choose one,
  // which os_socket_local_port then reports.
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  sa.sin_port = htons(port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

uint16_t os_socket_local_port(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // A failed query answers 0, and so does a socket that is not yet bound.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// --- [Connecting and listening] ----------------------------------------------
int os_socket_connect_ipv4(int fd, uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The address is stored as given, so callers must already pass it in network byte order, as
  // os_socket_parse_dotted and os_socket_resolve_ipv4 return it.
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

int os_socket_listen(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : errno; }

int os_socket_pending_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // The value read through SO_ERROR is the socket's own error; errno is returned only when
  // getsockopt itself fails.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// --- [Polling] ---------------------------------------------------------------
int os_socket_poll(int fd, bool want_read, bool want_write, int timeout_ms, os_poll_state& out) {
  // Cleared first, so a timeout (0) or a failure (-1) leaves every flag false.
  out = os_poll_state{};
  pollfd p{};
  p.fd = fd;
  // POLLRDHUP also reports a peer that shut down its write side, and that shows up as hangup
  // below.
  p.events = static_cast<short>((want_read ? (POLLIN | POLLRDHUP) : 0) | (want_write ? POLLOUT : 0));
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r;
  out.readable = (p.revents & POLLIN) != 0;
  out.writable = (p.revents & POLLOUT) != 0;
  // POLLERR, POLLHUP and POLLNVAL are reported even when not asked for, so error and hangup can be
  // set with both want flags false.
  out.error = (p.revents & (POLLERR | POLLNVAL)) != 0;
  out.hangup = (p.revents & (POLLHUP | POLLRDHUP)) != 0;
  return 1;
}

int os_wait_fds(const os_wait_fd* fds, size_t count, double seconds) {
  std::vector<pollfd> p(count);
  for (size_t i = 0; i < count; ++i) {
    p[i].fd = fds[i].fd;
    p[i].events = static_cast<short>((fds[i].want_read ? POLLIN : 0) | (fds[i].want_write ? POLLOUT : 0));
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // -1 makes poll wait without limit; this is used when seconds is below 0.
    int ms = -1;
    if (seconds >= 0) {
      // The time left is measured from the fixed start on every pass, so a retry after EINTR does
      // not restart the full wait: for example, 1.5 s asked with 0.4 s gone gives 1100 ms.
      const double left =
          seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Rounded up: a wait cut to 0 ms would turn into a busy loop.
      ms = left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
    }
    const int r = ::poll(p.data(), static_cast<nfds_t>(count), ms);
    // Only EINTR goes round again; a timeout, readiness or any other error is returned.
    if (r >= 0 || errno != EINTR) return r;
  }
}

// --- [Sending and receiving] -------------------------------------------------
long os_socket_recv(int fd, void* buf, size_t n, int* err) {
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r >= 0) return static_cast<long>(r);
    // An interrupted call moved no bytes, so it is simply retried.
    if (errno == EINTR) continue;
    if (err) *err = errno;
    return -1;
  }
}

long os_socket_send(int fd, const void* buf, size_t n, int* err) {
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL);
    // A short count is returned as it is; sending the rest is up to the caller.
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if (err) *err = errno;
    return -1;
  }
}

// --- [Host look-ups] ---------------------------------------------------------
uint32_t os_socket_parse_dotted(const char* text) {
  // A null text gets the same answer as text that does not parse.
  if (!text) return 0xFFFFFFFFu;
  // inet_addr returns the address in network byte order and INADDR_NONE for text it cannot parse.
  return ::inet_addr(text);
}

uint32_t os_socket_resolve_ipv4(const char* host) {
  // A null or empty name answers 0 at once, without any look-up.
  if (!host || !*host) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // AF_INET limits the answers to IPv4; SOCK_STREAM stops the same address from being listed once
  // per socket type.
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
  uint32_t address = 0;
  for (addrinfo* a = res; a; a = a->ai_next) {
    // The first IPv4 entry wins. Its address is copied out, so the list can be freed before
    // returning.
    if (a->ai_family == AF_INET && a->ai_addr) {
      address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(res);
  return address;
}
