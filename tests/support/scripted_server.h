// A loopback HTTP server for tests that follows a script per connection:
// it reads requests, sends exact bytes in given pieces after given delays,
// closes, resets or holds the connection, and records every byte received.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct scripted_step {
  enum kind_t { read_request, send, close, reset, hold, gate };
  kind_t kind;
  std::string bytes;
  int delay_ms = 0;
};

// What one accepted connection does, in order. After the last step the
// connection is closed in order, unless the script holds it.
class scripted_script {
 public:
  // Reads one request: the header block and a body of its Content-Length.
  scripted_script& expect_request();
  // Sends the bytes after waiting delay_ms.
  scripted_script& send(const std::string& bytes, int delay_ms = 0);
  // Ends our side in order (FIN).
  scripted_script& close(int delay_ms = 0);
  // Aborts the connection (RST).
  scripted_script& reset(int delay_ms = 0);
  // Keeps the connection open, reading, until the server stops.
  scripted_script& hold();
  // Waits until the test opens a gate (scripted_server::open_gate); each
  // gate step takes one opening.
  scripted_script& gate();
  std::vector<scripted_step> steps;
};

class scripted_server {
 public:
  // Listens on 127.0.0.1, on the given port or one of the system's choice;
  // throws std::runtime_error when the port cannot be had.
  explicit scripted_server(uint16_t port = 0);
  ~scripted_server();
  scripted_server(const scripted_server&) = delete;
  scripted_server& operator=(const scripted_server&) = delete;

  uint16_t port() const { return port_; }
  // The script of the next connection not yet given one. A connection
  // without a script is closed at once.
  scripted_script& on_connection();
  int connections() const { return accepted_.load(); }
  // Every request read so far, in order, as raw bytes.
  std::vector<std::string> requests() const;
  // Every byte received on connection i (counted from 0).
  std::string received(int i) const;
  // Waits until n requests were read or the time is up.
  bool wait_requests(size_t n, int timeout_ms) const;
  // Waits until every connection's script has run to its end (or hold).
  bool wait_scripts_done(int timeout_ms) const;
  // Lets one waiting (or the next) gate step go on.
  void open_gate();
  void stop();

 private:
  void accept_loop();
  void serve(int fd, int index, scripted_script script);
  void mark_finished();

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<scripted_script> scripts_;
  size_t next_script_ = 0;
  int gates_open_ = 0;  // openings not yet taken by a gate step
  std::vector<std::string> requests_;
  std::vector<std::string> received_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};
