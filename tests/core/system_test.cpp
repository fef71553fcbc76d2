// System helpers: memory wrappers, case-insensitive comparison, hashes,
// integer text and parsing (checked against the C library), float parsing,
// random words and GUIDs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "alloc_probe.h"
#include "qz_system.h"

namespace {

TEST(SystemMemory, CopyMoveSetCompare) {
  char dst[8] = "xxxxxxx";
  // A null source leaves the destination alone and still returns it.
  EXPECT_EQ(QZ_MemCopy(dst, nullptr, 3), dst);
  EXPECT_STREQ(dst, "xxxxxxx");
  EXPECT_EQ(QZ_MemCopy(nullptr, "abc", 3), nullptr);
  QZ_MemCopy(dst, "abc", 3);
  EXPECT_STREQ(dst, "abcxxxx");
  // Moves "abcx" one byte up. A plain forward byte loop would read bytes it had just overwritten
  // and give "aaaaaxx".
  QZ_MemMove(dst + 1, dst, 4);  // overlapping
  EXPECT_STREQ(dst, "aabcxxx");
  QZ_MemSet(dst, 'z', 2);
  QZ_MemFill(dst + 5, 'y', 2);
  EXPECT_STREQ(dst, "zzbcxyy");
  // The third byte decides, so a count of 2 makes the same texts equal.
  EXPECT_LT(QZ_MemCompare("abc", "abd", 3), 0);
  EXPECT_EQ(QZ_MemCompare("abc", "abd", 2), 0);
  EXPECT_EQ(QZ_MemCompare(nullptr, nullptr, 0), 0);
}

// The result is the difference of the first two folded bytes that differ, not just a sign: "ABC"
// against "abd" gives 'c' - 'd' = -1. '[' comes right after 'Z' and must stay unfolded, which
// gives 91 - 97 = -6.
TEST(SystemMemory, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int expected;
  } cases[] = {
      {"ABC", "abd", 3, -1}, {"ABC", "abd", 2, 0},  {"abc", "ABC", 3, 0},
      {"[", "a", 1, '[' - 'a'},                      // only A-Z fold
      {"\x80", "\x01", 1, -128 - 1},                 // bytes are signed
      {"Z", "z", 1, 0},      {"x", "y", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QZ_MemCompareNoCase(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b;

  // Folding is limited to A-Z here too: the units 0xC4 and 0xE4 are a letter's two cases, yet they
  // compare as different by -32.
  struct WideCase {
    const wchar_t* a;
    const wchar_t* b;
    size_t n;
    int expected;
  } wide[] = {
      {L"ABC", L"abd", 3, -1},
      {L"ABC", L"abc", 3, 0},
      {L"\xFFFF", L"a", 1, 0xFFFF - 'a'},  // units are unsigned
      {L"\x00C4", L"\x00E4", 1, 0xC4 - 0xE4},
  };
  for (const WideCase& c : wide) EXPECT_EQ(QZ_WideCompareNoCase(c.a, c.b, c.n), c.expected);
}

// Unlike wcsncpy, the copy does not pad with zeros: after "ab" and its zero the last three units
// stay '#'. When the count runs out first, no zero is added, so a count of 2 writes just two
// units.
TEST(SystemMemory, WideCopyNStopsAfterTheZeroUnit) {
  wchar_t dst[6];
  wmemset(dst, L'#', 6);
  QZ_WideCopyN(dst, L"ab\0cd", 5);
  // The length is passed because the expected text contains a zero unit, where the plain
  // constructor would stop.
  EXPECT_EQ(std::wstring(dst, 6), std::wstring(L"ab\0###", 6));
  wmemset(dst, L'#', 6);
  QZ_WideCopyN(dst, L"abcdef", 2);
  EXPECT_EQ(std::wstring(dst, 6), L"ab####");
}

// Each step multiplies by 31 and adds the next byte, so "Ab" gives 65 * 31 + 98 = 2113, and 3105
// when folded. Length -1 runs to the terminator, while an explicit length hashes zero bytes as
// well. Null gives 0.
TEST(SystemHashes, Table) {
  struct Case {
    const char* bytes;
    int length;
    bool noCase;
    uint32_t expected;
  } cases[] = {
      {"Ab", 2, true, 97 * 31 + 98},
      {"Ab", 2, false, 65 * 31 + 98},
      {"Ab", -1, false, 65 * 31 + 98},
      {"", -1, false, 0},
      {nullptr, 3, false, 0},
      {"\x80", 1, false, 0xFFFFFF80u},  // signed byte -128
      {"a\0b", 3, false, (97u * 31 + 0) * 31 + 98},
  };
  for (const Case& c : cases) EXPECT_EQ(QZ_HashByteText(c.bytes, c.length, c.noCase), c.expected);
  // Wide text uses the multiplier 1313 instead of 31, so equal text hashes differently in the two
  // widths.
  EXPECT_EQ(QZ_HashWideText(L"ab", -1, false), 97u * 1313 + 98);
  EXPECT_EQ(QZ_HashWideText(L"AB", 2, true), 97u * 1313 + 98);
  EXPECT_EQ(QZ_HashWideText(L"\xFFFF", 1, false), 0xFFFFu);
  // wrap-around
  uint32_t h = 0;
  // Repeats the definition in unsigned arithmetic, which wraps modulo 2^32, to get the expected
  // value for a text long enough to exceed 32 bits.
  for (char c : std::string("a long enough text to wrap")) h = h * 31 + static_cast<uint32_t>(c);
  EXPECT_EQ(QZ_HashByteText("a long enough text to wrap", -1, false), h);
}

TEST(SystemNumbers, Int64ToText) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {-10, "-10"},
               {7, "7"},
               {INT64_MAX, "9223372036854775807"},
               {INT64_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) {
    // Exactly enough for INT64_MIN: a sign, 19 digits and the terminator.
    char buffer[21];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(QZ_Int64ToText(c.value, buffer), c.text);
    // The expected text is the same decimal one, although 16 is passed.
    EXPECT_STREQ(QZ_Int64ToTextRadix(c.value, buffer, 16), c.text);
    wchar_t wide[21];
    QZ_Int64ToWideText(c.value, wide);
    EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + strlen(c.text)));
  }
}

