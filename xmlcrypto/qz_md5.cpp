// MD5 (RFC 1321), compression written out step by step.
#include "qz_crypt.h"

#include "qz_hash_internal.h"
#include "qz_system.h"

using namespace qz_hash;

namespace {

// Computes MD5 digests, either in one call or over a message that arrives in parts. A context
// passes through Start, then Update as often as needed, then Finish, which feeds padding and the
// message length through Update as well. All hashing work ends in MD5Blocks, which takes whole
// 64-byte blocks; Update keeps the remainder in the context's buffer. The bit count serves two
// purposes: it is the length hashed at the end, and it tells how full the buffer is.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Selects bit by bit: x where z is set, y where it is clear. With x=1, y=0, z=1 this is 0 ^ (1 &
// 1) = 1. MD5_F selects in the same way, with x choosing between y and z.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements and reads an array w from the surrounding code, so it must not stand
// as the body of an unbraced if or loop.
#define MD5_STEP(f, a, b, c, d, k, t, s) \
  a += f(b, c, d) + w[k] + (t);          \
  a = Rotl32(a, s) + b;

// The data may have any alignment, since the words are copied out first. Zero blocks leave the
// state as it was.
void MD5Blocks(uint32_t* state, const uint8_t* data, size_t blocks) {
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    std::memcpy(w, data, 64);  // little-endian words
    uint32_t a = a0, b = b0, c = c0, d = d0;
    // Calls rotate the variable names instead of moving values, so four steps renew all four
    // variables. The word index goes up by 1 in the first 16 steps, then by 5 from 1, by 3 from 5
    // and by 7 from 0, modulo 16.
    MD5_STEP(MD5_F, a, b, c, d, 0, 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, 2, 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, 5, 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, 6, 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, 7, 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, 8, 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, 11, 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, 12, 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, 13, 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, 14, 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, 15, 0x49b40821, 22)
    MD5_STEP(MD5_G, a, b, c, d, 1, 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, 6, 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, 11, 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, 0, 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, 5, 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, 10, 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, 15, 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, 4, 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, 9, 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, 14, 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, 3, 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, 8, 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, 13, 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, 2, 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, 7, 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, 12, 0x8d2a4c8a, 20)
    MD5_STEP(MD5_H, a, b, c, d, 5, 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, 8, 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, 14, 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, 1, 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, 6, 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23)
    MD5_STEP(MD5_I, a, b, c, d, 0, 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, 7, 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, 14, 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, 5, 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, 12, 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, 10, 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, 1, 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, 6, 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, 4, 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, 11, 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, 9, 0xeb86d391, 21)
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

}  // namespace

// The buffer needs no clearing: a bit count of zero already marks it as empty.
void QZCrypt_MD5Start(QZCrypt_MD5Context* ctx) {
  ctx->bitCount[0] = ctx->bitCount[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void QZCrypt_MD5Update(QZCrypt_MD5Context* ctx, const uint8_t* data, uint32_t length) {
  if (!ctx || !data || length == 0) return;
  // Must be read before the count is raised. After 70 bytes the count is 560 bits, and 560 >> 3 =
  // 70, & 63 gives 6 bytes waiting.
  const uint32_t held = (ctx->bitCount[0] >> 3) & 63;
  // Done in 64 bits so that a carry reaches the high word; a length of 0x20000000 bytes shifted by
  // 3 would be zero in 32 bits.
  const uint64_t bits = (uint64_t(ctx->bitCount[1]) << 32 | ctx->bitCount[0]) + (uint64_t(length) << 3);
  ctx->bitCount[0] = static_cast<uint32_t>(bits);
  ctx->bitCount[1] = static_cast<uint32_t>(bits >> 32);
  // The waiting bytes come first in the message, so they are completed to a block before new data
  // is used. With 60 held and 10 arriving, 4 complete the block and 6 go on.
  if (held) {
    const uint32_t take = 64 - held;
    if (length < take) {
      QZ_MemCopy(ctx->buffer + held, data, length);
      return;
    }
    QZ_MemCopy(ctx->buffer + held, data, take);
    MD5Blocks(ctx->state, ctx->buffer, 1);
    data += take;
    length -= take;
  }
  // Whole blocks are hashed straight from the caller's memory. For 130 bytes that is two blocks,
  // leaving 2 to keep.
  if (length >= 64) {
    MD5Blocks(ctx->state, data, length / 64);
    data += length & ~63u;
    length &= 63;
  }
  QZ_MemCopy(ctx->buffer, data, length);
}

void QZCrypt_MD5Finish(QZCrypt_MD5Context* ctx, uint8_t digest[16]) {
  // The length is saved before padding, because the padding passes through Update and raises the
  // bit count.
  uint8_t length[8];
  StoreLE32(length, ctx->bitCount[0]);
  StoreLE32(length + 4, ctx->bitCount[1]);
  const uint32_t held = (ctx->bitCount[0] >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to 56 bytes modulo 64, so the 8 length bytes end a block. With 3 held it adds 53;
  // with 60 held it adds 60, reaching 120, and the length completes a second block.
  QZCrypt_MD5Update(ctx, kPadding, held < 56 ? 56 - held : 120 - held);
  QZCrypt_MD5Update(ctx, length, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, ctx->state[i]);
}

void QZCrypt_MD5Generate(const uint8_t* data, int32_t length, uint8_t digest[16]) {
  QZCrypt_MD5Context ctx;
  QZCrypt_MD5Start(&ctx);
  // The test precedes the cast because a length of -1 would turn into 4294967295.
  if (length > 0) QZCrypt_MD5Update(&ctx, data, static_cast<uint32_t>(length));
  QZCrypt_MD5Finish(&ctx, digest);
}
