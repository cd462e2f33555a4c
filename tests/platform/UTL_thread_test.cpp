// Threads, locks, semaphores, queues, the run-loop queue and the global lock.
//
//   Threads
//   Locks
//   Semaphores
//   Queues
//   Run-loop queue
#include "platform/UTL_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "os/os_time.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

namespace {

// --- [Threads] ---------------------------------------------------------------
uint32_t return_arg(void* arg) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)); }

// Holds two flags written on the created thread: after_exit stays 0 if UTL_exit_thread never
// returns to its caller, and destructor_ran becomes 1 only if the exit unwinds the thread's stack
// through local objects.
struct exit_probe {
  std::atomic<int> after_exit{0};
  std::atomic<int> destructor_ran{0};
};
// Its destructor runs only when exits_early's frame is left, so a set destructor_ran shows that
// UTL_exit_thread unwound the stack instead of stopping the thread in place.
struct sets_on_unwind {
  exit_probe* p;
  ~sets_on_unwind() { p->destructor_ran = 1; }
};
// The store and the return 1 after the exit are never reached, so the join must report 77, the
// value passed to UTL_exit_thread.
uint32_t exits_early(void* arg) {
  exit_probe* p = static_cast<exit_probe*>(arg);
  sets_on_unwind guard{p};
  UTL_exit_thread(77);
  p->after_exit = 1;
  return 1;
}

// Both fields start at -1 so a handler that never ran is told apart from one that stored 0 or 1.
struct caught_probe {
  int thread_exit = -1;
  int other = -1;
};
// The first catch-all sees an ordinary int and UTL_caught_thread_exit reports 0; the second sees
// what UTL_exit_thread raised and reports 1.
uint32_t tells_exit_from_exceptions(void* arg) {
  caught_probe* p = static_cast<caught_probe*>(arg);
  try {
    throw 5;
  } catch (...) {
    p->other = UTL_caught_thread_exit();
  }
  try {
    UTL_exit_thread(8);
  } catch (...) {
    p->thread_exit = UTL_caught_thread_exit();
    // The rethrow lets the exit go on; a catch-all that swallowed it would stop the join from
    // seeing code 8.
    throw;
  }
}

TEST(UtlThreads, ACatchAllHandlerCanTellTheThreadBeingEnded) {
  caught_probe probe;
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;
  // The creator fills the handle, its copy and the id before returning; the join below clears both
  // handles.
  UTL_create_thread(tells_exit_from_exceptions, &probe, &h, &id, &copy);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 8u);
  EXPECT_EQ(probe.other, 0);
  EXPECT_EQ(probe.thread_exit, 1);
}

// Stores the id the thread reads for itself, so the test can compare it with the id that creation
// handed back.
uint32_t report_id(void* arg) {
  *static_cast<uint32_t*>(arg) = UTL_get_thread_id();
  return 0;
}

TEST(UtlThreads, JoinReturnsWhatTheThreadReturnedOrPassedToExit) {
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;
  UTL_create_thread(return_arg, reinterpret_cast<void*>(uintptr_t{12345}), &h, &id, &copy);
  ASSERT_NE(h, nullptr);
  // Creation stores the same handle in both places.
  EXPECT_EQ(h, copy);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 12345u);
  // A successful join nulls both the handle and its copy, so a second join would see null handles.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(copy, nullptr);

  exit_probe probe;
  UTL_create_thread(exits_early, &probe, &h, &id, &copy);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 77u);
  EXPECT_EQ(probe.after_exit.load(), 0);
  EXPECT_EQ(probe.destructor_ran.load(), 1);
}

TEST(UtlThreads, IdsAreDistinctAndKnownBeforeTheThreadRuns) {
  // The set is seeded with the main thread's id, so every new id must also differ from the
  // caller's.
  std::set<uint32_t> ids{UTL_get_thread_id()};
  EXPECT_EQ(UTL_get_thread_id(), UTL_get_thread_id());
  for (int i = 0; i < 8; ++i) {
    UTL_thread_handle h = nullptr, copy = nullptr;
    uint32_t id = 0, seen = 0;
    UTL_create_thread(report_id, &seen, &h, &id, &copy);
    UTL_join_thread(&h, &copy);
    // The id given by creation matches the id the thread itself reads, so it is known before the
    // thread has run.
    EXPECT_EQ(seen, id);
    // insert(...).second is false for an id seen before, which would mean two threads shared an
    // id.
    EXPECT_TRUE(ids.insert(id).second);
  }
  EXPECT_GE(UTL_get_cpu_count(), 1);
}