// The C library is the oracle: its value reduced to 32 bits is the result,
// also where the parser wraps around.
TEST(SystemNumbers, ParseIntAgainstTheCLibrary) {
  // Every input fits 64 bits, so strtoll stays exact, while several exceed 32 bits and test the
  // reduction: 4294967297 is 2^32 + 1 and must give 1.
  const char* inputs[] = {"-12x",        "+7",          "-",           "x12",
                          " 12",         "0",           "2147483647",  "2147483648",
                          "-2147483648", "4294967297",  "-4294967297", "123456789012",
                          "007",         "9223372036854775807",        "-9223372036854775808"};
  for (const char* s : inputs) {
    const bool blankFirst = s[0] == ' ';  // the parser skips no white space
    // strtoll sets errno only on failure, so an old value would look like an error.
    errno = 0;
    // strtoll would skip the blank and return 12, so 0 is set by hand for that input.
    long long oracle = blankFirst ? 0 : strtoll(s, nullptr, 10);
    ASSERT_EQ(errno, 0) << s;
    EXPECT_EQ(QZ_ParseInt(s), static_cast<int32_t>(static_cast<uint32_t>(oracle))) << s;
    EXPECT_EQ(QZ_ParseInt64(s), oracle) << s;
    std::wstring w(s, s + strlen(s));
    EXPECT_EQ(QZ_ParseIntW(w.c_str()), QZ_ParseInt(s)) << s;
    EXPECT_EQ(QZ_ParseInt64W(w.c_str()), oracle) << s;
  }
  EXPECT_EQ(QZ_ParseInt(nullptr), 0);
  EXPECT_EQ(QZ_ParseInt64W(nullptr), 0);
  // Kept out of the table because strtoll clamps this value to INT64_MAX and sets errno instead of
  // wrapping.
  EXPECT_EQ(QZ_ParseInt64("9223372036854775808"), INT64_MIN);  // wraps, no overflow trap
}

