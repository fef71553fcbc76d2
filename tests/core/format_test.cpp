// Formatting and number conversion: msvcrt's rules, the length estimate and
// its argument walk, "." in the byte formatter under any locale, refused
// "%n", and the library's own integer and float texts. Expected number
// formats come from Python (data/format_cases.inc) and from msvcrt itself.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc_probe.h"
#include "qz_format.h"
#include "qz_texts.h"
#include "text_cases.h"

namespace {

// Unchecked entry points, so that the tests may pass formats the compiler's
// format checking would flag on purpose.
template <class Text, class Char>
Text FormatAs(const Char* f, ...) {
  va_list a;
  va_start(a, f);
  Text t;
  // A fresh text is formatted, so whatever a refused or failed format leaves behind is seen
  // without older content mixed in.
  t.FormatV(f, a);
  va_end(a);
  return t;
}
// Text appears only in the return type and can't be deduced, so these pointers fix both template
// arguments once for all the calls below.
CQZ_ByteText (*const Fmt)(const char*, ...) = FormatAs<CQZ_ByteText, char>;
CQZ_WideText (*const WFmt)(const wchar_t*, ...) = FormatAs<CQZ_WideText, wchar_t>;

// Each byte becomes one wide unit with no code page conversion, so this is right for ASCII strings
// only.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

enum Kind { kInt, kInt64, kDouble };
// kind names the one member of i, i64 and d that the format consumes; the other two are not
// passed.
struct NumberCase {
  const char* format;
  Kind kind;
  int i;
  long long i64;
  double d;
  const char* expected;
};
const NumberCase kNumberCases[] = {
#include "data/format_cases.inc"
};

CQZ_ByteText FormatCase(const NumberCase& c) {
  // Variadic arguments aren't converted to what the format expects, so each kind needs a call with
  // its own argument type. A double passed for "%d" would be read as garbage.
  switch (c.kind) {
    case kInt: return Fmt(c.format, c.i);
    case kInt64: return Fmt(c.format, c.i64);
    default: return Fmt(c.format, c.d);
  }
}

CQZ_WideText WideFormatCase(const NumberCase& c) {
  const std::wstring f = Widen(c.format);
  switch (c.kind) {
    case kInt: return WFmt(f.c_str(), c.i);
    case kInt64: return WFmt(f.c_str(), c.i64);
    default: return WFmt(f.c_str(), c.d);
  }
}

// Restores the process locale after a test that changes it.
class FormatTest : public ::testing::Test {
 protected:
  // TearDown runs even when an ASSERT ends the test early, so a comma locale can't leak into later
  // tests that expect "." or call strtod.
  void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(FormatTest, NumbersMatchTheTable) {
  for (const NumberCase& c : kNumberCases) {
    EXPECT_EQ(Str(FormatCase(c)), c.expected) << c.format;
    EXPECT_EQ(Str(WideFormatCase(c)), Widen(c.expected)) << c.format;
  }
}

TEST_F(FormatTest, ByteFormatterKeepsThePointUnderADecimalCommaLocale) {
  const char* set = setlocale(LC_ALL, "French");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(localeconv()->decimal_point[0], ',');
  // The name is copied because a later setlocale call may overwrite the string that setlocale
  // returned. A null second argument only queries the locale.
  const std::string before = setlocale(LC_NUMERIC, nullptr);
  EXPECT_EQ(Str(Fmt("%5.2f", 3.14159)), " 3.14");
  for (const NumberCase& c : kNumberCases) EXPECT_EQ(Str(FormatCase(c)), c.expected) << c.format;
  EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), before);  // untouched
  EXPECT_EQ(localeconv()->decimal_point[0], ',');
  // The wide formatter follows the locale.
  EXPECT_EQ(Str(WFmt(L"%5.2f", 3.14159)), L" 3,14");
  // So does the plain buffer formatter.
  char buffer[16];
  // The result counts characters without the terminator: "2,5" gives 3.
  EXPECT_EQ(QZ_FormatToBuffer(buffer, sizeof buffer, "%.1f", 2.5), 3);
  EXPECT_STREQ(buffer, "2,5");
}