// Reports the child's processor mask back to the creating thread through its argument.
uint32_t report_mask(void* arg) {
  *static_cast<uint64_t*>(arg) = os_current_thread_mask();
  return 0;
}

TEST(UtlThreads, NewThreadsRunOnEveryProcessorEvenFromAPinnedThread) {
  uint64_t full = os_current_thread_mask();
  // Pinning needs at least two processors, both by count and in this thread's mask, or the pinned
  // and full masks would be equal.
  if (UTL_get_cpu_count() < 2 || __builtin_popcountll(full) < 2) GTEST_SKIP() << "one processor";
  uint64_t pinned_mask = 0, child_mask = 0, previous = 0;
  std::thread pinned([&] {
    // os_pin_current_thread fills previous with the mask in force before pinning; an ASSERT
    // failing here only returns from the lambda.
    ASSERT_EQ(os_pin_current_thread(&previous), 0);
    pinned_mask = os_current_thread_mask();
    UTL_thread_handle h = nullptr, copy = nullptr;
    uint32_t id = 0;
    // The child is made from the pinned thread, so a full child mask shows that creation does not
    // pass the pinning on.
    UTL_create_thread(report_mask, &child_mask, &h, &id, &copy);
    UTL_join_thread(&h, &copy);
  });
  pinned.join();
  EXPECT_EQ(previous, full);
  EXPECT_EQ(__builtin_popcountll(pinned_mask), 1);
  EXPECT_EQ(child_mask, full);
}

TEST(UtlThreads, FailedJoinIsLoggedAndReturnsZero) {
  test_temp_dir dir;
  // log_stream goes to a temporary file so the failure message can be read back; it is closed
  // before reading so the text is on disk.
  log_stream.open(dir.path() + "log.txt");
  UTL_thread_handle h = nullptr, copy = nullptr;
  // Joining null handles fails, returns 0 and writes the failure to the log.
  EXPECT_EQ(UTL_join_thread(&h, &copy), 0u);
  log_stream.close();
  EXPECT_NE(test_read_file(dir.path() + "log.txt").find("Wait on thread for cleanup failed with "),
            std::string::npos);
}

// Marked maybe_unused because only the non-sanitizer branch starts it.
[[maybe_unused]] uint32_t idle(void*) { return 0; }

// A thread that cannot be made is an internal error; its handles stay null.
TEST(UtlThreads, CreationFailureRaisesTheInternalErrorAlert) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not mix with the sanitizer";
#else
  // A fresh process: no cached thread stacks that a new thread could reuse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process made by EXPECT_EXIT, which only checks the exit code: 50 means the
  // limit could not be set, 51 the thread was made anyway, 2 wrong handles, id or code, 3 wrong
  // alert text, and 0 success.
  auto body = [] {
    // Leave no room for a thread stack.
    rlimit lim{};
    // The hard limit is kept as read, since a process may lower its soft limit but not raise its
    // hard one.
    getrlimit(RLIMIT_AS, &lim);
    // 64 MiB is the fallback soft limit when the process size cannot be read.
    rlimit tight{64L << 20, lim.rlim_max};
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0;
    // The first field of /proc/self/statm is the process size in pages; with 10000 pages of 4096
    // bytes the limit is 40960000 bytes plus 1 MiB, leaving only 1 MiB of address space to grow
    // into.
    if (f && fscanf(f, "%ld", &pages) == 1) tight.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (1L << 20);
    if (f) fclose(f);
    if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(50);
    // Non-null handles and a nonzero id are set in advance so the checks prove that a failed
    // creation resets them to null and 0.
    UTL_thread_handle h = reinterpret_cast<UTL_thread_handle>(1), copy = h;
    uint32_t id = 99;
    try {
      UTL_create_thread(idle, nullptr, &h, &id, &copy);
      _exit(51);  // it was made after all
    } catch (const test_alert_exit& e) {
      if (e.code != t_crash || h || copy || id != 0) _exit(2);
      const test_alert& a = test_alerts().back();
      // The alert must name the failed CreateThread call, give an "err=" detail containing a
      // period, and carry the exact source file and line recorded by the thread code.
      if (a.line1 != "\"CreateThread\" OS error" || a.line2.rfind("err=", 0) != 0 ||
          a.line2.find('.') == std::string::npos || a.source_file != "UTL_thread" || a.source_line != 113)
        _exit(3);
      _exit(0);
    }
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
#endif
}

