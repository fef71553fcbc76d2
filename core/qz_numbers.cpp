// The library's own number conversions (they do not use printf), the numeric
// reads of the wide texts and the fixed-capacity byte builder.
#include <cmath>
#include <cstring>

#include "qz_format.h"
#include "qz_system.h"
#include "qz_texts.h"

// Converts integers and floats to text and wide text to numbers, and appends bytes to a buffer of
// fixed capacity. The integer writer is the base: the float writer uses it for the whole part, and
// the text factories and AppendInt run it on a small local array. These two writers return a
// length and do not terminate their result, so callers must pass that length on. The float writer
// scales its value to an integer first and then splits it into whole and fraction digits.
int QZ_IntToText(char* out, int32_t value, unsigned flags) {
  if (value == 0) {
    out[0] = '0';
    return 1;
  }
  const bool negative = (flags & QZ_INT_SIGNED) && value < 0;
  uint32_t magnitude = static_cast<uint32_t>(value);
  // Negating as unsigned also works for INT32_MIN, whose magnitude 2147483648 does not fit an
  // int32.
  if (negative) magnitude = 0u - magnitude;
  const uint32_t radix = (flags & QZ_INT_HEX) ? 16 : 10;
  const char* digits = (flags & QZ_INT_UPPERCASE) ? "0123456789ABCDEF" : "0123456789abcdef";
  // Ten decimal digits and a sign are the longest case. Digits come out lowest first and are
  // turned round at the end.
  char reversed[11];
  int n = 0;
  for (; magnitude; magnitude /= radix) reversed[n++] = digits[magnitude % radix];
  if (negative) reversed[n++] = '-';
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

int32_t QZ_RoundToInt(float value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, because converting a float outside the int32 range is
  // undefined. Infinities end here too.
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
  const float rounded = value >= 0 ? value + 0.5f : value - 0.5f;
  return static_cast<int32_t>(rounded);  // truncation toward zero
}

int QZ_FloatToText(float value, char* buffer, int keepPointZero) {
  buffer[0] = '0';
  buffer[1] = 0;
  if (value == 0 || std::isnan(value)) return 1;
  const float m = std::fabs(value);
  int32_t i = QZ_RoundToInt(m);
  int32_t scale = 1;
  int steps = 0;
  // Scales by tens until i has six digits or scale reaches 1000000. For 1.5, i ends at 150000 with
  // scale 100000, so the whole part is 1 and the remainder 50000.
  while (i < 100000) {
    if (scale >= 1000000) break;
    scale *= 10;
    i = QZ_RoundToInt(static_cast<float>(scale) * m);
    // Above 10 at most three decimals are kept: 12.345 stops at i = 12345 with scale 1000.
    if (m > 10 && ++steps == 3) break;
  }
  // Too small for six decimals: the "0" stored at the start is the result, without a sign.
  if (i == 0) return 1;
  int length = 0;
  if (value < 0) buffer[length++] = '-';
  length += QZ_IntToText(buffer + length, i / scale, QZ_INT_SIGNED);
  int32_t r = i % scale;
  if (r == 0) {
    if (keepPointZero > 0) {
      buffer[length++] = '.';
      buffer[length++] = '0';
    }
    return length;
  }
  buffer[length++] = '.';
  // Starting at scale / 10 keeps leading zeros, and stopping at r == 0 drops trailing ones:
  // remainder 5000 of scale 100000 gives "05".
  for (int32_t d = scale / 10; r != 0; d /= 10) {
    buffer[length++] = static_cast<char>('0' + r / d);
    r %= d;
  }
  return length;
}

float QZ_WideToFloat(const wchar_t* units, int length) {
  if (!units || length <= 0) return 0;
  int i = 0;
  const bool negative = units[0] == L'-';
  if (units[0] == L'-' || units[0] == L'+') ++i;
  uint32_t integer = 0;  // wraps like the int32 it stands for, without overflow
  for (; i < length && units[i] != L'.'; ++i) integer = integer * 10u + (units[i] - 48u);
  float fraction = 0;
  if (i < length && units[i] == L'.' && i + 1 < length) {
    float weight = 0.1f;
    for (++i; i < length; ++i) {
      fraction += static_cast<float>(static_cast<int>(units[i]) - 48) * weight;
      weight *= 0.1f;
    }
  }
  const float result = fraction + static_cast<float>(static_cast<int32_t>(integer));
  // The sign is applied last so that it covers the fraction too: "-0.5" has a whole part of 0,
  // which cannot carry it.
  return negative ? -result : result;
}

CQZ_ByteText CQZ_ByteText::FromInt(int32_t value, unsigned flags) {
  char digits[12];
  return CQZ_ByteText(digits, QZ_IntToText(digits, value, flags));
}

CQZ_ByteText CQZ_ByteText::FromInt64(int64_t value) {
  char digits[21];
  return CQZ_ByteText(QZ_Int64ToText(value, digits), -1);
}

CQZ_ByteText CQZ_ByteText::FromFloat(float value, int keepPointZero) {
  // The longest text is 13 characters, "-2147483647.0", since larger values are clamped by the
  // rounding.
  char digits[16];
  return CQZ_ByteText(digits, QZ_FloatToText(value, digits, keepPointZero));
}

float CQZ_WideText::GetFloat() const { return QZ_WideToFloat(GetString(), GetLength()); }

int CQZ_WideText::GetInteger() const { return IsEmpty() ? 0 : QZ_ParseIntW(GetString()); }

float CQZ_AllocWideText::GetFloat() const { return QZ_WideToFloat(data, length); }

int CQZ_AllocWideText::GetInteger() const { return data && length ? QZ_ParseIntW(data) : 0; }

void CQZ_FixedTextBuf::Append(CQZ_ByteSpan span) {
  if (!span.data || span.length <= 0) return;
  const int32_t room = capacity - length;
  // What does not fit is cut off: with room for 2 bytes, "123" adds "12". No terminator is
  // written.
  const int32_t n = span.length < room ? span.length : room;
  if (n <= 0) return;
  std::memcpy(Chars() + length, span.data, n);
  length += n;
}

void CQZ_FixedTextBuf::AppendInt(int32_t value, unsigned flags) {
  char digits[12];
  Append(CQZ_ByteSpan{digits, QZ_IntToText(digits, value, flags)});
}

void CQZ_FixedTextBuf::Assign(CQZ_ByteSpan span) {
  length = 0;
  Append(span);
}
