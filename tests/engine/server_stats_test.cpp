// The table of what a run knows of its servers and the proxy, asked
// directly: each row feeds a fresh table events at scripted frame times and
// asks one question. Every row is replayed under several random seeds, so a
// pick "at random among equals" must still come out the same.
//
//   Pauses and unable servers
//   Which server next, which one is due
//   The proxy
//   The files, gone servers, causes
//   What a failure counts as
#include "engine/server_stats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "engine/net_manager.h"
#include "platform/services.h"
#include "test_support.h"

namespace {
using table = server_stats_table;
using act = std::function<void(table&)>;
using ask = std::function<std::string(table&)>;
using list = std::vector<server_record>;
using key = std::string;
using keys = std::vector<std::string>;

const server_record A{"a.example", "/files/", ""}, B{"B.Example", "/mirror/", ""}, C{"c.example", "/x/", ""};
const key a = server_stats_key(A), b = server_stats_key(B), c = server_stats_key(C);
const list AB{A, B}, ABC{A, B, C}, ABA{A, B, A};
constexpr uint32_t g = 7, none = stats_no_group;
constexpr int NO = net_fault_no_answer, ERR = net_fault_server, REF = net_fault_proxy,
              AWAY = net_fault_proxy_unreachable, THRU = stats_through, GOOD = stats_refused_for_good,
              LOST = stats_link_lost;
// Install's transfer windows by number, new for every replay of a row.
std::map<int, transfer_window> windows;

// Events.
act n(key k, int what, uint32_t group = none, key why = "") {
  return [=](table& t) { t.note(k, what, why, group); };
}
act asked(key k) {
  return [=](table& t) { t.note_asked(k); };
}
act x(int count, act e) {
  return [=](table& t) {
    for (int i = 0; i < count; ++i) e(t);
  };
}
act cut(list l, int at, int64_t got, int64_t all) {
  return [=](table& t) { t.cut_slow(l, at, got, all); };
}
act polled(key k, int w, int64_t got, int64_t all) {
  return [=](table& t) { t.transfer_too_slow(k, windows[w], got, all); };
}
act receiving(keys ks) {
  return [=](table& t) { t.note_receiving(ks); };
}

// Questions; every answer is compared as text.
std::string said(bool v) { return v ? "true" : "false"; }
std::string said(int v) { return std::to_string(v); }
std::string said(float v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", static_cast<double>(v));
  return s;
}
ask next_try(key k) {
  return [=](table& t) { return said(t.next_try(k)); };
}
ask unable(key k) {
  return [=](table& t) { return said(t.unable(k)); };
}
ask next_server(list l, int busy = -1) {
  return [=](table& t) { return said(t.next_server(l, busy)); };
}
ask due_server(list l, int busy, int also = -1) {
  return [=](table& t) { return said(t.due_server(l, busy, also)); };
}
ask cuts(list l, int at, int64_t got, int64_t all) {
  return [=](table& t) { return said(t.cut_slow(l, at, got, all)); };
}
ask ask_again(uint32_t group) {
  return [=](table& t) { return said(t.ask_again_at_once(group)); };
}
ask proxy_rest(key k) {
  return [=](table& t) { return said(t.proxy_rest(k)); };
}
ask refuses_all(keys ks) {
  return [=](table& t) { return said(t.proxy_refuses_all(ks)); };
}
ask can_deliver(keys ks) {
  return [=](table& t) { return said(t.can_deliver(g, ks)); };
}
ask passed_over(key k, bool left = false) {
  return [=](table& t) { return said(t.passed_over(g, k, left)); };
}
ask failure_rest(key k) {
  return [=](table& t) { return said(t.failure_rest(k)); };
}
ask unanswered(int since_ms) {
  return [=](table& t) { return said(t.unanswered_too_long(since_ms / 1000.0f)); };
}
ask too_slow(key k, int w, int64_t got, int64_t all) {
  return [=](table& t) { return said(t.transfer_too_slow(k, windows[w], got, all)); };
}
ask gone(key k) {
  return [=](table& t) { return said(t.gone(k)); };
}
ask cause(key k) {
  return [=](table& t) { return t.cause(g, k); };
}

struct row {
  const char* name;
  std::vector<std::pair<int, act>> events;  // at ms: what happened
  int ms;                                   // when the question is asked
  ask q;
  std::string want;
};

using events = std::vector<std::pair<int, act>>;
events operator+(events first, const events& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}
// Transfer w from k polled every window from from_ms to to_ms, bringing
// per_window bytes each time.
events sending(key k, int w, int from_ms, int to_ms, int64_t per_window) {
  events e;
  for (int ms = from_ms, n = 0; ms <= to_ms; ms += 30000, ++n)
    e.push_back({ms, polled(k, w, n * per_window, -1)});
  return e;
}
const std::string s503 = "503 Service Unavailable", s404 = "404 Not Found",
                  s407 = "407 Proxy Authentication Required";
// A file failed three times: the server delivered something else between, so is not gone.
auto thrice(int kind, int last) {
  return std::vector<std::pair<int, act>>{
      {0, n(a, kind, g)}, {90000, n(a, kind, g)}, {100000, n(a, THRU)}, {last, n(a, kind, g)}};
}
const row rows[] = {
    // --- Pauses and unable servers: 2 s doubling per failure in a row, 30 s at most.
    {"pause after 3 failures", {{0, n(a, NO)}, {2000, n(a, NO)}, {6000, n(a, NO)}}, 6000, next_try(a), "14"},
    {"pause after 4 failures: under the longest", {{0, x(4, n(a, NO))}}, 0, next_try(a), "16"},
    {"pause after 5 failures: the longest", {{0, x(5, n(a, NO))}}, 0, next_try(a), "30"},
    {"through ends the pause", {{0, x(3, n(a, NO))}, {1000, n(a, THRU)}}, 1000, next_try(a), "3"},
    {"2 failures: still able", {{0, x(2, n(a, NO))}}, 0, unable(a), "false"},
    {"3 proxy refusals: unable", {{0, x(3, n(a, REF))}}, 0, unable(a), "true"},
    {"refusals with a pass between",
     {{0, x(2, n(a, REF))}, {100, n(b, THRU)}, {200, n(a, REF)}},
     200,
     unable(a),
     "false"},
    // --- Which server next, which one is due.
    {"able before unable", {{0, x(3, n(a, NO))}, {9000, n(b, NO)}}, 10000, next_server(AB), "1"},
    {"unable but the only one", {{0, x(3, n(a, NO))}}, 10000, next_server(AB, 1), "0"},
    {"all unable: soonest pause", {{0, x(4, n(a, NO))}, {0, x(3, n(b, NO))}}, 1000, next_server(AB), "1"},
    {"ready sooner beats refused less", {{0, n(b, NO)}, {0, n(a, REF)}}, 1000, next_server(AB), "0"},
    {"ready as soon: refused least", {{0, n(a, REF)}, {0, n(b, REF)}}, 0, next_server(ABC), "2"},
    {"slow cut: passed over",
     {{0, cut(AB, 0, 0, 1000000)}, {30000, cut(AB, 0, 100, 1000000)}},
     40000,
     next_server(AB),
     "1"},
    {"fresh: not due", {}, 5000, due_server(AB, 1), "-1"},
    {"failed, pause not over", {{0, n(a, NO)}}, 1999, due_server(AB, 1), "-1"},
    {"failed, pause over: due", {{0, n(a, NO)}}, 2000, due_server(AB, 1), "0"},
    {"also busy: not due", {{0, n(a, NO)}, {0, n(c, NO)}}, 5000, due_server(ABC, 1, 0), "2"},
    {"listed twice, busy once", {{0, n(a, NO)}}, 5000, due_server(ABA, 0), "-1"},
    {"a failed one before a cut one",
     {{0, cut(ABC, 1, 0, 1000000)}, {30000, cut(ABC, 1, 0, 1000000)}, {31000, n(c, NO)}},
     40000,
     due_server(ABC, 0),
     "2"},
    // A window that brought nothing is no answer, though no other server is
    // listed; the cut's pause counts from the window's start.
    {"nothing in a window, alone", {{0, cut({A}, 0, 0, 1000)}}, 30000, cuts({A}, 0, 0, 1000), "true"},
    {"cut: pause from the window's start",
     {{0, cut(AB, 0, 0, 1000000)}, {30000, cut(AB, 0, 0, 1000000)}},
     30000,
     due_server(AB, 1),
     "0"},
    // --- The proxy. A refused file is asked again at once every other time.
    {"first refusal: at once", {{0, n(a, REF, g)}}, 0, ask_again(g), "true"},
    {"second refusal: rest", {{0, x(2, n(a, REF, g))}}, 0, ask_again(g), "false"},
    {"rest after 2 refusals", {{0, x(2, n(a, REF))}}, 0, proxy_rest(a), "0.1"},
    {"rest after 6 refusals: the longest", {{0, x(6, n(a, REF))}}, 0, proxy_rest(a), "1"},
    {"refused for 30 s: longest rest",
     {{0, n(a, REF)}, {1000, n(b, THRU)}, {30000, n(a, REF)}},
     30000,
     proxy_rest(a),
     "1"},
    {"refuses all: not before 30 s", {{0, n(a, REF)}, {0, n(b, REF)}}, 29999, refuses_all({a, b}), "false"},
    {"refuses all after 30 s", {{0, n(a, REF)}, {0, n(b, REF)}}, 30000, refuses_all({a, b}), "true"},
    {"one server never refused", {{0, n(a, REF)}, {0, n(b, REF)}}, 40000, refuses_all({a, b, c}), "false"},
    // A request the proxy passed on, though never answered, starts the 30 s again.
    {"no answer restarts the 30 s",
     {{0, n(a, REF)}, {0, n(b, REF)}, {10000, n(a, NO)}, {15000, n(a, REF)}, {15000, n(b, REF)}},
     44999,
     refuses_all({a, b}),
     "false"},
    // --- The files. A 4xx but 408 and 429 fails a file at a server at once.
    {"404 at the only server", {{0, n(a, GOOD, g, s404)}}, 0, can_deliver({a}), "false"},
    {"404 at one of two", {{0, n(a, GOOD, g, s404)}}, 0, can_deliver({a, b}), "true"},
    {"503 twice: still delivers",
     {{0, n(a, ERR, g, s503)}, {31000, n(a, ERR, g, s503)}},
     31000,
     can_deliver({a}),
     "true"},
    {"503 once, other files left", {{0, n(a, ERR, g, s503)}}, 0, passed_over(a, true), "true"},
    {"3 failures over 180 s", thrice(ERR, 180000), 180000, can_deliver({a}), "false"},
    {"3 failures over 179 s", thrice(ERR, 179000), 179000, can_deliver({a}), "true"},
    {"no answer 3 times over 180 s", thrice(NO, 180000), 180000, can_deliver({a}), "false"},
    {"rest after a lasting refusal", {{0, n(a, GOOD, g, s404)}}, 0, failure_rest(a), "1"},
    {"rest after a 503", {{0, n(a, ERR, g, s503)}}, 0, failure_rest(a), "30"},
    {"unanswered 29.999 s", {}, 29999, unanswered(0), "false"},
    {"unanswered a whole window", {}, 30000, unanswered(0), "true"},
    // --- Gone servers: asked in vain 180 s, or refused for good twice over 30 s.
    {"asked in vain 179 s", {{0, asked(a)}}, 179000, gone(a), "false"},
    {"asked in vain 180 s: gone", {{0, asked(a)}}, 180000, gone(a), "true"},
    {"refused for good twice, 30 s on", {{0, n(a, GOOD)}, {10000, n(a, GOOD)}}, 30000, gone(a), "true"},
    {"a 503 among the refusals", {{0, n(a, GOOD)}, {10000, n(a, ERR)}}, 30000, gone(a), "false"},
    {"through ends vain asking", {{0, asked(a)}, {100000, n(a, THRU)}}, 200000, gone(a), "false"},
    {"proxy unreachable: not gone", {{0, asked(a)}, {1000, n(a, AWAY)}}, 200000, gone(a), "false"},
    {"refused for good twice, 29.999 s on", {{0, n(a, GOOD)}, {10000, n(a, GOOD)}}, 29999, gone(a), "false"},
    // Bytes at the floor hold the span while they flow; a trickle does not.
    {"503, then sending at the floor", events{{0, n(a, ERR, g, s503)}} + sending(a, 1, 30000, 240000, 30720),
     240000, gone(a), "false"},
    {"503, then a trickle, 179.999 s", events{{0, n(a, ERR, g, s503)}} + sending(a, 1, 30000, 150000, 30000),
     179999, gone(a), "false"},
    {"503, then a trickle, 180 s", events{{0, n(a, ERR, g, s503)}} + sending(a, 1, 30000, 150000, 30000),
     180000, gone(a), "true"},
    {"sending now: never gone", {{0, asked(a)}, {1000, receiving({a})}}, 900000, gone(a), "false"},
    {"no longer sending",
     {{0, asked(a)}, {1000, receiving({a})}, {2000, receiving({})}},
     180000,
     gone(a),
     "true"},
    // The proxy's outage stops the span; the link lost just before it is the proxy's.
    {"outage: 179.999 s of asking",
     {{0, n(a, NO)}, {30000, n(a, AWAY)}, {300000, n(a, NO)}},
     449999,
     gone(a),
     "false"},
    {"outage: 180 s of asking",
     {{0, n(a, NO)}, {30000, n(a, AWAY)}, {300000, n(a, NO)}},
     450000,
     gone(a),
     "true"},
    {"link lost: the file's failure", {{0, n(a, LOST, g)}}, 0, passed_over(a, true), "true"},
    {"link lost, then the proxy away",
     {{0, n(a, LOST, g)}, {5000, n(a, AWAY, g)}},
     5000,
     passed_over(a, true),
     "false"},
    {"link lost, heard of, then away",
     {{0, n(a, LOST, g)}, {2000, n(a, NO, g)}, {5000, n(a, AWAY, g)}},
     5000,
     passed_over(a, true),
     "true"},
    // Install's slow window: judged after a whole window, cut under the floor
    // when the rest would not come within the next one.
    {"window 29.999 s", {{0, polled(a, 1, 0, 100000)}}, 29999, too_slow(a, 1, 0, 100000), "false"},
    {"window of nothing", {{0, polled(a, 1, 0, 100000)}}, 30000, too_slow(a, 1, 0, 100000), "true"},
    {"window at the floor", {{0, polled(a, 1, 0, -1)}}, 30000, too_slow(a, 1, 30720, -1), "false"},
    {"window under it, the rest within the next",
     {{0, polled(a, 1, 0, 40000)}},
     30000,
     too_slow(a, 1, 20000, 40000),
     "false"},
    {"window under it, the rest beyond",
     {{0, polled(a, 1, 0, 40001)}},
     30000,
     too_slow(a, 1, 20000, 40001),
     "true"},
    // Alone, a slow directory request is cut once; the next is the line's own speed.
    {"alone, slow: cut once", {{0, cut({A}, 0, 0, 1000000)}}, 30000, cuts({A}, 0, 100, 1000000), "true"},
    {"alone, slow again: kept",
     {{0, cut({A}, 0, 0, 1000000)}, {30000, cut({A}, 0, 100, 1000000)}, {32000, cut({A}, 0, 0, 1000000)}},
     62000,
     cuts({A}, 0, 100, 1000000),
     "false"},
    // --- Causes: the file's failure, else the proxy's word, else "no answer".
    {"cause: failure before refusal",
     {{0, n(a, ERR, g, s503)}, {10, n(a, REF, g, s407)}},
     10,
     cause(a),
     s503},
    {"cause: the proxy's refusal elsewhere", {{0, n(a, REF, 9, s407)}}, 0, cause(a), s407},
    {"cause: only asked", {{0, asked(a)}}, 5000, cause(a), "no answer"},
};
}  // namespace

