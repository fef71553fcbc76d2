// The UTF-8 engines' block steps (64-byte blocks of short characters found
// from a mask of continuation bytes; units encoded without branching, stored
// 4 bytes wide) against plain one-by-one converters written here from the
// engines' rules, on texts long enough for several blocks: mixed characters
// of every length with one odd piece (a stray continuation, a cut sequence,
// a 4- to 6-byte sequence, a lone surrogate, 0xFE) at every position, so
// that it falls on both sides of each block boundary; every output capacity,
// with nothing written past the output.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "qz_codepages.h"

namespace {

// UTF-8 to UTF-16 one byte at a time, by the engine's rules: ASCII ends a
// pending sequence; a continuation byte with none pending, or 0xFE/0xFF,
// ends the conversion; a new lead drops a pending sequence; a value past
// U+10FFFF gives nothing and its bytes are not counted as taken; a
// character that does not fit ends the conversion.
int PlainUtf8ToWide(const std::string& in, int capacity, std::u16string* out) {
  out->clear();
  int consumed = 0, pending = 0, length = 0;
  uint32_t value = 0;
  for (size_t i = 0; i < in.size() && int(out->size()) < capacity; ++i) {
    const uint8_t b = uint8_t(in[i]);
    if (b < 0x80) {
      pending = 0;
      out->push_back(char16_t(b));
      consumed += 1;
    } else if (b <= 0xBF) {
      if (pending == 0) break;
      value = value << 6 | (b & 0x3F);
      if (--pending > 0) continue;
      const int units = value < 0x10000 ? 1 : value <= 0x10FFFF ? 2 : 0;
      if (units == 0) continue;
      if (int(out->size()) + units > capacity) break;
      if (units == 1) {
        out->push_back(char16_t(value));
      } else {
        out->push_back(char16_t(0xD800 | ((value - 0x10000) >> 10)));
        out->push_back(char16_t(0xDC00 | (value & 0x3FF)));
      }
      consumed += length;
    } else if (b >= 0xFE) {
      break;
    } else {
      length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
      value = b & (0x7F >> length);
      pending = length - 1;
    }
  }
  return consumed;
}

// UTF-16 to UTF-8 one unit at a time: 1, 2 or 3 bytes by the unit alone (a
// surrogate takes 3), as many whole units as fit.
int PlainWideToUtf8(const std::u16string& in, int capacity, std::string* out) {
  out->clear();
  int taken = 0;
  for (char16_t c : in) {
    const uint32_t u = c;
    std::string bytes;
    if (u < 0x80) {
      bytes += char(u);
    } else if (u < 0x800) {
      bytes += char(0xC0 | u >> 6);
      bytes += char(0x80 | (u & 0x3F));
    } else {
      bytes += char(0xE0 | u >> 12);
      bytes += char(0x80 | (u >> 6 & 0x3F));
      bytes += char(0x80 | (u & 0x3F));
    }
    if (int(out->size() + bytes.size()) > capacity) break;
    *out += bytes;
    ++taken;
  }
  return taken;
}

// A mixed text of about `bytes` UTF-8 bytes: ASCII, 2- and 3-byte characters
// in an order that repeats rarely, overlong forms and surrogates among them.
std::string MixedUtf8(int bytes, int seed) {
  static const char* const kPieces[] = {"a", "Z", " ", "\xC3\xA9", "\xCE\xA9", "\xE4\xB8\xAD",
                                        "\xE2\x82\xAC", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBF",
                                        "q", "\x7F"};
  std::string s;
  uint32_t r = uint32_t(seed) * 2654435761u + 1;
  while (int(s.size()) < bytes) {
    r = r * 1103515245u + 12345u;
    s += kPieces[(r >> 16) % (sizeof kPieces / sizeof kPieces[0])];
  }
  return s;
}

const char* const kOddPieces[] = {
    "\x80",                  // a stray continuation
    "\xC3",                  // a 2-byte lead cut short
    "\xE4\xB8",              // a 3-byte lead cut short
    "\xF0\x9F\x98\x80",      // 4 bytes: two units
    "\xF4\x90\x80\x80",      // past U+10FFFF: nothing
    "\xF8\x88\x80\x80\x80",  // 5 bytes
    "\xFC\x84\x80\x80\x80\x80",
    "\xFE",
    "\xC3\xA9\xA9",  // a continuation too many
};

// Every capacity from 1 to one past the whole output, then the output with
// room to spare: the block steps are taken only with room for their widest.
std::vector<int> Capacities(int whole, std::initializer_list<int> spares) {
  std::vector<int> capacities;
  for (int capacity = 1; capacity <= whole + 1; ++capacity) capacities.push_back(capacity);
  for (int spare : spares) capacities.push_back(whole + spare);
  return capacities;
}

void ExpectUtf8ToWideLikePlain(const std::string& in, const char* what) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
  std::u16string all;
  const int allTaken = PlainUtf8ToWide(in, 1 << 30, &all);
  int srcCount = int(in.size()), dstCount = 0;
  ASSERT_EQ(QZ_UTF8ToWide(src, &srcCount, nullptr, &dstCount), 1);
  ASSERT_EQ(dstCount, int(all.size())) << what << ": the size pass";
  ASSERT_EQ(srcCount, allTaken) << what << ": the size pass";
  for (int capacity : Capacities(int(all.size()), {63, 64, 65, 200})) {
    std::u16string expected;
    const int taken = PlainUtf8ToWide(in, capacity, &expected);
    std::vector<wchar_t> out(capacity + 1, L'\x5555');
    srcCount = int(in.size());
    dstCount = capacity;
    QZ_UTF8ToWide(src, &srcCount, out.data(), &dstCount);
    ASSERT_EQ(dstCount, int(expected.size())) << what << " capacity " << capacity;
    ASSERT_EQ(srcCount, taken) << what << " capacity " << capacity;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin(),
                           [](char16_t a, wchar_t b) { return a == char16_t(b); }))
        << what << " capacity " << capacity;
    for (int k = dstCount; k <= capacity; ++k)
      ASSERT_EQ(out[k], L'\x5555') << what << " capacity " << capacity << ": written past the output";
  }
}

