// The window procedure, the frame routine and the frame timing.
//
//   Messages and state
//   Window procedure
//   Press, release and close spots
//   The frame
//   Frame timing
#include "ui/hl_event.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "os/os_proc.h"
#include "os/os_socket.h"
#include "os/os_thread.h"
#include "graphics/OGL_colors.h"
#include "graphics/OGL_back_tex.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_view.h"
#include "graphics/OGL_window.h"
#include "graphics/TEX_obj.h"
#include "graphics/qtim.h"
#include "graphics/tman.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_clock.h"
#include "platform/services.h"
#include "ui/hl_alert.h"
#include "ui/hl_boxes.h"
#include "ui/butn.h"
#include "ui/butn_field.h"
#include "ui/hl_cursor.h"
#include "ui/hl_keys.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"

// --- [Messages and state] ----------------------------------------------------
namespace {
hl_page_services g_page;
// Wheel movement below one notch, kept for the next message.
int wheel_remainder = 0;
}  // namespace

int hl_pump_started = 0;

void hl_set_page_services(const hl_page_services& s) { g_page = s; }
const hl_page_services& hl_get_page_services() { return g_page; }

bool hl_is_system_key(const os_msg& msg, bool control_down) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
  if (msg.wparam == VK_F1 + 9) return true;  // F10
  const bool alt = (static_cast<uintptr_t>(msg.lparam) >> 29) & 1;
  return alt && !control_down;
}

// --- [Window procedure] ------------------------------------------------------
void hl_mouse_position(int x, int y, float& out_x, float& out_y) {
  float scale = OGL_screen.ui_scale > 0 ? OGL_screen.ui_scale : 1.0f;
  out_x = static_cast<float>(x) / scale;
  out_y = static_cast<float>(OGL_screen.client_height - y) / scale;
}

namespace {
// The signed 16-bit halves of a position parameter.
int low_word(intptr_t l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
int high_word(intptr_t l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }

void mouse_move(os_gl_window window, intptr_t lparam) {
  float x, y;
  hl_mouse_position(low_word(lparam), high_word(lparam), x, y);
  os_gl_window second = OGL_window.handle[1];
  if (second && window == second && OGL_set_window_count(-1) == 2) {
    ui_box.last_move_box = 0;
    const float scale = OGL_screen.ui_scale > 0 ? OGL_screen.ui_scale : 1.0f;
    x += static_cast<float>(OGL_screen.client_width) / scale;
  } else {
    ui_box.last_move_box = ui_box.id;
    x -= ui_box.offset_x;
    y -= ui_box.offset_y;
  }
  ui_state.mouse_x = x;
  ui_state.mouse_y = y;
}
}  // namespace

intptr_t hl_window_proc(os_gl_window window, unsigned message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WM_CREATE:
      window_ready = 1;
      break;
    case WM_PAINT:
      // Before the interface stands there is no box to apply (and no atlas).
      if (gl_interface_up) set_ui_box(ui_box.id);
      break;
    case WM_CLOSE:
      if (!g_page.close || !g_page.close()) quit_requested = 1;
      break;
    case WM_SETCURSOR:
      if (ui_state.cursor_shape == 0) os_set_cursor(os_cursor_arrow);
      break;
    case WM_KEYDOWN:
      key_handler.key_message({window, message, wparam, lparam});
      ui_state.key_went_down = 1;
      ui_state.key_held = 1;
      break;
    case WM_KEYUP:
      ui_state.key_held = 0;
      key_handler.key_message({window, message, wparam, lparam});
      break;
    case WM_MOUSEMOVE:
      mouse_move(window, lparam);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      ui_state.right_button = message == WM_RBUTTONDOWN;
      ui_state.mouse_went_down = 1;
      hl_press_step();
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ui_state.mouse_released = 1;
      if (!hl_release_is_click(ui_state.mouse_x, ui_state.mouse_y)) mbar_release();
      break;
    case WM_MOUSEWHEEL: {
      wheel_remainder += os_wheel_delta(wparam);
      const int notches = wheel_remainder / 120;  // toward zero
      wheel_remainder -= notches * 120;
      ui_state.wheel += notches;
      break;
    }
    default:
      break;
  }
  return os_def_window_proc(window, message, wparam, lparam);
}

