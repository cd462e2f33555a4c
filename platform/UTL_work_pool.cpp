// The work pool: plain worker threads that run tasks and hand each finished
// task back through an output queue.
//
//   Worker
//   Pool
#include "platform/UTL_work_pool.h"

#include <exception>

#include "os/os_thread.h"
#include "platform/services.h"

// --- [Worker] ----------------------------------------------------------------
namespace {

// Runs the task so that it always comes back: a task that throws is marked
// failed; one whose thread is ended under it (an alert of code 2 or 3 on this
// thread) is marked failed and handed back before the thread goes.
void run_task(UTL_work_pool* pool, UTL_work_task* task) {
  try {
    task->run();
  } catch (const exce_class& e) {
    task->failed = 1;
    task->failure = e.line1;
  } catch (const std::exception& e) {
    task->failed = 1;
    task->failure = e.what();
  } catch (...) {
    task->failed = 1;
    // No C++ type: the thread itself is being ended.
    if (UTL_caught_thread_exit()) {
      task->failure = "the worker thread was ended";
      UTL_queue_push(pool->output_queue(), task);
      pool->handed_back();
      pool->worker_lost();
      throw;
    }
    task->failure = "unknown exception";
  }
}

}  // namespace

uint32_t UTL_work_pool_worker(void* p) {
  UTL_work_pool* pool = static_cast<UTL_work_pool*>(p);
  for (;;) {
    UTL_work_task* task = nullptr;
    if (!UTL_queue_take(pool->input_queue(), &task, -1)) continue;
    if (!task) return 0;
    run_task(pool, task);
    UTL_queue_push(pool->output_queue(), task);
    pool->handed_back();
  }
}

// --- [Pool] ------------------------------------------------------------------
UTL_work_pool::UTL_work_pool(int thread_count, int max_in_flight)
    : input_(UTL_queue_create<UTL_work_task>()),
      output_(UTL_queue_create<UTL_work_task>()),
      max_in_flight_(max_in_flight),
      in_flight_(0) {
  int n = thread_count > 0 ? thread_count : 0;
  threads_.assign(n, nullptr);
  thread_copies_.assign(n, nullptr);
  thread_ids_.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    live_workers_.fetch_add(1);
    UTL_create_thread(UTL_work_pool_worker, this, &threads_[i], &thread_ids_[i], &thread_copies_[i]);
    if (!threads_[i]) live_workers_.fetch_sub(1);
  }
}

UTL_work_pool::~UTL_work_pool() {
  std::vector<UTL_work_task*> stops(threads_.size(), nullptr);
  UTL_queue_push_range(input_, stops.data(), static_cast<int>(stops.size()), false);
  for (size_t i = 0; i < threads_.size(); ++i) UTL_join_thread(&threads_[i], &thread_copies_[i]);
  UTL_queue_destroy(input_);
  UTL_queue_destroy(output_);
  threads_.clear();
  thread_copies_.clear();
  thread_ids_.clear();
}

void UTL_work_pool::submit(UTL_work_task* task) {
  ++in_flight_;
  UTL_queue_push(input_, task);
  // No worker left to run it: it comes back at once, marked failed, so the
  // owner never waits for ever.
  if (live_workers_.load() == 0) fail_queued("no worker thread to run the task");
}

UTL_work_task* UTL_work_pool::collect() {
  UTL_work_task* task = UTL_queue_pop(output_, 0);
  if (task) --in_flight_, handed_.fetch_sub(1);
  return task;
}

void UTL_work_pool::handed_back() {
  handed_.fetch_add(1);
  if (wake_.load()) os_thread_wake_signal();
}

void UTL_work_pool::worker_lost() {
  if (live_workers_.fetch_sub(1) == 1) fail_queued("no worker thread to run the task");
}

void UTL_work_pool::fail_queued(const char* why) {
  UTL_work_task* task = nullptr;
  while (UTL_queue_take(input_, &task, 0)) {
    if (!task) continue;  // a stop message: every worker is gone already
    task->failed = 1;
    task->failure = why;
    UTL_queue_push(output_, task);
    handed_back();
  }
}
