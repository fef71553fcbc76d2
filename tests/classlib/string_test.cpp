// CString and CStringA: conversions, clamping, formatting, buffers, resources.
#include <gtest/gtest.h>

#include <classlib.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// The library is initialized once, before any test converts text or loads strings from the module.
class StringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
};

// Windows code page 1252 from 0x80 to 0x9F; 0xA0-0xFF map to U+00A0-U+00FF.
// The five bytes the code page leaves undefined map to the same code point.
const wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

TEST_F(StringTest, EightBitTextConvertsThroughTheThreadCodePage) {
  // The expected values hold for code page 1252 only, so the test stops at once under any other.
  ASSERT_EQ(GetACP(), 1252u);
  // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[2] = {static_cast<char>(byte), 0};
    CString wide(in);
    // Byte 0x80 takes entry 0, the euro sign U+20AC, while 0xE9 is outside the table and stays
    // U+00E9.
    wchar_t expected = byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<wchar_t>(byte);
    ASSERT_EQ(wide.GetLength(), 1) << "byte " << byte;
    EXPECT_EQ(wide[0], expected) << "byte " << byte;
    // And back, byte for byte.
    CStringA narrow(wide.GetString());
    ASSERT_EQ(narrow.GetLength(), 1) << "byte " << byte;
    // A plain char may be signed, so 0x80 would compare as -128 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(narrow[0]), byte) << "byte " << byte;
  }
}

TEST_F(StringTest, ConstructionForms) {
  struct Case {
    const char* name;
    std::function<CString()> make;
    const wchar_t* expected;
  };
  // The functions delay construction until the loop runs, so each row is built and checked on its
  // own. For 8-bit text the length counts input bytes: "\x80xyz" with length 2 gives the euro sign
  // and x.
  const Case cases[] = {
      {"wide text", [] { return CString(L"abc"); }, L"abc"},
      {"wide text and length", [] { return CString(L"abcdef", 3); }, L"abc"},
      {"length past a NUL keeps it", [] { return CString(L"a\0b", 3); }, L"a"},
      {"null wide text", [] { return CString(static_cast<const wchar_t*>(nullptr)); }, L""},
      {"null 8-bit text", [] { return CString(static_cast<const char*>(nullptr)); }, L""},
      {"8-bit text", [] { return CString("caf\xE9"); }, L"caf\u00E9"},
      {"8-bit text and length", [] { return CString("\x80xyz", 2); }, L"\u20ACx"},
      {"one character", [] { return CString(L'x'); }, L"x"},
      {"repeated character", [] { return CString(L'-', 4); }, L"----"},
      {"zero repeats", [] { return CString(L'-', 0); }, L""},
      {"8-bit string object", [] { return CString(CStringA("\x80\xFF")); }, L"\u20AC\u00FF"},
  };
  for (const Case& c : cases) {
    CString s = c.make();
    // This comparison ends at the first NUL, so the embedded one needs the separate length check
    // after the loop.
    EXPECT_STREQ(s.GetString(), c.expected) << c.name;
  }
  // The length form keeps an embedded NUL in the count.
  EXPECT_EQ(CString(L"a\0b", 3).GetLength(), 3);
}

TEST_F(StringTest, EightBitOnlyCharactersOutsideTheCodePageBecomeTheDefault) {
  CStringA narrow(L"a\u4E2Dz");
  // U+4E2D has no place in the code page, so the conversion puts a question mark there and keeps
  // its neighbours.
  EXPECT_STREQ(narrow.GetString(), "a?z");
}

TEST_F(StringTest, EmptyStringsShareOneStaticText) {
  CString a, b(L""), c(static_cast<const wchar_t*>(nullptr));
  // These checks compare addresses, not characters. An empty string needs no allocation of its
  // own, whichever way it was made.
  EXPECT_EQ(a.GetString(), b.GetString());
  EXPECT_EQ(a.GetString(), c.GetString());
  CString d(L"x");
  d.Empty();
  // Empty returns to the shared text instead of keeping a cleared buffer.
  EXPECT_EQ(d.GetString(), a.GetString());
  EXPECT_TRUE(d.IsEmpty());
}

