// Child processes, argv only.
//
//   Finding a program
//   What children are given
//   The child's side  (async-signal-safe only)
//   Detached start
//   Start, wait and capture
//   Other processes
//   Signals that ask the program to end
#include "os/os_proc.h"
#include "os/os_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

// --- [Finding a program] -----------------------------------------------------
bool os_is_executable_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string os_find_program(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string full = colon > start ? path.substr(start, colon - start) : std::string(".");
    full += '/';
    full += name;
    if (os_is_executable_file(full) && ::access(full.c_str(), X_OK) == 0) return full;
    start = colon + 1;
  }
  return std::string();
}

// --- [What children are given] ----------------------------------------------
namespace {
const char* const own_variables[] = {"LP_NUM_THREADS"};

struct given_settings {
  bool kept = false;
  std::vector<std::string> variables;  // "NAME=value" of those that were set
  bool have_limit = false;
  struct rlimit open_files {};
} g_given;

bool is_own_variable(const char* entry) {
  for (const char* name : own_variables) {
    const size_t n = std::strlen(name);
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
  }
  return false;
}
}  // namespace

void os_remember_child_settings() {
  g_given = given_settings{};
  for (const char* name : own_variables)
    if (const char* value = std::getenv(name)) g_given.variables.push_back(std::string(name) + "=" + value);
  g_given.have_limit = ::getrlimit(RLIMIT_NOFILE, &g_given.open_files) == 0;
  g_given.kept = true;
}

void os_forget_child_settings() { g_given = given_settings{}; }

// --- [The child's side] ------------------------------------------------------
namespace {
struct child_plan {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<char*> envp;  // empty: this process's own
  bool restore_limit = false;
  struct rlimit open_files {};
  int null_fd = -1;
};

// The environment as it stands, but for the variables this process set for
// itself alone, which are as it was given them.
void plan_settings(child_plan& plan) {
  if (!g_given.kept) return;
  for (char** e = environ; e && *e; ++e)
    if (!is_own_variable(*e)) plan.envp.push_back(*e);
  for (std::string& v : g_given.variables) plan.envp.push_back(v.data());
  plan.envp.push_back(nullptr);
  // Only the soft limit was raised; the hard one stays as it now is.
  struct rlimit now {};
  plan.restore_limit = g_given.have_limit && ::getrlimit(RLIMIT_NOFILE, &now) == 0;
  plan.open_files.rlim_max = now.rlim_max;
  plan.open_files.rlim_cur = std::min(g_given.open_files.rlim_cur, now.rlim_max);
}

bool prepare(const std::vector<std::string>& argv, child_plan& plan) {
  if (argv.empty()) {
    errno = EINVAL;
    return false;
  }
  plan.program = os_find_program(argv[0]);
  if (plan.program.empty()) {
    errno = ENOENT;
    return false;
  }
  plan.args = argv;
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  plan_settings(plan);
  plan.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  return true;
}

void close_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (long fd = first; fd < max && static_cast<unsigned long>(fd) <= last; ++fd) ::close(static_cast<int>(fd));
}

// Runs in the forked child: standard input from /dev/null, output to out_fd
// when given, every other descriptor but the error pipe closed, then exec.
// On failure the errno goes down the error pipe.
[[noreturn]] void exec_child(child_plan& plan, int out_fd, bool merge_stderr, int err_fd, bool new_session) {
  int in = plan.null_fd >= 0 ? ::fcntl(plan.null_fd, F_DUPFD, 3) : -1;
  int out = out_fd >= 0 ? ::fcntl(out_fd, F_DUPFD, 3) : -1;
  int err = ::fcntl(err_fd, F_DUPFD_CLOEXEC, 3);
  if (err < 0) err = err_fd;
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    if (merge_stderr) ::dup2(out, 2);
  }
  close_from(3, static_cast<unsigned>(err) - 1);
  close_from(static_cast<unsigned>(err) + 1, UINT_MAX);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (new_session) ::setsid();
  if (plan.restore_limit) ::setrlimit(RLIMIT_NOFILE, &plan.open_files);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.empty() ? environ : plan.envp.data());
  int e = errno;
  ssize_t w = ::write(err, &e, sizeof e);
  (void)w;
  ::_exit(127);
}

// Reads the errno a child sent before exec; 0 when exec closed the pipe.
int read_exec_error(int fd) {
  int e = 0;
  ssize_t n;
  do n = ::read(fd, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

int wait_for(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return st;
}
}  // namespace

// --- [Detached start] --------------------------------------------------------
int os_spawn_detached(const std::vector<std::string>& argv) {
  child_plan plan;
  if (!prepare(argv, plan)) return errno;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(plan.null_fd);
    return e;
  }
  // A middle child starts the program and leaves at once, so the program
  // is adopted by init and never stays a zombie of ours.
  pid_t mid = ::fork();
  if (mid == 0) {
    ::close(pipefd[0]);
    pid_t pid = ::fork();
    if (pid == 0) exec_child(plan, -1, false, pipefd[1], true);
    if (pid < 0) {
      int e = errno;
      ssize_t w = ::write(pipefd[1], &e, sizeof e);
      (void)w;
    }
    ::_exit(0);
  }
  int fork_errno = errno;
  ::close(pipefd[1]);
  if (plan.null_fd >= 0) ::close(plan.null_fd);
  if (mid < 0) {
    ::close(pipefd[0]);
    return fork_errno;
  }
  int e = read_exec_error(pipefd[0]);
  ::close(pipefd[0]);
  wait_for(mid);
  return e;
}

