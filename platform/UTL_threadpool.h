// The general thread pool (workers that may own an OpenGL context sharing
// lists with the main one) and asynchronous calls of plain functions.
#pragma once
#include <atomic>
#include <vector>

#include "platform/UTL_thread.h"

// Base of the pool's tasks. run gets the worker's number (1..N), or -1 when
// run at once on the caller's thread; a non-zero result asks the worker to
// delete the task afterwards.
class UTL_pool_task {
 public:
  virtual ~UTL_pool_task() = default;
  virtual int run(int thread_number) = 0;
  virtual const char* describe() = 0;
};

class UTL_threadpool {
 public:
  // Returns with all thread_count workers running.
  explicit UTL_threadpool(int thread_count);
  // Stops every worker after at most its current task; tasks still queued
  // are neither run nor deleted.
  ~UTL_threadpool();
  UTL_threadpool(const UTL_threadpool&) = delete;
  UTL_threadpool& operator=(const UTL_threadpool&) = delete;

  int thread_count() const { return static_cast<int>(threads_.size()); }
  // Queues the task in front of (at_front) or behind every queued task.
  void submit(UTL_pool_task* task, bool at_front);
  // Tasks submitted and not yet finished by a worker.
  int in_flight() const { return in_flight_.load(); }

  // Used by the workers.
  UTL_queue<UTL_pool_task>* task_queue() { return queue_; }
  void task_done() { in_flight_.fetch_sub(1); }

 private:
  std::vector<UTL_thread_handle> threads_;
  std::vector<UTL_thread_handle> thread_copies_;
  std::vector<uint32_t> thread_ids_;
  UTL_queue<UTL_pool_task>* queue_;
  std::atomic<int32_t> in_flight_{0};
};

// The thread procedure of a worker; its argument is a heap start block.
uint32_t UTL_threadpool_worker(void* start_block);

// The one general pool, from THREAD_init_workers to THREAD_cleanup.
extern UTL_threadpool* THREAD_pool;

// An asynchronous call of function(argument), posted to THREAD_pool.
class THREAD_call : public UTL_pool_task {
 public:
  THREAD_call(int (*fn)(void*), void* arg);
  ~THREAD_call() override;
  int run(int thread_number) override;
  const char* describe() override { return "THREAD_call async call"; }

  UTL_queue<THREAD_call>* reply;
  int (*function)(void*);
  void* argument;
  int result = 0;
};

// Posts the call; without workers it has run before this returns.
THREAD_call* THREAD_call_async(int (*function)(void*), void* argument);
// True once the call has finished (time-out in ms: 0 polls, -1 waits until
// the call replies, which it also does when an alert ended its worker, or
// until quit_requested is set). Reports the alerts that worker threads
// posted before and after; a fatal one ends the run there.
bool THREAD_call_wait(THREAD_call* call, int timeout);
// The function's result; destroys the call.
int THREAD_call_join(THREAD_call* call);