TEST_F(StringTest, CopiesShareUntilOneIsWritten) {
  CString original(L"shared text");
  CString copy(original);
  // Equal addresses show that copying did not duplicate the text.
  EXPECT_EQ(copy.GetString(), original.GetString());
  // The write has to detach the original first; otherwise the copy would change with it.
  original.MakeUpper();
  EXPECT_STREQ(original.GetString(), L"SHARED TEXT");
  EXPECT_STREQ(copy.GetString(), L"shared text");

  CString a(L"abc");
  CString b = a;
  b += L'd';
  EXPECT_STREQ(a.GetString(), L"abc");
  EXPECT_STREQ(b.GetString(), L"abcd");
}

TEST_F(StringTest, AssignmentAndConcatenation) {
  CString s;
  s = L"one";
  EXPECT_STREQ(s, L"one");
  s = "two";
  EXPECT_STREQ(s, L"two");
  s = L'3';
  EXPECT_STREQ(s, L"3");
  s += L"+four";
  s += CString(L"|");
  s += L'5';
  EXPECT_STREQ(s, L"3+four|5");
  CString t = CString(L"a") + L"b" + L'c' + CString(L"d");
  EXPECT_STREQ(t, L"abcd");
  EXPECT_STREQ(L"x" + CString(L"y"), L"xy");
  EXPECT_STREQ(L'x' + CString(L"y"), L"xy");
  // A string appended to itself, and a string assigned from inside itself.
  CString self(L"ab");
  // The source lies in the buffer that may be replaced while it grows, so it must stay readable
  // until it is copied. The two lines take "ab" to "abab" and then to eight characters.
  self += self;
  self += self.GetString();
  EXPECT_STREQ(self, L"abababab");
  // Source and target overlap here: the last two of the eight characters move to the front.
  self = self.GetString() + 6;
  EXPECT_STREQ(self, L"ab");
  // Many appends end up with the whole text.
  CString big;
  // Adding one character at a time forces the buffer to grow repeatedly, and no step may lose
  // text.
  for (int i = 0; i < 1000; ++i) big += L'z';
  EXPECT_EQ(big.GetLength(), 1000);
}

TEST_F(StringTest, Comparisons) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int compare;        // sign
    int compareNoCase;  // sign
  };
  // "Zeta" against "alpha" separates the two orders: by code, Z (0x5A) comes before a (0x61), but
  // without case z follows a.
  const Case cases[] = {
      {L"abc", L"abc", 0, 0},  {L"abc", L"ABC", 1, 0},   {L"abc", L"abd", -1, -1},
      {L"", L"", 0, 0},        {L"a", L"", 1, 1},         {L"", L"a", -1, -1},
      {L"Zeta", L"alpha", -1, 1},
  };
  // Only the sign is compared, so the rows do not depend on the size of the result.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    CString a(c.a);
    EXPECT_EQ(sign(a.Compare(c.b)), c.compare) << "'" << testing::PrintToString(std::wstring(c.a)) << "'";
    EXPECT_EQ(sign(a.CompareNoCase(c.b)), c.compareNoCase);
    // The operators have to agree with Compare, whether the right side is plain text or a CString.
    EXPECT_EQ(a == c.b, c.compare == 0);
    EXPECT_EQ(a != CString(c.b), c.compare != 0);
    EXPECT_EQ(a < CString(c.b), c.compare < 0);
    EXPECT_EQ(a >= c.b, c.compare >= 0);
  }
  // A null pointer counts as empty text, so any non-empty string is greater.
  EXPECT_EQ(CString(L"a").Compare(nullptr), 1);
  EXPECT_TRUE(CString() == static_cast<const wchar_t*>(nullptr));
}

