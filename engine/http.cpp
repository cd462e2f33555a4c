// The HTTP/1.1 connection: request, response parsing and the body written
// to its file.
//
//   Helpers  (escaping, Base64, header checks)
//   Connection: life and request
//   Connection: pump and response parsing
//   Connection: state accessors
#include "engine/http.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/FILE_globals.h"
#include "platform/FILE_paths.h"
#include "platform/PCSBSocket.h"
#include "platform/UTL_threadpool.h"
#include "platform/deployment.h"
#include "platform/error_text.h"
#include "platform/pref.h"
#include "platform/services.h"

namespace {
// One receive buffer for every connection; used only inside pump, on the
// main thread. Four times this size gained nothing clear even at loopback
// speed (bench/install_bench_ab.sh: 355 MB, 292 against 266 MB/s median,
// both spread over 228 to 400).
uint8_t net_receive_buffer[65536];

bool net_ieq(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string net_trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// True when a comma-separated header value holds the token, ignoring case
// and the blanks around each element ("Connection: keep-alive, Close").
bool net_has_token(const std::string& value, const char* token) {
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    if (net_ieq(net_trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)), token))
      return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Header names and values must not break the request's framing.
std::string net_strip_line_breaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

const char* const net_build_name = "Volarix Web Demo Installer 3.02r2";

void net_log(const std::string& line) { log_stream.write_locked(FILE_log_safe(line) + "\n"); }

// --- [Helpers] ---------------------------------------------------------------
int64_t net_parse_length(const std::string& text) {
  std::string t = net_trim(text);
  if (t.empty()) return -1;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    const int d = c - '0';
    // Too large to hold is still a length, and more than any file may have.
    v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
  }
  return v;
}

int64_t net_cap_of_kb(float kb) {
  double k = std::ceil(std::max(1.0, static_cast<double>(kb)));
  // Above 2^24 a float no longer holds every whole KB: the listed figure
  // may have been rounded down by up to half a step.
  if (k >= 16777216.0) k += std::ceil(k * 0x1p-24);
  // One KB more: a directory file may round its sizes to the nearest KB.
  k += 1.0;
  return k >= 0x1p52 ? net_unbounded : static_cast<int64_t>(k) * 1024;
}

std::string net_escape_path(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
    if (keep && c != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string base64_encode(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t left = bytes.size() - i;
    uint32_t g = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) g |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) g |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += left > 1 ? alphabet[(g >> 6) & 63] : '=';
    out += left > 2 ? alphabet[g & 63] : '=';
  }
  return out;
}

// --- [Connection: life and request] ------------------------------------------
net_connection::net_connection(uint32_t address_, uint16_t port_)
    : address(address_),
      port(port_),
      socket(nullptr),
      headers_done(0),
      status_code(0),
      output(nullptr),
      os_error(0),
      expected_length(-1),
      received_length(0),
      body_cap(net_unbounded),
      last_activity(frame_clock) {
  if (address == 0) {
    os_error = err_net_no_server;
    return;
  }
  status_code = -1;
  socket = new PCSBSocket(0, false);
  // An orderly close by the server ends the exchange at once; waiting for
  // the stall rule would cost minutes on every truncated body.
  socket->eof_means_closed = 1;
  socket->Connect(address, port);
}

net_connection::~net_connection() {
  if (output) std::fclose(output);
  output = nullptr;
  delete socket;
}

bool net_connection::can_reuse(uint32_t address_, uint16_t port_) {
  // Only an HTTP/1.1 response, or one that says keep-alive, leaves the
  // connection open; an HTTP/1.0 server may close it at any moment.
  if (!keep_alive_) return false;
  for (const auto& h : headers)
    if (net_ieq(h.first, "Connection") && net_has_token(h.second, "close")) return false;
  if (port != port_ || address != address_ || !socket) return false;
  if (socket->GetStatus() != PCSBSocket::status_Connected || socket->IsEOF()) return false;
  // An unfinished or failed exchange cannot hand its connection on, and an
  // idle connection with anything waiting (stray bytes, the server's close)
  // would spoil the next response.
  if (os_error != 0 || !IsComplete() || socket->HasPendingInput()) return false;
  return true;
}

