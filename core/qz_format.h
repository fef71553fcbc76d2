// Formatting into caller buffers and the library's own number conversions
// (integers and single-precision numbers to text, numbers from wide texts).
// The formatting of the text types themselves is CQZ_ByteText::Format and
// CQZ_WideText::Format (qz_texts.h).
//
// Classes in this file:
//   CQZ_FixedTextBuf      byte builder of fixed capacity laid out in place
//   CQZ_FixedTextBufOf<N> a CQZ_FixedTextBuf with room for N bytes
//
// Formatting follows Microsoft's printf rules (msvcrt). A "%n" conversion is
// refused: formats may come from language files.
#ifndef QZ_FORMAT_H
#define QZ_FORMAT_H

#include <cstdint>

#include "qz_texts.h"

// Flags of QZ_IntToText (may be combined).
enum : unsigned {
  QZ_INT_SIGNED = 1,     // a negative value gets "-" and its magnitude
  QZ_INT_HEX = 2,        // hexadecimal, else decimal
  QZ_INT_UPPERCASE = 4,  // upper-case hexadecimal digits
};

// The C runtime's bounded formatting with the legacy rules (at most size bytes,
// a terminator only when there is room) in the process locale. Returns the
// bytes written, or -1 when the output did not fit, formatting failed or the
// format holds "%n".
int QZ_FormatToBuffer(char* buffer, int size, const char* fmt, ...)
    __attribute__((format(ms_printf, 3, 4)));

// The digits of value (at most 11 characters, no terminator); returns their
// count. Without QZ_INT_SIGNED the 32 bits are read as an unsigned number.
int QZ_IntToText(char* out, int32_t value, unsigned flags);

// Rounding with halves away from zero and saturation; not a number gives 0.
int32_t QZ_RoundToInt(float value);

// A single-precision value as decimal text into buffer (at least 13 bytes),
// without a terminator after the digits; returns the length. Values above 10
// get at most three fraction digits, values up to 10 at most six; trailing
// zeros never appear; tiny values print as "0"; magnitudes from 2^31 up print
// as 2147483647. keepPointZero above 0 writes "100.0" for 100.
int QZ_FloatToText(float value, char* buffer, int keepPointZero);

// A number from wide units without validation: an optional sign, integer
// units (each counts as unit - '0'), then "." and fraction units.
float QZ_WideToFloat(const wchar_t* units, int length);

// A byte builder of fixed capacity laid out in place: capacity bytes follow
// the two fields directly. No terminator is ever written.
struct CQZ_FixedTextBuf {
  int32_t capacity;  // set by the owner
  int32_t length;

  char* Chars() { return reinterpret_cast<char*>(this + 1); }
  const char* Chars() const { return reinterpret_cast<const char*>(this + 1); }
  CQZ_ByteSpan AsSpan() const { return CQZ_ByteSpan{Chars(), length}; }
  // Copies what fits behind the used bytes; the rest of the span is dropped.
  void Append(CQZ_ByteSpan span);
  void AppendInt(int32_t value, unsigned flags);
  // The first min(capacity, span length) bytes of the span.
  void Assign(CQZ_ByteSpan span);
};

template <int N>
struct CQZ_FixedTextBufOf {
  CQZ_FixedTextBuf buf{N, 0};
  char chars[N];
};

#endif  // QZ_FORMAT_H
