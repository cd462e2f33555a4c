// What this run knows of the servers and the proxy, and the rules on it.
//
//   Figures
//   Records and reset
//   Feeding
//   Which server next, and the slow window
//   The proxy
//   The files
#include "engine/server_stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/net_manager.h"
#include "platform/services.h"

// --- [Figures] ---------------------------------------------------------------
namespace {
// A server that failed this often in a row, nothing through between, counts
// as unable, and so does one whose requests the proxy refused this often
// with nothing through it between: it is asked after the others, still at
// the end of each pause.
constexpr int unable_failures = 3;
// The pause after a failure or a cut: 2 s doubling per failure in a row up
// to 30 s, so that nothing asks a failing server once per frame and none
// goes unasked for longer.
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
// A stream rests this long after its server failed a file, and only this
// long after a refusal that will not pass: there is nothing to wait for,
// but a server refusing everything must not be asked in a loop.
constexpr float failure_rest_seconds = 30.0f;
constexpr float refusal_rest = 1.0f;
// A reason that may pass (a 5xx, no answer, a damaged or short archive)
// fails a file at a server only when it keeps coming: this often, over at
// least this span.
constexpr int file_failures = 3;
constexpr float file_patience = 180.0f;
// A server asked in vain this long, nothing through from it, fails every
// file still to come, so an install no server can finish ends in a time
// that does not grow with its files; one that only refused for reasons
// that will not pass, this long and twice at least.
constexpr float server_patience = 180.0f;
constexpr float refusal_patience = 30.0f;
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

// The proxy refused every request since since, the last at last: a span
// starts with the first refusal (or a clock that went back).
void refused_now(float& since, float& last) {
  if (since < 0.0f || frame_clock < since) since = frame_clock;
  last = frame_clock;
}
}  // namespace

// --- [Records and reset] -----------------------------------------------------
server_stats_table server_stats;

std::string server_stats_key(const server_record& s) {
  std::string key = s.host;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return key + '\n' + s.path;
}

int stats_kind(const net_failure& why, bool through_proxy) {
  const int status = why.error;
  // Only an error status has a code in that range: errno values stay far
  // below it.
  if (why.fault == net_fault_server && status >= 400 && status <= 499 && status != 408 && status != 429)
    return stats_refused_for_good;
  const bool cut_short =
      why.fault == net_fault_server && why.error == EBADMSG && why.reason.starts_with("the body ended");
  if (through_proxy && (why.fault == net_fault_no_answer || cut_short)) return stats_link_lost;
  return why.fault;
}

void server_stats_table::reset() {
  servers_.clear();
  groups_.clear();
  proxy_ = {};
}

const server_stats_table::server_stat* server_stats_table::find(const std::string& key) const {
  auto it = servers_.find(key);
  return it == servers_.end() ? nullptr : &it->second;
}

// --- [Feeding] ---------------------------------------------------------------
void server_stats_table::came_through(server_stat& s) {
  ++proxy_.passes;
  s.refusals = 0;
  s.refused_since = -1.0f;
  s.unreachable = false;
  proxy_.refused_since = -1.0f;
  proxy_.refused.clear();
}

void server_stats_table::own_failure(server_stat& s, const std::string& why, bool for_good) {
  ++s.failures;
  s.pause_until = frame_clock + doubled(first_pause, s.failures, longest_pause);
  // The span of vain asking starts with the request that failed.
  if (s.vain_since < 0.0f || frame_clock < s.vain_since)
    s.vain_since = s.asked_at >= 0.0f && s.asked_at <= frame_clock ? s.asked_at : frame_clock;
  s.asked_at = -1.0f;
  ++s.vain_failures;
  s.refusing_only = s.refusing_only && for_good;
  s.last_for_good = for_good;
  if (!why.empty()) s.why = why;
}

