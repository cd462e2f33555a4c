// The download manager: one exchange per stream, judged once per poll.
//
//   Download manager
#include "engine/net_manager.h"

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

// --- [Download manager] ------------------------------------------------------
net_manager net_mgr;

namespace {
// The preferences file and dialog read and write the proxy fields in place.
struct net_proxy_prefs_link {
  // Gives the preferences pointers to net_mgr's own fields, so what the file or the dialog writes
  // is what the manager reads.
  net_proxy_prefs_link() {
    prefs_proxy = {&net_mgr.proxy_host, &net_mgr.proxy_port_text, &net_mgr.proxy_port};
  }
} net_proxy_prefs_linked;
}  // namespace

int net_check(int n, std::string& host, std::string& path, const std::string& local_file, int64_t max_body) {
  return net_mgr.net_check(n, host, path, local_file, max_body);
}

// Runs on a pool thread and writes only its own record. check_once reads the address only after
// THREAD_call_wait reports the call done.
int net_lookup_thread(void* record) {
  auto* r = static_cast<net_lookup_record*>(record);
  r->address = PCSBSocket::LookupAddress(r->host);
  return 0;
}

net_manager::~net_manager() {
  for (net_connection*& c : connections) {
    delete c;
    c = nullptr;
  }
}

// Stream n needs n+1 slots in every per-stream vector: reserving 3 makes each at least 4 long.
// They only grow here, and reset empties them.
void net_manager::reserve_streams(int n) {
  if (n < 0) return;
  size_t want = static_cast<size_t>(n) + 1;
  if (connections.size() < want) connections.resize(want, nullptr);
  if (lookup_calls.size() < want) lookup_calls.resize(want, nullptr);
  while (lookup_records.size() < want) lookup_records.emplace_back();
  if (requests_.size() < want) requests_.resize(want);
  if (lookup_keys_.size() < want) lookup_keys_.resize(want);
  if (failures_.size() < want) failures_.resize(want);
  if (awaited_.size() < want) awaited_.resize(want);
  if (moved_.size() < want) moved_.resize(want, 0);
}

const net_failure& net_manager::last_failure(int n) const {
  static const net_failure none;
  // An unknown stream gets a shared empty failure instead of an out-of-range read.
  return n >= 0 && static_cast<size_t>(n) < failures_.size() ? failures_[n] : none;
}

bool net_manager::waits_on_socket(int n) const {
  if (n < 0 || static_cast<size_t>(n) >= awaited_.size()) return false;
  // While a look-up runs, the stream waits on the thread, not on its socket.
  return !lookup_calls[n] && awaited_[n].fd >= 0;
}

bool net_manager::moved(int n) const {
  return n >= 0 && static_cast<size_t>(n) < moved_.size() && moved_[n] != 0;
}

void net_manager::note_wait(int n) {
  os_wait_fd w;
  const net_connection* c = connections[n];
  // With no connection, no socket, an OS error on the connection, or nothing the socket asks to
  // wait on, the stream keeps the default record.
  if (!c || !c->socket || c->os_error != 0 || !c->socket->AwaitedFd(w)) w = os_wait_fd{};
  awaited_[n] = w;
}

void net_manager::wait_sources(net_stream_range streams, std::vector<os_wait_fd>& fds, float& due) const {
  // Clamps the range to known streams. With none, last is -1 and the loop does nothing.
  const int last = std::min(streams.last, static_cast<int>(awaited_.size()) - 1);
  for (int n = std::max(streams.first, 0); n <= last; ++n)
    if (awaited_[n].fd >= 0) fds.push_back(awaited_[n]);
  wait_due(streams, due);
}

void net_manager::wait_due(net_stream_range streams, float& due) const {
  auto consider = [&](float t) {
    // Below 0 means no time yet, so the first time is taken, and after that the earliest wins:
    // from -1, times 5 then 3 leave 3.
    if (due < 0 || t < due) due = t;
  };
  const int last = std::min(streams.last, static_cast<int>(awaited_.size()) - 1);
  for (int n = std::max(streams.first, 0); n <= last; ++n) {
    // A running look-up is polled, not awaited, so it is due at once and the wait does not sleep
    // past it.
    if (lookup_calls[n]) consider(frame_clock);
    // The stall deadline that check_once times out at.
    if (awaited_[n].fd >= 0 && connections[n]) consider(connections[n]->last_activity + net_stall_seconds);
  }
}

// Returns net_failed so that callers can write return failed(...).
int net_manager::failed(int n, int fault, int error, const std::string& reason) {
  failures_[n] = {fault, error, reason};
  return net_failed;
}

void net_manager::end_exchange(int n) {
  if (n < 0 || static_cast<size_t>(n) >= connections.size()) return;
  drop_connection(n);
  // Also clears the request, so no later call compares against it.
  requests_[n] = {};
}