// --- [Press, release and close spots] ----------------------------------------
bool hl_in_close_spot(float x, float y) {
  const float w = ui_box.width, h = ui_box.height;
  if (y < h - 20 || y > h) return false;
  return (x >= 0 && x <= 25) || (x >= w - 25 && x <= w);
}

bool hl_release_is_click(float x, float y) {
  return frame_clock < ui_state.press_time + 1.0f && std::trunc(std::fabs(x - ui_state.press_x)) < 3.0f &&
         std::trunc(std::fabs(y - ui_state.press_y)) < 3.0f;
}

void hl_press_step() {
  mbar_press();
  menu_bar.popup_owner = 0;
  const int box = ui_box.id;
  if (box != 0 && !ui_box_is_alert(box) && hl_in_close_spot(ui_state.mouse_x, ui_state.mouse_y)) hl_close_box();
}

void hl_close_box() {
  OGL_clear_frame_clip();
  BTN_corner_arrows(1);
  OGL_present_frame();
  ui_enter_flag = 0;
  ui_escape_flag = 0;
  set_ui_box(0);
}

// --- [The frame] -------------------------------------------------------------
namespace {
// A message held for the next frame: a close request that came behind
// other input (the frame takes that input first, the answer to the page's
// question), or a press behind typed keys (a field takes its keys as it is
// drawn, so a press that closes its box in the same frame would lose them).
os_msg held;

bool is_press(unsigned m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }
bool is_typing(unsigned m) { return m == WM_CHAR || m == WM_KEYDOWN || m == WM_SYSKEYDOWN; }

// Hands the waiting messages to the window procedure; false when none was.
// A press ends the frame's messages: widgets judge it by the mouse as the
// frame leaves it, so a move or a release behind it waits for the next
// frame, where it cannot carry the press off the widget it went down in.
bool drain_messages() {
  bool any = false, typed = false;
  os_msg msg;
  if (held.message != 0) {
    msg = held;
    held = os_msg{};
    os_dispatch_message(msg);
    if (is_press(msg.message)) return true;
    any = true;
  }
  while (os_peek_message(msg)) {
    if ((msg.message == WM_CLOSE && any) || (is_press(msg.message) && typed)) {
      held = msg;
      break;
    }
    any = true;
    typed = typed || is_typing(msg.message);
    if (hl_is_system_key(msg, (os_get_key_state(VK_CONTROL) & 0x8000) != 0))
      msg.message = msg.message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    os_translate_message(msg);
    os_dispatch_message(msg);
    if (is_press(msg.message)) break;
  }
  return any;
}
}  // namespace

float hl_last_input = 0.0f;

bool hl_frame_may_rest(bool had_input, float now, float last_input, int page_busy) {
  if (had_input || page_busy != hl_page_rests || menu_bar.open != -1 || ui_state.button_held ||
      qt_recorder.state != 0)
    return false;
  return now - last_input > hl_rest_after;
}

int hl_page_state() {
  if (ui_box.modal || !g_page.busy) return hl_page_rests;
  return g_page.busy();
}

float hl_next_due_change(float shown, float now, int box, bool* caret_only, bool* page_only) {
  float due = -1.0f;
  // A due still to be drawn counts, at now once it has passed.
  auto consider = [&](float t, bool still_to_draw) {
    if (!still_to_draw) return -1.0f;
    t = std::max(t, now);
    if (due < 0 || t < due) due = t;
    return t;
  };
  // These show just after their moment: a frame at that very moment did not.
  const float help = ui_state.last_move_time + hover_help_delay,
              hide = ui_state.last_move_time + cursor_hide_delay;
  consider(help, help >= shown);
  if (box == 0) consider(hide, hide >= shown);
  const float before_page = due;
  // The page tells its dues from the clock it last ran with.
  float page = -1.0f;
  if (!ui_box.modal && g_page.due) {
    page = g_page.due();
    page = consider(page, page > frame_clock);
  }
  const float other = due;
  float step = -1.0f;
  // A focused field whose text is selected shows no caret: nothing pulses.
  int caret_box[4];
  if (BTN_focus != 0 && OGL_changing_box(caret_box)) {
    float next = (std::floor(shown / hl_caret_step) + 1.0f) * hl_caret_step;
    if (next <= shown) next += hl_caret_step;  // rounding
    step = consider(next, true);
  }
  // Within a few milliseconds both land in one frame.
  if (caret_only) *caret_only = step >= 0 && due == step && (other < 0 || other > step + 0.005f);
  if (page_only)
    *page_only = page >= 0 && due == page && (before_page < 0 || before_page > page + 0.005f) &&
                 (step < 0 || step > page + 0.005f);
  return due;
}

