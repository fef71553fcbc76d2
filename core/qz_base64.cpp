// Base64 encoder and decoder.
#include "qz_base64.h"

namespace {

// Turns bytes into base64 characters and back, with one template per direction shared by the
// 16-bit and 8-bit forms. The caller passes the character mapping and the pad, so the wide forms
// use the coder's own lookup and pad while the 8-bit pointer forms use the fixed table and "=".
// The span forms run the coder twice, first with a null out to learn the count and then into a
// text buffer of that size.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each 7-bit code in the alphabet, 255 for every other code.
struct DecodeTable {
  uint8_t value[128];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 128; ++i) value[i] = 255;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable kDecode;

wchar_t LookupChar(uint32_t value) { return static_cast<wchar_t>(kAlphabet[value & 63]); }
// The mask folds higher units onto ASCII: unit 0x141 reads as 0x41, "A", value 0.
uint8_t LookupUnit(wchar_t unit) { return kDecode.value[static_cast<uint16_t>(unit) & 127]; }
uint8_t LookupByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 128 ? kDecode.value[u] : 255;
}

// Gives -1 when the result passes INT32_MAX, which happens for counts above 1610612733.
int32_t EncodedLength(int32_t count) {
  // 4 * ceil(count / 3), computed without overflowing for large counts.
  const int64_t n = 4 * ((static_cast<int64_t>(count) + 2) / 3);
  return n > INT32_MAX ? -1 : static_cast<int32_t>(n);
}

template <class Out, class Map>
int32_t EncodeWith(const uint8_t* bytes, int32_t count, Out* out, Map map, Out pad) {
  if (!bytes || count < 1) return 0;
  const int32_t n = EncodedLength(count);
  if (!out || n < 0) return n;
  Out* o = out;
  int32_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes form one 24-bit number that is cut into four 6-bit values: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46 and so "TWFu".
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    o[0] = map(v >> 18);
    o[1] = map((v >> 12) & 63);
    o[2] = map((v >> 6) & 63);
    o[3] = map(v & 63);
    o += 4;
  }
  const int32_t rest = count - i;
  if (rest > 0) {
    // The missing low bytes count as zero bits: the single byte 0x4D gives 19 and 16, then two
    // pads, "TQ==".
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
    o[0] = map(v >> 18);
    o[1] = map((v >> 12) & 63);
    o[2] = rest == 2 ? map((v >> 6) & 63) : pad;
    o[3] = pad;
  }
  return n;
}

// Trailing pads are stripped before counting, so padded and unpadded input decode alike; a pad
// before other characters goes through map like any unit.
template <class In, class Map>
int32_t DecodeWith(const In* in, int32_t count, uint8_t* out, Map map, In pad) {
  if (!in || count < 1) return 0;
  while (count > 0 && in[count - 1] == pad) --count;
  if (count == 0) return 0;
  const int32_t q = count / 4, r = count % 4;
  // A rest of 2 characters holds one byte and a rest of 3 holds two: "TWE=" strips to 3
  // characters, q = 0, r = 3, n = 2. A lone character still yields one byte, its six bits on top
  // and two zero bits below.
  const int32_t n = 3 * q + (r == 1 || r == 2 ? 1 : r == 3 ? 2 : 0);
  if (!out) return n;
  uint8_t* o = out;
  const In* p = in;
  for (int32_t g = 0; g < q; ++g, p += 4) {
    const uint32_t a0 = map(p[0]), a1 = map(p[1]), a2 = map(p[2]), a3 = map(p[3]);
    // The casts keep the low eight bits, dropping those of a1 and a2 that already went into the
    // byte before.
    o[0] = static_cast<uint8_t>(a0 << 2 | a1 >> 4);
    o[1] = static_cast<uint8_t>(a1 << 4 | a2 >> 2);
    o[2] = static_cast<uint8_t>(a2 << 6 | a3);
    o += 3;
  }
  if (r == 1) {
    *o++ = static_cast<uint8_t>(uint32_t(map(p[0])) << 2);
  } else if (r >= 2) {
    const uint32_t a0 = map(p[0]), a1 = map(p[1]);
    *o++ = static_cast<uint8_t>(a0 << 2 | a1 >> 4);
    if (r == 3) *o++ = static_cast<uint8_t>(a1 << 4 | uint32_t(map(p[2])) >> 2);
  }
  return static_cast<int32_t>(o - out);
}

}  // namespace

CQZ_Base64Encoder::CQZ_Base64Encoder(wchar_t padUnit) : lookup(LookupChar), pad(padUnit) {}

int32_t CQZ_Base64Encoder::Encode(const uint8_t* bytes, int32_t count, wchar_t* out) const {
  return EncodeWith(bytes, count, out, lookup, pad);
}

int32_t CQZ_Base64Encoder::Encode(const uint8_t* bytes, int32_t count, char* out) const {
  return EncodeWith(bytes, count, out, [](uint32_t v) { return kAlphabet[v & 63]; }, '=');
}

int32_t CQZ_Base64Encoder::Encode(CQZ_ByteSpan bytes, CQZ_WideText& out) const {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data);
  const int32_t n = Encode(data, bytes.length, static_cast<wchar_t*>(nullptr));
  // Covers both empty input (0) and a count that is too large (-1), before out is touched.
  if (n <= 0) return n;
  wchar_t* buffer = out.GetBuffer(n);
  if (!buffer) return 0;
  Encode(data, bytes.length, buffer);
  out.ReleaseBuffer(n);
  return n;
}

int32_t CQZ_Base64Encoder::Encode(CQZ_ByteSpan bytes, CQZ_ByteText& out) const {
  CQZ_WideText wide;
  const int32_t n = Encode(bytes, wide);
  if (n <= 0) return n;
  out = wide.ToUTF8();
  // Counts UTF-8 bytes, which exceeds the number of units when lookup or pad gives non-ASCII
  // characters.
  return out.GetLength();
}

CQZ_Base64Decoder::CQZ_Base64Decoder(wchar_t padUnit) : lookup(LookupUnit), pad(padUnit) {}

int32_t CQZ_Base64Decoder::Decode(const wchar_t* units, int32_t count, uint8_t* out) const {
  return DecodeWith(units, count, out, lookup, pad);
}

int32_t CQZ_Base64Decoder::Decode(const char* chars, int32_t count, uint8_t* out) const {
  return DecodeWith(chars, count, out, LookupByte, '=');
}

int32_t CQZ_Base64Decoder::Decode(CQZ_WideSpan units, CQZ_ByteText& out) const {
  const int32_t n = Decode(units.data, units.length, nullptr);
  if (n <= 0) return n;
  char* buffer = out.GetBuffer(n);
  if (!buffer) return 0;
  Decode(units.data, units.length, reinterpret_cast<uint8_t*>(buffer));
  out.ReleaseBuffer(n);
  return n;
}

int32_t CQZ_Base64Decoder::Decode(CQZ_ByteSpan utf8, CQZ_ByteText& out) const {
  // Going through 16-bit units makes the decoder's own lookup and pad apply, which the const char*
  // form does not use.
  const CQZ_WideText wide = CQZ_WideText::FromUTF8(utf8.data, utf8.length);
  return Decode(wide.AsSpan(), out);
}
