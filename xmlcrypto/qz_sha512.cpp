// SHA-384 and SHA-512 (FIPS 180-4): context handling and the compression,
// written out step by step over a 16-word rolling schedule.
#include "qz_crypt.h"

#include <immintrin.h>

#include "qz_hash_internal.h"
#include "qz_system.h"

using namespace qz_hash;

namespace {

// Compresses a message in 128-byte blocks into eight 64-bit words; SHA-384 and SHA-512 share all
// of it and differ in start values and digest length. A context goes through Start, Update as
// often as needed, and Finish, while Generate does this for one buffer. Update buffers partial
// blocks and passes whole ones to g_sha512Blocks. The block routines here give the same result by
// different means: one runs block by block, another prepares the message schedules of two blocks
// together but still runs their steps in turn, as the second block starts from the first one's
// state.
const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

#define S512_S0(x) (Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39))
#define S512_S1(x) (Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41))
#define S512_s0(x) (Rotr64(x, 1) ^ Rotr64(x, 8) ^ ((x) >> 7))
#define S512_s1(x) (Rotr64(x, 19) ^ Rotr64(x, 61) ^ ((x) >> 6))
#define S512_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Majority of three bits: y stands unless it differs from both x and z, which are then equal, and
// is flipped to their value.
#define S512_MAJ(x, y, z) ((((x) ^ (y)) & ((y) ^ (z))) ^ (y))
#define S512_LOAD(i) (w[i] = LoadBE64(data + 8 * (i)))
// Adds the terms 2, 7 and 15 steps back to the word 16 back, which still sits in slot i modulo 16.
// Step 17 updates w[1] from w[15], w[10] and w[2].
#define S512_W(i) \
  (w[(i) & 15] += S512_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S512_s0(w[((i) + 1) & 15]))
// wi may appear only once, because S512_LOAD and S512_W write to w. The step leaves the new e in d
// and the new a in h, and the caller shifts the names.
#define S512_STEP(i, wi, a, b, c, d, e, f, g, h)                              \
  {                                                                            \
    const uint64_t t1 = h + S512_S1(e) + S512_CH(e, f, g) + K512[i] + (wi);    \
    d += t1;                                                                   \
    h = t1 + S512_S0(a) + S512_MAJ(a, b, c);                                   \
  }
#define S512_EIGHT(W, i)                              \
  S512_STEP(i, W(i), a, b, c, d, e, f, g, h)         \
  S512_STEP(i + 1, W(i + 1), h, a, b, c, d, e, f, g) \
  S512_STEP(i + 2, W(i + 2), g, h, a, b, c, d, e, f) \
  S512_STEP(i + 3, W(i + 3), f, g, h, a, b, c, d, e) \
  S512_STEP(i + 4, W(i + 4), e, f, g, h, a, b, c, d) \
  S512_STEP(i + 5, W(i + 5), d, e, f, g, h, a, b, c) \
  S512_STEP(i + 6, W(i + 6), c, d, e, f, g, h, a, b) \
  S512_STEP(i + 7, W(i + 7), b, c, d, e, f, g, h, a)

// The compression, compiled twice: for any x86-64 and for CPUs with BMI2,
// whose three-operand rotations shorten every step (chosen at run time).
inline __attribute__((always_inline)) void SHA512BlocksBody(uint64_t* state, const uint8_t* data,
                                                            size_t blocks) {
  // Each block starts from the state the previous one left; zero blocks leave the state as it was.
  for (; blocks; --blocks, data += 128) {
    uint64_t w[16];
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Steps 0 to 15 fill w from the data and the other 64 roll it forward, so the order is fixed.
    S512_EIGHT(S512_LOAD, 0) S512_EIGHT(S512_LOAD, 8)
    S512_EIGHT(S512_W, 16) S512_EIGHT(S512_W, 24) S512_EIGHT(S512_W, 32) S512_EIGHT(S512_W, 40)
    S512_EIGHT(S512_W, 48) S512_EIGHT(S512_W, 56) S512_EIGHT(S512_W, 64) S512_EIGHT(S512_W, 72)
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

// Two blocks at a time for CPUs with AVX2 and BMI2: the schedules of both
// blocks in one set of 256-bit registers (each 128-bit lane holds two words of
// one block), stored as W + K per pair of words (block A's two, then block
// B's), computed for the next pair of blocks between the steps of this pair.
#define S512_ROTR4(x, n) _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - (n)))
// The round constant is already in wk. Each group of four words holds two for A and two for B:
// step 5 reads wk[9], and with wk moved on by 2 for block B the same index reaches B's word.
#define S512_PAIR_STEP(i, a, b, c, d, e, f, g, h)                                           \
  {                                                                                        \
    const uint64_t t1 = h + wk[((i) >> 1) * 4 + ((i) & 1)] + S512_CH(e, f, g) + S512_S1(e); \
    d += t1;                                                                               \
    h = t1 + S512_S0(a) + S512_MAJ(a, b, c);                                               \
  }
// Uses the names more, v, wkNext and next of the function it is expanded in. Without a next pair
// nothing is read, since next would point past the whole pairs of the input.
#define S512_NEXT(j) \
  if (more) ScheduleWords(j, v, wkNext, next);
// Eight steps carry two schedule vectors, so the ten groups of a block carry 20 and the two blocks
// of a pair carry the 40 that the next pair needs.
#define S512_PAIR_EIGHT(i, j)                                                      \
  S512_PAIR_STEP(i, a, b, c, d, e, f, g, h)                                        \
  S512_PAIR_STEP(i + 1, h, a, b, c, d, e, f, g)                                    \
  S512_PAIR_STEP(i + 2, g, h, a, b, c, d, e, f)                                    \
  S512_PAIR_STEP(i + 3, f, g, h, a, b, c, d, e)                                    \
  S512_NEXT(j)                                                                     \
  S512_PAIR_STEP(i + 4, e, f, g, h, a, b, c, d)                                    \
  S512_PAIR_STEP(i + 5, d, e, f, g, h, a, b, c)                                    \
  S512_PAIR_STEP(i + 6, c, d, e, f, g, h, a, b)                                    \
  S512_PAIR_STEP(i + 7, b, c, d, e, f, g, h, a)                                    \
  S512_NEXT(j + 1)
// The vector intrinsics need these targets, and inlining needs a caller built for them too, so
// these helpers belong only in functions with the same target attribute.
#define S512_AVX2 __attribute__((target("avx2,bmi2"), always_inline)) inline

// Words 2j and 2j+1 of both blocks at data (v: the schedule so far).
S512_AVX2 void ScheduleWords(int j, __m256i* v, uint64_t* wk, const uint8_t* data) {
  // The first 8 vectors are the 16 message words themselves; the later ones are derived from
  // vectors already in v, so j must rise from 0 without gaps.
  if (j < 8) {
    // Listed from the highest byte down, so the lowest byte takes index 7: the bytes of each
    // 64-bit word are reversed, turning big-endian input into native words.
    const __m256i swap = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                         11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    // Vector j covers 16 bytes of a block. Adding 8 steps of 16 bytes reaches the same place in
    // block B, which goes into the upper lane.
    const __m128i* p = reinterpret_cast<const __m128i*>(data) + j;
    v[j] = _mm256_shuffle_epi8(_mm256_set_m128i(_mm_loadu_si128(p + 8), _mm_loadu_si128(p)), swap);
  } else {
    // Words 2j-2 and 2j-1. Neither word of the new pair depends on the other, which is why both
    // can be computed at once.
    const __m256i x2 = v[j - 1];
    // The words 15 back straddle two vectors, so alignr joins the upper word of the older with the
    // lower word of the newer in each lane. For j = 8 this gives words 1 and 2, and x7 below gives
    // words 9 and 10.
    const __m256i x15 = _mm256_alignr_epi8(v[j - 7], v[j - 8], 8);
    const __m256i x7 = _mm256_alignr_epi8(v[j - 3], v[j - 4], 8);
    const __m256i s1 =
        _mm256_xor_si256(_mm256_xor_si256(S512_ROTR4(x2, 19), S512_ROTR4(x2, 61)), _mm256_srli_epi64(x2, 6));
    const __m256i s0 =
        _mm256_xor_si256(_mm256_xor_si256(S512_ROTR4(x15, 1), S512_ROTR4(x15, 8)), _mm256_srli_epi64(x15, 7));
    // v[j - 8] holds the words 16 back and needs no shifting.
    v[j] = _mm256_add_epi64(_mm256_add_epi64(s1, x7), _mm256_add_epi64(s0, v[j - 8]));
  }
  // Both blocks use the same two constants, so the pair is copied into both lanes.
  const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(K512 + 2 * j)));
  // The aligned store requires wk on a 32-byte boundary. Vector j fills wk[4j] to wk[4j + 3],
  // which makes 160 words for 40 vectors.
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * j), _mm256_add_epi64(v[j], k));
}