namespace {
float frame_clock_now();

// How the wait before a frame ended.
enum class frame_wake {
  active,      // the 16 ms wait of a frame that does not rest
  rest,        // at rest: input, a wake, a socket, a due change, or a look that saw a change
  caret_step,  // at rest: the caret's next step, and nothing else due
};

// A look runs the page with the clock of now: what passed since the last
// frame (a countdown's second, a retry) is seen by it.
void clock_to_now() { frame_clock = frame_timer.frame_clock = frame_clock_now(); }

// The page run without drawing: true when it would draw other content than
// the screen shows. A page under a modal box is not run.
bool page_changed_at_rest() {
  if (ui_box.modal || !g_page.frame) return false;
  clock_to_now();
  OGL_begin_look();
  BTN_clear_fields();
  g_page.frame();
  return OGL_end_look();
}

// A page that runs, looked at with the clock of now: true when it would
// draw other content than the last frame presented.
bool page_changed_since_presented() {
  if (ui_box.modal || !g_page.frame) return false;
  clock_to_now();
  OGL_begin_look();
  BTN_clear_fields();
  g_page.frame();
  const uint64_t digest = OGL_content_digest();
  OGL_end_look();
  return digest != OGL_presented_digest();
}

bool page_runs_clipped(int state);

// The descriptors a frame's wait ends on: what the page waits on (unless a
// modal box stops it), then the wake descriptor of the other threads.
void wait_sources(std::vector<os_wait_fd>& fds) {
  fds.clear();
  if (!ui_box.modal && g_page.waits) g_page.waits(fds);
  // A worker's alert record wakes the wait without a window-system call.
  os_wait_fd wake;
  wake.fd = os_thread_wake_fd();
  wake.want_read = true;
  fds.push_back(wake);
}

// Whether the wake descriptor of the other threads (last of the wait's
// descriptors) is ready: a worker's record or the pool's hand-back.
bool thread_woke(const std::vector<os_wait_fd>& fds) {
  os_poll_state st;
  return os_socket_poll(fds.back().fd, true, false, 0, st) != 0;
}

// Before a frame without input: up to 16 ms, ended early by what the page
// waits on; at rest, until input, a wake, the next due change, or a look at
// the page that finds its content changed, taken every hl_look_step and
// whenever something the page waits on is ready.
frame_wake frame_wait(int state) {
  static std::vector<os_wait_fd> fds;
  wait_sources(fds);
  struct drain_on_return {
    ~drain_on_return() { os_thread_wake_drain(); }
  } drain;
  if (!hl_frame_may_rest(false, frame_clock_now(), hl_last_input, state)) {
    // A page that runs by itself, drawn in its box alone, is drawn only
    // when what it shows changed; meanwhile it runs without drawing, and
    // still a frame comes every second. Bytes of its own transfers are
    // taken by such a look too: most of them move nothing on screen.
    const float longest_unchanged = frame_clock_now() + 1.0f;
    for (;;) {
      const int woke = os_wait_input(state == hl_page_changed ? 0.0 : 0.016, fds.data(), fds.size());
      const bool page_fd_only = woke == os_wait_fd_ready && !thread_woke(fds);
      if ((woke != 0 && !page_fd_only) || quit_requested || !page_runs_clipped(state) ||
          qt_recorder.state != 0 || frame_clock_now() > longest_unchanged || page_changed_since_presented())
        return frame_wake::active;
      wait_sources(fds);
    }
  }
  // The clock of the frame on screen: what fell due after it is still to
  // be drawn, however the wait spent the time since.
  const float shown = frame_clock;
  // A slack past the due moment, so that the frame's clock has passed it.
  constexpr float slack = 0.002f;
  // Without a due change the wait still looks up now and then for a quit
  // asked from outside the window; it draws nothing then.
  constexpr double longest = 1.0;
  // Looks for the page's descriptors in a row that changed nothing: past
  // this many a frame is drawn, so a descriptor the page leaves ready
  // cannot keep the wait busy.
  constexpr int most_idle_looks = 200;
  int idle_looks = 0;
  float look_at = frame_clock_now() + hl_look_step;
  for (;;) {
    // Every turn starts here: a due that passed during the wait, a look or
    // the bytes taken is due now.
    const float now = frame_clock_now();
    bool caret_only = false, page_only = false;
    const float due = hl_next_due_change(shown, now, ui_box.id, &caret_only, &page_only);
    if (due >= 0 && due <= now && caret_only) return frame_wake::caret_step;
    if (due >= 0 && due <= now) {
      // The page's own change (a countdown's second) is looked at first,
      // so that a change in its box alone is drawn there.
      if (page_only) page_changed_at_rest();
      return frame_wake::rest;
    }
    double seconds = due < 0 ? longest : std::min<double>(longest, due - now + slack);
    seconds = std::max(0.0, std::min<double>(seconds, look_at - now));
    const int woke = os_wait_input(seconds, fds.data(), fds.size());
    if ((woke & (os_wait_message_in | os_wait_woken)) != 0 || quit_requested) return frame_wake::rest;
    if ((woke & os_wait_fd_ready) != 0) {
      os_poll_state st;
      if (os_socket_poll(fds.back().fd, true, false, 0, st) != 0) return frame_wake::rest;
      // Bytes came or the pool handed a file back: the page takes them
      // without drawing, and is drawn only when what it shows changed.
      if (page_changed_at_rest() || ++idle_looks > most_idle_looks) return frame_wake::rest;
      wait_sources(fds);
      continue;
    }
    if (frame_clock_now() >= look_at) {
      if (page_changed_at_rest()) return frame_wake::rest;
      look_at = frame_clock_now() + hl_look_step;
    }
  }
}

// A frame whose only change is the caret's pulse (at rest), or the texts
// of a page that runs by itself (no input, no box, no hover help), is drawn
// inside the box that changes alone, onto the last frame kept in the back
// buffer. The clip is set after a frame, before the next one is drawn (a
// box draws its panel between frames), and dropped as soon as that frame
// turns out to be more.
enum class clip_kind { none, caret, page };
clip_kind clip_for = clip_kind::none;
bool clip_dropped_late = false;
int drawn_box_id = 0;  // the box the last frame showed

bool page_may_clip(int state) { return state == hl_page_runs && ui_box.id == 0 && !hover_help_was_set; }

// At rest, a look that found a change inside the page's box alone (a bar
// that moved as its file came in) has the frame drawn in that box. Nothing
// is drawn between two frames of the page, so this clip is set after the
// wait. No hover help shows or may start to: the mouse rested past the
// help's delay without one.
bool rest_change_in_box(frame_wake wake, bool had_input, int box[4]) {
  return wake == frame_wake::rest && !had_input && OGL_look_changed_inside_only() && ui_box.id == 0 &&
         BTN_focus == 0 && !hover_help_was_set && frame_clock - ui_state.last_move_time > hover_help_delay &&
         hl_page_state() == hl_page_rests && OGL_back_buffer_kept() && OGL_changing_box(box);
}

// The next frame is drawn in the running page's box alone.
bool page_runs_clipped(int state) {
  int box[4];
  return clip_for == clip_kind::page && page_may_clip(state) && OGL_frame_clip(box);
}

void end_frame_clip(frame_wake wake, bool had_input, int busy) {
  int box[4];
  clip_for = clip_kind::none;
  if (!had_input && !clip_dropped_late && OGL_back_buffer_kept() && OGL_changing_box(box)) {
    if (wake != frame_wake::active && BTN_focus != 0) clip_for = clip_kind::caret;
    else if (page_may_clip(busy)) clip_for = clip_kind::page;
  }
  if (clip_for != clip_kind::none) OGL_set_frame_clip(box);
  else OGL_clear_frame_clip();
}

// After the wait: true when the frame is still what the clip was set for.
// A look that found other content outside the box has the frame drawn
// whole.
bool clip_still_holds(frame_wake wake, bool had_input, int busy) {
  if (had_input) return false;
  if (clip_for == clip_kind::caret) return wake == frame_wake::caret_step;
  return clip_for == clip_kind::page && page_may_clip(busy) && !OGL_look_changed_outside();
}
}  // namespace