void net_manager::drop_connection(int n) {
  delete connections[n];
  connections[n] = nullptr;
  // No later wait should use the socket of the deleted connection.
  awaited_[n] = os_wait_fd{};
}

namespace {
std::string net_slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// A host name that can stand in a request line and a Host header.
bool net_host_is_plain(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c >= 0x7F || std::strchr("/\\?#@%\"<>", c)) return false;
  return true;
}

void net_log_error_block(net_connection* c, const std::string& file, const std::string& host,
                         const std::string& path) {
  int stat = c->GetStat();
  std::string t = "HTTP Error for " + FILE_log_safe(file) + "\n";
  t += "   server     =" + FILE_log_safe(host) + "\n";
  t += "   file       =" + FILE_log_safe(path) + "\n";
  t += "   IsDone     =" + std::to_string(stat == net_stat_done ? 1 : 0) + "\n";
  t += "   IsComplete =" + std::to_string(c->IsComplete() ? 1 : 0) + "\n";
  t += "   IsErr      =" + std::to_string(c->IsErr() ? 1 : 0) + "\n";
  t += "   GetStat    =" + std::to_string(stat) + "\n";
  t += "   GetOSErr   =" + std::to_string(c->GetOSErr()) + "\n";
  t += "   response   =" + FILE_log_safe(c->response_line()) + " (#" + std::to_string(c->status_code) +
       ")\n\n";
  // The block at once: pool threads write to the log too.
  log_stream.write_locked(t);
}

void net_log_timeout_block(net_connection* c, const std::string& file, const std::string& host,
                           const std::string& path) {
  // Percent received, or -1 when the length was never announced: 512 of 2048 bytes gives 25.
  float complete =
      c->expected_length < 0 ? -1.0f : static_cast<float>(c->received_length * 100.0 / c->expected_length);
  std::string t = "Timeout for " + FILE_log_safe(file) + "\n";
  t += "   server     =" + FILE_log_safe(host) + "\n";
  t += "   file       =" + FILE_log_safe(path) + "\n";
  t += "   status     =" + std::to_string(c->GetStat()) + "\n";
  t += "   complete   =" + std::to_string(complete) + "\n\n";  // six decimals, as the stream writes
  log_stream.write_locked(t);
}
// Whose fault a failed exchange was. An error status comes first: what
// else went wrong with its page says nothing more. Descriptors that ran out
// here are nobody's fault and only mean waiting; the proxy's own demand for
// credentials is not the server's.
// The proxy itself cannot be reached: named with its host and port and the
// system's reason, so that nobody goes looking at the server.
net_failure net_proxy_unreachable(const std::string& proxy, int error) {
  std::string said;
  // Each mark is replaced once. A translation that lacks a mark simply goes without that value.
  LANG_translate(said, "the proxy %1:server% cannot be reached (%2:errormessage%)");
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"%1:server%", proxy}, {"%2:errormessage%", error_text(error)}}) {
    const size_t at = said.find(mark);
    if (at != std::string::npos) said.replace(at, mark.size(), value);
  }
  return {net_fault_proxy_unreachable, error, said};
}

net_failure net_judge_failure(net_connection* c, const std::string& proxy) {
  const bool through_proxy = !proxy.empty();
  // A non-2xx status received decides the fault before any socket error.
  if (c->headers_done && (c->status_code < 200 || c->status_code > 299)) {
    const std::string status = std::to_string(c->status_code) + " " + c->response_line();
    if (c->status_code == 407 && through_proxy) {
      // The user must act on this one, so it is said in the user's
      // language; the status stays as the proxy sent it.
      std::string said;
      LANG_translate(said, "the proxy answered %1:status%");
      const size_t at = said.find("%1:status%");
      // A translation without the mark still shows the status, appended at the end.
      if (at == std::string::npos) said += " " + status;
      else said.replace(at, std::strlen("%1:status%"), status);
      return {net_fault_proxy, c->status_code, said};
    }
    return {net_fault_server, c->status_code, "the server answered " + status};
  }
  const int os_err = c->GetOSErr();
  // Running out of descriptors here only means waiting, and is not a failure of the server.
  if ((os_err == EMFILE || os_err == ENFILE) && c->failure.empty())
    return {net_fault_shortage, os_err, error_text(os_err)};
  // A local error counts only with a socket present and no failure text from the exchange.
  if (c->os_error != 0 && c->failure.empty() && c->socket)
    return {net_fault_local, c->os_error, error_text(c->os_error)};
  if (!c->failure.empty()) return {net_fault_server, c->os_error, c->failure};
  // Refused or unreachable is said only of a connect: the proxy never
  // answered.
  const int refused = c->socket ? c->socket->refused_by : 0;
  // Without any status and with a refused connect through a proxy, the proxy is named unreachable
  // rather than the server.
  if (through_proxy && c->status_code <= 0 && refused != 0) return net_proxy_unreachable(proxy, refused);
  if (!c->socket || c->GetStat() == net_stat_socket_error || c->status_code <= 0)
    return {net_fault_no_answer, os_err, "no answer"};
  // The headers were fine but the body fell short: "the body ended after 100 of 2048 bytes".
  return {net_fault_server, EBADMSG,
          "the body ended after " + std::to_string(c->received_length) + " of " +
              (c->expected_length < 0 ? std::string("an unannounced number of")
                                      : std::to_string(c->expected_length)) +
              " bytes"};
}
}  // namespace

