// The window layer on a real X server: input made with xdotool arrives as
// message records with the packing the window procedure reads, the wait
// wakes for a message posted from another thread, and the clipboard and
// key characters answer.
#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/os_window.h"
#include "own_x.h"
#include "test_support.h"

namespace {
// The pointer moves and clicks land on an X server of this program's own.
struct own_display : ::testing::Environment {
  test_own_x* x = nullptr;
  void SetUp() override {
    x = new test_own_x;
    if (!x->display.empty()) setenv("DISPLAY", x->display.c_str(), 1);
  }
  void TearDown() override {
    // The driver's own leaks are suppressed by its module's name, which a
    // module unloaded by the terminate below no longer has.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
          if (info->dlpi_name && *info->dlpi_name)
            dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
          return 0;
        },
        nullptr);
    os_gl_terminate();  // before its server goes
    delete x;
  }
};
own_display* const g_own = static_cast<own_display*>(::testing::AddGlobalTestEnvironment(new own_display));

std::vector<os_msg> g_seen;
intptr_t record_proc(os_gl_window w, unsigned m, uintptr_t wp, intptr_t lp) {
  g_seen.push_back(os_msg{m, wp, lp, w});
  return os_def_window_proc(w, m, wp, lp);
}

class LiveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!os_gl_init()) GTEST_SKIP() << "no display: " << os_gl_last_error();
    os_register_class("live", record_proc);
    os_pixel_format pf;
    os_window_create c;
    c.class_name = "live";
    c.x = 40;
    c.y = 40;
    c.width = 320;
    c.height = 240;
    c.pixel_format = os_choose_pixel_format(pf);
    w_ = os_create_window(c);
    ASSERT_NE(w_, nullptr);
    os_show_window(w_, SW_SHOW);
    g_seen.clear();
  }
  void TearDown() override {
    os_destroy_window(w_);
    os_unregister_class("live");
  }
  // Pumps until a message of that kind arrived, for at most thirty seconds.
  const os_msg* wait_for(unsigned message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const os_msg& m : g_seen)
        if (m.message == message) return &m;
      os_wait_message(0.05);
      os_msg m;
      while (os_peek_message(m)) os_dispatch_message(m);
    }
    return nullptr;
  }
  bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_run(argv) == 0;
  }
  os_gl_window w_ = nullptr;
};

TEST_F(LiveWindow, InputArrivesAsPackedMessages) {
  if (!test_have_program("xdotool") || g_own->x->display.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const std::string id = std::to_string(glfwGetX11Window(static_cast<GLFWwindow*>(w_)));
  ASSERT_NE(wait_for(WM_CREATE), nullptr);
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, "17", "23"}));
  const os_msg* move = wait_for(WM_MOUSEMOVE);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(os_loword(static_cast<uintptr_t>(move->lparam)), 17u);
  EXPECT_EQ(os_hiword(static_cast<uintptr_t>(move->lparam)), 23u);
  ASSERT_NE(wait_for(WM_SETCURSOR), nullptr);
  ASSERT_TRUE(xdotool({"click", "--window", id, "1"}));
  ASSERT_NE(wait_for(WM_LBUTTONUP), nullptr);
  ASSERT_TRUE(xdotool({"click", "--window", id, "5"}));  // wheel towards the user
  const os_msg* wheel = wait_for(WM_MOUSEWHEEL);
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(os_wheel_delta(wheel->wparam), -WHEEL_DELTA);
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
  ASSERT_TRUE(xdotool({"key", "--window", id, "shift+q"}));
  ASSERT_NE(wait_for(WM_KEYUP), nullptr);
  bool saw_q = false;
  for (const os_msg& m : g_seen) {
    if (m.message != WM_KEYDOWN || m.wparam != 'Q') continue;
    saw_q = true;
    const unsigned scan = (static_cast<uint32_t>(m.lparam) >> 16) & 0xFF;
    unsigned char state[256] = {};
    char16_t ch[4] = {};
    ASSERT_EQ(os_to_unicode('Q', scan, state, ch, 4), 1);
    EXPECT_EQ(ch[0], u'q');
    state[VK_SHIFT] = 0x80;
    ASSERT_EQ(os_to_unicode('Q', scan, state, ch, 4), 1);
    EXPECT_EQ(ch[0], u'Q');
    state[VK_CONTROL] = 0x80;
    ASSERT_EQ(os_to_unicode('Q', scan, state, ch, 4), 1);
    EXPECT_EQ(ch[0], 17);  // Control-Q
  }
  EXPECT_TRUE(saw_q);
}

// X sends no motion while the pointer rests; the press itself must tell
// where it is, so a position the program put back cannot take the click.
TEST_F(LiveWindow, APressIsPrecededByAMoveToThePointer) {
  if (!test_have_program("xdotool") || g_own->x->display.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const std::string id = std::to_string(glfwGetX11Window(static_cast<GLFWwindow*>(w_)));
  ASSERT_NE(wait_for(WM_CREATE), nullptr);
  // The other input test's spot, so either may run first.
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, "17", "23"}));
  wait_for(WM_MOUSEMOVE);
  g_seen.clear();
  ASSERT_TRUE(xdotool({"click", "--window", id, "1"}));
  ASSERT_NE(wait_for(WM_LBUTTONUP), nullptr);
  const os_msg* last_move = nullptr;
  for (const os_msg& m : g_seen) {
    if (m.message == WM_MOUSEMOVE) last_move = &m;
    if (m.message == WM_LBUTTONDOWN) break;
  }
  ASSERT_NE(last_move, nullptr);
  EXPECT_EQ(os_loword(static_cast<uintptr_t>(last_move->lparam)), 17u);
  EXPECT_EQ(os_hiword(static_cast<uintptr_t>(last_move->lparam)), 23u);
}

