// Threads, locks, counting semaphores and blocking queues of pointers, and
// the framework's run-loop queue and global lock.
//
//   Threads
//   Locks
//   Semaphores
//   Queues
//   Run-loop queue and global lock
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "os/os_thread.h"

// --- [Threads] ---------------------------------------------------------------
// A thread handle; the handle and its copy name the same thread.
typedef os_thread* UTL_thread_handle;
typedef uint32_t (*UTL_thread_proc)(void* arg);

// 32-bit id of the calling thread (never 0, never reused in the process).
uint32_t UTL_get_thread_id();
// Processors the process may run on.
int UTL_get_cpu_count();
// Starts proc(arg) at once. Writes the handle, the new thread's id and the
// handle copy. A thread that cannot be made raises an internal-error alert
// (null is stored in both handle places first).
void UTL_create_thread(UTL_thread_proc proc, void* arg, UTL_thread_handle* handle, uint32_t* thread_id,
                       UTL_thread_handle* handle_copy);
// Waits for the thread named by the copy without limit, then closes the
// handle (both places become null); returns the thread's exit code.
uint32_t UTL_join_thread(UTL_thread_handle* handle, UTL_thread_handle* handle_copy);
// Ends the calling thread with that exit code.
[[noreturn]] void UTL_exit_thread(uint32_t code);
// Inside a catch (...) handler: true when what was caught is the calling
// thread being ended (UTL_exit_thread); the handler must then rethrow.
bool UTL_caught_thread_exit();

// --- [Locks] -----------------------------------------------------------------
// A lock embedded by value in its owner; the owning thread may take it again.
struct UTL_mutex {
  std::recursive_mutex cs;
};
void UTL_mutex_init(UTL_mutex* m);
void UTL_mutex_destroy(UTL_mutex* m);
void UTL_mutex_lock(UTL_mutex* m);
void UTL_mutex_unlock(UTL_mutex* m);

// --- [Semaphores] ------------------------------------------------------------
// A counting semaphore whose kernel object is touched only when a waiter
// must sleep or a sleeper be woken.
struct UTL_semaphore {
  // > 0: signals banked; < 0: minus the threads asleep (or about to be).
  std::atomic<int32_t> count{0};
  os_sem* kernel = nullptr;
};
void UTL_semaphore_create(UTL_semaphore** out, int initial);
void UTL_semaphore_destroy(UTL_semaphore* s);
void UTL_semaphore_signal(UTL_semaphore* s);
// Takes one unit within timeout ms (0 polls, -1 waits without limit);
// true when a unit was taken.
bool UTL_semaphore_wait(UTL_semaphore* s, int timeout);
// The kernel wait behind UTL_semaphore_wait.
bool UTL_semaphore_os_wait(UTL_semaphore* s, int timeout);

// --- [Queues] ----------------------------------------------------------------
// First-in first-out queue of pointers; never owns what they point at. A
// null item may be queued (the pools' stop message).
struct UTL_queue_core {
  UTL_mutex lock;
  UTL_semaphore* count = nullptr;
  std::list<void*> items;
};
template <class T>
struct UTL_queue : UTL_queue_core {};

void UTL_queue_core_init(UTL_queue_core* q);
void UTL_queue_core_fini(UTL_queue_core* q);
void UTL_queue_core_push(UTL_queue_core* q, void* item);
void UTL_queue_core_push_range(UTL_queue_core* q, void* const* items, int count, bool at_front);
// True when an item (possibly null) was taken within the time-out.
bool UTL_queue_core_take(UTL_queue_core* q, void** item, int timeout);

template <class T>
UTL_queue<T>* UTL_queue_create() {
  UTL_queue<T>* q = new UTL_queue<T>;
  UTL_queue_core_init(q);
  return q;
}
// Frees the queue; items still queued are dropped, not deleted.
template <class T>
void UTL_queue_destroy(UTL_queue<T>* q) {
  if (!q) return;
  UTL_queue_core_fini(q);
  delete q;
}
template <class T>
void UTL_queue_push(UTL_queue<T>* q, T* item) {
  UTL_queue_core_push(q, const_cast<void*>(static_cast<const void*>(item)));
}
// Inserts count items, keeping their order, before the first queued item
// (at_front) or after the last.
template <class T>
void UTL_queue_push_range(UTL_queue<T>* q, T* const* items, int count, bool at_front) {
  std::vector<void*> v;
  v.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) v.push_back(const_cast<void*>(static_cast<const void*>(items[i])));
  UTL_queue_core_push_range(q, v.data(), count, at_front);
}
// The oldest item, or null when nothing came within the time-out (or a null
// item was taken).
template <class T>
T* UTL_queue_pop(UTL_queue<T>* q, int timeout) {
  void* item = nullptr;
  if (!UTL_queue_core_take(q, &item, timeout)) return nullptr;
  return static_cast<T*>(item);
}
// As UTL_queue_pop, but tells a taken null item from nothing taken.
template <class T>
bool UTL_queue_take(UTL_queue<T>* q, T** item, int timeout) {
  void* p = nullptr;
  bool got = UTL_queue_core_take(q, &p, timeout);
  *item = static_cast<T*>(p);
  return got;
}

// --- [Run-loop queue and global lock] ----------------------------------------
// Work items meant for the main thread; exists from THREAD_init_workers to
// THREAD_cleanup.
extern UTL_queue<void>* runloop;
extern UTL_mutex UTL_global_lock;

void runloop_init();
// Warns on standard output when an item is left, then frees the queue.
void runloop_cleanup();
void UTL_init_global_lock();