// The proxy was reached for s again: the time its requests could not reach
// it was nobody's asking in vain.
void server_stats_table::reached(server_stat& s) {
  if (s.unreachable_since < 0.0f) return;
  const float back =
      s.asked_at >= s.unreachable_since && s.asked_at <= frame_clock ? s.asked_at : frame_clock;
  if (s.vain_since >= 0.0f && s.vain_since <= s.unreachable_since && back > s.unreachable_since)
    s.vain_since = std::min(frame_clock, s.vain_since + (back - s.unreachable_since));
  s.unreachable_since = -1.0f;
}

void server_stats_table::keep_charge(const std::string& key, uint32_t group) {
  server_stat& s = servers_[key];
  server_stat::undo& u = s.charge;
  u = {};
  u.open = true, u.vain_since = s.vain_since, u.vain_failures = s.vain_failures, u.failures = s.failures;
  u.refusing_only = s.refusing_only, u.last_for_good = s.last_for_good, u.why = s.why, u.group = group;
  auto g = groups_.find(group);
  if (g == groups_.end()) return;
  auto f = g->second.servers.find(key);
  if (f == g->second.servers.end()) return;
  u.group_failures = f->second.failures, u.group_first_failed = f->second.first_failed;
  u.group_last_failed = f->second.last_failed, u.group_arrived = f->second.arrived,
  u.group_why = f->second.why;
}

// The link lost last was the proxy going away: the server is not charged.
void server_stats_table::charge_to_proxy(const std::string& key) {
  server_stat& s = servers_[key];
  server_stat::undo& u = s.charge;
  if (!u.open) return;
  u.open = false;
  s.vain_since = u.vain_since, s.vain_failures = u.vain_failures, s.failures = u.failures;
  s.refusing_only = u.refusing_only, s.last_for_good = u.last_for_good, s.why = u.why;
  auto g = groups_.find(u.group);
  if (g == groups_.end()) return;
  auto f = g->second.servers.find(key);
  if (f == g->second.servers.end()) return;
  f->second.failures = u.group_failures, f->second.first_failed = u.group_first_failed;
  f->second.last_failed = u.group_last_failed, f->second.arrived = u.group_arrived,
  f->second.why = u.group_why;
}

void server_stats_table::note_asked(const std::string& key) {
  server_stat& s = servers_[key];
  if (s.asked_at < 0.0f || frame_clock < s.asked_at) s.asked_at = frame_clock;
}

