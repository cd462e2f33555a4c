// The general thread pool and asynchronous calls, with and without workers.
#include "platform/UTL_threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/os_time.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "test_support.h"

namespace {

// gate starts at 1 so add_one returns at once; a test sets it to 0 to hold the call on its worker.
// started is set before the gate wait, so the test knows the call is running.
struct call_arg {
  std::atomic<int> gate{1};
  std::atomic<int> started{0};
  uint32_t ran_on = 0;
  int value = 0;
};
// Returns value plus one and records the thread it ran on, so a test can tell a worker from the
// caller.
int add_one(void* p) {
  call_arg* a = static_cast<call_arg*>(p);
  a->started = 1;
  a->ran_on = UTL_get_thread_id();
  while (!a->gate.load()) os_sleep_ms(1);
  return a->value + 1;
}
int throws_in_call(void*) { throw std::runtime_error("lookup blew up"); }

// Waits for a condition with a generous limit (a loaded machine, a sanitizer
// build); true when it came.
template <class F>
bool wait_until(F cond, int seconds = 60) {
  // The deadline is in nanoseconds, the unit of os_perf_counter.
  int64_t end = os_perf_counter() + int64_t(seconds) * 1000000000;
  while (!cond()) {
    if (os_perf_counter() > end) return false;
    os_sleep_ms(1);
  }
  return true;
}
// Reads the queue length under the queue's own lock; the count includes any stop message the pool
// queued.
size_t queued_items(UTL_threadpool* pool) {
  UTL_queue<UTL_pool_task>* q = pool->task_queue();
  UTL_mutex_lock(&q->lock);
  size_t n = q->items.size();
  UTL_mutex_unlock(&q->lock);
  return n;
}

// Records its run and whether it was deleted.
struct probe_task : UTL_pool_task {
  probe_task(std::vector<int>* order, std::atomic<int>* deleted, int id, int result, std::atomic<int>* gate = nullptr)
      : order_(order), deleted_(deleted), id_(id), result_(result), gate_(gate) {}
  // Counts its own deletion so a test can see whether the worker deleted it.
  ~probe_task() override {
    if (deleted_) ++*deleted_;
  }
  // The return value is handed to the pool: the test below shows 1 makes the worker delete the
  // task and 0 leaves it to its owner.
  int run(int thread_number) override {
    thread = thread_number;
    started = 1;
    if (gate_)
      while (!gate_->load()) os_sleep_ms(1);
    if (order_) order_->push_back(id_);
    ran = 1;
    return result_;
  }
  const char* describe() override { return "probe"; }
  std::vector<int>* order_;
  std::atomic<int>* deleted_;
  int id_, result_;
  std::atomic<int>* gate_;
  std::atomic<int> started{0}, ran{0};
  int thread = 0;
};

class ThreadPool : public testing::Test {
 protected:
  // Alerts are cleared and test_threaded_avail is set to 0 before THREAD_init, so each test starts
  // with no alerts and, unless use_workers is called, no worker threads.
  void SetUp() override {
    log_stream.open(dir.path() + "log.txt");
    test_alerts().clear();
    test_threaded_avail() = 0;
    THREAD_init();
  }
  void TearDown() override {
    if (THREAD_is_inited()) THREAD_cleanup();
    // Deleting THREAD_pool also stops any worker threads; nulling it keeps later tests from
    // reusing it.
    delete THREAD_pool;
    THREAD_pool = nullptr;
    log_stream.close();
  }
  // Replaces the pool with one of n workers.
  void use_workers(int n) {
    delete THREAD_pool;
    THREAD_pool = new UTL_threadpool(n);
  }
  test_temp_dir dir;
};

TEST_F(ThreadPool, WithoutWorkersACallRunsAtOnceOnTheCaller) {
  THREAD_init_workers();
  // With test_threaded_avail at 0, the pool is made with no worker threads.
  ASSERT_EQ(THREAD_pool->thread_count(), 0);
  call_arg arg;
  arg.value = 41;
  // With no workers the function has already run on the caller when the call returns, so its
  // result is ready.
  THREAD_call* call = THREAD_call_async(add_one, &arg);
  EXPECT_EQ(arg.started.load(), 1);
  EXPECT_EQ(arg.ran_on, UTL_get_thread_id());
  EXPECT_EQ(call->result, 42);
  EXPECT_STREQ(call->describe(), "THREAD_call async call");
  EXPECT_TRUE(THREAD_call_wait(call, 0));
  // The call's own pointer is still in its reply queue; the join frees both.
  EXPECT_EQ(THREAD_call_join(call), 42);
}

// Before the pool is made (or after it is gone) a call still runs, at once.
TEST_F(ThreadPool, WithoutAPoolACallRunsAtOnce) {
  // SetUp made no pool, so the call has to run on the caller.
  ASSERT_EQ(THREAD_pool, nullptr);
  call_arg arg;
  arg.value = 4;
  THREAD_call* call = THREAD_call_async(add_one, &arg);
  EXPECT_EQ(arg.ran_on, UTL_get_thread_id());
  EXPECT_TRUE(THREAD_call_wait(call, -1));
  EXPECT_EQ(THREAD_call_join(call), 5);
  // Joining a null call returns 0.
  EXPECT_EQ(THREAD_call_join(nullptr), 0);
}

TEST_F(ThreadPool, WithWorkersWaitSaysFalseUntilTheFunctionReturned) {
  use_workers(3);
  EXPECT_EQ(THREAD_pool->thread_count(), 3);
  call_arg arg;
  // Holds the call on its worker so that waits can be seen failing while it runs.
  arg.gate = 0;
  arg.value = 9;
  THREAD_call* call = THREAD_call_async(add_one, &arg);
  while (!arg.started.load()) os_sleep_ms(1);
  // Polling twice shows a failed wait does not use up the completion.
  EXPECT_FALSE(THREAD_call_wait(call, 0));
  EXPECT_FALSE(THREAD_call_wait(call, 0));
  arg.gate = 1;
  EXPECT_TRUE(wait_until([&] { return THREAD_call_wait(call, 0); }));
  EXPECT_NE(arg.ran_on, UTL_get_thread_id());
  EXPECT_EQ(THREAD_call_join(call), 10);

  call_arg second;
  second.value = 1;
  call = THREAD_call_async(add_one, &second);
  EXPECT_TRUE(THREAD_call_wait(call, -1));
  EXPECT_EQ(THREAD_call_join(call), 2);
  // Joined calls leave nothing counted in flight.
  EXPECT_EQ(THREAD_pool->in_flight(), 0);
}

TEST_F(ThreadPool, ManyCallsFromSeveralWorkers) {
  use_workers(4);
  std::vector<call_arg> args(200);
  std::vector<THREAD_call*> calls;
  for (size_t i = 0; i < args.size(); ++i) {
    args[i].value = static_cast<int>(i);
    calls.push_back(THREAD_call_async(add_one, &args[i]));
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(THREAD_call_wait(calls[i], -1));
    // Calls are joined in submission order, whatever order the workers finished them in.
    EXPECT_EQ(THREAD_call_join(calls[i]), static_cast<int>(i) + 1);
  }
}

TEST_F(ThreadPool, WorkerDeletesATaskOnlyWhenRunAsksForIt) {
  use_workers(1);
  std::atomic<int> deleted{0};
  // keep returns 0 and survives its run, so the test deletes it; drop returns 1 and the worker
  // deletes it.
  auto* keep = new probe_task(nullptr, &deleted, 1, 0);
  auto* drop = new probe_task(nullptr, &deleted, 2, 1);
  THREAD_pool->submit(keep, false);
  THREAD_pool->submit(drop, false);
  EXPECT_TRUE(wait_until([] { return THREAD_pool->in_flight() == 0; }));
  EXPECT_EQ(THREAD_pool->in_flight(), 0);
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(keep->ran.load(), 1);
  // With one worker the task sees thread number 1.
  EXPECT_EQ(keep->thread, 1);
  delete keep;
}

TEST_F(ThreadPool, FrontSubmissionsGoAheadNewestFirst) {
  use_workers(1);
  std::atomic<int> gate{0};
  std::vector<int> order;
  // The blocker occupies the single worker until gate opens, so the four later tasks all wait in
  // the queue.
  probe_task blocker(nullptr, nullptr, 0, 0, &gate);
  probe_task a(&order, nullptr, 1, 0), b(&order, nullptr, 2, 0), c(&order, nullptr, 3, 0), d(&order, nullptr, 4, 0);
  THREAD_pool->submit(&blocker, false);
  while (!blocker.started.load()) os_sleep_ms(1);
  THREAD_pool->submit(&a, false);
  THREAD_pool->submit(&b, false);
  THREAD_pool->submit(&c, true);
  THREAD_pool->submit(&d, true);
  gate = 1;
  EXPECT_TRUE(wait_until([] { return THREAD_pool->in_flight() == 0; }));
  // Back submissions run in order after front ones, and each front submission goes ahead of
  // earlier ones: d, then c, then a, b.
  EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2}));
}