namespace {
// Records of worker threads: notes wait for the main box, but a fatal one
// ends the run from any box (a question or dialog the dead worker would
// have served might never close). Never inside an alert: that would nest.
void report_worker_alerts() {
  if (ui_box.id == 0) THREAD_pump_exceptions(true);
  else if (!alert_in_progress) THREAD_pump_exceptions(false);
}
}  // namespace

void hl_event_pump() {
  // A box opened by the page while it was looked at (an alert raised by its
  // step) runs its own frames from inside the look: the look ends so that
  // they draw, and the frame after the box is drawn whole.
  if (OGL_looking()) OGL_end_look();
  ui_state.cursor_shape = 0;
  ui_enter_flag = ui_escape_flag = ui_erase_flag = 0;
  ui_state.mouse_went_down = 0;
  ui_state.mouse_released = 0;
  ui_state.key_went_down = 0;

  // The splash box never lasts into a frame, also after the language
  // chooser put it back: the page gets its own panel.
  if (ui_box.id == -1) {
    if (hl_pump_started) set_ui_box(0);
    else ui_box.id = 0;
  }
  if (!hl_pump_started) {
    hl_pump_started = 1;
    set_ui_box(ui_box.id);
  }

  bool had_input = drain_messages();
  frame_wake wake = frame_wake::active;
  // Whether the page changes by itself stays the same until it runs.
  const int busy = hl_page_state();
  // A box opened or closed since the last frame (an alert raised from inside
  // the page's frame) has not been shown yet: it is drawn whole at once.
  if (ui_box.id != drawn_box_id) clip_dropped_late = true;
  if (!had_input) {
    // Part of a frame drawn clipped before a wake that is more than a caret
    // step must not rest on stale pixels: the next frame is drawn whole at
    // once.
    OGL_forget_look();
    wake = clip_dropped_late ? frame_wake::active : frame_wait(busy);
    had_input = drain_messages();
  }
  // A signal to end is taken as a second close: no question, the copy kept.
  if (os_quit_signal()) quit_requested = 1;
  int clip[4];
  const bool box_changed = ui_box.id != drawn_box_id;
  drawn_box_id = ui_box.id;
  clip_dropped_late = false;
  // A look may have moved the page on (an install that ended): its state
  // after the wait decides.
  if (OGL_frame_clip(clip) && (box_changed || !clip_still_holds(wake, had_input, hl_page_state()))) {
    clip_dropped_late = true;
    OGL_clear_frame_clip();
  }
  if (!clip_dropped_late && !box_changed && !OGL_frame_clip(clip) &&
      rest_change_in_box(wake, had_input, clip))
    OGL_set_frame_clip(clip);
  const bool clipped = OGL_frame_clip(clip);
  // Frames that may be followed by one drawn in part keep theirs.
  OGL_present_keeps_back = !had_input && (wake != frame_wake::active || busy == hl_page_runs);
  frame_tick();
  if (had_input) hl_last_input = frame_clock;
  key_handler.per_frame();
  if (mbar_over_title()) hl_press_step();
  BTN_clear_fields();
  if (!ui_box.modal) {
    if (g_page.frame) g_page.frame();
    else OGL_draw_backdrop();
  }
  hl_event_frame();
  qt_recorder.frame_step();  // presents the frame
  // A frame drawn in its box onto a screen whose other content is no longer
  // what the page draws (a caret step as a figure changed): the next frame
  // is drawn whole at once.
  if (clipped && OGL_presented_digest() != OGL_shown_digest()) clip_dropped_late = true;
  end_frame_clip(wake, had_input, hl_page_state());
  TEX_flush_deletions();
}

