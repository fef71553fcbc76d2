// System helpers: memory, case-insensitive comparison, hashes, numbers, math,
// random words and GUIDs.
#define _CRT_RAND_S
#include "qz_system.h"

#include <windows.h>
#include <wincrypt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>
#include <type_traits>

#include "qz_memory.h"
#include "qz_texts.h"

// Supplies null-tolerant memory calls, ASCII-only case folding, text hashes, number conversion and
// random words. The narrow and wide variants of hashing, integer formatting and integer parsing
// share one template each, so a change there reaches both. Random words come from the system
// provider first; when it fails, QZ_CreateGUID turns to a Mersenne Twister that QZ_TwisterRandom
// creates, seeds, draws from and frees within one call.
void* QZ_MemCopy(void* dst, const void* src, size_t n) {
  if (dst && src && n) std::memcpy(dst, src, n);
  return dst;
}

void* QZ_MemMove(void* dst, const void* src, size_t n) {
  if (dst && src && n) std::memmove(dst, src, n);
  return dst;
}

void* QZ_MemSet(void* p, int byte, size_t n) {
  if (p && n) std::memset(p, byte, n);
  return p;
}

void* QZ_MemFill(void* p, int byte, size_t n) { return QZ_MemSet(p, byte, n); }

int QZ_MemCompare(const void* a, const void* b, size_t n) {
  // With n of 0 the pointers are not looked at, so they may be null.
  return n ? std::memcmp(a, b, n) : 0;
}

namespace {

// Works in the caller's own type, so a negative signed byte fails the range test and comes back
// unchanged.
template <class T>
T FoldAscii(T c) {
  return c >= 'A' && c <= 'Z' ? static_cast<T>(c + ('a' - 'A')) : c;
}

}  // namespace

// Because bytes are signed, 0xE9 counts as -23 and sorts before 'z', the reverse of what memcmp
// gives.
int QZ_MemCompareNoCase(const void* a, const void* b, size_t n) {
  const int8_t* x = static_cast<const int8_t*>(a);
  const int8_t* y = static_cast<const int8_t*>(b);
  for (size_t i = 0; i < n; ++i) {
    const int cx = FoldAscii(x[i]);
    const int cy = FoldAscii(y[i]);
    if (cx != cy) return cx - cy;
  }
  return 0;
}

// A zero unit does not end the comparison, so both texts must have n readable units.
int QZ_WideCompareNoCase(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int cx = FoldAscii(static_cast<uint16_t>(a[i]));
    const int cy = FoldAscii(static_cast<uint16_t>(b[i]));
    if (cx != cy) return cx - cy;
  }
  return 0;
}

wchar_t* QZ_WideCopyN(wchar_t* dst, const wchar_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    // Tested after the copy so that the terminator is included; when the first n units hold no
    // zero, dst is left unterminated.
    if (src[i] == 0) break;
  }
  return dst;
}