TEST_F(ThreadPool, DestroyingStopsWorkersAfterTheirCurrentTaskAndLeavesTheRest) {
  use_workers(1);
  std::atomic<int> gate{0};
  probe_task blocker(nullptr, nullptr, 0, 0, &gate);
  std::vector<probe_task*> queued;
  THREAD_pool->submit(&blocker, false);
  while (!blocker.started.load()) os_sleep_ms(1);
  for (int i = 0; i < 5; ++i) {
    queued.push_back(new probe_task(nullptr, nullptr, i, 1));
    THREAD_pool->submit(queued.back(), false);
  }
  UTL_threadpool* pool = THREAD_pool;
  THREAD_pool = nullptr;
  // Deleting the pool waits for its worker, which is stuck in the blocker, so it must happen on
  // another thread.
  std::thread destroyer([pool] { delete pool; });
  // The stop message must be queued before the worker is let go.
  EXPECT_TRUE(wait_until([&] { return queued_items(pool) == queued.size() + 1; }));
  gate = 1;
  destroyer.join();
  EXPECT_EQ(blocker.ran.load(), 1);
  for (auto* t : queued) {
    EXPECT_EQ(t->ran.load(), 0);
    delete t;
  }
}

// A call whose function throws ends its worker; the failure comes back as an
// internal-error alert while the caller waits, instead of a wait for ever.
TEST_F(ThreadPool, AFailingCallIsReportedToTheWaitingCaller) {
  use_workers(2);
  // With workers present the function throws on a worker, not on the caller.
  THREAD_call* call = THREAD_call_async(throws_in_call, nullptr);
  try {
    THREAD_call_wait(call, -1);
    ADD_FAILURE() << "the wait returned";
  } catch (const test_alert_exit& e) {
    // The wait ends by raising an internal-error alert, turned into an exception by the test
    // support, instead of blocking.
    EXPECT_EQ(e.code, t_crash);
  }
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "Caught an unhandled C++ exception");
  EXPECT_EQ(test_alerts()[0].line2, "lookup blew up");
  delete THREAD_pool;  // the ended worker joins like the others
  THREAD_pool = nullptr;
  delete call;
}