void server_stats_table::note(const std::string& key, int what, const std::string& reason, uint32_t group,
                              bool arrived) {
  server_stat& s = servers_[key];
  if (what == net_fault_proxy_unreachable) charge_to_proxy(key);
  if (what == stats_through || what == stats_answered || what == stats_refused_for_good ||
      what == net_fault_server || what == net_fault_no_answer || what == stats_link_lost ||
      what == net_fault_proxy) {
    reached(s);
    s.charge.open = false;
  }
  if (what == stats_link_lost) {
    keep_charge(key, group);
    what = net_fault_no_answer;
  }
  if (what == stats_through || what == stats_answered) {
    came_through(s);
    // Answering is not asking in vain; what the answer was worth is noted
    // when it ends.
    s.asked_at = -1.0f;
    if (what == stats_through) {
      s.failures = 0;
      s.pause_until = 0.0f;
      s.vain_since = -1.0f;
      s.vain_failures = 0;
      s.refusing_only = true;
      s.last_for_good = false;
    }
    // Only a file met before has a record: the whole product's would be
    // looked through on every wait.
    auto it = group == stats_no_group ? groups_.end() : groups_.find(group);
    if (it != groups_.end()) {
      it->second.refusals = 0;
      it->second.servers[key].refused_since = -1.0f;
    }
    return;
  }
  group_stat* g = group == stats_no_group ? nullptr : &groups_[group];
  group_server_stat* gs = g ? &g->servers[key] : nullptr;
  // The server's own failure of the file, no answer included: it counts
  // against the file there.
  if (gs && (what == stats_refused_for_good || what == net_fault_server || what == net_fault_no_answer)) {
    if (gs->failures++ == 0 || frame_clock < gs->first_failed) gs->first_failed = frame_clock;
    gs->last_failed = frame_clock;
    gs->for_good = gs->for_good || what == stats_refused_for_good;
    gs->why = reason.empty() ? "no answer" : reason;
    gs->arrived = arrived && what != net_fault_no_answer;
  }
  switch (what) {
    case stats_refused_for_good:
    case net_fault_server:  // an answer of the server's, a wrong one
      came_through(s);
      [[fallthrough]];
    case net_fault_no_answer:
      // Not a refusal: the proxy passed the request on, so refusals of it
      // and of other requests are no longer in a row, and it does not
      // refuse everything.
      ++proxy_.passes;
      proxy_.refused_since = -1.0f;
      proxy_.refused.clear();
      s.refused_since = -1.0f;
      s.unreachable = false;
      if (g) g->refusals = 0, gs->refused_since = -1.0f;
      own_failure(s, reason.empty() ? "no answer" : reason, what == stats_refused_for_good);
      break;
    case net_fault_proxy_unreachable:
      // Nobody's answer: the server is neither asked in vain nor let off;
      // its span stands still until the proxy is reached again.
      if (s.unreachable_since < 0.0f)
        s.unreachable_since = s.asked_at >= 0.0f && s.asked_at <= frame_clock ? s.asked_at : frame_clock;
      ++s.failures;
      s.pause_until = frame_clock + doubled(first_pause, s.failures, longest_pause);
      s.asked_at = -1.0f;
      s.unreachable = true;
      s.refusal = reason;
      break;
    case net_fault_proxy:
      // In a row while nothing got through the proxy between, to any server.
      s.refusals = s.passes_seen == proxy_.passes ? s.refusals + 1 : 1;
      s.passes_seen = proxy_.passes;
      s.asked_at = -1.0f;
      s.unreachable = false;
      refused_now(s.refused_since, s.last_refused);
      s.refusal = reason;
      s.pause_until = frame_clock + proxy_rest(key);
      if (proxy_.refused_since < 0.0f || frame_clock < proxy_.refused_since)
        proxy_.refused_since = frame_clock;
      proxy_.refused.insert(key);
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

void server_stats_table::transfer_ended(const std::string& key) { servers_[key].window_since = -1.0f; }

void server_stats_table::note_receiving(const std::vector<std::string>& keys) {
  for (auto& [k, s] : servers_) s.receiving = false;
  for (const std::string& k : keys) servers_[k].receiving = true;
}

// --- [Which server next, and the slow window] --------------------------------
bool server_stats_table::unable(const std::string& key) const {
  const server_stat* s = find(key);
  return s && (s->failures >= unable_failures || s->refusals >= unable_failures);
}

int server_stats_table::next_server(const std::vector<server_record>& list, int busy) {
  const int n = static_cast<int>(list.size());
  if (n <= 1) return 0;
  std::vector<int> pick;
  float soonest = 0.0f;
  int fewest = 0;
  for (int i = 0; i < n; ++i) {
    const std::string key = server_stats_key(list[i]);
    const server_stat& s = servers_[key];
    if (i == busy || s.cut_slow || unable(key)) continue;
    // A pause that is over counts as over now; of those ready as soon, the
    // ones the proxy refused least: a proxy that filters one server sends
    // its requests to the next.
    const float ready = std::max(s.pause_until, frame_clock);
    if (pick.empty() || ready < soonest || (ready == soonest && s.refusals < fewest))
      pick.clear(), soonest = ready, fewest = s.refusals;
    if (ready == soonest && s.refusals == fewest) pick.push_back(i);
  }
  if (pick.empty()) {
    // Every other server is cut as slow or unable: the one that delivered
    // fastest.
    double best_rate = 0.0;
    for (int i = 0; i < n; ++i) {
      const std::string key = server_stats_key(list[i]);
      const server_stat& s = servers_[key];
      if (i == busy || !s.cut_slow || unable(key) || s.rate <= 0.0) continue;
      if (s.rate > best_rate) pick.clear(), best_rate = s.rate;
      if (s.rate == best_rate) pick.push_back(i);
    }
  }
  if (pick.empty()) {
    // None of those either: the one whose pause ends soonest.
    for (int i = 0; i < n; ++i) {
      if (i == busy) continue;
      const float ready = std::max(servers_[server_stats_key(list[i])].pause_until, frame_clock);
      if (pick.empty() || ready < soonest) pick.clear(), soonest = ready;
      if (ready == soonest) pick.push_back(i);
    }
  }
  return pick[static_cast<size_t>(std::rand()) % pick.size()];
}

int server_stats_table::due_server(const std::vector<server_record>& list, int busy, int also_busy) {
  int pick = -1;
  float soonest = 0.0f;
  bool pick_cut = false;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    if (i == busy || i == also_busy) continue;
    const std::string key = server_stats_key(list[i]);
    const server_stat* s = find(key);
    // Only one that failed, was cut or was refused by the proxy: the others
    // wait their turn on the main line, so a good list costs no second
    // request.
    if (!s || (s->failures == 0 && !s->cut_slow && s->refusals == 0) || s->pause_until > frame_clock)
      continue;
    // The same server as a busy one (listed twice) is being asked.
    if (busy >= 0 && key == server_stats_key(list[static_cast<size_t>(busy)])) continue;
    if (also_busy >= 0 && key == server_stats_key(list[static_cast<size_t>(also_busy)])) continue;
    // One that failed may have mended; one cut is known slow and one the
    // proxy refused is answered at once: they wait while a failed one is due.
    const bool cut = s->cut_slow || s->refusals > 0;
    if (pick < 0 || (!cut && pick_cut) || (cut == pick_cut && s->pause_until < soonest))
      pick = i, soonest = s->pause_until, pick_cut = cut;
  }
  return pick;
}

float server_stats_table::next_try(const std::string& key) {
  return std::max(frame_clock + first_pause, servers_[key].pause_until);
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

}  // namespace

// Whether another server may do better than here, which brings the rest
// (left bytes, below 0 unknown) at rate: one neither cut nor unable, or one
// cut before whose rate brings the whole file in under half that time.
bool server_stats_table::better_elsewhere(const std::vector<server_record>& list, const std::string& here,
                                          const std::string& other, double rate, int64_t left,
                                          int64_t whole) {
  const double here_takes = rate > 0.0 && left >= 0 ? static_cast<double>(left) / rate : HUGE_VAL;
  for (const server_record& r : list) {
    const std::string key = server_stats_key(r);
    if (key == here || key == other || unable(key)) continue;
    const server_stat& s = servers_[key];
    if (!s.cut_slow) return true;
    if (s.rate <= 0.0) continue;
    const double there_takes = whole >= 0 ? static_cast<double>(whole) / s.rate : HUGE_VAL;
    if (there_takes < here_takes / 2.0 || (here_takes == HUGE_VAL && whole < 0)) return true;
  }
  return false;
}

bool server_stats_table::cut_slow(const std::vector<server_record>& list, int current, int64_t received,
                                  int64_t expected, bool beside, int other) {
  const std::string here = server_stats_key(list[static_cast<size_t>(current)]);
  server_stat& s = servers_[here];
  const bool open = s.window_since >= 0.0f && frame_clock >= s.window_since;
  if (open && frame_clock - s.window_since < floor_window) return false;
  // The window ended, or none was open: the next one starts now.
  bool slow = false;
  int64_t came = 0;
  const float window_start = s.window_since;
  if (open) {
    came = received - s.window_mark;
    const float spent = frame_clock - s.window_since;
    s.rate = static_cast<double>(std::max<int64_t>(came, 0)) / spent;
    slow = slow_window(came, spent, received, expected);
  }
  s.window_since = frame_clock;
  s.window_mark = received;
  if (!slow) return false;
  const std::string on_other = other >= 0 ? server_stats_key(list[static_cast<size_t>(other)]) : "";
  // A window that brought nothing is no answer, whoever else is listed.
  bool cut = came <= 0 || better_elsewhere(list, here, on_other, s.rate,
                                           expected < 0 ? -1 : expected - received, expected);
  // With no other server, a fresh request may come faster: asked again
  // once; a second slow request is the line's own speed.
  const bool alone = std::all_of(list.begin(), list.end(),
                                 [&](const server_record& r) { return server_stats_key(r) == here; });
  if (!cut && alone && !s.cut_alone) cut = s.cut_alone = true;
  if (beside && !cut) {
    const double rest_takes =
        s.rate > 0.0 && expected >= 0 ? static_cast<double>(expected - received) / s.rate : HUGE_VAL;
    const bool gives_way = due_server(list, current, other) >= 0 &&
                           rest_takes > floor_window * std::ldexp(1.0, std::min(s.gave_way, 20));
    if (gives_way) ++s.gave_way;
    cut = gives_way;
  }
  if (!cut) return false;
  s.window_since = -1.0f;
  s.cut_slow = true;
  // The proxy answers at once when it refuses: a request held for a whole
  // window went through it, whatever the server did with it.
  came_through(s);
  // A cut is asked again after its pause, as a failure is, counted from
  // the window's start: a server is asked at least once a pause, however
  // long it held the request.
  ++s.failures;
  s.pause_until = window_start + doubled(first_pause, s.failures, longest_pause);
  return true;
}

// Bytes at the floor flowed from key up to now: its span of asking in vain
// stands still for that time.
void server_stats_table::hold_span(server_stat& s, transfer_window& w) {
  const float from = std::max(w.held, s.vain_since);
  if (s.vain_since >= 0.0f && frame_clock > from)
    s.vain_since = std::min(frame_clock, s.vain_since + (frame_clock - from));
  w.held = frame_clock;
}

bool server_stats_table::transfer_too_slow(const std::string& key, transfer_window& w, int64_t received,
                                           int64_t expected) {
  server_stat& s = servers_[key];
  if (w.since < 0.0f || frame_clock < w.since) {
    w.since = w.held = frame_clock;
    w.mark = received;
    return false;
  }
  const int64_t came = received - w.mark;
  if (came >= floor_bytes) hold_span(s, w);
  const float spent = frame_clock - w.since;
  if (spent < floor_window) return false;
  s.rate = static_cast<double>(std::max<int64_t>(came, 0)) / spent;
  const float start = w.since;
  w.since = w.held = frame_clock;
  w.mark = received;
  if (!slow_window(came, spent, received, expected)) return false;
  // Asked in vain since the window that brought too little began.
  if (s.vain_since < 0.0f || start < s.vain_since) s.vain_since = start;
  s.receiving = false;
  return true;
}

// --- [The proxy] -------------------------------------------------------------
bool server_stats_table::proxy_refuses_all(const std::vector<std::string>& keys) const {
  if (proxy_.refused_since < 0.0f || frame_clock - proxy_.refused_since < proxy_patience) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return proxy_.refused.count(k) != 0; });
}