// Microsoft's rules: in a byte format %s is narrow and %S wide, in a wide
// format the other way round; h and l force narrow and wide.
TEST_F(FormatTest, MicrosoftStringRules) {
  EXPECT_EQ(Str(Fmt("%s|%S|%hs|%ls|%ws|%c|%C", "ab", L"cd", "ef", L"gh", L"ij", 'k', L'l')),
            "ab|cd|ef|gh|ij|k|l");
  EXPECT_EQ(Str(WFmt(L"%s|%S|%hs|%ls|%hS|%c|%C", L"ab", "cd", "ef", L"gh", "ij", L'k', 'l')),
            L"ab|cd|ef|gh|ij|k|l");
  // Covers the null string, a precision that cuts "abc" to "ab", a width that pads on the left and
  // a negative width that pads on the right.
  EXPECT_EQ(Str(Fmt("%s|%.2s|%5s|%-4s|", static_cast<const char*>(nullptr), "abc", "x", "y")),
            "(null)|ab|    x|y   |");
  EXPECT_EQ(Str(Fmt("%d%%", 50)), "50%");
  EXPECT_EQ(Str(Fmt("plain")), "plain");
  EXPECT_TRUE(Fmt("").IsEmpty());
  EXPECT_TRUE(WFmt(L"").IsEmpty());
}

// The limit is inclusive: 131072 passes and 131073 is refused. C reads a negative "*" width as
// left alignment and ignores a negative "*" precision, but here both are errors. The message
// replaces the whole result, so the "x" before "%.200000f" is gone too. Right(2) keeps the
// comparison of the huge accepted output short.
TEST_F(FormatTest, BadWidthAndPrecision) {
  struct Case {
    const char* name;
    CQZ_ByteText byte;
    CQZ_WideText wide;
    const char* expected;
  } cases[] = {
      {"negative * width", Fmt("%*d", -5, 1), WFmt(L"%*d", -5, 1), "Bad width"},
      {"width above 131072", Fmt("%131073d", 1), WFmt(L"%131073d", 1), "Bad width"},
      {"width 131072 is fine", Fmt("%131072d|", 1).Right(2), WFmt(L"%131072d|", 1).Right(2),
       "1|"},
      {"negative * precision", Fmt("%.*f", -1, 1.0), WFmt(L"%.*f", -1, 1.0), "Bad precision"},
      {"precision above 131072", Fmt("x%.200000f", 1.0), WFmt(L"x%.200000f", 1.0),
       "Bad precision"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.byte), c.expected) << c.name;
    if (!c.wide.IsEmpty()) {
      EXPECT_EQ(Str(c.wide), Widen(c.expected)) << c.name;
    }
  }
}

// A lone "%" at the end is scanned without reading past the format; the
// result is whatever msvcrt makes of it.
TEST_F(FormatTest, TrailingPercent) {
  char oracle[16];
  const char* trailing = "abc%";  // not a literal: the compiler would flag it
  const int n = QZ_FormatToBuffer(oracle, sizeof oracle, trailing);
  // A negative count has to stop the test here, because std::string(oracle, n) would turn it into
  // an enormous length.
  ASSERT_GE(n, 0);
  EXPECT_EQ(Str(Fmt("abc%")), std::string(oracle, n));
  EXPECT_EQ(Str(WFmt(L"abc%")), Widen(std::string(oracle, n)));
  // Comparing a call with itself fixes no particular text; it only asks that the scan ends and
  // gives the same result twice.
  EXPECT_EQ(Str(Fmt("abc%5")), Str(Fmt("abc%5")));  // ends inside a conversion
  EXPECT_EQ(Str(Fmt("%I6")), Str(Fmt("%I6")));
}

