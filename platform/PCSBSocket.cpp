// Non-blocking TCP socket.
//
//   Library and look-ups
//   Life of a socket
//   Status polling
//   Reading and writing
#include "platform/PCSBSocket.h"

#include <cerrno>

#include "os/os_socket.h"

namespace {
// Codes that mean the connection is over rather than broken: the status
// becomes Closed and the code is not kept.
bool pcsb_is_end_code(int e) {
  return e == ECONNABORTED || e == ECONNRESET || e == ENOTCONN || e == ETIMEDOUT;
}
bool pcsb_is_would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
}  // namespace

// --- [Library and look-ups] --------------------------------------------------
bool PCSBSocket::StartupNetworking() { return true; }

uint32_t PCSBSocket::LookupAddress(const std::string& host) {
  uint32_t dotted = os_socket_parse_dotted(host.c_str());
  if (dotted != 0xFFFFFFFFu) return dotted;
  return os_socket_resolve_ipv4(host.c_str());
}

// --- [Life of a socket] ------------------------------------------------------
PCSBSocket::PCSBSocket(uint16_t local_port, bool listen)
    : socket(-1), status(status_Ready), last_error(0), eof(0), eof_means_closed(0), listening(0) {
  socket = os_socket_tcp();
  if (socket < 0) {
    fail(errno);
    return;
  }
  os_socket_set_nodelay(socket);
  int e = os_socket_bind_any(socket, local_port);
  if (e != 0) {
    fail(e);
    return;
  }
  os_socket_set_nonblocking(socket);
  if (listen) {
    listening = 1;
    e = os_socket_listen(socket, 0x7FFFFFFF);
    if (e != 0) fail(e);
  }
}

PCSBSocket::~PCSBSocket() { os_socket_close(socket); }

bool PCSBSocket::AwaitedFd(os_wait_fd& out) const {
  if (socket < 0 || awaited == 0 || status == status_Closed || status == status_Error) return false;
  out = os_wait_fd{};
  out.fd = socket;
  if (status == status_Connecting && !listening) {
    out.want_write = true;
  } else {
    // After an orderly end the socket stays readable without news.
    out.want_read = (awaited & awaits_read) != 0 && !eof;
    out.want_write = (awaited & awaits_write) != 0;
  }
  return out.want_read || out.want_write;
}

void PCSBSocket::fail(int code) {
  status = status_Error;
  last_error = code;
}

void PCSBSocket::Connect(uint32_t address, uint16_t port) {
  // A socket that failed to be made may still be blocking; it keeps its
  // error instead of connecting.
  if (socket < 0 || status == status_Error) return;
  status = status_Connecting;
  int e = os_socket_connect_ipv4(socket, address, port);
  if (e == 0) {
    status = status_Connected;
  } else if (e == EINPROGRESS || pcsb_is_would_block(e)) {
    // completes later; GetStatus tells
  } else if (e == ECONNREFUSED || e == EHOSTUNREACH || pcsb_is_end_code(e)) {
    // Refused at once (typical on loopback): the same outcome as a
    // refusal reported later, and its reason kept.
    status = status_Closed;
    refused_by = e;
  } else {
    fail(e);
  }
}

// --- [Status polling] --------------------------------------------------------
int PCSBSocket::GetStatus() {
  if (socket < 0) return status;
  os_poll_state st;
  if (status == status_Ready && listening) {
    int r = os_socket_poll(socket, true, false, 0, st);
    if (r > 0) {
      status = st.readable ? status_Connecting : status_Closed;
      return status;
    }
    if (r < 0) fail(errno);
  }
  if (status == status_Connecting && !listening) {
    int r = os_socket_poll(socket, false, true, 0, st);
    if (r > 0) {
      // A refused connect also wakes the poll; only SO_ERROR tells it
      // from success, and why.
      const int pending = os_socket_pending_error(socket);
      if (!st.writable || st.error || st.hangup || pending != 0) {
        status = status_Closed;
        refused_by = pending;
      } else {
        status = status_Connected;
      }
      return status;
    }
    if (r < 0) fail(errno);
  }
  return status;
}

bool PCSBSocket::HasPendingInput() {
  if (socket < 0) return false;
  os_poll_state st;
  int r = os_socket_poll(socket, true, false, 0, st);
  return r != 0;
}

// --- [Reading and writing] ---------------------------------------------------
int PCSBSocket::ReadData(void* buffer, int length) {
  if (socket < 0 || length < 0) return -1;
  int e = 0;
  long n = os_socket_recv(socket, buffer, static_cast<size_t>(length), &e);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    if (length == 0) return 0;
    eof = 1;
    if (eof_means_closed) {
      status = status_Closed;
      return -1;
    }
    return 0;
  }
  if (pcsb_is_would_block(e)) return 0;
  if (pcsb_is_end_code(e)) {
    status = status_Closed;
    return -1;
  }
  fail(e);
  return -1;
}

int PCSBSocket::WriteData(const void* buffer, int length) {
  if (socket < 0 || length < 0) return -1;
  int e = 0;
  long n = os_socket_send(socket, buffer, static_cast<size_t>(length), &e);
  if (n >= 0) return static_cast<int>(n);
  if (pcsb_is_would_block(e)) return 0;
  if (pcsb_is_end_code(e) || e == EPIPE || e == ESHUTDOWN) {
    status = status_Closed;
    return -1;
  }
  fail(e);
  return -1;
}
