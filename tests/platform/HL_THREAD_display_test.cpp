// Spawning a thread that is to share the main OpenGL context: the main
// thread lets go of its context while the new thread makes its own, and
// gets it back afterwards.
#include <gtest/gtest.h>

#include <stdexcept>

#include "os/os_gl.h"
#include "platform/HL_THREAD.h"
#include "test_support.h"

namespace {

os_gl_window g_main_window = nullptr;
bool g_main_was_free = false;

// A loader context that works: one of the hidden windows prepared ahead.
int take_prepared_context() { return os_gl_take_loader_context() ? 1 : 0; }
// One that fails, after noting whether the main context was free meanwhile.
int note_main_and_fail() {
  g_main_was_free = os_gl_make_current(g_main_window);
  if (g_main_was_free) os_gl_make_current(nullptr);
  return 0;
}

int loader_throws() { throw std::runtime_error("no pixel format"); }
int loader_ends_thread() { UTL_exit_thread(6); }

// A hidden main window whose context is current and known as the main one.
bool make_main_window() {
  os_gl_window_desc desc;
  desc.visible = false;
  desc.width = 64;
  desc.height = 64;
  g_main_window = os_gl_create_window(desc);
  if (!g_main_window || !os_gl_make_current(g_main_window)) return false;
  test_main_context() = g_main_window;
  return true;
}

// Each test on its own main window with the thread layer started; all it
// set up is undone after it, failed or not.
struct ThreadLayerGL : ::testing::Test {
  void SetUp() override {
    if (!os_gl_init()) GTEST_SKIP() << "no display: " << os_gl_last_error();
    ASSERT_TRUE(make_main_window());
    test_alerts().clear();
    THREAD_init();
    started_ = true;
  }
  void TearDown() override {
    if (started_) THREAD_cleanup();
    test_loader_context_hook() = nullptr;
    test_main_context() = nullptr;
    if (!g_main_window) return;
    os_gl_release_loader_contexts();
    os_gl_make_current(nullptr);
    os_gl_destroy_window(g_main_window);
    g_main_window = nullptr;
  }
  bool started_ = false;
};

uint32_t note_current_context(void* p) {
  os_gl_window w = os_gl_current();
  *static_cast<os_gl_window*>(p) = w;
  if (w) os_gl_return_loader_context(w);
  return 3;
}

TEST_F(ThreadLayerGL, SharingSpawnHandsTheMainContextBackEitherWay) {
  test_threaded_avail() = 1;
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;

  // The new thread gets a context of its own; threaded OpenGL stays on.
  ASSERT_EQ(os_gl_prepare_loader_contexts(g_main_window, 1), 1);
  test_loader_context_hook() = take_prepared_context;
  os_gl_window seen = nullptr;
  THREAD_spawn(note_current_context, &seen, &h, &id, &copy, 1);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 3u);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(os_gl_current(), g_main_window);
  EXPECT_EQ(get_graphics_services().threaded_avail(), 1);
  EXPECT_TRUE(test_alerts().empty());

  // The new thread cannot make its context: it runs without one and
  // threaded OpenGL is switched off with one alert.
  test_loader_context_hook() = note_main_and_fail;
  seen = g_main_window;
  THREAD_spawn(note_current_context, &seen, &h, &id, &copy, 1);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 3u);
  EXPECT_TRUE(g_main_was_free);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(os_gl_current(), g_main_window);
  EXPECT_EQ(get_graphics_services().threaded_avail(), 0);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].code, t_continue);

  // From now on nothing is shared and the main context is not touched.
  g_main_was_free = false;
  THREAD_spawn(note_current_context, &seen, &h, &id, &copy, 1);
  UTL_join_thread(&h, &copy);
  EXPECT_FALSE(g_main_was_free);
  EXPECT_EQ(os_gl_current(), g_main_window);
  EXPECT_EQ(test_alerts().size(), 1u);
}

// A loader context that throws counts as failed; a thread ended while making
// it still releases its spawner, which gets the main context back.
TEST_F(ThreadLayerGL, SpawnNeverWaitsForAThreadThatFailsBeforeItStarts) {
  UTL_thread_handle h = nullptr, copy = nullptr;
  uint32_t id = 0;

  test_threaded_avail() = 1;
  test_loader_context_hook() = loader_throws;
  os_gl_window seen = g_main_window;
  THREAD_spawn(note_current_context, &seen, &h, &id, &copy, 1);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 3u);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(get_graphics_services().threaded_avail(), 0);
  EXPECT_EQ(os_gl_current(), g_main_window);

  test_threaded_avail() = 1;
  test_loader_context_hook() = loader_ends_thread;
  seen = g_main_window;
  THREAD_spawn(note_current_context, &seen, &h, &id, &copy, 1);
  EXPECT_EQ(UTL_join_thread(&h, &copy), 6u);
  EXPECT_EQ(seen, g_main_window);  // the function never ran
  EXPECT_EQ(get_graphics_services().threaded_avail(), 0);
  EXPECT_EQ(os_gl_current(), g_main_window);
}

}  // namespace
