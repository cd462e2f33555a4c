// The HTTP/1.1 connection of the download client: one exchange at a time
// over one non-blocking socket, the response's body written straight into a
// file. Nothing here blocks or waits; its owner (engine/net_manager.h)
// pumps it and judges each exchange.
//
//   Connection  (net_connection)
//   Helpers
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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
  // One poll: send, receive, parse, write. Never waits. True when it moved
  // anything: a byte sent or received, the connection's state changed.
  bool pump();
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

// --- [Helpers] ---------------------------------------------------------------
// A Content-Length value: a plain decimal number (blanks around it allowed),
// INT64_MAX when it is too large to hold; -1 for anything else.
int64_t net_parse_length(const std::string& text);
// The most bytes a file the directory file lists at kb KB may have: its
// size rounded up to whole KB and one KB more, for a listing rounded to the
// nearest KB (a listing under 1 KB is taken as 1 KB).
int64_t net_cap_of_kb(float kb);
// Base64 with the standard alphabet and '=' padding, no line breaks.
std::string base64_encode(const std::string& bytes);
// The path with every byte that may not stand in a URL path written as %XX.
std::string net_escape_path(const std::string& path);
// An exchange without a sign of progress for this long has stalled.
constexpr float net_stall_seconds = 240.0f;
// The installer's name in the User-agent of every request.
extern const char* const net_build_name;
// One line to the log at once (pool threads write to it too), with what
// came from a server escaped.
void net_log(const std::string& line);