// consumed counts the characters used, including a lone sign or a trailing point. Exponents are
// not read, so "3e2" stops at the 'e' with 3 and one character. A length of 3 cuts "12.75" to
// "12.".
TEST(SystemNumbers, ParseFloat) {
  struct Case {
    const wchar_t* text;
    int length;
    float value;
    int consumed;
  } cases[] = {
      {L"-1.25", -1, -1.25f, 5}, {L".5", -1, 0.5f, 2},   {L"3e2", -1, 3.0f, 1},
      {L"-", -1, 0.0f, 1},       {L"1.", -1, 1.0f, 2},   {L"12.75", 3, 12.0f, 3},
      {L"+8", -1, 8.0f, 2},      {L"x", -1, 0.0f, 0},    {L" 1", -1, 0.0f, 0},
  };
  for (const Case& c : cases) {
    // A value no parse can produce, so that a consumed count of 0 is known to have been written.
    int consumed = -99;
    EXPECT_FLOAT_EQ(QZ_ParseFloatW(c.text, c.length, &consumed), c.value) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  int consumed = -99;
  EXPECT_EQ(QZ_ParseFloatW(L"12", 0, &consumed), 0.0f);
  EXPECT_EQ(consumed, -99);  // length 0 leaves it alone
  EXPECT_FLOAT_EQ(QZ_ParseFloat("12.5abc", -1, &consumed), 12.5f);
  EXPECT_EQ(consumed, 4);
  EXPECT_FLOAT_EQ(QZ_ParseFloat("12.5abc", 2, &consumed), 12.0f);
  EXPECT_EQ(consumed, 2);
  // The consumed pointer may be null.
  EXPECT_FLOAT_EQ(QZ_ParseFloat("-0.125", -1, nullptr), -0.125f);
}

TEST(SystemMath, TanAndLog) {
  EXPECT_FLOAT_EQ(QZ_Tan(0.0f), 0.0f);
  EXPECT_NEAR(QZ_Tan(0.7853982f), 1.0f, 1e-6f);
  // The base comes first: 2 to the power 3 is 8.
  EXPECT_FLOAT_EQ(QZ_LogBase(2.0f, 8.0f), 3.0f);
  EXPECT_FLOAT_EQ(QZ_LogBase(10.0f, 1000.0f), 3.0f);
}

// Expected words computed with Python from the generator's definition.
TEST(SystemRandom, TwisterSequence) {
  QZ_TwisterState* s = QZ_TwisterCreate(5489);
  ASSERT_NE(s, nullptr);
  std::vector<uint32_t> words;
  for (int i = 0; i < 2000; ++i) words.push_back(QZ_TwisterNext(s));
  QZ_TwisterDestroy(s);
  EXPECT_EQ(words[0], 386868661u);  // standard MT19937 would give 3499211612
  EXPECT_EQ(words[1], 1437503590u);
  EXPECT_EQ(words[2], 1110257047u);
  EXPECT_EQ(words[847], 2749966752u);
  EXPECT_EQ(words[848], 3455191406u);  // after the second regeneration
  EXPECT_EQ(words[1999], 1194231712u);
  QZ_TwisterState* t = QZ_TwisterCreate(5489);
  // A second state with the same seed, made after the first was destroyed, must repeat all 2000
  // words, so the sequence depends on nothing but the seed.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(QZ_TwisterNext(t), words[i]) << i;
  QZ_TwisterDestroy(t);
  QZ_TwisterState* one = QZ_TwisterCreate(1);
  EXPECT_EQ(QZ_TwisterNext(one), 1002400039u);
  QZ_TwisterDestroy(one);
}

TEST(SystemRandom, ProviderAndFallbackFill) {
  uint32_t a[64] = {};
  // The count is in words: were it bytes, only 16 of the 64 elements would be filled and the check
  // for more than 60 non-zero words would fail.
  ASSERT_TRUE(QZ_SystemRandom(a, 64));
  int nonZero = 0;
  for (uint32_t w : a) nonZero += w != 0;
  EXPECT_GT(nonZero, 60);
  uint32_t b[64] = {};
  QZ_TwisterRandom(b, 64);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  nonZero = 0;
  for (uint32_t w : b) nonZero += w != 0;
  EXPECT_GT(nonZero, 60);

  TestHeap heap;  // no state, no words
  heap.failing = true;
  // Non-zero start values make any write visible when the generator cannot allocate its state.
  uint32_t c[4] = {1, 2, 3, 4};
  QZ_TwisterRandom(c, 4);
  EXPECT_EQ(c[0], 1u);
  EXPECT_EQ(c[3], 4u);
}

TEST(SystemRandom, GuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    uint8_t g[16];
    QZ_CreateGUID(g);
    // The version is the high half of byte 6 in the GUID layout.
    EXPECT_EQ(g[6] >> 4, 4);
    // The length is given because GUID bytes may be zero.
    seen.insert(std::string(reinterpret_cast<char*>(g), 16));
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
