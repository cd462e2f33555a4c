// What this run knows of each download server and of the proxy, and the
// rules read from it. The server check and the install feed it (what each
// exchange came to) and ask it: which server next, may a slow transfer be
// cut, does the proxy refuse everything, how long a stream rests on a
// refusal, can any server still deliver a file. Neither keeps a rule of its
// own about servers or the proxy.
//
//   Records
//   Feeding
//   Asking
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/install_job.h"

// --- [Records] ---------------------------------------------------------------
struct server_stat {
  int failures = 0;             // its own failures in a row (no answer, an error, a bad file)
  float pause_until = 0.0f;     // frame_clock before which it is not asked again
  bool cut_slow = false;        // a transfer from it was cut as too slow
  double rate = -1.0;           // bytes per second it was last measured at; below 0: unknown
  int refusals = 0;             // the proxy's refusals of its requests, nothing through it between
  uint64_t passes_seen = 0;     // proxy_stat::passes at its last refusal
  float refused_since = -1.0f;  // the proxy refused every request for it since; below 0: none
  float last_refused = 0.0f;
  std::string refusal;         // the proxy's last answer for it
  float window_since = -1.0f;  // start of the slow window of its transfer; below 0: none
  int64_t window_mark = 0;     // bytes received at that start
};

// One file (an install group) at one server.
struct group_server_stat {
  bool failed = false;   // the server failed it for a reason of its own
  int failures = 0;      // how often
  bool arrived = false;  // that failure's file came whole
  std::string why;
  float refused_since = -1.0f;  // the proxy refused every request for it there since
  float last_refused = 0.0f;
  int span_refusals = 0;  // how often since then, a request asked again at once refused too
  std::string refusal;
};
struct group_stat {
  int refusals = 0;         // the proxy's refusals of it in a row, anywhere
  float not_before = 0.0f;  // frame_clock before which a refused file is not asked again
  std::map<std::string, group_server_stat> servers;
};

struct proxy_stat {
  float refused_since = -1.0f;    // refused every request since; below 0: something came through
  std::set<std::string> refused;  // the servers it refused since then
  uint64_t passes = 0;            // requests it let through in this run
};

// Keyed by server_stats_key.
extern std::map<std::string, server_stat> server_stats;
extern std::map<uint32_t, group_stat> group_stats;
extern proxy_stat proxy_stats;

// A server is its host (in any case) and its path.
std::string server_stats_key(const server_record& s);
// Forgets everything: a new visit to Check Servers, new proxy settings, a
// new install.
void server_stats_reset();

// --- [Feeding] ---------------------------------------------------------------
// Beside the net_fault_ kinds: an answer of the server's came through (a
// file, or bytes of one).
constexpr int stats_through = -1;
constexpr uint32_t stats_no_group = UINT32_MAX;
// What an exchange with the server came to: stats_through or the net_fault_
// of its failure (a server's error status came through the proxy too).
// With a group, it is also noted for that file: a failure of the server's
// own (arrived: the file came whole), a refusal, or an answer.
void stats_note(const std::string& key, int what, const std::string& reason = "",
                uint32_t group = stats_no_group, bool arrived = false);

// --- [Asking] ----------------------------------------------------------------
// The server the directory file is fetched from next: at random among those
// neither cut as slow nor unable whose pause is over (or ends soonest); with
// none, the fastest of those cut as slow, else any at random.
int stats_next_server(const std::vector<server_record>& list);
// When the next try after a failure may start, its server being key.
float stats_next_try(const std::string& key);
// Called on every poll of the transfer from list[current], received of
// expected bytes (below 0: unknown): true when it is cut now as too slow.
bool stats_cut_slow(const std::vector<server_record>& list, int current, int64_t received, int64_t expected);
// The transfer from key ended: its slow window closes.
void stats_transfer_ended(const std::string& key);
// Whether the server keeps failing.
bool stats_unable(const std::string& key);
// True once the proxy has refused every request for 30 s with nothing
// through, each of keys refused among them.
bool stats_proxy_refuses_all(const std::vector<std::string>& keys);
// How long a stream rests after the proxy refused its server's request:
// none after the first refusal, then a short rest that doubles while nothing
// at all gets through, the longest once the proxy has refused that server
// for long.
float stats_proxy_rest(const std::string& key);
// Whether the proxy refused key's last request, nothing through since.
bool stats_proxy_refusing(const std::string& key);
// Whether some server of keys may still deliver the group: not every one
// failed it twice, or has the proxy refused it there for 30 s.
bool stats_can_deliver(uint32_t group, const std::vector<std::string>& keys);
// Whether key is not to be asked for the group: it failed it twice, or
// once while other files are left to take (new_left).
bool stats_passed_over(uint32_t group, const std::string& key, bool new_left);
// Whether a group the proxy refused may be asked again now.
bool stats_group_due(uint32_t group);
