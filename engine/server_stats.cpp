// What this run knows of the servers and the proxy, and the rules on it.
//
//   Records and reset
//   Feeding
//   Which server next, and the slow window
//   The proxy and the files
#include "engine/server_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/net_manager.h"
#include "platform/services.h"

// --- [Records and reset] -----------------------------------------------------
std::map<std::string, server_stat> server_stats;
std::map<uint32_t, group_stat> group_stats;
proxy_stat proxy_stats;

namespace {
// A server that failed this often in a row, nothing through between, counts
// as unable, and so does one whose requests the proxy refused this often
// with nothing through it between; one that failed less is asked again
// after its pause.
constexpr int unable_failures = 3;
// The pause after a failure: 2 s doubling per failure in a row up to 30 s,
// so that nothing asks a failing server once per frame.
constexpr float first_pause = 2.0f;
constexpr float longest_pause = 30.0f;
// A stream whose request the proxy refused asks again at once, since the
// next request may well pass; after a second refusal with nothing through
// between it rests 0.1 s, doubling per refusal up to a second, so a proxy
// that refuses everything is not asked in a loop.
constexpr float first_proxy_rest = 0.1f;
constexpr float longest_proxy_rest = 1.0f;
// A refused file waits this long at most before it is asked again, so that a
// file the proxy refuses everywhere leaves the streams to the others.
constexpr float longest_group_rest = 4.0f;
// What a user waits for a proxy that refuses everything before being told.
constexpr float proxy_patience = 30.0f;
// A trickle never trips the client's no-progress rule, so a transfer is
// judged by time: at the end of each window it is slow when it brought less
// than the floor and its rest would not come within the next window at
// that window's rate.
constexpr float floor_window = 30.0f;
constexpr int64_t floor_bytes = 30 * 1024;
// A server fails a file for good on its second failure of it: a file
// damaged once on the way is asked for again.
constexpr int file_failures = 2;
// A file counts as refused at a server for long only after this many
// refusals of it there.
constexpr int least_span_refusals = 3;

float doubled(float first, int times, float most) {
  return std::min(most, first * std::ldexp(1.0f, std::clamp(times - 1, 0, 20)));
}

// Refused throughout a span a user would accept, and once within it: a
// server not asked for that long is asked again before it counts.
bool refused_for_long(float since, float last) {
  return since >= 0.0f && frame_clock - since >= proxy_patience && frame_clock - last <= proxy_patience;
}
}  // namespace

std::string server_stats_key(const server_record& s) {
  std::string key = s.host;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return key + '\n' + s.path;
}

void server_stats_reset() {
  server_stats.clear();
  group_stats.clear();
  proxy_stats = {};
}

// --- [Feeding] ---------------------------------------------------------------
namespace {

// The proxy refused every request since since, the last at last: a span
// starts with the first refusal (or a clock that went back).
void refused_now(float& since, float& last) {
  if (since < 0.0f || frame_clock < since) since = frame_clock;
  last = frame_clock;
}

void came_through(server_stat& s) {
  ++proxy_stats.passes;
  s.refusals = 0;
  s.refused_since = -1.0f;
  proxy_stats.refused_since = -1.0f;
  proxy_stats.refused.clear();
}

}  // namespace