// The 80 steps of one block of the pair (wk offset 0 for A, 2 for B), with
// the schedule words first..first+19 of the next pair between them.
S512_AVX2 void PairSteps(uint64_t* state, const uint64_t* wk, int first, bool more, __m256i* v,
                         uint64_t* wkNext, const uint8_t* next) {
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Overwriting v during these steps is harmless, because they read only wk. wkNext has to be a
  // different array: the words in wk are needed until block B is finished.
  S512_PAIR_EIGHT(0, first) S512_PAIR_EIGHT(8, first + 2) S512_PAIR_EIGHT(16, first + 4)
  S512_PAIR_EIGHT(24, first + 6) S512_PAIR_EIGHT(32, first + 8) S512_PAIR_EIGHT(40, first + 10)
  S512_PAIR_EIGHT(48, first + 12) S512_PAIR_EIGHT(56, first + 14) S512_PAIR_EIGHT(64, first + 16)
  S512_PAIR_EIGHT(72, first + 18)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Prepares five vectors for the first pair, which has no earlier pair to compute them alongside.
#define S512_SCHEDULE_FIVE(j)             \
  ScheduleWords(j, v, wk, data);          \
  ScheduleWords(j + 1, v, wk, data);      \
  ScheduleWords(j + 2, v, wk, data);      \
  ScheduleWords(j + 3, v, wk, data);      \
  ScheduleWords(j + 4, v, wk, data);

}  // namespace

