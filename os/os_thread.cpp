// Threads, processor sets, kernel semaphores and the main thread's wake
// descriptor over pthreads.
//
//   Processor set of the process
//   Threads
//   Affinity
//   Kernel semaphores
//   Wake descriptor
#include "os/os_thread.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "os/os_crash.h"

// --- [Processor set of the process] ------------------------------------------
namespace {

struct process_cpus {
  cpu_set_t set;
  bool known = false;
  process_cpus() {
    CPU_ZERO(&set);
    known = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
  }
};

// Taken before main runs, so a later pin of the main thread does not shrink
// the set that new threads get.
const process_cpus& start_cpus() {
  static const process_cpus cpus;
  return cpus;
}
const process_cpus& g_start_cpus_early = start_cpus();

uint64_t mask_of(const cpu_set_t& set) {
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t(1) << i;
  return m;
}

}  // namespace

// --- [Threads] ---------------------------------------------------------------
struct os_thread {
  pthread_t pt;
  os_thread_proc proc;
  void* arg;
};

namespace {
void* os_thread_trampoline(void* p) {
  os_thread* t = static_cast<os_thread*>(p);
  os_crash_prepare_thread();  // a crash report needs a stack of its own
  uint32_t rc = t->proc(t->arg);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(rc));
}
}  // namespace

int os_thread_create(os_thread_proc proc, void* arg, os_thread** out) {
  *out = nullptr;
  os_thread* t = new (std::nothrow) os_thread{};
  if (!t) return ENOMEM;
  t->proc = proc;
  t->arg = arg;
  (void)g_start_cpus_early;
  const process_cpus& cpus = start_cpus();
  int rc = EINVAL;
  if (cpus.known) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      if (pthread_attr_setaffinity_np(&attr, sizeof cpus.set, &cpus.set) == 0)
        rc = pthread_create(&t->pt, &attr, os_thread_trampoline, t);
      pthread_attr_destroy(&attr);
    }
  }
  // A processor set that can no longer be had (processors taken offline)
  // must not stop the thread: it then inherits the creator's set.
  if (rc == EINVAL) rc = pthread_create(&t->pt, nullptr, os_thread_trampoline, t);
  if (rc != 0) {
    delete t;
    return rc;
  }
  *out = t;
  return 0;
}

int os_thread_join(os_thread* t, uint32_t* exit_code) {
  if (exit_code) *exit_code = 0;
  if (!t) return ESRCH;
  void* ret = nullptr;
  int rc = pthread_join(t->pt, &ret);
  if (rc == 0) {
    if (exit_code) *exit_code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ret));
  } else {
    // Never leave an unjoinable zombie behind (a thread joining itself).
    pthread_detach(t->pt);
  }
  delete t;
  return rc;
}

void os_thread_exit(uint32_t code) {
  pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

// --- [Affinity] --------------------------------------------------------------
int os_cpu_count() {
  const process_cpus& cpus = start_cpus();
  if (cpus.known) return CPU_COUNT(&cpus.set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

uint64_t os_current_thread_mask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return 0;
  return mask_of(set);
}

int os_pin_current_thread(uint64_t* previous) {
  (void)start_cpus();
  *previous = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  int rc = pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  if (rc != 0) return rc;
  int first = -1;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) {
      first = i;
      break;
    }
  if (first < 0) return EINVAL;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  rc = pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  if (rc == 0) *previous = mask_of(set);
  return rc;
}

// --- [Kernel semaphores] -----------------------------------------------------
struct os_sem {
  sem_t sem;
};

os_sem* os_sem_create(unsigned initial) {
  os_sem* s = new (std::nothrow) os_sem;
  if (!s) return nullptr;
  if (sem_init(&s->sem, 0, initial) != 0) {
    delete s;
    return nullptr;
  }
  return s;
}

void os_sem_destroy(os_sem* s) {
  if (!s) return;
  sem_destroy(&s->sem);
  delete s;
}

int os_sem_post(os_sem* s) {
  if (!s) return EINVAL;
  return sem_post(&s->sem) == 0 ? 0 : errno;
}

int os_sem_wait(os_sem* s, int timeout_ms) {
  if (!s) return EINVAL;
  if (timeout_ms < 0) {
    while (sem_wait(&s->sem) != 0)
      if (errno != EINTR) return errno;
    return 0;
  }
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (sem_clockwait(&s->sem, CLOCK_MONOTONIC, &deadline) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int os_sem_value(os_sem* s) {
  int v = -1;
  if (!s || sem_getvalue(&s->sem, &v) != 0) return -1;
  return v;
}

// --- [Wake descriptor] -------------------------------------------------------
namespace {
struct wake_pipe {
  int fds[2] = {-1, -1};
  wake_pipe() {
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
};
wake_pipe& the_wake_pipe() {
  static wake_pipe p;  // made on first use, thread-safe
  return p;
}
}  // namespace

int os_thread_wake_fd() { return the_wake_pipe().fds[0]; }
int os_thread_wake_write_fd() { return the_wake_pipe().fds[1]; }

void os_thread_wake_signal() {
  const int fd = the_wake_pipe().fds[1];
  if (fd < 0) return;
  const char byte = 1;
  // A full pipe is already readable: losing this byte loses no wake.
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void os_thread_wake_drain() {
  const int fd = the_wake_pipe().fds[0];
  if (fd < 0) return;
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}