// The alert routine off the main thread posts its record (as the shell's
// MACIBM_alert does); the call then goes on for code 1 and ends for code 2.
int alerts_then_returns(void* p) {
  // The alert code comes from the argument: t_continue lets the call go on, t_quit ends it.
  exce_class record("From the look-up", "", "", "", "net", 3, *static_cast<int*>(p));
  THREAD_post_exception(record);
  return 7;
}

TEST_F(ThreadPool, AlertsRaisedInACallOnAWorkerReachTheMainThread) {
  use_workers(2);
  int code = t_continue;
  THREAD_call* call = THREAD_call_async(alerts_then_returns, &code);
  EXPECT_TRUE(THREAD_call_wait(call, -1));
  // A t_continue record posted by a worker waits in the queue until THREAD_pump_exceptions shows
  // it.
  EXPECT_TRUE(test_alerts().empty());  // code 1 waits for the frame's pump
  EXPECT_EQ(THREAD_call_join(call), 7);
  THREAD_pump_exceptions(true);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "From the look-up");
  EXPECT_EQ(test_alerts()[0].code, t_continue);

  int fatal = t_quit;
  call = THREAD_call_async(alerts_then_returns, &fatal);
  // A t_quit record is shown while the caller waits, and the wait ends by raising it.
  EXPECT_THROW(THREAD_call_wait(call, -1), test_alert_exit);
  ASSERT_EQ(test_alerts().size(), 2u);
  EXPECT_EQ(test_alerts()[1].code, t_quit);
  delete THREAD_pool;  // one worker is gone; both join
  THREAD_pool = nullptr;
  delete call;
}

TEST_F(ThreadPool, WaitAndJoinReportCodeOneRecordsOnlyFromTheErrorQueue) {
  THREAD_init_workers();
  // A t_continue record posted from another thread, before a call runs on the caller with no
  // workers.
  exce_class info("Just so you know", "", "", "", "x", 1, t_continue);
  std::thread([&] { THREAD_post_exception(info); }).join();
  call_arg arg;
  THREAD_call* call = THREAD_call_async(add_one, &arg);
  EXPECT_TRUE(THREAD_call_wait(call, 0));
  EXPECT_EQ(THREAD_call_join(call), 1);
  // Neither the wait nor the join shows the posted record; only the pump below does.
  EXPECT_TRUE(test_alerts().empty());
  THREAD_pump_exceptions(true);
  EXPECT_EQ(test_alerts().size(), 1u);
}

}  // namespace
