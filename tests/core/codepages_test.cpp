// Conversion engines (table pages, UTF-8, UTF-16LE/BE), the UTF-8 check, the
// unit helpers, the code-page manager and objects, and the charset tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "qz_codepages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<wchar_t>;

// What an engine reports. The result is 1 when it ran, 0 when it stopped at something unmappable,
// and -1 for an unknown page. The counts are what was consumed and what was written or, in a size
// pass, would be needed. A full output is still result 1, so only srcCount shows that input is
// left.
struct Outcome {
  int result;
  int srcCount;
  int dstCount;
};

// Runs an engine with a given capacity (-1: a size pass with null dst).
template <class Out, class In, class Fn>
Outcome Run(Fn fn, const std::vector<In>& src, int capacity, std::vector<Out>* out,
            bool stop = false) {
  // The engine overwrites both counts, so they are local copies: source length and capacity go in,
  // consumed and produced come out.
  int srcCount = static_cast<int>(src.size());
  // Filled with 0x55, so that an element reported as written but left untouched does not pass for
  // a zero.
  out->assign(capacity > 0 ? capacity : 0, Out(0x55));
  int dstCount = capacity < 0 ? 0 : capacity;
  const int r = fn(src.empty() ? nullptr : src.data(), &srcCount,
                   capacity < 0 ? nullptr : out->data(), &dstCount, stop);
  // Trims the buffer to what was reported, so it can be compared with the expected vector as a
  // whole. The lower of the two sizes is taken, because a dstCount above the capacity would
  // otherwise add zeros that no engine wrote.
  out->resize(capacity < 0 ? 0 : (dstCount < capacity ? dstCount : capacity));
  return Outcome{r, srcCount, dstCount};
}

// Binds the code page in a lambda, so Run sees the same five arguments for both directions. The
// signature is the one RunCases takes as its engine pointer.
Outcome ToWide(int cp, const Bytes& src, int capacity, Units* out, bool stop = false) {
  return Run<wchar_t>(
      [cp](const uint8_t* s, int* sc, wchar_t* d, int* dc, bool st) {
        return QZ_CodePageToWide(cp, s, sc, d, dc, st);
      },
      src, capacity, out, stop);
}

// The mirror of ToWide. Capacity and dstCount are in bytes here, so a double-byte character uses
// two of them.
Outcome ToBytes(int cp, const Units& src, int capacity, Bytes* out, bool stop = false) {
  return Run<uint8_t>(
      [cp](const wchar_t* s, int* sc, uint8_t* d, int* dc, bool st) {
        return QZ_WideToCodePage(cp, s, sc, d, dc, st);
      },
      src, capacity, out, stop);
}

// One engine case: code page, source, capacity (-1: a size pass), stop flag,
// expected output and counts.
template <class In, class Out>
struct EngineCase {
  const char* name;
  int cp;
  std::vector<In> src;
  int capacity;
  bool stop;
  std::vector<Out> expected;
  // The counts are checked in size passes too, where expected is empty and not compared.
  Outcome outcome;
};

