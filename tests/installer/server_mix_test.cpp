// Check Servers and Install over every mix of server behaviours and proxy
// modes, on the scripted clock: the test itself is the HTTP proxy of every
// server (a loopback listener it serves between steps), answering each
// request as the server's behaviour and the proxy's mode say at the
// simulated time. One table of behaviours, one loop over the mixes.
//
//   Behaviours, proxy modes and the product
//   The simulated proxy
//   Driving the clock
//   Check Servers over every mix
//   Install over every mix
//   Install judged by what arrives
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/checksum_task.h"
#include "engine/directory_file.h"
#include "engine/file_selection.h"
#include "engine/install_folders.h"
#include "engine/install_job.h"
#include "engine/install_plan.h"
#include "engine/install_worker.h"
#include "engine/net_manager.h"
#include "installer/server_check.h"
#include "installer/wizard.h"
#include "platform/deployment.h"
#include "platform/services.h"
#include "test_support.h"

namespace {

// --- [Behaviours, proxy modes and the product] --------------------------------
// A server's behaviour is made of three parameters: how it fails (an error
// status, a refusal that will not pass, a reset, a damaged archive, a
// request it holds and never answers), for how long (a number of requests,
// seconds of the clock, or for ever), and what it does after (answers at
// once, slowly, or trickles).
enum failure_kind {
  none,
  status_503,
  status_403,
  no_answer,
  damaged,
  stall,
  headers_stall,
  status_404,
  trickle
};
const char* const kind_names[] = {
    "fine", "503", "403", "reset", "damaged", "stall", "stall after the headers", "404", "trickle"};
struct behaviour {
  failure_kind kind = none;
  int requests = 0;      // requests that fail; 0: by the clock
  float seconds = 0;     // the clock before which every request fails
  bool forever = false;  // every request fails
  float rate = 0;        // after: body bytes per simulated second; 0: at once
  std::string only;      // the one file it fails; empty: every request
  std::string name() const {
    const std::string after = rate == 0     ? "at once"
                              : rate == 1   ? "trickle 1 B/s"
                              : rate == 800 ? "slow 800 B/s"
                                            : "a slow line " + std::to_string(int(rate)) + " B/s";
    if (kind == none) return after;
    if (!only.empty())
      return std::string(kind_names[kind]) + " " + only +
             (forever ? " for ever" : " " + std::to_string(requests) + " requests, then " + after);
    const std::string span = forever    ? "for ever"
                             : requests ? std::to_string(requests) + " requests"
                                        : std::to_string(int(seconds)) + " s";
    return std::string(kind_names[kind]) + " " + span + (forever ? "" : ", then " + after);
  }
  bool fails(int asked, float now) const {
    return kind != none && (forever || (requests > 0 ? asked < requests : now < seconds));
  }
  // What it sends the file (an archive's name) at once it no longer fails:
  // one that fails one file sends the others at once.
  float rate_of(const std::string& archive) const {
    return only.empty() || only + ".zip" == archive ? rate : 0;
  }
  // Whether it ever sends the file (an archive's name) whole at a usable rate.
  bool sends(const std::string& archive) const {
    const bool hit = only.empty() || only + ".zip" == archive;
    return rate != 1 && !(forever && hit && kind != none);
  }
};
// Every kind for 1, 3 or 5 requests, 10, 40 or 90 s of the clock, or for
// ever, then at once or slow; and the three that never fail.
std::vector<behaviour> behaviour_grid() {
  std::vector<behaviour> grid = {
      {none, 0, 0, false, 0, ""}, {none, 0, 0, false, 800, ""}, {none, 0, 0, false, 1, ""}};
  for (failure_kind k : {status_503, status_403, no_answer, damaged, stall}) {
    grid.push_back({k, 0, 0, true, 0, ""});
    for (float rate : {0.0f, 800.0f}) {
      for (int n : {1, 3, 5}) grid.push_back({k, n, 0, false, rate, ""});
      for (float t : {10.0f, 40.0f, 90.0f}) grid.push_back({k, 0, t, false, rate, ""});
    }
  }
  return grid;
}
const std::vector<behaviour> behaviours = behaviour_grid();
// Answers in the end, at a usable rate.
bool able(const behaviour& b) { return !b.forever && b.rate != 1; }
// Once it answers, every file it is asked for comes: a refusal that will not
// pass fails the files asked meanwhile for good there.
bool delivers_all(const behaviour& b) { return able(b) && b.kind != status_403; }

enum proxy_mode {
  passes,
  refuses_every_second,
  refuses_first_server,
  refuses_all,
  refuses_one_file,
  unreachable,
  goes_away
};
const char* const mode_names[] = {"lets everything through",
                                  "refuses every second request",
                                  "refuses the first server",
                                  "refuses everything",
                                  "refuses one file everywhere",
                                  "cannot be reached",
                                  "goes away after a failure, then comes back"};
// The proxy that goes away is gone this long, from 3 s after the first failure.
constexpr float away_seconds = 200.0f;
const std::string refused_file = "f3.bin";
constexpr int product_files = 8;

std::string host_of(int i) { return "mirror" + std::to_string(i + 1) + ".sim.example"; }

// The archives every server serves: the directory archive padded to about
// 70 KB with a stored entry of noise, and one zip per file, made by python's
// zipfile as the mirrors make theirs.
struct product {
  test_temp_dir dir;
  std::map<std::string, std::string> served;  // path below the server's path -> bytes
  std::map<std::string, std::string> files;   // the product's files
  // big: the last file is this many bytes, so that it outlasts the spans
  // at a slow line's rate.
  explicit product(int count = product_files, int big = 0) {
    const char* script =
        "import hashlib, os, random, sys, zipfile\n"
        "d = sys.argv[1]; r = random.Random(46); lines = ['A', '1000 version x', 'INSTALLER', '', 'DISK 1']\n"
        "for i in range(int(sys.argv[2])):\n"
        "    n = 'f%d.bin' % i; size = 1200 + 100 * i\n"
        "    if i == int(sys.argv[2]) - 1 and int(sys.argv[3]): size = int(sys.argv[3])\n"
        "    data = r.randbytes(size)\n"
        "    open(os.path.join(d, n), 'wb').write(data)\n"
        "    with zipfile.ZipFile(os.path.join(d, n + '.zip'), 'w', zipfile.ZIP_STORED) as z: z.writestr(n, "
        "data)\n"
        "    kb = lambda b: max(1, (len(b) + 1023) // 1024)\n"
        "    lines.append('FILE 1 0 0 %d %d %s %s' % (kb(open(os.path.join(d, n + '.zip'), 'rb').read()), "
        "kb(data),\n"
        "                                           hashlib.md5(data).hexdigest(), n))\n"
        "open(os.path.join(d, 'directory.txt'), 'w').write('\\n'.join(lines) + '\\n')\n"
        "with zipfile.ZipFile(os.path.join(d, 'directory.txt.zip'), 'w', zipfile.ZIP_STORED) as z:\n"
        "    z.write(os.path.join(d, 'directory.txt'), 'directory.txt')\n"
        "    z.writestr('padding.bin', bytes(r.getrandbits(8) for _ in range(70000)))\n";
    std::string out;
    if (test_run({"python3", "-c", script, dir.path(), std::to_string(count), std::to_string(big)}, &out) !=
        0)
      throw std::runtime_error("the product could not be made: " + out);
    served["directory.txt.zip"] = test_read_file(dir.path() + "directory.txt.zip");
    for (int i = 0; i < count; ++i) {
      const std::string n = "f" + std::to_string(i) + ".bin";
      files[n] = test_read_file(dir.path() + n);
      served[n + ".zip"] = test_read_file(dir.path() + n + ".zip");
    }
  }
  // The same archive with a byte of its first entry's data flipped.
  std::string damaged(const std::string& archive) const {
    std::string bytes = served.at(archive);
    bytes[30 + (archive == "directory.txt.zip" ? 13 : 6) + 40] ^= 0x55;
    return bytes;
  }
};

// --- [The simulated proxy] ---------------------------------------------------
struct sim_conn {
  int fd;
  std::string in, head, body;
  size_t sent = 0;  // of head and body
  float start = 0, rate = 0;
  bool busy = false, hold = false, closed = false;
  bool hold_body = false;  // the headers go, the body never
  bool peer_gone = false;  // the installer closed first
};

class sim_proxy {
 public:
  sim_proxy(const product& p, std::vector<behaviour> list, proxy_mode mode)
      : p_(p), list_(std::move(list)), mode_(mode) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port of the system's choice, or below its range for those when
    // connections waiting out TIME_WAIT have taken them all.
    static std::mt19937 ports(std::random_device{}());
    // The proxy that goes away names its port: one the system chose would
    // be let go while nothing listens, for a connection to take.
    for (int tries = mode_ == goes_away; listen_ >= 0 && tries < 200; ++tries) {
      a.sin_port = htons(tries == 0 ? 0 : uint16_t(20000 + ports() % 12000));
      if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    }
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no loopback listener");
    port = ntohs(a.sin_port);
    if (mode_ == goes_away) away_from_ = -1;
    if (mode_ != unreachable) return;
    // A port bound and not listening refuses every connection: no other
    // program can take it meanwhile.
    closed_ = ::socket(AF_INET, SOCK_STREAM, 0);
    a.sin_port = 0;
    len = sizeof a;
    if (closed_ < 0 || ::bind(closed_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(closed_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no loopback port to refuse");
    port = ntohs(a.sin_port);
  }
  // Reset, not closed in order: the runs would leave thousands of
  // connections waiting out TIME_WAIT on the machine's ports.
  ~sim_proxy() {
    const linger reset{1, 0};
    for (sim_conn& c : conns_) {
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(c.fd);
    }
    ::close(listen_);
    if (closed_ >= 0) ::close(closed_);
  }
  int port = 0;
  int requests = 0;
  int asked(int server) const {
    auto it = asked_.find(server);
    return it == asked_.end() ? 0 : it->second;
  }
  // When each server's last failing request came (0: none failed yet).
  std::map<int, float> last_failure;

  // Accepts, reads requests and writes what is due by now; true when
  // anything moved.
  bool serve(float now) {
    bool moved = go_away_or_back(now);
    for (int fd; (fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; moved = true) {
      conns_.emplace_back();
      conns_.back().fd = fd;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    for (sim_conn& c : conns_) {
      char buf[4096];
      for (ssize_t n = 1; n > 0 && !c.closed;) {
        n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) c.in.append(buf, static_cast<size_t>(n));
        // The installer let go of the connection (or it broke).
        if (n == 0 || (n < 0 && errno != EAGAIN)) c.closed = c.peer_gone = true;
        moved |= n >= 0;
      }
      if (!c.busy && !c.closed) {
        const size_t end = c.in.find("\r\n\r\n");
        if (end != std::string::npos) {
          answer(c, c.in.substr(0, c.in.find("\r\n")), now);
          c.in.erase(0, end + 4);
          moved = true;
        }
      }
      if (c.busy && !c.closed) moved |= write_due(c, now);
    }
    // A reset answers the installer's close: otherwise its side would wait
    // out TIME_WAIT on one of the machine's ports, thousands of them a run.
    std::erase_if(conns_, [](sim_conn& c) {
      if (!c.closed) return false;
      if (c.peer_gone) {
        const linger reset{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      ::close(c.fd);
      return true;
    });
    return moved;
  }
  // The next moment a byte falls due, in steps of half a second of a paced
  // body, or the proxy goes away or comes back; below 0 when none.
  float next_due(float now) const {
    float due = -1;
    if (mode_ == goes_away && away_from_ >= 0)
      for (float t : {away_from_, away_from_ + away_seconds})
        if (t > now && (due < 0 || t < due)) due = t;
    for (const sim_conn& c : conns_) {
      const size_t body_sent = c.sent > c.head.size() ? c.sent - c.head.size() : 0;
      if (!c.busy || c.rate <= 0 || body_sent >= c.body.size()) continue;
      const float t = c.start + static_cast<float>(body_sent) / c.rate + std::max(1.0f / c.rate, 0.5f);
      if (t > now && (due < 0 || t < due)) due = t;
    }
    return due;
  }

 private:
  // The proxy that goes away: every connection reset and no more taken
  // (the listener stops listening but keeps its port), then a listener on
  // the same port again.
  bool go_away_or_back(float now) {
    if (mode_ != goes_away || away_from_ < 0) return false;
    if (!away_ && now >= away_from_ && now < away_from_ + away_seconds) {
      away_ = true;
      ::shutdown(listen_, SHUT_RD);
      const linger reset{1, 0};
      for (sim_conn& c : conns_) {
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(c.fd);
      }
      conns_.clear();
      return true;
    }
    if (away_ && now >= away_from_ + away_seconds) {
      away_ = false;
      away_from_ = 1e9f;
      const int back = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int one = 1;
      ::setsockopt(back, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      if (back < 0 || ::bind(back, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(back, 64) != 0)
        throw std::runtime_error("the proxy could not come back on its port");
      ::close(listen_);
      listen_ = back;
      return true;
    }
    return false;
  }

  void answer(sim_conn& c, const std::string& line, float now) {
    ++requests;
    // A mix chosen by name is traced, one request a line.
    if (std::getenv("VLX_MIX")) std::fprintf(stderr, "%8.2f s  %s\n", now, line.c_str());
    // "GET http://host/d/name HTTP/1.1"
    const size_t h = line.find("http://") + 7, slash = line.find('/', h), sp = line.rfind(' ');
    const std::string host = line.substr(h, slash - h), name = line.substr(slash + 3, sp - slash - 3);
    int server = -1;
    for (size_t i = 0; i < list_.size(); ++i)
      if (host == host_of(static_cast<int>(i))) server = static_cast<int>(i);
    c.busy = true;
    c.start = now;
    c.rate = 0;
    c.sent = 0;
    c.body.clear();
    const bool refused = mode_ == refuses_all || (mode_ == refuses_every_second && requests % 2 == 1) ||
                         (mode_ == refuses_first_server && server == 0) ||
                         (mode_ == refuses_one_file && name == refused_file + ".zip");
    if (refused) {
      c.head =
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"sim\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n";
      return;
    }
    if (server < 0 || !p_.served.count(name)) {
      c.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      return;
    }
    const behaviour& b = list_[static_cast<size_t>(server)];
    const bool fails = (b.only.empty() || b.only + ".zip" == name) && b.fails(asked_[server]++, now);
    if (fails) last_failure[server] = now;
    if (fails && mode_ == goes_away && away_from_ < 0) away_from_ = now + 3.0f;
    if (fails && b.kind == stall) {
      c.hold = true;
      return;
    }
    if (fails && b.kind == headers_stall) {
      c.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p_.served.at(name).size()) + "\r\n\r\n";
      c.hold_body = true;
      return;
    }
    if (fails && b.kind == status_404) {
      c.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      return;
    }
    if (fails && b.kind == no_answer) {
      c.closed = true;
      return;
    }
    if (fails && (b.kind == status_503 || b.kind == status_403)) {
      c.head = std::string("HTTP/1.1 ") +
               (b.kind == status_503 ? "503 Service Unavailable" : "403 Forbidden") +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      return;
    }
    // A failure is told at once; the rate is what it does after.
    c.body = fails && b.kind == damaged ? p_.damaged(name) : p_.served.at(name);
    c.rate = fails ? (b.kind == trickle ? 1 : 0) : b.rate_of(name);
    c.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n";
  }
  // Headers at once, the body at its rate; head and body leave together, as
  // loopback with Nagle's wait would hold a second small write back.
  bool write_due(sim_conn& c, float now) {
    if (c.hold) return false;
    size_t due = c.hold_body ? 0 : c.body.size();
    if (c.rate > 0) due = std::min(due, static_cast<size_t>((now - c.start) * c.rate + 1e-3f));
    if (c.sent >= c.head.size() + due) return false;
    const std::string out = c.head + c.body.substr(0, due);
    bool moved = false;
    while (c.sent < out.size()) {
      const ssize_t n = ::send(c.fd, out.data() + c.sent, out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) c.closed = true;
        return moved;
      }
      c.sent += static_cast<size_t>(n);
      moved = true;
    }
    // A failure's answer says "Connection: close": the installer closes
    // first, and the reset that answers it leaves no TIME_WAIT anywhere.
    if (c.sent == c.head.size() + c.body.size()) c.busy = false;
    return moved;
  }

  const product& p_;
  std::vector<behaviour> list_;
  proxy_mode mode_;
  int listen_ = -1;
  int closed_ = -1;
  float away_from_ = -1;  // when the proxy goes away; below 0: not yet known
  bool away_ = false;
  std::vector<sim_conn> conns_;
  std::map<int, int> asked_;  // requests that reached each server
};

// --- [Driving the clock] -----------------------------------------------------
struct mix {
  std::vector<behaviour> list;
  proxy_mode mode;
  unsigned seed;
  std::string name() const {
    std::string s = "[";
    for (size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + list[i].name();
    return s + "] through a proxy that " + mode_names[mode] + ", seed " + std::to_string(seed);
  }
};

// Every list of 1 server over the grid and seeded samples of lists of 2
// and 3, through every proxy; every list of 2 over the grid's corners (each
// kind for 1 request, 90 s or for ever, then at once; the three that never
// fail), through a proxy that lets everything through or refuses every
// second request.
struct server_list_case {
  std::vector<behaviour> list;
  bool every_proxy;
};
std::vector<server_list_case> every_list() {
  std::vector<server_list_case> lists;
  std::vector<behaviour> corners;
  for (const behaviour& b : behaviours) {
    lists.push_back({{b}, true});
    if (b.kind == none || (b.rate == 0 && (b.forever || b.requests == 1 || b.seconds == 90)))
      corners.push_back(b);
  }
  std::mt19937 draw(49);
  auto any = [&] { return behaviours[draw() % behaviours.size()]; };
  for (int i = 0; i < 60; ++i) lists.push_back({{any(), any()}, true});
  for (int i = 0; i < 30; ++i) lists.push_back({{any(), any(), any()}, true});
  for (const behaviour& a : corners)
    for (const behaviour& b : corners)
      if (a.kind != b.kind || a.name() <= b.name()) lists.push_back({{a, b}, false});
  return lists;
}
bool mode_runs(const server_list_case& c, proxy_mode mode) {
  return c.every_proxy || mode == passes || mode == refuses_every_second;
}

// A fresh start for one run: every global the runs touch, the seed of the
// draws, the clock, the servers behind the proxy.
void start_run(const mix& m, const sim_proxy& proxy, const std::string& folder) {
  test_reset_globals();
  server_check_reset();
  install_page_reset();
  std::srand(m.seed);
  frame_clock = 0;
  download_folder = folder;
  net_mgr.proxy_host = "127.0.0.1";
  net_mgr.proxy_port = proxy.port;
  for (size_t i = 0; i < m.list.size(); ++i) server_list.push_back({host_of(int(i)), "/d/", ""});
  // Every name is the proxy's: no look-up runs on another thread.
  for (const std::string& h : {host_of(0), host_of(1), host_of(2), std::string(VLX_LOOKUP_HOST)})
    net_mgr.resolved_hosts[h] = {"127.0.0.1", htonl(INADDR_LOOPBACK)};
}

// Steps at the present moment until neither the proxy nor the step moves
// anything.
template <class Step>
void settle(sim_proxy& proxy, Step step) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < give_up;) {
    bool moved = proxy.serve(frame_clock);
    moved |= step();
    quiet = moved ? 0 : quiet + 1;
  }
}

// The next moment something is due: the earliest given one after now, at
// most 0.7 s on, a step out of phase with whole seconds as frames are.
float next_moment(std::initializer_list<float> dues) {
  float t = frame_clock + 0.7f;
  for (float d : dues)
    if (d > frame_clock && d < t) t = d;
  return t;
}

// VLX_MIX=text runs only the mixes whose name holds it, and logs them.
bool mix_chosen(const mix& m) {
  const char* only = std::getenv("VLX_MIX");
  return !only || m.name().find(only) != std::string::npos;
}

// --- [Check Servers over every mix] ------------------------------------------
// Whenever a listed server answers every request made from some time T on,
// whole and at a usable rate, through the proxy, Pick Destination comes
// within T + its time at its rate + 30 s per other server + 60 s (a lone
// server under the floor: 32 s more, its first slow request cut), whatever
// it or the others did before T (T is known once its last failing request
// came); when none can, the check asks at a paced retry, and a proxy
// refusing everything is named within 60 s.
std::string check_servers_run(const product& p, const mix& m, const std::string& folder) {
  sim_proxy proxy(p, m.list, m.mode);
  start_run(m, proxy, folder);
  install_job.server_check_state = check_fetch_directory;
  install_job.directory_server = 0;
  bool any_able = false;
  // The bound as far as known now; below 0 while no able server's T is.
  auto bound_now = [&](float* fastest) {
    float best = -1;
    for (size_t i = 0; i < m.list.size(); ++i) {
      const behaviour& b = m.list[i];
      const bool through = m.mode == passes || m.mode == refuses_every_second || m.mode == goes_away ||
                           (m.mode == refuses_first_server && i > 0);
      if (!through || !able(b)) continue;
      any_able = true;
      float t = b.kind == none ? 0 : b.requests == 0 ? b.seconds : -1;
      if (b.requests > 0 && proxy.asked(int(i)) >= b.requests) t = proxy.last_failure[int(i)];
      if (t < 0) continue;
      t += b.rate > 0 ? p.served.at("directory.txt.zip").size() / b.rate : 0;
      // Alone and under the floor, its slow request is cut once and asked again.
      if (m.list.size() == 1 && b.rate > 0 && b.rate * 30 < 30 * 1024) t += 30 + 2;
      if (best < 0 || t < best) best = t;
    }
    if (fastest) *fastest = best;
    const float away = m.mode == goes_away && !proxy.last_failure.empty() ? away_seconds : 0;
    return best < 0 ? -1 : best + 30.0f * float(m.list.size() - 1) + 60.0f + away;
  };
  bound_now(nullptr);
  // No able server: the paced retries are watched this long; one whose T
  // never comes is found out by this horizon.
  const float horizon = any_able ? 600.0f : 150.0f;
  page_content page;
  float named = -1, unreached = -1;
  int done = 0;
  while (!done && frame_clock <= horizon && (bound_now(nullptr) < 0 || frame_clock <= bound_now(nullptr))) {
    settle(proxy, [&] {
      if (done) return false;
      const std::string before = page.text + page.status + std::to_string(install_job.server_check_state);
      page = page_content();
      done = page_check_servers(0, &page);
      return before != page.text + page.status + std::to_string(install_job.server_check_state);
    });
    if (named < 0 && page.text.find("stopped asking") != std::string::npos) named = frame_clock;
    if (unreached < 0 && page.text.find("the proxy 127.0.0.1:") != std::string::npos &&
        page.text.find("cannot be reached") != std::string::npos)
      unreached = frame_clock;
    if (done || install_job.server_check_state == check_directory_unusable) break;
    frame_clock = next_moment({proxy.next_due(frame_clock), check_servers_retry_due()});
  }
  std::ostringstream why;
  const std::string seen = "; at " + std::to_string(int(frame_clock)) + " s the state was " +
                           std::to_string(install_job.server_check_state) + ", the page said \"" + page.text +
                           "\"";
  float fastest = -1;
  const float bound = bound_now(&fastest);
  if (any_able && !done)
    why << "Check Servers: no Pick Destination within " << bound << " s (T and transfer " << fastest << " s)"
        << seen;
  if (!any_able && done) why << "Check Servers: reached Pick Destination with no server able" << seen;
  if (!any_able && proxy.requests > 2 * frame_clock + 5)
    why << "Check Servers: " << proxy.requests << " requests in " << frame_clock << " s" << seen;
  if (m.mode == unreachable && (unreached < 0 || unreached > 10.0f))
    why << "Check Servers: the proxy that cannot be reached not named within 10 s" << seen;
  if (m.mode == refuses_all && (named < 0 || named > 60.0f))
    why << "Check Servers: the proxy's refusal (\"stopped asking\") not named within 60 s" << seen;
  return why.str();
}

TEST(ServerMix, CheckServersOverEveryMix) {
  const product p;
  test_temp_dir folder;
  int runs = 0, failed = 0;
  std::vector<server_list_case> lists = every_list();
  lists.push_back({{}, true});  // the server list itself, asked of the lookup server
  for (const auto& [list, every_proxy] : lists)
    for (proxy_mode mode :
         {passes, refuses_every_second, refuses_first_server, refuses_all, unreachable, goes_away})
      for (unsigned seed : {1u}) {
        if (!mode_runs({list, every_proxy}, mode)) continue;
        if (list.empty() && mode != refuses_all) continue;
        const mix m{list, mode, seed};
        if (!mix_chosen(m)) continue;
        const std::string why = check_servers_run(p, m, folder.path());
        ++runs;
        if (!why.empty()) ++failed, ADD_FAILURE() << m.name() << ": " << why;
      }
  test_reset_globals();
  server_check_reset();
  std::printf("Check Servers: %d of %d runs failed\n", failed, runs);
}

// --- [Install over every mix] ------------------------------------------------
struct install_result {
  float end = -1;                                        // the install ended (finished or failed)
  bool said_refusing = false, said_unreachable = false;  // the page's first line on the proxy
  float others_in = -1;                                  // every file but the refused one in place
  bool failed = false;
  std::set<std::string> in_place;  // files installed byte for byte when it ended
  std::string alert, why;
};

// Installs the product; watch: Install's page is the driver, its figures
// watched while bytes arrive.
install_result install_run(const product& p, const mix& m, const std::string& folder, float horizon,
                           bool watch, bool read_page = false) {
  sim_proxy proxy(p, m.list, m.mode);
  test_temp_dir run_dir;
  start_run(m, proxy, run_dir.path() + "download/");
  test_make_dirs(download_folder);
  install_path = run_dir.path() + "Volarix 10/";
  install_job.chosen_platform = platform_ibm;
  set_install_filters(1, 1);
  install_result out;
  if (read_directory_file(folder + "directory.txt") != dir_read_done)
    return out.why = "no directory file", out;
  md5_scan_run(0);
  set_install_question([](const std::string&, bool) { return int(modified_keep); });
  if (plan_install() != 1 || (compute_install_totals(), make_install_folders()) != 0)
    return out.why = "no plan", out;
  install_worker_reset();
  install_running = 1;
  page_content page;
  float changed = 0, kb_at_change = 0, kb_at_page = -1, countdown = -1;
  int r = 0;
  while (!r && frame_clock <= horizon) {
    bool page_due = read_page || (watch && frame_clock < 60 &&
                                  (countdown == frame_clock || kb_done + kb_in_progress > kb_at_page + 0.1f));
    settle(proxy, [&] {
      // Every file on the pool back first: a step takes back what came in
      // the same order whatever the threads' timing.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (install_expansions_running() > 0 && std::chrono::steady_clock::now() < give_up)
        engine_wait(0.05);
      if (page_due) {
        page_due = false;
        const page_content before = page;
        page = page_content();
        r = page_install(0, &page);
        out.said_refusing |= page.text.find("The proxy is refusing requests; asking again.") == 0;
        out.said_unreachable |= page.text.find("The proxy cannot be reached; asking again.") == 0;
        const float kb = kb_at_page = kb_done + kb_in_progress;
        if (before.text != page.text || before.status != page.status || before.progress != page.progress) {
          changed = frame_clock, kb_at_change = kb;
        } else if (kb - kb_at_change >= 1.0f && frame_clock - changed > 1.001f && out.why.empty()) {
          out.why = "the page's figures stood still from " + std::to_string(changed) + " s to " +
                    std::to_string(frame_clock) + " s while " + std::to_string(kb - kb_at_change) +
                    " KB came; it said \"" + page.status + "\"";
        }
      } else if (!r) {
        r = install_step();
      }
      engine_wait_rec w;
      engine_wait_state(install_streams(), w);
      return r == 0 && (w.more || install_expansions_running() > 0);
    });
    bool others = true;
    for (const install_group& g : install_groups) others &= g.back().current || g.back().path == refused_file;
    if (others && out.others_in < 0) out.others_in = frame_clock;
    if (r) break;
    engine_wait_rec w;
    engine_wait_state(install_streams(), w);
    countdown = -1;
    for (const stream_slot& s : stream_slots)
      if (const float t = retry_countdown_due(s.retry_time, frame_clock);
          watch && t >= 0 && (countdown < 0 || t < countdown))
        countdown = t;
    frame_clock = next_moment({proxy.next_due(frame_clock), w.due, countdown});
  }
  install_running = 0;
  if (r) out.end = frame_clock;
  out.failed = install_job.install_failed != 0;
  if (!test_alerts().empty()) out.alert = test_alerts().back().line2;
  for (const install_group& g : install_groups) {
    const std::string& n = g.back().path;
    const bool good = test_read_file(install_path + n) == p.files.at(n);
    if (r == 1 && !out.failed && !good) out.why += " " + n + " not as served;";
    if (good) out.in_place.insert(n);
  }
  install_worker_reset();
  return out;
}

// Each of the page's steps takes 20 ms of real time: it is watched where
// countdowns run beside bytes that flow for a while (the proxy refusing
// every second request, every server able, a slow one among them), for its
// first minute, and stepped at each countdown's second and whenever bytes
// came.
bool watched(const mix& m) {
  return m.seed == 1 && m.mode == refuses_every_second && m.list.size() >= 2 &&
         std::all_of(m.list.begin(), m.list.end(),
                     [](const behaviour& b) { return b.kind == none && b.rate != 1; }) &&
         std::any_of(m.list.begin(), m.list.end(), [](const behaviour& b) { return b.rate > 1; });
}

// Every file some server can deliver is installed, byte for byte, and the
// install does not fail meanwhile; a proxy refusing every second request
// costs at most three times the time without, plus 10 s; a file the proxy
// refuses everywhere holds up none of the others and the install then ends
// naming the proxy within 60 s; while bytes arrive, the page's figures are
// taken again at least once a second. When no server can deliver and none
// ever sends a byte, the install ends within 4 minutes, within 1 when every
// server refuses everything for a reason that will not pass, on a product
// of 8 files and on one of 100 alike.
TEST(ServerMix, InstallOverEveryMix) {
  const product p, large(100);
  int runs = 0, failed = 0;
  for (const auto& [list, every_proxy] : every_list())
    for (unsigned seed : {1u}) {
      float without = -1;
      for (proxy_mode mode :
           {passes, refuses_every_second, refuses_first_server, refuses_all, refuses_one_file, unreachable}) {
        if (!mode_runs({list, every_proxy}, mode)) continue;
        const mix m{list, mode, seed};
        if (!mix_chosen(m)) continue;
        bool can = false, silent = true, refusing = true, clean = true;
        for (size_t i = 0; i < list.size(); ++i) {
          clean &= list[i].kind == none;
          can |= delivers_all(list[i]) && mode != refuses_all && !(mode == refuses_first_server && i == 0);
          silent &= list[i].forever;
          refusing &= list[i].forever && list[i].kind == status_403;
        }
        // Nothing ever comes through: the bound holds for any number of files.
        const bool bounded = !can && silent && (mode == passes || mode == refuses_every_second);
        float horizon = can ? 300.0f : 60.0f;
        // Where servers fail, the refusals shift which request meets the
        // failure, and a 30 s rest may fall where it did not before.
        if (can && clean && without >= 0 && mode == refuses_every_second) horizon = 3 * without + 10;
        if (can && without >= 0 && mode == refuses_one_file) horizon = without + 70;
        if (mode == refuses_all || mode == unreachable) horizon = 61;
        if (mode == unreachable) can = false;
        // The page's first line is read where one fine server is listed.
        const bool read_page = (mode == refuses_all || mode == unreachable) && list.size() == 1 &&
                               list[0].kind == none && list[0].rate == 0;
        if (bounded) horizon = refusing ? 60.0f : 240.0f;
        for (const product* q : {&p, &large}) {
          if (!bounded || (q == &large && !(list.size() == 1 && mode == passes))) continue;
          const install_result r = install_run(*q, m, q->dir.path(), horizon + 1, false);
          ++runs;
          if (bounded && (r.end < 0 || !r.failed) && ++failed)
            ADD_FAILURE() << m.name() << " on " << q->files.size()
                          << " files: the install did not end failed within " << horizon << " s (alert \""
                          << r.alert << "\")";
        }
        if (bounded) continue;
        const install_result r = install_run(p, m, p.dir.path(), horizon, watched(m), read_page);
        std::string why = r.why;
        const std::string seen = " (ended at " + std::to_string(r.end) + " s, alert \"" + r.alert + "\")";
        if (mode == passes && can && r.end >= 0 && !r.failed) without = r.end;
        if (can && mode != refuses_one_file && (r.end < 0 || r.failed))
          why += "the install did not finish within " + std::to_string(int(horizon)) + " s" + seen;
        if (can && mode == refuses_one_file && without >= 0 &&
            (r.others_in < 0 || r.others_in > without + 10))
          why += "the other files were not in place within " + std::to_string(without + 10) + " s" + seen;
        if ((mode == refuses_all || (can && mode == refuses_one_file)) &&
            (!r.failed || r.alert.find("proxy") == std::string::npos))
          why += "the install did not end naming the proxy by " + std::to_string(int(horizon)) + " s" + seen;
        // A proxy that cannot be reached ends nothing: it is asked again.
        if (mode == unreachable && (r.end >= 0 || r.failed))
          why += "the install ended while the proxy could not be reached" + seen;
        if (read_page && !(mode == unreachable ? r.said_unreachable : r.said_refusing))
          why += "the page never said the proxy was " +
                 std::string(mode == unreachable ? "unreachable" : "refusing") + seen;
        ++runs;
        if (!why.empty()) ++failed, ADD_FAILURE() << m.name() << ": " << why;
      }
    }
  test_reset_globals();
  std::printf("Install: %d of %d runs failed\n", failed, runs);
}

// --- [Install judged by what arrives] ----------------------------------------
// Behaviours that outlast the spans: a failure once, then a slow line above
// the floor; headers then nothing; one file trickled or refused for good,
// everything else at once. The product's last file takes under a window,
// or over three minutes at the slow line's rate.
constexpr float slow_line = 1536;
std::vector<behaviour> arrival_grid() {
  std::vector<behaviour> grid = {{none, 0, 0, false, 0, ""}, {none, 0, 0, false, slow_line, ""}};
  for (failure_kind k : {status_503, no_answer, stall, headers_stall})
    grid.push_back({k, 1, 0, false, slow_line, ""});
  grid.push_back({headers_stall, 0, 0, true, 0, ""});
  // The same failures of the last file alone, then that file at the slow line.
  for (failure_kind k : {status_503, no_answer, headers_stall})
    grid.push_back({k, 1, 0, false, slow_line, "f7.bin"});
  grid.push_back({trickle, 0, 0, true, 0, "f2.bin"});
  grid.push_back({status_404, 0, 0, true, 0, "f5.bin"});
  return grid;
}

// An install some server can finish finishes, with every file, through a
// proxy that lets everything through or goes away for 200 s after a
// failure; one nobody can finish ends failed within 4 minutes (and the
// proxy's absence, and the time the files take at their rates), with every
// file some server delivers installed.
TEST(ServerMix, InstallJudgedByWhatArrives) {
  // Files that each take under a window, the last one over three minutes,
  // or a hundred small ones that together take over three minutes.
  const product small, big(product_files, 300 * 1024), many(100);
  ASSERT_EQ(big.files.rbegin()->first, "f7.bin");
  const std::vector<behaviour> grid = arrival_grid();
  std::vector<std::vector<behaviour>> lists;
  for (size_t i = 0; i < grid.size(); ++i) {
    lists.push_back({grid[i]});
    for (size_t j = i; j < grid.size(); ++j) lists.push_back({grid[i], grid[j]});
  }
  int runs = 0, failed = 0;
  float longest = 0, longest_failed = 0;
  for (const auto& list : lists)
    for (const product* q : {&small, &big, &many})
      for (proxy_mode mode : {passes, goes_away}) {
        if (q == &many && list.size() > 1) continue;
        const mix m{list, mode, 1};
        if (!mix_chosen(m)) continue;
        bool every = true;
        float takes = 0;  // the files' time at the fastest rate that sends them
        std::set<std::string> deliverable;
        for (const auto& [name, bytes] : q->files) {
          float fastest = -1;
          for (const behaviour& b : list)
            if (b.sends(name + ".zip")) {
              const float rate = b.rate_of(name + ".zip");
              const float t = rate > 0 ? float(q->served.at(name + ".zip").size()) / rate : 0;
              if (fastest < 0 || t < fastest) fastest = t;
            }
          if (fastest < 0) every = false;
          else deliverable.insert(name), takes += fastest;
        }
        const float away = mode == goes_away ? away_seconds : 0;
        const float bound = every ? 300 + 2 * takes + away : 240 + takes + away;
        const install_result r = install_run(*q, m, q->dir.path(), bound, false);
        std::string why = r.why;
        const std::string seen = " (ended at " + std::to_string(r.end) + " s, alert \"" + r.alert + "\")";
        if (every && (r.end < 0 || r.failed))
          why += "the install did not finish within " + std::to_string(int(bound)) + " s" + seen;
        if (!every && (r.end < 0 || !r.failed))
          why += "the install did not end failed within " + std::to_string(int(bound)) + " s" + seen;
        for (const std::string& n : deliverable)
          if (r.end >= 0 && !r.in_place.count(n)) why += " " + n + " was not installed" + seen + ";";
        if (r.end > longest) longest = r.end;
        if (!every && mode == passes && r.end > longest_failed) longest_failed = r.end;
        ++runs;
        if (!why.empty())
          ++failed, ADD_FAILURE() << m.name() << " on " << q->files.size() << " files, f7.bin "
                                  << q->files.at("f7.bin").size() << " bytes: " << why;
      }
  test_reset_globals();
  std::printf(
      "Install judged by what arrives: %d of %d runs failed, the longest ended at %.0f s, the longest that "
      "no "
      "server could finish, the proxy there, at %.0f s\n",
      failed, runs, double(longest), double(longest_failed));
}

}  // namespace
