// How fast the movie writer compresses and stores frames of the recorder's
// size (320 x 240) on one thread, against the recorder's 20 frames a
// second. Usage: movie_bench [frames] [folder]; the last line holds the
// figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_movie.h"

int main(int argc, char** argv) {
  // Defaults to 200 frames in /tmp; a non-numeric count gives 0 frames.
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  const int w = 320, h = 240;
  // Four bytes a pixel, so 320 × 240 × 4 = 307200 bytes a frame.
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  QT_fsspec spec;
  FSMakeFSSpec(0, 0, folder + "/movie_bench.mov", &spec);
  QT_movie movie = nullptr;
  int16_t ref = 0;
  if (QT_init_QTML(0) || CreateMovieFile(&spec, QT_fourcc("TVOD"), -1, 0, &ref, &movie)) return 1;
  // Width and height are 16.16 fixed point, so 320 becomes 320 << 16.
  QT_track track = QT_new_track(movie, w << 16, h << 16, 0);
  QT_media media = QT_new_track_media(track, QT_fourcc("vide"), 600, nullptr, 0);
  BeginMediaEdits(media);
  QT_rect rect;
  QT_set_rect(&rect, 0, 0, w, h);
  QT_gworld world = nullptr;
  // The offscreen draws straight from pixels, so each frame's rewrite of the buffer is what gets
  // compressed.
  QT_new_offscreen(&world, 32, &rect, nullptr, nullptr, 0, pixels.data(), w * 4);
  QT_handle desc = QT_new_handle(4);
  QT_sequence seq = nullptr;
  CompressSequenceBegin(&seq, QT_get_pixmap(world), nullptr, &rect, nullptr, 0, QT_fourcc("jpeg"), -1, 0x200, 0, 0,
                        nullptr, 0, desc);
  long max = 0;
  // The sample buffer is sized to the largest compressed frame possible, so every frame fits.
  GetMaxCompressionSize(QT_get_pixmap(world), &rect, 0, 0x200, QT_fourcc("jpeg"), -1, &max);
  QT_handle buf = QT_new_handle(max);
  double bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    // A moving gradient, so frames differ as a window's do.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
        p[0] = 255, p[1] = uint8_t(x + f), p[2] = uint8_t(y * 2), p[3] = uint8_t((x ^ y) + f * 3);
      }
    long size = 0;
    if (CompressSequenceFrame(seq, QT_get_pixmap(world), &rect, 0, *buf, &size, nullptr, nullptr)) return 1;
    // A duration of 30 in the media's scale of 600 is 0.05 s, which is 20 frames a second.
    if (AddMediaSample(media, buf, 0, size, 30, desc, 1, 0, nullptr)) return 1;
    bytes += double(size);
  }
  EndMediaEdits(media);
  // 0x10000 is a rate of 1.0 in 16.16 fixed point.
  InsertMediaIntoTrack(track, 0, 0, QT_media_duration(media), 0x10000);
  // rc is 1 when writing the movie resource or closing the file reports an error.
  int rc = AddMovieResource(movie, ref, nullptr, nullptr) || QT_close_movie_file(ref) ? 1 : 0;
  // Timed after the file is closed, so storing the movie counts towards the rate.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  QT_dispose_movie(movie);
  QT_end_sequence(seq);
  QT_dispose_handle(buf);
  QT_dispose_handle(desc);
  QT_dispose_offscreen(world);
  std::remove(spec.path.c_str());
  std::printf("movie frames=%d MB=%.3f seconds=%.3f fps=%.3f\n", frames, bytes / 1e6, seconds,
              seconds > 0 ? frames / seconds : 0.0);
  return rc;
}
