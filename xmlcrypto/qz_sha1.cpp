// SHA-1 (FIPS 180-4): context handling and the portable compression, written
// out step by step over a 16-word rolling schedule.
#include "qz_crypt.h"

#include "qz_hash_internal.h"
#include "qz_system.h"

using namespace qz_hash;

namespace qz_hash {

// Compresses a message in 64-byte blocks into five 32-bit words and writes them out as a 20-byte
// digest. Start comes first, Update may follow many times with pieces of varying size, and Finish
// pads the message and ends it. Update hands whole blocks to g_sha1Blocks and keeps the rest in
// the context's buffer. Generate runs all three for data held in one piece.
#define SHA1_W(i) (w[(i) & 15] = Rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_LOAD(i) (w[i] = LoadBE32(data + 4 * (i)))
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Changes e and b in place; the next step gets the names shifted by one, so no values are moved.
// Use wi once only, since SHA1_LOAD and SHA1_W write to w.
#define SHA1_STEP(f, k, wi, a, b, c, d, e) \
  e += Rotl32(a, 5) + f(b, c, d) + (k) + (wi); \
  b = Rotl32(b, 30);
#define SHA1_R0(i, a, b, c, d, e) SHA1_STEP(SHA1_F1, 0x5a827999, SHA1_LOAD(i), a, b, c, d, e)
#define SHA1_R1(i, a, b, c, d, e) SHA1_STEP(SHA1_F1, 0x5a827999, SHA1_W(i), a, b, c, d, e)
#define SHA1_R2(i, a, b, c, d, e) SHA1_STEP(SHA1_F2, 0x6ed9eba1, SHA1_W(i), a, b, c, d, e)
#define SHA1_R3(i, a, b, c, d, e) SHA1_STEP(SHA1_F3, 0x8f1bbcdc, SHA1_W(i), a, b, c, d, e)
#define SHA1_R4(i, a, b, c, d, e) SHA1_STEP(SHA1_F2, 0xca62c1d6, SHA1_W(i), a, b, c, d, e)
// After five shifts each name is back in its place, so groups of five chain directly.
#define SHA1_FIVE(R, i)   \
  R(i, a, b, c, d, e)     \
  R(i + 1, e, a, b, c, d) \
  R(i + 2, d, e, a, b, c) \
  R(i + 3, c, d, e, a, b) \
  R(i + 4, b, c, d, e, a)

void SHA1BlocksPortable(uint32_t* h, const uint8_t* data, size_t blocks) {
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(15, a, b, c, d, e)
    SHA1_R1(16, e, a, b, c, d) SHA1_R1(17, d, e, a, b, c) SHA1_R1(18, c, d, e, a, b)
    SHA1_R1(19, b, c, d, e, a)
    SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

}  // namespace qz_hash

void QZCrypt_SHA1Start(QZCrypt_SHA1Context* ctx) {
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xefcdab89;
  ctx->h[2] = 0x98badcfe;
  ctx->h[3] = 0x10325476;
  ctx->h[4] = 0xc3d2e1f0;
  ctx->buffered = 0;
  ctx->byteCountHigh = ctx->byteCountLow = 0;
}

void QZCrypt_SHA1Update(QZCrypt_SHA1Context* ctx, const uint8_t* data, int32_t length) {
  if (!ctx || !data || length <= 0) return;
  uint32_t n = static_cast<uint32_t>(length);
  const uint32_t low = ctx->byteCountLow + n;
  // An unsigned sum below the old count has wrapped, so the high word takes the carry.
  if (low < ctx->byteCountLow) ++ctx->byteCountHigh;
  ctx->byteCountLow = low;
  uint32_t held = static_cast<uint32_t>(ctx->buffered) & 63;
  if (held) {
    const uint32_t take = 64 - held;
    if (n < take) {
      QZ_MemCopy(ctx->buffer + held, data, n);
      ctx->buffered = static_cast<int32_t>(held + n);
      return;
    }
    QZ_MemCopy(ctx->buffer + held, data, take);
    g_sha1Blocks(ctx->h, ctx->buffer, 1);
    data += take;
    n -= take;
  }
  // The buffer is empty here, so whole blocks are hashed straight from the caller's data.
  if (n >= 64) {
    g_sha1Blocks(ctx->h, data, n / 64);
    data += n & ~63u;
    n &= 63;
  }
  QZ_MemCopy(ctx->buffer, data, n);
  ctx->buffered = static_cast<int32_t>(n);
}

void QZCrypt_SHA1Finish(QZCrypt_SHA1Context* ctx, uint8_t digest[20]) {
  const uint32_t held = static_cast<uint32_t>(ctx->buffered) & 63;
  uint8_t length[8];
  // Computed before the padding, because Update counts those bytes too. The count becomes bits:
  // 0x20000000 bytes give high word 1 and low word 0.
  StoreBE32(length, ctx->byteCountHigh << 3 | ctx->byteCountLow >> 29);
  StoreBE32(length + 4, ctx->byteCountLow << 3);
  static const uint8_t kPadding[64] = {0x80};
  // Padding stops 8 bytes short of a block end: 3 held bytes take 53, while 60 take 60 and spill
  // into a second block.
  QZCrypt_SHA1Update(ctx, kPadding, static_cast<int32_t>(held < 56 ? 56 - held : 120 - held));
  QZCrypt_SHA1Update(ctx, length, 8);
  for (int i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, ctx->h[i]);
}

void QZCrypt_SHA1Generate(const uint8_t* data, int32_t length, uint8_t digest[20]) {
  QZCrypt_SHA1Context ctx;
  QZCrypt_SHA1Start(&ctx);
  QZCrypt_SHA1Update(&ctx, data, length);
  QZCrypt_SHA1Finish(&ctx, digest);
}
