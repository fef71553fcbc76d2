// Character maps (system and built-in), the texts' conversions through them
// and through UTF-8, and the incremental UTF-8 coders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "alloc_probe.h"
#include "qz_codepages.h"

namespace {

// The length goes along with the pointer, so a text holding a zero is compared in full. Built from
// the pointer alone, "a\0b" would become "a" and the embedded-zero rows would prove nothing.
std::string Bytes(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }
std::wstring Units(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }
// The builder's size counts bytes and a UTF-16 unit takes two, hence the halving: the three units
// of a euro sign and a surrogate pair show as size 6.
std::wstring Units(const CQZ_WideTextBuilder& b) {
  return std::wstring(reinterpret_cast<const wchar_t*>(b.data), b.size / 2);
}

// Passes the exact size rather than -1, because -1 would measure up to the first zero and cut test
// data that contains one.
CQZ_ByteText Text(const std::string& s) { return CQZ_ByteText(s.data(), static_cast<int>(s.size())); }
CQZ_WideText Text(const std::wstring& s) { return CQZ_WideText(s.data(), static_cast<int>(s.size())); }

TEST(CharMaps, LookupByCodePage) {
  const int pages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
  for (int cp : pages) {
    const QZ_CharMap* map = QZ_GetCodecForCodePage(cp);
    ASSERT_NE(map, nullptr) << cp;
    ASSERT_NE(map->GetCodePage, nullptr);
    EXPECT_EQ(map->GetCodePage(map), cp);
    // The built-in maps share one pair of converters. What tells them apart is the map itself,
    // which is why GetCodePage takes the map as its argument.
    EXPECT_EQ(map->ToWide, QZ_TableMapToWide);
    EXPECT_EQ(map->ToBytes, QZ_TableMapToBytes);
  }
  const QZ_CharMap* system = QZ_GetCodecForCodePage(0);
  ASSERT_NE(system, nullptr);
  // The system map has no GetCodePage function at all, so code that holds an arbitrary map must
  // test the pointer before calling through it.
  EXPECT_EQ(system->GetCodePage, nullptr);
  EXPECT_EQ(system->ToWide, QZ_SystemMapToWide);
  // 65001 and 1200 are known to QZ_CodePageToWide but have no map here. The last value shows that
  // the lookup compares the whole number: 1252 + 0x10000 is not taken for 1252, although the
  // code-page manager does look at the low 16 bits only.
  for (int cp : {65001, 1200, 437, -1, 1252 + 0x10000}) EXPECT_EQ(QZ_GetCodecForCodePage(cp), nullptr) << cp;
}

TEST(CharMaps, ConversionsThroughAMap) {
  // The system-map rows hold only where the process code page is 1252, for example the euro as
  // 0x80, so the test stops here on any other setting.
  ASSERT_EQ(GetACP(), 1252u);
  struct Case {
    const char* name;
    int cp;  // 0: the system map; -1: a null map (the system map too)
    std::wstring wide;
    std::string bytes;   // wide -> bytes
    // Differs from wide where a unit has no code: on 1252 U+4E00 becomes '?', and the way back can
    // only return '?'.
    std::wstring back;   // bytes -> wide
  };
  const std::vector<Case> cases = {
      {"1252 euro and unmappable", 1252, L"\x20AC\x4E00" L"a", "\x80?a", L"\x20AC?a"},
      {"932 mixed widths", 932, L"A\x3042\xFF71", "A\x82\xA0\xB1", L"A\x3042\xFF71"},
      {"936", 936, L"\x4E00\x20AC", "\xD2\xBB\x80", L"\x4E00\x20AC"},
      {"949", 949, L"\xAC00", "\xB0\xA1", L"\xAC00"},
      {"950 duplicate gives the highest code", 950, L"\x2550", "\xF9\xF9", L"\x2550"},
      {"1251", 1251, L"\x0416", "\xC6", L"\x0416"},
      {"system map", 0, L"\x00E9\x20AC", "\xE9\x80", L"\x00E9\x20AC"},
      {"null map", -1, L"abc", "abc", L"abc"},
      {"empty", 1252, L"", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QZ_CharMap* map = c.cp < 0 ? nullptr : QZ_GetCodecForCodePage(c.cp);
    // Both targets start with old content, so a row passes only if the assignment replaces it.
    // This matters most for the empty row, which has to leave an empty text.
    CQZ_ByteText bytes("old", -1);
    bytes.AssignFromWide(Text(c.wide), map);
    EXPECT_EQ(Bytes(bytes), c.bytes);
    CQZ_WideText wide(L"old", -1);
    // Starts from the expected bytes and not from the result above, so an encoding error does not
    // show up a second time as a decoding error.
    wide.AssignFromBytes(Text(c.bytes), map);
    EXPECT_EQ(Units(wide), c.back);
  }
}

TEST(CharMaps, SystemMapIsTheSystemCodePage) {
  // Code page 0 goes to the platform: the same as FromLocal / FromWide, and
  // unlike the built-in 1252 table, which leaves 0x81 unmapped.
  const QZ_CharMap* system = QZ_GetCodecForCodePage(0);
  // 0x81 is the byte on which the two maps part, while 0xE9 is U+00E9 in both.
  const std::string raw = "a\x81\xE9";
  CQZ_WideText viaSystem, viaTable;
  viaSystem.AssignFromBytes(Text(raw), system);
  viaTable.AssignFromBytes(Text(raw), QZ_GetCodecForCodePage(1252));
  EXPECT_EQ(Units(viaSystem), Units(CQZ_WideText::FromLocal(raw.data(), 3)));
  EXPECT_EQ(Units(viaSystem), std::wstring(L"a\x0081\x00E9"));
  EXPECT_EQ(Units(viaTable), std::wstring(L"a?\x00E9"));
  CQZ_ByteText back;
  back.AssignFromWide(viaSystem, nullptr);
  // The system map brings U+0081 back to byte 0x81, so this input survives the round trip. Through
  // the 1252 table the byte has already turned into '?'.
  EXPECT_EQ(Bytes(back), raw);
  EXPECT_EQ(Bytes(back), Bytes(CQZ_ByteText::FromWide(viaSystem)));
}

TEST(CharMaps, TableMapsKeepEmbeddedZerosAndWholeLength) {
  // The explicit 4 keeps the bytes after the zero. They decode to three units, since 0x82 0xA0 is
  // one character on page 932.
  const std::string raw("a\0\x82\xA0", 4);
  CQZ_WideText wide;
  wide.AssignFromBytes(Text(raw), QZ_GetCodecForCodePage(932));
  EXPECT_EQ(Units(wide), std::wstring(L"a\0\x3042", 3));
  // A lead byte at the very end is not converted.
  wide.AssignFromBytes(Text(std::string("ab\x82")), QZ_GetCodecForCodePage(932));
  EXPECT_EQ(Units(wide), std::wstring(L"ab"));
}

TEST(Utf8Reader, Decoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring units;
  };
  // A new lead byte or an ASCII byte in the middle of a sequence discards what was collected: C3
  // 42 gives just 'B'. FE and FF are skipped without touching the sequence, so C3 FF A9 still
  // gives U+00E9. Overlong forms are decoded by their bits, C1 81 being 1 * 64 + 1 = 0x41, except
  // that an overlong zero becomes U+FFFD while a plain zero byte stays zero. F8 88 80 80 80 works
  // out to 0x200000, above U+10FFFF, and yields nothing.
  const std::vector<Case> cases = {
      {"euro", "\xE2\x82\xAC", L"\x20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"five bytes above U+10FFFF", "\xF8\x88\x80\x80\x80", L""},
      {"unfinished sequence dropped", "\x41\xC3\x42", L"AB"},
      {"stray continuation", "\x80\x41", L"A"},
      {"FE ignored", "\xFE\x41", L"A"},
      {"FF inside a sequence keeps it", "\xC3\xFF\xA9", L"\x00E9"},
      {"overlong zero", "\xC0\x80", L"\xFFFD"},
      {"overlong A", "\xC1\x81", L"A"},
      {"encoded surrogate passes", "\xED\xA0\xBD", L"\xD83D"},
      {"lead byte restarts", "\xE2\x82\xC3\xA9", L"\x00E9"},
      {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", L""},
      {"zero byte", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Units(QZ_UTF8DecodeToWide(Text(c.bytes))), c.units);
    EXPECT_EQ(Units(CQZ_WideText::FromUTF8(c.bytes.data(), static_cast<int>(c.bytes.size()))),
              c.units);
  }
  // A null pointer gives an empty text even with a positive length. A length of -1 measures up to
  // the zero, so "ab\0cd" is read as "ab".
  EXPECT_TRUE(CQZ_WideText::FromUTF8(nullptr, 5).IsEmpty());
  EXPECT_TRUE(CQZ_WideText::FromUTF8("abc", 0).IsEmpty());
  EXPECT_EQ(Units(CQZ_WideText::FromUTF8("ab\0cd", -1)), std::wstring(L"ab"));
  EXPECT_TRUE(QZ_UTF8DecodeToWide(CQZ_ByteText()).IsEmpty());
}

TEST(Utf8Reader, IncrementalUseAndClear) {
  CQZ_Utf8Reader reader;
  for (uint8_t b : {0xE2, 0x82}) reader.Input(b);
  // E2 announces three bytes. Two have arrived, so one is pending and nothing has been written
  // yet.
  EXPECT_EQ(reader.pending, 1);
  EXPECT_EQ(reader.output.size, 0);
  reader.Input(0xAC);
  // Above U+FFFF the code point is split: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D
  // give 0xD83D and lower ten bits 0x200 give 0xDE00.
  reader.AppendCodePoint(0x1F600);
  reader.AppendCodePoint(0x110000);  // nothing
  EXPECT_EQ(Units(reader.output), std::wstring(L"\x20AC\xD83D\xDE00"));
  // Leaves a sequence open, so that Clear has both output and decoder state to reset. The buffer
  // itself is kept, as the capacity check shows.
  reader.Input(0xC3);
  const int32_t capacity = reader.output.capacity;
  reader.Clear();
  EXPECT_EQ(reader.pending, 0);
  EXPECT_EQ(reader.output.size, 0);
  EXPECT_EQ(reader.output.capacity, capacity);
  reader.Input(0xA9);  // the sequence was dropped: a stray byte now
  EXPECT_EQ(reader.output.size, 0);
}

TEST(Utf8Writer, Encoding) {
  struct Case {
    const char* name;
    std::wstring units;
    std::string bytes;
  };
  // The writer holds a high surrogate back until the next unit arrives. A low one completes the
  // pair, another high one takes its place, and anything else drops it. One still held when the
  // text ends is never written. A low surrogate with nothing held is encoded alone in three bytes,
  // as DC00 to ED B0 80.
  const std::vector<Case> cases = {
      {"pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone low surrogate", L"\xDC00", "\xED\xB0\x80"},
      {"text ending in a high surrogate", L"a\xD800", "a"},
      // A high surrogate without its low one is dropped; the text goes on.
      {"lone high surrogate then text", L"\xD83D" L"AB\x00E9", "AB\xC3\xA9"},
      {"lone high surrogate then a low one later", L"\xD83D" L"A\xDE00", "A\xED\xB8\x80"},
      {"two high surrogates", L"\xD83D\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"widths", L"A\x00E9\x20AC\xFFFF", "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
      {"zero unit", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bytes(QZ_EncodeWideToUTF8(c.units.data(), static_cast<int>(c.units.size()))), c.bytes);
    EXPECT_EQ(Bytes(Text(c.units).ToUTF8()), c.bytes);
  }
  EXPECT_TRUE(CQZ_WideText().ToUTF8().IsEmpty());
  EXPECT_EQ(Bytes(QZ_EncodeWideToUTF8(L"ab\0c", -1)), "ab");
  EXPECT_TRUE(QZ_EncodeWideToUTF8(nullptr, 3).IsEmpty());
}

TEST(Utf8Writer, TheTwoEncodersTreatSurrogatesDifferently) {
  // The engine writes every unit on its own; the writer joins a pair.
  const wchar_t pair[] = {0xD83D, 0xDE00};
  uint8_t out[8];
  // Both counts are read and written: dst enters as the room in out and comes back as the bytes
  // written, here two units of three bytes each.
  int src = 2, dst = 8;
  ASSERT_EQ(QZ_WideToUTF8(pair, &src, out, &dst), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), dst), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(Bytes(QZ_EncodeWideToUTF8(pair, 2)), "\xF0\x9F\x98\x80");
}

TEST(Utf8Writer, GrowsInStepsAndDropsBytesWithoutMemory) {
  CQZ_Utf8Writer writer;
  writer.Input(L'a');
  EXPECT_GE(writer.output.capacity, 100);
  const int32_t first = writer.output.capacity;
  // Starts at 1 because 'a' already took a byte. The loop fills the buffer exactly, and only the
  // byte after that may make it grow.
  for (int i = 1; i < first; ++i) writer.Input(L'b');
  EXPECT_EQ(writer.output.capacity, first);
  writer.Input(L'c');
  EXPECT_GE(writer.output.capacity, first + 100);

  CountingAllocator failing;
  failing.failing = true;
  CQZ_Utf8Writer starved(&failing.base);
  // When the buffer cannot be had, the three bytes are lost without an error, so the caller sees
  // only an empty output.
  starved.Input(0x20AC);
  EXPECT_EQ(starved.output.size, 0);
  EXPECT_EQ(starved.highSurrogate, 0);
}

TEST(Utf8Writer, IntoAnAllocatorText) {
  CountingAllocator allocator;
  CQZ_AllocByteText out;
  QZ_EncodeWideToUTF8(L"h\x00E9llo", -1, out, &allocator.base);
  EXPECT_EQ(std::string(out.data, out.length), "h\xC3\xA9llo");
  EXPECT_EQ(out.data[out.length], 0);
  EXPECT_GE(allocator.allocs, 2);  // the writer's builder and the text
  EXPECT_EQ(allocator.frees, allocator.allocs - 1);  // only the text's block is left
  // The text is freed through the allocator that supplied its block, which brings the two counters
  // level.
  out.Free(&allocator.base);
  EXPECT_EQ(allocator.frees, allocator.allocs);
}

TEST(Utf8Coders, RoundTripOfEveryBmpUnitAndSomePairs) {
  std::wstring all;
  // Lone surrogates are left out because they do not survive: the writer drops a high one. Pairs
  // are added below, the first and last possible ones, U+10000 and U+10FFFF.
  for (int u = 1; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<wchar_t>(u);
  all += L"\xD800\xDC00\xDBFF\xDFFF";
  const CQZ_ByteText utf8 = Text(all).ToUTF8();
  // The platform's UTF-8 agrees with the writer on well-formed text.
  const int n = WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), nullptr, 0,
                                    nullptr, nullptr);
  // n comes from a size pass with an explicit source length, so it includes no terminator and the
  // string has exactly the encoded size.
  std::string platform(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), &platform[0], n, nullptr,
                      nullptr);
  EXPECT_EQ(Bytes(utf8), platform);
  EXPECT_EQ(Units(QZ_UTF8DecodeToWide(utf8)), all);
}

}  // namespace
