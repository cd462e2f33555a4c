// The server statistics' own decisions: each row a run of events on two
// servers (a, b) and the proxy, with what is asked of it along the way.
#include "engine/server_stats.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/net_manager.h"
#include "platform/services.h"

namespace {

enum {
  fail = net_fault_no_answer,
  error = net_fault_server,
  refuse = net_fault_proxy,
  through = stats_through,
  other_file = 100,  // an answer for another file
  poll,              // a poll of a transfer: "cut" or "kept"
  next,              // the next directory server
  rest,              // the stream's rest after a refusal
  refuses_all,
  deliver,  // can the file come from a or b
  due,      // may the refused file be asked again
};
struct step {
  float at;
  int what;
  char server;
  std::string want = "";
  int64_t received = 0, expected = -1;
};

std::string answer(const std::vector<server_record>& list, const std::vector<std::string>& keys,
                   const step& s) {
  const int i = s.server - 'a';
  const auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
  char text[16];
  switch (s.what) {
    case poll: return stats_cut_slow(list, i, s.received, s.expected) ? "cut" : "kept";
    case next: return std::string(1, static_cast<char>('a' + stats_next_server(list)));
    case rest: std::snprintf(text, sizeof text, "%.1f", stats_proxy_rest(keys[i])); return text;
    case refuses_all: return yes(stats_proxy_refuses_all(keys));
    case deliver: return yes(stats_can_deliver(7, keys));
    case due: return yes(stats_group_due(7));
    case other_file: stats_note(keys[i], stats_through, "", 8); return "";
    default: stats_note(keys[i], s.what, "the proxy answered 407", 7); return "";
  }
}

TEST(ServerStats, DecisionsOverRunsOfEvents) {
  // One step a cell: the table reads as runs of events.
  // clang-format off
  const struct {
    const char* name;
    std::vector<step> steps;
  } rows[] = {
      {"a server that failed once is asked again before a slow one is kept",
       {{0, fail, 'a'}, {0, next, 'a', "b"}, {1, poll, 'b', "kept", 0, 70000},
        {31, poll, 'b', "cut", 24000, 70000}, {31, next, 'a', "a"}}},
      {"one that keeps failing is unable: the slow one is kept",
       {{0, fail, 'a'}, {2, error, 'a'}, {6, fail, 'a'}, {7, poll, 'b', "kept", 0, 70000},
        {37, poll, 'b', "kept", 24000, 70000}}},
      {"an answer between failures starts the count again",
       {{0, fail, 'a'}, {2, fail, 'a'}, {4, through, 'a'}, {5, fail, 'a'}, {6, poll, 'b', "kept", 0, 70000},
        {36, poll, 'b', "cut", 100, 70000}}},
      {"a window whose rest comes within the next at its rate is kept",
       {{0, poll, 'b', "kept", 0, 40000}, {30, poll, 'b', "kept", 20000, 40000},
        {60, poll, 'b', "cut", 20100, 40000}}},
      {"a window of 30 KB is kept whatever is left",
       {{0, poll, 'b', "kept", 0, -1}, {30, poll, 'b', "kept", 31000, -1}, {60, poll, 'b', "cut", 31000, -1}}},
      {"a silent server gives way to a slow one that delivers, not the other way",
       {{0, poll, 'a', "kept", 0, 70000}, {30, poll, 'a', "cut", 24000, 70000}, {30, next, 'a', "b"},
        {30, poll, 'b', "kept", 0, -1}, {60, poll, 'b', "cut", 0, -1}, {60, next, 'a', "a"},
        {60, poll, 'a', "kept", 0, 70000}, {90, poll, 'a', "kept", 24000, 70000}}},
      {"no rest after one refusal, then 0.1 s doubling while nothing gets through, to 1 s; 1 s after 30 s",
       {{0, refuse, 'a'}, {0, rest, 'a', "0.0"}, {0, refuse, 'a'}, {0, rest, 'a', "0.1"}, {0, refuse, 'a'},
        {0, refuse, 'a'}, {0, rest, 'a', "0.4"}, {0, refuse, 'a'}, {0, refuse, 'a'}, {0, rest, 'a', "1.0"},
        {0, rest, 'b', "0.0"}, {0, through, 'b'}, {0, refuse, 'a'}, {0, rest, 'a', "0.0"}, {31, refuse, 'a'},
        {31, rest, 'a', "1.0"}}},
      {"the proxy refuses everything after 30 s of refusals of every server only",
       {{0, refuse, 'a'}, {29, refuse, 'a'}, {29, refuses_all, 'a', "no"}, {31, refuse, 'a'},
        {31, refuses_all, 'a', "no"}, {32, refuse, 'b'}, {32, refuses_all, 'a', "yes"}, {33, fail, 'a'},
        {33, refuses_all, 'a', "yes"}, {34, error, 'b'}, {34, refuses_all, 'a', "no"}}},
      // Each refusal is asked again at once; only the pairs refused whole count.
      {"a file refused at one server for 30 s cannot come once the other failed it twice",
       {{0, error, 'a'}, {0, refuse, 'b'}, {0, refuse, 'b'}, {10, other_file, 'b'}, {20, refuse, 'b'},
        {20, refuse, 'b'}, {29, deliver, 'a', "yes"}, {30, refuse, 'b'}, {30, deliver, 'a', "yes"},
        {30, refuse, 'b'}, {31, error, 'a'}, {31, deliver, 'a', "no"}, {62, deliver, 'a', "yes"}}},
      {"a refused file waits its rest",
       {{0, refuse, 'a'}, {0.05f, due, 'a', "no"}, {0.1f, due, 'a', "yes"}, {0.1f, refuse, 'b'},
        {0.25f, due, 'a', "no"}, {0.3f, due, 'a', "yes"}}},
  };
  // clang-format on
  const std::vector<server_record> list = {{"a.example", "/d/", ""}, {"B.example", "/d/", ""}};
  const std::vector<std::string> keys = {server_stats_key(list[0]), server_stats_key(list[1])};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    server_stats_reset();
    for (size_t n = 0; n < r.steps.size(); ++n) {
      const step& s = r.steps[n];
      frame_clock = s.at;
      const std::string got = answer(list, keys, s);
      if (!s.want.empty()) {
        EXPECT_EQ(got, s.want) << "step " << n;
      }
    }
  }
  frame_clock = 0;
}

}  // namespace