TEST_F(StringTest, SearchesAndClampedExtraction) {
  const CString s(L"hello world");  // length 11
  struct FindCase {
    const wchar_t* what;
    int start;
    int expected;
  };
  // A negative start is treated as 0, and one past the end finds nothing. Empty text is found at
  // the start itself, up to and including the length: 11 gives 11, but 12 gives -1.
  const FindCase finds[] = {
      {L"o", 0, 4},   {L"o", 5, 7},    {L"o", 8, -1},   {L"o", -3, 4},  {L"o", 100, -1},
      {L"wor", 0, 6}, {L"world", 7, -1}, {L"", 3, 3},   {L"", 11, 11},  {L"", 12, -1},
      {L"hello world!", 0, -1},
  };
  for (const FindCase& f : finds) {
    EXPECT_EQ(s.Find(f.what, f.start), f.expected) << testing::PrintToString(std::wstring(f.what)) << " from " << f.start;
    // One-character rows run through the character overload as well, which must give the same
    // positions.
    if (wcslen(f.what) == 1) {
      EXPECT_EQ(s.Find(f.what[0], f.start), f.expected) << "char from " << f.start;
    }
  }
  EXPECT_EQ(s.ReverseFind(L'o'), 7);
  EXPECT_EQ(s.ReverseFind(L'x'), -1);
  // The result is the first position that holds any character of the set, here the w at 6.
  EXPECT_EQ(s.FindOneOf(L"xwz"), 6);
  EXPECT_EQ(s.Find(static_cast<const wchar_t*>(nullptr)), -1);

  struct CutCase {
    const char* op;
    int a;
    int b;
    const wchar_t* expected;
  };
  // For Mid, -1 in the second number selects the form without a count. A negative start is raised
  // to 0 and the count is kept, so Mid(-2, 4) gives "hell". INT_MAX checks that start plus count
  // cannot overflow: only the 10 characters after position 1 are returned.
  const CutCase cuts[] = {
      {"Left", 5, 0, L"hello"},       {"Left", 0, 0, L""},            {"Left", -2, 0, L""},
      {"Left", 50, 0, L"hello world"}, {"Right", 5, 0, L"world"},      {"Right", -1, 0, L""},
      {"Right", 11, 0, L"hello world"}, {"Right", 12, 0, L"hello world"},
      {"Mid", 6, -1, L"world"},       {"Mid", -4, -1, L"hello world"}, {"Mid", 11, -1, L""},
      {"Mid", 40, -1, L""},           {"Mid", 2, 3, L"llo"},          {"Mid", 8, 100, L"rld"},
      {"Mid", 3, 0, L""},             {"Mid", 3, -5, L""},            {"Mid", -2, 4, L"hell"},
      {"Mid", 1, INT_MAX, L"ello world"},
  };
  for (const CutCase& c : cuts) {
    CString r;
    if (std::string(c.op) == "Left") r = s.Left(c.a);
    else if (std::string(c.op) == "Right") r = s.Right(c.a);
    else if (c.b < 0 && c.b == -1) r = s.Mid(c.a);
    else r = s.Mid(c.a, c.b);
    EXPECT_STREQ(r.GetString(), c.expected) << c.op << "(" << c.a << ", " << c.b << ")";
  }
  EXPECT_EQ(s.GetAt(-1), 0);
  // The index equal to the length is outside as well and yields 0 like a negative one.
  EXPECT_EQ(s.GetAt(11), 0);
  EXPECT_EQ(s[4], L'o');
}

