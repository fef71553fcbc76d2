// The fifteen character maps, the UTF-8 coders and the texts' conversions
// through a chosen map and UTF-8.
#include <windows.h>

#include "qz_charmaps.h"
#include "qz_codepages.h"

namespace {

// Each code page gets its own plain function, so a map can report its number without a data field.
template <int CodePage>
int FixedCodePage(const QZ_CharMap*) {
  return CodePage;
}

#define QZ_TABLE_MAP(cp) {QZ_TableMapToWide, QZ_TableMapToBytes, FixedCodePage<cp>}

// The system map first, then the built-in maps in code-page order.
const QZ_CharMap kMaps[15] = {
    {QZ_SystemMapToWide, QZ_SystemMapToBytes, nullptr},
    QZ_TABLE_MAP(874),  QZ_TABLE_MAP(932),  QZ_TABLE_MAP(936),  QZ_TABLE_MAP(949),
    QZ_TABLE_MAP(950),  QZ_TABLE_MAP(1250), QZ_TABLE_MAP(1251), QZ_TABLE_MAP(1252),
    QZ_TABLE_MAP(1253), QZ_TABLE_MAP(1254), QZ_TABLE_MAP(1255), QZ_TABLE_MAP(1256),
    QZ_TABLE_MAP(1257), QZ_TABLE_MAP(1258),
};

#undef QZ_TABLE_MAP

// A null map or a null GetCodePage gives 0, which the Windows conversion calls take as the active
// ANSI code page.
int MapCodePage(const QZ_CharMap* map) {
  return map && map->GetCodePage ? map->GetCodePage(map) : 0;
}

const QZ_CharMap* MapOrSystem(const QZ_CharMap* map) { return map ? map : &kMaps[0]; }

template <class Char>
int CLength(const Char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

void FeedReader(CQZ_Utf8Reader& reader, const char* bytes, int len) {
  for (int i = 0; i < len; ++i) reader.Input(static_cast<uint8_t>(bytes[i]));
}

void FeedWriter(CQZ_Utf8Writer& writer, const wchar_t* units, int len) {
  for (int i = 0; i < len; ++i) writer.Input(units[i]);
}

}  // namespace

// The result points into the constant table, so nobody frees it.
const QZ_CharMap* QZ_GetCodecForCodePage(int codePage) {
  if (codePage == 0) return &kMaps[0];
  // Entry 0 is skipped because its GetCodePage is null and cannot be called.
  for (int i = 1; i < 15; ++i) {
    if (kMaps[i].GetCodePage(&kMaps[i]) == codePage) return &kMaps[i];
  }
  return nullptr;
}

CQZ_WideText QZ_SystemMapToWide(const QZ_CharMap* map, const CQZ_ByteText& bytes) {
  CQZ_WideText result;
  const UINT cp = static_cast<UINT>(MapCodePage(map));
  // The Windows call treats a length of 0 as an error, so empty text returns early.
  if (bytes.IsEmpty()) return result;
  // The first call only measures and the second fills the buffer. The explicit length means that
  // zero bytes inside the text are converted too and no terminator is counted.
  int n = MultiByteToWideChar(cp, 0, bytes.GetString(), bytes.GetLength(), nullptr, 0);
  if (n <= 0) return result;
  wchar_t* buffer = result.GetBuffer(n);
  if (!buffer) return result;
  n = MultiByteToWideChar(cp, 0, bytes.GetString(), bytes.GetLength(), buffer, n);
  // A failed second call gives length 0, so no partly filled buffer is exposed.
  result.ReleaseBuffer(n > 0 ? n : 0);
  return result;
}

CQZ_ByteText QZ_SystemMapToBytes(const QZ_CharMap* map, const CQZ_WideText& wide) {
  CQZ_ByteText result;
  const UINT cp = static_cast<UINT>(MapCodePage(map));
  if (wide.IsEmpty()) return result;
  // Measures, then converts, as in the other direction. The two null arguments select the system's
  // default character for units that cannot be mapped.
  int n = WideCharToMultiByte(cp, 0, wide.GetString(), wide.GetLength(), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return result;
  char* buffer = result.GetBuffer(n);
  if (!buffer) return result;
  n = WideCharToMultiByte(cp, 0, wide.GetString(), wide.GetLength(), buffer, n, nullptr, nullptr);
  result.ReleaseBuffer(n > 0 ? n : 0);
  return result;
}

// Runs the engine twice, first to count and then to write. Unmappable codes do not stop it, so a
// result other than 1 means the conversion could not be done at all, for example for a code page
// without a table.
CQZ_WideText QZ_TableMapToWide(const QZ_CharMap* map, const CQZ_ByteText& bytes) {
  CQZ_WideText result;
  const int cp = MapCodePage(map);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(bytes.GetString());
  int srcCount = bytes.GetLength(), units = 0;
  if (QZ_CodePageToWide(cp, src, &srcCount, nullptr, &units, false) != 1) return result;
  wchar_t* buffer = result.GetBuffer(units);
  if (!buffer) return result;
  // Both counts are in and out: this pass starts from the source count and capacity that the first
  // one left.
  if (QZ_CodePageToWide(cp, src, &srcCount, buffer, &units, false) != 1) {
    result.Empty();
    return result;
  }
  result.ReleaseBuffer(units);
  return result;
}

// The same two passes in the other direction; bytes is the measured size, then the capacity, then
// the final length.
CQZ_ByteText QZ_TableMapToBytes(const QZ_CharMap* map, const CQZ_WideText& wide) {
  CQZ_ByteText result;
  const int cp = MapCodePage(map);
  int srcCount = wide.GetLength(), bytes = 0;
  if (QZ_WideToCodePage(cp, wide.GetString(), &srcCount, nullptr, &bytes, false) != 1)
    return result;
  char* buffer = result.GetBuffer(bytes);
  if (!buffer) return result;
  if (QZ_WideToCodePage(cp, wide.GetString(), &srcCount, reinterpret_cast<uint8_t*>(buffer),
                        &bytes, false) != 1) {
    result.Empty();
    return result;
  }
  result.ReleaseBuffer(bytes);
  return result;
}

// A null map means the system map. The old content is replaced even if the conversion fails, in
// which case the text becomes empty.
void CQZ_ByteText::AssignFromWide(const CQZ_WideText& wide, const QZ_CharMap* map) {
  map = MapOrSystem(map);
  *this = map->ToBytes(map, wide);
}

void CQZ_WideText::AssignFromBytes(const CQZ_ByteText& bytes, const QZ_CharMap* map) {
  map = MapOrSystem(map);
  *this = map->ToWide(map, bytes);
}

// --- UTF-8 coders ---------------------------------------------------------------

CQZ_Utf8Reader::~CQZ_Utf8Reader() {}  // the builder frees its storage

// A lead byte stores its bits at their final place and sets pending; each continuation byte adds
// six bits below. E2 82 AC gives 0x2000, then 0x2080, then 0x20AC.
void CQZ_Utf8Reader::Input(uint8_t b) {
  if (b < 0x80) {
    pending = 0;
    output.AppendChar(static_cast<wchar_t>(b));
  } else if (b <= 0xBF) {
    if (pending == 0) return;
    --pending;
    codePoint += static_cast<int32_t>(static_cast<uint32_t>(b & 0x3F) << (6 * pending));
    // A zero can only come from an overlong form such as C0 80, and is replaced. A plain zero byte
    // takes the ASCII branch and stays a zero unit.
    if (pending == 0) AppendCodePoint(codePoint == 0 ? 0xFFFD : static_cast<uint32_t>(codePoint));
  } else if (b <= 0xDF) {
    pending = 1, codePoint = (b & 0x1F) << 6;
  } else if (b <= 0xEF) {
    pending = 2, codePoint = (b & 0x0F) << 12;
  } else if (b <= 0xF7) {
    pending = 3, codePoint = (b & 0x07) << 18;
  } else if (b <= 0xFB) {
    // Five- and six-byte forms are still followed, so their continuation bytes are used up with
    // them; AppendCodePoint then drops values above 0x10FFFF.
    pending = 4, codePoint = (b & 0x03) << 24;
  } else if (b <= 0xFD) {
    pending = 5, codePoint = static_cast<int32_t>(static_cast<uint32_t>(b & 0x01) << 30);
  }
  // 0xFE and 0xFF: ignored, the state unchanged.
}

void CQZ_Utf8Reader::AppendCodePoint(uint32_t cp) {
  if (cp < 0x10000) {
    output.AppendChar(static_cast<wchar_t>(cp));
  } else if (cp <= 0x10FFFF) {
    // U+1F600 becomes D83D DE00: 0xF600 >> 10 is 0x3D for the high unit, and the low ten bits,
    // 0x200, make the low one. Subtracting 0x10000 does not change those low bits, so the next
    // line leaves it out.
    output.AppendChar(static_cast<wchar_t>(0xD800 | ((cp - 0x10000) >> 10)));
    output.AppendChar(static_cast<wchar_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// codePoint may keep old bits: with pending at 0 no continuation byte uses them, and the next lead
// byte overwrites them.
void CQZ_Utf8Reader::Clear() {
  pending = 0;
  output.Clear();
}

CQZ_Utf8Writer::~CQZ_Utf8Writer() {}  // the builder frees its storage

void CQZ_Utf8Writer::PutByte(uint8_t byte) {
  // Room is requested in steps of 100 so that the builder need not grow for each byte.
  if (output.size == output.capacity && !output.Reserve(100)) return;
  output.AppendBytes(&byte, 1);
}

void CQZ_Utf8Writer::Input(wchar_t unit) {
  const uint32_t u = static_cast<uint16_t>(unit);
  if (highSurrogate != 0) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      // Joins ten bits from each half: D83D DE00 gives 0x10000 + 0xF600 = 0x1F600, written as F0
      // 9F 98 80.
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(highSurrogate) & 0x3FF) << 10 | (u & 0x3FF));
      PutByte(static_cast<uint8_t>(0xF0 | cp >> 18));
      PutByte(static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F)));
      PutByte(static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F)));
      PutByte(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
      highSurrogate = 0;
      return;
    }
    // A lone high surrogate: dropped, so that it cannot swallow the rest of
    // the text; the unit is encoded as usual.
    highSurrogate = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    // Nothing is written yet; the next unit decides whether this one forms a pair.
    highSurrogate = static_cast<int32_t>(u);
  } else if (u < 0x80) {
    PutByte(static_cast<uint8_t>(u));
  } else if (u < 0x800) {
    // Eleven bits are split five and six: U+00E9 becomes C3 A9.
    PutByte(static_cast<uint8_t>(0xC0 | u >> 6));
    PutByte(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else {
    // A lone low surrogate also ends up here: DC00 becomes ED B0 80.
    PutByte(static_cast<uint8_t>(0xE0 | u >> 12));
    PutByte(static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F)));
    PutByte(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  }
}