namespace qz_hash {

void SHA512BlocksPortable(uint64_t* state, const uint8_t* data, size_t blocks) {
  SHA512BlocksBody(state, data, blocks);
}

// The same body inlined under another target; it may only run on a CPU with BMI2.
__attribute__((target("bmi2"))) void SHA512BlocksBmi2(uint64_t* state, const uint8_t* data,
                                                      size_t blocks) {
  SHA512BlocksBody(state, data, blocks);
}

__attribute__((target("avx2,bmi2"))) void SHA512BlocksAvx2(uint64_t* state, const uint8_t* data,
                                                           size_t blocks) {
  if (blocks >= 2) {
    // Two tables swap roles from pair to pair: one is read by the steps while the other is filled.
    alignas(32) uint64_t wkA[160], wkB[160];
    uint64_t* wk = wkA;
    uint64_t* wkNext = wkB;
    __m256i v[40];
    // All 40 vectors of the first pair must be ready before the loop, which prepares only the
    // following pairs.
    S512_SCHEDULE_FIVE(0) S512_SCHEDULE_FIVE(5) S512_SCHEDULE_FIVE(10) S512_SCHEDULE_FIVE(15)
    S512_SCHEDULE_FIVE(20) S512_SCHEDULE_FIVE(25) S512_SCHEDULE_FIVE(30) S512_SCHEDULE_FIVE(35)
    for (; blocks >= 2; blocks -= 2, data += 256) {
      // A next pair exists only if two blocks remain after this one. With 5 blocks it is true,
      // then false, and the last block is left for the single-block routine.
      const bool more = blocks >= 4;
      const uint8_t* next = data + 256;
      // Runs block A and fills vectors 0 to 19 of the next pair. The call for B must come second:
      // it continues from A's state, and its vectors 20 to 39 build on those just made.
      PairSteps(state, wk, 0, more, v, wkNext, next);
      PairSteps(state, wk + 2, 20, more, v, wkNext, next);
      // The table just filled becomes the one to read. After the last pair it holds nothing new,
      // but the loop ends there.
      uint64_t* done = wk;
      wk = wkNext;
      wkNext = done;
    }
  }
  // Takes the odd block at the end, or the only one; zero blocks need no call.
  if (blocks) SHA512BlocksBmi2(state, data, blocks);
}

}  // namespace qz_hash

