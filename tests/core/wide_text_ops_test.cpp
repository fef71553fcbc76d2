// Wide text operations: comparison, search, editing, trimming, sub-texts,
// capacity, stored UTF-16 and CQZ_AllocWideText.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "alloc_probe.h"
#include "qz_texts.h"
#include "text_cases.h"

namespace {

// Pins the results of wide text calls, mostly through tables whose rows carry a name that is
// printed when a row fails. Content and storage are checked together: GetTextData shows whether a
// text shares a block, keeps its own, or has none, and an empty text may have a block of length 0
// or no block. Texts built from L"a\0b" pass a length, because a plain C text would end at the
// zero unit. The failure tests switch a heap or allocator to failing only after the starting text
// has been built.
std::string Bytes(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }

// A text that holds a block of length 0.
CQZ_WideText ZeroLengthBlock() {
  // Deleting the three units empties the text but keeps its block, which a default-constructed
  // text doesn't have.
  CQZ_WideText t(L"abc");
  t.Delete(0, 3);
  return t;
}

TEST(WideTextOps, Comparison) {
  const CQZ_WideText zero = ZeroLengthBlock();
  // Guards the premise of the length-0 rows: if Delete released the block, zero and empty would be
  // the same case and those rows would prove nothing extra.
  ASSERT_NE(zero.GetTextData(), nullptr);
  const CQZ_WideText empty;
  // The rows fix exact results of -1, 0 and 1. The same three units a, zero, b compare equal to
  // the C text a, which is matched only up to the zero, but greater than a text object a, where
  // the lengths count. Unit 0xFFFF must rank above a; read as a signed 16-bit value it would be -1
  // and rank below.
  struct Case {
    const char* name;
    int actual;
    int expected;
  } cases[] = {
      {"ab vs C text abc", CQZ_WideText(L"ab").Compare(L"abc"), -1},
      {"abc vs C text ab", CQZ_WideText(L"abc").Compare(L"ab"), 1},
      {"equal C text", CQZ_WideText(L"abc").Compare(L"abc"), 0},
      {"empty vs null", empty.Compare(static_cast<const wchar_t*>(nullptr)), 0},
      {"empty vs empty C text", empty.Compare(L""), 0},
      {"empty vs a", empty.Compare(L"a"), -1},
      {"length-0 block vs a", zero.Compare(L"a"), -1},
      {"text vs null", CQZ_WideText(L"a").Compare(static_cast<const wchar_t*>(nullptr)), 1},
      {"C text stops at zero", CQZ_WideText(L"a\0b", 3).Compare(L"a"), 0},
      {"units are unsigned", CQZ_WideText(L"\xFFFF").Compare(L"a"), 1},
      {"CompareNoCase ABC abc", CQZ_WideText(L"ABC").CompareNoCase(L"abc"), 0},
      {"CompareNoCase empty vs a", empty.CompareNoCase(L"a"), -1},
      {"texts: ab vs abc", CQZ_WideText(L"ab").Compare(CQZ_WideText(L"abc")), -1},
      {"texts: unsigned", CQZ_WideText(L"\xFFFF").Compare(CQZ_WideText(L"a")), 1},
      {"texts: embedded zero counts", CQZ_WideText(L"a\0b", 3).Compare(CQZ_WideText(L"a")), 1},
      {"texts without characters", zero.Compare(empty), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // Only the sign is required here, where the texts differ in a unit (c against d) and not just in
  // length.
  EXPECT_LT(CQZ_WideText(L"ABC").CompareNoCase(L"abd"), 0);
  EXPECT_TRUE(CQZ_WideText(L"ab") < CQZ_WideText(L"abc"));
  // The order must be strict: a text is not less than itself, which sorted containers and
  // std::sort rely on.
  EXPECT_FALSE(CQZ_WideText(L"abc") < CQZ_WideText(L"abc"));
}

// Tries texts, spans and C texts with the class on either side of the operator, since overload
// resolution can pick a different function when the operands are swapped.
TEST(WideTextOps, EqualityInEveryOperandForm) {
  const CQZ_WideText zero = ZeroLengthBlock();
  const CQZ_WideText empty;
  EXPECT_TRUE(zero == empty);
  EXPECT_TRUE(empty == zero);
  EXPECT_EQ(zero.Compare(L""), 0);
  const CQZ_WideText abc(L"abc");
  const CQZ_WideSpan span{L"abc", 3};
  EXPECT_TRUE(abc == span);
  EXPECT_TRUE(span == abc);
  EXPECT_TRUE(abc == L"abc");
  EXPECT_TRUE(L"abc" == abc);
  // The cast gives the null a C text type, so the call selects that operand form; a null C text
  // equals a text without characters.
  EXPECT_TRUE(empty == static_cast<const wchar_t*>(nullptr));
  // The extra parentheses keep the comma inside the braces from splitting the macro argument in
  // two.
  EXPECT_TRUE((zero == CQZ_WideSpan{nullptr, 0}));
  EXPECT_TRUE(abc != L"abd");
  EXPECT_TRUE(L"ab" != abc);
  EXPECT_TRUE((CQZ_WideSpan{L"ab", 2} != abc));
  EXPECT_TRUE(abc != CQZ_WideText(L"ab"));
  EXPECT_FALSE(CQZ_WideText(L"a\0b", 3) == L"a");  // the C text's units only
}

TEST(WideTextOps, Find) {
  const CQZ_WideText abc(L"abc");
  const CQZ_WideText zeros(L"ab\0cd", 5);
  // With length 3, an empty pattern is found at start 3 but not at 4, and a negative start counts
  // as 0. A text without characters gives -1 even for an empty pattern. In zeros the units are a,
  // b, zero, c, d: searching for c from 0 ends at index 2, while a start of 3 is already past the
  // zero and finds cd.
  struct Case {
    const char* name;
    int actual;
    int expected;
  } cases[] = {
      {"empty pattern from 2", abc.Find(L"", 2), 2},
      {"empty pattern at the end", abc.Find(L"", 3), 3},
      {"start past the end", abc.Find(L"", 4), -1},
      {"unit c from -1", abc.Find(L'c', -1), 2},
      {"text bc", abc.Find(L"bc"), 1},
      {"text c from 3", abc.Find(L"c", 3), -1},
      {"unit at the length", abc.Find(L'c', 3), -1},
      {"null pattern", abc.Find(static_cast<const wchar_t*>(nullptr)), -1},
      {"missing", abc.Find(L"x"), -1},
      {"empty text", CQZ_WideText().Find(L""), -1},
      {"length-0 block", ZeroLengthBlock().Find(L""), -1},
      {"zero unit", zeros.Find(L'\0'), 2},
      {"zero unit from 3", zeros.Find(L'\0', 3), 5},  // the terminator
      {"search stops at a zero unit", zeros.Find(L'c'), -1},
      {"text after a zero unit", zeros.Find(L"cd", 3), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(WideTextOps, Editing) {
  // A row holds the starting text, the edit, the text afterwards and the returned number. Delete
  // and Insert return the new length, Remove and Replace the number of hits, and edits without a
  // result return 0 from the lambda. Indexes are clamped, so Delete(-1, 1) removes the first unit,
  // and 1 + INT_MAX must not overflow. In the row with both patterns from the text, old is ab and
  // new is abab, both inside the buffer being edited; two hits give 8 units, so neither pattern
  // may be read after it was overwritten.
  RunEdits<CQZ_WideText>({
      {"Delete past the end", L"abcdef", [](CQZ_WideText& t) { return t.Delete(2, 100); }, L"ab", 2},
      {"Delete inside", L"abcdef", [](CQZ_WideText& t) { return t.Delete(1, 2); }, L"adef", 4},
      {"Delete negative index", L"abc", [](CQZ_WideText& t) { return t.Delete(-1, 1); }, L"bc", 2},
      {"Delete at the end", L"abc", [](CQZ_WideText& t) { return t.Delete(3, 1); }, L"abc", 3},
      {"Delete count 0", L"abc", [](CQZ_WideText& t) { return t.Delete(0, 0); }, L"abc", 3},
      {"Delete INT_MAX", L"abc", [](CQZ_WideText& t) { return t.Delete(1, INT_MAX); }, L"a", 1},
      {"Insert past the end", L"ab", [](CQZ_WideText& t) { return t.Insert(99, L'x'); }, L"abx", 3},
      {"Insert before", L"ab", [](CQZ_WideText& t) { return t.Insert(-3, L'x'); }, L"xab", 3},
      {"Insert middle", L"ab", [](CQZ_WideText& t) { return t.Insert(1, L'x'); }, L"axb", 3},
      {"Insert into empty", L"", [](CQZ_WideText& t) { return t.Insert(0, L'x'); }, L"x", 1},
      {"Remove", L"banana", [](CQZ_WideText& t) { return t.Remove(L'a'); }, L"bnn", 3},
      {"Remove missing", L"banana", [](CQZ_WideText& t) { return t.Remove(L'z'); }, L"banana", 0},
      {"SetAt", L"abc", [](CQZ_WideText& t) { t.SetAt(1, L'X'); return 0; }, L"aXc", 0},
      {"SetAt past the end", L"abc", [](CQZ_WideText& t) { t.SetAt(3, L'X'); return 0; }, L"abc", 0},
      {"MakeUpper", L"abc1\u00e9", [](CQZ_WideText& t) { t.MakeUpper(); return 0; }, L"ABC1\u00e9", 0},
      {"MakeLower", L"ABC", [](CQZ_WideText& t) { t.MakeLower(); return 0; }, L"abc", 0},
      {"Replace by nothing", L"abc", [](CQZ_WideText& t) { return t.Replace(L"abc", L""); }, L"", 1},
      {"Replace is not searched again", L"aaa",
       [](CQZ_WideText& t) { return t.Replace(L"a", L"aa"); }, L"aaaaaa", 3},
      {"Replace shrinking", L"aaaa", [](CQZ_WideText& t) { return t.Replace(L"aa", L"b"); }, L"bb", 2},
      {"Replace null new", L"a-b-c", [](CQZ_WideText& t) { return t.Replace(L"-", nullptr); }, L"abc", 2},
      {"Replace missing", L"abc", [](CQZ_WideText& t) { return t.Replace(L"x", L"y"); }, L"abc", 0},
      {"Replace empty old", L"abc", [](CQZ_WideText& t) { return t.Replace(L"", L"y"); }, L"abc", 0},
      {"Replace growing", L"a.b.c",
       [](CQZ_WideText& t) { return t.Replace(L".", L"::"); }, L"a::b::c", 2},
      {"Replace with patterns from the text itself", L"abab",
       [](CQZ_WideText& t) { return t.Replace(t.GetString() + 2, t.GetString()); },
       L"abababab", 2},
      {"Replace with old from the text itself", L"xaxa",
       [](CQZ_WideText& t) { return t.Replace(t.GetString() + 3, L"bb"); }, L"xbbxbb", 2},
  });
  // Growing inside a block with room to spare keeps the block.
  CQZ_WideText roomy(L"a.b.c");
  // Two hits each add one unit, so the 5 units become 7, well within the 20 reserved, and no new
  // block is needed.
  roomy.Reserve(20);
  const QZ_TextData* block = roomy.GetTextData();
  EXPECT_EQ(roomy.Replace(L".", L"::"), 2);
  EXPECT_EQ(Str(roomy), L"a::b::c");
  EXPECT_EQ(roomy.GetTextData(), block);
  EXPECT_EQ(roomy.Replace(L"::", L"."), 2);
  EXPECT_EQ(Str(roomy), L"a.b.c");
  // Replace leaves a block of length 0 (the byte form empties the text).
  CQZ_WideText t(L"abc");
  t.Replace(L"abc", L"");
  EXPECT_NE(t.GetTextData(), nullptr);
  EXPECT_EQ(t.GetLength(), 0);
}

TEST(WideTextOps, Trimming) {
  // Trimming by a set removes units from the end until one is not in the set: abcba with the set
  // ab loses a, then b, and stops at c, leaving the ab at the front alone.
  RunEdits<CQZ_WideText>({
      {"TrimRight blanks", L"x\t ", [](CQZ_WideText& t) { t.TrimRight(); return 0; }, L"x", 0},
      {"TrimLeft blanks", L" \t\r\nx ", [](CQZ_WideText& t) { t.TrimLeft(); return 0; }, L"x ", 0},
      {"TrimLeft vertical tab, form feed", L"\v\fx", [](CQZ_WideText& t) { t.TrimLeft(); return 0; },
       L"x", 0},
      {"TrimLeft unit", L"aab", [](CQZ_WideText& t) { t.TrimLeft(L'a'); return 0; }, L"b", 0},
      {"TrimRight set", L"abcba", [](CQZ_WideText& t) { t.TrimRight(L"ab"); return 0; }, L"abc", 0},
      {"TrimLeft zero unit: nothing", L"aab", [](CQZ_WideText& t) { t.TrimLeft(L'\0'); return 0; },
       L"aab", 0},
      {"TrimRight empty set", L"a ", [](CQZ_WideText& t) { t.TrimRight(L""); return 0; }, L"a ", 0},
      {"TrimRight null set", L"a ",
       [](CQZ_WideText& t) { t.TrimRight(static_cast<const wchar_t*>(nullptr)); return 0; }, L"a ", 0},
      {"TrimRight all", L"   ", [](CQZ_WideText& t) { t.TrimRight(); return 0; }, L"", 0},
  });
  CQZ_WideText zeroEnd(L"x \0", 3);
  zeroEnd.TrimRight();
  EXPECT_EQ(zeroEnd.GetLength(), 3);  // stops at the zero unit
  // The zero at index 0 is not a blank, so the scan ends at once and the blank behind it stays.
  CQZ_WideText zeroStart(L"\0 x", 3);
  zeroStart.TrimLeft();
  EXPECT_EQ(zeroStart.GetLength(), 3);
  CQZ_WideText spaces(L"   ");
  spaces.TrimLeft();
  EXPECT_NE(spaces.GetTextData(), nullptr);  // a block of length 0 remains
  EXPECT_EQ(spaces.GetLength(), 0);
}

TEST(WideTextOps, SubTexts) {
  const CQZ_WideText abc(L"abc");
  // The results are stored in the table and so stay alive during the loop, which keeps their block
  // pointers valid for the comparison with abc. A result that covers the whole text shares its
  // block; a shorter one does not. Mid(-1, 2) moves the start to 0 but keeps the count, giving ab
  // and not a. The INT_MAX and INT_MIN rows would overflow if start and count were added, or the
  // count negated, before clamping.
  struct Case {
    const char* name;
    CQZ_WideText result;
    std::wstring expected;
    bool sharesBlock;
  } cases[] = {
      {"Mid(2)", abc.Mid(2), L"c", false},
      {"Mid(5)", abc.Mid(5), L"", false},
      {"Mid(-2)", abc.Mid(-2), L"abc", true},
      {"Mid(0, 3)", abc.Mid(0, 3), L"abc", true},
      {"Mid(1, INT_MAX)", abc.Mid(1, INT_MAX), L"bc", false},
      {"Mid(0, INT_MAX)", abc.Mid(0, INT_MAX), L"abc", true},
      {"Mid(-1, 2)", abc.Mid(-1, 2), L"ab", false},
      {"Mid(1, 0)", abc.Mid(1, 0), L"", false},
      {"Mid(1, -4)", abc.Mid(1, -4), L"", false},
      {"Left(2)", abc.Left(2), L"ab", false},
      {"Left(-1)", abc.Left(-1), L"", false},
      {"Left(3)", abc.Left(3), L"abc", true},
      {"Left(INT_MAX)", abc.Left(INT_MAX), L"abc", true},
      {"Right(2)", abc.Right(2), L"bc", false},
      {"Right(0)", abc.Right(0), L"", false},
      {"Right(9)", abc.Right(9), L"abc", true},
      {"Right(INT_MIN)", abc.Right(INT_MIN), L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.result), c.expected) << c.name;
    EXPECT_EQ(c.result.GetTextData() == abc.GetTextData(), c.sharesBlock) << c.name;
    // Empty sub-texts have no block at all, unlike a text emptied by Delete, TrimLeft or Replace.
    if (c.expected.empty()) {
      EXPECT_EQ(c.result.GetTextData(), nullptr) << c.name;
    }
  }
  EXPECT_EQ(Str(abc), L"abc");
}

TEST(WideTextOps, Reserve) {
  CQZ_WideText t(L"abcde");
  // The second owner forces Reserve to give t a block of its own, even though the requested
  // capacity is smaller than the one already there.
  CQZ_WideText sharer = t;
  t.Reserve(1);
  EXPECT_NE(t.GetTextData(), sharer.GetTextData());
  EXPECT_EQ(t.GetTextData()->refs, 1);
  // The request for 1 is raised to the length 5, so separating the texts never cuts off units.
  EXPECT_EQ(t.GetTextData()->capacity, 5);
  EXPECT_EQ(Str(t), L"abcde");
  t.Reserve(20);
  EXPECT_EQ(t.GetTextData()->capacity, 20);
  const QZ_TextData* block = t.GetTextData();
  // A smaller request on an unshared block changes nothing; Reserve does not shrink.
  t.Reserve(10);
  EXPECT_EQ(t.GetTextData(), block);

  CQZ_WideText empty;
  // Reserving 0 on an empty text allocates nothing, while reserving 8 creates a block whose length
  // is still 0.
  empty.Reserve(0);
  EXPECT_EQ(empty.GetTextData(), nullptr);
  empty.Reserve(8);
  ASSERT_NE(empty.GetTextData(), nullptr);
  EXPECT_EQ(empty.GetTextData()->capacity, 8);
  EXPECT_EQ(empty.GetLength(), 0);
}

TEST(WideTextOps, StoredUtf16) {
  // The flag appends a two-byte zero that counts in the length, so A becomes 4 bytes. The expected
  // string needs its explicit length, or it would end at the first zero byte.
  EXPECT_EQ(Bytes(CQZ_WideText(L"A").ToUTF16Bytes(true)), std::string("A\0\0\0", 4));
  EXPECT_EQ(Bytes(CQZ_WideText(L"AB").ToUTF16Bytes(false)), std::string("A\0B\0", 4));
  EXPECT_EQ(Bytes(CQZ_WideText().ToUTF16Bytes(true)), std::string("\0\0", 2));
  EXPECT_EQ(CQZ_WideText().ToUTF16Bytes(false).GetTextData(), nullptr);

  // Counts are in bytes: 8 bytes cover four units but reading ends at the zero, giving AB, and for
  // 3 bytes the odd last byte is dropped, leaving A. Null, zero and negative input give an empty
  // text.
  const wchar_t units[] = {L'A', L'B', 0, L'C'};
  struct Case {
    const wchar_t* units;
    int byteCount;
    std::wstring expected;
  } cases[] = {{units, 8, L"AB"}, {units, 2, L"A"}, {units, 3, L"A"},
               {units, 0, L""},   {nullptr, 8, L""}, {units, -2, L""}};
  for (const Case& c : cases)
    EXPECT_EQ(Str(CQZ_WideText::FromUTF16Bytes(c.units, c.byteCount)), c.expected) << c.byteCount;

  // On a little-endian machine 0x4100 lies in memory as the bytes 00 41, which is a big-endian A.
  // A count of -1 reads up to the zero unit, while an explicit 4 keeps that zero as part of the
  // text.
  const uint16_t be[] = {0x4100, 0x4200, 0, 0x4300};
  EXPECT_EQ(Str(CQZ_WideText::FromUTF16BE(be, 2)), L"AB");
  EXPECT_EQ(Str(CQZ_WideText::FromUTF16BE(be, -1)), L"AB");
  EXPECT_EQ(Str(CQZ_WideText::FromUTF16BE(be, 4)), std::wstring(L"AB\0C", 4));
  EXPECT_EQ(CQZ_WideText::FromUTF16BE(be, 0).GetTextData(), nullptr);
  EXPECT_EQ(CQZ_WideText::FromUTF16BE(nullptr, 3).GetTextData(), nullptr);
  EXPECT_EQ(QZ_WideLength(L"abc"), 3);
  EXPECT_EQ(QZ_WideLength(nullptr), 0);
}

TEST(WideTextOps, FailedAllocationKeepsTheText) {
  TestHeap heap;
  // The third operation would shorten the text, yet it still allocates, because its pattern lies
  // in the block being edited.
  struct Case {
    const char* name;
    std::function<int(CQZ_WideText&)> op;
  } cases[] = {
      {"Insert into a full block", [](CQZ_WideText& t) { return t.Insert(0, L'x'); }},
      {"Replace that grows", [](CQZ_WideText& t) { return t.Replace(L"e", L"eee"); }},
      {"Replace with a pattern from the text",
       [](CQZ_WideText& t) { return t.Replace(t.GetString() + 1, L""); }},
      {"Reserve", [](CQZ_WideText& t) { t.Reserve(100); return 0; }},
  };
  for (const Case& c : cases) {
    heap.failing = false;
    CQZ_WideText t(L"text");
    const QZ_TextData* block = t.GetTextData();
    heap.failing = true;
    // A failed operation returns 0, also for Insert, whose normal result is the new length; text
    // and block must be as before.
    EXPECT_EQ(c.op(t), 0) << c.name;
    EXPECT_EQ(Str(t), L"text") << c.name;
    EXPECT_EQ(t.GetTextData(), block) << c.name;
  }
  // A shared text cannot be un-shared: editing does nothing.
  heap.failing = false;
  CQZ_WideText t(L"text");
  CQZ_WideText sharer = t;
  heap.failing = true;
  // Delete reports the unchanged length 4 here and not 0, since its result is the length of the
  // text as it stands.
  EXPECT_EQ(t.Delete(0, 2), 4);
  t.SetAt(0, L'X');
  t.TrimLeft(L't');
  t.MakeUpper();
  EXPECT_EQ(t.Remove(L't'), 0);
  EXPECT_EQ(Str(t), L"text");
  EXPECT_EQ(t.GetTextData(), sharer.GetTextData());
  heap.failing = false;
}

TEST(AllocWideText, CopyFreeTrim) {
  CountingAllocator alloc;
  CQZ_AllocWideText t;
  EXPECT_EQ(t.Copy(CQZ_WideSpan{L"abc", 0}, &alloc.base), 0);
  EXPECT_EQ(t.data, nullptr);
  // The count of one allocation afterwards also shows that the earlier copy of length 0 asked for
  // no memory.
  EXPECT_EQ(t.Copy(CQZ_WideSpan{L"abc  ", 5}, &alloc.base), 5);
  EXPECT_EQ(alloc.allocs, 1);
  EXPECT_EQ(std::wstring(t.data), L"abc  ");
  t.TrimRight(L" ");
  EXPECT_EQ(t.length, 3);
  EXPECT_EQ(std::wstring(t.data), L"abc");
  // The source lies in the block that this copy replaces, so the new block must be filled before
  // the old one is freed. The single free counted below is that old block, which also shows that
  // TrimRight worked in place.
  EXPECT_EQ(t.Copy(CQZ_WideSpan{t.data + 1, 2}, &alloc.base), 2);  // from its own units
  EXPECT_EQ(std::wstring(t.data), L"bc");
  EXPECT_EQ(alloc.frees, 1);
  alloc.failing = true;
  // The new block is requested before the old one is given up, so a failed copy returns 0 and
  // loses nothing.
  EXPECT_EQ(t.Copy(CQZ_WideSpan{L"xyz", 3}, &alloc.base), 0);
  EXPECT_EQ(std::wstring(t.data), L"bc");  // kept
  t.Free(&alloc.base);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.length, 0);
  EXPECT_EQ(alloc.frees, 2);

  AllocCounter counter;  // no allocator: the global manager
  CQZ_AllocWideText g;
  EXPECT_EQ(g.Copy(CQZ_WideSpan{L"q", 1}, nullptr), 1);
  ASSERT_EQ(counter.sizes.size(), 1u);
  // One unit plus the terminator, at two bytes each.
  EXPECT_EQ(counter.sizes[0], 4u);
  // Trimming everything away keeps the buffer with a zero in its first unit, so Free is still
  // needed afterwards.
  g.TrimRight(L"q");
  EXPECT_EQ(g.length, 0);
  EXPECT_EQ(g.data[0], 0);
  g.Free(nullptr);
  EXPECT_EQ(counter.frees, 1);
}

}  // namespace