// --- [Locks] -----------------------------------------------------------------
TEST(UtlMutex, SameThreadMayReenterAndOthersAreKeptOut) {
  // The mutex is taken twice by one thread, so it must count re-entries; the other thread gets in
  // only after the second unlock.
  UTL_mutex m;
  UTL_mutex_init(&m);
  UTL_mutex_lock(&m);
  UTL_mutex_lock(&m);
  std::atomic<int> entered{0};
  std::thread other([&] {
    UTL_mutex_lock(&m);
    entered = 1;
    UTL_mutex_unlock(&m);
  });
  os_sleep_ms(20);
  EXPECT_EQ(entered.load(), 0);
  UTL_mutex_unlock(&m);
  os_sleep_ms(20);
  // One unlock of two still leaves the mutex held.
  EXPECT_EQ(entered.load(), 0);
  UTL_mutex_unlock(&m);
  other.join();
  EXPECT_EQ(entered.load(), 1);
  UTL_mutex_destroy(&m);

  // The global lock is set up here before use and is re-entrant in the same way.
  UTL_init_global_lock();
  UTL_mutex_lock(&UTL_global_lock);
  UTL_mutex_lock(&UTL_global_lock);
  UTL_mutex_unlock(&UTL_global_lock);
  UTL_mutex_unlock(&UTL_global_lock);
}

// --- [Semaphores] ------------------------------------------------------------
TEST(UtlSemaphore, SignalWithoutWaiterBanksOneUnit) {
  // A count of 0 means nothing is banked; a wait with time-out 0 only polls.
  UTL_semaphore* s = nullptr;
  UTL_semaphore_create(&s, 0);
  EXPECT_FALSE(UTL_semaphore_wait(s, 0));
  UTL_semaphore_signal(s);
  // count is the user-space counter; a signal with nobody waiting raises it to 1.
  EXPECT_EQ(s->count.load(), 1);
  EXPECT_TRUE(UTL_semaphore_wait(s, 0));
  EXPECT_FALSE(UTL_semaphore_wait(s, 0));
  UTL_semaphore_signal(s);
  UTL_semaphore_signal(s);
  // Banked units are taken at once, whether the wait has a 10 ms limit or none (-1).
  EXPECT_TRUE(UTL_semaphore_wait(s, 10));
  EXPECT_TRUE(UTL_semaphore_wait(s, -1));
  EXPECT_EQ(s->count.load(), 0);
  UTL_semaphore_destroy(s);
}

// Banked signals and takes of banked units stay in user space; an empty
// queue is polled without its lock.
TEST(UtlSemaphore, FastPathsLeaveTheKernelObjectAndTheLockAlone) {
  UTL_semaphore* s = nullptr;
  UTL_semaphore_create(&s, 0);
  for (int i = 0; i < 3; ++i) UTL_semaphore_signal(s);
  EXPECT_EQ(s->count.load(), 3);
  // Three signals with no waiter leave the kernel object at 0: they only raise the user-space
  // count.
  EXPECT_EQ(os_sem_value(s->kernel), 0);
  EXPECT_TRUE(UTL_semaphore_wait(s, 0));
  EXPECT_TRUE(UTL_semaphore_wait(s, -1));
  EXPECT_TRUE(UTL_semaphore_wait(s, 10));
  // Taking banked units with any time-out lowers only the user-space count.
  EXPECT_EQ(os_sem_value(s->kernel), 0);
  UTL_semaphore_destroy(s);

  UTL_queue<int>* q = UTL_queue_create<int>();
  std::atomic<int> held{0}, release{0};
  std::thread holder([&] {
    // The holder keeps the queue's lock until released, so a pop that took the lock would block
    // here.
    UTL_mutex_lock(&q->lock);
    held = 1;
    while (!release.load()) os_sleep_ms(1);
    UTL_mutex_unlock(&q->lock);
  });
  while (!held.load()) os_sleep_ms(1);
  // A pop with time-out 0 on an empty queue returns null without taking the lock.
  EXPECT_EQ(UTL_queue_pop(q, 0), nullptr);  // would block on the lock otherwise
  release = 1;
  holder.join();
  UTL_queue_destroy(q);
}

