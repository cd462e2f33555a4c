// What this run knows of each download server and of the proxy, and the
// rules read from it. The server check and the install feed it (what each
// exchange came to) and ask it: which server next, which one to ask again
// beside a transfer, may a slow transfer be cut, does the proxy refuse
// everything, how long a stream rests, can any server still deliver a file,
// what each server did with it. Neither keeps a rule of its own about
// servers or the proxy, nor reads the records: they are the owner's.
//
// Nothing here is known for good: a failure goes stale. A server that
// failed or was cut is asked again after its pause (2 s doubling to 30 s);
// "unable" and "cut as slow" only order the servers. A file fails at a
// server for good at once only for a reason that will not pass (a 4xx but
// 408 and 429); otherwise only when failures keep coming for minutes.
//
//   Kinds
//   The table
//   Keys
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/install_job.h"

// --- [Kinds] -----------------------------------------------------------------
// Beside the net_fault_ kinds: a whole, good file came from the server;
// the server refused the file for a reason that will not pass by asking
// again; the server's answer came through the proxy (its header: what the
// answer is worth is noted when it ends); the link to the server was lost
// through the proxy (the server's failure, unless the proxy turns out to
// be unreachable before anything else is heard of the server).
constexpr int stats_through = -1;
constexpr int stats_refused_for_good = -2;
constexpr int stats_answered = -3;
constexpr int stats_link_lost = -4;
constexpr uint32_t stats_no_group = UINT32_MAX;

struct net_failure;

// The slow window of one transfer of Install's, kept by its stream: what
// the window brought is judged by the table.
struct transfer_window {
  float since = -1.0f;  // frame_clock of its start; below 0: none open yet
  int64_t mark = 0;     // bytes received at its start
  float held = 0.0f;    // the server's span of asking in vain is held up to here
};

// --- [The table] -------------------------------------------------------------
class server_stats_table {
 public:
  // Forgets everything: a new visit to Check Servers, new proxy settings, a
  // new install.
  void reset();

  // Feeding
  // What an exchange with the server came to: stats_through, the
  // net_fault_ of its failure (a server's error status came through the
  // proxy too) or stats_refused_for_good. With a group, it is also noted for
  // that file: a failure of the server's own (arrived: the file came
  // whole), a refusal, or an answer.
  void note(const std::string& key, int what, const std::string& reason = "", uint32_t group = stats_no_group,
            bool arrived = false);
  // A request to key starts: until something comes through, the server is
  // being asked in vain.
  void note_asked(const std::string& key);
  // The transfer from key ended: its slow window closes.
  void transfer_ended(const std::string& key);
  // The servers with an answered transfer in flight now, the others none:
  // a server that is sending is not given up while it sends.
  void note_receiving(const std::vector<std::string>& keys);

  // Which server next, and the slow window
  // The server the directory file is fetched from next, other than busy
  // (the one fetched beside it; below 0: none) when another is listed: of
  // those neither cut as slow nor unable, the one whose pause ends soonest,
  // of those ready as soon the ones the proxy refused least, at random
  // among them; with none, the fastest of those cut as slow; else the one
  // whose pause ends soonest.
  int next_server(const std::vector<server_record>& list, int busy = -1);
  // A server that failed, was cut or was refused by the proxy and whose
  // pause is over, to be asked again beside the transfers from busy and
  // also_busy, one not cut first, then the one whose pause ended first; -1
  // when none is due.
  int due_server(const std::vector<server_record>& list, int busy, int also_busy = -1);
  // When the next try after a failure may start, its server being key.
  float next_try(const std::string& key);
  // Called on every poll of the transfer from list[current], received of
  // expected bytes (below 0: unknown): true when it is cut now as too slow.
  // Neither is cut for the server asked on the other line (other; below 0:
  // none). A transfer asked again beside the main one (beside) is cut too
  // when its window brought nothing, or when another server is due and its
  // rest would not come within a window, doubled each time it gave way so:
  // a server that keeps failing never keeps a slow one from finishing.
  bool cut_slow(const std::vector<server_record>& list, int current, int64_t received, int64_t expected,
                bool beside = false, int other = -1);
  // Install: called on every poll of an answered transfer from key,
  // received of expected bytes (below 0: unknown); its first call opens the
  // window. Bytes that bring the floor within a window hold key's span of
  // asking in vain for as long as they flow. True when a window ended under
  // the floor and the rest would not come within the next one at its rate,
  // or brought nothing: the transfer is cut, and noted by the caller as a
  // failure that may pass, its span counted from the window's start.
  bool transfer_too_slow(const std::string& key, transfer_window& w, int64_t received, int64_t expected);
  // Whether the server keeps failing; it is still asked after its pause.
  bool unable(const std::string& key) const;

  // The proxy
  // True once the proxy has refused every request for 30 s with nothing
  // through, each of keys refused among them.
  bool proxy_refuses_all(const std::vector<std::string>& keys) const;
  // How long a stream rests after the proxy refused its server's request:
  // none after the first refusal, then a short rest that doubles while
  // nothing at all gets through, the longest once the proxy has refused
  // that server for long.
  float proxy_rest(const std::string& key) const;
  // Whether the proxy refused key's last request, nothing through since.
  bool proxy_refusing(const std::string& key) const;
  // Whether the proxy could not be reached for key's last request.
  bool proxy_unreachable(const std::string& key) const;

