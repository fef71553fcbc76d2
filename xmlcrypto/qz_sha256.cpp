// SHA-256 (FIPS 180-4): context handling and the portable compression,
// written out step by step over a 16-word rolling schedule.
#include "qz_crypt.h"

#include "qz_hash_internal.h"
#include "qz_system.h"

using namespace qz_hash;

namespace qz_hash {

namespace {

// Compresses a message in 64-byte blocks into eight 32-bit words and stores them big-endian as a
// 32-byte digest. A context goes through Start, then Update as often as needed, then Finish;
// Generate does this for one buffer. Update sends full blocks to g_sha256Blocks and buffers the
// remainder, whose size is not stored but read from the low 6 bits of the byte count.
const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

// K256 is local to this source file; this gives other code the same table.
const uint32_t* SHA256RoundConstants() { return K256; }

#define S256_S0(x) (Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22))
#define S256_S1(x) (Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25))
#define S256_s0(x) (Rotr32(x, 7) ^ Rotr32(x, 18) ^ ((x) >> 3))
#define S256_s1(x) (Rotr32(x, 17) ^ Rotr32(x, 19) ^ ((x) >> 10))
// Takes the bit of y where x is 1 and of z where x is 0, with one AND instead of two.
#define S256_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define S256_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define S256_LOAD(i) (w[i] = LoadBE32(data + 4 * (i)))
// Word i is built from those 2, 7, 15 and 16 steps back, found at i + 14, i + 9, i + 1 and i
// modulo 16. Step 16 adds to w[0] from w[14], w[9] and w[1]; the old w[0] is the term 16 back.
#define S256_W(i) \
  (w[(i) & 15] += S256_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S256_s0(w[((i) + 1) & 15]))
// Only d and h change: d becomes the new e and h the new a. wi must be used once, as evaluating it
// updates w; a second use would add the schedule terms twice.
#define S256_STEP(i, wi, a, b, c, d, e, f, g, h)                     \
  {                                                                   \
    const uint32_t t1 = h + S256_S1(e) + S256_CH(e, f, g) + K256[i] + (wi); \
    d += t1;                                                          \
    h = t1 + S256_S0(a) + S256_MAJ(a, b, c);                          \
  }
// The names shift by one for each step and are back in place after eight.
#define S256_EIGHT(W, i)                          \
  S256_STEP(i, W(i), a, b, c, d, e, f, g, h)             \
  S256_STEP(i + 1, W(i + 1), h, a, b, c, d, e, f, g)     \
  S256_STEP(i + 2, W(i + 2), g, h, a, b, c, d, e, f)     \
  S256_STEP(i + 3, W(i + 3), f, g, h, a, b, c, d, e)     \
  S256_STEP(i + 4, W(i + 4), e, f, g, h, a, b, c, d)     \
  S256_STEP(i + 5, W(i + 5), d, e, f, g, h, a, b, c)     \
  S256_STEP(i + 6, W(i + 6), c, d, e, f, g, h, a, b)     \
  S256_STEP(i + 7, W(i + 7), b, c, d, e, f, g, h, a)

void SHA256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // The first 16 steps load the block into w; the later ones overwrite it in step order, so the
    // groups can't be reordered.
    S256_EIGHT(S256_LOAD, 0) S256_EIGHT(S256_LOAD, 8)
    S256_EIGHT(S256_W, 16) S256_EIGHT(S256_W, 24) S256_EIGHT(S256_W, 32) S256_EIGHT(S256_W, 40)
    S256_EIGHT(S256_W, 48) S256_EIGHT(S256_W, 56)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace qz_hash

void QZCrypt_SHA256Start(QZCrypt_SHA256Context* ctx) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  ctx->byteCountLow = ctx->byteCountHigh = 0;
  QZ_MemCopy(ctx->h, kInit, sizeof(kInit));
}

void QZCrypt_SHA256Update(QZCrypt_SHA256Context* ctx, const uint8_t* data, uint32_t length) {
  if (!ctx || !data || length == 0) return;
  // Must be read before the count is raised. A wrap of the low word does no harm, since 2^32 is a
  // multiple of 64.
  const uint32_t held = ctx->byteCountLow & 63;
  const uint32_t low = ctx->byteCountLow + length;
  if (low < ctx->byteCountLow) ++ctx->byteCountHigh;
  ctx->byteCountLow = low;
  if (held) {
    const uint32_t take = 64 - held;
    if (length < take) {
      QZ_MemCopy(ctx->buffer + held, data, length);
      return;
    }
    QZ_MemCopy(ctx->buffer + held, data, take);
    g_sha256Blocks(ctx->h, ctx->buffer, 1);
    data += take;
    length -= take;
  }
  if (length >= 64) {
    g_sha256Blocks(ctx->h, data, length / 64);
    data += length & ~63u;
    length &= 63;
  }
  QZ_MemCopy(ctx->buffer, data, length);
}

void QZCrypt_SHA256Finish(QZCrypt_SHA256Context* ctx, uint8_t digest[32]) {
  const uint32_t held = ctx->byteCountLow & 63;
  uint8_t length[8];
  // The bit length is fixed here, before the padding below raises the byte count.
  StoreBE32(length, ctx->byteCountHigh << 3 | ctx->byteCountLow >> 29);
  StoreBE32(length + 4, ctx->byteCountLow << 3);
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to 56 modulo 64, leaving room for the length: 55 held bytes take just the 0x80 byte,
  // 56 take all 64 bytes of kPadding.
  QZCrypt_SHA256Update(ctx, kPadding, held < 56 ? 56 - held : 120 - held);
  QZCrypt_SHA256Update(ctx, length, 8);
  for (int i = 0; i < 8; ++i) StoreBE32(digest + 4 * i, ctx->h[i]);
}

void QZCrypt_SHA256Generate(const uint8_t* data, int32_t length, uint8_t digest[32]) {
  QZCrypt_SHA256Context ctx;
  QZCrypt_SHA256Start(&ctx);
  // A negative length would turn into a huge unsigned one; zero or less gives the digest of the
  // empty message.
  if (length > 0) QZCrypt_SHA256Update(&ctx, data, static_cast<uint32_t>(length));
  QZCrypt_SHA256Finish(&ctx, digest);
}