template <class In, class Out>
void RunCases(const std::vector<EngineCase<In, Out>>& cases,
              Outcome (*engine)(int, const std::vector<In>&, int, std::vector<Out>*, bool)) {
  for (const EngineCase<In, Out>& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Out> out;
    const Outcome o = engine(c.cp, c.src, c.capacity, &out, c.stop);
    EXPECT_EQ(o.result, c.outcome.result);
    EXPECT_EQ(o.srcCount, c.outcome.srcCount);
    EXPECT_EQ(o.dstCount, c.outcome.dstCount);
    // A size pass has no output to look at; its whole result lies in the counts.
    if (c.capacity >= 0) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

// In the table pages a lead byte at the end is left unconsumed, so a caller can put it in front of
// the next block: 41 82 gives one unit and srcCount 1. A bad trail is consumed with its lead and
// costs a single '?': 81 20 41 turns into 3F 41. With the stop flag the offending code stays
// unconsumed, and the result is 0.
TEST(CodePageEngines, BytesToWide) {
  using Case = EngineCase<uint8_t, wchar_t>;
  // The 65001 rows are stricter than CQZ_Utf8Reader: a stray continuation byte or FE ends the
  // conversion instead of being skipped, and C0 80 gives a zero unit, not U+FFFD. A pair is
  // written whole or not at all, so with room for two units 41 F0 9F 98 80 stops after the 'A'.
  // After a dropped sequence srcCount is no offset into the source: 41 C3 42 yields two units and
  // reports 2, although the third byte has been read.
  const std::vector<Case> cases = {
      {"932 hiragana a", 932, {0x82, 0xA0}, 8, false, {0x3042}, {1, 2, 1}},
      {"932 lead byte at the end", 932, {0x41, 0x82}, 8, false, {0x41}, {1, 1, 1}},
      {"932 kind-4 delta above 0x7F", 932, {0x81, 0x8F}, 8, false, {0xFFE5}, {1, 2, 1}},
      {"932 half-width katakana", 932, {0xB1, 0xDF}, 8, false, {0xFF71, 0xFF9F}, {1, 2, 2}},
      {"932 user-defined row unmapped", 932, {0xF0, 0x40}, 8, false, {0x3F}, {1, 2, 1}},
      {"932 bad trail is one default", 932, {0x81, 0x20, 0x41}, 8, false, {0x3F, 0x41}, {1, 3, 2}},
      {"932 0x80 unmapped", 932, {0x80}, 8, false, {0x3F}, {1, 1, 1}},
      {"936 euro at 0x80", 936, {0x80, 0xD2, 0xBB}, 8, false, {0x20AC, 0x4E00}, {1, 3, 2}},
      {"949 hangul ga", 949, {0xB0, 0xA1}, 8, false, {0xAC00}, {1, 2, 1}},
      {"950 one", 950, {0xA4, 0x40}, 8, false, {0x4E00}, {1, 2, 1}},
      {"950 user-defined C6A1", 950, {0xC6, 0xA1}, 8, false, {0x3F}, {1, 2, 1}},
      {"1252 euro", 1252, {0x80, 0x41}, 8, false, {0x20AC, 0x41}, {1, 2, 2}},
      {"1252 0x81 default", 1252, {0x81}, 8, false, {0x3F}, {1, 1, 1}},
      {"1252 0x81 stops", 1252, {0x41, 0x81, 0x42}, 8, true, {0x41}, {0, 1, 1}},
      {"932 stop before a double-byte code", 932, {0x41, 0xF0, 0x40}, 8, true, {0x41}, {0, 1, 1}},
      {"size pass", 932, {0x82, 0xA0, 0x41, 0x82}, -1, false, {}, {1, 3, 2}},
      {"output fills up", 1252, {0x41, 0x42, 0x43}, 2, false, {0x41, 0x42}, {1, 2, 2}},
      {"output fills up in DBCS", 932, {0x82, 0xA0, 0x82, 0xA2}, 1, false, {0x3042}, {1, 2, 1}},
      {"1201 swaps", 1201, {0x00, 0x41, 0x00, 0x42}, 8, false, {0x41, 0x42}, {1, 4, 2}},
      {"1200 odd byte left", 1200, {0x41, 0x00, 0x42}, 8, false, {0x41}, {1, 2, 1}},
      {"1200 limited by capacity", 1200, {0x41, 0x00, 0x42, 0x00}, 1, false, {0x41}, {1, 2, 1}},
      {"65001 stray continuation", 65001, {0x41, 0x80, 0x42}, 8, false, {0x41}, {1, 1, 1}},
      {"65001 pair", 65001, {0xF0, 0x9F, 0x98, 0x80}, 8, false, {0xD83D, 0xDE00}, {1, 4, 2}},
      {"65001 pair does not fit", 65001, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, false, {0x41},
       {1, 1, 1}},
      {"65001 zero from overlong", 65001, {0xC0, 0x80}, 8, false, {0x0000}, {1, 2, 1}},
      {"65001 dropped sequence not counted", 65001, {0x41, 0xC3, 0x42}, 8, false, {0x41, 0x42},
       {1, 2, 2}},
      {"65001 beyond U+10FFFF", 65001, {0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}, 8, false, {0x41},
       {1, 1, 1}},
      {"65001 FE ends", 65001, {0x41, 0xFE, 0x42}, 8, false, {0x41}, {1, 1, 1}},
      {"65001 partial at the end", 65001, {0x41, 0xE2, 0x82}, 8, false, {0x41}, {1, 1, 1}},
      {"65001 long ASCII run", 65001, Bytes(37, 'a'), 40, false, Units(37, L'a'), {1, 37, 37}},
      {"65001 long ASCII run cut by capacity", 65001, Bytes(37, 'a'), 20, false, Units(20, L'a'),
       {1, 20, 20}},
      {"65001 two and three bytes", 65001, {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xED, 0xA0, 0x80}, 8,
       false, {0xE9, 0x20AC, 0xD800}, {1, 8, 3}},
      {"65001 cut sequence then ASCII", 65001, {0xE2, 0x82, 0x41, 0xC3}, 8, false, {0x41},
       {1, 1, 1}},
      {"65001 size pass", 65001, {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, -1, false, {},
       {1, 7, 4}},
      {"empty source", 1252, {}, 8, false, {}, {1, 0, 0}},
      {"unknown code page", 437, {0x41}, 8, false, {}, {-1, 0, 0}},
  };
  RunCases(cases, ToWide);
}

// A character is never split across the end of the output. On page 936, 0x41 0x4E00 needs three
// bytes, so with room for two only the first unit is consumed. The same holds for 1200, where a
// capacity of 3 takes one unit and leaves a byte unused.
TEST(CodePageEngines, WideToBytes) {
  using Case = EngineCase<wchar_t, uint8_t>;
  // The 65001 rows encode each surrogate separately in three bytes, unlike CQZ_Utf8Writer, which
  // joins a pair into four. U+0100 on 1252 stops instead of turning into a similar letter. The
  // size row adds up as 1 + 2 + 3 = 6 bytes for U+0041, U+00E9 and U+20AC. Where one unit has
  // several codes, the highest is written.
  const std::vector<Case> cases = {
      {"932 duplicate gives the highest code", 932, {0x222A}, 8, false, {0x87, 0x9C}, {1, 1, 2}},
      {"932 three codes of U+FFE2", 932, {0xFFE2}, 8, false, {0xFA, 0x54}, {1, 1, 2}},
      {"950 duplicate gives the highest code", 950, {0x2550, 0x5341}, 8, false,
       {0xF9, 0xF9, 0xA4, 0x51}, {1, 2, 4}},
      {"936 two bytes do not fit in one", 936, {0x4E00}, 1, false, {}, {1, 0, 0}},
      {"936 stops before the code that does not fit", 936, {0x41, 0x4E00}, 2, false, {0x41},
       {1, 1, 1}},
      {"936 exact fit", 936, {0x41, 0x4E00}, 3, false, {0x41, 0xD2, 0xBB}, {1, 2, 3}},
      {"936 euro", 936, {0x20AC}, 8, false, {0x80}, {1, 1, 1}},
      {"1252 euro and a default", 1252, {0x20AC, 0x4E00}, 8, false, {0x80, 0x3F}, {1, 2, 2}},
      {"1252 stop", 1252, {0x41, 0x4E00, 0x42}, 8, true, {0x41}, {0, 1, 1}},
      {"1252 no best fit", 1252, {0x0100}, 8, true, {}, {0, 0, 0}},
      {"874 above maxUnicode", 874, {0x2122}, 8, false, {0x3F}, {1, 1, 1}},
      {"932 private use not mapped", 932, {0xE000}, 8, true, {}, {0, 0, 0}},
      {"size pass", 932, {0x41, 0x3042}, -1, false, {}, {1, 2, 3}},
      {"1200 capacity 3 converts one unit", 1200, {0x41, 0x42}, 3, false, {0x41, 0x00}, {1, 1, 2}},
      {"1201", 1201, {0x0102}, 8, false, {0x01, 0x02}, {1, 1, 2}},
      {"65001 surrogates one by one", 65001, {0xD83D, 0xDE00}, 8, false,
       {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, {1, 2, 6}},
      {"65001 unit that does not fit", 65001, {0x41, 0x20AC}, 3, false, {0x41}, {1, 1, 1}},
      {"65001 size", 65001, {0x41, 0xE9, 0x20AC}, -1, false, {}, {1, 3, 6}},
      {"unknown code page", 20127, {0x41}, 8, false, {}, {-1, 0, 0}},
  };
  RunCases(cases, ToBytes);
}

TEST(CodePageEngines, NullCountsChangeNothing) {
  const uint8_t b[1] = {0x41};
  wchar_t w[1] = {0x41};
  // Shared by all the calls as whichever count is not null. It is still 1 at the end, which shows
  // that a refused call writes nothing to it.
  int count = 1;
  EXPECT_EQ(QZ_CodePageToWide(1252, b, nullptr, w, &count, false), -1);
  EXPECT_EQ(QZ_CodePageToWide(1252, b, &count, w, nullptr, false), -1);
  EXPECT_EQ(QZ_WideToCodePage(1252, w, nullptr, nullptr, &count, false), -1);
  EXPECT_EQ(QZ_UTF8ToWide(b, &count, w, nullptr), -1);
  EXPECT_EQ(QZ_WideToUTF8(w, nullptr, nullptr, &count), -1);
  EXPECT_EQ(count, 1);
}

// The length comes back as the end of the last complete multi-byte sequence, not as the number of
// bytes checked. C3 A9 41 therefore gives 2, and plain ASCII gives 0. A sequence cut off at the
// end is accepted but not counted, so true with length 0 does not mean that any non-ASCII
// character was found.
TEST(CodePageEngines, CheckUtf8) {
  struct Case {
    Bytes data;
    bool ok;
    int length;
  };
  // The check looks at the shape of sequences, not at their values: the six-byte form passes even
  // though its bits add up to zero.
  const std::vector<Case> cases = {
      {{0xC3, 0xA9, 0x41}, true, 2},  // the trailing ASCII byte is not counted
      {{0x80}, false, 0},
      {{0xE2, 0x82}, true, 0},  // cut at the end
      {{0x41, 0xE2, 0x82, 0xAC, 0xC3, 0xA9}, true, 6},
      {{0x41, 0x42}, true, 0},
      {{0xC3, 0x41}, false, 0},
      {{0xFE}, false, 0},
      {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, true, 6},
  };
  for (const Case& c : cases) {
    // Goes in as the number of bytes and is overwritten with the result, so it is set afresh for
    // each row.
    int length = static_cast<int>(c.data.size());
    EXPECT_EQ(QZ_CheckUTF8(c.data.data(), &length), c.ok);
    EXPECT_EQ(length, c.length);
  }
  int zero = 0;
  EXPECT_TRUE(QZ_CheckUTF8(nullptr, &zero));
}

TEST(CodePageEngines, UnitHelpers) {
  wchar_t units[] = {0x0102, 0x0304, 0};
  // -1 means up to the zero unit, which is why the array ends in one.
  QZ_SwapUnits(units, -1);
  EXPECT_EQ(units[0], 0x0201);
  EXPECT_EQ(units[1], 0x0403);
  wchar_t copy[3] = {9, 9, 9};
  // Swaps back from the already swapped source, 0x0201 to 0x0102. With a count of 1 the second
  // element keeps its 9, which shows that the count is respected.
  QZ_SwapUnitsCopy(units, copy, 1);
  EXPECT_EQ(copy[0], 0x0102);
  EXPECT_EQ(copy[1], 9);
  // A copy without swapping: the second unit arrives as 0x0403, just as it stands in the source.
  QZ_CopyUnits(units, copy, 2);
  EXPECT_EQ(copy[1], 0x0403);
}

TEST(CodePageManager, ObjectsAnswerFromTheirTable) {
  IQZ_CodePageMgr* mgr = QZ_CreateCodePageMgr();
  ASSERT_NE(mgr, nullptr);
  // The default page is expected to follow the process code page, so the check after this one
  // depends on it.
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(mgr->GetDefaultCodePage(), 1252);
  EXPECT_TRUE(mgr->IsCodePageSupported(932));
  EXPECT_TRUE(mgr->IsCodePageSupported(0x10000 + 1252));  // low 16 bits
  // The manager covers table pages only. UTF-8 is converted by QZ_CodePageToWide but has no table,
  // and so no object.
  EXPECT_FALSE(mgr->IsCodePageSupported(65001));
  EXPECT_EQ(mgr->GetCodePage(437), nullptr);

  IQZ_CodePage* cp = mgr->GetCodePage(932);
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->GetCodePage(), 932);
  EXPECT_EQ(cp->GetTableType(), 2u);
  EXPECT_EQ(cp->GetLeadByteFlag(), 1);
  EXPECT_EQ(cp->GetMaxCharBytes(), 2);
  // The upper limit for lookups: 0xFC4C in the cases below lies just above it and has no unit.
  EXPECT_EQ(cp->GetMaxCode(), 0xFC4B);
  EXPECT_EQ(cp->GetMaxUnicode(), 0xFFE5);
  EXPECT_EQ(cp->GetDefaultCode(), 0x3F);
  EXPECT_TRUE(cp->IsLeadByte(0x81));
  EXPECT_TRUE(cp->IsLeadByte(0xF0));  // user-defined rows are still lead bytes
  EXPECT_FALSE(cp->IsLeadByte(0x41));
  EXPECT_FALSE(cp->IsLeadByte(0xA0));
  struct CodeCase {
    uint16_t code;
    uint16_t unit;
  };
  // A two-byte code is looked up by its high byte first. If that is no lead byte the low byte is
  // ignored, so 0x4142 gives U+0041. A code below 0x100 is a single byte, so 0xB1 gives U+FF71,
  // but 0x81 waits for a trail byte and has no unit alone.
  for (const CodeCase& c : std::vector<CodeCase>{
           {0x4142, 0x0041},  // the high byte is no lead byte: its own unit
           {0x0081, 0xFEFF},  // a lead byte alone
           {0x82A0, 0x3042},
           {0x818F, 0xFFE5},
           {0xF040, 0xFEFF},
           {0xFC4C, 0xFEFF},  // above maxCode
           {0x00B1, 0xFF71},
       }) {
    EXPECT_EQ(cp->CodeToUnicode(c.code), c.unit) << std::hex << c.code;
    // IsValidCode has to agree with CodeToUnicode, so 0x4142 counts as valid too.
    EXPECT_EQ(cp->IsValidCode(c.code), c.unit != 0xFEFF) << std::hex << c.code;
  }
  EXPECT_EQ(cp->UnicodeToCode(0x222A), 0x879C);
  EXPECT_EQ(cp->UnicodeToCode(0x3042), 0x82A0);
  // 0xFEFF also means "no code" in this direction. The raw lookup does not fall back to the
  // default code 0x3F.
  EXPECT_EQ(cp->UnicodeToCode(0xFFFF), 0xFEFF);
  EXPECT_FALSE(cp->IsValidUnicode(0xE000));
  cp->Release();

  // A single-byte page for contrast. Its table ends at 0xFE, so 0xFF is already out of range, and
  // a code with a high byte is refused rather than read as that byte.
  IQZ_CodePage* sb = QZ_CreateCodePage(1253);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->GetTableType(), 1u);
  EXPECT_EQ(sb->GetMaxCode(), 0xFE);
  EXPECT_EQ(sb->CodeToUnicode(0xFF), 0xFEFF);
  EXPECT_EQ(sb->CodeToUnicode(0x0141), 0xFEFF);  // above maxCode
  EXPECT_EQ(sb->UnicodeToCode(0x03A3), 0xD3);
  // The same byte is a lead byte on page 932; a single-byte page has none.
  EXPECT_FALSE(sb->IsLeadByte(0x81));
  sb->Release();
  // Each object created here is released once, the pages before the manager that handed out the
  // first of them.
  mgr->Release();
}

TEST(CodePageManager, HeadersOfEveryTable) {
  struct Row {
    int cp;
    uint16_t maxCode, maxUnicode;
  };
  const std::vector<Row> rows = {
      {874, 0xFB, 0x20AC},   {932, 0xFC4B, 0xFFE5}, {936, 0xFE4F, 0xFFE5}, {949, 0xFDFE, 0xFFE6},
      {950, 0xF9FE, 0xFFE5}, {1250, 0xFF, 0x2122},  {1251, 0xFF, 0x2122},  {1252, 0xFF, 0x2122},
      {1253, 0xFE, 0x2122},  {1254, 0xFF, 0x2122},  {1255, 0xFE, 0x2122},  {1256, 0xFF, 0x2122},
      {1257, 0xFF, 0x2122},  {1258, 0xFF, 0x2122},
  };
  for (const Row& r : rows) {
    const QZ_CodePageTable* t = QZ_FindCodePageTable(r.cp);
    ASSERT_NE(t, nullptr) << r.cp;
    const QZ_CodePageHeader& h = *t->header;
    // True for 932, 936, 949 and 950 among the rows. It decides the expected width, table type and
    // lead-byte flag together, as these three have to change as one.
    const bool dbcs = r.cp >= 932 && r.cp <= 950;
    EXPECT_EQ(h.codePage, r.cp);
    EXPECT_EQ(h.minCharBytes, 1);
    EXPECT_EQ(h.maxCharBytes, dbcs ? 2 : 1);
    EXPECT_EQ(h.tableType, dbcs ? 2u : 1u);
    EXPECT_EQ(h.leadByteFlag, dbcs ? 1 : 0);
    EXPECT_EQ(h.minCode, 0);
    EXPECT_EQ(h.maxCode, r.maxCode) << r.cp;
    EXPECT_EQ(h.defaultCode, 0x3F);
    EXPECT_EQ(h.minUnicode, 0);
    EXPECT_EQ(h.maxUnicode, r.maxUnicode) << r.cp;
    EXPECT_EQ(h.defaultUnicode, 0x3F);
    // The unit ranges cover every unit exactly once.
    const QZ_CodePageEncodeTable& e = *t->encode;
    // Also guards the index below: with a count of 0, count - 1 would wrap around to a huge value.
    ASSERT_GT(e.count, 0u);
    EXPECT_EQ(e.ranges[0].first, 0);
    EXPECT_EQ(e.ranges[e.count - 1].last, 0xFFFF);
    // Together with a start at 0 and an end at 0xFFFF, this leaves neither a gap nor an overlap.
    // An ASSERT keeps one broken table from producing a failure for every range.
    for (uint32_t i = 1; i < e.count; ++i) ASSERT_EQ(e.ranges[i].first, e.ranges[i - 1].last + 1);
  }
  // 0 means the system page and 1200 is UTF-16, and neither has a table. Code that looks up a
  // table must be ready for null.
  EXPECT_EQ(QZ_FindCodePageTable(0), nullptr);
  EXPECT_EQ(QZ_FindCodePageTable(1200), nullptr);
}

TEST(Charsets, CharsetAndCodePagePairs) {
  struct Case {
    int charset;
    uint16_t codePage;
  };
  // 0xFFFF is the answer for an unknown charset such as 3. The low eight bits alone count, so
  // 0x100 + 128 is read as 128 and gives 932.
  for (const Case& c : std::vector<Case>{{128, 932}, {0, 1252}, {1, 0}, {255, 850}, {80, 10008},
                                         {222, 874}, {3, 0xFFFF}, {0x100 + 128, 932}}) {
    EXPECT_EQ(QZ_CharsetToCodePage(c.charset), c.codePage) << c.charset;
  }
  // Here 0xFFFF stands for "no charset", as with the Unicode pages 65001 and 1200.
  for (const Case& c : std::vector<Case>{{80, 10008}, {128, 932}, {1, 0}, {254, 437},
                                         {0xFFFF, 65001}, {0xFFFF, 1200}}) {
    EXPECT_EQ(QZ_CodePageToCharset(c.codePage), c.charset) << c.codePage;
  }
}

TEST(Charsets, NamesAreComparedNotOnlyHashed) {
  struct Case {
    const char* name;
    int len;
    uint16_t codePage;
  };
  // Letter case does not matter. A length of -1 measures the name, a length of 0 finds nothing,
  // and a positive length is taken as given, even across a zero: "utf-8\0" with 6 is a different
  // name from "utf-8" and is not found.
  const std::vector<Case> cases = {
      {"l1", -1, 28591},
      {"L1", -1, 28591},
      {"us", -1, 1252},
      {"US-ASCII", -1, 20127},
      {"Shift_JIS", -1, 932},
      {"utf-8", -1, 65001},
      {"GB2312", -1, 936},
      {"big5", -1, 950},
      {"utf-8xyz", 5, 65001},  // only len bytes count
      {"", -1, 0xFFFF},
      {"utf-8", 0, 0xFFFF},
      {"no-such-charset", -1, 0xFFFF},
      {"l", -1, 0xFFFF},
      // A NUL inside the query is a unit like any other: no stored name holds one.
      {"utf-8\0", 6, 0xFFFF},
      {"l1\0l2", 5, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QZ_CodePageFromCharsetNameA(c.name, c.len), c.codePage) << c.name;
    // Widens the same bytes, so both functions are asked the same question. The length rule is
    // repeated here because the zero in some names has to be carried over too.
    std::wstring wide(c.name, c.name + (c.len < 0 ? strlen(c.name) : c.len));
    EXPECT_EQ(QZ_CodePageFromCharsetName(wide.c_str(), c.len < 0 ? -1 : c.len), c.codePage)
        << c.name;
  }
  EXPECT_EQ(QZ_CodePageFromCharsetNameA(nullptr, -1), 0xFFFF);

  // "jo" has the hash of "l1" (106 * 31 + 111 = 108 * 31 + 49) and names nothing.
  ASSERT_EQ(106 * 31 + 'o', 108 * 31 + '1');
  // Both sums are 3397, so a lookup by hash alone would return the 28591 of "l1". Only comparing
  // the name itself turns this query away.
  EXPECT_EQ(QZ_CodePageFromCharsetNameA("jo", -1), 0xFFFF);
  // Upper case is folded before hashing, as "L1" is found like "l1", so this name runs into the
  // same collision.
  EXPECT_EQ(QZ_CodePageFromCharsetNameA("JO", -1), 0xFFFF);
  // A unit outside ASCII whose low byte spells an ASCII letter is no alias.
  const wchar_t aliased[] = {0x016C, L'1', 0};  // low byte 0x6C is 'l'
  // If the units were cut down to bytes before comparing, this would read as "l1" and return
  // 28591.
  EXPECT_EQ(QZ_CodePageFromCharsetName(aliased, -1), 0xFFFF);
  // Case folding for ASCII letters still has to work on wide names, so the strictness above must
  // not reject 'L'.
  const wchar_t cased[] = {L'L', L'1', 0};
  EXPECT_EQ(QZ_CodePageFromCharsetName(cased, -1), 28591);
}

}  // namespace