float server_stats_table::proxy_rest(const std::string& key) const {
  const server_stat* s = find(key);
  if (!s) return 0.0f;
  if (refused_for_long(s->refused_since, s->last_refused)) return longest_proxy_rest;
  return s->refusals <= 1 ? 0.0f : doubled(first_proxy_rest, s->refusals - 1, longest_proxy_rest);
}

bool server_stats_table::proxy_refusing(const std::string& key) const {
  const server_stat* s = find(key);
  return s && s->refusals > 0;
}

bool server_stats_table::proxy_unreachable(const std::string& key) const {
  const server_stat* s = find(key);
  return s && s->unreachable;
}

// --- [The files] -------------------------------------------------------------
float server_stats_table::failure_rest(const std::string& key) const {
  const server_stat* s = find(key);
  return s && s->vain_failures > 0 && s->last_for_good ? refusal_rest : failure_rest_seconds;
}

bool server_stats_table::ask_again_at_once(uint32_t group) const {
  auto it = groups_.find(group);
  return it != groups_.end() && it->second.refusals % 2 == 1;
}

bool server_stats_table::unanswered_too_long(float asked_since) const {
  return asked_since <= frame_clock && frame_clock - asked_since >= floor_window;
}

bool server_stats_table::gone(const std::string& key) const {
  const server_stat* s = find(key);
  // One that is sending is judged by its windows, not given up.
  if (!s || s->receiving) return false;
  float since = s->vain_since;
  if (s->asked_at >= 0.0f && (since < 0.0f || s->asked_at < since)) since = s->asked_at;
  if (since < 0.0f || frame_clock < since) return false;
  // While its requests cannot reach the proxy, nobody asks it in vain.
  const float until = s->unreachable_since >= 0.0f ? std::max(since, s->unreachable_since) : frame_clock;
  const float vain = until - since;
  if (s->refusing_only && s->vain_failures >= 2 && vain >= refusal_patience) return true;
  return vain >= server_patience;
}