TEST(Utf8Blocks, Utf8ToWideMatchesThePlainPathWithAnOddPieceAnywhere) {
  for (int seed = 0; seed < 3; ++seed) {
    const std::string text = MixedUtf8(200, seed);
    ExpectUtf8ToWideLikePlain(text, "mixed");
    for (const char* odd : kOddPieces) {
      for (size_t at = 0; at <= text.size(); ++at) {
        std::string s = text;
        s.insert(at, odd);
        ASSERT_NO_FATAL_FAILURE(
            ExpectUtf8ToWideLikePlain(s, ("odd piece at " + std::to_string(at)).c_str()));
      }
    }
  }
}

TEST(Utf8Blocks, Utf8ToWideBlocksOfEveryLength) {
  // Lengths around the block of 64 and twice it, ASCII runs of 16 among them.
  for (int n = 0; n <= 140; ++n) {
    SCOPED_TRACE(n);
    ExpectUtf8ToWideLikePlain(MixedUtf8(n, n).substr(0, n), "cut anywhere");
    ExpectUtf8ToWideLikePlain(std::string(n, 'x') + MixedUtf8(80, n), "after an ASCII run");
  }
}

std::u16string MixedWide(int units, int seed) {
  static const char16_t kUnits[] = {u'a', u' ', u'\x7F', u'\x80', u'\xE9', u'\x7FF', u'\x800',
                                    u'\x4E2D', u'\xD83D', u'\xDE00', u'\xFFFF', u'z'};
  std::u16string s;
  uint32_t r = uint32_t(seed) * 2654435761u + 7;
  for (int i = 0; i < units; ++i) {
    r = r * 1103515245u + 12345u;
    // Runs of ASCII now and then, for the 8-unit step.
    s += (r >> 28) < 3 ? std::u16string(8 + (r >> 8) % 9, u'k')
                       : std::u16string(1, kUnits[(r >> 16) % (sizeof kUnits / sizeof kUnits[0])]);
  }
  return s.substr(0, units);
}

TEST(Utf8Blocks, WideToUtf8MatchesThePlainPathAtEveryLengthAndCapacity) {
  for (int n = 0; n <= 160; ++n) {
    const std::u16string w = MixedWide(n, n);
    std::vector<wchar_t> src(w.begin(), w.end());
    std::string all;
    PlainWideToUtf8(w, 1 << 30, &all);
    int srcCount = n, dstCount = 0;
    ASSERT_EQ(QZ_WideToUTF8(src.data(), &srcCount, nullptr, &dstCount), 1);
    ASSERT_EQ(dstCount, int(all.size())) << n;
    for (int capacity : Capacities(int(all.size()), {11, 12, 13, 40})) {
      std::string expected;
      const int taken = PlainWideToUtf8(w, capacity, &expected);
      std::vector<uint8_t> out(capacity + 1, 0x55);
      srcCount = n;
      dstCount = capacity;
      QZ_WideToUTF8(src.data(), &srcCount, out.data(), &dstCount);
      ASSERT_EQ(srcCount, taken) << n << " capacity " << capacity;
      ASSERT_EQ(dstCount, int(expected.size())) << n << " capacity " << capacity;
      ASSERT_EQ(std::string(out.begin(), out.begin() + dstCount), expected) << n << " capacity " << capacity;
      for (int k = dstCount; k <= capacity; ++k)
        ASSERT_EQ(out[k], 0x55) << n << " capacity " << capacity << ": written past the output";
    }
  }
}

}  // namespace