// Each size prefix must take its argument, or the next %s would read the
// number as a string pointer. The long string shows the estimate counted it.
TEST_F(FormatTest, ArgumentWalkStaysInStep) {
  // At 300 characters the tail dwarfs the number, so an estimate that measured the wrong argument
  // would come out far too short.
  const std::string tail(300, 'z');
  const std::wstring wtail(300, L'z');
  struct Case {
    const char* format;
    const char* number;
  } cases[] = {
      {"%lld %s", "5"},  {"%I64d %s", "5"}, {"%I32d %s", "5"}, {"%Id %s", "5"},
      {"%zd %s", "5"},   {"%jd %s", "5"},   {"%td %s", "5"},   {"%hd %s", "5"},
      {"%hhd %s", "5"},  {"%ld %s", "5"},   {"%I64x %s", "5"}, {"%llu %s", "5"},
      {"%Lg %s", "5"},   {"%I64c %s", "\5"},
  };
  for (const Case& c : cases) {
    // Only the "%Lg" row contains a "g", and it alone needs a double. The other rows pass 5LL even
    // for "%hd", which relies on each variadic argument filling one 8-byte slot, as on 64-bit
    // Windows.
    const bool isDouble = std::string(c.format).find('g') != std::string::npos;
    const std::string expected = std::string(c.number) + " " + tail;
    if (isDouble) {
      EXPECT_EQ(Str(Fmt(c.format, 5.0, tail.c_str())), expected) << c.format;
    } else {
      EXPECT_EQ(Str(Fmt(c.format, 5LL, tail.c_str())), expected) << c.format;
    }
    const std::wstring wf = Widen(c.format);
    if (isDouble) {
      EXPECT_EQ(Str(WFmt(wf.c_str(), 5.0, wtail.c_str())), Widen(expected)) << c.format;
    } else {
      EXPECT_EQ(Str(WFmt(wf.c_str(), 5LL, wtail.c_str())), Widen(expected)) << c.format;
    }
  }
  // The string after a wide %f is measured from the string, not the double.
  CQZ_ByteText t = Fmt("%150.2f%s", 1.5, tail.c_str());
  EXPECT_EQ(t.GetLength(), 150 + 300);
  EXPECT_EQ(Str(t.Right(300)), tail);
}

TEST_F(FormatTest, CountConversionIsRefused) {
  // The value -7 is a marker: an executed "%n" after "ab" would store 2 here.
  int n = -7;
  CQZ_ByteText b("kept?");
  b.Format("ab%n", &n);
  // A refused format drops the old text "kept?" altogether, whereas a failed allocation keeps it,
  // as FormatFromTheTextItselfAndFailure shows.
  EXPECT_EQ(b.GetTextData(), nullptr);
  EXPECT_EQ(Str(Fmt("%d %hn", 1, &n)), "");
  CQZ_WideText w = WFmt(L"ab%ln", &n);
  EXPECT_EQ(w.GetTextData(), nullptr);
  // The filler makes the later check meaningful: the buffer reads as empty only if the refusal
  // itself wrote a terminator at the front.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(QZ_FormatToBuffer(buffer, sizeof buffer, "ab%n", &n), -1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(n, -7);
  EXPECT_EQ(Str(Fmt("100%%n")), "100%n");  // a literal n is fine
}

// 1e300 has 301 integer digits. "%f" adds a point and six zeros for 308, "x%fy" makes that 310,
// and "%320.2f" pads 304 characters to 320. Only the leading digits are compared.
TEST_F(FormatTest, HugeFixedValues) {
  char oracle[512];
  const int n = snprintf(oracle, sizeof oracle, "%.0f", 1e300);  // digits only: any runtime
  ASSERT_EQ(n, 301);
  struct Case {
    const char* format;
    int length;
  } cases[] = {{"%f", 301 + 7}, {"%.100f", 301 + 101}, {"%320.2f", 320}, {"x%fy", 310}};
  for (const Case& c : cases) {
    CQZ_ByteText t = Fmt(c.format, 1e300);
    EXPECT_EQ(t.GetLength(), c.length) << c.format;
    EXPECT_NE(Str(t).find("1000000000000000"), std::string::npos) << c.format;
    const std::wstring wf = Widen(c.format);
    EXPECT_EQ(WFmt(wf.c_str(), 1e300).GetLength(), c.length) << c.format;
  }
  // The minus sign and 309 digits make 310, then the point and six decimals add 7.
  EXPECT_EQ(Fmt("%f", -1e308).GetLength(), 310 + 7);
}