int os_spawn_watch(const std::vector<std::string>& argv, int wait_ms) {
  child_plan plan;
  if (!prepare(argv, plan)) return -1;
  int errpipe[2] = {-1, -1}, statuspipe[2] = {-1, -1};
  if (::pipe2(errpipe, O_CLOEXEC) != 0 || ::pipe2(statuspipe, O_CLOEXEC) != 0) {
    int e = errno;
    for (int fd : {plan.null_fd, errpipe[0], errpipe[1], statuspipe[0]}) {
      if (fd >= 0) ::close(fd);
    }
    errno = e;
    return -1;
  }
  // The middle child starts the program, watches it for the wait and leaves;
  // a program still running then is adopted by init.
  pid_t mid = ::fork();
  if (mid == 0) {
    ::close(errpipe[0]);
    ::close(statuspipe[0]);
    pid_t pid = ::fork();
    if (pid == 0) exec_child(plan, -1, false, errpipe[1], true);
    if (pid < 0) {
      int e = errno;
      ssize_t w = ::write(errpipe[1], &e, sizeof e);
      (void)w;
      ::_exit(0);
    }
    ::close(errpipe[1]);
    int result = os_still_running;
    for (int waited = 0; waited <= wait_ms; waited += 10) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        result = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        break;
      }
      struct timespec ten_ms = {0, 10 * 1000 * 1000};
      ::nanosleep(&ten_ms, nullptr);
    }
    ssize_t w = ::write(statuspipe[1], &result, sizeof result);
    (void)w;
    ::_exit(0);
  }
  int fork_errno = errno;
  ::close(errpipe[1]);
  ::close(statuspipe[1]);
  if (plan.null_fd >= 0) ::close(plan.null_fd);
  if (mid < 0) {
    ::close(errpipe[0]);
    ::close(statuspipe[0]);
    errno = fork_errno;
    return -1;
  }
  int e = read_exec_error(errpipe[0]);
  ::close(errpipe[0]);
  int result = os_still_running;
  ssize_t n;
  do n = ::read(statuspipe[0], &result, sizeof result);
  while (n < 0 && errno == EINTR);
  ::close(statuspipe[0]);
  wait_for(mid);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return n == static_cast<ssize_t>(sizeof result) ? result : os_still_running;
}

// --- [Start, wait and capture] -----------------------------------------------
int os_run_wait(const std::vector<std::string>& argv, std::string* output, bool merge_stderr) {
  child_plan plan;
  if (!prepare(argv, plan)) return -1;
  int errpipe[2] = {-1, -1};
  int outpipe[2] = {-1, -1};
  if (::pipe2(errpipe, O_CLOEXEC) != 0 || (output && ::pipe2(outpipe, O_CLOEXEC) != 0)) {
    int e = errno;
    for (int fd : {plan.null_fd, errpipe[0], errpipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    errno = e;
    return -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(errpipe[0]);
    if (outpipe[0] >= 0) ::close(outpipe[0]);
    exec_child(plan, outpipe[1], merge_stderr, errpipe[1], false);
  }
  int fork_errno = errno;
  ::close(errpipe[1]);
  if (outpipe[1] >= 0) ::close(outpipe[1]);
  if (plan.null_fd >= 0) ::close(plan.null_fd);
  if (pid < 0) {
    ::close(errpipe[0]);
    if (outpipe[0] >= 0) ::close(outpipe[0]);
    errno = fork_errno;
    return -1;
  }
  int e = read_exec_error(errpipe[0]);
  ::close(errpipe[0]);
  if (output) {
    output->clear();
    char buf[4096];
    while (true) {
      ssize_t n = ::read(outpipe[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output->append(buf, static_cast<size_t>(n));
    }
    ::close(outpipe[0]);
  }
  int st = wait_for(pid);
  if (e != 0) {
    errno = e;
    return -1;
  }
  if (st < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

void os_exit_now(int status) { _exit(status); }

long os_raise_open_file_limit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
  if (rl.rlim_cur != rl.rlim_max) {
    struct rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  return rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > static_cast<rlim_t>(LONG_MAX)
             ? LONG_MAX
             : static_cast<long>(rl.rlim_cur);
}

// --- [Other processes] -------------------------------------------------------
bool os_process_alive(long pid) {
  if (pid <= 0) return true;  // no process to ask about: never taken as gone
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// --- [Signals that ask the program to end] -----------------------------------
namespace {
volatile sig_atomic_t g_quit_signal = 0;
int g_wake_write_fd = -1;

void on_quit_signal(int sig) {
  const int saved = errno;
  g_quit_signal = sig;
  const char byte = 1;
  if (g_wake_write_fd >= 0) (void)!::write(g_wake_write_fd, &byte, 1);
  errno = saved;
}
}  // namespace

void os_catch_quit_signals() {
  // The pipe must stand before a handler could want it.
  g_wake_write_fd = os_thread_wake_write_fd();
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int os_quit_signal() { return g_quit_signal; }
