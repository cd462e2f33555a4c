// A TCP socket in non-blocking mode behind a small status machine: every
// operation returns at once and polling advances the status, so the main
// thread can open connections, send and receive without ever waiting.
#pragma once
#include <cstdint>
#include <string>

#include "os/os_socket.h"

class PCSBSocket {
 public:
  enum {
    status_Ready = 1,       // idle; a listener with no connection waiting
    status_Connecting = 2,  // connect in progress; a listener with a connection waiting
    status_Connected = 3,
    status_Closed = 4,      // closed by the peer, aborted, reset, timed out or refused
    status_Error = 5        // failed; last_error holds the code
  };

  // Nothing to start on this system; true once the library is usable.
  static bool StartupNetworking();
  // The first IPv4 address of a host (network byte order); a dotted address
  // is taken as it is. 0 when the name does not resolve. Blocks.
  static uint32_t LookupAddress(const std::string& host);

  PCSBSocket(uint16_t local_port, bool listen);
  virtual ~PCSBSocket();
  PCSBSocket(const PCSBSocket&) = delete;
  PCSBSocket& operator=(const PCSBSocket&) = delete;

  // Address in network byte order, port in host order.
  void Connect(uint32_t address, uint16_t port);
  int GetStatus();
  int GetLastError() const { return last_error; }
  bool IsEOF() const { return eof != 0; }
  // Bytes read; 0 when nothing is waiting (or at an orderly end, which sets
  // eof); -1 when the connection ended or failed (see the status).
  int ReadData(void* buffer, int length);
  // Bytes the system took (maybe fewer than asked); 0 when it can take none
  // now; -1 when the connection ended or failed.
  int WriteData(const void* buffer, int length);
  // True when an idle connected socket has anything to report: bytes, an
  // orderly end or an error. A connection kept for the next request must
  // have nothing waiting, or stale bytes would start the next response.
  bool HasPendingInput();

  // What the owner waits for on this socket (awaits_ bits). Nothing by
  // default, so that an idle kept connection never wakes anybody.
  enum { awaits_read = 1, awaits_write = 2 };
  uint8_t awaited = 0;
  // The descriptor and readiness a wait for what the owner awaits watches;
  // false when it awaits nothing or the socket is over. A connect in
  // progress is awaited as writable. Reads only: the owner keeps the
  // descriptors of what it still pumps.
  bool AwaitedFd(os_wait_fd& out) const;

  int socket;                    // descriptor, -1 when there is none
  int status;
  int last_error;                // errno value saved when the status became Error
  int refused_by = 0;            // why a connect ended Closed (ECONNREFUSED...); 0 if it did not
  uint8_t eof;                   // a receive returned 0 bytes
  uint8_t eof_means_closed;      // an orderly end also closes the status
  uint8_t listening;

 private:
  void fail(int code);
};
