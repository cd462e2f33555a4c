// The general thread pool and asynchronous calls.
//
//   Worker
//   Pool
//   Asynchronous calls
#include "platform/UTL_threadpool.h"

#include <memory>

#include "os/os_time.h"
#include "platform/HL_THREAD.h"

UTL_threadpool* THREAD_pool = nullptr;

// --- [Worker] ----------------------------------------------------------------
namespace {
struct worker_start {
  UTL_threadpool* pool;
  int number;
};
}  // namespace

// What escapes a task's run ends in THREAD_start_proc, which posts it to the
// main thread as an alert record and ends this worker.
uint32_t UTL_threadpool_worker(void* p) {
  worker_start* start = static_cast<worker_start*>(p);
  UTL_threadpool* pool = start->pool;
  int number = start->number;
  delete start;
  for (;;) {
    UTL_pool_task* task = nullptr;
    if (!UTL_queue_take(pool->task_queue(), &task, -1)) continue;
    if (!task) return 0;
    if (task->run(number) != 0) delete task;
    pool->task_done();
  }
}

// --- [Pool] ------------------------------------------------------------------
UTL_threadpool::UTL_threadpool(int thread_count) {
  int n = thread_count > 0 ? thread_count : 0;
  threads_.assign(n, nullptr);
  thread_copies_.assign(n, nullptr);
  thread_ids_.assign(n, 0);
  queue_ = UTL_queue_create<UTL_pool_task>();
  in_flight_.store(0);
  for (int i = 0; i < n; ++i) {
    worker_start* start = new worker_start{this, i + 1};
    THREAD_spawn(UTL_threadpool_worker, start, &threads_[i], &thread_ids_[i], &thread_copies_[i], 1);
    // A thread that could not be made never takes its block.
    if (!threads_[i]) delete start;
  }
}

UTL_threadpool::~UTL_threadpool() {
  std::vector<UTL_pool_task*> stops(threads_.size(), nullptr);
  UTL_queue_push_range(queue_, stops.data(), static_cast<int>(stops.size()), true);
  for (size_t i = 0; i < threads_.size(); ++i) UTL_join_thread(&threads_[i], &thread_copies_[i]);
  UTL_queue_destroy(queue_);
  queue_ = nullptr;
  threads_.clear();
  thread_copies_.clear();
  thread_ids_.clear();
}

void UTL_threadpool::submit(UTL_pool_task* task, bool at_front) {
  in_flight_.fetch_add(1);
  UTL_queue_push_range(queue_, &task, 1, at_front);
}

// --- [Asynchronous calls] ----------------------------------------------------
namespace {
bool pool_has_workers() { return THREAD_pool && THREAD_pool->thread_count() > 0; }
}  // namespace

THREAD_call::THREAD_call(int (*fn)(void*), void* arg)
    : reply(UTL_queue_create<THREAD_call>()), function(fn), argument(arg) {}

THREAD_call::~THREAD_call() { UTL_queue_destroy(reply); }

namespace {
// Sends the call's reply however its function ends: a waiter never waits
// for a call whose worker is gone. A fatal alert ends the worker inside the
// function; its record is queued before the thread unwinds through here.
struct reply_guard {
  THREAD_call* call;
  ~reply_guard() { send(); }
  void send() {
    if (!call) return;
    THREAD_call* c = call;
    call = nullptr;
    UTL_queue_push(c->reply, c);
  }
};
}  // namespace

int THREAD_call::run(int thread_number) {
  reply_guard reply_on_exit{this};
  std::unique_ptr<exce_class> escaped;
  try {
    result = function(argument);
  } catch (...) {
    // Run at once on the caller, the failure is the caller's own.
    if (thread_number < 0) throw;
    escaped.reset(THREAD_escaped_record());
    if (!escaped) throw;  // the worker is being ended
  }
  // The failure is queued before the reply goes, so the waiter reports it;
  // posting it ends this worker, as what escapes a task always did.
  if (escaped) THREAD_post_exception(*escaped);
  reply_on_exit.send();
  return 0;
}

THREAD_call* THREAD_call_async(int (*function)(void*), void* argument) {
  THREAD_call* call = new THREAD_call(function, argument);
  if (!pool_has_workers())
    call->run(-1);
  else
    THREAD_pool->submit(call, true);
  return call;
}

bool THREAD_call_wait(THREAD_call* call, int timeout) {
  THREAD_pump_exceptions(false);
  if (!pool_has_workers()) return true;
  if (!call) return false;
  THREAD_call* got = nullptr;
  if (timeout < 0) {
    // Every call replies, also when its worker is ended; the error queue is
    // still looked at now and then, and a run that is ending leaves the wait.
    // Polls and naps: a timed-out wait of the queue would be logged.
    for (int nap = 1; !(got = UTL_queue_pop(call->reply, 0)) && !quit_requested;
         nap = nap < 10 ? nap + 1 : 10) {
      THREAD_pump_exceptions(false);
      os_sleep_ms(nap);
    }
  } else {
    got = UTL_queue_pop(call->reply, timeout);
  }
  THREAD_pump_exceptions(false);
  return got == call;
}

int THREAD_call_join(THREAD_call* call) {
  THREAD_pump_exceptions(false);
  if (!call) return 0;
  int result = call->result;
  delete call;
  return result;
}