void net_connection::send_request(const std::string& path, bool post,
                                  const std::multimap<std::string, std::string>& request_headers,
                                  const char* body, int body_length, const char* output_path_,
                                  int64_t body_cap_) {
  outgoing.clear();
  incoming.clear();
  headers.clear();
  expected_length = -1;
  status_code = 0;
  reason.clear();
  received_length = 0;
  body_cap = body_cap_ < 0 ? 0 : body_cap_;
  last_activity = frame_clock;
  headers_done = 0;
  os_error = 0;
  failure.clear();
  header_bytes_ = 0;
  // A connection that already carried an exchange is being reused.
  reused_ = keep_alive_ && socket && socket->GetStatus() == PCSBSocket::status_Connected;
  resent_ = false;
  response_started_ = false;
  keep_alive_ = false;
  if (output) std::fclose(output);  // an abandoned body; its bytes do not count
  output = nullptr;

  output_path = output_path_ ? output_path_ : "";
  if (!output_path.empty()) make_absolute_path(output_path);

  std::string host;
  auto h = request_headers.find("Host");
  if (h != request_headers.end()) host = net_strip_line_breaks(h->second);

  std::string text = post ? "POST " : "GET ";
  text += "http://" + host + net_escape_path(path) + " HTTP/1.1\r\n";
  for (const auto& kv : request_headers)
    text += net_strip_line_breaks(kv.first) + ": " + net_strip_line_breaks(kv.second) + "\r\n";
  if (body) {
    if (body_length < 0) body_length = 0;
    char line[64];
    std::snprintf(line, sizeof line, "Content-Length: %d\r\n", body_length);
    text += line;
  }
  text += "\r\n";
  outgoing.assign(text.begin(), text.end());
  if (body && body_length > 0) outgoing.insert(outgoing.end(), body, body + body_length);
  request_ = outgoing;
  note_awaited();
}

bool net_connection::closed_before_response() {
  if (!reused_ || resent_ || response_started_ || !socket) return false;
  int st = socket->GetStatus();
  return st == PCSBSocket::status_Closed || st == PCSBSocket::status_Error;
}

void net_connection::reconnect_and_resend() {
  delete socket;
  socket = new PCSBSocket(0, false);
  socket->eof_means_closed = 1;
  socket->Connect(address, port);
  outgoing = request_;
  incoming.clear();
  os_error = 0;
  last_activity = frame_clock;
  resent_ = true;
  note_awaited();
  net_log("HTTP connection closed by the server before the response; sending the request again.");
}

void net_connection::fail(int code, const std::string& why) {
  if (os_error == 0) {
    os_error = code;
    failure = why;
  }
  net_log("HTTP exchange failed: " + why);
  close_output();
}

void net_connection::close_output() {
  if (!output) return;
  int r = std::fclose(output);
  output = nullptr;
  // A close that fails (a full disk at the last flush) spoils the file.
  if (r != 0 && os_error == 0) os_error = errno != 0 ? errno : err_net_write_file;
}

// --- [Connection: pump and response parsing] ---------------------------------
bool net_connection::pump() {
  const int status_before = socket ? socket->status : -1;
  const size_t out_before = outgoing.size(), in_before = incoming.size();
  const int64_t body_before = received_length;
  const uint8_t headers_before = headers_done;
  pump_socket();
  note_awaited();
  return (socket ? socket->status : -1) != status_before || outgoing.size() != out_before ||
         incoming.size() != in_before || received_length != body_before || headers_done != headers_before;
}

void net_connection::note_awaited() {
  if (!socket) return;
  const int stat = os_error != 0 ? net_stat_done : GetStat();
  uint8_t want = 0;
  if (stat == net_stat_connecting || stat == net_stat_sending)
    want = PCSBSocket::awaits_read | PCSBSocket::awaits_write;
  else if (stat == net_stat_headers || stat == net_stat_body) want = PCSBSocket::awaits_read;
  socket->awaited = want;
}