void hl_event_frame() {
  report_worker_alerts();
  if (ui_box.id == 0) {
    if (tex_manager.scenery_alert_due()) {
      MACIBM_alert(0, "Some scenery textures could not be loaded.",
                   "This may be an installation problem or you may have a damaged add-on scenery package.",
                   "Please see the log.txt file for a detailed list of missing files.", "", t_continue,
                   "hl_event.cpp", 285);
      tex_manager.mark_scenery_alerted();
    }
    if (tex_manager.aircraft_alert_due()) {
      MACIBM_alert(0, "Some textures for the aircraft you selected could not be loaded.",
                   "This may be an installation problem or you may have a damaged add-on aircraft package.",
                   "Please see the log.txt file for a detailed list of missing files.", "", t_continue,
                   "hl_event.cpp", 292);
      tex_manager.mark_aircraft_alerted();
    }
    if (tex_manager.other_alert_due()) {
      MACIBM_alert(0, "Some textures could not be loaded.",
                   "This may be an installation problem.  Run the installer/updater again to get these missing "
                   "textures.",
                   "Please see the log.txt file for a detailed list of missing files.", "", t_continue,
                   "hl_event.cpp", 300);
      tex_manager.mark_other_alerted();
    }
  }
  hover_help(ui_box.id);
  mbar_draw_bar();
  mbar_draw_menu();
}

