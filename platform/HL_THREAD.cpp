// The thread layer: the main thread, threads that may share the main OpenGL
// context, and alerts raised off the main thread carried back to it.
//
//   Layer state
//   Start-up and shutdown
//   Spawning threads
//   Alert records across threads
#include "platform/HL_THREAD.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "os/os_thread.h"
#include "platform/FILE_globals.h"
#include "platform/cmdline.h"

// --- [Layer state] -----------------------------------------------------------
namespace {

std::atomic<uint32_t> g_main_thread_id{0};
std::atomic<int> g_inited{0};
// Records of code 1, and of codes 2 and 3. Posters take g_queues_lock so
// that a shutdown never frees a queue under them.
UTL_queue<exce_class>* g_info_queue = nullptr;
UTL_queue<exce_class>* g_error_queue = nullptr;
std::mutex g_queues_lock;

// Start block of a spawned thread; lives on the spawner's stack until the
// new thread has signalled.
struct thread_start_block {
  UTL_thread_proc function;
  void* argument;
  UTL_queue<void>* start_queue;
  int use_gl;
  void* main_context;
};

// Queues a heap copy; false when the layer has no queue for it.
bool queue_record(const exce_class& record) {
  std::lock_guard<std::mutex> hold(g_queues_lock);
  UTL_queue<exce_class>* q = record.code == t_continue ? g_info_queue : g_error_queue;
  if (!q) return false;
  UTL_queue_push(q, new exce_class(record));
  // A main thread at rest must see the record now, not at the next input.
  os_thread_wake_signal();
  return true;
}

// A record that cannot be queued (the layer is down) is reported where it
// is; nothing may escape a thread's start procedure.
void report_here(const exce_class& record) {
  try {
    exce_class copy(record);
    copy.report();
  } catch (...) {
    if (UTL_caught_thread_exit()) throw;  // the thread is being ended
  }
}

void drain_and_report(UTL_queue<exce_class>* q) {
  if (!q) return;
  while (exce_class* raw = UTL_queue_pop(q, 0)) {
    std::unique_ptr<exce_class> record(raw);
    record->report();
  }
}

void drop_records(UTL_queue<exce_class>* q) {
  if (!q) return;
  while (exce_class* raw = UTL_queue_pop(q, 0)) delete raw;
  UTL_queue_destroy(q);
}

}  // namespace

bool THREAD_is_main_thread() { return UTL_get_thread_id() == g_main_thread_id.load(); }

bool THREAD_is_inited() { return g_inited.load() != 0; }

// --- [Start-up and shutdown] -------------------------------------------------
void THREAD_init() {
  if (cmdline_has_option("--lock_main_thread")) {
    uint64_t previous = 0;
    os_pin_current_thread(&previous);
    log_stream.write_locked("Thread affinity was " + std::to_string(previous) + " is now 1.\n");
  }
  g_main_thread_id.store(UTL_get_thread_id());
  {
    std::lock_guard<std::mutex> hold(g_queues_lock);
    if (!g_info_queue) g_info_queue = UTL_queue_create<exce_class>();
    if (!g_error_queue) g_error_queue = UTL_queue_create<exce_class>();
  }
  g_inited.store(1);
}

void THREAD_init_workers() {
  int n = UTL_get_cpu_count();
  log_stream.write_locked("CPU count        : " + std::to_string(n) + "\n");
  if (cmdline_has_option("--num_workers")) {
    long v = std::strtol(cmdline_get_option("--num_workers").c_str(), nullptr, 10);
    if (v > 1000) v = 1000;
    if (v < -1000) v = -1000;
    n = static_cast<int>(v) + 1;
  }
  int workers = 0;
  if (get_graphics_services().threaded_avail()) {
    workers = n - 1;
    if (workers < 1) workers = 1;
    if (workers > 32) workers = 32;
  }
  // A second start replaces the first rather than leaking its threads.
  if (THREAD_pool) {
    delete THREAD_pool;
    THREAD_pool = nullptr;
  }
  if (runloop) runloop_cleanup();
  THREAD_pool = new UTL_threadpool(workers);
  runloop_init();
}