CQZ_WideText QZ_UTF8DecodeToWide(const CQZ_ByteText& bytes) {
  CQZ_Utf8Reader reader;
  FeedReader(reader, bytes.GetString(), bytes.GetLength());
  // The text is built from the reader's own storage, so this must happen while the reader is
  // alive.
  return CQZ_WideText(reader.output.GetSpan());
}

CQZ_WideText CQZ_WideText::FromUTF8(const char* s, int len) {
  if (!s || len == 0) return CQZ_WideText();
  // A negative length means zero-terminated input; with an explicit length, zero bytes are decoded
  // like others.
  if (len < 0) len = CLength(s);
  CQZ_Utf8Reader reader;
  FeedReader(reader, s, len);
  return CQZ_WideText(reader.output.GetSpan());
}

CQZ_ByteText QZ_EncodeWideToUTF8(const wchar_t* units, int len) {
  if (!units) return CQZ_ByteText();
  if (len < 0) len = CLength(units);
  CQZ_Utf8Writer writer;
  FeedWriter(writer, units, len);
  // Nothing flushes the writer, so a high surrogate still waiting is lost with it.
  return CQZ_ByteText(writer.output.GetSpan());
}

void QZ_EncodeWideToUTF8(const wchar_t* units, int len, CQZ_AllocByteText& out,
                         QZ_Allocator* allocator) {
  CQZ_Utf8Writer writer(allocator);
  // Null units write nothing, but CopyTo still runs with the empty output.
  if (units) FeedWriter(writer, units, len < 0 ? CLength(units) : len);
  writer.output.CopyTo(out);
}

// Passing the length keeps zero units inside the text from ending it early.
CQZ_ByteText CQZ_WideText::ToUTF8() const { return QZ_EncodeWideToUTF8(GetString(), GetLength()); }
