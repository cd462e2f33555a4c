// The download manager: resolves hosts, keeps connections alive, goes
// through a proxy, judges each exchange of every stream and says what it
// waits for. Nothing here blocks except a host look-up, which runs as a call
// of its own.
//
//   Download manager  (net_manager, net_check)
//   Helpers
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/http.h"
#include "os/os_socket.h"

class THREAD_call;

// --- [Download manager] ------------------------------------------------------
// What net_check answers for a stream, once per poll.
enum { net_working = 0, net_done = 1, net_failed = 2 };

// Whose fault a failed exchange was, so the caller knows whether another try
// there may help, another server may, or nothing will.
enum {
  net_fault_no_answer = 0,  // no address, refused, reset, timed out
  net_fault_server = 1,     // an answer that is wrong: error status, body cut short or too long, bad framing
  net_fault_local = 2,      // the local file could not be written
  net_fault_proxy = 3,      // the proxy refused the request (407): not the server's fault
  net_fault_shortage = 4,   // this process ran out of descriptors (EMFILE, ENFILE): wait for one, try again
  net_fault_proxy_unreachable = 5,  // the proxy's name does not resolve or nothing listens at its port
};
struct net_failure {
  int fault = net_fault_no_answer;  // a net_fault_ value
  int error = 0;                    // errno or system code; the status for an error status
  std::string reason;               // in words, for the log and the user
};

// Streams are indices into the manager's per-stream tables, fixed by their
// users so that no two transfers ever share one: the wizard's server check
// fetches the server list and then the directory archive on the first two,
// asking a server that failed again beside on the third; an install's
// download streams follow, one per server.
constexpr int net_stream_server_list = 0;
constexpr int net_stream_directory = 1;
constexpr int net_stream_directory_beside = 2;
constexpr int net_stream_first_install = 3;

// Streams first..last, for a wait that covers one owner's streams alone: a
// page left with an exchange in flight keeps its bytes unread and must not
// end the next page's waits.
struct net_stream_range {
  int first = 0;
  int last = -1;  // below first: none
};

struct net_lookup_record {
  std::string host;      // the name to resolve
  uint32_t address = 0;  // network byte order; 0 = not resolved
};

class net_manager {
 public:
  net_manager() = default;
  // Closes the connections still held (their files are closed too); look-up
  // calls still pending are left to the pool.
  ~net_manager();
  net_manager(const net_manager&) = delete;
  net_manager& operator=(const net_manager&) = delete;

  // One poll of stream n: net_working, net_done (2xx and the whole
  // announced body is in local_file) or net_failed (the connection is gone).
  // Every '\' of host and path becomes '/' in place. No more than max_body
  // bytes reach local_file: a longer body fails as one longer than its
  // Content-Length does.
  int net_check(int n, std::string& host, std::string& path, const std::string& local_file, int64_t max_body);
  // Back to no proxy, no streams and no known hosts; waits for look-ups in
  // flight first, since they write into the records (tests).
  void reset();
  // Grows the per-stream tables to n + 1 entries; never shrinks.
  void reserve_streams(int n);
  // Ends stream n's exchange, if any: its connection closes and its output
  // file is closed (the caller deletes it).
  void end_exchange(int n);
  // Why stream n's last net_check answered net_failed.
  const net_failure& last_failure(int n) const;
  // True while stream n's exchange waits on its socket alone: connecting,
  // sending or receiving, with nothing else (a look-up) due first.
  bool waits_on_socket(int n) const;
  // True when stream n's last net_check moved anything: a look-up ended, a
  // request went out, a byte was sent or received, the connection changed,
  // or the exchange ended.
  bool moved(int n) const;
  // What the exchanges in flight on the given streams wait for: their
  // sockets go to fds, and due becomes the earlier of itself and wait_due's.
  // Reads only: a socket is kept from the moment its exchange waits on it
  // until that exchange ends, whoever else asks meanwhile.
  void wait_sources(net_stream_range streams, std::vector<os_wait_fd>& fds, float& due) const;
  // due becomes the earlier of itself (below 0: none) and the frame_clock
  // at which an exchange in flight on the streams stalls out (a look-up in
  // flight: now).
  void wait_due(net_stream_range streams, float& due) const;

  std::string proxy_host;       // empty: no proxy
  std::string proxy_port_text;  // as typed; kept for the preferences
  int32_t proxy_port = 0;       // 0: port 80
  std::vector<net_connection*> connections;
  std::vector<THREAD_call*> lookup_calls;
  // A deque, so that a record a pending look-up points at never moves.
  std::deque<net_lookup_record> lookup_records;
  std::map<std::string, net_lookup_record> resolved_hosts;

 private:
  // What each stream's current exchange was asked for, so that a request
  // for something else first ends it instead of inheriting its bytes.
  struct stream_request {
    std::string host, path, local_file;
  };
  std::vector<stream_request> requests_;
  std::vector<std::string> lookup_keys_;  // cache key of each pending look-up
  std::vector<net_failure> failures_;
  // What each stream's exchange in flight waits on; fd -1 when nothing.
  std::vector<os_wait_fd> awaited_;
  std::vector<uint8_t> moved_;
  void drop_connection(int n);
  // Keeps stream n's socket while its exchange waits on it, drops it once
  // the exchange is over or waits on something else.
  void note_wait(int n);
  int check_once(int n, std::string& host, std::string& path, const std::string& local_file,
                 int64_t max_body);
  int failed(int n, int fault, int error, const std::string& reason);
  // The host (or, with one set, the proxy) has no address.
  int no_address(int n);
  // The proxy as the user set it: host and port.
  std::string proxy_name() const;
};

// The one download manager of the program.
extern net_manager net_mgr;
// net_check of the one download manager.
int net_check(int n, std::string& host, std::string& path, const std::string& local_file, int64_t max_body);
// The function of a look-up call: resolves record->host into its address.
int net_lookup_thread(void* record);

// --- [Helpers] ---------------------------------------------------------------
// The port a request goes to: the proxy's when one is set (taken as 16
// bits, as typed), else 80, with or without a proxy host.
uint16_t net_server_port(int32_t proxy_port);
