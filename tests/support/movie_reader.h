// Reads back a QuickTime movie of one video track, as a player would: the
// atoms down to the sample table, then every sample's bytes; and decodes
// JPEG samples.
#pragma once
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

// Filled by test_read_movie; ok is set only after every sample was cut out, otherwise error names
// the first atom or check that failed and the other fields may be partly filled.
struct test_movie {
  bool ok = false;
  std::string error;
  uint32_t time_scale = 0, duration = 0;  // of the media
  uint32_t width = 0, height = 0;         // of the sample description
  std::string codec;
  std::vector<uint32_t> durations;  // per sample, in time-scale units
  std::vector<std::string> samples;
};

// Big-endian read; a range running past the buffer gives 0 instead of failing, so a truncated atom
// reads as zero sizes and counts. E.g. bytes 00 00 01 02 give 258.
inline uint32_t test_be32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// The body of the first atom of that type among [begin, end), or npos.
inline size_t test_find_atom(const std::string& b, size_t begin, size_t end, const char* type, size_t* body_end) {
  size_t at = begin;
  while (at + 8 <= end) {
    // An atom starts with a 4-byte size that counts its own header, then a 4-byte type; a size of
    // 1 means a 64-bit size follows the type, giving a 16-byte header.
    uint64_t size = test_be32(b, at);
    size_t head = 8;
    if (size == 1) {
      size = uint64_t(test_be32(b, at + 8)) << 32 | test_be32(b, at + 12);
      head = 16;
    }
    // A size smaller than its header (0 included) or one running past end stops the walk, so a
    // damaged atom cannot loop forever or reach beyond its parent.
    if (size < head || at + size > end) return std::string::npos;
    if (b.compare(at + 4, 4, type) == 0) {
      *body_end = at + size_t(size);
      return at + head;
    }
    // Only siblings are walked; callers descend by narrowing begin and end to a found body.
    at += size_t(size);
  }
  return std::string::npos;
}

inline test_movie test_read_movie(const std::string& b) {
  test_movie m;
  size_t end = b.size(), e = 0;
  size_t at = 0;
  // Each found body becomes the next range, so trak is sought only inside moov, and only the first
  // trak and its first mdia are read.
  for (const char* path : {"moov", "trak", "mdia"}) {
    at = test_find_atom(b, at, end, path, &e);
    if (at == std::string::npos) return m.error = std::string("no ") + path, m;
    end = e;
  }
  size_t mdhd = test_find_atom(b, at, end, "mdhd", &e);
  if (mdhd == std::string::npos) return m.error = "no mdhd", m;
  // mdhd body, 32-bit layout: version and flags, creation and modification times, then the time
  // scale at 12 and the duration at 16.
  m.time_scale = test_be32(b, mdhd + 12);
  m.duration = test_be32(b, mdhd + 16);
  // minf is a sibling of mdhd, so the search starts again from the mdia body with end still at
  // mdia's end.
  size_t stbl = at;
  for (const char* path : {"minf", "stbl"}) {
    stbl = test_find_atom(b, stbl, end, path, &e);
    if (stbl == std::string::npos) return m.error = std::string("no ") + path, m;
    end = e;
  }
  // The four tables are sought among stbl's children with the same range; e is overwritten each
  // time and not used after.
  size_t stsd = test_find_atom(b, stbl, end, "stsd", &e);
  size_t stts = test_find_atom(b, stbl, end, "stts", &e);
  size_t stsz = test_find_atom(b, stbl, end, "stsz", &e);
  size_t stco = test_find_atom(b, stbl, end, "stco", &e);
  if (stsd == std::string::npos || stts == std::string::npos || stsz == std::string::npos || stco == std::string::npos)
    return m.error = "incomplete sample table", m;
  // stsd body: version and flags, entry count, then the first description, whose size is at 8 and
  // format at 12.
  m.codec = b.substr(stsd + 12, 4);
  // Width and height are the two 16-bit fields 32 bytes into the description, split from one
  // 32-bit read: 0x028001E0 gives 640 by 480.
  m.width = test_be32(b, stsd + 8 + 32) >> 16;
  m.height = test_be32(b, stsd + 8 + 32) & 0xFFFF;
  // stts holds (count, duration) pairs after version, flags and entry count; each pair expands to
  // count copies, so (3, 512) and (1, 256) give 512, 512, 512, 256.
  for (uint32_t i = 0, n = test_be32(b, stts + 4); i < n; ++i)
    for (uint32_t k = 0; k < test_be32(b, stts + 8 + 8 * i); ++k) m.durations.push_back(test_be32(b, stts + 12 + 8 * i));
  uint32_t count = test_be32(b, stsz + 8);
  // Each stco entry is taken as the offset of one sample, so the file must hold one sample per
  // chunk, and all three counts must agree.
  if (test_be32(b, stco + 4) != count || m.durations.size() != count) return m.error = "counts differ", m;
  for (uint32_t i = 0; i < count; ++i) {
    size_t off = test_be32(b, stco + 8 + 4 * i), size = test_be32(b, stsz + 12 + 4 * i);
    // Checked against the whole file, since sample bytes sit outside the moov atom.
    if (off + size > b.size()) return m.error = "sample beyond the file", m;
    m.samples.push_back(b.substr(off, size));
  }
  m.ok = true;
  return m;
}

// Decodes a JPEG into RGB rows, top row first; false when it does not decode.
inline bool test_decode_jpeg(const std::string& bytes, int& w, int& h, std::vector<uint8_t>& rgb) {
  // jpeg_error_mgr comes first so that the library's err pointer can be cast back to the whole
  // struct to reach the jump buffer.
  struct failure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
  } fail;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&fail.mgr);
  // libjpeg's default error_exit ends the process; this one jumps back to the setjmp below. A
  // lambda without captures converts to the function pointer libjpeg expects.
  fail.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<failure*>(c->err)->jump, 1); };
  jpeg_create_decompress(&d);
  // Nonzero when error_exit jumps here from any later libjpeg call; the decoder is then destroyed
  // and the call answers false.
  if (setjmp(fail.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  // RGB is asked for whatever the file's color space, so each row is w * 3 bytes, e.g. 1920 bytes
  // for 640 pixels.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  w = int(d.output_width);
  h = int(d.output_height);
  rgb.assign(size_t(w) * size_t(h) * 3, 0);
  // One scanline per call, written straight to its place in rgb by output_scanline.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = rgb.data() + size_t(d.output_scanline) * size_t(w) * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// False both when the bytes do not decode and when they decode to another size.
inline bool test_jpeg_size_is(const std::string& bytes, int w, int h) {
  int gw = 0, gh = 0;
  std::vector<uint8_t> rgb;
  return test_decode_jpeg(bytes, gw, gh, rgb) && gw == w && gh == h;
}
