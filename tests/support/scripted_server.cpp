// Loopback HTTP server driven by per-connection scripts.
//
//   Scripts
//   Server life
//   One connection
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

// --- [Scripts] ---------------------------------------------------------------
scripted_script& scripted_script::expect_request() {
  // Steps only record; they run later on the connection's worker thread, in the order added, and
  // each builder returns the script so calls chain.
  steps.push_back({scripted_step::read_request, "", 0});
  return *this;
}
// The bytes go out whole in one step; several send steps with delays split a response into timed
// pieces.
scripted_script& scripted_script::send(const std::string& bytes, int delay_ms) {
  steps.push_back({scripted_step::send, bytes, delay_ms});
  return *this;
}
scripted_script& scripted_script::close(int delay_ms) {
  steps.push_back({scripted_step::close, "", delay_ms});
  return *this;
}
scripted_script& scripted_script::reset(int delay_ms) {
  steps.push_back({scripted_step::reset, "", delay_ms});
  return *this;
}
scripted_script& scripted_script::hold() {
  steps.push_back({scripted_step::hold, "", 0});
  return *this;
}
scripted_script& scripted_script::gate() {
  steps.push_back({scripted_step::gate, "", 0});
  return *this;
}

// --- [Server life] -----------------------------------------------------------
scripted_server::scripted_server(uint16_t port) {
  // SOCK_CLOEXEC keeps programs a test execs from inheriting the listening socket.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("scripted_server: socket failed");
  // SO_REUSEADDR lets a fixed port be bound again while connections of an earlier server on it are
  // still in TIME_WAIT.
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("scripted_server: bind/listen failed");
  }
  // With port 0 the kernel picks a free port; getsockname reads back the one bound, so port() is
  // valid as soon as the constructor returns.
  socklen_t len = sizeof sa;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // Started last, once listen_fd_ and port_ are set, since the acceptor reads them without the
  // lock.
  acceptor_ = std::thread([this] { accept_loop(); });
}

scripted_server::~scripted_server() { stop(); }

// Openings are counted, so one made before any gate step waits is kept for the next gate step.
void scripted_server::open_gate() {
  std::lock_guard<std::mutex> lock(mu_);
  ++gates_open_;
  cv_.notify_all();
}

void scripted_server::stop() {
  {
    // Under the lock, so that a gate step cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mu_);
    // exchange lets only the first call go on; the destructor's call after an explicit stop
    // returns here.
    if (stopping_.exchange(true)) return;
    cv_.notify_all();
  }
  // The acceptor is joined first: once it has ended, workers_ is no longer appended to while it is
  // walked.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

// Scripts go to connections in the order of these calls, and a deque keeps the returned reference
// valid as more are added. A connection copies its script when accepted, so steps must be added
// before the client connects.
scripted_script& scripted_server::on_connection() {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_.emplace_back();
  return scripts_.back();
}

std::vector<std::string> scripted_server::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::string scripted_server::received(int i) const {
  std::lock_guard<std::mutex> lock(mu_);
  // An index out of range gives an empty string.
  return i >= 0 && static_cast<size_t>(i) < received_.size() ? received_[i] : std::string();
}

bool scripted_server::wait_requests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

bool scripted_server::wait_scripts_done(int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // finished_ counts scripts that reached their end or a hold; with no connection yet both counts
  // are 0 and this is true at once.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return finished_.load() >= accepted_.load(); });
}

void scripted_server::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // A 20 ms poll instead of a blocking accept lets the loop see stopping_.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    scripted_script script;
    int index;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A connection beyond the scripts given so far gets an empty script: serve runs no steps and
      // closes it in order.
      if (next_script_ < scripts_.size()) script = scripts_[next_script_++];
      // The connection's slot in received_ is made under the lock before its worker starts, so the
      // worker can append to it by index.
      index = static_cast<int>(received_.size());
      received_.emplace_back();
      ++accepted_;
    }
    // One thread per connection, joined only in stop; the script is captured by value.
    workers_.emplace_back([this, fd, index, script] { serve(fd, index, script); });
  }
}

