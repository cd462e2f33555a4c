// The HTTP/1.1 download client: one connection per download stream that
// writes a response body straight into a file, and the manager that
// resolves hosts, keeps connections alive, goes through a proxy and judges
// each exchange once per frame. Nothing here blocks except a host look-up.
//
//   Connection  (net_connection)
//   Download manager  (net_manager, net_check)
//   Helpers
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "os/os_socket.h"

class PCSBSocket;
class THREAD_call;

// --- [Connection] ------------------------------------------------------------
// Largest header block taken; a longer one fails the exchange.
constexpr size_t net_max_header_bytes = 64 * 1024;
// A body bound that bounds nothing, for callers that keep bodies small
// themselves (tests, a request with no file).
constexpr int64_t net_unbounded = INT64_MAX;

// What GetStat answers; the numbers show in the log's error block.
enum {
  net_stat_no_socket = 0,
  net_stat_connecting = 1,
  net_stat_socket_error = 2,
  net_stat_done = 3,     // closed, or the whole announced body is in
  net_stat_sending = 4,
  net_stat_body = 5,     // receiving the body
  net_stat_headers = 6,  // waiting for the header block
};

class net_connection {
 public:
  net_connection(uint32_t address, uint16_t port);
  ~net_connection();
  net_connection(const net_connection&) = delete;
  net_connection& operator=(const net_connection&) = delete;

  // True when the next request may go over this connection as it stands.
  bool can_reuse(uint32_t address, uint16_t port);
  // Starts a new exchange: resets the per-exchange fields and queues the
  // request. output_path null or empty: the body stays in incoming. A
  // response announcing more than body_cap bytes is refused before its file
  // is opened, and a body without a length fails once it passes body_cap.
  void send_request(const std::string& path, bool post,
                    const std::multimap<std::string, std::string>& request_headers, const char* body,
                    int body_length, const char* output_path, int64_t body_cap = net_unbounded);
  // One poll: send, receive, parse, write. Never waits.
  void pump();
  std::string response_line() const { return reason; }
  // True when this exchange went out over a kept connection that ended
  // before a single byte of the response came: the server closed it as the
  // request left, and the request may be sent again on a new connection.
  bool closed_before_response();
  // Sends the exchange's request again over a new connection (once).
  void reconnect_and_resend();

  // One of the net_stat_ values below.
  int GetStat();
  bool IsDone() { return GetStat() == net_stat_done; }
  bool IsComplete() const { return expected_length == received_length; }
  bool IsErr();
  int GetOSErr();

  uint32_t address;                 // peer, network byte order
  uint16_t port;                    // peer, host order
  PCSBSocket* socket;               // owned; null when the address was 0
  std::vector<uint8_t> outgoing;    // request bytes not yet taken by the socket
  std::vector<uint8_t> incoming;    // received bytes not yet consumed
  uint8_t headers_done;             // the final response's header block ended
  int32_t status_code;
  std::string reason;               // reason phrase of the status line
  std::multimap<std::string, std::string> headers;  // as sent, case kept
  FILE* output;                     // open output file, or null
  std::string output_path;          // empty: the body goes nowhere
  int32_t os_error;                 // what spoiled the exchange, 0 if nothing
  int64_t expected_length;          // Content-Length, -1 while unknown
  int64_t received_length;          // body bytes handed to the output file
  int64_t body_cap;                 // most body bytes this exchange takes
  float last_activity;              // frame_clock at the last sign of progress
  std::string failure;              // why the response was refused; empty if it was not

 private:
  void pump_socket();
  // Tells the socket what this exchange waits for, so the frame's wait
  // ends when it comes.
  void note_awaited();
  bool parse_header_lines();
  bool finish_header_block();
  void write_body();
  bool write_body_bytes(const uint8_t* data, size_t count);
  void close_output();
  void fail(int code, const std::string& why);

  size_t header_bytes_ = 0;         // header text taken in this exchange
  bool keep_alive_ = false;         // the response allows another request
  bool reused_ = false;             // this exchange's request went over a kept connection
  bool resent_ = false;             // and was sent again on a new one
  bool response_started_ = false;   // a byte of this exchange's response came
  std::vector<uint8_t> request_;    // the whole request, for the one resend
};

// --- [Download manager] ------------------------------------------------------
// What net_check answers for a stream, once per poll.
enum { net_working = 0, net_done = 1, net_failed = 2 };

// Whose fault a failed exchange was, so the caller knows whether another try
// there may help, another server may, or nothing will.
enum {
  net_fault_no_answer = 0,  // no address, refused, reset, timed out
  net_fault_server = 1,     // an answer that is wrong: error status, body cut short or too long, bad framing
  net_fault_local = 2,      // the local file could not be written
  net_fault_proxy = 3,      // the proxy wants credentials (407): no server can be reached past it
  net_fault_shortage = 4,   // this process ran out of descriptors (EMFILE, ENFILE): wait for one, try again
};
struct net_failure {
  int fault = net_fault_no_answer;  // a net_fault_ value
  int error = 0;                    // errno or system code; the status for an error status
  std::string reason;               // in words, for the log and the user
};

// Streams are indices into the manager's per-stream tables, fixed by their
// users so that no two transfers ever share one: the wizard's server check
// fetches the server list and then the directory archive on the first two;
// an install's download streams follow, one per server (stream 2 stays
// unused, so the install's first stream never meets the server check's).
constexpr int net_stream_server_list = 0;
constexpr int net_stream_directory = 1;
constexpr int net_stream_first_install = 3;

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
  // What the manager waits for: the sockets of the exchanges it still
  // pumps (made, polled, read or written since the previous call) go to
  // fds; due becomes the earlier of itself and wait_due's.
  void wait_sources(std::vector<os_wait_fd>& fds, float& due) const;
  // due becomes the earlier of itself (below 0: none) and the frame_clock
  // at which an exchange in flight stalls out (a look-up in flight: now).
  void wait_due(float& due) const;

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
  void drop_connection(int n);
  int failed(int n, int fault, int error, const std::string& reason);
};

// The one download manager of the program.
extern net_manager net_mgr;
// Bytes sent or received and connections that changed their state since
// the program started: a step that left it as it was moved nothing.
uint64_t net_moves();
// net_check of the one download manager.
int net_check(int n, std::string& host, std::string& path, const std::string& local_file, int64_t max_body);
// The function of a look-up call: resolves record->host into its address.
int net_lookup_thread(void* record);

// --- [Helpers] ---------------------------------------------------------------
// A Content-Length value: a plain decimal number (blanks around it allowed),
// INT64_MAX when it is too large to hold; -1 for anything else.
int64_t net_parse_length(const std::string& text);
// The most bytes a file the directory file lists at kb KB may have: its
// size rounded up to whole KB and one KB more, for a listing rounded to the
// nearest KB (a listing under 1 KB is taken as 1 KB).
int64_t net_cap_of_kb(float kb);
// The port a request goes to: the proxy's when one is set (taken as 16
// bits, as typed), else 80, with or without a proxy host.
uint16_t net_server_port(int32_t proxy_port);
// Base64 with the standard alphabet and '=' padding, no line breaks.
std::string base64_encode(const std::string& bytes);
// The path with every byte that may not stand in a URL path written as %XX.
std::string net_escape_path(const std::string& path);
