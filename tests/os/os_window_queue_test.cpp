// The window's message queue takes messages from any thread while the main
// thread drains it: each poster's messages all arrive, in its own order.
// (The tree built with ThreadSanitizer runs this too.)
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/os_window.h"
#include "test_support.h"

namespace {

TEST(WindowQueue, PostsFromSeveralThreadsArriveWholeAndInOrder) {
  os_replay script;
  os_window_use_replay(&script);
  constexpr int posters = 4, each = 2000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < posters; ++t) {
    threads.emplace_back([t, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < each; ++i) os_post_message(nullptr, WM_USER, static_cast<uintptr_t>(t), i);
    });
  }
  go = true;
  std::vector<intptr_t> next(posters, 0);
  int received = 0, out_of_order = 0;
  test_wait_until(
      [&] {
        os_msg m;
        while (os_peek_message(m)) {
          if (m.message != WM_USER || m.wparam >= uintptr_t(posters)) continue;
          if (m.lparam != next[m.wparam]) ++out_of_order;
          next[m.wparam] = m.lparam + 1;
          ++received;
        }
        return received == posters * each;
      },
      30.0);
  for (std::thread& t : threads) t.join();
  os_window_use_real();
  EXPECT_EQ(received, posters * each);
  EXPECT_EQ(out_of_order, 0);
}

}  // namespace
