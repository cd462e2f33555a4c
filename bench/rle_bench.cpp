// rle_bench [ROUNDS]: the background picture's road through the run-length
// codec: a 1024 x 768 picture with flat areas and noise coded into the
// 2048 x 2048 frame, then its sixteen 512 x 512 tiles decoded, ROUNDS times.
// Last line: rle rounds=N coded_KB=K encode_MBps=E decode_MBps=D
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "graphics/RLE_image.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int w = 1024, h = 768, frame = 2048, tile = 512;
  std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture[static_cast<size_t>(y) * w + x] = (y < h / 2) ? 0xFF000000u | (y / 16) : rng();
  TEX_image_desc d;
  d.width = w;
  d.height = h;
  RLE_coded coded;
  std::vector<uint32_t> out(static_cast<size_t>(tile) * tile);
  double enc = 0, dec = 0;
  uint32_t check = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!RLE_encode(d, picture.data(), frame, frame, tile, coded)) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    for (int ty = 0; ty < frame / tile; ++ty)
      for (int tx = 0; tx < frame / tile; ++tx) {
        RLE_decode_rect(coded, (ty * frame + tx) * tile, frame - tile, tile, tile, out.data());
        check += out[static_cast<size_t>(tile) * tile / 2];
      }
    const auto t2 = std::chrono::steady_clock::now();
    enc += std::chrono::duration<double>(t1 - t0).count();
    dec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double picture_mb = w * h * 4.0 / 1e6, frame_mb = frame * double(frame) * 4.0 / 1e6;
  std::printf("check=%u\n", check);
  std::printf("rle rounds=%d coded_KB=%.0f encode_MBps=%.1f decode_MBps=%.1f\n", rounds,
              coded.size() * 4.0 / 1e3, picture_mb * rounds / enc, frame_mb * rounds / dec);
  return 0;
}