void THREAD_cleanup() {
  if (THREAD_pool) {
    delete THREAD_pool;
    THREAD_pool = nullptr;
  }
  runloop_cleanup();
  UTL_queue<exce_class>* info = nullptr;
  UTL_queue<exce_class>* error = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_queues_lock);
    info = g_info_queue;
    error = g_error_queue;
    g_info_queue = nullptr;
    g_error_queue = nullptr;
    g_inited.store(0);
  }
  // Records still queued are dropped unreported; they are our own copies.
  drop_records(info);
  drop_records(error);
  log_stream.write_locked("Clean exit from threads.\n");
}

// --- [Spawning threads] ------------------------------------------------------
void THREAD_spawn(UTL_thread_proc function, void* argument, UTL_thread_handle* handle, uint32_t* thread_id,
                  UTL_thread_handle* handle_copy, int share_gl) {
  if (!get_graphics_services().threaded_avail()) share_gl = 0;
  thread_start_block block{function, argument, nullptr, share_gl, nullptr};
  if (share_gl) {
    block.main_context = get_graphics_services().main_context();
    if (!block.main_context) {
      share_gl = 0;
      block.use_gl = 0;
      get_graphics_services().disable_threaded();
    }
  }
  block.start_queue = UTL_queue_create<void>();
  std::unique_ptr<UTL_queue<void>, void (*)(UTL_queue<void>*)> start_queue(block.start_queue,
                                                                           UTL_queue_destroy<void>);
  if (share_gl && !get_graphics_services().make_current(nullptr))
    log_stream.write_locked("Failed to release GL context from main thread: " + std::to_string(errno) + "\n");

  UTL_thread_handle made = nullptr;
  UTL_create_thread(THREAD_start_proc, &block, &made, thread_id, handle_copy);
  if (handle) *handle = made;
  // Only a thread that exists will ever signal.
  if (made) UTL_queue_pop(block.start_queue, -1);
  start_queue.reset();

  if (share_gl != block.use_gl) get_graphics_services().disable_threaded();
  if (share_gl && !get_graphics_services().make_current(block.main_context))
    log_stream.write_locked("Failed to release GL context frmo main thread: " + std::to_string(errno) + "\n");
}

namespace {
// The spawner waits for this signal; it is sent even when the thread is
// ended before it gets that far, so the spawner never waits for ever.
struct start_signal {
  UTL_queue<void>* queue;
  ~start_signal() { send(); }
  void send() {
    if (!queue) return;
    UTL_queue<void>* q = queue;
    queue = nullptr;
    UTL_queue_push<void>(q, nullptr);
  }
};
}  // namespace

uint32_t THREAD_start_proc(void* p) {
  thread_start_block* block = static_cast<thread_start_block*>(p);
  start_signal signal{block->start_queue};
  if (block->use_gl) {
    int made = 0;
    try {
      made = hl_make_loader_context();
    } catch (...) {
      block->use_gl = 0;
      if (UTL_caught_thread_exit()) throw;
    }
    if (!made) block->use_gl = 0;
  }
  UTL_thread_proc function = block->function;
  void* argument = block->argument;
  signal.send();  // the block may vanish now

  std::unique_ptr<exce_class> record;
  try {
    return function(argument);
  } catch (...) {
    record.reset(THREAD_escaped_record());
    if (!record) throw;  // the thread is being ended; let it go
  }
  // Posting a code-3 record ends the thread with exit code 0.
  if (!queue_record(*record)) report_here(*record);
  return 0;
}

exce_class* THREAD_escaped_record() {
  if (UTL_caught_thread_exit()) return nullptr;
  try {
    throw;
  } catch (const exce_class& e) {
    exce_class* record = new exce_class(e);
    record->set_crash();
    return record;
  } catch (const std::exception& e) {
    return new exce_class("Caught an unhandled C++ exception", e.what(), "", "", "HL_THREAD", 249, t_crash);
  } catch (...) {
    return new exce_class("Caught an unhandled unknown exception", "", "", "", "HL_THREAD", 251, t_crash);
  }
}

// --- [Alert records across threads] ------------------------------------------
void THREAD_post_exception(const exce_class& record) {
  if (record.code != t_continue && record.code != t_quit && record.code != t_crash) return;
  if (!queue_record(record)) {
    // The layer is down: nothing would ever pump a queue, so report here.
    exce_class copy(record);
    copy.report();
    return;
  }
  if (record.code != t_continue && !THREAD_is_main_thread()) UTL_exit_thread(0);
}

void THREAD_pump_exceptions(bool with_info) {
  drain_and_report(g_error_queue);
  if (with_info) drain_and_report(g_info_queue);
}
