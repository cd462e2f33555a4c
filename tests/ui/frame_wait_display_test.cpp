// The frame's wait on a real window: at rest a frame comes only when a
// socket of a transfer can be read, another thread wakes the loop, input
// arrives, or something on screen is due to change; and then it is drawn.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <tuple>

#include "graphics/OGL_colors.h"
#include "graphics/OGL_draw.h"
#include "graphics/OGL_scissor.h"
#include "graphics/OGL_view.h"
#include "os/os_thread.h"
#include "platform/FILE_globals.h"
#include "platform/PCSBSocket.h"
#include "platform/UTL_clock.h"
#include "test_support.h"
#include "ui/butn_field.h"
#include "ui/hl_boxes.h"
#include "ui/hl_cursor.h"
#include "ui/hl_event.h"
#include "ui/mbar.h"
#include "ui/ui_state.h"
#include "display_window.h"

namespace {
int g_frames = 0;
void count_frame() { ++g_frames; }

// A loopback listener the test owns; accept() gives the server's end.
struct loopback_server {
  int listener = -1;
  uint16_t port = 0;
  loopback_server() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(listener, 1) != 0) return;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~loopback_server() { ::close(listener); }
};

// A client connected to a loopback server and awaiting its bytes, and the
// server's end of it.
struct awaited_pair {
  loopback_server server;
  PCSBSocket client{0, false};
  int served = -1;
  bool connected = false;
  awaited_pair() {
    client.Connect(htonl(INADDR_LOOPBACK), server.port);
    served = ::accept(server.listener, nullptr, nullptr);
    connected = test_wait_until([&] { return client.GetStatus() == PCSBSocket::status_Connected; });
    client.awaited = PCSBSocket::awaits_read;
  }
  ~awaited_pair() {
    if (served >= 0) ::close(served);
  }
};

// A thread that runs `first`, then wakes the pump if ten seconds pass
// before end(), so that a fault fails instead of hanging.
class pump_watchdog {
 public:
  explicit pump_watchdog(std::function<void()> first = {}) : thread_([this, first] { watch(first); }) {}
  ~pump_watchdog() { end(); }
  // Whether it had to wake the pump; ends the thread.
  bool end() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return fired_;
  }
  bool fired() const { return fired_; }

 private:
  void watch(const std::function<void()>& first) {
    if (first) first();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done_) {
      fired_ = true;
      os_wake();
    }
  }
  std::atomic<bool> done_{false}, fired_{false};
  std::thread thread_;
};

class FrameWait : public widget_window_test {
 protected:
  void SetUp() override {
    widget_window_test::SetUp();
    if (!ready()) return;
    hl_set_page_services({.frame = count_frame});
    g_frames = 0;
    // One frame first, so the clock runs; then make it long since any
    // input or movement.
    hl_event_pump();
    hl_last_input = frame_clock - 100.0f;
    ui_state.last_move_time = frame_clock - 100.0f;
    BTN_focus = 0;
    menu_bar.open = -1;
    g_frames = 0;
  }
  void TearDown() override {
    hl_set_page_services({});
    ui_box.modal = 0;
    OGL_clear_frame_clip();
    frame_timer_reset();
  }
  // Runs one pump call while another thread does `act` after a moment.
  // True when the frame came after the act and not from the watchdog.
  template <class F>
  bool frame_after(F act, int pages = 1) {
    std::atomic<bool> acted{false};
    pump_watchdog actor([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      acted = true;
      act();
    });
    hl_event_pump();
    const bool after = acted;
    const bool woken = actor.end();
    return after && !woken && g_frames == pages;
  }
};

// The engine's wait as the page hands it to the frame: the socket its owner
// still pumps, none once it stopped.
PCSBSocket* pumped_socket;
void awaited_sockets(std::vector<os_wait_fd>& out) {
  os_wait_fd w;
  if (pumped_socket && pumped_socket->AwaitedFd(w)) out.push_back(w);
}

