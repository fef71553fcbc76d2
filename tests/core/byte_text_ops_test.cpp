// Byte text operations: comparison, search, editing, trimming, sub-texts,
// capacity, file loading, big-endian words and CQZ_AllocByteText.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "alloc_probe.h"
#include "qz_texts.h"
#include "text_cases.h"

namespace {

// strlen stops at the first zero, so rows with embedded zeros spell out a CQZ_ByteSpan with its
// length instead. The span does not own the bytes.
CQZ_ByteSpan Span(const char* s) { return CQZ_ByteSpan{s, static_cast<int32_t>(strlen(s))}; }
// Keeps embedded zeros, since the length comes from the string. The string must outlive the span.
CQZ_ByteSpan Span(const std::string& s) { return CQZ_ByteSpan{s.data(), static_cast<int32_t>(s.size())}; }

// Deleting the whole content keeps the block with length 0. This gives the second form of an empty
// text, next to a default-made one that has no block; both must behave alike in comparisons.
CQZ_ByteText ZeroLengthBlock() {
  CQZ_ByteText t("abc");
  t.Delete(0, 3);
  return t;
}

TEST(ByteTextOps, Comparison) {
  const CQZ_ByteText empty;
  const CQZ_ByteText zero = ZeroLengthBlock();
  ASSERT_NE(zero.GetTextData(), nullptr);
  // The rows fix three rules: a text that is a prefix of the other sorts first, bytes compare as
  // unsigned (0x80 after 0x7F), and a zero byte is content, not an end. The results are exactly
  // -1, 0 or 1.
  struct Case {
    const char* name;
    int actual;
    int expected;
  } cases[] = {
      {"empty vs empty span", empty.Compare(CQZ_ByteSpan{nullptr, 0}), 0},
      {"empty vs a", empty.Compare(Span("a")), -1},
      {"length-0 block vs a", zero.Compare(Span("a")), -1},
      {"length-0 block vs empty", zero.Compare(Span("")), 0},
      {"ab vs abc", CQZ_ByteText("ab").Compare(Span("abc")), -1},
      {"abc vs ab", CQZ_ByteText("abc").Compare(Span("ab")), 1},
      {"0x80 after 0x7F", CQZ_ByteText("\x80").Compare(Span("\x7f")), 1},
      {"embedded zero", CQZ_ByteText("a\0b", 3).Compare(CQZ_ByteSpan{"a\0a", 3}), 1},
      {"equal", CQZ_ByteText("abc").Compare(Span("abc")), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

  EXPECT_TRUE(zero == empty);
  EXPECT_TRUE(empty == zero);
  EXPECT_TRUE(empty == Span(""));
  EXPECT_TRUE(CQZ_ByteText("ab") < CQZ_ByteText("abc"));
  EXPECT_TRUE(CQZ_ByteText("ab") != CQZ_ByteText("abc"));
  // A comparison that stopped at the zero would find these two equal.
  EXPECT_TRUE(CQZ_ByteText("a\0b", 3) != Span("a"));
  // Case is folded for ASCII letters alone. "[" and "{" differ by 0x20 just as "A" and "a" do, and
  // so do 0xC4 and 0xE4, so simply masking that bit would match them wrongly.
  struct NoCase {
    const char* text;
    const char* span;
    bool equal;
  } nocase[] = {{"ABC", "abc", true},   {"abc", "ABC", true}, {"\xC4", "\xE4", false},
                {"[", "{", false},      {"ab", "abc", false}, {"", "", true}};
  for (const NoCase& c : nocase)
    EXPECT_EQ(CQZ_ByteText(c.text).EqualNoCase(Span(c.span)), c.equal) << c.text;
}

TEST(ByteTextOps, Find) {
  const CQZ_ByteText abc("abc");
  // The length is given so that the text holds five bytes: a, b, zero, c, b.
  const CQZ_ByteText zeros("ab\0cb", 5);
  // A start below 0 counts as 0. The forward character search ends at the first zero, so "c"
  // behind it is not found, and searching "abc" for zero gives 3, the terminator. Span searches
  // and ReverseFind go by the length and see past the zero.
  struct Case {
    const char* name;
    int actual;
    int expected;
  } cases[] = {
      {"empty span", abc.Find(Span("")), -1},
      {"span c from 3", abc.Find(Span("c"), 3), -1},
      {"span c from -5", abc.Find(Span("c"), -5), 2},
      {"span bc", abc.Find(Span("bc")), 1},
      {"span longer than text", abc.Find(Span("abcd")), -1},
      {"span from past the end", abc.Find(Span("a"), 4), -1},
      {"zero byte from 0", abc.Find('\0'), 3},
      {"char b", abc.Find('b'), 1},
      {"char at the length", abc.Find('a', 3), -1},
      {"char search stops at zero", zeros.Find('c'), -1},
      {"span search sees zeros", zeros.Find(CQZ_ByteSpan{"\0c", 2}), 2},
      {"zero byte", zeros.Find('\0', 1), 2},
      {"ReverseFind", zeros.ReverseFind('b'), 4},
      {"ReverseFind zero", zeros.ReverseFind('\0'), 2},
      {"ReverseFind missing", abc.ReverseFind('x'), -1},
      {"ReverseFind empty", CQZ_ByteText().ReverseFind('\0'), -1},
      {"empty text", CQZ_ByteText().Find(Span("a")), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

  const char data[] = "xxabab";
  EXPECT_EQ(QZ_MemFind(data, 6, "ab", 2), data + 2);
  // An empty pattern matches nowhere, unlike strstr, which would return the start.
  EXPECT_EQ(QZ_MemFind(data, 6, "ab", 0), nullptr);
  // The pattern is longer than the data, so no comparison may be made at all.
  EXPECT_EQ(QZ_MemFind(data, 1, "xx", 2), nullptr);
  EXPECT_EQ(QZ_MemFind(data, 6, "bab", 3), data + 3);
  // The match at offset 3 needs bytes 3 to 5, and with five bytes the last one is outside.
  EXPECT_EQ(QZ_MemFind(data, 5, "bab", 3), nullptr);  // must end inside data
}

TEST(ByteTextOps, Editing) {
  // A row holds the start text, the edit, the text expected afterwards and the expected return
  // value. Replace returns the number of replacements, while Delete, Insert and Remove agree on
  // the length: Remove of two zeros from four bytes gives 2. Edits without a result return 0 from
  // their lambda.
  RunEdits<CQZ_ByteText>({
      {"Replace aa by b", "aaaa", [](CQZ_ByteText& t) { return t.Replace(Span("aa"), Span("b")); },
       "bb", 2},
      {"Replace by nothing", "aaa", [](CQZ_ByteText& t) { return t.Replace(Span("a"), Span("")); },
       "", 3},
      {"Replace is not searched again", "aaa",
       [](CQZ_ByteText& t) { return t.Replace(Span("a"), Span("aa")); }, "aaaaaa", 3},
      {"Replace zero bytes", std::string("a\0b\0", 4),
       [](CQZ_ByteText& t) { return t.Replace(CQZ_ByteSpan{"\0", 1}, Span("-")); }, "a-b-", 2},
      {"Replace missing", "abc", [](CQZ_ByteText& t) { return t.Replace(Span("x"), Span("y")); },
       "abc", 0},
      {"Replace empty old", "abc", [](CQZ_ByteText& t) { return t.Replace(Span(""), Span("y")); },
       "abc", 0},
      {"Replace from the text itself", "abab",
       [](CQZ_ByteText& t) {
         // Both spans point into the text being changed, so its old block must stay readable until
         // the new one is complete. The pattern "ab" occurs twice and is replaced by "abab", which
         // gives eight characters.
         return t.Replace(CQZ_ByteSpan{t.GetString() + 2, 2}, CQZ_ByteSpan{t.GetString(), 4});
       },
       "abababab", 2},
      {"Delete past the end", "abcdef", [](CQZ_ByteText& t) { return t.Delete(1, 100); }, "a", 1},
      {"Delete after the end", "abc", [](CQZ_ByteText& t) { return t.Delete(10, 1); }, "abc", 3},
      {"Delete middle", "abcdef", [](CQZ_ByteText& t) { return t.Delete(2, 2); }, "abef", 4},
      {"Delete INT_MAX from 1", "abc", [](CQZ_ByteText& t) { return t.Delete(1, INT_MAX); }, "a", 1},
      {"Insert past the end", "ab", [](CQZ_ByteText& t) { return t.Insert(99, 'x'); }, "abx", 3},
      {"Insert before the start", "ab", [](CQZ_ByteText& t) { return t.Insert(-3, 'x'); }, "xab", 3},
      {"Insert into empty", "", [](CQZ_ByteText& t) { return t.Insert(0, 'x'); }, "x", 1},
      {"Remove zero bytes", std::string("a\0b\0", 4), [](CQZ_ByteText& t) { return t.Remove('\0'); },
       "ab", 2},
      {"SetAt", "abc", [](CQZ_ByteText& t) { t.SetAt(0, 'X'); return 0; }, "Xbc", 0},
      {"SetAt negative", "abc", [](CQZ_ByteText& t) { t.SetAt(-1, 'X'); return 0; }, "abc", 0},
      {"MakeUpper", "abc\xe4", [](CQZ_ByteText& t) { t.MakeUpper(); return 0; }, "ABC\xe4", 0},
      {"MakeLower", "ABC\xc4", [](CQZ_ByteText& t) { t.MakeLower(); return 0; }, "abc\xc4", 0},
      {"TrimLeft blanks", " \t\r\nx ", [](CQZ_ByteText& t) { t.TrimLeft(); return 0; }, "x ", 0},
      {"TrimRight blanks", "x\v\f ", [](CQZ_ByteText& t) { t.TrimRight(); return 0; }, "x", 0},
      {"TrimRight 0xA0", "a\xa0\xa0", [](CQZ_ByteText& t) { t.TrimRight('\xa0'); return 0; }, "a", 0},
      {"TrimLeft zero byte", std::string("\0\0a", 3), [](CQZ_ByteText& t) { t.TrimLeft('\0'); return 0; },
       "a", 0},
      {"TrimLeft set", "abcba", [](CQZ_ByteText& t) { t.TrimLeft(Span("ab")); return 0; }, "cba", 0},
      {"Trim empty set", " a ", [](CQZ_ByteText& t) { t.TrimLeft(Span("")); return 0; }, " a ", 0},
  });
  // A Replace that leaves nothing drops the block, while trimming to nothing, just below, keeps a
  // block of length 0.
  CQZ_ByteText t("aaa");
  t.Replace(Span("a"), Span(""));
  EXPECT_EQ(t.GetTextData(), nullptr);  // the byte form empties the text
  CQZ_ByteText spaces("   ");
  spaces.TrimRight();
  EXPECT_NE(spaces.GetTextData(), nullptr);
  EXPECT_EQ(spaces.GetLength(), 0);
  CQZ_ByteText exact("abcdef");
  exact.Replace(Span("b"), Span("BB"));
  // The new block is sized exactly: 6 - 1 + 2 = 7.
  EXPECT_EQ(exact.GetTextData()->capacity, 7);
}

TEST(ByteTextOps, SubTexts) {
  const CQZ_ByteText abc("abc");
  // A sub-text that covers the whole text shares the block instead of copying it. Out-of-range
  // arguments are clipped, so INT_MIN starts at 0. With INT_MAX as the count, start plus count
  // would overflow an int, so the clipping cannot depend on that sum.
  struct Case {
    const char* name;
    CQZ_ByteText result;
    std::string expected;
    bool sharesBlock;
  } cases[] = {
      {"Mid(2)", abc.Mid(2), "c", false},
      {"Mid(5)", abc.Mid(5), "", false},
      {"Mid(0, 3)", abc.Mid(0, 3), "abc", true},
      {"Mid(1, INT_MAX)", abc.Mid(1, INT_MAX), "bc", false},
      {"Mid(INT_MAX, INT_MAX)", abc.Mid(INT_MAX, INT_MAX), "", false},
      {"Mid(INT_MIN)", abc.Mid(INT_MIN), "abc", true},
      {"Left(1)", abc.Left(1), "a", false},
      {"Left(0)", abc.Left(0), "", false},
      {"Right(1)", abc.Right(1), "c", false},
      {"Right(3)", abc.Right(3), "abc", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.result), c.expected) << c.name;
    // For an empty result the expected value is false as well, because abc itself has a block and
    // must not be shared there.
    EXPECT_EQ(c.result.GetTextData() == abc.GetTextData(), c.sharesBlock) << c.name;
  }
}

TEST(ByteTextOps, BigEndianWords) {
  const char bytes[] = {1, 2, 3, 4, 5};
  const CQZ_ByteText t(bytes, 5);
  const CQZ_ByteSpan span{bytes, 5};
  // Bytes missing behind the end count as zero: index 3 finds 4 and 5 and gives 0x04050000. An
  // index outside the bytes gives 0.
  struct Case {
    int index;
    uint32_t expected;
  } cases[] = {{0, 0x01020304u}, {1, 0x02030405u}, {3, 0x04050000u},
               {4, 0x05000000u}, {5, 0},           {-1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.GetUInt32BE(c.index), c.expected) << c.index;
    EXPECT_EQ(span.GetUInt32BE(c.index), c.expected) << c.index;
  }
  // These bytes are negative as signed char. They have to be widened as unsigned, or the sign bits
  // of 0xFE would spill over its neighbours.
  EXPECT_EQ(CQZ_ByteText("\xff\xfe").GetUInt32BE(0), 0xFFFE0000u);
  EXPECT_EQ(CQZ_ByteText().GetUInt32BE(0), 0u);
}

TEST(ByteTextOps, CapacityAndAssign) {
  CQZ_ByteText empty;
  // Without content there is no block to enlarge, so the request has no effect.
  empty.Preallocate(100);
  EXPECT_EQ(empty.GetTextData(), nullptr);
  CQZ_ByteText ab("ab");
  ab.Preallocate(100);
  EXPECT_EQ(Str(ab), "ab");
  // The capacity is the requested number, not a rounded one.
  EXPECT_EQ(ab.GetTextData()->capacity, 100);

  ab.Assign("xyz", 3);  // a block of exactly 3, not the roomy one
  EXPECT_EQ(Str(ab), "xyz");
  EXPECT_EQ(ab.GetTextData()->capacity, 3);
  ab.Assign("xyz", 0);
  EXPECT_EQ(ab.GetTextData(), nullptr);
  // A null source empties the text even with a length of 4, just as length 0 does.
  ab.Assign(nullptr, 4);
  EXPECT_EQ(ab.GetTextData(), nullptr);
}

// Gives the tests files in the temporary folder and deletes them afterwards.
class LoadFromFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    // A fatal failure in SetUp keeps the test body from running with an empty folder name.
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    // The path from Windows ends with a backslash, so file names are simply appended to it.
    m_dir = dir;
  }
  // Creates the file, notes it for deletion and returns its full path.
  std::string Write(const char* name, const std::string& content) {
    std::string path = m_dir + name;
    // Binary mode, since text mode would change line ends on writing and the byte count would no
    // longer match.
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    m_files.push_back(path);
    return path;
  }
  void TearDown() override {
    // Runs also when a fatal check has ended the test body early.
    for (const std::string& f : m_files) DeleteFileA(f.c_str());
  }
  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST_F(LoadFromFileTest, Table) {
  // 15 bytes with a zero and a CR LF among them: loading must neither stop at the zero nor
  // translate the line end.
  const std::string content("bytes\0and\r\nmore", 15);
  const std::string full = Write("qz_load_full.bin", content);
  const std::string empty = Write("qz_load_empty.bin", "");
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  } cases[] = {
      {"full", full, content},
      {"empty file", empty, ""},
      {"missing file", m_dir + "qz_no_such_file.bin", ""},
      {"empty path", "", ""},
  };
  for (const Case& c : cases) {
    CQZ_ByteText t = CQZ_ByteText::LoadFromFile(Span(c.path));
    EXPECT_EQ(Str(t), c.expected) << c.name;
    // An empty file, a missing file and an empty path look the same to the caller: a text without
    // a block.
    EXPECT_EQ(t.GetTextData() == nullptr, c.expected.empty()) << c.name;
  }
  // The path span need not be terminated.
  std::string padded = full + "garbage";
  // The span ends before "garbage". A load that read on to the string's terminator would look for
  // a different file and come back empty.
  EXPECT_EQ(Str(CQZ_ByteText::LoadFromFile(CQZ_ByteSpan{padded.data(), (int)full.size()})),
            content);
}

// A sparse file larger than any text fails cleanly instead of wrapping.
TEST_F(LoadFromFileTest, FileTooLargeForAText) {
  const std::string path = m_dir + "qz_load_huge.bin";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Noted at once, so that the file is removed even if one of the next checks ends the test.
  m_files.push_back(path);
  LARGE_INTEGER size;
  size.QuadPart = (int64_t(1) << 32) + 10;  // 4 GiB + 10: as int32 it would read as 10
  // Moving the pointer past the end and setting the end there gives the file its size without
  // writing 4 GiB.
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  // The file was opened without sharing, so it has to be closed before the load can open it.
  CloseHandle(h);
  // Started after the path is built, to count what the load itself allocates.
  AllocCounter counter;
  CQZ_ByteText t = CQZ_ByteText::LoadFromFile(Span(path));
  EXPECT_EQ(t.GetTextData(), nullptr);
  EXPECT_EQ(counter.sizes.size(), 1u);  // only the path's copy was allocated
}

TEST(AllocByteText, AllocCopyFree) {
  CountingAllocator alloc;
  CQZ_AllocByteText t;
  EXPECT_EQ(t.Copy(Span(""), &alloc.base), 0);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.Copy(Span("hello"), &alloc.base), 5);
  EXPECT_STREQ(t.data, "hello");
  // The source lies in the block being replaced, so the old block may be freed only after the
  // copy.
  EXPECT_EQ(t.Copy(CQZ_ByteSpan{t.data + 1, 3}, &alloc.base), 3);  // from its own bytes
  EXPECT_STREQ(t.data, "ell");
  char* p = t.Alloc(2, &alloc.base);
  ASSERT_NE(p, nullptr);
  p[0] = 'o';
  p[1] = 'k';
  // Alloc(2) leaves room for the terminator behind the two characters, and the caller writes it.
  p[2] = 0;
  EXPECT_EQ(t.length, 2);
  alloc.failing = true;
  // A failed request returns null and keeps the old block, which is why "ok" is still there after
  // the next two lines.
  EXPECT_EQ(t.Alloc(10, &alloc.base), nullptr);
  EXPECT_EQ(t.Copy(Span("other"), &alloc.base), 0);
  EXPECT_STREQ(t.data, "ok");  // kept
  alloc.failing = false;
  t.Free(&alloc.base);
  EXPECT_EQ(t.data, nullptr);
  // Equal counts show that Copy and Alloc also gave back the blocks they replaced.
  EXPECT_EQ(alloc.allocs, alloc.frees);

  AllocCounter counter;
  CQZ_AllocByteText g;
  // A null allocator means the default heap, which the counter watches. The one character takes
  // two bytes with its terminator.
  EXPECT_EQ(g.Copy(Span("q"), nullptr), 1);
  ASSERT_EQ(counter.sizes.size(), 1u);
  EXPECT_EQ(counter.sizes[0], 2u);
  g.Free(nullptr);
  EXPECT_EQ(counter.frees, 1);
}

TEST(ByteTextOps, FailedAllocationKeepsTheText) {
  // Declared before the text, so that the heap is still there when the text is destroyed.
  TestHeap heap;
  CQZ_ByteText t("a-b-c");
  // Comparing the block's address afterwards shows that nothing was replaced, even by an equal
  // copy.
  const QZ_TextData* block = t.GetTextData();
  heap.failing = true;
  // There are two matches, but without a new block none is replaced and the count is 0.
  EXPECT_EQ(t.Replace(Span("-"), Span("+")), 0);
  t.Assign("xyz", 3);
  t.Preallocate(50);
  EXPECT_EQ(Str(t), "a-b-c");
  EXPECT_EQ(t.GetTextData(), block);
  heap.failing = false;
}

}  // namespace