// Output longer than the wide estimate is cut inside the block.
TEST_F(FormatTest, WideOutputStaysInsideItsBlock) {
  // The 207 units are "1.", 200 decimals and the five-character exponent "e+000".
  CQZ_WideText w = WFmt(L"%.200e", 1.0);  // 207 units; the estimate is 200
  ASSERT_NE(w.GetTextData(), nullptr);
  EXPECT_LE(w.GetLength(), w.GetTextData()->capacity);
  // The byte formatter delivers the full text, so the wide result must be a prefix of it, however
  // much was cut.
  const std::string full = Str(Fmt("%.200e", 1.0));
  EXPECT_EQ(full.size(), 207u);
  EXPECT_EQ(Str(w), Widen(full.substr(0, w.GetLength())));
}

TEST_F(FormatTest, FormatsIntoTheTextsOwnBlockWhenItCan) {
  CQZ_ByteText t;
  // The long text leaves a block with room to spare, so the short results below need no new one.
  t.Format("%s", std::string(100, 'x').c_str());
  CQZ_WideText w;
  w.Format(L"%s", std::wstring(100, L'x').c_str());
  {
    AllocCounter counter;
    t.Format("%d", 5);
    w.Format(L"%d", 5);
    EXPECT_EQ(counter.allocs, 0);
  }
  EXPECT_EQ(Str(t), "5");
  EXPECT_EQ(Str(w), L"5");
  // With two holders the block can't be overwritten in place: t has to move to another one, or
  // sharer would change to "6" as well.
  CQZ_ByteText sharer = t;
  t.Format("%d", 6);
  EXPECT_EQ(Str(sharer), "5");
  EXPECT_EQ(Str(t), "6");
  // refs is -1 while the buffer is locked. Format must write into that same block and keep the
  // lock, since the caller still holds the pointer.
  char* locked = t.LockBuffer();
  t.Format("%d", 7);
  EXPECT_EQ(t.GetTextData()->refs, -1);
  EXPECT_EQ(t.GetString(), locked);
  EXPECT_EQ(Str(t), "7");
}

TEST_F(FormatTest, FormatFromTheTextItselfAndFailure) {
  CQZ_ByteText t("abc");
  // The arguments point into the block being replaced, so it must stay intact until the result is
  // complete. The wide case does the same with the format string itself.
  t.Format("%s-%s", t.GetString(), t.GetString());
  EXPECT_EQ(Str(t), "abc-abc");
  CQZ_WideText w(L"%s!");
  w.Format(w.GetString(), L"x");
  EXPECT_EQ(Str(w), L"x!");

  TestHeap heap;
  // The text is made before failures are switched on, and being declared after heap it is
  // destroyed before it.
  CQZ_ByteText kept("old");
  heap.failing = true;
  kept.Format("%d", 5);
  EXPECT_EQ(Str(kept), "old");
  heap.failing = false;
}

