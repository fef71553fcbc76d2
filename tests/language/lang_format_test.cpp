// Positional formatting and the argument check of translated formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "LangFormat.h"

namespace {

std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }

TEST(LangFormat, MarkersReorderArgumentsOfEveryKind) {
  struct Case {
    std::wstring got, want;
  };
  const Case cases[] = {
      // The string is marked 2 and the integer 1; arguments come by number.
      {W(Lang_Format(L"%s%[2] has %d%[1] pages", 12, L"Manual")), L"Manual has 12 pages"},
      {W(Lang_Format(L"%.2f%[2] / %d%[1]", 3, 2.5)), L"2.50 / 3"},
      {W(Lang_Format(L"%s%[2]=%I64d%[1]!", int64_t(1) << 40, L"big")), L"big=1099511627776!"},
      {W(Lang_Format(L"[%hs%[2]|%c%[1]]", L'x', "bytes")), L"[bytes|x]"},
      {W(Lang_Format(L"%s%[3]-%d%[1]-%s%[2]", 1, L"two", L"three")), L"three-1-two"},
      {W(Lang_Format(L"%5.1f%[2]%%%d%[1]", -7, 99.26)), L" 99.3%-7"},
      // In the order 1..m the arguments go through as they are, also widths.
      {W(Lang_Format(L"%d%[1] %s%[2]", 7, L"y")), L"7 y"},
      {W(Lang_Format(L"%*d%[1]|", 5, 42)), L"   42|"},
      // No markers: an ordinary format.
      {W(Lang_Format(L"%d-%s-%.1f", 5, L"x", 0.3)), L"5-x-0.3"},
      {W(Lang_Format(L"plain")), L"plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(LangFormat, MarkersThatAreNotRecognisedStayText) {
  struct Case {
    std::wstring got, want;
  };
  const Case cases[] = {
      {W(Lang_Format(L"%d %[1]", 5)), L"5 %[1]"},      // not directly after the letter
      {W(Lang_Format(L"%d%[x] %[", 5)), L"5%[x] %["},  // no digit after "["
      {W(Lang_Format(L"%d%[12", 5)), L"5%[12"},        // not closed
      {W(Lang_Format(L"%%[1] %d", 3)), L"%[1] 3"},      // "%%" is not a specification
      {W(Lang_Format(L"100%")), L"100%"},               // ends after a "%"
      {W(Lang_Format(L"ends %-", 1)), L"ends %-"},      // ends inside a specification
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(LangFormat, InconsistentMarkersAndRefusedFormatsGiveEmptyText) {
  const std::wstring cases[] = {
      W(Lang_Format(L"%d%[1] and %d%[3]", 1, 2)),  // numbers not 1..m
      W(Lang_Format(L"%d%[1] and %d", 1, 2)),      // a specification without a marker
      W(Lang_Format(L"%d%[1]%d%[1]", 1, 2)),       // a number twice
      W(Lang_Format(L"%d%[0]", 1)),
      W(Lang_Format(L"%d%[255]", 1)),              // above the highest number
      W(Lang_Format(L"%*d%[2] %d%[1]", 1, 2, 3)),   // a width argument in a reordered format
      W(Lang_Format(L"%d%n", 1, nullptr)),          // "%n" never writes
      W(Lang_Format(L"%n")),
      W(Lang_Format(L"")),
      W(Lang_Format(nullptr)),
  };
  for (const std::wstring& got : cases) EXPECT_EQ(got, L"");
}

TEST(LangFormat, TranslatedFormatsMustTakeTheBuiltInArguments) {
  struct Case {
    const wchar_t* translated;
    const wchar_t* builtin;
    bool match;
  };
  const Case cases[] = {
      {L"%s%[2] a %d%[1]", L"%d b %s", true},
      {L"x %d y %s", L"%d b %s", true},
      {L"%ld %x %c", L"%d %u %i", true},  // all 32-bit integers here
      {L"%hs", L"%S", true},              // both byte strings
      {L"%5.2e", L"%g", true},
      {L"%*d", L"%d %d", true},           // the width is an integer argument
      {L"no arguments", L"none here %%", true},
      {L"%s %d", L"%d %s", false},
      {L"%d", L"%d %d", false},
      {L"%f", L"%d", false},
      {L"%I64d", L"%d", false},
      {L"%s", L"%hs", false},
      {L"%p", L"%s", false},
      {L"%d%n", L"%d", false},
      {L"%d%[1] %d%[3]", L"%d %d", false},
      {nullptr, L"%d", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lang_FormatArgsMatch(c.translated, c.builtin), c.match)
        << (c.translated ? c.translated : L"(null)") << " / " << c.builtin;
}

}  // namespace
