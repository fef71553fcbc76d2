// The fast paths against plain ones on the same inputs: the texts' inline
// append (register moves up to 16 bytes, self-appends included), Replace's
// one search pass, the UTF-8 engines' 16-byte ASCII steps (every length 0-64,
// a non-ASCII character at every position, so runs end on both sides of each
// 16-byte boundary; every output capacity), and the flat rows of the
// double-byte pages (every lead byte with every trail byte).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "qz_codepages.h"
#include "qz_cplookup.h"
#include "qz_texts.h"

namespace {

std::string Pattern(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

TEST(FastPaths, ByteAppendOfEveryLengthMatchesStdString) {
  for (int start = 0; start <= 20; ++start) {
    for (int n = 0; n <= 64; ++n) {
      CQZ_ByteText text(Pattern(start, 1).c_str());
      text.GetBuffer(start + 64);  // room: the inline path
      text.ReleaseBuffer(start);
      const std::string piece = Pattern(n, 5);
      text += CQZ_ByteSpan{piece.data(), n};
      const std::string expected = Pattern(start, 1) + piece;
      ASSERT_EQ(std::string(text.GetString(), text.GetLength()), expected) << start << "+" << n;
      ASSERT_EQ(text.GetString()[text.GetLength()], 0);
    }
  }
}

TEST(FastPaths, WideAppendOfEveryLengthMatchesStdU16String) {
  for (int start = 0; start <= 20; ++start) {
    for (int n = 0; n <= 64; ++n) {
      std::u16string head, piece;
      for (int i = 0; i < start; ++i) head += static_cast<char16_t>(0x4E00 + i);
      for (int i = 0; i < n; ++i) piece += static_cast<char16_t>(0x100 + i * 3);
      CQZ_WideText text(reinterpret_cast<const wchar_t*>(head.c_str()), start);
      text.Reserve(start + 64);
      text += CQZ_WideSpan{reinterpret_cast<const wchar_t*>(piece.data()), n};
      const std::u16string expected = head + piece;
      ASSERT_EQ(text.GetLength(), static_cast<int>(expected.size()));
      ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.GetString()),
                               text.GetLength()),
                expected)
          << start << "+" << n;
      ASSERT_EQ(text.GetString()[text.GetLength()], 0);
    }
  }
}

// A span out of the text's own block, also one reaching past its length
// into the terminator and spare room: the bytes as they were before the
// append, as memmove moves them.
TEST(FastPaths, SelfAppendMovesLikeMemmove) {
  for (int length = 1; length <= 40; ++length) {
    for (int from = 0; from < length; ++from) {
      for (int n = 1; n <= 20; ++n) {
        CQZ_ByteText text;
        char* buffer = text.GetBuffer(length + 64);
        std::string model(length + 64, '\0');
        for (int i = 0; i < length + 64; ++i) buffer[i] = model[i] = static_cast<char>('a' + i % 26);
        text.ReleaseBuffer(length);
        model[length] = '\0';
        const std::string source = model.substr(from, n);
        text += CQZ_ByteSpan{text.GetString() + from, n};
        ASSERT_EQ(std::string(text.GetString(), text.GetLength()), model.substr(0, length) + source)
            << length << " " << from << " " << n;
      }
    }
  }
}

TEST(FastPaths, ReplaceFindsEveryMatchOfLongTexts) {
  // More matches than the list keeps on the stack, growing and shrinking.
  for (int matches : {0, 1, 511, 512, 513, 3000}) {
    std::string source;
    for (int i = 0; i < matches; ++i) source += "-ab";
    source += "-a";
    for (const std::string& to : {std::string(""), std::string("x"), std::string("xyz")}) {
      std::string expected;
      for (int i = 0; i < matches; ++i) expected += "-" + to;
      expected += "-a";
      CQZ_ByteText text(source.c_str());
      ASSERT_EQ(text.Replace(CQZ_ByteSpan{"ab", 2}, CQZ_ByteSpan{to.data(), int(to.size())}),
                matches);
      ASSERT_EQ(std::string(text.GetString(), text.GetLength()), expected);

      std::wstring wsource(source.begin(), source.end()), wto(to.begin(), to.end()),
          wexpected(expected.begin(), expected.end());
      CQZ_WideText wide(wsource.c_str());
      ASSERT_EQ(wide.Replace(L"ab", wto.c_str()), matches);
      ASSERT_EQ(std::wstring(wide.GetString(), wide.GetLength()), wexpected);
    }
  }
}

// UTF-16 texts of every length up to 64: all ASCII, then one character of
// 2 or 3 UTF-8 bytes at each position.
std::vector<std::wstring> Utf16Cases() {
  std::vector<std::wstring> cases;
  for (int n = 0; n <= 64; ++n) {
    std::wstring ascii;
    for (int i = 0; i < n; ++i) ascii += static_cast<wchar_t>(i % 7 == 6 ? L' ' : L'a' + i % 26);
    cases.push_back(ascii);
    for (int at = 0; at < n; ++at) {
      for (wchar_t other : {L'\x00E9', L'\x4E2D', L'\x007F'}) {
        std::wstring s = ascii;
        s[at] = other;
        cases.push_back(s);
      }
    }
  }
  return cases;
}

