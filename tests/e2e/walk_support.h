// Whole-program walks: a private X server, the demo mirror, the program in a
// folder of its own, its trace read line by line, and real clicks.
//
//   Child processes
//   The X server and the screen
//   The demo mirror
//   The program and its trace
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "own_x.h"

namespace walk {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using seconds = std::chrono::duration<double>;

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The top-level window of a process, by its _NET_WM_PID; 0 when none.
// Other programs' windows may go while they are looked at (a shared
// display): their errors are passed over instead of ending the test.
inline Window window_of_pid(Display* display, pid_t owner) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  struct restore {
    Display* d;
    XErrorHandler h;
    ~restore() {
      XSync(d, False);
      XSetErrorHandler(h);
    }
  } restore_handler{display, previous};
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display), parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == owner)
      found = kids[i];
    if (data) XFree(data);
  }
  if (kids) XFree(kids);
  return found;
}

// What a window manager sends when the user closes the window.
inline void send_delete(Display* display, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, w, False, NoEventMask, &e);
  XFlush(display);
}

// Calls test() until it holds or the time is up; the last answer.
inline bool wait_until(const std::function<bool()>& test, double limit_s) {
  const auto end = clock_type::now() + seconds(limit_s);
  for (;;) {
    if (test()) return true;
    if (clock_type::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// --- [Child processes] -------------------------------------------------------
// Starts argv with extra environment; standard output and error go to out
// (or nowhere). keep_fd stays open in the child.
inline pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const fs::path& out = "/dev/null", const fs::path& cwd = {}, int keep_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  for (int i = 3; i < 256; ++i)
    if (i != keep_fd) close(i);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The exit status (128 + signal for a signal), or -1 when it did not end in time.
inline int wait_exit(pid_t& pid, double limit_s) {
  int code = -1;
  wait_until(
      [&] {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit_s);
  return code;
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Standard output of argv, run to its end.
inline std::string capture(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  char name[] = "/tmp/vlx-walk-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  pid_t pid = spawn(args, env, name);
  wait_exit(pid, 30);
  stop(pid);
  std::string out = read_file(name);
  unlink(name);
  return out;
}

// --- [The X server and the screen] -------------------------------------------
// One X server per walk, so walks running side by side never click into
// each other's windows.
struct x_server {
  test_own_x server;
  std::string display_name = server.display;
  Display* display = display_name.empty() ? nullptr : XOpenDisplay(display_name.c_str());

  ~x_server() {
    if (display) XCloseDisplay(display);
  }

  // The program's window sits at the screen's top-left; UI point (x, y) is
  // pixel (x, 600 - y). Clicks are given in pixels.
  void click(int x, int y) const {
    capture({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}, {{"DISPLAY", display_name}});
  }
  // Red, green and blue of one screen pixel.
  std::array<int, 3> pixel(int x, int y) const {
    XImage* img = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {-1, -1, -1};
    unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
  }
  // A modal box draws the dark backdrop over the whole window: the sky at
  // the top of the wizard turns grey.
  bool modal_shown() const {
    auto p = pixel(400, 30);
    return p[2] < 120 && p[2] - p[0] < 40;
  }
  // The top-level window of a process, by its _NET_WM_PID; 0 when none.
  Window window_of(pid_t owner) const { return window_of_pid(display, owner); }
  // What a window manager sends when the user closes the window; false
  // when the process has no window.
  bool send_close(pid_t owner) const {
    Window w = window_of(owner);
    if (!w) return false;
    send_delete(display, w);
    return true;
  }
  void screenshot(const fs::path& to) const {
    capture({"import", "-window", "root", "-crop", "800x600+0+0", to.string()}, {{"DISPLAY", display_name}});
  }
};

// --- [The demo mirror] -------------------------------------------------------
struct mirror {
  pid_t pid = -1;
  int port = 0;
  fs::path product;  // directory.txt and product/

  // A product already in dir/mirror (a test made and changed it) is served
  // as it stands; otherwise the demo product is generated there.
  // full_speed false: every mirror at its own capped rate.
  mirror(const fs::path& dir, const std::vector<std::string>& extra, bool full_speed = true) {
    product = dir / "mirror";
    const char* mode = fs::exists(product / "directory.txt") ? "--product" : "--generate";
    std::vector<std::string> args = {VLX_SOURCE_DIR "/tools/demo-mirror",
                                     mode,
                                     product.string(),
                                     "--port-file",
                                     (dir / "port").string(),
                                     "--lifetime",
                                     "300"};
    if (full_speed) args.push_back("--full-speed");
    args.insert(args.end(), extra.begin(), extra.end());
    pid = spawn(args, {}, dir / "mirror.log");
    wait_until([&] { return fs::exists(dir / "port"); }, 120);  // generation is slow on a loaded machine
    port = std::atoi(read_file(dir / "port").c_str());
  }
  ~mirror() { stop(pid); }

  // The newest version of every file an install for the platform takes, by
  // path: its MD5. Gone files, other platforms and scenery tiles are left out.
  std::map<std::string, std::string> wanted(int platform) const {
    std::map<std::string, std::pair<int, std::string>> newest;
    std::istringstream in(read_file(product / "directory.txt"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string kw, disk, plat, flags, kb_dl, kb_inst, sig, path;
      if (!(f >> kw >> disk >> plat >> flags >> kb_dl >> kb_inst >> sig) || kw != "FILE") continue;
      std::getline(f >> std::ws, path);
      newest[path] = {std::atoi(plat.c_str()), sig};
    }
    std::map<std::string, std::string> out;
    for (const auto& [path, v] : newest)
      if (v.second != "GONE" && (v.first == 0 || v.first == platform) && path.find("Earth Orbit Textures") == std::string::npos &&
          !path.starts_with("Global Scenery/"))
        out[path] = v.second;
    return out;
  }
};

// --- [The program and its trace] ---------------------------------------------
// A field of one trace line: the text of a JSON string, or the digits of a
// number.
inline std::string field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  std::string out;
  if (line[at] != '"') {
    while (at < line.size() && line[at] != ',' && line[at] != '}') out += line[at++];
    return out;
  }
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\' || at + 1 >= line.size()) {
      out += line[at];
      continue;
    }
    char c = line[++at];
    if (c == 'u' && at + 4 < line.size()) {
      out += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
      out += c;
    }
  }
  return out;
}

struct program {
  fs::path dir;
  pid_t pid = -1;
  int status = -1;
  std::string install_name = "Volarix 10 Demo";

  // launcher: words put before the program's own (a wrapper that execs it).
  program(const fs::path& run_dir, const x_server& x, const mirror& m, const std::vector<std::string>& extra,
          const std::vector<std::string>& launcher = {})
      : dir(run_dir) {
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "home" / "Desktop");
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "tmp");
    fs::copy_file(VLX_PROGRAM, dir / "app" / "volarix-installer");
    // The browser: records what it was asked to open.
    const fs::path opener = dir / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir / "opened.txt").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    const std::string port = std::to_string(m.port);
    std::vector<std::string> args = launcher;
    args.insert(args.end(), {(dir / "app" / "volarix-installer").string(), "--pref:_proxy_host=127.0.0.1",
                             "--pref:_proxy_port=" + port, "--pref:_proxy_port_int=" + port});
    args.insert(args.end(), extra.begin(), extra.end());
    const char* path = std::getenv("PATH");
    pid = spawn(args,
                {{"DISPLAY", x.display_name},
                 {"HOME", (dir / "home").string()},
                 {"XDG_DATA_HOME", (dir / "data").string()},
                 {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
                 {"VLX_TRACE", (dir / "trace.jsonl").string()},
                 {"TMPDIR", (dir / "tmp").string()},
                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                 {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}},
                dir / "stdout.txt", dir / "app");
  }
  ~program() { stop(pid); }

  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir / "trace.jsonl"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The first trace line after line `from` on the page whose buttons hold
  // every letter of `buttons`; waits at most limit_s.
  std::optional<std::string> wait_page(const std::string& page, const std::string& buttons = "", size_t from = 0,
                                       double limit_s = 30) const {
    std::optional<std::string> found;
    wait_until(
        [&] {
          auto lines = trace();
          for (size_t i = from; i < lines.size(); ++i) {
            if (field(lines[i], "page") != page) continue;
            std::string b = field(lines[i], "buttons");
            b = b.substr(0, b.find('|'));
            bool all = true;
            for (char c : buttons) all = all && b.find(c) != std::string::npos;
            if (all) {
              found = lines[i];
              return true;
            }
          }
          return false;
        },
        limit_s);
    return found;
  }
  int finish(double limit_s = 30) {
    if (pid > 0) status = wait_exit(pid, limit_s);
    return status;
  }

  // What the run left in its temporary folder (its download folder lives
  // there while it runs).
  std::vector<std::string> temp_left() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
      left.push_back(fs::relative(e.path(), dir / "tmp").string());
    return left;
  }
  fs::path log_file() const { return dir / "app" / "Volarix Installer Log.txt"; }
  // Where the run stands, for a failed wait to explain itself: its last
  // page, text and buttons, whether a box covers it, the end of its log; a
  // picture of its screen beside the trace.
  std::string last_seen(const x_server& screen) const {
    const auto lines = trace();
    const std::string t = lines.empty() ? "" : lines.back();
    std::vector<std::string> log;
    std::istringstream in(read_file(log_file()));
    for (std::string l; std::getline(in, l);) log.push_back(l);
    std::string out = dir.string() + ": page " + field(t, "page") + ", buttons \"" + field(t, "buttons") +
                      "\"" + (screen.modal_shown() ? ", a box open" : "") + ", text \"" + field(t, "text") +
                      "\"; log ends:";
    for (size_t i = log.size() > 6 ? log.size() - 6 : 0; i < log.size(); ++i) out += "\n  " + log[i];
    screen.screenshot(dir / "screen.png");
    return out + "\n";
  }
  fs::path prefs_file() const { return dir / "data" / "Volarix Installer.prf"; }
  fs::path installs_file() const { return dir / "data" / "volarix_install_10.txt"; }
  fs::path install_folder() const { return dir / "home" / "Desktop" / install_name; }
};

}  // namespace walk
