// MD5 digests of blocks and files.
//
//   MD5           the transform and the streaming context
//   Signatures    the digest of a whole file
//   Output files  the digest of a file as it is written, on a thread
#include "platform/FILE_md5.h"

#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "os/os_file.h"
#include "platform/FILE_compress_parts.h"

using namespace FILE_compress_parts;

// --- [MD5] -------------------------------------------------------------------
namespace {
// The shifts used here always lie between 4 and 23, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// F and G in the forms with one operation less; same values.
inline uint32_t md5_f(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t md5_g(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t md5_h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t md5_i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

constexpr uint32_t md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
}  // namespace

// One step: a = b + ((a + f(b, c, d) + x[k] + t) <<< s).
#define MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + x[k] + (t);          \
  a = rotl(a, s) + b;

void MD5_transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Message words are little-endian. On a little-endian host the block is copied straight in;
  // elsewhere each word is built from its four bytes.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, sizeof x);
  } else {
    for (int i = 0; i < 16; ++i) {
      x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
             uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    }
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Unrolled: the rounds with their message-word order and shifts.
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(md5_f, a, b, c, d, i, 7, md5_k[i])
    MD5_STEP(md5_f, d, a, b, c, i + 1, 12, md5_k[i + 1])
    MD5_STEP(md5_f, c, d, a, b, i + 2, 17, md5_k[i + 2])
    MD5_STEP(md5_f, b, c, d, a, i + 3, 22, md5_k[i + 3])
  }
#pragma GCC unroll 4
  // Here i counts steps, so the word index is (5i+1) mod 16. At i = 16 it is 81 & 15 = 1; the next
  // step's 5(i+1)+1 is written as 5i+6.
  for (int i = 16; i < 32; i += 4) {
    MD5_STEP(md5_g, a, b, c, d, (5 * i + 1) & 15, 5, md5_k[i])
    MD5_STEP(md5_g, d, a, b, c, (5 * i + 6) & 15, 9, md5_k[i + 1])
    MD5_STEP(md5_g, c, d, a, b, (5 * i + 11) & 15, 14, md5_k[i + 2])
    MD5_STEP(md5_g, b, c, d, a, (5 * i + 16) & 15, 20, md5_k[i + 3])
  }
#pragma GCC unroll 4
  // The same scheme with 3i+5: at i = 32 the first word is 101 & 15 = 5.
  for (int i = 32; i < 48; i += 4) {
    MD5_STEP(md5_h, a, b, c, d, (3 * i + 5) & 15, 4, md5_k[i])
    MD5_STEP(md5_h, d, a, b, c, (3 * i + 8) & 15, 11, md5_k[i + 1])
    MD5_STEP(md5_h, c, d, a, b, (3 * i + 11) & 15, 16, md5_k[i + 2])
    MD5_STEP(md5_h, b, c, d, a, (3 * i + 14) & 15, 23, md5_k[i + 3])
  }
#pragma GCC unroll 4
  // Here the index is 7i mod 16: at i = 48 it is 336 & 15 = 0.
  for (int i = 48; i < 64; i += 4) {
    MD5_STEP(md5_i, a, b, c, d, (7 * i) & 15, 6, md5_k[i])
    MD5_STEP(md5_i, d, a, b, c, (7 * i + 7) & 15, 10, md5_k[i + 1])
    MD5_STEP(md5_i, c, d, a, b, (7 * i + 14) & 15, 15, md5_k[i + 2])
    MD5_STEP(md5_i, b, c, d, a, (7 * i + 21) & 15, 21, md5_k[i + 3])
  }
  // The block's result is added to the incoming chaining words rather than replacing them.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}
#undef MD5_STEP

void MD5_init(MD5_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
  std::memset(ctx->digest, 0, sizeof ctx->digest);
}

// The number of buffered bytes is read from the bit count before it grows. For example, with 60
// bytes buffered and a length of 100, 4 bytes complete the buffer and one transform runs. The loop
// then transforms bytes 4 to 67 straight from the input, and the 32 bytes left over wait in the
// buffer at offset 0.
void MD5_update16(MD5_context* ctx, const uint8_t* bytes, uint16_t length) {
  uint32_t have = (ctx->count[0] >> 3) & 63;
  uint32_t bits = uint32_t(length) << 3;
  ctx->count[0] += bits;
  // A low word that wrapped is smaller than the amount just added, so the carry goes to the high
  // word.
  if (ctx->count[0] < bits) ++ctx->count[1];
  // A 16-bit length never carries more than 19 bits, so nothing else moves
  // into the high word.
  uint32_t i = 0;
  uint32_t need = 64 - have;
  if (length >= need) {
    std::memcpy(ctx->buffer + have, bytes, need);
    MD5_transform(ctx->state, ctx->buffer);
    for (i = need; i + 63 < length; i += 64) MD5_transform(ctx->state, bytes + i);
    have = 0;
  }
  std::memcpy(ctx->buffer + have, bytes + i, length - i);
}

void MD5_update(MD5_context* ctx, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    // For example, 1 MiB arrives as 16 pieces of 65535 bytes and one piece of 16.
    uint16_t piece = length > 65535 ? uint16_t(65535) : uint16_t(length);
    MD5_update16(ctx, p, piece);
    p += piece;
    length -= piece;
  }
}

