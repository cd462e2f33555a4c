// OpenGL windows and contexts over GLFW.
//
//   Start, stop and errors
//   Windows
//   Current context, swap, lookups
//   Loader contexts
#include "os/os_gl.h"
#include "os/os_gl_hints.h"

#include "os/os_window.h"

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// --- [Start, stop and errors] ------------------------------------------------
namespace {
// Guards g_last_error, because GLFW calls on_glfw_error on whichever thread made the failing call,
// and loader threads make contexts current too.
std::mutex g_err_lock;
std::string g_last_error;
// Read by os_wake on any thread.
std::atomic<bool> g_inited{false};
// Each failed glfwInit but the last is followed by a 50 ms sleep, so ten attempts wait at most
// nine times, about 450 ms, before giving up.
constexpr int k_init_attempts = 10;

// Only the latest message is kept; a null text leaves the message ending in ": ".
void on_glfw_error(int code, const char* text) {
  std::lock_guard<std::mutex> lk(g_err_lock);
  g_last_error = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

GLFWwindow* as_glfw(os_gl_window w) { return static_cast<GLFWwindow*>(w); }
}  // namespace

bool os_gl_init() {
  // In replay mode GLFW is never started, yet success is reported; g_inited stays false, so the
  // GLFW-backed calls below do nothing.
  if (g_inited || os_window_replay_state()) return true;
  // Mesa's software rasterizer starts a thread per core, and every frame
  // wakes them all: for a window this small two draw as fast, and the cores
  // stay with the extraction. A value the user set stands.
  setenv("LP_NUM_THREADS", "2", 0);
  // Set before glfwInit, so a failing init leaves its reason in os_gl_last_error.
  glfwSetErrorCallback(on_glfw_error);
  for (int attempt = 1; !glfwInit(); ++attempt) {
    // An X server whose last client has just left resets itself and turns
    // connections away for a moment; without a display there is no point.
    const char* display = std::getenv("DISPLAY");
    if (attempt >= k_init_attempts || !display || !*display) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Set only once glfwInit succeeds; os_gl_terminate clears it, so a later os_gl_init starts GLFW
  // again.
  g_inited = true;
  return true;
}

bool os_gl_is_inited() { return g_inited; }

void os_gl_terminate() {
  if (!g_inited) return;
  // Display modes, windows and loader contexts go while GLFW still runs; after glfwTerminate their
  // handles are no longer valid.
  os_restore_all_display_modes();
  os_window_release_all();
  os_gl_release_loader_contexts();
  glfwTerminate();
  g_inited = false;
}

std::string os_gl_last_error() {
  std::lock_guard<std::mutex> lk(g_err_lock);
  return g_last_error;
}

// --- [Windows] ---------------------------------------------------------------
void os_gl_context_hints() {
  // Resets every hint first, so visibility, samples or position hints from an earlier window never
  // carry over.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  // Version 1.0 with any profile asks for the compatibility context, so the
  // fixed-function calls of the system stay available.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
}

os_gl_window os_gl_create_window(const os_gl_window_desc& d) {
  if (!os_gl_init()) return nullptr;
  os_gl_context_hints();
  glfwWindowHint(GLFW_VISIBLE, d.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, d.decorated ? GLFW_TRUE : GLFW_FALSE);
  // A negative sample count becomes 0, no multisampling.
  glfwWindowHint(GLFW_SAMPLES, d.samples > 0 ? d.samples : 0);
  glfwWindowHint(GLFW_DEPTH_BITS, d.depth_bits);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  // Sizes below 1 become 1, since GLFW refuses a zero or negative size.
  GLFWwindow* w = glfwCreateWindow(std::max(1, d.width), std::max(1, d.height),
                                   d.title ? d.title : "", nullptr, as_glfw(d.share));
  if (!w) return nullptr;
  // Both coordinates must be non-negative; -1 in either leaves placement to the window manager.
  if (d.x >= 0 && d.y >= 0) glfwSetWindowPos(w, d.x, d.y);
  return w;
}

void os_gl_destroy_window(os_gl_window w) {
  if (!w || !g_inited) return;
  if (glfwGetCurrentContext() == as_glfw(w)) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(as_glfw(w));
}

int os_gl_window_samples(os_gl_window w) {
  if (!w || !g_inited) return 0;
  // GL_SAMPLES answers for the current context, so the window's context is made current for the
  // query and the previous one restored after.
  GLFWwindow* prev = glfwGetCurrentContext();
  if (prev != as_glfw(w)) glfwMakeContextCurrent(as_glfw(w));
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  if (prev != as_glfw(w)) glfwMakeContextCurrent(prev);
  return samples;
}

void os_gl_window_size(os_gl_window w, int& width, int& height) {
  width = height = 0;
  if (w) glfwGetFramebufferSize(as_glfw(w), &width, &height);
}

bool os_gl_primary_mode(int& width, int& height, int& bits, int& refresh) {
  width = height = bits = refresh = 0;
  const std::vector<os_monitor> mons = os_enum_monitors();
  os_display_mode mode;
  // The first monitor listed stands for the primary one; no monitors or no mode gives false with
  // all four outputs 0.
  if (mons.empty() || !os_current_display_mode(mons[0].name, mode)) return false;
  width = mode.width;
  height = mode.height;
  bits = mode.bits;
  refresh = mode.refresh;
  return true;
}

// --- [Current context, swap, lookups] ----------------------------------------
namespace {
// In replay mode the current window is tracked here instead of by GLFW, so os_gl_current returns
// what os_gl_make_current was last given.
os_gl_window g_replay_current = nullptr;
}

bool os_gl_make_current(os_gl_window w) {
  if (os_replay* r = os_window_replay_state()) {
    r->calls.push_back(w ? "make_current" : "make_current none");
    g_replay_current = w;
    return true;
  }
  // Without GLFW only releasing (null) counts as success.
  if (!g_inited) return w == nullptr;
  glfwMakeContextCurrent(as_glfw(w));
  // glfwMakeContextCurrent returns nothing, so success is read back from the current context.
  return glfwGetCurrentContext() == as_glfw(w);
}

os_gl_window os_gl_current() {
  if (os_window_replay_state()) return g_replay_current;
  return g_inited ? glfwGetCurrentContext() : nullptr; }

void os_gl_swap(os_gl_window w) {
  if (os_replay* r = os_window_replay_state()) {
    if (w) r->calls.push_back("swap");
    return;
  }
  if (w && g_inited) glfwSwapBuffers(as_glfw(w));
}

bool os_gl_copy_to_window(os_gl_window w, int x, int y, int width, int height) {
  if (os_window_replay_state() || !w || !g_inited || width <= 0 || height <= 0) return false;
  using copy_fn = void (*)(Display*, GLXDrawable, int, int, int, int);
  // Looked up once a context is current: the extension is the driver's.
  static copy_fn copy = nullptr;
  // looked stays false until a context is current, so the lookup waits for one; after that, a
  // missing extension leaves copy null and every call returns false.
  static bool looked = false;
  if (!looked) {
    if (!glfwGetCurrentContext()) return false;
    looked = true;
    if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
      copy = reinterpret_cast<copy_fn>(glfwGetProcAddress("glXCopySubBufferMESA"));
  }
  Display* display = glfwGetX11Display();
  GLXWindow drawable = glfwGetGLXWindow(as_glfw(w));
  if (!copy || !display || !drawable) return false;
  // A box past the window's edge is an X error, which ends the program.
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(as_glfw(w), &fw, &fh);
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, fw), y1 = std::min(y + height, fh);
  if (x1 <= x0 || y1 <= y0) return true;
  copy(display, drawable, x0, y0, x1 - x0, y1 - y0);
  return true;
}

void os_gl_swap_interval(int interval) {
  if (os_replay* r = os_window_replay_state()) {
    r->swap_interval = interval;
    r->calls.push_back("swap_interval " + std::to_string(interval));
    return;
  }
  // Swap interval applies to the current context, so without one the call is dropped.
  if (g_inited && glfwGetCurrentContext()) glfwSwapInterval(interval);
}

bool os_gl_extension_supported(const char* name) {
  return name && g_inited && glfwGetCurrentContext() && glfwExtensionSupported(name) == GLFW_TRUE;
}

void* os_gl_get_proc_address(const char* name) {
  if (!name || !g_inited || !glfwGetCurrentContext()) return nullptr;
  return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

// --- [Loader contexts] -------------------------------------------------------
namespace {
std::mutex g_loader_lock;
std::vector<GLFWwindow*> g_loader_ready;     // made, not taken
std::vector<GLFWwindow*> g_loader_returned;  // handed back, to destroy
os_gl_window g_loader_share = nullptr;       // the window the ready ones share with
int g_loader_make_error = 0;                 // GLFW's code when one could not be made

// The calling thread's last GLFW error code, or the fallback.
int glfw_error_or(int fallback) {
  // glfwGetError also clears the thread's code, which is why callers clear it with
  // glfwGetError(nullptr) just before the call they check.
  const int code = glfwGetError(nullptr);
  return code != GLFW_NO_ERROR ? code : fallback;
}
}  // namespace

// A count of 0 or less makes nothing and returns how many already stand ready.
int os_gl_prepare_loader_contexts(os_gl_window main_window, int count) {
  if (!main_window) return 0;
  for (int i = 0; i < count; ++i) {
    os_gl_window_desc d;
    d.width = d.height = 1;
    d.visible = false;
    d.decorated = false;
    d.title = "V-System loader";
    d.share = main_window;
    // The caller's current context is restored after each creation, whatever creation left
    // current.
    GLFWwindow* prev = glfwGetCurrentContext();
    glfwGetError(nullptr);
    os_gl_window w = os_gl_create_window(d);
    // The error code is read before glfwMakeContextCurrent, which could replace it; ENODEV stands
    // in when GLFW reported none.
    const int code = w ? 0 : glfw_error_or(ENODEV);
    glfwMakeContextCurrent(prev);
    std::lock_guard<std::mutex> lk(g_loader_lock);
    if (!w) {
      // The first failure stops the loop and is remembered for os_gl_take_loader_for; windows made
      // before it stay ready.
      g_loader_make_error = code;
      break;
    }
    // Ready windows made for a different main window move to the returned list, for the main
    // thread to destroy.
    if (g_loader_share != main_window) {
      // Those made for another main window share nothing with this one.
      g_loader_returned.insert(g_loader_returned.end(), g_loader_ready.begin(), g_loader_ready.end());
      g_loader_ready.clear();
      g_loader_share = main_window;
    }
    g_loader_ready.push_back(as_glfw(w));
  }
  // Counts every ready window, those from earlier calls for the same main window included.
  std::lock_guard<std::mutex> lk(g_loader_lock);
  return static_cast<int>(g_loader_ready.size());
}

os_gl_window os_gl_take_loader_context() {
  GLFWwindow* w = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_loader_lock);
    // Takes the most recently made window; unlike os_gl_take_loader_for, it does not check which
    // main window it shares with.
    if (g_loader_ready.empty()) return nullptr;
    w = g_loader_ready.back();
    g_loader_ready.pop_back();
  }
  glfwMakeContextCurrent(w);
  // A window that cannot be made current is not destroyed here but handed back, since destruction
  // happens in os_gl_release_loader_contexts on the main thread.
  if (glfwGetCurrentContext() != w) {
    std::lock_guard<std::mutex> lk(g_loader_lock);
    g_loader_returned.push_back(w);
    return nullptr;
  }
  return w;
}

