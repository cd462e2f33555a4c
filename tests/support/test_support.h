// Test support: recording stand-ins for the services the shell and the wizard
// own in the program, and small helpers shared by the tests.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/os_window.h"
#include "upcall_stubs.h"

// The engine's, the shared and the recording stand-ins' globals back to
// their values at start. Runs before and after every test by itself; a
// fixture may call it too.
void test_reset_globals();

// A fresh folder under the temporary folder, removed with its contents when
// the object goes away. path() ends with '/'.
class test_temp_dir {
 public:
  test_temp_dir();
  ~test_temp_dir();
  test_temp_dir(const test_temp_dir&) = delete;
  test_temp_dir& operator=(const test_temp_dir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder (parents made); returns its full path.
  std::string write(const std::string& rel, const std::string& bytes, unsigned mode = 0644) const;

 private:
  std::string path_;
};

std::string test_read_file(const std::string& path);
// Calls done() about every millisecond until it answers true or the time is
// up; returns its last answer. Tests wait for a bounded time this way, never
// for a count of polls, so a busy machine does not fail them.
// A hidden window of the given size with its OpenGL context current, or
// null (os_gl_last_error says why) when no context can be had.
os_gl_window test_open_gl_window(int width, int height);
bool test_wait_until(const std::function<bool()>& done, double seconds = 20.0);
// The MD5 signature of some bytes, as 32 lower-case hex digits.
std::string test_md5(const std::string& bytes);
void test_make_dirs(const std::string& path);

// Runs body in a forked child that first drops root (setresuid 65534).
// Returns the child's exit status, or -1 when root could not be dropped
// (the caller then skips). body returns the child's exit status.
int test_run_unprivileged(const std::function<int()>& body);

// Runs body in a forked child (which ends with body's result, 99 when it
// throws); returns the child's exit status, 128 + signal when a signal ended
// it, or -1 when it had not ended within seconds (it is killed then).
int test_run_child(const std::function<int()>& body, double seconds = 60.0);

// Runs a command (argv, no shell); returns the exit status and fills output.
int test_run(const std::vector<std::string>& argv, std::string* output = nullptr);
bool test_have_program(const std::string& name);

// Starts the installer copied into folder (which ends with '/'): it runs
// there, with HOME the folder, XDG_DATA_HOME its "data/", the software
// renderer and, when display is given, that X display. Returns the pid.
int test_start_program(const std::string& folder, const std::vector<std::string>& args,
                       const std::string& display = "");
// Ends a child that is still running (SIGKILL) and reaps it.
void test_end_program(int pid);

// The demo mirror (tools/demo-mirror) as a child process on a free loopback
// port, generating its demo product into a folder of its own; stopped when
// the object goes away.
class test_demo_mirror {
 public:
  explicit test_demo_mirror(const std::vector<std::string>& extra_args = {});
  ~test_demo_mirror();
  test_demo_mirror(const test_demo_mirror&) = delete;
  test_demo_mirror& operator=(const test_demo_mirror&) = delete;
  int port() const { return port_; }
  // The generated product: directory.txt, product/, old_versions/.
  const std::string& product_dir() const { return product_; }

 private:
  test_temp_dir dir_;
  std::string product_;
  int pid_ = -1;
  int port_ = 0;
};

// The log stream opened on a fresh file for as long as the object lives.
class test_log_file {
 public:
  test_log_file();
  ~test_log_file();
  test_log_file(const test_log_file&) = delete;
  test_log_file& operator=(const test_log_file&) = delete;
  const std::string& path() const { return path_; }
  // Everything logged so far.
  std::string text() const;

 private:
  test_temp_dir dir_;
  std::string path_;
};
