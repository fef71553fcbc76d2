// SHA-1 and SHA-256 compression on the CPU's SHA extensions, and the run-time
// choice between the compression functions for the CPU's extensions (SHA,
// BMI2, AVX2) and the portable ones. Only the compression functions are compiled
// for the extensions (function attributes), so nothing else in the library
// needs them; they run only after the CPU check.
#include <cpuid.h>
#include <immintrin.h>

#include "qz_cpu.h"
#include "qz_crypt.h"
#include "qz_hash_internal.h"

namespace qz_hash {

#define QZ_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// --- SHA-1: four rounds per instruction; the schedule runs three groups
// ahead in four registers (m0..m3 hold the words of groups g..g+3, mod 4).
#define SHA1NI_RE0(W, f)              \
  e0 = _mm_sha1nexte_epu32(e0, W);    \
  e1 = abcd;                          \
  abcd = _mm_sha1rnds4_epu32(abcd, e0, f);
#define SHA1NI_RE1(W, f)              \
  e1 = _mm_sha1nexte_epu32(e1, W);    \
  e0 = abcd;                          \
  abcd = _mm_sha1rnds4_epu32(abcd, e1, f);
// Rounds of one group, then the schedule: finish group g+1, add group g to
// g+2, start g+3.
#define SHA1NI_GROUP(R, W, n1, n2, n3, f) \
  R(W, f)                                 \
  n1 = _mm_sha1msg2_epu32(n1, W);         \
  n2 = _mm_xor_si128(n2, W);              \
  n3 = _mm_sha1msg1_epu32(n3, W);

QZ_SHA_TARGET void SHA1BlocksShaNi(uint32_t* h, const uint8_t* data, size_t blocks) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    const __m128i* p = reinterpret_cast<const __m128i*>(data);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(p), reverse);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), reverse);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), reverse);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), reverse);
    __m128i e1;
    e0 = _mm_add_epi32(e0, m0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    SHA1NI_RE1(m1, 0)
    m0 = _mm_sha1msg1_epu32(m0, m1);
    SHA1NI_RE0(m2, 0)
    m1 = _mm_sha1msg1_epu32(m1, m2);
    m0 = _mm_xor_si128(m0, m2);
    SHA1NI_GROUP(SHA1NI_RE1, m3, m0, m1, m2, 0)
    SHA1NI_GROUP(SHA1NI_RE0, m0, m1, m2, m3, 0)
    SHA1NI_GROUP(SHA1NI_RE1, m1, m2, m3, m0, 1)
    SHA1NI_GROUP(SHA1NI_RE0, m2, m3, m0, m1, 1)
    SHA1NI_GROUP(SHA1NI_RE1, m3, m0, m1, m2, 1)
    SHA1NI_GROUP(SHA1NI_RE0, m0, m1, m2, m3, 1)
    SHA1NI_GROUP(SHA1NI_RE1, m1, m2, m3, m0, 1)
    SHA1NI_GROUP(SHA1NI_RE0, m2, m3, m0, m1, 2)
    SHA1NI_GROUP(SHA1NI_RE1, m3, m0, m1, m2, 2)
    SHA1NI_GROUP(SHA1NI_RE0, m0, m1, m2, m3, 2)
    SHA1NI_GROUP(SHA1NI_RE1, m1, m2, m3, m0, 2)
    SHA1NI_GROUP(SHA1NI_RE0, m2, m3, m0, m1, 2)
    SHA1NI_GROUP(SHA1NI_RE1, m3, m0, m1, m2, 3)
    SHA1NI_GROUP(SHA1NI_RE0, m0, m1, m2, m3, 3)  // group 16: the last that starts one
    SHA1NI_RE1(m1, 3)
    m2 = _mm_sha1msg2_epu32(m2, m1);
    m3 = _mm_xor_si128(m3, m1);
    SHA1NI_RE0(m2, 3)
    m3 = _mm_sha1msg2_epu32(m3, m2);
    SHA1NI_RE1(m3, 3)
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// --- SHA-256: two rounds per instruction, the state as ABEF and CDGH.
#define SHA256NI_ROUNDS(m, g)                                                             \
  {                                                                                       \
    __m128i t = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * (g)))); \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, t);                                          \
    t = _mm_shuffle_epi32(t, 0x0E);                                                       \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, t);                                          \
  }
