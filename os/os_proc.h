// Child processes, argv only: nothing here ever goes through a shell. The
// child gets /dev/null as standard input, inherits no descriptor of ours
// beyond 0, 1 and 2, and gets the settings the program was given, not those
// it changed for itself (os_remember_child_settings).
//
//   Child processes
//   Other processes
//   Signals that ask the program to end
#pragma once
#include <string>
#include <vector>

// --- [Child processes] -------------------------------------------------------

// Full path of a program: argv0 itself when it holds a '/', else the first
// executable match on $PATH; "" when there is none.
std::string os_find_program(const std::string& name);

// Starts argv[0] (searched on $PATH) in a session of its own and does not
// wait for it; the process is never left a zombie. Returns 0 once the
// program is running, else the errno of the failure (ENOENT when the program
// cannot be found, or why it could not be executed).
int os_spawn_detached(const std::vector<std::string>& argv);

// Starts argv[0] (searched on $PATH) detached, as os_spawn_detached, and
// watches it for at most wait_ms milliseconds. Returns -1 with errno set when
// it could not be started, its exit status (128 + signal) when it ended
// within the wait, or os_still_running. The caller never blocks longer than
// the wait, and the program is never left a zombie.
enum { os_still_running = 1000 };
int os_spawn_watch(const std::vector<std::string>& argv, int wait_ms);

// Runs argv[0] (searched on $PATH) and waits for it. Standard output (and
// standard error when merge_stderr is set) is collected into output when it
// is given. Returns the exit status (128 + signal when killed), or -1 with
// errno set when the program could not be started (127 is never faked).
int os_run_wait(const std::vector<std::string>& argv, std::string* output = nullptr,
                bool merge_stderr = false);

// True when the path is a regular file with an execute bit.
bool os_is_executable_file(const std::string& path);

// Ends the process at once with the status: no exit handlers, no static
// destructors (worker threads may still be running).
[[noreturn]] void os_exit_now(int status);

// Raises this process's soft limit of open files to the hard one (a long
// server list keeps a socket and a file open per server). Returns the soft
// limit now in force, or -1 when it cannot be read.
long os_raise_open_file_limit();

// Remembers the settings this process was given that it then changes for
// itself alone (the rasterizer's thread count LP_NUM_THREADS, the soft
// limit of open files): every child started here from then on gets them as
// they were. Called first thing at start-up; os_forget_child_settings goes
// back to children getting the settings as they stand.
void os_remember_child_settings();
void os_forget_child_settings();

// --- [Other processes] -------------------------------------------------------
// False only when no process of that id exists any more (one of another
// user counts as alive).
bool os_process_alive(long pid);

// --- [Signals that ask the program to end] -----------------------------------
// From now on SIGTERM, SIGINT and SIGHUP only record themselves and give the
// main thread's wake (os_thread_wake_fd); the program ends on its own time.
void os_catch_quit_signals();
// The last such signal received, or 0.
int os_quit_signal();
