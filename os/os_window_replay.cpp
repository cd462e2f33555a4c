// The window layer's recording backend: windows are tokens, messages come
// from the script of the installed os_replay record, and every call that
// would reach the window system leaves a line in its call log.
//
//   Windows   tokens, the call log, places kept in the records
//   Formats   the granted samples and the announced extensions
//   Messages  the script, waits as log lines
//   Cursor    no layout, cursor calls as log lines, the record's clipboard
//   Table     the backend's entry points
#include "os/os_window_backend.h"

#include <cstdio>
#include <cstring>

// --- [Windows] ---------------------------------------------------------------
namespace {
// The backend's calls, by the names the table takes them under.
struct replay_calls {
  // Stands while this backend is installed.
  static os_replay& script() { return *os_window_replay_state(); }

  static void log_call(const std::string& line) { script().calls.push_back(line); }

  static std::string style_text(uint32_t style) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", style);
    return buf;
  }

  static os_gl_window create(const os_window_create& c, const os_window_rec& rec, const os_pixel_format& pf) {
    os_replay& r = script();
    ++r.creates;
    log_call("create_window " + std::to_string(rec.width) + "x" + std::to_string(rec.height) + " at " +
             std::to_string(c.x) + "," + std::to_string(c.y) + " style=" + style_text(c.style) +
             " samples=" + std::to_string(pf.samples) + (c.share ? " shared" : ""));
    if (r.fail_create_at == r.creates) return nullptr;
    static char tokens[64];
    static int next_token = 0;
    return &tokens[next_token++ % 64];
  }

  static void destroy(os_gl_window) { log_call("destroy_window"); }

  static void show(os_gl_window, int show_command) {
    log_call("show_window " + std::to_string(show_command));
  }

  static void set_style(os_gl_window, uint32_t style) { log_call("set_style " + style_text(style)); }

  static void move(os_gl_window, const os_window_rec& rec) {
    log_call("move_window " + std::to_string(rec.x) + "," + std::to_string(rec.y) + " " +
             std::to_string(rec.width) + "x" + std::to_string(rec.height));
  }

  static void client_size(os_gl_window, const os_window_rec& rec, int& width, int& height) {
    width = rec.width;
    height = rec.height;
  }

  static void position(os_gl_window, const os_window_rec& rec, int& x, int& y) {
    x = rec.x;
    y = rec.y;
  }

  static os_gl_window focus() {
    const auto& windows = os_window_records();
    return windows.empty() ? nullptr : windows.begin()->first;
  }

// --- [Formats] ---------------------------------------------------------------
  static int probe_multisample(const os_pixel_format& pf) {
    log_call("choose_multisample " + std::to_string(pf.samples));
    return script().max_samples >= pf.samples ? pf.samples : 0;
  }

  static int window_samples(os_gl_window, const os_window_rec& rec) {
    os_pixel_format pf;
    os_describe_pixel_format(rec.pixel_format, pf);
    return pf.samples <= script().max_samples ? pf.samples : 0;
  }

  static bool wsi_extension(const char* name) {
    if (!std::strcmp(name, "GLX_ARB_multisample")) return script().multisample_ext;
    if (std::strstr(name, "swap_control")) return script().swap_control_ext;
    return false;
  }

// --- [Messages] --------------------------------------------------------------
  static bool next_message(os_msg& out) {
    os_replay& r = script();
    if (r.script.empty()) return false;
    out = r.script.front();
    r.script.pop_front();
    return true;
  }

  static size_t pending() { return script().script.size(); }

  static void wait_for_events(double) { log_call("wait"); }

  static int wait_input(double, const os_wait_fd*, size_t) {
    if (int r = os_window_wait_outcome()) return r;
    log_call("wait");
    return 0;
  }

  static void wake() {}

// --- [Cursor] ----------------------------------------------------------------
  // Characters come from the US layout.
  static bool layout_chars(unsigned, unsigned&, unsigned&, unsigned&, unsigned&) { return false; }

  static void cursor(int shape) { log_call("set_cursor " + std::to_string(shape)); }

  static void cursor_shown(bool shown) { log_call(shown ? "show_cursor" : "hide_cursor"); }

  static bool set_clipboard(const std::string& utf8) {
    script().clipboard = utf8;
    script().clipboard_has_text = true;
    return true;
  }

  static bool get_clipboard(std::string& out) {
    if (!script().clipboard_has_text) return false;
    out = script().clipboard;
    return true;
  }

  static void release() {}
};
}  // namespace

// --- [Table] -----------------------------------------------------------------
const os_window_backend os_window_replay_backend = os_window_table<replay_calls>();