  // The files
  // How long a stream rests after its server failed its file: a refusal
  // that will not pass leaves nothing to wait for.
  float failure_rest(const std::string& key) const;
  // Whether a request the proxy refused for the group is asked again at
  // once by the same stream (every first refusal of a pair).
  bool ask_again_at_once(uint32_t group) const;
  // Whether some server of keys may still deliver the group.
  bool can_deliver(uint32_t group, const std::vector<std::string>& keys) const;
  // Whether key is not to be asked for the group: it failed it for good,
  // or once while other files are left to take (new_left).
  bool passed_over(uint32_t group, const std::string& key, bool new_left) const;
  // Whether a group the proxy refused may be asked again now.
  bool group_due(uint32_t group) const;
  // Whether a request out since asked_since, no answer yet, has waited a
  // whole window: it counts as no answer, as a stall would much later.
  bool unanswered_too_long(float asked_since) const;
  // Whether key was asked in vain for so long that it fails every file
  // still to come.
  bool gone(const std::string& key) const;
  // Whether some server failed the group for a reason of its own.
  bool failed_anywhere(uint32_t group) const;
  // What key did with the group, as the user reads it; arrived: its copy
  // came whole.
  std::string cause(uint32_t group, const std::string& key, bool* arrived = nullptr) const;

 private:
  struct server_stat {
    int failures = 0;             // its own failures in a row (no answer, an error, a bad file, a cut)
    float pause_until = 0.0f;     // frame_clock before which it is not asked again
    bool cut_slow = false;        // a transfer from it was cut as too slow
    double rate = -1.0;           // bytes per second it was last measured at; below 0: unknown
    int refusals = 0;             // the proxy's refusals of its requests, nothing through it between
    uint64_t passes_seen = 0;     // proxy_stat::passes at its last refusal
    float refused_since = -1.0f;  // the proxy refused every request for it since; below 0: none
    float last_refused = 0.0f;
    std::string refusal;         // the proxy's last answer for it
    bool unreachable = false;    // the proxy could not be reached for its last request
    float window_since = -1.0f;  // start of the slow window of its transfer; below 0: none
    int64_t window_mark = 0;     // bytes received at that start
    int gave_way = 0;            // cut beside the main line for a server due
    // Asked in vain: since when (below 0: a good file came since),
    // how often it failed meanwhile, whether every failure was a refusal
    // that will not pass, and its last reason.
    float vain_since = -1.0f;
    float asked_at = -1.0f;  // a request in flight with nothing through yet
    int vain_failures = 0;
    bool refusing_only = true;
    bool last_for_good = false;  // its last failure was a refusal that will not pass
    std::string why;
    bool receiving = false;           // an answered transfer from it is in flight
    float unreachable_since = -1.0f;  // its requests have not reached the proxy since
    bool cut_alone = false;           // cut once as the only server listed
    // What its last failure changed, while the failure may yet turn out to
    // be the proxy's going away (a link lost through the proxy).
    struct undo {
      bool open = false;
      float vain_since = -1.0f;
      int vain_failures = 0, failures = 0;
      bool refusing_only = true, last_for_good = false;
      std::string why;
      uint32_t group = stats_no_group;  // and the file's record there before it
      int group_failures = 0;
      float group_first_failed = 0.0f, group_last_failed = 0.0f;
      bool group_arrived = false;
      std::string group_why;
    } charge;
  };
  // One file (an install group) at one server.
  struct group_server_stat {
    int failures = 0;           // its own failures of the file
    float first_failed = 0.0f;  // frame_clock of the first of them
    float last_failed = 0.0f;
    bool for_good = false;  // refused for a reason that will not pass
    bool arrived = false;   // the last failure's file came whole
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

  void came_through(server_stat& s);
  void reached(server_stat& s);
  void hold_span(server_stat& s, transfer_window& w);
  void keep_charge(const std::string& key, uint32_t group);
  void charge_to_proxy(const std::string& key);
  void own_failure(server_stat& s, const std::string& why, bool for_good);
  int failures_of(const group_stat& g, const std::string& key) const;
  static bool lost(const group_server_stat& f);
  bool better_elsewhere(const std::vector<server_record>& list, const std::string& here,
                        const std::string& other, double rate, int64_t left, int64_t whole);
  const server_stat* find(const std::string& key) const;

  std::map<std::string, server_stat> servers_;  // keyed by server_stats_key
  std::map<uint32_t, group_stat> groups_;
  proxy_stat proxy_;
};

// --- [Keys] ------------------------------------------------------------------
// The one table of this run.
extern server_stats_table server_stats;

// A server is its host (in any case) and its path.
std::string server_stats_key(const server_record& s);
// What a failed exchange comes to for the table: its net_fault_, or
// stats_refused_for_good for an error status that asking again will not
// mend (a 4xx but 408 Request Timeout and 429 Too Many Requests).
// Through a proxy, a link lost without an answer (no answer, a body cut
// short) is stats_link_lost: the proxy's going away would look the same.
int stats_kind(const net_failure& why, bool through_proxy = false);