// Whether the server failed the file for good: a refusal that will not
// pass, or failures that kept coming for long.
bool server_stats_table::lost(const group_server_stat& f) {
  return f.for_good || (f.failures >= file_failures && f.last_failed - f.first_failed >= file_patience);
}

// Whether key cannot deliver the group at all now: it refused it for good,
// kept failing it for long, was asked in vain for long, or the proxy has
// refused it there (or every request to it) for long.
int server_stats_table::failures_of(const group_stat& g, const std::string& key) const {
  const server_stat* s = find(key);
  if (s && refused_for_long(s->refused_since, s->last_refused)) return file_failures;
  if (gone(key)) return file_failures;
  auto it = g.servers.find(key);
  if (it == g.servers.end()) return 0;
  const group_server_stat& f = it->second;
  // Two refusals far apart say little: the file was hardly asked.
  if (refused_for_long(f.refused_since, f.last_refused) && f.span_refusals >= least_span_refusals)
    return file_failures;
  if (lost(f)) return file_failures;
  return std::min(f.failures, file_failures - 1);
}

bool server_stats_table::can_deliver(uint32_t group, const std::vector<std::string>& keys) const {
  static const group_stat none;
  auto it = groups_.find(group);
  const group_stat& g = it == groups_.end() ? none : it->second;
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return failures_of(g, k) < file_failures; });
}

