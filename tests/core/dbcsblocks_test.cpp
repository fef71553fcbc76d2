// The double-byte pages' block step (64 bytes at a time, the characters'
// starts found from a mask of lead-valued bytes) against a plain byte-by-
// byte decoder written here over the page's own trail ranges: every lead
// byte with every trail byte inside long texts (trails that are themselves
// lead-valued, unmapped pairs), random byte soup with runs of lead-valued
// bytes of every length, both on unmappable bytes going on and stopping,
// and every output capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz_codepages.h"
#include "qz_cplookup.h"

namespace {

const int kPages[] = {932, 936, 949, 950};

struct Decoded {
  std::u16string units;
  int taken = 0;
  int result = 1;
};

// The page's bytes one character at a time through the trail ranges: a lead
// byte at the end is neither produced nor taken; an unmappable character
// gives the page's default unit, or ends the conversion with result 0.
Decoded PlainDecode(const QZ_CodePageTable* table, const std::string& in, int capacity, bool stop) {
  Decoded d;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t b = uint8_t(in[i]);
    const uint32_t entry = table->decode->firstLevel[b];
    uint16_t unit;
    size_t length = 1;
    if (entry & 0xFFFF) {
      if (i + 1 >= in.size()) break;
      unit = qz_cp::DecodeTrail(table->decode, entry, uint8_t(in[i + 1]));
      length = 2;
    } else {
      unit = uint16_t(entry >> 16);
    }
    if (unit == QZ_CP_UNMAPPABLE) {
      if (stop) {
        d.result = 0;
        break;
      }
      unit = table->header->defaultUnicode;
    }
    d.units += char16_t(unit);
    i += length;
    if (int(d.units.size()) == capacity) break;
  }
  d.taken = int(i);
  return d;
}

void ExpectLikePlain(int cp, const std::string& in, const char* what) {
  const QZ_CodePageTable* table = QZ_FindCodePageTable(cp);
  ASSERT_NE(table, nullptr);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
  for (bool stop : {false, true}) {
    const Decoded all = PlainDecode(table, in, 1 << 30, stop);
    int srcCount = int(in.size()), dstCount = 0;
    ASSERT_EQ(QZ_CodePageToWide(cp, src, &srcCount, nullptr, &dstCount, stop), all.result)
        << cp << " " << what;
    ASSERT_EQ(dstCount, int(all.units.size())) << cp << " " << what << ": the size pass";
    ASSERT_EQ(srcCount, all.taken) << cp << " " << what << ": the size pass";
    std::vector<int> capacities = {1, 2, 63, 64, 65, int(all.units.size()), int(all.units.size()) + 1,
                                   int(all.units.size()) + 64};
    for (int c = 3; c < int(all.units.size()); c += 7) capacities.push_back(c);
    for (int capacity : capacities) {
      if (capacity < 1) continue;
      const Decoded expected = PlainDecode(table, in, capacity, stop);
      std::vector<wchar_t> out(capacity + 1, L'\x5555');
      srcCount = int(in.size());
      dstCount = capacity;
      ASSERT_EQ(QZ_CodePageToWide(cp, src, &srcCount, out.data(), &dstCount, stop), expected.result)
          << cp << " " << what << " capacity " << capacity;
      ASSERT_EQ(dstCount, int(expected.units.size())) << cp << " " << what << " capacity " << capacity;
      ASSERT_EQ(srcCount, expected.taken) << cp << " " << what << " capacity " << capacity;
      for (int k = 0; k < dstCount; ++k)
        ASSERT_EQ(char16_t(out[k]), expected.units[k]) << cp << " " << what << " capacity " << capacity
                                                       << " unit " << k;
      for (int k = dstCount; k <= capacity; ++k)
        ASSERT_EQ(out[k], L'\x5555') << cp << " " << what << ": written past the output";
    }
  }
}

TEST(DoubleByteBlocks, EveryLeadWithEveryTrailInsideBlocks) {
  for (int cp : kPages) {
    const QZ_CodePageTable* table = QZ_FindCodePageTable(cp);
    ASSERT_NE(table, nullptr);
    for (int lead = 0; lead < 256; ++lead) {
      if (!(table->decode->firstLevel[lead] & 0xFFFF)) continue;
      // The pairs lead+trail for every trail, after 1 to 3 ASCII bytes so
      // that the pairs sit at both parities of a block.
      for (int shift = 1; shift <= 3; ++shift) {
        std::string text(shift, 'a');
        for (int trail = 0; trail < 256; ++trail) {
          text += char(lead);
          text += char(trail);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectLikePlain(cp, text, ("lead " + std::to_string(lead)).c_str()));
      }
    }
  }
}

TEST(DoubleByteBlocks, RandomBytesWithRunsOfLeadValuedBytes) {
  for (int cp : kPages) {
    const QZ_CodePageTable* table = QZ_FindCodePageTable(cp);
    ASSERT_NE(table, nullptr);
    std::vector<char> leads, others;
    for (int b = 0; b < 256; ++b) ((table->decode->firstLevel[b] & 0xFFFF) ? leads : others).push_back(char(b));
    uint32_t r = uint32_t(cp);
    for (int n = 0; n <= 300; n += 3) {
      std::string text;
      while (int(text.size()) < n) {
        r = r * 1103515245u + 12345u;
        const int pick = (r >> 24) % 8;
        if (pick < 3) {
          // A run of lead-valued bytes of 1 to 9.
          for (int k = 0; k <= int((r >> 8) % 9); ++k) text += leads[(r >> (k % 16)) % leads.size()];
        } else if (pick < 5) {
          text += others[(r >> 8) % others.size()];
        } else {
          text += 'a' + char((r >> 8) % 26);
        }
      }
      ASSERT_NO_FATAL_FAILURE(ExpectLikePlain(cp, text, ("random " + std::to_string(n)).c_str()));
    }
  }
}

}  // namespace
