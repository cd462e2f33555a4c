// Recording stand-ins for the shell's and the wizard's services, and helpers.
//
//   Temporary folders and files
//   Child processes
//   The demo mirror
//   The log
// (1, the upward services, live in upcall_stubs.cpp)
#include "test_support.h"

#include "platform/FILE_compress.h"
#include "platform/FILE_globals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <filesystem>


// --- [Temporary folders and files] -------------------------------------------
test_temp_dir::test_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used when set and not empty; mkdtemp replaces the Xs in place and creates the folder
  // with mode 0700.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlx_test_XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // The trailing slash lets callers append relative names directly.
  path_ = templ + "/";
}

test_temp_dir::~test_temp_dir() {
  std::error_code ec;
  // Give every folder its write bit back so the removal cannot be stopped.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Folders reached through symlinks are skipped so chmod stays inside the tree; an error ends
    // the walk, but removal is still tried.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  // Every error lands in ec, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

void test_make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

std::string test_temp_dir::write(const std::string& rel, const std::string& bytes, unsigned mode) const {
  std::string full = path_ + rel;
  // rel may name folders; everything before the last slash is made first, and path_ ending in '/'
  // means a bare name still has one.
  size_t slash = full.rfind('/');
  test_make_dirs(full.substr(0, slash));
  {
    // The inner scope closes the stream before chmod, so a read-only mode such as 0444 is set only
    // after the bytes are written.
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  chmod(full.c_str(), mode);
  return full;
}

std::string test_md5(const std::string& bytes) {
  MD5_context ctx;
  MD5_init(&ctx);
  MD5_update(&ctx, bytes.data(), bytes.size());
  MD5_final(&ctx);
  return MD5_digest_text(ctx);
}

std::string test_read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// --- [Child processes] -------------------------------------------------------
bool test_wait_until(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    // The condition is checked once more at the deadline, so one that became true during the last
    // sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int test_run_unprivileged(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group is dropped before the user, since after setresuid the process could no longer
    // change its groups; when not root, body runs as the current user.
    if (geteuid() == 0 && setresgid(65534, 65534, 65534) != 0) _exit(200);
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(200);
    _exit(body());
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // 201 when a signal ended the child; exit 200 means the drop failed and reads as -1, as does a
  // body that itself returns 200.
  if (!WIFEXITED(st)) return 201;
  if (WEXITSTATUS(st) == 200) return -1;
  return WEXITSTATUS(st);
}

int test_run_child(const std::function<int()>& body, double seconds) {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int status = 99;
    // No exception may leave body in the forked copy of the test process; it exits with 99 then.
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  int st = 0;
  const bool ended = test_wait_until(
      [&] {
        // WNOHANG polls without blocking; an error other than EINTR also ends the wait.
        pid_t r = waitpid(pid, &st, WNOHANG);
        return r == pid || (r < 0 && errno != EINTR);
      },
      seconds);
  // A child still running at the deadline is killed and reaped, so no zombie is left.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // E.g. a child ended by signal 11 gives 139.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

int test_start_program(const std::string& folder, const std::vector<std::string>& args,
                       const std::string& display) {
  pid_t pid = fork();
  // The parent gets the pid at once, or -1 when fork failed; the rest runs only in the child.
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(126);
  setenv("HOME", folder.c_str(), 1);
  // folder ends with '/', so this is its data subfolder.
  setenv("XDG_DATA_HOME", (folder + "data").c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  std::vector<std::string> all = {folder + "volarix-installer"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // 126 means chdir failed, 127 that execv failed; the parent sees either as the exit status.
  _exit(127);
}

void test_end_program(int pid) {
  // WNOHANG answers 0 only while the child runs; a child that has ended is reaped by this call and
  // not killed.
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

int test_run(const std::vector<std::string>& argv, std::string* output) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // stdout and stderr share the one pipe, so output holds both interleaved.
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The write end is closed here so read sees end of file once the child and its own children
  // close theirs.
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // Reading to end of file before waitpid keeps a child that writes more than the pipe holds from
  // blocking forever.
  while ((n = read(pipefd[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = out;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool test_have_program(const std::string& name) {
  // command -v is a shell builtin, hence sh -c; name goes into the command line as it stands.
  return test_run({"sh", "-c", "command -v " + name}) == 0;
}

// --- [The demo mirror] -------------------------------------------------------
#ifndef VLX_SOURCE_DIR
#error "tests are built with VLX_SOURCE_DIR"
#endif

test_demo_mirror::test_demo_mirror(const std::vector<std::string>& extra_args) {
  // dir_ already exists here, as members are built before the constructor body runs.
  product_ = dir_.path() + "product/";
  std::string port_file = dir_.path() + "port";
  std::vector<std::string> argv = {"python3", std::string(VLX_SOURCE_DIR) + "/tools/demo-mirror",
                                   "--generate", product_, "--port-file", port_file, "--lifetime", "300"};
  argv.push_back("--full-speed");
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only stdout goes to /dev/null; stderr stays the test's.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  // Generating the product takes a while on a loaded machine: wait long.
  test_wait_until(
      [&] {
        std::string text = test_read_file(port_file);
        // The port counts once the file holds a nonzero number; atoi gives 0 for text that is not
        // yet a number, which keeps the wait going.
        if (!text.empty()) port_ = std::atoi(text.c_str());
        return port_ != 0;
      },
      120.0);
  if (port_ == 0) {
    // The destructor will not run: a mirror left behind would hold the test
    // runner's output pipe open until its lifetime ends.
    kill(pid_, SIGTERM);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error("the demo mirror did not start");
  }
}

test_demo_mirror::~test_demo_mirror() {
  if (pid_ > 0) {
    // The mirror is reaped, with waits retried on EINTR, before dir_ and its product folder are
    // removed after this body.
    kill(pid_, SIGTERM);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

// --- [The log] ---------------------------------------------------------------
test_log_file::test_log_file() : path_(dir_.path() + "log.txt") { log_stream.open(path_); }
test_log_file::~test_log_file() { log_stream.close(); }
std::string test_log_file::text() const {
  // Flushed first so everything written to log_stream is in the file read back.
  log_stream.flush();
  return test_read_file(path_);
}

os_gl_window test_open_gl_window(int width, int height) {
  // Null both when GL setup fails and when the window cannot be had or made current.
  if (!os_gl_init()) return nullptr;
  os_gl_window_desc d;
  d.width = width;
  d.height = height;
  d.visible = false;
  os_gl_window w = os_gl_create_window(d);
  return w && os_gl_make_current(w) ? w : nullptr;
}
