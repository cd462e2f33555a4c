// The work pool: feeding, collecting, limits, shutdown and failing tasks.
#include "platform/UTL_work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "os/os_time.h"
#include "test_support.h"

namespace {

// Counts its run in a shared counter and records the worker thread it ran on.
struct counting_task : UTL_work_task {
  explicit counting_task(int i, std::atomic<int>* runs) : index(i), runs_(runs) {}
  void run() override {
    ran_on = UTL_get_thread_id();
    ++*runs_;
  }
  const char* describe() override { return "counting"; }
  int index;
  uint32_t ran_on = 0;
  std::atomic<int>* runs_;
};

// Blocks its worker until the gate opens.
struct gated_task : UTL_work_task {
  explicit gated_task(std::atomic<int>* gate) : gate_(gate) {}
  // Sets started first so the test knows a worker is busy, then holds that worker until the gate
  // opens.
  void run() override {
    started = 1;
    while (!gate_->load()) os_sleep_ms(1);
  }
  const char* describe() override { return "gated"; }
  std::atomic<int> started{0};
  std::atomic<int>* gate_;
};

// A standard exception, an alert record, a non-standard throw, and a thread ended from inside the
// task.
enum fail_kind { k_std, k_alert_record, k_other, k_thread_ended };
struct failing_task : UTL_work_task {
  explicit failing_task(fail_kind k) : kind(k) {}
  void run() override {
    switch (kind) {
      case k_std: throw std::runtime_error("disk went away");
      case k_alert_record: throw exce_class("Read failed", "", "", "", "checksum", 1, t_continue);
      case k_other: throw 42;
      case k_thread_ended: UTL_exit_thread(0);
    }
  }
  const char* describe() override { return "failing"; }
  fail_kind kind;
};

// Collects until n tasks came back or the deadline passes.
std::vector<std::unique_ptr<UTL_work_task>> collect_n(UTL_work_pool& pool, size_t n, int ms = 60000) {
  // Each collected task is owned by the returned unique_ptr; collect returns null while nothing
  // has finished, so the loop sleeps and retries until n tasks or the deadline.
  std::vector<std::unique_ptr<UTL_work_task>> out;
  int64_t end = os_perf_counter() + int64_t(ms) * 1000000;
  while (out.size() < n && os_perf_counter() < end) {
    if (UTL_work_task* t = pool.collect())
      out.emplace_back(t);
    else
      os_sleep_ms(1);
  }
  return out;
}

TEST(UtlWorkPool, CollectOnAnIdlePoolReturnsNullAtOnce) {
  // The second argument is the limit on tasks in flight, checked through has_room.
  UTL_work_pool pool(2, 8);
  EXPECT_EQ(pool.thread_count(), 2);
  EXPECT_EQ(pool.collect(), nullptr);
  EXPECT_EQ(pool.in_flight(), 0);
  EXPECT_TRUE(pool.has_room());
}

TEST(UtlWorkPool, RoomAndInFlightFollowCollectionNotCompletion) {
  std::atomic<int> runs{0};
  UTL_work_pool pool(2, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pool.has_room());
    pool.submit(new counting_task(i, &runs));
  }
  EXPECT_FALSE(pool.has_room());
  while (runs.load() < 3) os_sleep_ms(1);
  // A short pause after the runs so the workers finish handing the tasks back.
  os_sleep_ms(5);
  // Finished tasks stay in flight until collected, so the room is still used up.
  EXPECT_EQ(pool.in_flight(), 3);  // finished, not yet collected
  EXPECT_FALSE(pool.has_room());
  auto back = collect_n(pool, 1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(pool.has_room());
  back = collect_n(pool, 2);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(pool.in_flight(), 0);
}

// The owner's cycle over many tasks: each comes back exactly once, unfailed.
TEST(UtlWorkPool, ManyTasksEachComeBackOnce) {
  const int total = 2000;
  std::atomic<int> runs{0};
  std::set<int> back;
  std::set<uint32_t> threads;
  UTL_work_pool pool(4, 16);
  int next = 0;
  // Keeps the pool full, then drains what finished, until everything was submitted and nothing is
  // in flight.
  while (next < total || pool.in_flight() > 0) {
    while (next < total && pool.has_room()) pool.submit(new counting_task(next++, &runs));
    while (UTL_work_task* t = pool.collect()) {
      auto* c = static_cast<counting_task*>(t);
      EXPECT_EQ(c->failed, 0);
      EXPECT_TRUE(back.insert(c->index).second);
      threads.insert(c->ran_on);
      delete t;
    }
  }
  EXPECT_EQ(static_cast<int>(back.size()), total);
  EXPECT_EQ(runs.load(), total);
  // No task ran on the owner thread.
  EXPECT_FALSE(threads.count(UTL_get_thread_id()));
}

TEST(UtlWorkPool, DestroyingRunsWhatIsStillQueued) {
  std::atomic<int> runs{0}, gate{0};
  std::vector<counting_task*> tasks;
  auto* blocker = new gated_task(&gate);
  {
    // One worker with room for 100 tasks, so all six are queued behind the blocker.
    UTL_work_pool pool(1, 100);
    pool.submit(blocker);
    for (int i = 0; i < 5; ++i) {
      tasks.push_back(new counting_task(i, &runs));
      pool.submit(tasks.back());
    }
    while (!blocker->started.load()) os_sleep_ms(1);
    gate = 1;
  }
  // Leaving the scope destroyed the pool, which ran the five queued tasks before returning; the
  // test still owns them.
  EXPECT_EQ(runs.load(), 5);
  delete blocker;
  for (auto* t : tasks) delete t;
}

// Failing and throwing tasks come back marked failed; the pool carries on.
TEST(UtlWorkPool, FailingTasksComeBackMarkedFailed) {
  std::atomic<int> runs{0};
  UTL_work_pool pool(2, 100);
  pool.submit(new failing_task(k_std));
  pool.submit(new counting_task(0, &runs));
  pool.submit(new failing_task(k_alert_record));
  pool.submit(new failing_task(k_other));
  pool.submit(new counting_task(1, &runs));
  // This task ends one of the two workers; the remaining one runs the rest.
  pool.submit(new failing_task(k_thread_ended));  // one worker goes
  for (int i = 2; i < 20; ++i) pool.submit(new counting_task(i, &runs));
  auto back = collect_n(pool, 24);
  ASSERT_EQ(back.size(), 24u);
  int failed = 0;
  std::set<std::string> reasons;
  for (auto& t : back)
    if (t->failed) {
      ++failed;
      reasons.insert(t->failure);
    }
  // Only the four failing tasks come back failed, each with its own failure text.
  EXPECT_EQ(failed, 4);
  EXPECT_TRUE(reasons.count("disk went away"));
  EXPECT_TRUE(reasons.count("Read failed"));
  EXPECT_TRUE(reasons.count("unknown exception"));
  EXPECT_TRUE(reasons.count("the worker thread was ended"));
  // All 20 counting tasks still ran after one worker ended.
  EXPECT_EQ(runs.load(), 20);
  EXPECT_EQ(pool.in_flight(), 0);
}

// With every worker gone, what is queued or submitted later still comes
// back (failed): the owner never waits for ever.
TEST(UtlWorkPool, NoTaskIsLostWhenEveryWorkerIsGone) {
  std::atomic<int> runs{0};
  UTL_work_pool pool(2, 100);
  pool.submit(new failing_task(k_thread_ended));
  pool.submit(new failing_task(k_thread_ended));
  // Both workers end, so some counting tasks may come back failed without having run.
  for (int i = 0; i < 10; ++i) pool.submit(new counting_task(i, &runs));
  auto back = collect_n(pool, 12);
  EXPECT_EQ(back.size(), 12u);
  // A task submitted after every worker is gone comes back failed at once.
  pool.submit(new counting_task(99, &runs));
  auto late = collect_n(pool, 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]->failed, 1);
  EXPECT_EQ(pool.in_flight(), 0);
  int unfailed_ran = 0;
  for (auto& t : back) unfailed_ran += t->failed ? 0 : 1;
  // Only tasks returned unfailed were actually run.
  EXPECT_EQ(unfailed_ran, runs.load());
}

TEST(UtlWorkPool, APoolWithoutThreadsHandsEverythingBackFailed) {
  std::atomic<int> runs{0};
  // With no threads, nothing runs and each task is handed back failed; the 1000 ms limit keeps the
  // wait short.
  UTL_work_pool pool(0, 4);
  pool.submit(new counting_task(0, &runs));
  auto back = collect_n(pool, 1, 1000);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->failed, 1);
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
