// Every code of every built-in table, both ways, against the expected
// mappings that core/cptables/generate.py --oracle writes from Python's codecs
// and glibc (flat arrays, no ranges), and beside them Wine's own
// MultiByteToWideChar/WideCharToMultiByte, whose differences are listed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "qz_codepages.h"

namespace {

// Both parameterized tests run once for each page in this list. A page added here also needs its
// two expected-mapping files, or its tests fail at the size checks.
const int kPages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Reads 16-bit values, low byte first, into an array indexed by code (suffix "dec") or by unit
// (suffix "enc"). 0xFEFF stands for "no mapping". The path is relative, so the result depends on
// the working directory. A file that cannot be opened gives an empty vector, which the callers'
// size checks turn into a failure.
std::vector<uint16_t> LoadOracle(int cp, const char* suffix) {
  char path[64];
  std::snprintf(path, sizeof(path), "cp_oracle/cp%d.%s", cp, suffix);
  std::vector<uint16_t> values;
  FILE* f = std::fopen(path, "rb");
  if (!f) return values;
  uint8_t pair[2];
  while (std::fread(pair, 1, 2, f) == 2) values.push_back(static_cast<uint16_t>(pair[0] | pair[1] << 8));
  std::fclose(f);
  return values;
}

// A plain range is enough because the pages of kPages that fall inside it are 932, 936, 949 and
// 950. It is no general test for double-byte pages.
bool IsDoubleByte(int cp) { return cp >= 932 && cp <= 950; }

// All codes of a page, in the order the test feeds them: the bytes that are
// whole characters, then every lead byte with every trail byte.
struct CodeList {
  // One entry per character, while bytes holds the same characters as a stream. A double-byte code
  // takes two entries there, so the two vectors share an order but not their indices.
  std::vector<uint16_t> codes;
  std::vector<uint8_t> bytes;
};

CodeList AllCodes(const QZ_CodePageTable* table, bool doubleByte) {
  CodeList list;
  const uint32_t* first = table->decode->firstLevel;
  for (int b = 0; b < 256; ++b) {
    // A non-zero low half of the first-level entry marks a lead byte. Such a byte must not be
    // listed alone: in the stream it would swallow the byte after it and shift every later result.
    if (first[b] & 0xFFFF) continue;
    list.codes.push_back(static_cast<uint16_t>(b));
    list.bytes.push_back(static_cast<uint8_t>(b));
  }
  if (doubleByte) {
    for (int lead = 0; lead < 256; ++lead) {
      if (!(first[lead] & 0xFFFF)) continue;
      // All 256 trail values are fed, including impossible ones, so that bad trails are checked to
      // be unmapped as well.
      for (int trail = 0; trail < 256; ++trail) {
        list.codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
        list.bytes.push_back(static_cast<uint8_t>(lead));
        list.bytes.push_back(static_cast<uint8_t>(trail));
      }
    }
  }
  return list;
}

// Differences with Wine, grouped for the log.
struct Differences {
  std::map<std::string, std::vector<std::string>> groups;
  void Add(const std::string& group, unsigned code, unsigned ours, unsigned wine) {
    char text[48];
    // Code 0x81 with no mapping here and U+0081 in Wine would read "81:FEFF/0081".
    std::snprintf(text, sizeof(text), "%X:%04X/%04X", code, ours, wine);
    groups[group].push_back(text);
  }
  void Print(int cp) const {
    for (const auto& g : groups) {
      std::string line;
      // At most eight examples are printed per group. The count in front of them covers the whole
      // group.
      for (size_t i = 0; i < g.second.size() && i < 8; ++i) line += " " + g.second[i];
      std::printf("[wine %d] %s: %u (code:ours/wine)%s%s\n", cp, g.first.c_str(),
                  static_cast<unsigned>(g.second.size()), line.c_str(),
                  g.second.size() > 8 ? " ..." : "");
    }
  }
};

bool IsPrivateUse(unsigned u) { return u >= 0xE000 && u <= 0xF8FF; }

class CodePageTables : public ::testing::TestWithParam<int> {};

TEST_P(CodePageTables, DecodeEveryCode) {
  const int cp = GetParam();
  const bool dbcs = IsDoubleByte(cp);
  const std::vector<uint16_t> expected = LoadOracle(cp, "dec");
  // The decode file has one entry per possible code: 256 for a single-byte page, 65536 for a
  // double-byte one. A missing file shows up here as size 0.
  ASSERT_EQ(expected.size(), dbcs ? 0x10000u : 0x100u) << "run the codepage_oracle test first";
  const QZ_CodePageTable* table = QZ_FindCodePageTable(cp);
  ASSERT_NE(table, nullptr);
  const CodeList all = AllCodes(table, dbcs);

  // The whole list in one call, then again with a size pass.
  std::vector<wchar_t> units(all.codes.size() + 1);
  int srcCount = static_cast<int>(all.bytes.size());
  // The buffer has one unit more than there are codes, so an engine that produced too much would
  // report it in dstCount instead of being cut off at the right number.
  int dstCount = static_cast<int>(units.size());
  ASSERT_EQ(QZ_CodePageToWide(cp, all.bytes.data(), &srcCount, units.data(), &dstCount, false), 1);
  EXPECT_EQ(srcCount, static_cast<int>(all.bytes.size()));
  // Must hold before the loop below, which pairs units[i] with codes[i]. This works because every
  // code, mapped or not, yields exactly one unit.
  ASSERT_EQ(dstCount, static_cast<int>(all.codes.size()));
  int sizeSrc = static_cast<int>(all.bytes.size()), sizeDst = 0;
  ASSERT_EQ(QZ_CodePageToWide(cp, all.bytes.data(), &sizeSrc, nullptr, &sizeDst, false), 1);
  EXPECT_EQ(sizeDst, dstCount);

  IQZ_CodePage* page = QZ_CreateCodePage(cp);
  ASSERT_NE(page, nullptr);
  Differences wine;
  int mismatches = 0;
  for (size_t i = 0; i < all.codes.size(); ++i) {
    const uint16_t code = all.codes[i];
    const uint16_t want = expected[code];
    const uint16_t got = static_cast<uint16_t>(units[i]);
    // The engine replaces an unmapped code with '?' (0x3F), whereas CodeToUnicode returns the
    // 0xFEFF marker itself. The count rises only on a mismatch and goes on past ten, so the
    // messages are limited but the final check still sees the true number.
    if (got != (want == 0xFEFF ? 0x3F : want) && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "code " << code << " gave " << got << ", expected " << want;
    if (page->CodeToUnicode(code) != want && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "CodeToUnicode " << code << " gave " << page->CodeToUnicode(code);

    // Stop on unmappable: exactly the unmapped codes stop.
    const uint8_t one[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    // A single-byte code is passed from the second element on: 0x82A0 is sent as 82 A0, and 0x41
    // as 41 without the leading zero.
    const uint8_t* src = code > 0xFF ? one : one + 1;
    const int len = code > 0xFF ? 2 : 1;
    wchar_t unit = 0;
    int s = len, d = 1;
    const int r = QZ_CodePageToWide(cp, src, &s, &unit, &d, true);
    if (r != (want == 0xFEFF ? 0 : 1) && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "stop result for " << code << ": " << r;

    // Wine's own conversion of the same code.
    wchar_t wineUnits[2] = {0, 0};
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(src),
                                      len, wineUnits, 2);
    // A failed call and one giving two units both become 0xFEFF, so Wine's answer can be compared
    // directly with the expected value.
    const unsigned wineUnit = n == 1 ? static_cast<uint16_t>(wineUnits[0]) : 0xFEFF;
    if (wineUnit != want) {
      const char* group = want != 0xFEFF && wineUnit != 0xFEFF ? "both map, differently"
                          : want == 0xFEFF && IsPrivateUse(wineUnit) ? "Wine maps to private use"
                          : want == 0xFEFF ? "Wine maps, we do not"
                                           : "we map, Wine does not";
      // Differences are collected, not failed, since Wine may cover more or fewer codes. Only a
      // code that both sides map to different units breaks the test.
      wine.Add(group, code, want, wineUnit);
    }
  }
  page->Release();
  EXPECT_EQ(mismatches, 0);
  wine.Print(cp);
  // Where both sides map a code they agree.
  EXPECT_EQ(wine.groups.count("both map, differently"), 0u);
}

TEST_P(CodePageTables, EncodeEveryUnit) {
  const int cp = GetParam();
  const std::vector<uint16_t> expected = LoadOracle(cp, "enc");
  // The decode table is needed too, to check that a differing code chosen by Wine still leads back
  // to the same unit.
  const std::vector<uint16_t> decoded = LoadOracle(cp, "dec");
  ASSERT_EQ(expected.size(), 0x10000u) << "run the codepage_oracle test first";
  ASSERT_FALSE(decoded.empty());
  std::vector<wchar_t> all(0x10000);
  for (int u = 0; u < 0x10000; ++u) all[u] = static_cast<wchar_t>(u);

  // Two bytes per unit is the most these pages need, so capacity never ends the conversion early.
  std::vector<uint8_t> bytes(2 * 0x10000);
  int srcCount = 0x10000, dstCount = static_cast<int>(bytes.size());
  ASSERT_EQ(QZ_WideToCodePage(cp, all.data(), &srcCount, bytes.data(), &dstCount, false), 1);
  EXPECT_EQ(srcCount, 0x10000);

  IQZ_CodePage* page = QZ_CreateCodePage(cp);
  ASSERT_NE(page, nullptr);
  Differences wine;
  int mismatches = 0;
  // Position in the encoded stream, which carries no boundaries. It advances by the width of the
  // expected code, so one result of the wrong width also upsets the comparisons after it.
  size_t at = 0;
  for (int u = 0; u < 0x10000; ++u) {
    const uint16_t want = expected[u];
    const uint16_t code = want == 0xFEFF ? 0x3F : want;
    // Keeps this value if the output has run out, which then counts as a mismatch.
    uint16_t got = 0xFFFF;
    if (code > 0xFF && at + 1 < static_cast<size_t>(dstCount)) {
      got = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
      at += 2;
    } else if (code <= 0xFF && at < static_cast<size_t>(dstCount)) {
      got = bytes[at++];
    }
    if (got != code && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "unit " << u << " gave " << got << ", expected " << want;
    if (page->UnicodeToCode(static_cast<uint16_t>(u)) != want && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "UnicodeToCode " << u;
    const wchar_t unit = static_cast<wchar_t>(u);
    int s = 1, d = 2;
    uint8_t out[2];
    const int r = QZ_WideToCodePage(cp, &unit, &s, out, &d, true);
    if (r != (want == 0xFEFF ? 0 : 1) && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "stop result for unit " << u << ": " << r;

    if (u >= 0xD800 && u <= 0xDFFF) continue;  // Wine refuses lone surrogates outright
    char wineBytes[4];
    BOOL usedDefault = FALSE;
    // Best-fit conversion is switched off, because otherwise Wine could answer with a similar
    // letter, such as 'A' for U+0100, where the tables have nothing.
    const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, &unit, 1, wineBytes, 4, nullptr,
                                      &usedDefault);
    unsigned wineCode = 0xFEFF;
    if (n == 1 && !usedDefault) wineCode = static_cast<uint8_t>(wineBytes[0]);
    if (n == 2 && !usedDefault)
      wineCode = static_cast<uint8_t>(wineBytes[0]) << 8 | static_cast<uint8_t>(wineBytes[1]);
    if (wineCode != want) {
      const char* group = want != 0xFEFF && wineCode != 0xFEFF ? "both encode, differently"
                          : want == 0xFEFF && IsPrivateUse(u) ? "Wine encodes private use"
                          : want == 0xFEFF ? "Wine encodes, we do not"
                                           : "we encode, Wine does not";
      wine.Add(group, u, want, wineCode);
      // Where both encode a unit differently, Wine chose another of the codes
      // that decode to it (we take the highest).
      if (want != 0xFEFF && wineCode != 0xFEFF) {
        // When several codes decode to one unit the tables encode the highest, so another choice
        // has to be lower. On page 932, U+222A is expected as 0x879C.
        EXPECT_LT(wineCode, want) << std::hex << u;
        // On single-byte pages decoded has just 256 entries, so a larger code must not be used as
        // an index.
        if (wineCode < decoded.size()) {
          EXPECT_EQ(decoded[wineCode], u) << std::hex << u;
        }
      }
    }
  }
  page->Release();
  // Every byte has been attributed to a unit, so nothing extra follows the last one.
  EXPECT_EQ(at, static_cast<size_t>(dstCount));
  EXPECT_EQ(mismatches, 0);
  wine.Print(cp);
}

INSTANTIATE_TEST_SUITE_P(AllPages, CodePageTables, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The suffix makes a failing page visible in the test name, as in
                           // DecodeEveryCode/cp932.
                           return "cp" + std::to_string(info.param);
                         });

}  // namespace