std::string SystemUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// Bytes of the first k characters.
int Utf8Bytes(const std::wstring& w, int k) { return int(SystemUtf8(w.substr(0, k)).size()); }

TEST(FastPaths, Utf8ToWideMatchesTheSystemAtEveryLengthAndCapacity) {
  for (const std::wstring& w : Utf16Cases()) {
    const std::string utf8 = SystemUtf8(w);
    const int units = int(w.size());
    // The size pass, and every capacity up to the whole text and beyond.
    int srcCount = int(utf8.size()), dstCount = 0;
    ASSERT_EQ(QZ_UTF8ToWide(reinterpret_cast<const uint8_t*>(utf8.data()), &srcCount, nullptr,
                            &dstCount),
              1);
    ASSERT_EQ(dstCount, units);
    for (int capacity = 1; capacity <= units + 1; ++capacity) {
      std::vector<wchar_t> out(capacity + 1, L'\x5555');
      srcCount = int(utf8.size());
      dstCount = capacity;
      QZ_UTF8ToWide(reinterpret_cast<const uint8_t*>(utf8.data()), &srcCount, out.data(),
                    &dstCount);
      const int produced = capacity < units ? capacity : units;
      ASSERT_EQ(dstCount, produced) << utf8 << " capacity " << capacity;
      ASSERT_EQ(srcCount, Utf8Bytes(w, produced));
      ASSERT_EQ(std::wstring(out.data(), produced), w.substr(0, produced));
      ASSERT_EQ(out[produced], L'\x5555') << "written past the output";
    }
  }
}

TEST(FastPaths, Utf8ToWideStopsAtAStrayByteOnEitherSideOfABoundary) {
  for (int n = 1; n <= 64; ++n) {
    for (int at = 0; at < n; ++at) {
      std::string bytes(n, 'q');
      bytes[at] = '\x80';  // a continuation byte without a lead
      std::vector<wchar_t> out(n, 0);
      int srcCount = n, dstCount = n;
      QZ_UTF8ToWide(reinterpret_cast<const uint8_t*>(bytes.data()), &srcCount, out.data(), &dstCount);
      ASSERT_EQ(dstCount, at) << n << " " << at;
      ASSERT_EQ(srcCount, at);
    }
  }
}

TEST(FastPaths, WideToUtf8MatchesTheSystemAtEveryLengthAndCapacity) {
  for (const std::wstring& w : Utf16Cases()) {
    const std::string expected = SystemUtf8(w);
    const int bytes = int(expected.size());
    int srcCount = int(w.size()), dstCount = 0;
    ASSERT_EQ(QZ_WideToUTF8(w.data(), &srcCount, nullptr, &dstCount), 1);
    ASSERT_EQ(dstCount, bytes);
    for (int capacity = 1; capacity <= bytes + 1; ++capacity) {
      std::vector<uint8_t> out(capacity + 1, 0x55);
      srcCount = int(w.size());
      dstCount = capacity;
      QZ_WideToUTF8(w.data(), &srcCount, out.data(), &dstCount);
      // The most whole characters that fit.
      int chars = 0;
      while (chars < int(w.size()) && Utf8Bytes(w, chars + 1) <= capacity) ++chars;
      ASSERT_EQ(srcCount, chars) << "capacity " << capacity;
      ASSERT_EQ(dstCount, Utf8Bytes(w, chars));
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), dstCount),
                expected.substr(0, dstCount));
      ASSERT_EQ(out[dstCount], 0x55) << "written past the output";
    }
  }
}

TEST(FastPaths, FlatRowsEqualTheTrailRangesForEveryLeadByte) {
  for (int cp : {932, 936, 949, 950}) {
    const QZ_CodePageTable* table = QZ_FindCodePageTable(cp);
    ASSERT_NE(table, nullptr) << cp;
    const uint16_t* rows = QZ_CodePageFlatRows(cp);
    ASSERT_NE(rows, nullptr) << cp;
    EXPECT_EQ(QZ_CodePageFlatRows(cp), rows) << "made once";
    int leads = 0;
    for (int lead = 0; lead < 256; ++lead) {
      const uint32_t entry = table->decode->firstLevel[lead];
      if (!(entry & 0xFFFF)) continue;
      ++leads;
      for (int trail = 0; trail < 256; ++trail) {
        const uint16_t plain = qz_cp::DecodeTrail(table->decode, entry, uint8_t(trail));
        ASSERT_EQ(rows[lead * 256 + trail], plain) << cp << " " << lead << " " << trail;
        // The engine, which reads the rows, gives the same unit (or the
        // page's default for an unmapped pair).
        const uint8_t pair[2] = {uint8_t(lead), uint8_t(trail)};
        wchar_t unit = 0;
        int srcCount = 2, dstCount = 1;
        QZ_CodePageToWide(cp, pair, &srcCount, &unit, &dstCount, false);
        ASSERT_EQ(dstCount, 1);
        ASSERT_EQ(uint16_t(unit), plain == QZ_CP_UNMAPPABLE ? table->header->defaultUnicode : plain)
            << cp << " " << lead << " " << trail;
      }
    }
    EXPECT_GT(leads, 0) << cp;
  }
  EXPECT_EQ(QZ_CodePageFlatRows(1252), nullptr);
}

}  // namespace
