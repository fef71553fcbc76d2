// The URL percent codec and the character helpers (qz_fsutils.h).
#include "qz_buffers.h"
#include "qz_fsutils.h"

// Controls, space, " # % < > [ \ ] ^ ` { | } ~ and DEL are escaped.
const uint8_t QZ_UrlEscapeTable[128] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20  !"#$%&'()*+,-./
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0,  // 0x30 0-9 :;<=>?
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40 @A-O
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0,  // 0x50 P-Z [\]^_
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60 `a-o
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,  // 0x70 p-z {|}~ DEL
};

bool QZ_IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }
bool QZ_IsHexDigit(int c) {
  return QZ_IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int QZ_ToUpperAscii(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
// Expects a hex digit. After folding to upper case, 'A' is 65, and 65 - 48 - 7 gives 10; 'f' gives
// 15 the same way.
int QZ_HexDigitValue(int c) {
  const int upper = QZ_ToUpperAscii(c);
  return QZ_IsDecimalDigit(upper) ? upper - '0' : upper - '0' - 7;
}

namespace {

// The range test comes first because the table has only 128 entries; bytes and units from 0x80 up
// are always escaped.
bool PassesUnchanged(uint32_t unit) { return unit < 0x80 && QZ_UrlEscapeTable[unit] == 0; }

// The high four bits come first: byte 0xE9 becomes %E9.
void AppendEscaped(CQZ_ByteTextBuilder& out, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
  out << CQZ_ByteSpan{escape, 3};
}

CQZ_ByteText ToText(const CQZ_ByteTextBuilder& out) { return CQZ_ByteText(out.GetSpan()); }

bool IsHighSurrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The bytes of text with every well-formed escape replaced by its byte.
void Unescape(const CQZ_ByteText& text, CQZ_ByteBuffer& out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.GetString());
  const int n = text.GetLength();
  // If the room cannot be reserved, out stays empty and both callers return an empty text.
  if (!out.Reserve(n)) return;  // never more bytes than the input
  for (int i = 0; i < n; ++i) {
    uint8_t byte = s[i];
    // Needs both digits inside the text, so a cut-off %4 or a malformed %zz is copied as it
    // stands. There is one pass only: %2541 becomes %41 and is not decoded again.
    if (byte == '%' && i + 2 < n && QZ_IsHexDigit(s[i + 1]) && QZ_IsHexDigit(s[i + 2])) {
      byte = static_cast<uint8_t>(QZ_HexDigitValue(s[i + 1]) * 16 + QZ_HexDigitValue(s[i + 2]));
      i += 2;
    }
    out.AppendBytes(&byte, 1);  // within the reserved room
  }
}

}  // namespace

// Works on UTF-8 bytes, so one character can give several escapes: U+00E9 is C3 A9 and becomes
// %C3%A9. The table escapes % itself, which lets Unescape restore the same bytes.
CQZ_ByteText QZ_PercentEncodeUtf8(const CQZ_WideText& text) {
  const CQZ_ByteText utf8 = text.ToUTF8();
  CQZ_ByteTextBuilder out;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.GetString());
  for (int i = 0; i < utf8.GetLength(); ++i) {
    if (PassesUnchanged(bytes[i]))
      out << CQZ_ByteSpan{utf8.GetString() + i, 1};
    else
      AppendEscaped(out, bytes[i]);
  }
  return ToText(out);
}

CQZ_ByteText QZ_PercentEncodeLocal(const CQZ_WideText& text) {
  CQZ_ByteTextBuilder out;
  const wchar_t* units = text.GetString();
  const int n = text.GetLength();
  for (int i = 0; i < n; ++i) {
    // A surrogate pair is one character of the code page.
    const int count = IsHighSurrogate(units[i]) && i + 1 < n && IsLowSurrogate(units[i + 1]) ? 2 : 1;
    const CQZ_ByteText local = CQZ_ByteText::FromWide(units + i, count);
    // Judged by the wide unit, not by the converted bytes: in a double-byte code page the second
    // byte can equal an ASCII letter, and it must be escaped along with the first.
    const bool plain = count == 1 && PassesUnchanged(units[i]);
    for (int k = 0; k < local.GetLength(); ++k) {
      if (plain)
        out << CQZ_ByteSpan{local.GetString() + k, 1};
      else
        AppendEscaped(out, static_cast<uint8_t>(local.GetString()[k]));
    }
    // Steps over the low surrogate that was converted with its partner.
    i += count - 1;
  }
  return ToText(out);
}

CQZ_WideText QZ_PercentDecodeUtf8(const CQZ_ByteText& text) {
  CQZ_ByteBuffer bytes;
  Unescape(text, bytes);
  if (bytes.size == 0) return CQZ_WideText();
  // The byte count is passed along, so no terminator is needed here, unlike in
  // QZ_PercentDecodeLocal.
  return CQZ_WideText::FromUTF8(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

CQZ_WideText QZ_PercentDecodeLocal(const CQZ_ByteText& text) {
  CQZ_ByteBuffer bytes;
  Unescape(text, bytes);
  if (bytes.size == 0) return CQZ_WideText();
  // A NUL-terminated text: the conversion ends at the first zero byte.
  if (!bytes.AppendRepeated(0, 1)) return CQZ_WideText();
  // The length -1 makes FromLocal measure the bytes itself: a%00b decodes to a alone.
  return CQZ_WideText::FromLocal(reinterpret_cast<const char*>(bytes.data), -1);
}