TEST_F(StringTest, ChangingOperations) {
  struct Case {
    const char* name;
    const wchar_t* input;
    std::function<void(CString&)> op;
    const wchar_t* expected;
  };
  // Positions outside the text are clamped or ignored: Insert at 9 appends, Delete stops at the
  // end and SetAt at 3 does nothing. Upper case maps one character to one, so U+00DF remains. An
  // empty search text must change nothing, since it would match everywhere.
  const Case cases[] = {
      {"MakeLower", L"MiXeD \u00C9T\u00C9", [](CString& s) { s.MakeLower(); }, L"mixed \u00E9t\u00E9"},
      {"MakeUpper", L"stra\u00DFe \u00E9", [](CString& s) { s.MakeUpper(); }, L"STRA\u00DFE \u00C9"},
      {"Trim", L" \t x y \r\n", [](CString& s) { s.Trim(); }, L"x y"},
      {"TrimLeft", L"  x ", [](CString& s) { s.TrimLeft(); }, L"x "},
      {"TrimRight", L"  x ", [](CString& s) { s.TrimRight(); }, L"  x"},
      {"Trim char", L"--x--", [](CString& s) { s.Trim(L'-'); }, L"x"},
      {"TrimRight set", L"path\\/\\", [](CString& s) { s.TrimRight(L"\\/"); }, L"path"},
      {"Trim all", L"    ", [](CString& s) { s.Trim(); }, L""},
      {"Replace text", L"a#FDFb#FDF", [](CString& s) { s.Replace(L"#FDF", L""); }, L"ab"},
      {"Replace longer", L"a.b.c", [](CString& s) { s.Replace(L".", L"||"); }, L"a||b||c"},
      {"Replace empty old", L"abc", [](CString& s) { s.Replace(L"", L"x"); }, L"abc"},
      {"Replace char", L"a/b/c", [](CString& s) { s.Replace(L'/', L'\\'); }, L"a\\b\\c"},
      {"Remove", L"a-b-c", [](CString& s) { s.Remove(L'-'); }, L"abc"},
      {"Insert", L"ac", [](CString& s) { s.Insert(1, L"b"); }, L"abc"},
      {"Insert past end", L"ab", [](CString& s) { s.Insert(9, L'c'); }, L"abc"},
      {"Delete", L"abcdef", [](CString& s) { s.Delete(1, 2); }, L"adef"},
      {"Delete past end", L"abc", [](CString& s) { s.Delete(2, 9); }, L"ab"},
      {"SetAt", L"abc", [](CString& s) { s.SetAt(1, L'X'); }, L"aXc"},
      {"SetAt outside", L"abc", [](CString& s) { s.SetAt(3, L'X'); }, L"abc"},
  };
  for (const Case& c : cases) {
    CString s(c.input);
    // The copy shares its text with s, so every operation has to detach before it writes.
    CString before(s);
    c.op(s);
    EXPECT_STREQ(s.GetString(), c.expected) << c.name;
    EXPECT_STREQ(before.GetString(), c.input) << c.name << " changed a copy";
  }
  CString count(L"x.y.z");
  // The result counts replacements, not characters: two dots become "--" and the length grows from
  // 5 to 7.
  EXPECT_EQ(count.Replace(L".", L"--"), 2);
  EXPECT_EQ(count.Replace(L'q', L'r'), 0);
}

