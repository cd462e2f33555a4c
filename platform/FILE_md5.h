// MD5 digests of blocks and files.
//
//   MD5          the digest of bytes fed in any pieces
//   Signatures   the digest of a whole file
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// --- [MD5] -------------------------------------------------------------------
struct MD5_context {
  uint32_t count[2];    // bits fed so far, low word first
  uint32_t state[4];    // chaining words
  uint8_t buffer[64];   // input waiting for a whole block
  uint8_t digest[16];   // filled by MD5_final
};

void MD5_init(MD5_context* ctx);
// Any length; fed to MD5_update16 in pieces of at most 65535 bytes.
void MD5_update(MD5_context* ctx, const void* bytes, size_t length);
void MD5_update16(MD5_context* ctx, const uint8_t* bytes, uint16_t length);
// Pads, appends the length and leaves the digest in ctx->digest.
void MD5_final(MD5_context* ctx);
void MD5_transform(uint32_t state[4], const uint8_t block[64]);

// 32 lower-case hexadecimal digits of a finished digest.
std::string MD5_digest_text(const MD5_context& ctx);

// --- [Signatures] ------------------------------------------------------------
// The MD5 of the whole file as 32 lower-case hex digits. Returns 0, or the
// errno of the failed open or read (EIO when the system gave none); the out
// text is left unchanged on failure. Safe on any thread.
int FILE_md5_of_file(const std::string& path, std::string& out_signature);
