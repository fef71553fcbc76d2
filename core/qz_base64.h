// Base64 coders (RFC 4648 alphabet) between bytes and one unbroken run of
// base64 characters: no line breaks are written or skipped, and invalid
// characters are not reported (their value 255 takes part in the bit
// arithmetic, so the bits they feed come out set).
//
// Classes in this file:
//   CQZ_Base64Encoder  bytes -> 16-bit units (own lookup and pad) or 8-bit
//                      characters (fixed alphabet, "=")
//   CQZ_Base64Decoder  16-bit units (own lookup and pad, a unit read by its
//                      low seven bits) or 8-bit characters (fixed table, "=",
//                      128 and above invalid) -> bytes
//
// Every form returns the count of output units as int32; counts below 1 give
// 0; an out pointer of null asks for the count only. The text forms leave
// their output text unchanged when the count comes out 0 or less.
#ifndef QZ_BASE64_H
#define QZ_BASE64_H

#include <cstdint>

#include "qz_texts.h"

class CQZ_Base64Encoder {
 public:
  explicit CQZ_Base64Encoder(wchar_t pad = L'=');

  int32_t Encode(const uint8_t* bytes, int32_t count, wchar_t* out) const;
  int32_t Encode(const uint8_t* bytes, int32_t count, char* out) const;
  int32_t Encode(CQZ_ByteSpan bytes, CQZ_WideText& out) const;
  // Encodes to 16-bit units, then stores them in out as UTF-8.
  int32_t Encode(CQZ_ByteSpan bytes, CQZ_ByteText& out) const;

  wchar_t (*lookup)(uint32_t value);  // 6-bit value -> character
  wchar_t pad;
};

class CQZ_Base64Decoder {
 public:
  explicit CQZ_Base64Decoder(wchar_t pad = L'=');

  int32_t Decode(const wchar_t* units, int32_t count, uint8_t* out) const;
  int32_t Decode(const char* chars, int32_t count, uint8_t* out) const;
  int32_t Decode(CQZ_WideSpan units, CQZ_ByteText& out) const;
  // Reads the span as UTF-8 first, then decodes the 16-bit units.
  int32_t Decode(CQZ_ByteSpan utf8, CQZ_ByteText& out) const;

  uint8_t (*lookup)(wchar_t unit);  // unit -> value 0-63, 255 invalid
  wchar_t pad;
};

#endif  // QZ_BASE64_H
