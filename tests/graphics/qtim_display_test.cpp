// The movie recorder on a real OpenGL window (Mesa under Xvfb): a drawn
// window recorded into a movie file that reads back frame by frame, a stop
// after an earlier recording, and an unavailable writer that still
// presents every frame.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "graphics/OGL_extensions.h"
#include "graphics/OGL_state_cache.h"
#include "graphics/OGL_window.h"
#include "graphics/qtim.h"
#include "graphics/reno_settings.h"
#include "graphics/tman.h"
#include "movie_reader.h"
#include "os/os_gl.h"
#include "platform/FILE_globals.h"
#include "platform/HL_THREAD.h"
#include "platform/UTL_clock.h"
#include "test_support.h"
#include "texture_window.h"

namespace {

os_gl_window g_window = nullptr;
constexpr int k_w = 400, k_h = 300;

class QtRecorderDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_window = texture_window_open(k_w, k_h, [] {
      ogl_caps.subtex_avail = 1;
      reno.max_tex_units = 1;
      ogl_caps.threaded_avail = 0;  // as after the capability probe
      test_threaded_avail() = 0;
    });
    OGL_window.device[0] = g_window;
  }

  void SetUp() override {
    if (!g_window) GTEST_SKIP() << "no OpenGL context: " << os_gl_last_error();
    OGL_screen.client_width = k_w;
    OGL_screen.client_height = k_h;
    system_folder = dir_.path();
    log_stream.open(dir_.path() + "log.txt");
    test_alerts().clear();
    texture_window_projection(k_w, k_h);
  }
  void TearDown() override {
    system_folder.clear();
    if (log_stream.is_open()) log_stream.close();
  }

  // The window's top half red, its bottom half blue.
  static void draw_scene() {
    OGL_set_state({});
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glRectf(0, k_h / 2.0f, k_w, k_h);
  }

  // Frame steps until the recorder has more than two frames back (bounded
  // by time, never by a count of steps).
  static bool record_until_stoppable() {
    const double give_up = UTL_app_clock() + 60.0;
    while (qt_recorder.frames_done <= 2 && UTL_app_clock() < give_up) {
      draw_scene();
      qt_recorder.frame_step();
    }
    return qt_recorder.frames_done > 2;
  }

  std::string log_text() {
    log_stream.flush();
    return test_read_file(dir_.path() + "log.txt");
  }

  test_temp_dir dir_;
};

TEST_F(QtRecorderDisplay, RecordedWindowReadsBackAsAMovie) {
  ASSERT_EQ(qt_recorder.available, 1);
  qt_recorder.QT_toggle_recording(1);
  ASSERT_EQ(qt_recorder.state.load(), 1);
  EXPECT_EQ(qt_recorder.height, 240);
  ASSERT_TRUE(record_until_stoppable());
  qt_recorder.QT_toggle_recording(1);
  EXPECT_EQ(qt_recorder.state.load(), 0);
  for (const test_alert& a : test_alerts()) ADD_FAILURE() << a.line1 << " / " << a.line2 << " / " << a.line3;

  std::string bytes = test_read_file(dir_.path() + "V-System_1.mov");
  test_movie m = test_read_movie(bytes);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.codec, "jpeg");
  EXPECT_EQ(m.width, 320u);
  EXPECT_EQ(m.height, 240u);
  EXPECT_EQ(m.time_scale, 600u);
  ASSERT_GE(m.samples.size(), 3u);
  // The first frame carries everything since the start (within 1 .. 60
  // ticks); every later one three frame steps of 0.02 s.
  EXPECT_TRUE(m.durations[0] >= 1 && m.durations[0] <= 60) << m.durations[0];
  for (size_t i = 1; i < m.durations.size(); ++i) EXPECT_EQ(m.durations[i], 36u) << i;
  for (const std::string& s : m.samples) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test_decode_jpeg(s, w, h, rgb));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const uint8_t* top = &rgb[(10 * 320 + 160) * 3];
    const uint8_t* bottom = &rgb[(230 * 320 + 160) * 3];
    EXPECT_GT(top[0], 200);  // red, the window's top, comes first
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 60);
  }
  if (test_have_program("ffprobe")) {
    std::string out;
    EXPECT_EQ(test_run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                        dir_.path() + "V-System_1.mov"},
                       &out),
              0);
    EXPECT_EQ(out, "mjpeg,320,240," + std::to_string(m.samples.size()) + "\n");
  }

  // A second recording takes the next number; a run without a movie after
  // it stops on its own at its first due frame.
  qt_recorder.QT_toggle_recording(1);
  ASSERT_TRUE(record_until_stoppable());
  qt_recorder.QT_toggle_recording(1);
  EXPECT_TRUE(test_read_movie(test_read_file(dir_.path() + "V-System_2.mov")).ok);
  qt_recorder.QT_toggle_recording(2);
  EXPECT_EQ(qt_recorder.state.load(), 2);
  const double give_up = UTL_app_clock() + 30.0;
  while (qt_recorder.state.load() != 0 && UTL_app_clock() < give_up) qt_recorder.frame_step();
  EXPECT_EQ(qt_recorder.state.load(), 0);
  EXPECT_EQ(log_text().find("did not answer"), std::string::npos);
}

TEST_F(QtRecorderDisplay, MinimisedWindowDoesNotStart) {
  OGL_screen.client_width = OGL_screen.client_height = 0;
  OGL_screen.window_width = OGL_screen.window_height = 0;
  qt_recorder.QT_toggle_recording(1);
  EXPECT_EQ(qt_recorder.state.load(), 0);
  EXPECT_NE(log_text().find("The window has no size (0 x 0): no movie is recorded.\n"), std::string::npos);
}

TEST_F(QtRecorderDisplay, UnavailableWriterStillPresentsEveryFrame) {
  os_movie_refuse_start(QT_err_not_started);
  QT_recorder r;
  os_movie_refuse_start(0);
  EXPECT_EQ(r.available, 0);
  r.QT_toggle_recording(1);
  EXPECT_EQ(r.state.load(), 0);
  // The presentation sets the colour table's white, then swaps.
  for (int i = 0; i < 5; ++i) {
    glColor3f(0.25f, 0.5f, 0.75f);
    r.frame_step();
    float c[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_TRUE(c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f) << i;
  }
  EXPECT_EQ(r.state.load(), 0);
}

}  // namespace