void stats_note(const std::string& key, int what, const std::string& reason, uint32_t group, bool arrived) {
  server_stat& s = server_stats[key];
  if (what == stats_through) {
    came_through(s);
    s.failures = 0;
    s.pause_until = 0.0f;
    // Only a file met before has a record: the whole product's would be
    // looked through on every wait.
    auto it = group == stats_no_group ? group_stats.end() : group_stats.find(group);
    if (it != group_stats.end()) {
      it->second.refusals = 0;
      it->second.servers[key].refused_since = -1.0f;
    }
    return;
  }
  group_stat* g = group == stats_no_group ? nullptr : &group_stats[group];
  group_server_stat* gs = g ? &g->servers[key] : nullptr;
  switch (what) {
    case net_fault_server:  // an answer of the server's, a wrong one
      came_through(s);
      if (g) gs->failed = true, ++gs->failures, gs->why = reason, gs->arrived = arrived;
      [[fallthrough]];
    case net_fault_no_answer:
      // Not a refusal: the proxy passed the request on, so refusals of it
      // and of other requests are no longer in a row.
      ++proxy_stats.passes;
      s.refused_since = -1.0f;
      if (g) g->refusals = 0, gs->refused_since = -1.0f;
      [[fallthrough]];
    case net_fault_proxy_unreachable:
      ++s.failures;
      s.pause_until = frame_clock + doubled(first_pause, s.failures, longest_pause);
      break;
    case net_fault_proxy:
      // In a row while nothing got through the proxy between, to any server.
      s.refusals = s.passes_seen == proxy_stats.passes ? s.refusals + 1 : 1;
      s.passes_seen = proxy_stats.passes;
      refused_now(s.refused_since, s.last_refused);
      s.refusal = reason;
      s.pause_until = frame_clock + stats_proxy_rest(key);
      if (proxy_stats.refused_since < 0.0f || frame_clock < proxy_stats.refused_since)
        proxy_stats.refused_since = frame_clock;
      proxy_stats.refused.insert(key);
      if (g) {
        ++g->refusals;
        g->not_before = frame_clock + doubled(first_proxy_rest, g->refusals, longest_group_rest);
        if (gs->refused_since < 0.0f || frame_clock < gs->refused_since) gs->span_refusals = 0;
        refused_now(gs->refused_since, gs->last_refused);
        // Only a refusal of the request that asked again at once counts: a
        // proxy that refuses every other request lets that one through.
        if (g->refusals % 2 == 0) ++gs->span_refusals;
        gs->refusal = reason;
      }
      break;
    default:  // this machine's fault: nobody else's
      break;
  }
}

// --- [Which server next, and the slow window] --------------------------------
bool stats_unable(const std::string& key) {
  auto it = server_stats.find(key);
  return it != server_stats.end() &&
         (it->second.failures >= unable_failures || it->second.refusals >= unable_failures);
}

int stats_next_server(const std::vector<server_record>& list) {
  const int n = static_cast<int>(list.size());
  if (n <= 1) return 0;
  std::vector<int> pick;
  float soonest = 0.0f;
  int fewest = 0;
  double best_rate = 0.0;
  for (int i = 0; i < n; ++i) {
    const std::string key = server_stats_key(list[i]);
    const server_stat& s = server_stats[key];
    if (s.cut_slow || stats_unable(key)) continue;
    // A pause that is over counts as over now; of those ready as soon, the
    // ones the proxy refused least: a proxy that filters one server sends
    // its requests to the next.
    const float ready = std::max(s.pause_until, frame_clock);
    if (pick.empty() || ready < soonest || (ready == soonest && s.refusals < fewest))
      pick.clear(), soonest = ready, fewest = s.refusals;
    if (ready == soonest && s.refusals == fewest) pick.push_back(i);
  }
  if (pick.empty()) {
    // Every server is cut as slow or unable: the one that delivered fastest.
    for (int i = 0; i < n; ++i) {
      const std::string key = server_stats_key(list[i]);
      const server_stat& s = server_stats[key];
      if (!s.cut_slow || stats_unable(key) || s.rate <= 0.0) continue;
      if (s.rate > best_rate) pick.clear(), best_rate = s.rate;
      if (s.rate == best_rate) pick.push_back(i);
    }
  }
  if (pick.empty()) return std::rand() % n;
  return pick[static_cast<size_t>(std::rand()) % pick.size()];
}

float stats_next_try(const std::string& key) {
  return std::max(frame_clock + first_pause, server_stats[key].pause_until);
}

namespace {

// True when the window that ended (came bytes in spent seconds) brought
// less than the floor and what is left would not come within the next
// window at its rate; an unknown length never comes "within".
bool slow_window(int64_t came, float spent, int64_t received, int64_t expected) {
  if (came >= floor_bytes) return false;
  if (expected < 0) return true;
  const double left = static_cast<double>(expected - received);
  return left > static_cast<double>(came) / spent * floor_window;
}

// Whether another server may do better than here, which brings the rest
// (left bytes, below 0 unknown) at rate: one neither cut nor unable, or one
// cut before whose rate brings the whole file in under half that time.
bool better_elsewhere(const std::vector<server_record>& list, const std::string& here, double rate,
                      int64_t left, int64_t whole) {
  const double here_takes = rate > 0.0 && left >= 0 ? static_cast<double>(left) / rate : HUGE_VAL;
  for (const server_record& r : list) {
    const std::string key = server_stats_key(r);
    if (key == here || stats_unable(key)) continue;
    const server_stat& s = server_stats[key];
    if (!s.cut_slow) return true;
    if (s.rate <= 0.0) continue;
    const double there_takes = whole >= 0 ? static_cast<double>(whole) / s.rate : HUGE_VAL;
    if (there_takes < here_takes / 2.0 || (here_takes == HUGE_VAL && whole < 0)) return true;
  }
  return false;
}

}  // namespace