bool server_stats_table::passed_over(uint32_t group, const std::string& key, bool new_left) const {
  if (gone(key)) return true;
  auto it = groups_.find(group);
  if (it == groups_.end()) return false;
  // The proxy's refusals pass nobody over: the next request may pass, and
  // only asking tells when the proxy has refused it long enough.
  auto own = it->second.servers.find(key);
  if (own == it->second.servers.end() || own->second.failures == 0) return false;
  return lost(own->second) || new_left;
}

bool server_stats_table::group_due(uint32_t group) const {
  auto it = groups_.find(group);
  return it == groups_.end() || frame_clock >= it->second.not_before;
}

bool server_stats_table::failed_anywhere(uint32_t group) const {
  auto g = groups_.find(group);
  return g != groups_.end() && std::any_of(g->second.servers.begin(), g->second.servers.end(),
                                           [](const auto& f) { return f.second.failures > 0; });
}

std::string server_stats_table::cause(uint32_t group, const std::string& key, bool* arrived) const {
  if (arrived) *arrived = false;
  const server_stat* s = find(key);
  auto g = groups_.find(group);
  if (g != groups_.end()) {
    auto f = g->second.servers.find(key);
    if (f != g->second.servers.end() && f->second.failures > 0) {
      if (arrived) *arrived = f->second.arrived;
      return f->second.why;
    }
    if (f != g->second.servers.end() && !f->second.refusal.empty()) return f->second.refusal;
  }
  // The proxy's word on the server, else the server's own last failure;
  // one only ever asked, never answering, gave none.
  if (s && (s->refusals > 0 || s->unreachable || (s->why.empty() && !s->refusal.empty()))) return s->refusal;
  return s && !s->why.empty() ? s->why : "no answer";
}