void net_connection::pump_socket() {
  if (!socket) return;
  int st = socket->GetStatus();
  if (st == PCSBSocket::status_Connected) {
    if (!outgoing.empty()) {
      int n = socket->WriteData(outgoing.data(), static_cast<int>(outgoing.size()));
      if (n > 0) outgoing.erase(outgoing.begin(), outgoing.begin() + n);
    }
    int n = socket->ReadData(net_receive_buffer, static_cast<int>(sizeof net_receive_buffer));
    if (n < 1) {
      int now = socket->GetStatus();
      if (now == PCSBSocket::status_Closed || now == PCSBSocket::status_Error) close_output();
      return;
    }
    response_started_ = true;
    // Body bytes go from the receive buffer to the file without a stop in
    // incoming.
    if (headers_done && output && incoming.empty()) {
      last_activity = frame_clock;
      if (write_body_bytes(net_receive_buffer, static_cast<size_t>(n)) && expected_length == received_length)
        close_output();
      return;
    }
    incoming.insert(incoming.end(), net_receive_buffer, net_receive_buffer + n);
    if (!headers_done && !parse_header_lines()) return;
    if (!headers_done) return;
    last_activity = frame_clock;
    write_body();
    return;
  }
  if (st == PCSBSocket::status_Closed || st == PCSBSocket::status_Error) close_output();
}

// Takes every whole line of the header text waiting in incoming, through
// interim responses, up to the end of the final block. False when the
// exchange failed.
bool net_connection::parse_header_lines() {
  // Lines are taken from a moving start and erased once at the end, so a
  // block of many short lines costs one pass, not one copy per line.
  size_t pos = 0;
  auto consume = [&] { incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(pos)); };
  while (!headers_done) {
    size_t i = pos + 1;
    while (i < incoming.size() && !(incoming[i - 1] == '\r' && incoming[i] == '\n')) ++i;
    if (i >= incoming.size()) {
      consume();
      if (header_bytes_ + incoming.size() > net_max_header_bytes) {
        fail(EMSGSIZE, "the response's header block is too large.");
        return false;
      }
      return true;
    }
    size_t line_start = pos;
    size_t line_end = i - 1;  // the '\r'
    pos = i + 1;
    header_bytes_ += pos - line_start;
    if (header_bytes_ > net_max_header_bytes) {
      consume();
      fail(EMSGSIZE, "the response's header block is too large.");
      return false;
    }
    if (line_end == line_start) {
      if (status_code >= 200) {
        consume();
        headers_done = 1;
        return finish_header_block();
      }
      if (status_code <= 0) {
        consume();
        fail(EBADMSG, "the response has no status line.");
        return false;
      }
      // An interim response: its headers do not describe the final one.
      headers.clear();
      continue;
    }
    std::string line(incoming.begin() + static_cast<long>(line_start), incoming.begin() + static_cast<long>(line_end));
    if (line.compare(0, 5, "HTTP/") == 0) {
      // "HTTP/x.y NNN reason"; the reason phrase may be missing.
      size_t sp = line.find(' ');
      bool ok = sp != std::string::npos && line.size() >= sp + 4;
      for (size_t k = 1; ok && k <= 3; ++k) ok = line[sp + k] >= '0' && line[sp + k] <= '9';
      if (ok && line.size() > sp + 4 && line[sp + 4] != ' ') ok = false;
      if (!ok) {
        consume();
        fail(EBADMSG, "the response's status line is malformed.");
        return false;
      }
      status_code = (line[sp + 1] - '0') * 100 + (line[sp + 2] - '0') * 10 + (line[sp + 3] - '0');
      keep_alive_ = line.compare(0, 9, "HTTP/1.1 ") == 0;
      reason = line.size() > sp + 5 ? line.substr(sp + 5) : std::string();
      continue;
    }
    size_t colon = line.find(": ");
    if (colon != std::string::npos) headers.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  consume();
  return true;
}

