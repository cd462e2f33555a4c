// The work pool: plain worker threads that run tasks and hand each finished
// task back through an output queue, with a limit on tasks in flight.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "platform/UTL_thread.h"

// Base of the pool's tasks. A task carries its own inputs and writes its
// results where only it writes.
class UTL_work_task {
 public:
  virtual ~UTL_work_task() = default;
  virtual void run() = 0;
  virtual const char* describe() = 0;

  // Set by the worker when run did not end normally (it threw, or its thread
  // was ended); the task still comes back through collect.
  int failed = 0;
  std::string failure;  // what ended it
};

class UTL_work_pool {
 public:
  UTL_work_pool(int thread_count, int max_in_flight);
  // Runs every task still queued, then stops and joins the workers.
  // Finished tasks never collected are dropped, not deleted.
  ~UTL_work_pool();
  UTL_work_pool(const UTL_work_pool&) = delete;
  UTL_work_pool& operator=(const UTL_work_pool&) = delete;

  bool has_room() const { return in_flight_ < max_in_flight_; }
  // Queues the task; the owner asks has_room first.
  void submit(UTL_work_task* task);
  // A finished task (the owner now owns it) or null; never waits.
  UTL_work_task* collect();
  // Tasks submitted and not yet collected.
  int in_flight() const { return in_flight_; }
  // Tasks submitted and not yet handed back (queued or running); owner only.
  int running() const { return in_flight_ - handed_.load(); }
  int thread_count() const { return static_cast<int>(threads_.size()); }
  // Every task handed back from now on also signals the main thread's wake
  // descriptor (os_thread_wake_fd), once it can be collected: a wait for
  // the pool ends as soon as there is something to take.
  void wake_on_completion() { wake_.store(true); }
  bool wakes_on_completion() const { return wake_.load(); }

  // Used by the workers.
  UTL_queue<UTL_work_task>* input_queue() { return input_; }
  UTL_queue<UTL_work_task>* output_queue() { return output_; }
  void worker_lost();
  // A task is in the output queue.
  void handed_back();

 private:
  void fail_queued(const char* why);

  UTL_queue<UTL_work_task>* input_;
  UTL_queue<UTL_work_task>* output_;
  int max_in_flight_;
  int in_flight_;
  std::vector<UTL_thread_handle> threads_;
  std::vector<UTL_thread_handle> thread_copies_;
  std::vector<uint32_t> thread_ids_;
  std::atomic<int> live_workers_{0};
  std::atomic<bool> wake_{false};
  std::atomic<int> handed_{0};  // in the output queue
};

// The thread procedure of a worker; its argument is the pool.
uint32_t UTL_work_pool_worker(void* pool);
