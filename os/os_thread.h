// Threads, processor sets and kernel semaphores over pthreads.
//
//   Threads
//   Processors and affinity
//   Kernel semaphores
#pragma once
#include <cstdint>

// --- [Threads] ---------------------------------------------------------------
struct os_thread;
typedef uint32_t (*os_thread_proc)(void* arg);

// Starts proc(arg) on a new joinable thread that runs on every processor the
// process had at start, whatever the creating thread is pinned to. Returns 0
// and the thread in *out, or the error number (and null in *out).
int os_thread_create(os_thread_proc proc, void* arg, os_thread** out);
// Waits for the thread and frees its record; the exit code is what proc
// returned or what the thread passed to os_thread_exit. Returns 0 or the
// error number of the wait (the record is freed all the same).
int os_thread_join(os_thread* t, uint32_t* exit_code);
// Ends the calling thread; its stack is unwound (destructors run) on the way.
[[noreturn]] void os_thread_exit(uint32_t code);

// --- [Processors and affinity] -----------------------------------------------
// Processors the process may run on, as it started.
int os_cpu_count();
// Pins the calling thread to the first processor it may run on. *previous
// gets the thread's earlier mask of processors 0..63 (0 on failure).
// Returns 0 or the error number.
int os_pin_current_thread(uint64_t* previous);
// Mask of processors 0..63 the calling thread may run on now.
uint64_t os_current_thread_mask();

// --- [Kernel semaphores] -----------------------------------------------------
struct os_sem;
os_sem* os_sem_create(unsigned initial);
void os_sem_destroy(os_sem* s);
// One unit up; 0 or the error number.
int os_sem_post(os_sem* s);
// One unit down within timeout_ms (-1: without limit). Interrupted waits are
// resumed. Returns 0 when a unit was taken, ETIMEDOUT, or the error number.
int os_sem_wait(os_sem* s, int timeout_ms);
// Units the kernel object holds now (-1 on failure).
int os_sem_value(os_sem* s);

// A wake any thread can give the main thread's wait without a call into the
// window system: a descriptor the wait watches, which a signal makes
// readable until it is drained. -1 when none could be made.
int os_thread_wake_fd();
// The end the wakes are written to (for a signal handler, which may only write).
int os_thread_wake_write_fd();
void os_thread_wake_signal();  // any thread
void os_thread_wake_drain();   // the thread that waits
