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

#include <cstdio>
#include <cstdlib>
#include <functional>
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
constexpr int no_answer = net_fault_no_answer, error_status = net_fault_server, refused = net_fault_proxy,
              proxy_away = net_fault_proxy_unreachable, through = stats_through,
              for_good = stats_refused_for_good;

// Events.
act note(key k, int what, uint32_t group = none, key why = "") {
  return [=](table& t) { t.note(k, what, why, group); };
}
act asked(key k) {
  return [=](table& t) { t.note_asked(k); };
}
act times(int n, act e) {
  return [=](table& t) {
    for (int i = 0; i < n; ++i) e(t);
  };
}
act cut(list l, int at, int64_t got, int64_t all) {
  return [=](table& t) { t.cut_slow(l, at, got, all); };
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
ask gone(key k) {
  return [=](table& t) { return said(t.gone(k)); };
}
ask cause(key k) {
  return [=](table& t) { return t.cause(g, k); };
}

struct question {
  int ms;
  ask q;
};
struct row {
  const char* name;
  std::vector<std::pair<int, act>> events;  // at ms: what happened
  question at;
  std::string want;
};

const std::string s503 = "503 Service Unavailable", s404 = "404 Not Found",
                  s407 = "407 Proxy Authentication Required";
const row rows[] = {
    // --- Pauses and unable servers: 2 s doubling per failure in a row, 30 s at most.
    {"pause after 1 failure", {{0, note(a, no_answer)}}, {0, next_try(a)}, "2"},
    {"pause after 2 failures", {{0, times(2, note(a, no_answer))}}, {0, next_try(a)}, "4"},
    {"pause after 3 failures",
     {{0, note(a, no_answer)}, {2000, note(a, no_answer)}, {6000, note(a, no_answer)}},
     {6000, next_try(a)},
     "14"},
    {"pause after 4 failures", {{0, times(4, note(a, error_status))}}, {0, next_try(a)}, "16"},
    {"pause after 5 failures: the longest", {{0, times(5, note(a, no_answer))}}, {0, next_try(a)}, "30"},
    {"pause after 6 failures", {{0, times(6, note(a, no_answer))}}, {0, next_try(a)}, "30"},
    {"through ends the pause",
     {{0, times(3, note(a, no_answer))}, {1000, note(a, through)}},
     {1000, next_try(a)},
     "3"},
    {"2 failures: still able", {{0, times(2, note(a, no_answer))}}, {0, unable(a)}, "false"},
    {"3 failures: unable", {{0, times(3, note(a, no_answer))}}, {0, unable(a)}, "true"},
    {"3 proxy refusals: unable", {{0, times(3, note(a, refused))}}, {0, unable(a)}, "true"},
    // Something through anywhere between: the refusals are not in a row.
    {"refusals with a pass between",
     {{0, times(2, note(a, refused))}, {100, note(b, through)}, {200, note(a, refused)}},
     {200, unable(a)},
     "false"},
    {"through ends unable",
     {{0, times(3, note(a, no_answer))}, {1000, note(a, through)}},
     {1000, unable(a)},
     "false"},
    // --- Which server next, which one is due.
    // An able server waiting out its pause goes before an unable one that is ready.
    {"able before unable",
     {{0, times(3, note(a, no_answer))}, {9000, note(b, no_answer)}},
     {10000, next_server(AB)},
     "1"},
    {"unable but the only one", {{0, times(3, note(a, no_answer))}}, {10000, next_server(AB, 1)}, "0"},
    {"all unable: soonest pause",
     {{0, times(4, note(a, no_answer))}, {0, times(3, note(b, no_answer))}},
     {1000, next_server(AB)},
     "1"},
    {"ready sooner beats refused less",
     {{0, note(b, no_answer)}, {0, note(a, refused)}},
     {1000, next_server(AB)},
     "0"},
    {"ready as soon: refused least", {{0, note(a, refused)}}, {0, next_server(AB)}, "1"},
    {"refused least of three", {{0, note(a, refused)}, {0, note(b, refused)}}, {0, next_server(ABC)}, "2"},
    {"slow cut: passed over",
     {{0, cut(AB, 0, 0, 1000000)}, {30000, cut(AB, 0, 100, 1000000)}},
     {40000, next_server(AB)},
     "1"},
    {"fresh: not due", {}, {5000, due_server(AB, 1)}, "-1"},
    {"failed, pause not over", {{0, note(a, no_answer)}}, {1999, due_server(AB, 1)}, "-1"},
    {"failed, pause over: due", {{0, note(a, no_answer)}}, {2000, due_server(AB, 1)}, "0"},
    {"busy: not due", {{0, note(a, no_answer)}}, {5000, due_server(AB, 0)}, "-1"},
    {"also busy: not due",
     {{0, note(a, no_answer)}, {0, note(c, no_answer)}},
     {5000, due_server(ABC, 1, 0)},
     "2"},
    {"listed twice, busy once", {{0, note(a, no_answer)}}, {5000, due_server(ABA, 0)}, "-1"},
    {"of two due, the sooner pause",
     {{0, times(2, note(a, no_answer))}, {0, note(b, no_answer)}},
     {5000, due_server(ABC, 2)},
     "1"},
    {"a slow window is cut", {{0, cut(AB, 0, 0, 1000000)}}, {30000, cuts(AB, 0, 100, 1000000)}, "true"},
    {"cut, pause over: due",
     {{0, cut(AB, 0, 0, 1000000)}, {30000, cut(AB, 0, 100, 1000000)}},
     {32000, due_server(AB, 1)},
     "0"},
    // A window that brought nothing is no answer, though no other server is
    // listed; the cut's pause counts from the window's start.
    {"nothing in a window, alone", {{0, cut({A}, 0, 0, 1000)}}, {30000, cuts({A}, 0, 0, 1000)}, "true"},
    {"cut: pause from the window's start",
     {{0, cut(AB, 0, 0, 1000000)}, {30000, cut(AB, 0, 0, 1000000)}},
     {30000, due_server(AB, 1)},
     "0"},
    // --- The proxy. A refused file is asked again at once every other time.
    {"first refusal: at once", {{0, note(a, refused, g)}}, {0, ask_again(g)}, "true"},
    {"second refusal: rest", {{0, times(2, note(a, refused, g))}}, {0, ask_again(g)}, "false"},
    {"third refusal: at once", {{0, times(3, note(a, refused, g))}}, {0, ask_again(g)}, "true"},
    {"through for the file starts over",
     {{0, note(a, refused, g)}, {10, note(a, through, g)}, {20, note(a, refused, g)}},
     {20, ask_again(g)},
     "true"},
    {"rest after 1 refusal", {{0, note(a, refused)}}, {0, proxy_rest(a)}, "0"},
    {"rest after 2 refusals", {{0, times(2, note(a, refused))}}, {0, proxy_rest(a)}, "0.1"},
    {"rest after 3 refusals", {{0, times(3, note(a, refused))}}, {0, proxy_rest(a)}, "0.2"},
    {"rest after 5 refusals", {{0, times(5, note(a, refused))}}, {0, proxy_rest(a)}, "0.8"},
    {"rest after 6 refusals: the longest", {{0, times(6, note(a, refused))}}, {0, proxy_rest(a)}, "1"},
    {"refused for 29 s: first rest",
     {{0, note(a, refused)}, {1000, note(b, through)}, {29000, note(a, refused)}},
     {29000, proxy_rest(a)},
     "0"},
    {"refused for 30 s: longest rest",
     {{0, note(a, refused)}, {1000, note(b, through)}, {30000, note(a, refused)}},
     {30000, proxy_rest(a)},
     "1"},
    {"refuses all: not before 30 s",
     {{0, note(a, refused)}, {0, note(b, refused)}},
     {29999, refuses_all({a, b})},
     "false"},
    {"refuses all after 30 s",
     {{0, note(a, refused)}, {0, note(b, refused)}},
     {30000, refuses_all({a, b})},
     "true"},
    {"one server never refused",
     {{0, note(a, refused)}, {0, note(b, refused)}},
     {40000, refuses_all({a, b, c})},
     "false"},
    {"through restarts the 30 s",
     {{0, note(a, refused)},
      {0, note(b, refused)},
      {10000, note(a, through)},
      {15000, note(a, refused)},
      {15000, note(b, refused)}},
     {44999, refuses_all({a, b})},
     "false"},
    // A request the proxy passed on, though never answered, ends the span too.
    {"no answer restarts the 30 s",
     {{0, note(a, refused)},
      {0, note(b, refused)},
      {10000, note(a, no_answer)},
      {15000, note(a, refused)},
      {15000, note(b, refused)}},
     {44999, refuses_all({a, b})},
     "false"},
    {"30 s after the pass",
     {{0, note(a, refused)},
      {0, note(b, refused)},
      {10000, note(a, through)},
      {15000, note(a, refused)},
      {15000, note(b, refused)}},
     {45000, refuses_all({a, b})},
     "true"},
    // --- The files. A 4xx but 408 and 429 fails a file at a server at once.
    {"404: passed over", {{0, note(a, for_good, g, s404)}}, {0, passed_over(a)}, "true"},
    {"404 at the only server", {{0, note(a, for_good, g, s404)}}, {0, can_deliver({a})}, "false"},
    {"404 at one of two", {{0, note(a, for_good, g, s404)}}, {0, can_deliver({a, b})}, "true"},
    {"503 twice: still delivers",
     {{0, note(a, error_status, g, s503)}, {31000, note(a, error_status, g, s503)}},
     {31000, can_deliver({a})},
     "true"},
    {"503 twice: not passed over",
     {{0, note(a, error_status, g, s503)}, {31000, note(a, error_status, g, s503)}},
     {31000, passed_over(a)},
     "false"},
    {"503 once, other files left", {{0, note(a, error_status, g, s503)}}, {0, passed_over(a, true)}, "true"},
    // Other files come through meanwhile: the server is not gone, only this file fails there.
    {"3 failures over 180 s",
     {{0, note(a, error_status, g)},
      {90000, note(a, error_status, g)},
      {100000, note(a, through)},
      {180000, note(a, error_status, g)}},
     {180000, can_deliver({a})},
     "false"},
    {"3 failures over 179 s",
     {{0, note(a, error_status, g)},
      {90000, note(a, error_status, g)},
      {100000, note(a, through)},
      {179000, note(a, error_status, g)}},
     {179000, can_deliver({a})},
     "true"},
    {"rest after a lasting refusal", {{0, note(a, for_good, g, s404)}}, {0, failure_rest(a)}, "1"},
    {"rest after a 503", {{0, note(a, error_status, g, s503)}}, {0, failure_rest(a)}, "30"},
    // No answer to a file counts against it there too, as a reason that may pass.
    {"no answer 3 times over 180 s",
     {{0, note(a, no_answer, g)},
      {90000, note(a, no_answer, g)},
      {100000, note(a, through)},
      {180000, note(a, no_answer, g)}},
     {180000, can_deliver({a})},
     "false"},
    {"no answer once, other files left", {{0, note(a, no_answer, g)}}, {0, passed_over(a, true)}, "true"},
    {"unanswered 29.999 s", {}, {29999, unanswered(0)}, "false"},
    {"unanswered a whole window", {}, {30000, unanswered(0)}, "true"},
    // --- Gone servers.
    {"asked in vain 179 s", {{0, asked(a)}}, {179000, gone(a)}, "false"},
    {"asked in vain 180 s: gone", {{0, asked(a)}}, {180000, gone(a)}, "true"},
    {"refused for good twice within 29 s",
     {{0, note(a, for_good)}, {29000, note(a, for_good)}},
     {29000, gone(a)},
     "false"},
    {"refused for good twice, 30 s on: gone",
     {{0, note(a, for_good)}, {10000, note(a, for_good)}},
     {30000, gone(a)},
     "true"},
    {"refused for good once", {{0, note(a, for_good)}}, {60000, gone(a)}, "false"},
    {"a 503 among the refusals",
     {{0, note(a, for_good)}, {10000, note(a, error_status)}},
     {30000, gone(a)},
     "false"},
    {"through ends vain asking", {{0, asked(a)}, {100000, note(a, through)}}, {200000, gone(a)}, "false"},
    {"proxy unreachable: not gone",
     {{0, asked(a)}, {1000, note(a, proxy_away)}, {100000, note(a, proxy_away)}},
     {200000, gone(a)},
     "false"},
    // --- Causes: the file's failure, else the proxy's word, else "no answer".
    {"cause: the file's failure", {{0, note(a, error_status, g, s503)}}, {0, cause(a)}, s503},
    {"cause: failure before refusal",
     {{0, note(a, error_status, g, s503)}, {10, note(a, refused, g, s407)}},
     {10, cause(a)},
     s503},
    {"cause: the proxy's refusal of the file", {{0, note(a, refused, g, s407)}}, {0, cause(a)}, s407},
    {"cause: the proxy's refusal elsewhere", {{0, note(a, refused, 9, s407)}}, {0, cause(a)}, s407},
    {"cause: only asked", {{0, asked(a)}}, {5000, cause(a)}, "no answer"},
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
      std::srand(seed);
      for (const auto& [ms, e] : r.events) {
        frame_clock = static_cast<float>(ms) / 1000.0f;
        e(t);
      }
      frame_clock = static_cast<float>(r.at.ms) / 1000.0f;
      EXPECT_EQ(r.want, r.at.q(t)) << r.name << " (seed " << seed << ")";
    }
  }
}

// --- What a failure counts as: a 4xx but 408 and 429 will not pass.
TEST_F(server_stats_test, Kinds) {
  // An errno beside no answer stays what it is, whatever its number.
  const struct {
    int fault, error, want;
  } kinds[] = {
      {error_status, 403, for_good},     {error_status, 404, for_good},     {error_status, 410, for_good},
      {error_status, 408, error_status}, {error_status, 429, error_status}, {error_status, 503, error_status},
      {no_answer, 111, no_answer},       {no_answer, 404, no_answer},       {refused, 407, refused}};
  for (const auto& k : kinds)
    EXPECT_EQ(k.want, stats_kind(net_failure{k.fault, k.error, "status"})) << k.fault << " " << k.error;
}