bool stats_cut_slow(const std::vector<server_record>& list, int current, int64_t received, int64_t expected) {
  const std::string here = server_stats_key(list[static_cast<size_t>(current)]);
  server_stat& s = server_stats[here];
  const bool open = s.window_since >= 0.0f && frame_clock >= s.window_since;
  if (open && frame_clock - s.window_since < floor_window) return false;
  // The window ended, or none was open: the next one starts now.
  bool slow = false;
  if (open) {
    const int64_t came = received - s.window_mark;
    const float spent = frame_clock - s.window_since;
    s.rate = static_cast<double>(std::max<int64_t>(came, 0)) / spent;
    slow = slow_window(came, spent, received, expected);
  }
  s.window_since = frame_clock;
  s.window_mark = received;
  if (!slow || !better_elsewhere(list, here, s.rate, expected < 0 ? -1 : expected - received, expected))
    return false;
  s.window_since = -1.0f;
  s.cut_slow = true;
  // The proxy answers at once when it refuses: a request held for a whole
  // window went through it, whatever the server did with it.
  came_through(s);
  return true;
}

void stats_transfer_ended(const std::string& key) { server_stats[key].window_since = -1.0f; }

// --- [The proxy and the files] -----------------------------------------------
bool stats_proxy_refuses_all(const std::vector<std::string>& keys) {
  if (proxy_stats.refused_since < 0.0f || frame_clock - proxy_stats.refused_since < proxy_patience)
    return false;
  return std::all_of(keys.begin(), keys.end(),
                     [](const std::string& k) { return proxy_stats.refused.count(k) != 0; });
}

float stats_proxy_rest(const std::string& key) {
  const server_stat& s = server_stats[key];
  if (refused_for_long(s.refused_since, s.last_refused)) return longest_proxy_rest;
  return s.refusals <= 1 ? 0.0f : doubled(first_proxy_rest, s.refusals - 1, longest_proxy_rest);
}

bool stats_proxy_refusing(const std::string& key) {
  auto it = server_stats.find(key);
  return it != server_stats.end() && it->second.refusals > 0;
}

namespace {

// How often key failed the group; file_failures when it cannot deliver it
// at all now (the proxy has refused it there, or every request to it, for
// long).
int failures_of(const group_stat& g, const std::string& key) {
  const server_stat& s = server_stats[key];
  if (refused_for_long(s.refused_since, s.last_refused)) return file_failures;
  auto it = g.servers.find(key);
  if (it == g.servers.end()) return 0;
  // Two refusals far apart say little: the file was hardly asked.
  if (refused_for_long(it->second.refused_since, it->second.last_refused) &&
      it->second.span_refusals >= least_span_refusals)
    return file_failures;
  return std::min(it->second.failures, file_failures);
}
}  // namespace

bool stats_can_deliver(uint32_t group, const std::vector<std::string>& keys) {
  const group_stat& g = group_stats[group];
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return failures_of(g, k) < file_failures; });
}

bool stats_passed_over(uint32_t group, const std::string& key, bool new_left) {
  auto it = group_stats.find(group);
  if (it == group_stats.end()) return false;
  // The proxy's refusals pass nobody over: the next request may pass, and
  // only asking tells when the proxy has refused it long enough.
  auto own = it->second.servers.find(key);
  const int mine = own == it->second.servers.end() ? 0 : own->second.failures;
  return mine >= file_failures || (mine > 0 && new_left);
}

bool stats_group_due(uint32_t group) {
  auto it = group_stats.find(group);
  return it == group_stats.end() || frame_clock >= it->second.not_before;
}