namespace {

// Unit decides how a character widens: int8_t sign-extends, so byte 0xE9 adds 0xFFFFFFE9, while
// uint16_t zero-extends. With factor 31, "ab" gives 97 * 31 + 98 = 3105, and "AB" gives the same
// under noCase. Changing Unit or the factor changes the hashes of existing texts.
template <class Char, class Unit>
uint32_t Hash(const Char* s, int length, bool noCase, uint32_t factor) {
  if (!s) return 0;
  uint32_t h = 0;
  for (int i = 0; length < 0 ? s[i] != 0 : i < length; ++i) {
    Unit c = static_cast<Unit>(s[i]);
    if (noCase) c = FoldAscii(c);
    h = h * factor + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return h;
}

template <class Char>
Char* Int64ToText(int64_t value, Char* buffer) {
  // The magnitude in unsigned arithmetic: the smallest value has no positive
  // counterpart in int64.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int digits = 1;
  // Counting the digits first lets them be written backwards into their final places. For -120 the
  // count is 3, the sign goes first and the NUL lands at p[3]. Zero still gets one digit.
  for (uint64_t m = magnitude; m >= 10; m /= 10) ++digits;
  Char* p = buffer;
  if (value < 0) *p++ = '-';
  p[digits] = 0;
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = static_cast<Char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return buffer;
}

// Accumulated in unsigned arithmetic, so the wrap-around is defined.
template <class Result, class Char>
Result ParseInteger(const Char* s) {
  using Unsigned = typename std::make_unsigned<Result>::type;
  if (!s) return 0;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  Unsigned value = 0;
  // Digits past the range wrap: "4294967297" parsed as 32 bits gives 1.
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<Unsigned>(*s - '0');
  // Negating the unsigned value also handles the minimum: "-2147483648" accumulates 2^31, which
  // stays 2^31 and casts to INT32_MIN.
  if (negative) value = 0 - value;
  return static_cast<Result>(value);
}

}  // namespace

uint32_t QZ_HashByteText(const char* bytes, int length, bool noCase) {
  return Hash<char, int8_t>(bytes, length, noCase, 31);
}

uint32_t QZ_HashWideText(const wchar_t* units, int length, bool noCase) {
  return Hash<wchar_t, uint16_t>(units, length, noCase, 1313);
}

char* QZ_Int64ToText(int64_t value, char* buffer) { return Int64ToText(value, buffer); }
wchar_t* QZ_Int64ToWideText(int64_t value, wchar_t* buffer) { return Int64ToText(value, buffer); }
char* QZ_Int64ToTextRadix(int64_t value, char* buffer, int) { return Int64ToText(value, buffer); }

int32_t QZ_ParseInt(const char* bytes) { return ParseInteger<int32_t>(bytes); }
int32_t QZ_ParseIntW(const wchar_t* units) { return ParseInteger<int32_t>(units); }
int64_t QZ_ParseInt64(const char* bytes) { return ParseInteger<int64_t>(bytes); }
int64_t QZ_ParseInt64W(const wchar_t* units) { return ParseInteger<int64_t>(units); }

float QZ_ParseFloatW(const wchar_t* units, int length, int* consumed) {
  if (!units) return 0;
  if (length < 0) length = static_cast<int>(std::wcslen(units));
  if (length == 0) return 0;
  int i = 0;
  const bool negative = units[0] == L'-';
  if (units[0] == L'-' || units[0] == L'+') ++i;
  float value = 0;
  for (; i < length && units[i] >= L'0' && units[i] <= L'9'; ++i)
    value = value * 10.0f + static_cast<float>(units[i] - L'0');
  if (i < length && units[i] == L'.') {
    ++i;
    // Each fraction digit weighs a tenth of the one before: "-2.5x" gives 2 + 5 * 0.1, consumes 4
    // units and is negated at the end.
    float scale = 0.1f;
    for (; i < length && units[i] >= L'0' && units[i] <= L'9'; ++i) {
      value += static_cast<float>(units[i] - L'0') * scale;
      scale *= 0.1f;
    }
  }
  if (consumed) *consumed = i;
  return negative ? -value : value;
}

float QZ_ParseFloat(const char* bytes, int length, int* consumed) {
  if (!bytes) return 0;
  const CQZ_WideText wide = CQZ_WideText::FromLocal(bytes, length);
  // Passing length 0 yields 0 and leaves consumed as it was.
  if (wide.IsEmpty()) return QZ_ParseFloatW(L"", 0, consumed);
  return QZ_ParseFloatW(wide.GetString(), wide.GetLength(), consumed);
}

float QZ_Tan(float x) { return std::tan(x); }

float QZ_LogBase(float base, float x) { return std::log(x) / std::log(base); }

bool QZ_SystemRandom(uint32_t* buffer, int words) {
  // A request for zero words succeeds even with a null buffer.
  if (!buffer || words <= 0) return words == 0;
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT asks for a context without a persisted key container, as only random bytes
  // are wanted.
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    return false;
  const bool ok = CryptGenRandom(provider, static_cast<DWORD>(words) * 4,
                                 reinterpret_cast<BYTE*>(buffer)) != FALSE;
  CryptReleaseContext(provider, 0);
  return ok;
}

namespace {

// Must equal the length of the state array in QZ_TwisterState, since the loops below index by it.
constexpr int kTwisterN = 848;
constexpr int kTwisterM = 456;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

// Joins the top bit of one word to the low 31 bits of its successor; kMatrix is mixed in only when
// the joined word is odd.
uint32_t Twist(uint32_t high, uint32_t low, uint32_t distant) {
  const uint32_t y = (high & kUpper) | (low & kLower);
  return distant ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0u);
}

// Works in place, and the ascending order matters. The first 392 words (848 - 456) use distant
// words not yet renewed; from k = 392 on, the distant index wraps to st[0], which is already new.
// The last word takes the new st[0] as its successor.
void Regenerate(QZ_TwisterState* s) {
  uint32_t* st = s->state;
  int k = 0;
  for (; k < kTwisterN - kTwisterM; ++k) st[k] = Twist(st[k], st[k + 1], st[k + kTwisterM]);
  for (; k < kTwisterN - 1; ++k)
    st[k] = Twist(st[k], st[k + 1], st[k + kTwisterM - kTwisterN]);
  st[kTwisterN - 1] = Twist(st[kTwisterN - 1], st[0], st[kTwisterM - 1]);
  s->index = 0;
}

// A seed when the system provider cannot give one: two draws of a standard
// MT19937 seeded from the platform's nondeterministic source.
uint32_t FallbackSeed() {
  unsigned int entropy = 0;
  // rand_s returns nonzero on failure; the tick count and process id then stand in.
  if (rand_s(&entropy) != 0) entropy = GetTickCount() ^ GetCurrentProcessId();
  std::mt19937 source(entropy);
  const uint32_t a = source();
  const uint32_t b = source();
  // The top 15 bits of a land in bits 16 to 30 and those of b in bits 0 to 14.
  return ((a >> 17) << 16) | (b >> 17);
}

}  // namespace

