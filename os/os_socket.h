// TCP sockets over BSD sockets, IPv4 only. Every descriptor is close-on-exec;
// sends never raise SIGPIPE. Calls that fail return -1 (or the errno value,
// where stated) and never block unless the socket was left blocking.
//
//   Creating and configuring
//   Connecting and listening
//   Polling
//   Sending and receiving
//   Host look-ups
#pragma once
#include <cstddef>
#include <cstdint>

// --- [Creating and configuring] ----------------------------------------------
// A new TCP socket (close-on-exec, blocking); -1 with errno on failure.
int os_socket_tcp();
void os_socket_close(int fd);
// Each returns 0 or the errno value of the failure.
int os_socket_set_nodelay(int fd);
int os_socket_set_nonblocking(int fd);
int os_socket_bind_any(int fd, uint16_t port);
// The local port the socket is bound to, 0 when unknown.
uint16_t os_socket_local_port(int fd);

// --- [Connecting and listening] ----------------------------------------------
// Address in network byte order, port in host order. 0 when connected at
// once, else the errno value (EINPROGRESS for a non-blocking start).
int os_socket_connect_ipv4(int fd, uint32_t address, uint16_t port);
int os_socket_listen(int fd, int backlog);
// The pending error of a socket (SO_ERROR), which also clears it; this is
// how a non-blocking connect reports refusal.
int os_socket_pending_error(int fd);

// --- [Polling] ---------------------------------------------------------------
struct os_poll_state {
  bool readable = false;
  bool writable = false;
  bool error = false;    // an error condition is pending
  bool hangup = false;   // the peer hung up, or shut down its side
};
// Polls one socket for the wanted events; returns 1 when something is
// reported, 0 when nothing is, -1 with errno on failure.
int os_socket_poll(int fd, bool want_read, bool want_write, int timeout_ms, os_poll_state& out);
// A descriptor a wait also ends on (os_wait_input, os/os_window.h): ready
// when readable (want_read), writable (want_write), failed or hung up.
struct os_wait_fd {
  int fd = -1;
  bool want_read = false;
  bool want_write = false;
};
// Waits up to seconds (below 0: without limit) until one of the
// descriptors is ready; the count of ready ones, 0 when the time ran out,
// -1 with errno on failure. For a thread without a window: the frame's
// wait is os_wait_input.
int os_wait_fds(const os_wait_fd* fds, size_t count, double seconds);

// --- [Sending and receiving] -------------------------------------------------
// Bytes moved, 0 for an orderly end (receive), or -1 with the errno value in
// *err. EINTR is retried.
long os_socket_recv(int fd, void* buf, size_t n, int* err);
long os_socket_send(int fd, const void* buf, size_t n, int* err);

// --- [Host look-ups] ---------------------------------------------------------
// The address of a dotted IPv4 text in network byte order, or 0xFFFFFFFF
// when the text is not one (as the classic inet_addr answers).
uint32_t os_socket_parse_dotted(const char* text);
// The first IPv4 address of a host name in network byte order; 0 when it
// does not resolve. Blocks for the length of the look-up.
uint32_t os_socket_resolve_ipv4(const char* host);
