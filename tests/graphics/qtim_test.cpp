// The recorder's pieces that need no display: numbered file names, frame
// queues, durations, error texts, and our movie writer read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "graphics/OGL_screenshot.h"
#include "graphics/OGL_window.h"
#include "graphics/qtim.h"
#include "movie_reader.h"
#include "platform/FILE_globals.h"
#include "test_support.h"

// Each test gets a fresh temporary folder as the system folder, and it is cleared afterwards so no
// later test writes into a folder that is gone.
class NextFreeFileName : public ::testing::Test {
 protected:
  void SetUp() override { system_folder = dir_.path(); }
  void TearDown() override { system_folder.clear(); }
  test_temp_dir dir_;
};

// The lowest unused number is taken, not one past the highest: with only V-System_2.mov present
// the answer is V-System_1.mov. An empty extension numbers bare names the same way.
TEST_F(NextFreeFileName, LowestFreeNumberWins) {
  struct row {
    std::vector<std::string> present;
    std::string ext, expected;
  } rows[] = {
      {{}, ".mov", "V-System_1.mov"},
      {{"V-System_1.mov", "V-System_2.mov"}, ".mov", "V-System_3.mov"},
      {{"V-System_2.mov"}, ".mov", "V-System_1.mov"},
      {{"V-System_1"}, "", "V-System_2"},
      {{"V-System_1.mov/"}, ".mov", "V-System_2.mov"},  // a folder of that name is not free
  };
  // Each row gets its own folder, so names made by one row do not count as taken in the next.
  for (const row& r : rows) {
    test_temp_dir d;
    system_folder = d.path();
    for (const std::string& p : r.present) {
      // A trailing slash marks an entry to create as a folder rather than a file, to show that a
      // folder with the candidate's name also makes that number taken.
      if (p.back() == '/') mkdir((d.path() + p).c_str(), 0755);
      else d.write(p, "x");
    }
    std::string name;
    next_free_file_name(r.ext, name);
    EXPECT_EQ(name, r.expected);
  }
}

// A pushed nullptr is a marker. Pop returns nullptr both for the marker and for an empty queue, so
// only take's boolean result tells them apart. A timeout of 0 on an empty queue returns at once.
TEST(QtFrameQueue, MarkersAndEmptyPolls) {
  QT_frame_queue* q = QT_queue_create();
  EXPECT_EQ(QT_queue_pop(q, 0), nullptr);
  QT_frame a, b;
  QT_queue_push(q, &a);
  QT_queue_push(q, nullptr);
  QT_queue_push(q, &b);
  // got is seeded with a non-null value so the test can see that take overwrote it with the
  // marker's null.
  QT_frame* got = &b;
  EXPECT_TRUE(QT_queue_take(q, &got, 0));
  EXPECT_EQ(got, &a);
  EXPECT_TRUE(QT_queue_take(q, &got, -1));
  EXPECT_EQ(got, nullptr);  // the marker, told apart from nothing
  EXPECT_EQ(QT_queue_pop(q, -1), &b);
  EXPECT_FALSE(QT_queue_take(q, &got, 0));
  QT_queue_destroy(q);
}

// The results fit 600 ticks a second, held between 1 and 60: 0.0001 s gives the minimum 1, 0.05 s
// gives 30, three 0.02 s steps give 36, and 5 s is held at 60. Error texts keep at most eight
// digits: 123456789 becomes "23456789".
TEST(QtRecorder, DurationTicksAndErrorTexts) {
  EXPECT_EQ(QT_duration_ticks(0.0001f), 1);
  EXPECT_EQ(QT_duration_ticks(0.05f), 30);
  EXPECT_EQ(QT_duration_ticks(0.02f + 0.02f + 0.02f), 36);
  EXPECT_EQ(QT_duration_ticks(5.0f), 60);
  EXPECT_EQ(QT_error_code_text(-43), "-43");
  EXPECT_EQ(QT_error_code_text(0), "0");
  EXPECT_EQ(QT_error_code_text(123456789), "23456789");
}

// A client width of 2049 is refused: recording stays off and exactly one alert is raised, with its
// text and source line fixed.
TEST(QtRecorder, TooLargeAWindowIsRefusedWithAnAlert) {
  test_alerts().clear();
  OGL_screen.client_width = 2049;
  OGL_screen.client_height = 1000;
  QT_recorder r;
  r.QT_toggle_recording(1);
  // The screen size is zeroed straight after the toggle, so later tests do not see the oversized
  // window.
  OGL_screen.client_width = OGL_screen.client_height = 0;
  EXPECT_EQ(r.state.load(), 0);
  ASSERT_EQ(test_alerts().size(), 1u);
  EXPECT_EQ(test_alerts()[0].line1, "Oops!");
  EXPECT_EQ(test_alerts()[0].source_line, 541);
}