QZ_TwisterState* QZ_TwisterCreate(uint32_t seed) {
  QZ_TwisterState* s = static_cast<QZ_TwisterState*>(QZMem_Alloc(1, sizeof(QZ_TwisterState), 0));
  if (!s) return nullptr;
  s->state[0] = seed;
  for (uint32_t i = 1; i < kTwisterN; ++i)
    s->state[i] = 1812433253u * (s->state[i - 1] ^ (s->state[i - 1] >> 30)) + i;
  // Starting at the end makes the first draw regenerate, so the raw seeding words are never
  // emitted.
  s->index = kTwisterN;
  s->seeded = 1;
  return s;
}

uint32_t QZ_TwisterNext(QZ_TwisterState* s) {
  if (s->index >= kTwisterN) {
    if (!s->seeded) return 0;
    Regenerate(s);
  }
  uint32_t y = s->state[s->index++];
  // Tempering changes only the copy in y; the stored word must stay raw because the next
  // regeneration builds on it.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void QZ_TwisterDestroy(QZ_TwisterState* s) { QZMem_Free(s, 0); }

void QZ_TwisterRandom(uint32_t* buffer, int words) {
  if (!buffer || words <= 0) return;
  uint32_t seed;
  if (!QZ_SystemRandom(&seed, 1)) seed = FallbackSeed();
  QZ_TwisterState* s = QZ_TwisterCreate(seed);
  if (!s) return;
  for (int i = 0; i < words; ++i) buffer[i] = QZ_TwisterNext(s);
  QZ_TwisterDestroy(s);
}

void QZ_CreateGUID(uint8_t guid[16]) {
  uint32_t words[4];
  if (!QZ_SystemRandom(words, 4)) QZ_TwisterRandom(words, 4);
  std::memcpy(guid, words, 16);
  // Keeps the low nibble random: 0xB7 becomes 0x47.
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);
}