class server_stats_test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_reset_globals();
    frame_clock = 0.0f;
  }
  void TearDown() override { frame_clock = 0.0f; }
};

TEST_F(server_stats_test, Rows) {
  for (const row& r : rows) {
    for (unsigned seed : {1u, 2u, 3u, 17u, 4242u}) {
      table t;
      windows.clear();
      std::srand(seed);
      for (const auto& [ms, e] : r.events) {
        frame_clock = static_cast<float>(ms) / 1000.0f;
        e(t);
      }
      frame_clock = static_cast<float>(r.ms) / 1000.0f;
      EXPECT_EQ(r.want, r.q(t)) << r.name << " (seed " << seed << ")";
    }
  }
}

// --- What a failure counts as: a 4xx but 408 and 429 will not pass.
TEST_F(server_stats_test, Kinds) {
  // An errno beside no answer stays what it is, whatever its number.
  // Through a proxy, a link lost without an answer may be the proxy's.
  const std::string cut_short = "the body ended after 5 of 9 bytes";
  const struct {
    int fault, error, want;
    bool proxy = false;
    std::string reason = "status";
  } kinds[] = {{ERR, 403, GOOD},
               {ERR, 404, GOOD},
               {ERR, 410, GOOD},
               {ERR, 408, ERR},
               {ERR, 429, ERR},
               {ERR, 503, ERR},
               {NO, 111, NO},
               {NO, 404, NO},
               {REF, 407, REF},
               {NO, 104, LOST, true},
               {ERR, 503, ERR, true},
               {ERR, EBADMSG, LOST, true, cut_short},
               {ERR, EBADMSG, ERR, false, cut_short}};
  for (const auto& k : kinds)
    EXPECT_EQ(k.want, stats_kind(net_failure{k.fault, k.error, k.reason}, k.proxy))
        << k.fault << " " << k.error;
}
