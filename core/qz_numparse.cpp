// The decimal parsers on byte spans (qz_fsutils.h): single-precision float,
// 32.32 fixed point, and integer-or-float.
#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <cstring>

#include "qz_fsutils.h"

namespace {

// Parses decimal text in byte spans into a float, a 32.32 fixed-point pair, or whichever of
// integer and float the text calls for. The parsers treat a null or empty span as zero with
// nothing consumed, and report through an optional pointer how many characters they used. The
// mixed parser hands text with a point to the float parser, which in turn leaves long fractions to
// the C library. The two integer paths share one overflow check that runs before a digit is added.
void SetConsumed(int* consumed, int count) {
  if (consumed) *consumed = count;
}

bool IsSign(char c) { return c == '+' || c == '-'; }

_locale_t NumericCLocale() {
  // Made once, on first use, and kept. It fixes the decimal point as '.', whatever locale the
  // program has set; if it cannot be made, the caller falls back to the current locale.
  static const _locale_t locale = _create_locale(LC_NUMERIC, "C");
  return locale;
}

// The C library's conversion of s[0, n) in the C locale; *used gets the
// characters it read. The characters are copied so that it reads no further.
float LibraryToFloat(const char* s, int n, int* used) {
  char local[64];
  // Strictly less than 64, because the copy needs one more byte for its terminator. Longer text
  // goes to the heap and is freed below.
  char* copy = n < static_cast<int>(sizeof local) ? local
                                                   : static_cast<char*>(QZMem_Alloc(n + 1, 1, 0));
  *used = 0;
  if (!copy) return 0;
  std::memcpy(copy, s, n);
  copy[n] = 0;
  char* end = copy;
  const _locale_t c = NumericCLocale();
  const double value = c ? _strtod_l(copy, &end, c) : strtod(copy, &end);
  *used = static_cast<int>(end - copy);
  if (copy != local) QZMem_Free(copy, 0);
  return static_cast<float>(value);
}

// Adds one decimal digit to value unless the result would pass limit;
// false (value unchanged) in that case.
template <class Unsigned>
bool AddDigit(Unsigned& value, int digit, Unsigned limit) {
  // Tested before multiplying, so nothing can wrap. With limit 2147483647 and value 214748364,
  // digit 7 is accepted, while digit 8 lowers the quotient to 214748363 and is refused.
  if (value > (limit - static_cast<Unsigned>(digit)) / 10) return false;
  value = value * 10 + static_cast<Unsigned>(digit);
  return true;
}

}  // namespace

float QZ_ParseFloat(CQZ_ByteSpan span, int* consumed) {
  const char* s = span.data;
  const int n = s && span.length > 0 ? span.length : 0;
  if (n == 0) {
    SetConsumed(consumed, 0);
    return 0;
  }
  // Only the first character decides the sign, though the loop below skips a whole run of them:
  // "-+5" gives -5.
  const bool negative = s[0] == '-';
  int i = 0;
  while (i < n && IsSign(s[i])) ++i;
  const int start = i;
  float value = 0;
  // Characters are not tested for being digits here, so the span should hold just the number.
  for (; i < n && s[i] != '.'; ++i) value = value * 10 + static_cast<float>(s[i] - '0');
  // The count includes the point, so 11 or more fraction digits go to the library. It starts again
  // after the signs and replaces the value gathered so far; the sign is applied at the end on both
  // paths.
  if (n - i > 11) {
    int used = 0;
    value = LibraryToFloat(s + start, n - start, &used);
    i = start + used;
  } else if (i < n && s[i] == '.') {
    static const float kScale[11] = {0.1f,  0.01f,  0.001f, 1e-4f,  1e-5f, 1e-6f,
                                     1e-7f, 1e-8f, 1e-9f,  1e-10f, 1e-11f};
    ++i;
    for (int k = 0; k < 11 && i < n; ++k, ++i) value += static_cast<float>(s[i] - '0') * kScale[k];
  }
  SetConsumed(consumed, i);
  return negative ? -value : value;
}

void QZ_ParseFixed32(CQZ_ByteSpan span, int32_t* integer, uint32_t* fraction, int* consumed) {
  // Each entry is 2^32 / 10^(k+1), rounded to nearest. Nine nines add up to 4294967292, just below
  // 2^32, so the fraction never carries into the integer.
  static const uint32_t kDigitUnits[9] = {429496730, 42949673, 4294967, 429497, 42950,
                                          4295,      429,      43,      4};
  const char* s = span.data;
  const int n = s && span.length > 0 ? span.length : 0;
  uint32_t whole = 0;
  uint32_t part = 0;
  bool negative = false;
  bool clamped = false;
  int i = 0;
  if (n > 0) {
    if (IsSign(s[0])) negative = s[i++] == '-';
    for (; i < n && QZ_IsDecimalDigit(s[i]); ++i) {
      if (!AddDigit<uint32_t>(whole, s[i] - '0', INT32_MAX)) {
        whole = 0xFFFFFF;  // too large: a fixed marker value, and the digits end
        clamped = true;
        break;
      }
    }
    // After an overflow the fraction is skipped, and consumed stops at the digit that did not fit.
    if (!clamped && i < n && s[i] == '.') {
      ++i;
      for (int k = 0; k < 9 && i < n && QZ_IsDecimalDigit(s[i]); ++k, ++i)
        part += static_cast<uint32_t>(s[i] - '0') * kDigitUnits[k];  // modulo 2^32
    }
  }
  int32_t result = static_cast<int32_t>(whole);
  if (negative) {
    result = -result;
    // For "-1.5", part is 2147483650; the pair becomes -2 and 2147483646, which is -2 + 0.5 to
    // within rounding. With no fraction, the plain negated integer is already the floor.
    if (part != 0) {  // floor form: integer + fraction / 2^32
      result -= 1;
      part = 0u - part;
    }
  }
  if (integer) *integer = result;
  if (fraction) *fraction = part;
  SetConsumed(consumed, i);
}

void QZ_ParseNumber(CQZ_ByteSpan span, bool* isInteger, void* value, int size, int* consumed) {
  const char* s = span.data;
  const int n = s && span.length > 0 ? span.length : 0;
  // A point anywhere in the span selects the float, which is stored as 4 bytes whatever size says.
  if (n > 0 && std::memchr(s, '.', n)) {
    const float f = QZ_ParseFloat(span, consumed);
    if (isInteger) *isInteger = false;
    if (value) std::memcpy(value, &f, sizeof f);
    return;
  }
  bool negative = false;
  int i = 0;
  if (n > 0 && IsSign(s[0])) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  for (; i < n && QZ_IsDecimalDigit(s[i]); ++i) {
    if (!AddDigit<uint64_t>(magnitude, s[i] - '0', INT64_MAX)) {
      magnitude = 0;  // too large: 0, and the digits end
      break;
    }
  }
  const int64_t result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (isInteger) *isInteger = true;
  if (value) {
    if (size == 8) {
      std::memcpy(value, &result, 8);
    } else {
      // A size other than 8 stores the low 32 bits: 4294967297 is stored as 1.
      const int32_t low = static_cast<int32_t>(static_cast<uint64_t>(result) & 0xFFFFFFFFu);
      std::memcpy(value, &low, 4);
    }
  }
  SetConsumed(consumed, i);
}
