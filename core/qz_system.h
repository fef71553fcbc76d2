// System helpers the rest of the library uses in place of the C runtime or
// the platform: memory copies and comparisons, ASCII case-insensitive
// comparison, text hashes, decimal conversion and parsing of numbers, a few
// math helpers, random words and version-4 GUIDs.
//
// Classes in this file:
//   QZ_TwisterState  state of the fallback random generator
//
// None of these functions throws; none allocates except the fallback
// generator's state. Null or empty inputs give 0 or do nothing.
#ifndef QZ_SYSTEM_H
#define QZ_SYSTEM_H

#include <cstddef>
#include <cstdint>

// Memory. QZ_MemCopy and QZ_MemMove copy nothing when a pointer is null or n
// is 0.
void* QZ_MemCopy(void* dst, const void* src, size_t n);
void* QZ_MemMove(void* dst, const void* src, size_t n);  // ranges may overlap
void* QZ_MemSet(void* p, int byte, size_t n);
void* QZ_MemFill(void* p, int byte, size_t n);
int QZ_MemCompare(const void* a, const void* b, size_t n);
// Compares n bytes with A-Z mapped to a-z; the result is the difference of
// the first differing pair as signed 8-bit values, 0 when all are equal.
int QZ_MemCompareNoCase(const void* a, const void* b, size_t n);
// The same for n UTF-16 units; the difference as unsigned 16-bit values.
int QZ_WideCompareNoCase(const wchar_t* a, const wchar_t* b, size_t n);
// Copies until n units are copied or a zero unit has been copied (included);
// the rest of dst is not written.
wchar_t* QZ_WideCopyN(wchar_t* dst, const wchar_t* src, size_t n);

// Hashes with 32-bit wrap-around; a negative length ends the text at its
// first zero character; the empty text hashes to 0. Bytes count as signed.
uint32_t QZ_HashByteText(const char* bytes, int length, bool noCase);
uint32_t QZ_HashWideText(const wchar_t* units, int length, bool noCase);

// Decimal text of a signed 64-bit value, NUL-terminated, into a buffer of at
// least 21 characters; returns the buffer.
char* QZ_Int64ToText(int64_t value, char* buffer);
wchar_t* QZ_Int64ToWideText(int64_t value, wchar_t* buffer);
char* QZ_Int64ToTextRadix(int64_t value, char* buffer, int radix);  // radix not consulted

// A decimal integer at the start of a NUL-terminated text: an optional sign,
// then digits up to the first other character; the value wraps at 32 (64)
// bits. No white space is skipped. 0 for null.
int32_t QZ_ParseInt(const char* bytes);
int32_t QZ_ParseIntW(const wchar_t* units);
int64_t QZ_ParseInt64(const char* bytes);
int64_t QZ_ParseInt64W(const wchar_t* units);

// An optional sign, integer digits, then "." and fraction digits, in single
// precision; no exponent. length below 0: up to the first zero unit. consumed
// (may be null) gets the index after the last unit taken; it is left alone
// for length 0.
float QZ_ParseFloatW(const wchar_t* units, int length, int* consumed);
// The bytes (length below 0: up to the NUL) converted through the system code
// page and parsed by QZ_ParseFloatW; consumed counts converted characters.
float QZ_ParseFloat(const char* bytes, int length, int* consumed);

float QZ_Tan(float x);
float QZ_LogBase(float base, float x);  // logf(x) / logf(base)

// Fills words 32-bit words from the system's cryptographic provider; false
// when the provider cannot be opened or fails to deliver (the buffer is then
// not to be used).
bool QZ_SystemRandom(uint32_t* buffer, int words);
// Fills words 32-bit words from a freshly seeded fallback generator; the
// buffer stays untouched when the generator state cannot be allocated.
void QZ_TwisterRandom(uint32_t* buffer, int words);
// 16 random bytes with the version nibble (high nibble of byte 6) set to 4.
void QZ_CreateGUID(uint8_t guid[16]);

// The fallback generator: a Mersenne Twister over 848 words (M = 456),
// otherwise MT19937's constants, seeding and tempering.
struct QZ_TwisterState {
  int32_t index;  // next word to emit; 848: regenerate first
  uint8_t seeded;
  uint32_t state[848];
};
// A seeded state from the global memory manager; null when that fails.
QZ_TwisterState* QZ_TwisterCreate(uint32_t seed);
uint32_t QZ_TwisterNext(QZ_TwisterState* state);
void QZ_TwisterDestroy(QZ_TwisterState* state);

#endif  // QZ_SYSTEM_H
