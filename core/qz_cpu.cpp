// Processor feature checks and the AVX2 byte copy (see qz_cpu.h).
#include "qz_cpu.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

bool QZ_CpuHasAvx2() noexcept {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;  // XMM and YMM state saved by the system
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}

namespace {

// Every size through loads and stores of the widest fitting register, the
// first and last pieces overlapping; above 128 bytes a loop of aligned
// 128-byte stores between an unaligned head and an unaligned tail.
__attribute__((target("avx2"))) void CopyAvx2(char* to, const char* from, size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
    return;
  }
  if (n <= 32) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), tail);
    return;
  }
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  if (n <= 64) {
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), tail);
    return;
  }
  const __m256i tail0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 64));
  const __m256i tail1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 32));
  if (n <= 128) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 64), tail0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), tail1);
    return;
  }
  const __m256i tail2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 128));
  const __m256i tail3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n - 96));
  // The head store covers up to the first 32-byte boundary of the
  // destination (1 to 32 bytes); the loop stores 128 bytes at a time, aligned,
  // from there, and the tail stores cover what the loop leaves (less than
  // 128 bytes).
  const size_t skip = 32 - (reinterpret_cast<uintptr_t>(to) & 31);
  char* out = to + skip;
  const char* in = from + skip;
  const size_t rest = n - skip;  // at least 97
  for (size_t i = 0; i + 128 <= rest; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 96));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i + 32), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i + 64), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + i + 96), d);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 128), tail2);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 96), tail3);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 64), tail0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n - 32), tail1);
}

// Zero (memcpy) until the static initialiser below has run, so a copy made
// from another initialiser is still correct.
bool g_vectorCopy = QZ_CpuHasAvx2();

}  // namespace

void QZ_CopyBytes(void* to, const void* from, size_t bytes) noexcept {
  if (g_vectorCopy)
    CopyAvx2(static_cast<char*>(to), static_cast<const char*>(from), bytes);
  else if (bytes)
    std::memcpy(to, from, bytes);
}

bool QZ_UseVectorCopy(bool use) noexcept {
  g_vectorCopy = use && QZ_CpuHasAvx2();
  return g_vectorCopy;
}