// The final block has ended: check its framing, then open the output file.
// An error status is judged before the length: a proxy's own page is
// refused as the page it is, whatever its size.
bool net_connection::finish_header_block() {
  const bool answered_ok = status_code >= 200 && status_code <= 299;
  int64_t length = -1;
  std::string length_text;
  for (const auto& h : headers) {
    if (net_ieq(h.first, "Transfer-Encoding") && !net_ieq(net_trim(h.second), "identity")) {
      fail(EPROTONOSUPPORT, "the server sent a response with Transfer-Encoding: " + net_trim(h.second) +
                                "; this client needs Content-Length.");
      return false;
    }
    // A gzip body would reach the extractor as a damaged archive.
    if (answered_ok && net_ieq(h.first, "Content-Encoding") && !net_ieq(net_trim(h.second), "identity")) {
      fail(EPROTONOSUPPORT, "the response is encoded (Content-Encoding: " + h.second +
                                "); this client takes only the file's own bytes.");
      return false;
    }
    if (net_ieq(h.first, "Connection") && net_has_token(h.second, "keep-alive")) keep_alive_ = true;
    if (net_ieq(h.first, "Content-Length")) {
      int64_t v = net_parse_length(h.second);
      if (v < 0) {
        fail(EBADMSG, "the response's Content-Length \"" + h.second + "\" is not a plain decimal number.");
        return false;
      }
      if (length >= 0 && v != length) {
        fail(EBADMSG, "the response has two different Content-Length headers (" + length_text + " and " +
                          net_trim(h.second) + ").");
        return false;
      }
      length = v;
      length_text = net_trim(h.second);
    }
  }
  // Refused before the file is opened: not one byte of it lands on disk. A
  // length too large to hold is refused whatever the bound.
  if (length > body_cap || length == INT64_MAX) {
    if (!answered_ok) {
      fail(EBADMSG, "the answer is " + std::to_string(status_code) + " " + reason + ", with a page of " +
                        length_text + " bytes.");
      return false;
    }
    fail(EBADMSG, "the response's Content-Length " + length_text + " is more than the " +
                      std::to_string(body_cap) + " bytes this file may have.");
    return false;
  }
  if (!output_path.empty()) {
    errno = 0;
    output = std::fopen(output_path.c_str(), "wbe");
    // Each piece received goes to the file in one write, without a copy
    // through the stream's buffer.
    if (output) std::setvbuf(output, nullptr, _IONBF, 0);
    if (!output) {
      os_error = errno != 0 ? errno : err_net_write_file;
      net_log("HTTP exchange failed: could not open " + output_path + ": " + error_text(os_error));
    }
  }
  expected_length = length;
  return true;
}

void net_connection::write_body() {
  // Kept in memory (no output file): still no more than was announced, nor
  // than the exchange takes.
  if (!output && output_path.empty() && expected_length >= 0 &&
      incoming.size() > static_cast<size_t>(expected_length)) {
    incoming.clear();
    fail(EBADMSG, "the response's body is longer than its Content-Length.");
    return;
  }
  if (!output && static_cast<uint64_t>(incoming.size()) > static_cast<uint64_t>(body_cap)) {
    incoming.clear();
    fail(EBADMSG,
         "the response's body is longer than the " + std::to_string(body_cap) + " bytes this file may have.");
    return;
  }
  if (output && !incoming.empty()) {
    const bool ok = write_body_bytes(incoming.data(), incoming.size());
    incoming.clear();
    if (!ok) return;
  }
  if (output && expected_length == received_length) close_output();
}

// Appends body bytes to the open output file; false when the exchange
// failed (more than announced, too large).
bool net_connection::write_body_bytes(const uint8_t* data, size_t count_) {
  int64_t count = static_cast<int64_t>(count_);
  if (expected_length >= 0 && received_length + count > expected_length) {
    fail(EBADMSG, "the response's body is longer than its Content-Length.");
    return false;
  }
  // Without a length, nothing past the bound is taken.
  if (received_length + count > body_cap) {
    fail(EBADMSG,
         "the response's body is longer than the " + std::to_string(body_cap) + " bytes this file may have.");
    return false;
  }
  received_length += count;
  errno = 0;
  size_t w = std::fwrite(data, 1, count_, output);
  if (w != count_ && os_error == 0) os_error = errno != 0 ? errno : err_net_write_file;
  return true;
}

// --- [Connection: state accessors] -------------------------------------------
int net_connection::GetStat() {
  if (!socket) return net_stat_no_socket;
  int st = socket->GetStatus();
  if (st == PCSBSocket::status_Connecting) return net_stat_connecting;
  if (st == PCSBSocket::status_Error) return net_stat_socket_error;
  if (st == PCSBSocket::status_Closed) return net_stat_done;
  if (!outgoing.empty()) return net_stat_sending;
  if (!headers_done) return net_stat_headers;
  if (expected_length == received_length) return net_stat_done;
  return net_stat_body;
}

bool net_connection::IsErr() {
  if (os_error != 0) return true;
  int st = GetStat();
  return st == net_stat_no_socket || st == net_stat_socket_error;
}

int net_connection::GetOSErr() {
  if (os_error != 0) return os_error;
  if (!socket) return err_net_alloc_connection;
  return socket->GetLastError();
}