// --- [Frame timing] ----------------------------------------------------------
frame_timer_rec frame_timer;

namespace {
bool timer_started = false;
double clock_offset = 0;
float last_page_step = 0, last_box_step = 0;
float prev_mouse_x = 999.0f, prev_mouse_y = 999.0f;

float clamp_step(float s) { return s < frame_step_min ? frame_step_min : (s > frame_step_max ? frame_step_max : s); }
}  // namespace

void frame_timer_reset() {
  hl_last_input = 0.0f;
  frame_timer = frame_timer_rec();
  timer_started = false;
  clock_offset = 0;
  last_page_step = last_box_step = 0;
  prev_mouse_x = prev_mouse_y = 999.0f;
  frame_clock = 0;
  wheel_remainder = 0;
  frame_clock_source = nullptr;
  held = os_msg{};
}

double (*frame_clock_source)() = nullptr;

namespace {
double process_seconds() {
  return frame_clock_source ? frame_clock_source() : static_cast<double>(UTL_app_microseconds()) / 1000000.0;
}

float frame_clock_now() {
  if (!timer_started) return frame_clock;
  return static_cast<float>(process_seconds() - clock_offset);
}
}  // namespace

void frame_tick() { frame_tick_at(process_seconds()); }

void frame_tick_at(double seconds) {
  if (!timer_started) {
    timer_started = true;
    clock_offset = seconds;
  }
  const float now = static_cast<float>(seconds - clock_offset);
  frame_timer.frame_clock = now;
  frame_clock = now;

  const bool two_windows = OGL_set_window_count(-1) == 2;
  if (ui_box.id == 0 || two_windows) {
    const float raw = clamp_step(now - last_page_step);
    frame_timer.smoothed_step = 0.75f * frame_timer.smoothed_step + 0.25f * raw;
    frame_timer.scaled_step = frame_timer.smoothed_step * frame_timer.time_rate;
    if (frame_timer.time_rate != 0.0f) frame_timer.scaled_step = clamp_step(frame_timer.scaled_step);
  } else if (!ui_box_is_alert(ui_box.id)) {
    frame_timer.smoothed_step = clamp_step(now - last_box_step);
    frame_timer.scaled_step = frame_timer.smoothed_step;
  }
  last_page_step = last_box_step = now;

  ui_state.held_quarter = ui_state.held_second = ui_state.double_press = ui_state.quick_click = 0;
  if (ui_state.button_held && now > ui_state.press_time + 0.25f) ui_state.held_quarter = 1;
  if (ui_state.button_held && now > ui_state.press_time + 1.0f) ui_state.held_second = 1;
  if (ui_state.mouse_went_down && now < ui_state.press_time + double_click_seconds) ui_state.double_press = 1;
  if (ui_state.mouse_released && now < ui_state.press_time + 0.25f) ui_state.quick_click = 1;
  if (ui_state.mouse_went_down) {
    ui_state.button_held = 1;
    ui_state.last_move_time = ui_state.press_time = now;
    BTN_clear_focus();
  }
  if (ui_state.mouse_released) {
    ui_state.button_held = 0;
    ui_state.held_quarter = 0;
  }
  if (std::fabs(ui_state.mouse_x - prev_mouse_x) >= 0.5f || std::fabs(ui_state.mouse_y - prev_mouse_y) >= 0.5f)
    ui_state.last_move_time = now;
  prev_mouse_x = ui_state.mouse_x;
  prev_mouse_y = ui_state.mouse_y;

  const float v = 0.8f + 0.2f * std::sin(now * 15.0f);
  ogl_colors.set_slot(93, v, v, v);
  ogl_colors.set_slot(94, v, 0.5f * v, 0);
  ogl_colors.set_slot(95, v, 0.3f * v, 0.3f * v);
  ogl_colors.set_slot(96, 0.3f * v, 0.3f * v, v);
  ogl_colors.set_slot(97, 0.2f * v, 0.8f * v, 0.2f * v);
  ogl_colors.set_slot(98, 0.7f * v, 0.7f * v, 0.2f * v);
  ogl_colors.anim_level = v;
}