// At rest bytes the page waits on are taken by a look, run without drawing;
// a frame comes for them only when what the page shows changed, and for a
// wake or input.
TEST_F(FrameWait, AtRestAFrameComesOnlyForASocketAWakeOrInput) {
  if (!ready()) return;
  loopback_server server;
  ASSERT_NE(server.port, 0);
  PCSBSocket client(0, false);
  client.Connect(htonl(INADDR_LOOPBACK), server.port);
  const int served = ::accept(server.listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  ASSERT_TRUE(test_wait_until([&] { return client.GetStatus() == PCSBSocket::status_Connected; }));
  client.awaited = PCSBSocket::awaits_read;

  static PCSBSocket* watched;
  static int looks;
  static std::atomic<int> bytes;
  static bool shows_bytes;
  watched = pumped_socket = &client;
  // Drawn frames count in g_frames, looks apart.
  const auto page = [] {
    ++(OGL_looking() ? looks : g_frames);
    char b[16];
    for (int n; (n = watched->ReadData(b, sizeof b)) > 0;) bytes += n;
    OGL_note_content(shows_bytes ? float(bytes) : 0.0f);
  };
  hl_set_page_services({.frame = page, .waits = awaited_sockets});
  const auto send = [&] { EXPECT_EQ(::write(served, "x", 1), 1); };
  const struct {
    const char* what;
    bool shows;
    std::function<void()> act;
    int bytes_looked_at;  // bytes the looks took before the frame
  } cases[] = {
      {"the server sends what the page shows", true, send, 1},
      {"the server sends what the page does not show", false,
       [&] { send(), test_wait_until([] { return bytes > 0; }), os_wake(); }, 1},
      {"another thread wakes", false, [] { os_wake(); }, 0},
      {"a worker posts a record", false, [] { os_thread_wake_signal(); }, 0},
      {"a key goes down", false, [] { os_post_message(OGL_window.handle[0], WM_KEYDOWN, 'A', 0); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shows_bytes = c.shows;
    hl_last_input = frame_clock;
    hl_event_pump();  // the screen shows what the page shows now
    hl_last_input = frame_clock - 100.0f;
    g_frames = looks = bytes = 0;
    EXPECT_TRUE(frame_after(c.act));
    if (c.bytes_looked_at > 0) {
      EXPECT_GE(looks, 1) << "bytes at rest are taken by a look";
    }
    EXPECT_EQ(bytes.load(), c.bytes_looked_at);
  }
  ::close(served);
}

// At rest a frame comes only for what the page still pumps or shows: not
// for a socket whose owner stopped pumping it (its page was left, or a
// modal box stops the page), nor for a page under a modal box that says it
// runs, nor before a retry is due; but for a figure that changed.
TEST_F(FrameWait, AtRestNothingButWhatIsDueOrPumpedEndsTheWait) {
  if (!ready()) return;
  awaited_pair pair;
  ASSERT_TRUE(pair.connected);
  const int served = pair.served;
  ASSERT_EQ(::write(served, "unread", 6), 6);
  pumped_socket = nullptr;  // its owner stopped pumping it
  static float due_at;
  static std::atomic<int> figure;
  figure = 1;
  const auto runs = [] { return int(hl_page_runs); };
  const auto rests = [] { return int(hl_page_rests); };
  const auto due = [] { return due_at; };
  const auto shows_figure = [] { ++g_frames, OGL_note_content(float(figure)); };
  const struct {
    const char* what;
    int modal;
    int (*busy)();
    float (*due)();
    void (*page)();
    void (*act)();
    int pages;  // a look and the frame, or none under a modal box
  } cases[] = {
      {"an abandoned socket", 0, nullptr, nullptr, count_frame, [] { os_wake(); }, 1},
      {"a modal box over running transfers", 1, runs, nullptr, count_frame, [] { os_wake(); }, 0},
      {"a page waiting for a retry not yet due", 0, rests, due, count_frame, [] { os_wake(); }, 1},
      {"a page whose figures change at rest", 0, rests, nullptr, shows_figure, [] { figure = 2; }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hl_set_page_services({.frame = c.page, .busy = c.busy, .due = c.due, .waits = awaited_sockets});
    ui_box.modal = c.modal;
    due_at = frame_clock + 30.0f;
    hl_last_input = frame_clock;
    hl_event_pump();
    hl_last_input = frame_clock - 100.0f;
    g_frames = 0;
    EXPECT_TRUE(frame_after(c.act, c.pages));
    EXPECT_EQ(OGL_shown_digest(), OGL_presented_digest()) << "not drawn whole";
  }
  // A retry ends the wait by itself once it is due. A look that ran the
  // page at or past the due (the machine too busy to wake in time) found
  // what the due would show, and the wait rightly rests on: a longer span
  // is tried then.
  static pump_watchdog* watching = nullptr;
  static bool ran_past_due = false;
  const auto note_run = [] {
    ++g_frames;
    if (watching && !watching->fired() && frame_clock >= due_at) ran_past_due = true;
  };
  hl_set_page_services({.frame = note_run, .busy = rests, .due = due, .waits = awaited_sockets});
  bool judged = false;
  for (float span : {0.3f, 2.0f, 6.0f}) {
    hl_last_input = frame_clock;
    hl_event_pump();  // what this page draws on screen
    hl_last_input = frame_clock - 100.0f;
    due_at = frame_clock + span;
    ran_past_due = false;
    pump_watchdog guard;
    watching = &guard;
    hl_event_pump();
    const bool woken = guard.end();
    watching = nullptr;
    if (woken && ran_past_due) continue;
    EXPECT_FALSE(woken);
    EXPECT_GE(frame_clock, due_at);
    judged = true;
    break;
  }
  EXPECT_TRUE(judged) << "every span passed within a look";
}

// At rest what fell due since the frame on screen is due at once, and a
// look runs the page with the clock of now. The clock is the test's own.
TEST_F(FrameWait, WhatFallsDueAroundALookGetsItsFrame) {
  if (!ready()) return;
  static double clock;
  static int fds[2];
  static float due_at, look_takes;
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // The page shows whole seconds; its look takes the byte, and may take time.
  const auto page = [] {
    char b[8];
    if (OGL_looking() && ::read(fds[0], b, sizeof b) > 0) clock += look_takes;
    g_frames += !OGL_looking();
    OGL_note_content(std::floor(frame_clock));
  };
  const auto waits = [](std::vector<os_wait_fd>& out) { out.push_back({fds[0], true, false}); };
  const struct {
    const char* what;
    float due, look_takes;
    double before_look;
  } cases[] = {{"a due passes inside the look", 0.5f, 1.0f, 0.0},
               {"a second passes before it", -1.0f, 0.0f, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::tie(due_at, look_takes) = std::tie(c.due, c.look_takes);
    frame_timer_reset();
    clock = 100.0;
    frame_clock_source = [] { return clock; };
    hl_set_page_services({.frame = page, .due = [] { return due_at; }, .waits = waits});
    hl_event_pump();  // the screen at 0
    hl_last_input = ui_state.last_move_time = -100.0f;
    clock += c.before_look;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    g_frames = 0;
    pump_watchdog guard;
    hl_event_pump();
    EXPECT_FALSE(guard.end()) << "the change was lost";
    EXPECT_EQ(g_frames, 1);
  }
  ::close(fds[0]), ::close(fds[1]);
}

// An alert raised from inside the page's frame (a failed install) opens
// its box while the rest of the screen waits: its first frame is drawn
// whole without waiting for input, even after frames drawn in part.
TEST_F(FrameWait, ABoxOpenedInsideThePagesFrameIsDrawnAtOnce) {
  if (!ready()) return;
  static bool open_box;
  open_box = false;
  const auto page = [] {
    ++g_frames;
    if (open_box) ui_box.id = 994, ui_box.modal = 1;
  };
  hl_set_page_services({.frame = page, .busy = [] { return int(hl_page_rests); }});
  hl_last_input = frame_clock;
  hl_event_pump();  // the page, no box
  open_box = true;
  hl_event_pump();  // the box opens inside this frame
  hl_last_input = frame_clock - 100.0f;
  g_frames = 0;
  pump_watchdog guard;
  hl_event_pump();
  EXPECT_FALSE(guard.end()) << "the box waited for input";
  EXPECT_EQ(OGL_shown_digest(), OGL_presented_digest()) << "not drawn whole";
  ui_box.id = 0;
}

TEST_F(FrameWait, HoverHelpShowsWhenDueWithoutInput) {
  if (!ready()) return;
  // The mouse stopped just now: the help is due a second later.
  ui_state.last_move_time = frame_clock;
  hl_set_page_services({.frame = [] {
    ++g_frames;
    hover_help_text = "help";
  }});
  pump_watchdog guard;
  // Frames may come before (X traffic); the one at the due moment is drawn
  // with the help past its delay.
  while (!guard.fired() && frame_clock - ui_state.last_move_time <= hover_help_delay) hl_event_pump();
  EXPECT_FALSE(guard.end());
  EXPECT_GT(frame_clock - ui_state.last_move_time, hover_help_delay);
  EXPECT_LT(frame_clock - ui_state.last_move_time, cursor_hide_delay);
}

// A page that runs, drawn in its box alone, is drawn only when what it
// shows changed: until then it is looked at without drawing.
TEST_F(FrameWait, ARunningPageIsDrawnOnlyWhenWhatItShowsChanged) {
  if (!ready()) return;
  awaited_pair pair;
  ASSERT_TRUE(pair.connected);
  PCSBSocket& client = pair.client;
  const int served = pair.served;
  static PCSBSocket* watched;
  watched = pumped_socket = &client;
  static int looks, drawn_bytes;
  static std::atomic<int> looked_bytes;
  static std::atomic<float> figure;
  figure = 1.0f;
  const auto page = [] {
    ++(OGL_looking() ? looks : g_frames);
    char b[16];
    for (int n; (n = watched->ReadData(b, sizeof b)) > 0;)
      if (OGL_looking()) looked_bytes += n;
      else drawn_bytes += n;
    OGL_note_changing_box(100, 100, 4, 12);
    OGL_note_boxed_content(figure.load());
  };
  hl_set_page_services({.frame = page, .busy = [] { return int(hl_page_runs); }, .waits = awaited_sockets});
  hl_last_input = frame_clock;
  hl_event_pump();
  hl_last_input = frame_clock - 100.0f;
  hl_event_pump();  // a whole frame, kept in the back buffer
  if (!OGL_back_buffer_kept()) GTEST_SKIP() << "this window system cannot copy a part of a frame";
  int box[4];
  ASSERT_TRUE(OGL_frame_clip(box));
  // From here the clock stands still: the frame a running page gets every
  // second cannot come between, however slowly the threads run.
  static double now;
  now = UTL_app_clock();
  frame_clock_source = [] { return now; };
  const struct {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"nothing it shows changes until a wake", [] { os_wake(); }},
      {"a figure it shows changes", [] { figure = figure + 1.0f; }},
      {"bytes come that change nothing it shows",
       [&] {
         EXPECT_EQ(::write(served, "x", 1), 1);
         EXPECT_TRUE(test_wait_until([] { return looked_bytes > 0; })) << "no look took the bytes";
         os_wake();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_frames = looks = drawn_bytes = looked_bytes = 0;
    EXPECT_TRUE(frame_after(c.act));
    EXPECT_GE(looks, 1);
    EXPECT_EQ(drawn_bytes, 0) << "a frame was drawn for bytes that changed nothing";
  }
  pumped_socket = nullptr;
}

// A frame whose only change is known (the caret's step at rest, or a page
// that runs by itself with no input) is drawn inside the changing box alone,
// onto the frame kept in the back buffer; input brings a whole frame back.
// The page here paints the whole window a new colour every frame, which
// shows where a frame was drawn.
TEST_F(FrameWait, AFrameWithAKnownChangeIsDrawnInItsBoxAlone) {
  if (!ready()) return;
  const struct {
    const char* what;
    int focus;
    int (*busy)();
    bool help;  // the mouse rests on a widget with help: it may show
    bool boxed;  // the figure is drawn in the box; else outside it
  } cases[] = {
      {"a caret step at rest", 7, nullptr, false, true},
      {"a page that runs by itself", 0, [] { return 1; }, false, true},
      {"a page that runs by itself under hover help", 0, [] { return 1; }, true, true},
      {"a resting page whose figure in its box changed", 0, [] { return 0; }, false, true},
      {"a resting page whose figure outside its box changed", 0, [] { return 0; }, false, false},
  };
  static bool with_help = false, boxed = true;
  static void (*const page)() = [] {
    // A look sees the next frame's figure: the page is drawn.
    if (boxed) OGL_note_boxed_content(float(g_frames + 1));
    else OGL_note_content(float(g_frames + 1));
    if (OGL_looking()) return;
    ++g_frames;
    if (with_help) hover_help_text = "help";
    display_pixel_projection();
    ogl_colors.set_slot(50, float(g_frames % 4) / 4.0f, 0.0f, 0.0f);
    ogl_colors.set_slot(51, 1, 1, 1);
    OGL_draw_rect(50, 1, 0, 0, 800, 600);
    OGL_draw_rect(51, 1, 100, 100, 4, 12);
    OGL_note_changing_box(100, 100, 4, 12);
  };
  auto red_at = [](float x, float y) {
    return int(display_read(int(OGL_screen.panel_x + x), int(OGL_screen.panel_y + y), 1, 1)[0]);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BTN_focus = c.focus;
    hl_set_page_services({.frame = page, .busy = c.busy});
    with_help = c.help;
    boxed = c.boxed;
    // A frame just after input draws the caret, whose step is then due.
    hl_last_input = frame_clock;
    hl_event_pump();
    hl_last_input = frame_clock - 100.0f;
    hl_event_pump();  // a whole frame, kept in the back buffer
    if (!OGL_back_buffer_kept()) GTEST_SKIP() << "this window system cannot copy a part of a frame";
    const int first = red_at(400, 300);
    int box[4];
    if (c.help) {
      // The help would show outside the page's box: frames stay whole.
      EXPECT_FALSE(OGL_frame_clip(box));
      continue;
    }
    // A resting page's clip is set after the wait, by what a look found.
    ASSERT_TRUE((c.focus == 0 && c.busy && c.busy() == hl_page_rests) || OGL_frame_clip(box));
    hl_event_pump();
    if (!c.boxed) {
      EXPECT_NE(red_at(400, 300), first) << "a change outside the box was not drawn";
      continue;
    }
    EXPECT_EQ(red_at(400, 300), first) << "drawn outside the changing box";
    EXPECT_EQ(red_at(101, 105), 255) << "the changing box was not drawn";
    // The box noted is 100..104 x 100..112, and a line along its edge may
    // reach a pixel past it: the clip holds exactly that pixel more.
    const struct {
      float x, y;
      bool inside;
    } probes[] = {{99, 106, true}, {98, 106, false}, {104, 106, true}, {105, 106, false},
                  {102, 99, true}, {102, 98, false}, {102, 112, true}, {102, 113, false}};
    for (const auto& p : probes)
      EXPECT_EQ(red_at(p.x, p.y) != first, p.inside) << "probe " << p.x << "," << p.y;
    os_post_message(OGL_window.handle[0], WM_KEYDOWN, 'A', 0);
    hl_event_pump();
    EXPECT_FALSE(OGL_frame_clip(box));
    EXPECT_NE(red_at(400, 300), first) << "a frame with input was not drawn whole";
    hl_event_pump();  // the frame after input, drawn whole too
  }
  BTN_focus = 0;
  with_help = false;
  boxed = true;
}
}  // namespace