std::string net_manager::proxy_name() const {
  // Goes through net_server_port, so an invalid port shows as 80, the port actually used.
  return proxy_host + ":" + std::to_string(net_server_port(proxy_port));
}

int net_manager::no_address(int n) {
  // With no proxy the host itself had no address; with one, the proxy's name did not resolve.
  if (proxy_host.empty()) return failed(n, net_fault_no_answer, err_net_no_server, "no address");
  failures_[n] = net_proxy_unreachable(proxy_name(), err_net_no_server);
  return net_failed;
}

int net_manager::net_check(int n, std::string& host, std::string& path, const std::string& local_file,
                           int64_t max_body) {
  if (n < 0) return net_failed;
  reserve_streams(n);
  // moved_ restarts at 0 on each call. It is set when the call ends other than working, or when
  // check_once sees something change. note_wait then matches the wait to the state just left.
  moved_[n] = 0;
  const int r = check_once(n, host, path, local_file, max_body);
  if (r != net_working) moved_[n] = 1;
  note_wait(n);
  return r;
}

int net_manager::check_once(int n, std::string& host, std::string& path, const std::string& local_file,
                            int64_t max_body) {
  // Networking is started once, on the first check of the process.
  static bool started = false;
  if (!started) {
    started = true;
    PCSBSocket::StartupNetworking();
  }
  // Copies as the caller gave them: host and path are references, and their backslashes are turned
  // into slashes in place further down. The copies go into the request record and the logs.
  const std::string host_given = host, path_given = path;

  // A request for something other than the stream's unfinished exchange
  // (after a reset or a cancel) ends that exchange first: its bytes must
  // never be credited to another file.
  if (connections[n] && !connections[n]->IsComplete()) {
    const stream_request& r = requests_[n];
    // Compared with slashes evened out, so the same request written with backslashes keeps its
    // exchange.
    if (net_slashes(r.host) != net_slashes(host) || net_slashes(r.path) != net_slashes(path) ||
        r.local_file != local_file)
      drop_connection(n);
  }

  // No exchange, or the last one finished: a new request may go out.
  bool ready = !connections[n] || connections[n]->IsComplete();
  // The cache is keyed by host, but the name looked up is the proxy when there is one. The entry
  // for a host then holds the proxy's address.
  if (ready && !lookup_calls[n] && resolved_hosts.find(host) == resolved_hosts.end()) {
    lookup_records[n].host = proxy_host.empty() ? host : proxy_host;
    lookup_records[n].address = 0;
    lookup_keys_[n] = host;
    lookup_calls[n] = THREAD_call_async(net_lookup_thread, &lookup_records[n]);
  }
  if (ready && lookup_calls[n]) {
    // A wait of 0 polls without blocking.
    if (THREAD_call_wait(lookup_calls[n], 0)) {
      THREAD_call_join(lookup_calls[n]);
      lookup_calls[n] = nullptr;
      moved_[n] = 1;
      const std::string& key = lookup_keys_[n];
      if (lookup_records[n].address != 0) {
        net_lookup_record& cached = resolved_hosts[key];
        cached.host = lookup_records[n].host;
        cached.address = lookup_records[n].address;
      } else {
        // Not cached: a later request looks the name up again.
        net_log("Could not find the address of " + lookup_records[n].host + ".");
        // Only a look-up made for this host fails this request. One left over for another host is
        // dropped uncached, and the next call starts a fresh look-up.
        if (key == host) return no_address(n);
      }
    }
  }
  bool sent = false;
  auto found = resolved_hosts.find(host);
  if (ready && found != resolved_hosts.end()) {
    uint32_t address = found->second.address;
    // An entry without an address is erased so that the next request looks the name up again.
    if (address == 0) {
      resolved_hosts.erase(found);
      return no_address(n);
    }
    if (!host.empty() && (host.back() == '/' || host.back() == '\\')) {
      MACIBM_alert(0, "net_check error! You have a dirchar at the end of the server name!", "You should not!",
                   "Our convention is that a server name is simply a server name... with no slash!", host,
                   t_crash, "http", 381);
      return net_failed;
    }
    if (path.empty() || (path[0] != '/' && path[0] != '\\')) {
      MACIBM_alert(
          0, "net_check error! You do not have a dirchar at the beginning of the directory name!",
          "You should!",
          "Our convention is that a directory name does start with a slash because it must include the "
          "hard drive,which is a dir char on unix!",
          path, t_crash, "http", 382);
      return net_failed;
    }
    // Rewrites the caller's strings, which is why the given forms were copied first.
    for (char& c : host)
      if (c == '\\') c = '/';
    for (char& c : path)
      if (c == '\\') c = '/';
    if (!net_host_is_plain(host)) {
      net_log("HTTP request refused: the server name \"" + host + "\" is not a plain host name.");
      drop_connection(n);
      return failed(n, net_fault_no_answer, err_net_no_server, "not a host name");
    }

    std::multimap<std::string, std::string> request_headers;
    request_headers.emplace("Host", host);
    request_headers.emplace("User-agent", std::string("Installer-") + "IBM/" + net_build_name);
    if (host == VLX_DEV_HOST && path.find("/art/beta") != std::string::npos)
      request_headers.emplace("Authorization",
                              "Basic " + base64_encode(std::string(VLX_DEV_USER) + ":" + VLX_DEV_PASSWORD));

    // Warns once for each distinct invalid value: 70000 warns and uses 80. A port of 0 means no
    // proxy and gives no warning.
    if (proxy_port != 0 && net_server_port(proxy_port) == 80 && proxy_port != 80) {
      static int32_t warned_port = 0;
      if (proxy_port != warned_port) {
        warned_port = proxy_port;
        log_stream.write_locked("WARNING: proxy port " + std::to_string(proxy_port) +
                                " is not a port; using 80\n");
      }
    }
    // With no proxy, 0 gives 80. The address is the proxy's when one is set.
    uint16_t port = net_server_port(proxy_port);
    // A kept connection serves only the same address and port.
    if (connections[n] && !connections[n]->can_reuse(address, port)) drop_connection(n);
    if (!connections[n]) connections[n] = new net_connection(address, port);
    connections[n]->send_request(path, false, request_headers, nullptr, 0, local_file.c_str(), max_body);
    requests_[n] = {host_given, path_given, local_file};
    sent = true;
    moved_[n] = 1;
  }
  // Still waiting for the look-up: a connection kept from the last exchange
  // has nothing to say about this request.
  if (ready && !sent) return net_working;

  net_connection* c = connections[n];
  if (!c) return net_working;
  // pump advances the connection's I/O, and true means something moved.
  if (c->pump()) moved_[n] = 1;
  // The connection closed before any response, such as a kept connection the far end shut: the
  // request is sent again on a new connection and is not counted as a failure.
  if (c->closed_before_response()) {
    c->reconnect_and_resend();
    moved_[n] = 1;
    return net_working;
  }

  if (!c->IsDone() && !c->IsComplete() && !c->IsErr()) {
    // Times out only when frame_clock passes the last activity by net_stall_seconds, the limit the
    // failure text names.
    if (frame_clock <= c->last_activity + net_stall_seconds) return net_working;
    net_log_timeout_block(c, local_file, host_given, path_given);
    drop_connection(n);
    return failed(n, net_fault_no_answer, ETIMEDOUT, "no progress for 240 seconds");
  }
  // Success needs a 2xx status, a complete body and no error, all three.
  if (c->status_code >= 200 && c->status_code <= 299 && c->IsComplete() && !c->IsErr()) return net_done;
  net_log_error_block(c, local_file, host_given, path_given);
  // Judged before the drop, since the judgement reads the connection.
  failures_[n] = net_judge_failure(c, proxy_host.empty() ? "" : proxy_name());
  drop_connection(n);
  return net_failed;
}

void net_manager::reset() {
  for (THREAD_call*& call : lookup_calls) {
    if (!call) continue;
    // A wait of -1 blocks until the thread ends: it writes into lookup_records, which are cleared
    // below.
    THREAD_call_wait(call, -1);
    THREAD_call_join(call);
    call = nullptr;
  }
  for (net_connection*& c : connections) {
    delete c;
    c = nullptr;
  }
  connections.clear();
  lookup_calls.clear();
  lookup_records.clear();
  resolved_hosts.clear();
  requests_.clear();
  lookup_keys_.clear();
  failures_.clear();
  awaited_.clear();
  moved_.clear();
  // The proxy settings are cleared too, so the preferences must set them again.
  proxy_host.clear();
  proxy_port_text.clear();
  proxy_port = 0;
}

// A port that is not one (typed wrong in the preferences) means 80.
uint16_t net_server_port(int32_t proxy_port) {
  // 8080 stays 8080, while 0 or 70000 become 80.
  return static_cast<uint16_t>(proxy_port >= 1 && proxy_port <= 65535 ? proxy_port : 80);
}