// Words of group g from the four groups before it (m0 = group g-4 ...).
#define SHA256NI_SCHEDULE(m0, m1, m2, m3) \
  m0 = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m0, m1), _mm_alignr_epi8(m3, m2, 4)), m3);
#define SHA256NI_GROUP(m0, m1, m2, m3, g) \
  SHA256NI_SCHEDULE(m0, m1, m2, m3)       \
  SHA256NI_ROUNDS(m0, g)

QZ_SHA_TARGET void SHA256BlocksShaNi(uint32_t* h, const uint8_t* data, size_t blocks) {
  const uint32_t* k = SHA256RoundConstants();
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(t, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, t, 0xF0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    const __m128i* p = reinterpret_cast<const __m128i*>(data);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(p), swap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), swap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), swap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), swap);
    SHA256NI_ROUNDS(m0, 0)
    SHA256NI_ROUNDS(m1, 1)
    SHA256NI_ROUNDS(m2, 2)
    SHA256NI_ROUNDS(m3, 3)
    SHA256NI_GROUP(m0, m1, m2, m3, 4)
    SHA256NI_GROUP(m1, m2, m3, m0, 5)
    SHA256NI_GROUP(m2, m3, m0, m1, 6)
    SHA256NI_GROUP(m3, m0, m1, m2, 7)
    SHA256NI_GROUP(m0, m1, m2, m3, 8)
    SHA256NI_GROUP(m1, m2, m3, m0, 9)
    SHA256NI_GROUP(m2, m3, m0, m1, 10)
    SHA256NI_GROUP(m3, m0, m1, m2, 11)
    SHA256NI_GROUP(m0, m1, m2, m3, 12)
    SHA256NI_GROUP(m1, m2, m3, m0, 13)
    SHA256NI_GROUP(m2, m3, m0, m1, 14)
    SHA256NI_GROUP(m3, m0, m1, m2, 15)
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  t = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(t, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, t, 8));
}

namespace {

bool CpuHasShaExtensions() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  __cpuid_count(7, 0, a, b, c, d);
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

bool CpuHasBmi2() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_BMI2) != 0;
}

bool HasShaExtensions() {
  static const bool has = CpuHasShaExtensions();
  return has;
}

bool HasBmi2() {
  static const bool has = CpuHasBmi2();
  return has;
}

bool HasAvx2() {
  static const bool has = QZ_CpuHasAvx2();
  return has;
}

// The first compression of each hash makes the choice, so that a hash run
// from any static initialiser already finds a valid pointer.
void SHA1BlocksFirst(uint32_t* h, const uint8_t* data, size_t blocks) {
  QZCrypt_UseCpuExtensions(true);
  g_sha1Blocks(h, data, blocks);
}

void SHA256BlocksFirst(uint32_t* h, const uint8_t* data, size_t blocks) {
  QZCrypt_UseCpuExtensions(true);
  g_sha256Blocks(h, data, blocks);
}

void SHA512BlocksFirst(uint64_t* h, const uint8_t* data, size_t blocks) {
  QZCrypt_UseCpuExtensions(true);
  g_sha512Blocks(h, data, blocks);
}

}  // namespace

BlockFn g_sha1Blocks = SHA1BlocksFirst;
BlockFn g_sha256Blocks = SHA256BlocksFirst;
Block64Fn g_sha512Blocks = SHA512BlocksFirst;

}  // namespace qz_hash

bool QZCrypt_HasShaExtensions() { return qz_hash::HasShaExtensions(); }

bool QZCrypt_UseCpuExtensions(bool use) {
  using namespace qz_hash;
  const bool sha = use && HasShaExtensions();
  g_sha1Blocks = sha ? SHA1BlocksShaNi : SHA1BlocksPortable;
  g_sha256Blocks = sha ? SHA256BlocksShaNi : SHA256BlocksPortable;
  g_sha512Blocks = !use || !HasBmi2() ? SHA512BlocksPortable
                   : HasAvx2()          ? SHA512BlocksAvx2
                                        : SHA512BlocksBmi2;
  return sha;
}