namespace {

void Start(QZCrypt_SHA512Context* ctx, const uint64_t init[8]) {
  if (!ctx) return;
  // Clearing the context sets both halves of the byte count to zero, and the buffer fill is
  // derived from that count.
  QZ_MemSet(ctx, 0, sizeof(*ctx));
  QZ_MemCopy(ctx->h, init, 8 * sizeof(uint64_t));
}

void Finish(QZCrypt_SHA512Context* ctx, uint8_t* digest, int words) {
  const uint32_t held = static_cast<uint32_t>(ctx->byteCountLow & 127);
  uint8_t length[16];
  // The 128-bit length in bits, taken before the padding changes the count. The top 3 bits of the
  // low half move into the high half.
  StoreBE64(length, ctx->byteCountHigh << 3 | ctx->byteCountLow >> 61);
  StoreBE64(length + 8, ctx->byteCountLow << 3);
  static const uint8_t kPadding[128] = {0x80};
  // Leaves 16 bytes for the length: 3 held bytes take 109 and end at 112, while 120 take 120 and
  // end at 240, one block later.
  QZCrypt_SHA512Update(ctx, kPadding, held < 112 ? 112 - held : 240 - held);
  QZCrypt_SHA512Update(ctx, length, 16);
  // SHA-384 asks for 6 words, so h[6] and h[7] are computed but left out of its digest.
  for (int i = 0; i < words; ++i) StoreBE64(digest + 8 * i, ctx->h[i]);
}

const uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                              0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                              0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
const uint64_t kInit512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                              0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                              0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

}  // namespace

void QZCrypt_SHA384Start(QZCrypt_SHA512Context* ctx) { Start(ctx, kInit384); }
void QZCrypt_SHA512Start(QZCrypt_SHA512Context* ctx) { Start(ctx, kInit512); }

// Serves both digests, since nothing in it depends on the start values. A null or empty piece
// leaves the context unchanged.
void QZCrypt_SHA384Update(QZCrypt_SHA512Context* ctx, const uint8_t* data, uint32_t length) {
  if (!ctx || !data || length == 0) return;
  // Read before the count grows, as the low 7 bits tell how many bytes wait in the buffer.
  const uint32_t held = static_cast<uint32_t>(ctx->byteCountLow & 127);
  const uint64_t low = ctx->byteCountLow + length;
  if (low < ctx->byteCountLow) ++ctx->byteCountHigh;
  ctx->byteCountLow = low;
  if (held) {
    const uint32_t take = 128 - held;
    // Too little to complete a block, so the piece is only stored. With 100 bytes held, 27 more
    // are kept, while 28 complete the block and it is hashed at once.
    if (length < take) {
      QZ_MemCopy(ctx->buffer + held, data, length);
      return;
    }
    QZ_MemCopy(ctx->buffer + held, data, take);
    g_sha512Blocks(ctx->h, ctx->buffer, 1);
    data += take;
    length -= take;
  }
  if (length >= 128) {
    g_sha512Blocks(ctx->h, data, length / 128);
    data += length & ~127u;
    length &= 127;
  }
  // Fewer than 128 bytes are left, so a full block never stays in the buffer and Finish has room
  // for at least the 0x80 byte.
  QZ_MemCopy(ctx->buffer, data, length);
}

void QZCrypt_SHA512Update(QZCrypt_SHA512Context* ctx, const uint8_t* data, uint32_t length) {
  QZCrypt_SHA384Update(ctx, data, length);
}

void QZCrypt_SHA384Finish(QZCrypt_SHA512Context* ctx, uint8_t digest[48]) { Finish(ctx, digest, 6); }
void QZCrypt_SHA512Finish(QZCrypt_SHA512Context* ctx, uint8_t digest[64]) { Finish(ctx, digest, 8); }

void QZCrypt_SHA384Generate(const uint8_t* data, int32_t length, uint8_t digest[48]) {
  QZCrypt_SHA512Context ctx;
  QZCrypt_SHA384Start(&ctx);
  // Keeps a negative length from becoming a huge unsigned one; the result is then the digest of
  // the empty message.
  if (length > 0) QZCrypt_SHA384Update(&ctx, data, static_cast<uint32_t>(length));
  QZCrypt_SHA384Finish(&ctx, digest);
}

void QZCrypt_SHA512Generate(const uint8_t* data, int32_t length, uint8_t digest[64]) {
  QZCrypt_SHA512Context ctx;
  QZCrypt_SHA512Start(&ctx);
  if (length > 0) QZCrypt_SHA512Update(&ctx, data, static_cast<uint32_t>(length));
  QZCrypt_SHA512Finish(&ctx, digest);
}