TEST(UtlSemaphore, ExpiredWaitLeavesTheCountAndSaysSo) {
  UTL_semaphore* s = nullptr;
  UTL_semaphore_create(&s, 0);
  testing::internal::CaptureStdout();
  int64_t t0 = os_perf_counter();
  // Nothing is signalled, so the 30 ms wait expires and returns false.
  EXPECT_FALSE(UTL_semaphore_wait(s, 30));
  // os_perf_counter counts nanoseconds, so dividing by 1e6 gives milliseconds; 25 ms leaves room
  // for timer coarseness against the 30 ms limit.
  double ms = (os_perf_counter() - t0) / 1e6;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(ms, 25.0);
  // The expired waiter's claim on the count is given back, so the count returns to 0 instead of
  // staying at -1.
  EXPECT_EQ(s->count.load(), 0);
  EXPECT_NE(out.find("WaitForSingleObject: "), std::string::npos);
  UTL_semaphore_signal(s);
  EXPECT_TRUE(UTL_semaphore_wait(s, 0));
  UTL_semaphore_destroy(s);
}

// A signal racing with a waiter's time-out is never lost: either the waiter
// took it or it is still banked.
TEST(UtlSemaphore, SignalRacingATimeOutIsNotLost) {
  // Standard output is captured to swallow the time-out messages that expired waits print.
  testing::internal::CaptureStdout();
  int taken = 0, banked = 0;
  for (int i = 0; i < 300; ++i) {
    UTL_semaphore* s = nullptr;
    UTL_semaphore_create(&s, 0);
    bool got = false;
    std::thread waiter([&] { got = UTL_semaphore_wait(s, 1); });
    // Two rounds of three sleep 1 ms so the signal lands near the waiter's 1 ms time-out; the
    // third signals at once.
    if (i % 3) os_sleep_ms(1);
    UTL_semaphore_signal(s);
    waiter.join();
    if (got) {
      ++taken;
      EXPECT_EQ(s->count.load(), 0);
    } else {
      ++banked;
      // A waiter that timed out leaves the racing signal banked as exactly one unit, which the
      // poll below takes.
      EXPECT_EQ(s->count.load(), 1);
      EXPECT_TRUE(UTL_semaphore_wait(s, 0));
    }
    UTL_semaphore_destroy(s);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(taken + banked, 300);
}

// Waiters with time-outs of 0, n and -1 against several signallers: every
// signal is taken exactly once, none is invented, and the count ends at 0
// with nothing left in the kernel object.
TEST(UtlSemaphore, ContentionTakesEverySignalExactlyOnce) {
  testing::internal::CaptureStdout();
  // Three signallers of 3000 each give 9000 signals.
  const int signallers = 3, per = 3000, total = signallers * per;
  // Two polling waiters, two with a 2 ms limit and two without limit, placed last because the
  // joins below pick waiters by position.
  const int timeouts[] = {0, 0, 2, 2, -1, -1};
  // Must equal the number of -1 entries in timeouts.
  const int blocking = 2;
  UTL_semaphore* s = nullptr;
  UTL_semaphore_create(&s, 0);
  std::atomic<int> taken{0};
  std::atomic<bool> stop_polling{false}, stopping{false};
  std::vector<std::thread> waiters;
  for (int timeout : timeouts)
    waiters.emplace_back([&, timeout] {
      for (;;) {
        if (timeout >= 0 && stop_polling.load()) return;
        if (!UTL_semaphore_wait(s, timeout)) continue;
        // A blocking waiter woken after stopping is set has taken one of the stop signals sent
        // below, which is not counted as taken.
        if (timeout < 0 && stopping.load()) return;  // a stop unit
        ++taken;
      }
    });
  std::vector<std::thread> senders;
  for (int i = 0; i < signallers; ++i)
    senders.emplace_back([&] {
      for (int k = 0; k < per; ++k) UTL_semaphore_signal(s);
    });
  for (auto& t : senders) t.join();
  // A 120-second deadline in nanoseconds bounds every wait loop.
  int64_t end = os_perf_counter() + int64_t(120) * 1000000000;
  while (taken.load() < total && os_perf_counter() < end) os_sleep_ms(1);
  stop_polling = true;
  // Joins only the polling and time-limited waiters, which leave once stop_polling is set.
  for (size_t i = 0; i < waiters.size() - blocking; ++i) waiters[i].join();
  EXPECT_EQ(taken.load(), total);
  // Nothing banked: only the waiters without limit are counted, once asleep.
  while (s->count.load() != -blocking && os_perf_counter() < end) os_sleep_ms(1);
  EXPECT_EQ(s->count.load(), -blocking);
  stopping = true;
  // One stop signal per blocking waiter wakes each exactly once.
  for (int i = 0; i < blocking; ++i) UTL_semaphore_signal(s);
  for (size_t i = waiters.size() - blocking; i < waiters.size(); ++i) waiters[i].join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(taken.load(), total);
  EXPECT_EQ(s->count.load(), 0);
  // The kernel object holds no unit that a waiter failed to take.
  EXPECT_EQ(os_sem_value(s->kernel), 0);
  UTL_semaphore_destroy(s);
}

// --- [Queues] ----------------------------------------------------------------
// A unit whose item is missing never ends a wait without limit with nothing:
// the popper waits on for the next item. A finite wait gives up.
TEST(UtlQueue, AUnitWithoutItsItemDoesNotEndAWaitWithoutLimit) {
  int a = 1;
  UTL_queue<int>* q = UTL_queue_create<int>();
  // Signalling the queue's semaphore directly adds a unit with no item behind it.
  UTL_semaphore_signal(q->count);
  int* item = &a;
  // A finite take gets the unit, finds no item, sets the item to null and returns false.
  EXPECT_FALSE(UTL_queue_take(q, &item, 0));
  EXPECT_EQ(item, nullptr);

  // Another lone unit, which the blocking popper below takes and then finds empty.
  UTL_semaphore_signal(q->count);
  std::atomic<int*> got{nullptr};
  std::atomic<int> done{0};
  std::thread popper([&] {
    got = UTL_queue_pop(q, -1);
    done = 1;
  });
  // The popper has taken the lone unit and sleeps on for the next one.
  int64_t end = os_perf_counter() + int64_t(60) * 1000000000;
  while (q->count->count.load() != -1 && !done.load() && os_perf_counter() < end) os_sleep_ms(1);
  EXPECT_EQ(q->count->count.load(), -1);
  EXPECT_EQ(done.load(), 0);
  // The push wakes the sleeping popper, which returns this item.
  UTL_queue_push(q, &a);
  popper.join();
  EXPECT_EQ(got.load(), &a);
  EXPECT_EQ(q->count->count.load(), 0);
  UTL_queue_destroy(q);
}

TEST(UtlQueue, OrderFrontInsertionAndNullItems) {
  int a = 1, b = 2, c = 3, d = 4, e = 5;
  UTL_queue<int>* q = UTL_queue_create<int>();
  EXPECT_EQ(UTL_queue_pop(q, 0), nullptr);
  UTL_queue_push(q, &a);
  UTL_queue_push(q, &b);
  UTL_queue_push(q, &c);
  EXPECT_EQ(UTL_queue_pop(q, 0), &a);
  EXPECT_EQ(UTL_queue_pop(q, -1), &b);
  EXPECT_EQ(UTL_queue_pop(q, 5), &c);

  UTL_queue_push(q, &a);
  int* front[] = {&d, &e};
  // Passing true puts the range at the front in its given order, so d and e come before a; false
  // appends.
  UTL_queue_push_range(q, front, 2, true);
  int* back[] = {&b, &c};
  UTL_queue_push_range(q, back, 2, false);
  int* expect[] = {&d, &e, &a, &b, &c};
  for (int* want : expect) EXPECT_EQ(UTL_queue_pop(q, 0), want);
  EXPECT_EQ(UTL_queue_pop(q, 0), nullptr);

  // A null item is stored like any other; pop cannot tell it from an empty queue, but take returns
  // true with a null item.
  UTL_queue_push<int>(q, nullptr);
  int* item = &a;
  EXPECT_TRUE(UTL_queue_take(q, &item, -1));
  EXPECT_EQ(item, nullptr);
  // The queue is empty now, so a polling take fails.
  EXPECT_FALSE(UTL_queue_take(q, &item, 0));
  UTL_queue_destroy(q);
}

TEST(UtlQueue, PopWithoutLimitBlocksUntilAPush) {
  int a = 7;
  UTL_queue<int>* q = UTL_queue_create<int>();
  std::atomic<int*> got{nullptr};
  std::atomic<int> done{0};
  std::thread popper([&] {
    got = UTL_queue_pop(q, -1);
    done = 1;
  });
  // After 30 ms with nothing pushed, the popper without limit must still be waiting.
  os_sleep_ms(30);
  EXPECT_EQ(done.load(), 0);
  UTL_queue_push(q, &a);
  popper.join();
  EXPECT_EQ(got.load(), &a);
  UTL_queue_destroy(q);
}

TEST(UtlQueue, DestroyingAQueueLeavesItsItemsAlone) {
  auto* q = UTL_queue_create<std::string>();
  std::string s = "still here";
  // The same object is pushed twice; destroying the queue must leave it alone, or it would be
  // destroyed twice.
  UTL_queue_push(q, &s);
  UTL_queue_push(q, &s);
  UTL_queue_destroy(q);
  EXPECT_EQ(s, "still here");
  // Destroying a null queue is accepted.
  UTL_queue_destroy<int>(nullptr);
}

// Producers and consumers with every kind of time-out; null stop messages end
// the blocking consumers. Every item arrives exactly once.
TEST(UtlQueue, ContentionDeliversEveryItemOnce) {
  testing::internal::CaptureStdout();
  // 4 producers of 2000 give 8000 items, each with its own address in values.
  const int producers = 4, per = 2000;
  std::vector<int> values(producers * per);
  // Each received pointer is mapped back to its index by subtracting values.data(), so a repeated
  // delivery shows as a count above 1.
  std::vector<std::atomic<int>> seen(values.size());
  UTL_queue<int>* q = UTL_queue_create<int>();
  std::atomic<int> received{0};
  std::atomic<bool> producing{true};

  auto consume = [&](int timeout) {
    for (;;) {
      int* item = nullptr;
      bool got = UTL_queue_take(q, &item, timeout);
      if (got && !item) return;  // stop message
      if (got) {
        seen[item - values.data()]++;
        ++received;
      } else if (!producing && timeout == 0 && received.load() == static_cast<int>(values.size())) {
        return;
      }
    }
  };
  std::vector<std::thread> consumers;
  consumers.emplace_back(consume, -1);
  consumers.emplace_back(consume, -1);
  consumers.emplace_back(consume, 3);
  consumers.emplace_back(consume, 0);
  std::vector<std::thread> pushers;
  for (int p = 0; p < producers; ++p)
    pushers.emplace_back([&, p] {
      for (int k = 0; k < per; ++k) {
        int* item = &values[p * per + k];
        // Every 50th item goes through push_range, to the front when k is a multiple of 100 and to
        // the back otherwise; front insertion reorders items but must not lose any.
        if (k % 50 == 0) {
          int* two[] = {item};
          UTL_queue_push_range(q, two, 1, k % 100 == 0);
        } else {
          UTL_queue_push(q, item);
        }
      }
    });
  for (auto& t : pushers) t.join();
  producing = false;
  while (received.load() < static_cast<int>(values.size())) os_sleep_ms(1);
  // Four null stops cover the two blocking consumers and the 3 ms one; the polling consumer may
  // already have left, leaving one stop behind.
  int* stops[] = {nullptr, nullptr, nullptr, nullptr};
  UTL_queue_push_range(q, stops, 4, false);
  for (auto& t : consumers) t.join();
  testing::internal::GetCapturedStdout();
  for (auto& n : seen) EXPECT_EQ(n.load(), 1);
  UTL_queue_destroy(q);  // up to one stop message left behind
}

// --- [Run-loop queue] --------------------------------------------------------
TEST(UtlRunloop, WarnsOnlyWhenSomethingWasLeft) {
  // runloop_init sets the global runloop queue; cleanup of an empty queue prints nothing and nulls
  // it.
  runloop_init();
  ASSERT_NE(runloop, nullptr);
  testing::internal::CaptureStdout();
  runloop_cleanup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(runloop, nullptr);

  runloop_init();
  std::string item = "work";
  UTL_queue_push<void>(runloop, &item);
  UTL_queue_push<void>(runloop, &item);
  testing::internal::CaptureStdout();
  runloop_cleanup();
  // Cleanup prints the warning once, however many items remain, and leaves the items themselves
  // alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: runloop not empty.\n");
  EXPECT_EQ(item, "work");
  EXPECT_EQ(runloop, nullptr);
}

}  // namespace