int os_gl_take_loader_for(os_gl_window main_window, int* error) {
  int unused = 0;
  // The error pointer is optional; without it the code goes to a local.
  int& err = error ? *error : unused;
  err = 0;
  if (!main_window || !g_inited) {
    err = EBADF;
    return os_loader_no_dc;
  }
  GLFWwindow* w = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_loader_lock);
    if (g_loader_ready.empty()) {
      // An empty list after a failed creation reports no_format with GLFW's code; empty without
      // one (all taken or none prepared) is no_context with EAGAIN.
      err = g_loader_make_error ? g_loader_make_error : EAGAIN;
      return g_loader_make_error ? os_loader_no_format : os_loader_no_context;
    }
    // On a share mismatch the window stays in the ready list.
    if (g_loader_share != main_window) {
      err = EINVAL;
      return os_loader_no_share;
    }
    w = g_loader_ready.back();
    g_loader_ready.pop_back();
  }
  glfwGetError(nullptr);
  glfwMakeContextCurrent(w);
  if (glfwGetCurrentContext() != w) {
    err = glfw_error_or(EINVAL);
    std::lock_guard<std::mutex> lk(g_loader_lock);
    g_loader_returned.push_back(w);
    return os_loader_not_current;
  }
  return os_loader_ok;
}

void os_gl_return_loader_context(os_gl_window w) {
  if (!w) return;
  // Released only when current on this thread; the window then waits in the returned list.
  if (glfwGetCurrentContext() == as_glfw(w)) glfwMakeContextCurrent(nullptr);
  std::lock_guard<std::mutex> lk(g_loader_lock);
  g_loader_returned.push_back(as_glfw(w));
}

void os_gl_release_loader_contexts() {
  std::vector<GLFWwindow*> doomed;
  {
    std::lock_guard<std::mutex> lk(g_loader_lock);
    // Lists are emptied under the lock, but windows are destroyed outside it, so other threads
    // taking or returning contexts are not held up.
    doomed.swap(g_loader_ready);
    doomed.insert(doomed.end(), g_loader_returned.begin(), g_loader_returned.end());
    g_loader_returned.clear();
  }
  for (GLFWwindow* w : doomed) glfwDestroyWindow(w);
  std::lock_guard<std::mutex> lk(g_loader_lock);
  // Clears the remembered creation error so the next preparation starts fresh; g_loader_share is
  // kept.
  g_loader_make_error = 0;
}