TEST_F(LiveWindow, PostedMessageEndsTheWait) {
  std::thread poster([w = w_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    os_post_message(w, WM_USER, 7, 9);
  });
  const os_msg* m = wait_for(WM_USER);
  poster.join();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->wparam, 7u);
  EXPECT_EQ(m->lparam, 9);
}

// The wait watches the X connection and the descriptors together: it ends
// for what another thread does, whichever it is, and says what it was.
TEST_F(LiveWindow, WaitEndsForASocketAWakeOrAMessage) {
  const struct {
    const char* what;
    int expect;
  } cases[] = {{"socket", os_wait_fd_ready}, {"wake", os_wait_woken}, {"message", os_wait_message_in}};
  for (const auto& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    os_msg m;
    while (os_peek_message(m)) os_dispatch_message(m);
    std::chrono::steady_clock::time_point acted;
    std::thread actor([&c, &acted, w = w_, fd = pair[1]] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      acted = std::chrono::steady_clock::now();
      if (c.expect == os_wait_fd_ready) {
        EXPECT_EQ(::write(fd, "x", 1), 1);
      } else if (c.expect == os_wait_woken) {
        os_wake();
      } else {
        os_post_message(w, WM_USER, 1, 2);
      }
    });
    os_wait_fd fd;
    fd.fd = pair[0];
    fd.want_read = true;
    // Other X traffic may end a wait first. A wait the cause did not end
    // runs its whole minute: far past the bound below, however slowly the
    // threads run.
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(seen & c.expect) && std::chrono::steady_clock::now() < deadline) {
      seen |= os_wait_input(60.0, &fd, 1);
      while (os_peek_message(m)) os_dispatch_message(m);
    }
    const auto ended = std::chrono::steady_clock::now();
    actor.join();
    EXPECT_TRUE(seen & c.expect) << c.what;
    EXPECT_LT(ended - acted, std::chrono::seconds(30)) << "the wait outlived the " << c.what;
    if (c.expect != os_wait_fd_ready) {
      EXPECT_FALSE(seen & os_wait_fd_ready) << c.what;
    }
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

// The multisample chooser asks the driver and takes only what it grants.
TEST_F(LiveWindow, MultisampleChooserTakesWhatTheDriverGrants) {
  ASSERT_TRUE(os_gl_make_current(w_));
  if (!os_wsi_extension_supported("GLX_ARB_multisample")) GTEST_SKIP() << "no multisample extension";
  os_pixel_format pf;
  pf.samples = 64;
  int index = -1;
  EXPECT_FALSE(os_choose_multisample_format(pf, index));
  EXPECT_EQ(index, 0);
  pf.samples = 4;
  if (os_choose_multisample_format(pf, index)) {
    os_pixel_format got;
    ASSERT_TRUE(os_describe_pixel_format(index, got));
    EXPECT_EQ(got.samples, 4);
  }
  EXPECT_EQ(os_gl_current(), w_);  // the probe window leaves the context as it was
  os_gl_make_current(nullptr);
}

TEST_F(LiveWindow, ClipboardKeepsUtf8AndEmptyText) {
  for (const std::string& text : {std::string("Путь C:/Volarix 10"), std::string()}) {
    ASSERT_TRUE(os_clipboard_set_text(text));
    std::string back = "untouched";
    ASSERT_TRUE(os_clipboard_get_text(back));
    EXPECT_EQ(back, text);
  }
}
}  // namespace

// Without a display: packing helpers and the keys' fallback characters.
TEST(WindowLayer, PackingAndKeyTable) {
  EXPECT_EQ(os_wheel_delta(os_make_wparam(0, static_cast<unsigned>(-240))), -240);
  const intptr_t lp = os_key_lparam(1, 0x2A, true, true, true, true);
  EXPECT_EQ(static_cast<uint32_t>(lp), 0xE12A0001u);
  struct row {
    int key;
    bool num_lock;
    unsigned vk;
  };
  const row rows[] = {{GLFW_KEY_A, false, 'A'},          {GLFW_KEY_9, false, '9'},
                      {GLFW_KEY_F24, false, 0x87},       {GLFW_KEY_KP_5, true, VK_NUMPAD0 + 5},
                      {GLFW_KEY_KP_5, false, VK_CLEAR},  {GLFW_KEY_KP_ENTER, false, VK_RETURN},
                      {GLFW_KEY_RIGHT_SHIFT, false, VK_SHIFT}, {GLFW_KEY_EQUAL, false, VK_OEM_PLUS},
                      {GLFW_KEY_UNKNOWN, false, 0}};
  for (const row& r : rows) EXPECT_EQ(os_vk_from_glfw_key(r.key, r.num_lock), r.vk) << r.key;
  unsigned char state[256] = {};
  char16_t ch[2] = {};
  state[VK_CAPITAL] = 1;
  ASSERT_EQ(os_to_unicode('B', 0, state, ch, 2), 1);
  EXPECT_EQ(ch[0], u'B');
  ASSERT_EQ(os_to_unicode(VK_NUMPAD0 + 5, 0, state, ch, 2), 1);
  EXPECT_EQ(ch[0], u'5');
  state[VK_CONTROL] = 0x80;
  EXPECT_EQ(os_to_unicode('1', 0, state, ch, 2), 0);
}
