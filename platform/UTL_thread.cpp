// Threads, locks, counting semaphores and blocking queues of pointers, and
// the framework's run-loop queue and global lock.
//
//   Threads
//   Locks
//   Semaphores
//   Queues
//   Run-loop queue and global lock
#include "platform/UTL_thread.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/FILE_globals.h"
#include "platform/services.h"

// --- [Threads] ---------------------------------------------------------------
namespace {

std::atomic<uint32_t> g_next_thread_id{1};
thread_local uint32_t t_thread_id = 0;

// Handed to a new thread: its body and the id its creator already reported.
struct thread_start {
  UTL_thread_proc proc;
  void* arg;
  uint32_t id;
};

uint32_t utl_thread_entry(void* p) {
  thread_start* s = static_cast<thread_start*>(p);
  UTL_thread_proc proc = s->proc;
  void* arg = s->arg;
  t_thread_id = s->id;
  delete s;
  return proc(arg);
}

}  // namespace

uint32_t UTL_get_thread_id() {
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
  return t_thread_id;
}

int UTL_get_cpu_count() { return os_cpu_count(); }

void UTL_create_thread(UTL_thread_proc proc, void* arg, UTL_thread_handle* handle, uint32_t* thread_id,
                       UTL_thread_handle* handle_copy) {
  uint32_t id = g_next_thread_id.fetch_add(1);
  thread_start* s = new (std::nothrow) thread_start{proc, arg, id};
  os_thread* t = nullptr;
  int err = s ? os_thread_create(utl_thread_entry, s, &t) : ENOMEM;
  if (err != 0) delete s;
  if (thread_id) *thread_id = err == 0 ? id : 0;
  if (handle) *handle = t;
  if (handle_copy) *handle_copy = t;
  if (err != 0) {
    char text[64];
    snprintf(text, sizeof text, "err=%f", static_cast<double>(static_cast<float>(err)));
    MACIBM_alert(0, "\"CreateThread\" OS error", text, "", "", t_crash, "UTL_thread", 113);
  }
}

uint32_t UTL_join_thread(UTL_thread_handle* handle, UTL_thread_handle* handle_copy) {
  os_thread* t = handle_copy ? *handle_copy : nullptr;
  if (!t && handle) t = *handle;
  uint32_t code = 0;
  int rc = os_thread_join(t, &code);
  if (rc != 0)
    log_stream.write_locked("Wait on thread for cleanup failed with " + std::to_string(rc) + ".\n");
  // The record is gone: neither place may name it again.
  if (handle) *handle = nullptr;
  if (handle_copy) *handle_copy = nullptr;
  return code;
}

void UTL_exit_thread(uint32_t code) { os_thread_exit(code); }

// Ending a thread unwinds it with an exception of no C++ type.
bool UTL_caught_thread_exit() { return abi::__cxa_current_exception_type() == nullptr; }

// --- [Locks] -----------------------------------------------------------------
// The lock is ready from its construction; init and destroy mark the owner's
// lifecycle and have nothing further to do.
void UTL_mutex_init(UTL_mutex*) {}
void UTL_mutex_destroy(UTL_mutex*) {}
void UTL_mutex_lock(UTL_mutex* m) { m->cs.lock(); }
void UTL_mutex_unlock(UTL_mutex* m) { m->cs.unlock(); }

// --- [Semaphores] ------------------------------------------------------------
void UTL_semaphore_create(UTL_semaphore** out, int initial) {
  UTL_semaphore* s = new UTL_semaphore;
  s->count.store(initial);
  s->kernel = os_sem_create(0);
  *out = s;
}

void UTL_semaphore_destroy(UTL_semaphore* s) {
  if (!s) return;
  os_sem_destroy(s->kernel);
  delete s;
}

void UTL_semaphore_signal(UTL_semaphore* s) {
  int32_t n = s->count.fetch_add(1) + 1;
  if (n >= 1) return;  // banked: nobody sleeps
  os_sem_post(s->kernel);
}

bool UTL_semaphore_os_wait(UTL_semaphore* s, int timeout) {
  int rc = os_sem_wait(s->kernel, timeout < 0 ? -1 : timeout);
  if (rc == 0) return true;
  printf("WaitForSingleObject: %d\n", rc == ETIMEDOUT ? 0 : rc);
  fflush(stdout);
  return false;
}

bool UTL_semaphore_wait(UTL_semaphore* s, int timeout) {
  if (timeout == 0) {
    int32_t c = s->count.load();
    while (c >= 1)
      if (s->count.compare_exchange_weak(c, c - 1)) return true;
    return false;
  }
  if (s->count.fetch_sub(1) - 1 >= 0) return true;
  for (;;) {
    if (UTL_semaphore_os_wait(s, timeout)) return true;
    // Withdraw, unless a signal has already counted this waiter: its release
    // of the kernel object is then ours to take.
    int32_t c = s->count.load();
    while (c < 0)
      if (s->count.compare_exchange_weak(c, c + 1)) return false;
    // The unit is counted for us; a kernel object that cannot be waited on
    // at all must not make us spin.
    if (timeout < 0) return true;
    timeout = -1;
  }
}

// --- [Queues] ----------------------------------------------------------------
void UTL_queue_core_init(UTL_queue_core* q) {
  q->items.clear();
  UTL_mutex_init(&q->lock);
  UTL_semaphore_create(&q->count, 0);
}

void UTL_queue_core_fini(UTL_queue_core* q) {
  UTL_mutex_destroy(&q->lock);
  UTL_semaphore_destroy(q->count);
  q->count = nullptr;
  q->items.clear();
}

void UTL_queue_core_push(UTL_queue_core* q, void* item) {
  UTL_mutex_lock(&q->lock);
  q->items.push_back(item);
  UTL_mutex_unlock(&q->lock);
  UTL_semaphore_signal(q->count);
}

void UTL_queue_core_push_range(UTL_queue_core* q, void* const* items, int count, bool at_front) {
  if (count <= 0) return;
  UTL_mutex_lock(&q->lock);
  q->items.insert(at_front ? q->items.begin() : q->items.end(), items, items + count);
  UTL_mutex_unlock(&q->lock);
  for (int i = 0; i < count; ++i) UTL_semaphore_signal(q->count);
}

bool UTL_queue_core_take(UTL_queue_core* q, void** item, int timeout) {
  *item = nullptr;
  for (;;) {
    if (!UTL_semaphore_wait(q->count, timeout)) return false;
    UTL_mutex_lock(&q->lock);
    // Every unit stands for an item already in the list; should one ever be
    // missing, a waiter without limit waits for the next unit.
    bool got = !q->items.empty();
    if (got) {
      *item = q->items.front();
      q->items.pop_front();
    }
    UTL_mutex_unlock(&q->lock);
    if (got || timeout >= 0) return got;
  }
}

// --- [Run-loop queue and global lock] ----------------------------------------
UTL_queue<void>* runloop = nullptr;
UTL_mutex UTL_global_lock;

void runloop_init() { runloop = UTL_queue_create<void>(); }

void runloop_cleanup() {
  if (!runloop) return;
  void* item = nullptr;
  if (UTL_queue_core_take(runloop, &item, 0)) {
    printf("WARNING: runloop not empty.\n");
    fflush(stdout);
  }
  UTL_queue_destroy(runloop);
  runloop = nullptr;
}

void UTL_init_global_lock() { UTL_mutex_init(&UTL_global_lock); }