TEST(QtMovieWriter, SamplesAndHeaderReadBack) {
  test_temp_dir dir;
  QT_fsspec spec;
  // Asking for a spec of a new file reports file-not-found, both for a file missing in an existing
  // folder and for one in a folder that does not exist.
  EXPECT_EQ(FSMakeFSSpec(0, 0, dir.path() + "m.mov", &spec), QT_err_file_not_found);
  EXPECT_EQ(FSMakeFSSpec(0, 0, dir.path() + "none/m.mov", &spec), QT_err_file_not_found);
  QT_movie movie = nullptr;
  int16_t ref = 0;
  // spec still holds the path under the missing folder, so creating the movie fails.
  EXPECT_EQ(CreateMovieFile(&spec, QT_fourcc("TVOD"), -1, 0, &ref, &movie), QT_err_file_not_found);
  // The spec is rebuilt for the existing folder. It still reports not-found, and creating the
  // movie there succeeds.
  ASSERT_EQ(FSMakeFSSpec(0, 0, dir.path() + "m.mov", &spec), QT_err_file_not_found);
  ASSERT_EQ(CreateMovieFile(&spec, QT_fourcc("TVOD"), -1, 0, &ref, &movie), 0);
  // The track's 16 by 8 size is given in 16.16 fixed point.
  QT_track track = QT_new_track(movie, 16 << 16, 8 << 16, 0);
  QT_media media = QT_new_track_media(track, QT_fourcc("vide"), 600, nullptr, 0);
  ASSERT_EQ(BeginMediaEdits(media), 0);
  std::vector<uint8_t> pixels(16 * 8 * 4, 0x80);
  QT_rect rect;
  QT_set_rect(&rect, 0, 0, 16, 8);
  QT_gworld world = nullptr;
  // 32-bit pixels over the 16 by 8 buffer: 64 row bytes is 16 pixels times 4 bytes.
  ASSERT_EQ(QT_new_offscreen(&world, 32, &rect, nullptr, nullptr, 0, pixels.data(), 64), 0);
  QT_handle desc = QT_new_handle(4);
  QT_sequence seq = nullptr;
  ASSERT_EQ(CompressSequenceBegin(&seq, QT_get_pixmap(world), nullptr, &rect, nullptr, 0, QT_fourcc("jpeg"), -1,
                                  0x200, 0, 0, nullptr, 0, desc),
            0);
  long max = 0;
  ASSERT_EQ(GetMaxCompressionSize(QT_get_pixmap(world), &rect, 0, 0x200, QT_fourcc("jpeg"), -1, &max), 0);
  QT_handle buf = QT_new_handle(max);
  // The three sample durations, in ticks of the 600 time scale, must read back unchanged and sum
  // to the 132 movie duration.
  const int32_t ticks[] = {36, 36, 60};
  for (int32_t t : ticks) {
    long size = 0;
    ASSERT_EQ(CompressSequenceFrame(seq, QT_get_pixmap(world), &rect, 0, *buf, &size, nullptr, nullptr), 0);
    ASSERT_EQ(AddMediaSample(media, buf, 0, size, t, desc, 1, 0, nullptr), 0);
  }
  QT_end_sequence(seq);
  ASSERT_EQ(EndMediaEdits(media), 0);
  // The whole media goes in at rate 0x10000, which is 1.0 in 16.16 fixed point.
  ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, QT_media_duration(media), 0x10000), 0);
  ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), 0);
  ASSERT_EQ(QT_close_movie_file(ref), 0);
  QT_dispose_movie(movie);
  QT_dispose_handle(buf);
  QT_dispose_handle(desc);
  QT_dispose_offscreen(world);

  // The written file is parsed back, and each sample must decode as a 16 by 8 JPEG.
  test_movie m = test_read_movie(test_read_file(dir.path() + "m.mov"));
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.time_scale, 600u);
  EXPECT_EQ(m.durations, (std::vector<uint32_t>{36, 36, 60}));
  EXPECT_EQ(m.duration, 132u);
  for (const std::string& s : m.samples) EXPECT_TRUE(test_jpeg_size_is(s, 16, 8));
}