TEST(Numbers, IntToTextAgainstMsvcrt) {
  const int32_t values[] = {0, 1, -1, 9, 10, 255, -255, 2147483647, INT32_MIN, 123456789,
                            0x7FFF0000, -1000000000};
  // Bit 1 means signed, 2 hexadecimal and 4 upper case. Upper case without hexadecimal, 4 and 5,
  // is not tried.
  const unsigned flagSets[] = {0, 1, 2, 3, 6, 7};
  for (int32_t v : values) {
    for (unsigned flags : flagSets) {
      const bool hex = flags & 2, upper = flags & 4, negative = (flags & 1) && v < 0;
      // Negation is done unsigned because -INT32_MIN overflows an int; here it gives 2147483648.
      const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      char oracle[16];
      // "%x" has no signed form, so the sign is printed as a separate string: -255 with flags 3
      // becomes "-" and "ff".
      const int n = QZ_FormatToBuffer(oracle, sizeof oracle, hex ? (upper ? "%s%X" : "%s%x") : "%s%u",
                                      negative ? "-" : "", magnitude);
      // The longest result, "-2147483648", has 11 characters. The returned length is used, so no
      // terminator is relied on.
      char out[12];
      const int length = QZ_IntToText(out, v, flags);
      EXPECT_EQ(std::string(out, length), std::string(oracle, n)) << v << " flags " << flags;
      EXPECT_EQ(Str(CQZ_ByteText::FromInt(v, flags)), std::string(oracle, n));
    }
  }
  struct Case {
    int32_t value;
    unsigned flags;
    const char* text;
  } cases[] = {{-255, 3, "-ff"}, {-255, 7, "-FF"}, {-255, 2, "ffffff01"}, {0, 7, "0"},
               {INT32_MIN, 1, "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(Str(CQZ_ByteText::FromInt(c.value, c.flags)), c.text);
  EXPECT_EQ(Str(CQZ_ByteText::FromInt64(INT64_MIN)), "-9223372036854775808");
}

// Halves round away from zero, NaN gives 0 and values out of range clamp. 2147483520 is the
// largest float below 2^31. 0.49999997f gives 1, as adding 0.5f in float arithmetic would.
TEST(Numbers, RoundToInt) {
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{NAN, 0},           {2.5f, 3},          {-2.5f, -3},         {2.4f, 2},
               {-0.4f, 0},         {1e10f, INT32_MAX}, {-1e10f, INT32_MIN}, {-2147483648.0f, INT32_MIN},
               {2147483520.0f, 2147483520}, {0.49999997f, 1}, {INFINITY, INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(QZ_RoundToInt(c.value), c.expected) << c.value;
}

// Very large values clamp to 2147483647 on both sides, not to INT32_MIN. A value that rounds to
// zero loses its sign, and keep adds ".0" to 100 but not to zero.
TEST(Numbers, FloatToTextExamples) {
  struct Case {
    float value;
    int keep;
    const char* text;
  } cases[] = {
      {1.5f, 0, "1.5"},          {-0.25f, 0, "-0.25"},       {100.0f, 0, "100"},
      {100.0f, 1, "100.0"},      {12345.678f, 0, "12345.7"}, {9.99999f, 0, "10"},
      {0.0000001f, 0, "0"},      {-0.0000001f, 0, "0"},      {1e20f, 0, "2147483647"},
      {-1e20f, 0, "-2147483647"}, {NAN, 0, "0"},             {0.0f, 1, "0"},
      {0.001234f, 0, "0.001234"}, {3.14159265f, 0, "3.14159"}, {1.0f / 3, 0, "0.333333"},
      {0.1f, 0, "0.1"},          {10.5f, 0, "10.5"},         {123.4567f, 0, "123.457"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    const int n = QZ_FloatToText(c.value, buffer, c.keep);
    EXPECT_EQ(std::string(buffer, n), c.text) << c.value;
    EXPECT_EQ(Str(CQZ_ByteText::FromFloat(c.value, c.keep)), c.text) << c.value;
  }
}

// The text read back by the C library lies within the rounding the
// conversion promises: six significant digits or the fraction digits it
// allows (six up to 10, three above).
TEST(Numbers, FloatToTextReadsBack) {
  for (int k = -40; k <= 40; ++k) {
    for (float mantissa : {1.0f, 1.2345678f, 3.3333333f, 7.7777777f, 9.8765432f}) {
      const float v = mantissa * std::pow(2.0f, static_cast<float>(k) / 2);
      char buffer[16];
      const int n = QZ_FloatToText(v, buffer, 0);
      // strtod needs a terminator, and the returned length says where to put it.
      buffer[n] = 0;
      const double back = strtod(buffer, nullptr);
      const double m = v;
      // The larger bound wins. For 3 the relative one, 1.53e-5, beats 5.1e-7; for 20 the fixed
      // 5.1e-4 beats 1.02e-4. Both are half a unit of the last digit plus a little slack.
      const double tolerance = std::max(5.1e-6 * m, m > 10 ? 5.1e-4 : 5.1e-7);
      EXPECT_NEAR(back, m, tolerance) << buffer;
    }
  }
}

// The float reader doesn't validate digits: "1a" is 1 * 10 + ('a' - '0') = 10 + 49 = 59. The
// integer reader stops at the first non-digit, so "12abc" is 12 and a leading space gives 0.
TEST(Numbers, WideToFloatAndTheTextReads) {
  struct Case {
    const wchar_t* text;
    float value;
  } cases[] = {{L"-1.5", -1.5f}, {L"12", 12.0f},  {L"1.", 1.0f},    {L"1a", 59.0f},
               {L"", 0.0f},      {L"+2.25", 2.25f}, {L".5", 0.5f},  {L"-0.125", -0.125f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(QZ_WideToFloat(c.text, QZ_WideLength(c.text)), c.value) << c.text;
    EXPECT_FLOAT_EQ(CQZ_WideText(c.text).GetFloat(), c.value) << c.text;
    CQZ_AllocWideText a;
    a.Copy(CQZ_WideSpan{c.text, QZ_WideLength(c.text)}, nullptr);
    EXPECT_FLOAT_EQ(a.GetFloat(), c.value) << c.text;
    // The copy is released by hand, with the same null allocator that Copy was given.
    a.Free(nullptr);
  }
  struct IntCase {
    const wchar_t* text;
    int value;
  } ints[] = {{L"12abc", 12}, {L"-7", -7}, {L"", 0}, {L"2147483648", INT32_MIN}, {L" 5", 0}};
  for (const IntCase& c : ints) {
    EXPECT_EQ(CQZ_WideText(c.text).GetInteger(), c.value) << c.text;
    CQZ_AllocWideText a;
    a.Copy(CQZ_WideSpan{c.text, QZ_WideLength(c.text)}, nullptr);
    EXPECT_EQ(a.GetInteger(), c.value) << c.text;
    a.Free(nullptr);
  }
}

TEST(Numbers, FixedTextBuf) {
  static_assert(sizeof(CQZ_FixedTextBufOf<4>) == 8 + 4, "the bytes follow the header");
  CQZ_FixedTextBufOf<4> fixed;
  fixed.buf.Assign(CQZ_ByteSpan{"abc", 3});
  // Only what fits is appended: three of the four bytes are taken, so just "1" goes in. Once full,
  // a further Append changes nothing.
  fixed.buf.Append(CQZ_ByteSpan{"12345", 5});
  EXPECT_EQ(std::string(fixed.buf.Chars(), fixed.buf.length), "abc1");
  fixed.buf.Append(CQZ_ByteSpan{"x", 1});
  EXPECT_EQ(fixed.buf.length, 4);
  fixed.buf.Assign(CQZ_ByteSpan{"123456", 6});
  EXPECT_EQ(std::string(fixed.buf.Chars(), fixed.buf.length), "1234");
  // Assigning an empty span resets the length, so AppendInt starts at the front; its flags are
  // those of QZ_IntToText.
  fixed.buf.Assign(CQZ_ByteSpan{"", 0});
  fixed.buf.AppendInt(-255, 3);
  EXPECT_EQ(std::string(fixed.buf.Chars(), fixed.buf.length), "-ff");
}

}  // namespace