void MD5_final(MD5_context* ctx) {
  // The length is taken before padding, because the padding itself advances the count.
  uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = uint8_t(ctx->count[0] >> (8 * i));
    bits[i + 4] = uint8_t(ctx->count[1] >> (8 * i));
  }
  static const uint8_t padding[64] = {0x80};
  uint32_t have = (ctx->count[0] >> 3) & 63;
  // Padding brings the buffered bytes to 56, which leaves 8 for the length. With 10 bytes
  // buffered, 46 bytes of padding are added; with 60, 60 are added to reach 120, one block
  // further. Padding never exceeds 64 bytes, the size of the padding array.
  uint32_t pad = have < 56 ? 56 - have : 120 - have;
  MD5_update16(ctx, padding, uint16_t(pad));
  MD5_update16(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) {
    // Each chaining word is written low byte first.
    for (int j = 0; j < 4; ++j) ctx->digest[i * 4 + j] = uint8_t(ctx->state[i] >> (8 * j));
  }
}

std::string MD5_digest_text(const MD5_context& ctx) {
  static const char hex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The high nibble comes first: a byte of 0x3f gives "3f".
    out[i * 2] = hex[ctx.digest[i] >> 4];
    out[i * 2 + 1] = hex[ctx.digest[i] & 15];
  }
  return out;
}

// --- [Signatures] ------------------------------------------------------------
int FILE_md5_of_file(const std::string& path, std::string& out_signature) {
  std::string abs = absolute(path);
  // A named pipe or a device is no file to sign (and could block for ever).
  int fd = os_open_read_regular(abs);
  if (fd < 0) return errno ? errno : EIO;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[chunk_size]);
  if (!buf) {
    os_close(fd);
    return ENOMEM;
  }
  MD5_context ctx;
  MD5_init(&ctx);
  for (;;) {
    // Cleared so that a failed read reports its own errno, or EIO when none was set.
    errno = 0;
    long got = os_read(fd, buf.get(), chunk_size);
    if (got < 0) {
      int err = errno ? errno : EIO;
      os_close(fd);
      return err;
    }
    // This is the end of the file; an empty file yields the digest of no bytes.
    if (got == 0) break;
    MD5_update(&ctx, buf.get(), size_t(got));
  }
  os_close(fd);
  MD5_final(&ctx);
  out_signature = MD5_digest_text(ctx);
  return 0;
}

// --- [Output files] ----------------------------------------------------------
namespace FILE_compress_parts {

md5_pipe::md5_pipe() { MD5_init(&ctx_); }

md5_pipe::~md5_pipe() { stop(); }

void md5_pipe::feed(const void* bytes, size_t n, bool whole) {
  // A running thread means bytes are already queued, so every later block must follow them through
  // the queue, however small, or the order would break. Before that, bytes are hashed inline until
  // 512 KiB have passed, or at any size when whole is set.
  if (!thread_.joinable() && (whole || inline_bytes_ + n <= inline_limit)) {
    MD5_update(&ctx_, bytes, n);
    inline_bytes_ += n;
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  std::unique_lock<std::mutex> lock(mutex_);
  // The writer blocks while 8 MiB or more wait unhashed, though a single block may push the total
  // past that. The block is copied, so the caller may reuse its buffer at once.
  space_.wait(lock, [&] { return queued_bytes_ < max_queued; });
  queue_.emplace_back(p, p + n);
  queued_bytes_ += n;
  data_.notify_one();
}

std::string md5_pipe::finish() {
  // Joining first means every queued block has been hashed and only this thread touches ctx_ when
  // the digest is finalized.
  stop();
  MD5_final(&ctx_);
  return MD5_digest_text(ctx_);
}

void md5_pipe::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that run cannot test its predicate between the store and the notify
    // and then sleep past it.
    done_ = true;
  }
  data_.notify_one();
  thread_.join();
}

void md5_pipe::run() {
  for (;;) {
    std::vector<uint8_t> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      data_.wait(lock, [&] { return !queue_.empty() || done_; });
      // Only an empty queue ends the thread, so every block queued before stop is hashed.
      if (queue_.empty()) return;
      block = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= block.size();
    }
    // The notify and the hashing happen outside the lock, so the writer can queue the next block
    // while this one is hashed.
    space_.notify_one();
    MD5_update(&ctx_, block.data(), block.size());
  }
}

}  // namespace FILE_compress_parts
