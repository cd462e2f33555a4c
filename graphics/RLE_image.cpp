// Run-length coded pictures.
//
//   Encoder
//   Reader  walks the coded words pixel by pixel
//   Decoder and blit
//   Blending
#include "graphics/RLE_image.h"

#include <algorithm>
#include <cstring>

// --- [Encoder] ---------------------------------------------------------------
namespace {
uint32_t pixel_at(const unsigned char* row, int i) {
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(i) * 4, 4);
  return v;
}

void code_segment(const unsigned char* row, int first, int n, int tile_width, RLE_coded& out) {
  int p = 0;
  while (p < n) {
    int q = p;
    while (q + 2 < n && !(pixel_at(row, first + q) == pixel_at(row, first + q + 1) &&
                          pixel_at(row, first + q) == pixel_at(row, first + q + 2)))
      ++q;
    if (q + 2 >= n) q = n;  // no run of three left
    if (q > p) {
      out.push_back(q - p);
      for (int i = p; i < q; ++i) out.push_back(static_cast<int32_t>(pixel_at(row, first + i)));
    }
    if (q >= n) break;
    const uint32_t v = pixel_at(row, first + q);
    int end = q + 1;
    while (end < n && pixel_at(row, first + end) == v) ++end;
    out.push_back(-(end - q));
    out.push_back(static_cast<int32_t>(v));
    p = end;
  }
  if (n < tile_width) {
    out.push_back(-(tile_width - n));
    out.push_back(0);
  }
}
}  // namespace

bool RLE_encode(const TEX_image_desc& image, const void* pixels, int full_width, int full_height, int tile_width,
                RLE_coded& out) {
  out.clear();
  if (!pixels || tile_width <= 0 || full_width < tile_width || full_height <= 0 || image.width < 0 ||
      image.height < 0 || image.row_padding < 0 || image.width > full_width || image.height > full_height)
    return false;
  const int segments = full_width / tile_width;
  const size_t stride = static_cast<size_t>(image.width) * 4 + static_cast<size_t>(image.row_padding);
  const unsigned char* src = static_cast<const unsigned char*>(pixels);
  out.reserve(static_cast<size_t>(image.height) * (segments * 2 + 16));
  for (int y = 0; y < image.height; ++y) {
    const unsigned char* row = src + stride * static_cast<size_t>(y);
    for (int k = 0; k < segments; ++k) {
      const int n = std::clamp(image.width - k * tile_width, 0, tile_width);
      code_segment(row, k * tile_width, n, tile_width, out);
    }
  }
  if (image.height < full_height) out.push_back(0);
  out.shrink_to_fit();
  return true;
}

// --- [Reader] ----------------------------------------------------------------
namespace {
struct reader {
  const int32_t* w;
  size_t n;
  size_t pos = 0;      // index of the current token's count word
  int64_t left = 0;    // pixels of the current token not yet taken
  bool run = false;
  size_t lit = 0;      // index of the next literal pixel word
  bool ended = false;  // end marker or end of data met

  explicit reader(const RLE_coded& c) : w(c.data()), n(c.size()) {}

  // Starts the next token when the current one is spent; false at the end.
  bool ready() {
    if (left > 0) return true;
    if (ended) return false;
    if (pos >= n || w[pos] == 0) {
      ended = true;
      return false;
    }
    const int64_t count = w[pos];
    if (count > 0) {
      run = false;
      lit = pos + 1;
      // A literal claiming more words than remain is cut to what is there.
      left = std::min<int64_t>(count, static_cast<int64_t>(n - lit));
      pos = lit + static_cast<size_t>(left);
      if (left == 0) {
        ended = true;
        return false;
      }
    } else {
      if (pos + 1 >= n) {
        ended = true;
        return false;
      }
      run = true;
      lit = pos + 1;
      left = -count;
      pos += 2;
    }
    return true;
  }
  // Up to max pixels of the current token (pixel value for a run or the
  // first literal word); how many were taken.
  int64_t take(int64_t max, const int32_t** words, uint32_t* run_value) {
    const int64_t k = std::min(max, left);
    if (run) {
      *words = nullptr;
      *run_value = static_cast<uint32_t>(w[lit]);
    } else {
      *words = w + lit;
      lit += static_cast<size_t>(k);
    }
    left -= k;
    return k;
  }
  // Passes count pixels; false when the end came first.
  bool skip(int64_t count) {
    const int32_t* words;
    uint32_t v = 0;
    while (count > 0) {
      if (!ready()) return false;
      count -= take(count, &words, &v);
    }
    return true;
  }
};
}  // namespace

// --- [Decoder and blit] ------------------------------------------------------
void RLE_decode_rect(const RLE_coded& coded, int skip, int gap, int width, int height, uint32_t* dest) {
  if (!dest || width <= 0 || height <= 0) return;
  reader r(coded);
  if (skip > 0) r.skip(skip);
  for (int y = 0; y < height; ++y) {
    uint32_t* out = dest + static_cast<size_t>(y) * static_cast<size_t>(width);
    int64_t x = 0;
    while (x < width) {
      if (!r.ready()) {
        std::fill(out + x, out + width, 0u);
        break;
      }
      const int32_t* words;
      uint32_t v = 0;
      const int64_t k = r.take(width - x, &words, &v);
      if (words) std::memcpy(out + x, words, static_cast<size_t>(k) * 4);
      else std::fill(out + x, out + x + k, v);
      x += k;
    }
    if (gap > 0) r.skip(gap);
  }
}

void RLE_blit(const RLE_coded& coded, int skip, int gap, int width, int height, uint32_t* dest, int opacity) {
  if (!dest || opacity == 0 || width <= 0 || height <= 0) return;
  reader r(coded);
  if (skip > 0 && !r.skip(skip)) return;
  for (int y = 0; y < height; ++y) {
    uint32_t* out = dest + static_cast<size_t>(y) * static_cast<size_t>(width);
    int64_t x = 0;
    while (x < width) {
      if (!r.ready()) return;  // the picture ends: later rows stay as they are
      const int32_t* words;
      uint32_t v = 0;
      const int64_t k = r.take(width - x, &words, &v);
      if (words) {
        for (int64_t i = 0; i < k; ++i) RLE_blend_pixel(out + x + i, static_cast<uint32_t>(words[i]), opacity);
      } else if (v != 0) {
        for (int64_t i = 0; i < k; ++i) RLE_blend_pixel(out + x + i, v, opacity);
      }
      x += k;
    }
    if (gap > 0 && !r.skip(gap)) return;
  }
}

// --- [Blending] --------------------------------------------------------------
void RLE_blend_pixel(uint32_t* dest, uint32_t src, int opacity) {
  if (!dest) return;
  const uint32_t a = src >> 24;
  if (a == 0) return;
  const uint32_t w = ((a + 1) * static_cast<uint32_t>(std::clamp(opacity, 0, 256))) >> 8;
  const uint32_t keep = 256 - w;
  const uint32_t d = *dest;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (((src >> shift) & 0xFF) * w + ((d >> shift) & 0xFF) * keep) >> 8;
    out |= (c & 0xFF) << shift;
  }
  const uint32_t alpha = std::min<uint32_t>(255, (d >> 24) + a);
  *dest = (alpha << 24) | out;
}