// --- [One connection] --------------------------------------------------------
namespace {
// Length of a whole request at the front of buf, or 0 while incomplete.
size_t request_length(const std::string& buf) {
  // Header names match in any case by lowering a copy of the header block only; a request with no
  // Content-Length counts as its header alone.
  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  size_t head = end + 4;
  size_t body = 0;
  std::string lower;
  for (size_t i = 0; i < head; ++i) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(buf[i])));
  size_t p = lower.find("\r\ncontent-length:");
  // 17 is the length of the searched text; strtoul skips the spaces after the colon. E.g. a
  // 40-byte header block with Content-Length: 5 needs 45 bytes buffered.
  if (p != std::string::npos) body = std::strtoul(lower.c_str() + p + 17, nullptr, 10);
  return buf.size() >= head + body ? head + body : 0;
}

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

void scripted_server::serve(int fd, int index, scripted_script script) {
  std::string pending;  // received bytes not yet taken by a request step
  bool peer_closed = false;
  // Waits up to timeout_ms for input, appends what one recv gives to pending and to the
  // connection's record, and marks peer_closed on end of stream or a hard error.
  auto take = [&](int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      std::lock_guard<std::mutex> lock(mu_);
      received_[index].append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      peer_closed = true;
    }
  };
  bool closed = false;
  for (const scripted_step& step : script.steps) {
    if (stopping_ || closed) break;
    switch (step.kind) {
      case scripted_step::read_request: {
        size_t len;
        while (!stopping_ && !(len = request_length(pending)) && !peer_closed) take(20);
        len = request_length(pending);
        // Without a whole request the script ends only if the peer closed; on stop the step loop
        // breaks at its next check.
        if (len == 0) {
          closed = peer_closed;
          break;
        }
        std::lock_guard<std::mutex> lock(mu_);
        // Bytes past this request stay in pending, so pipelined requests are taken one per
        // read_request step.
        requests_.push_back(pending.substr(0, len));
        pending.erase(0, len);
        cv_.notify_all();
        break;
      }
      case scripted_step::send: {
        sleep_ms(step.delay_ms);
        size_t off = 0;
        while (off < step.bytes.size() && !stopping_) {
          // Never blocks: a client that stops reading cannot hold up stop().
          ssize_t n = ::send(fd, step.bytes.data() + off, step.bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0) {
            // A full socket buffer waits up to 20 ms for room and tries again, checking stopping_
            // each time round.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
              pollfd p{fd, POLLOUT, 0};
              ::poll(&p, 1, 20);
              continue;
            }
            if (errno == EINTR) continue;
            closed = true;
            break;
          }
          off += static_cast<size_t>(n);
        }
        break;
      }
      // Sends FIN but keeps fd open for the drain after the steps.
      case scripted_step::close:
        sleep_ms(step.delay_ms);
        ::shutdown(fd, SHUT_WR);
        closed = true;
        break;
      case scripted_step::reset: {
        sleep_ms(step.delay_ms);
        // Linger on with a zero timeout makes close send RST instead of FIN; fd becomes -1 so
        // nothing later closes it again.
        linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(fd);
        fd = -1;
        closed = true;
        break;
      }
      case scripted_step::gate: {
        std::unique_lock<std::mutex> lock(mu_);
        // Waits without a time limit; only open_gate or stop wakes it.
        cv_.wait(lock, [&] { return stopping_.load() || gates_open_ > 0; });
        if (gates_open_ > 0) --gates_open_;
        break;
      }
      case scripted_step::hold:
        // Counted as finished before holding, so wait_scripts_done does not wait on a connection
        // that stays open until stop.
        mark_finished();
        while (!stopping_ && !peer_closed) take(20);
        if (fd >= 0) ::close(fd);
        return;
    }
  }
  // A reset step leaves fd at -1 and skips this; a close step already sent FIN.
  if (fd >= 0) {
    if (!closed) ::shutdown(fd, SHUT_WR);
    // Take what the client still sends before closing, so that unread bytes
    // do not turn the orderly close into a reset.
    for (int i = 0; i < 5 && !peer_closed; ++i) take(10);
    ::close(fd);
  }
  mark_finished();
}

// Runs once per served connection: at a hold step, or at the end of serve otherwise.
void scripted_server::mark_finished() {
  std::lock_guard<std::mutex> lock(mu_);
  ++finished_;
  cv_.notify_all();
}