TEST_F(StringTest, FormatFollowsMicrosoftRules) {
  struct Case {
    const char* name;
    std::function<CString()> make;
    const wchar_t* expected;
  };
  // In a wide format %s takes wide text and %S takes 8-bit text. String objects passed as
  // arguments must read as a pointer to their characters. When s formats itself, the result has to
  // be complete before the old text is let go.
  const Case cases[] = {
      {"%s is wide", [] { CString s; s.Format(L"[%s]", L"wide"); return s; }, L"[wide]"},
      {"%S is 8-bit", [] { CString s; s.Format(L"[%S]", "narrow"); return s; }, L"[narrow]"},
      {"%d", [] { CString s; s.Format(L"%d|%5d|%-3d|", -42, 7, 1); return s; }, L"-42|    7|1  |"},
      {"%I64d", [] { CString s; s.Format(L"%I64d", static_cast<long long>(-9000000000LL)); return s; }, L"-9000000000"},
      {"%I64u", [] { CString s; s.Format(L"%I64u", 18446744073709551615ULL); return s; }, L"18446744073709551615"},
      {"%lx", [] { CString s; s.Format(L"HRESULT is %lx", 0x80004005UL); return s; }, L"HRESULT is 80004005"},
      {"%0.2lf%%", [] { CString s; s.Format(L"%0.2lf%%", 42.3749); return s; }, L"42.37%"},
      {"%c", [] { CString s; s.Format(L"%c%c", L'o', L'k'); return s; }, L"ok"},
      {"empty result", [] { CString s(L"old"); s.Format(L"%s", L""); return s; }, L""},
      {"string objects as arguments", [] { CString s; CStringA n("8-bit"); s.Format(L"%s/%S", CString(L"wide"), n); return s; }, L"wide/8-bit"},
      {"argument from itself", [] { CString s(L"me"); s.Format(L"%s+%s", s, s.GetString()); return s; }, L"me+me"},
      {"AppendFormat", [] { CString s(L"n="); s.AppendFormat(L"%d", 5); return s; }, L"n=5"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.make().GetString(), c.expected) << c.name;

  CStringA a;
  // 1 << 40 does not fit in 32 bits, so a truncated argument would show. In the 8-bit class %s
  // takes 8-bit text.
  a.Format("%s/%d/%I64d", "x", 2, static_cast<long long>(1) << 40);
  EXPECT_STREQ(a.GetString(), "x/2/1099511627776");
  CString longText;
  // The width yields 499 zeros and a 1, far more than the format text suggests.
  longText.Format(L"%0500d", 1);
  EXPECT_EQ(longText.GetLength(), 500);
}

TEST_F(StringTest, BuffersForDirectWriting) {
  CString s(L"abc");
  CString sharedBefore(s);
  // The buffer has room for at least 10 characters and the NUL, and it keeps the current text. It
  // must be private, because sharedBefore still uses the old one.
  wchar_t* p = s.GetBuffer(10);
  EXPECT_STREQ(p, L"abc");
  wcscpy(p, L"abcdefghij");
  // A copy taken while the buffer is out holds its own characters.
  CString duringWrite(s);
  // This write goes past the string's own methods, so duringWrite can stay unchanged only if it
  // did not share the buffer.
  p[0] = L'X';
  // Without an argument the length is taken from the first NUL, so the text must be terminated by
  // then.
  s.ReleaseBuffer();
  EXPECT_STREQ(s, L"Xbcdefghij");
  EXPECT_EQ(s.GetLength(), 10);
  EXPECT_STREQ(sharedBefore, L"abc");
  EXPECT_NE(duringWrite.GetString(), s.GetString());

  p = s.GetBuffer(4);
  // An explicit length cuts the text there, whatever follows in the buffer.
  s.ReleaseBuffer(2);
  EXPECT_STREQ(s, L"Xb");

  CString empty;
  // Even for size 0 the pointer must be writable and must not be the shared empty text, since a
  // NUL is stored through it.
  p = empty.GetBuffer(0);
  ASSERT_NE(p, nullptr);
  p[0] = 0;
  empty.ReleaseBuffer();
  EXPECT_TRUE(empty.IsEmpty());

  CString sized;
  // The length is fixed at 3 with a NUL behind it. The three assignments do not write one, yet
  // ReleaseBuffer searches for it.
  p = sized.GetBufferSetLength(3);
  p[0] = L'x'; p[1] = L'y'; p[2] = L'z';
  sized.ReleaseBuffer();
  EXPECT_STREQ(sized, L"xyz");

  // A buffer filled by a Win32 call.
  CString dir;
  // On success the result excludes the NUL, so it must equal the length that ReleaseBuffer finds.
  DWORD n = GetWindowsDirectoryW(dir.GetBuffer(MAX_PATH), MAX_PATH);
  dir.ReleaseBuffer();
  EXPECT_EQ(static_cast<DWORD>(dir.GetLength()), n);
  EXPECT_GT(n, 0u);
}

TEST_F(StringTest, LoadStringFromTheModuleTable) {
  struct Case {
    UINT id;
    BOOL found;
    const wchar_t* expected;
  };
  // String resources are stored in blocks of 16: 101 to 103 share one block and 117 falls into the
  // next. The entry 103 is therefore empty within an existing block.
  const Case cases[] = {
      {101, TRUE, L"Hello from the table"},
      {102, TRUE, L"caf\u00E9 \u20AC"},
      {117, TRUE, L"Second block"},
      {103, FALSE, L""},
      {9999, FALSE, L""},
  };
  for (const Case& c : cases) {
    // The old text shows that a failed load leaves the string empty rather than unchanged.
    CString s(L"previous");
    EXPECT_EQ(s.LoadString(c.id), c.found) << c.id;
    EXPECT_STREQ(s.GetString(), c.expected) << c.id;
  }
  CStringA narrow;
  ASSERT_TRUE(narrow.LoadString(102));
  // The resource is wide text, so loading it into the 8-bit class converts it: U+00E9 becomes 0xE9
  // and the euro sign 0x80.
  EXPECT_STREQ(narrow.GetString(), "caf\xE9 \x80");
}

}  // namespace
