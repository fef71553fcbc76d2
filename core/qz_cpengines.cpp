// The conversion engines: table code pages, UTF-8 and UTF-16LE/BE to and from
// UTF-16, the UTF-8 check and the unit swap/copy helpers.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "qz_codepages.h"
#include "qz_cplookup.h"

using qz_cp::DecodeTrail;
using qz_cp::EncodeUnit;

namespace {

inline wchar_t Swapped(wchar_t u) {
  const uint16_t v = static_cast<uint16_t>(u);
  return static_cast<wchar_t>(static_cast<uint16_t>(v << 8 | v >> 8));
}

int UnitCount(const wchar_t* units, int count) {
  if (count >= 0 || !units) return count < 0 ? 0 : count;
  int n = 0;
  while (units[n]) ++n;
  return n;
}

// The ASCII run from p on (p < limit, *p below 0x80) up to the first byte of
// 0x80 or more or limit, widened to dst when dst is not null; the end of the
// run. 16 bytes at a time with SSE2 (always present on x64) while they are all
// ASCII; the plain loop finishes.
inline const uint8_t* WidenAscii(const uint8_t* p, const uint8_t* limit, wchar_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  while (limit - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int high = _mm_movemask_epi8(v);
    if (high != 0) {
      const int run = __builtin_ctz(static_cast<unsigned>(high));
      if (dst)
        for (int k = 0; k < run; ++k) dst[k] = static_cast<wchar_t>(p[k]);
      return p + run;
    }
    if (dst) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
      dst += 16;
    }
    p += 16;
  }
  for (; p < limit && *p < 0x80; ++p)
    if (dst) *dst++ = static_cast<wchar_t>(*p);
  return p;
}

// The number of leading units of src[0..n) below 0x80, narrowed to dst when
// dst is not null. Short runs (common in mixed text) end within the first 8
// units, taken one by one; longer ones go on 8 units at a time with SSE2.
inline int NarrowAscii(const wchar_t* src, int n, uint8_t* dst) {
  int i = 0;
  for (; i < n && i < 8; ++i) {
    const uint16_t u = static_cast<uint16_t>(src[i]);
    if (u >= 0x80) return i;
    if (dst) dst[i] = static_cast<uint8_t>(u);
  }
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero));
    if (ascii != 0xFFFF) {
      const int run = __builtin_ctz(static_cast<unsigned>(~ascii)) / 2;
      if (dst)
        for (int k = 0; k < run; ++k) dst[i + k] = static_cast<uint8_t>(src[i + k]);
      return i + run;
    }
    if (dst) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(v, v));
  }
  for (; i < n && static_cast<uint16_t>(src[i]) < 0x80; ++i)
    if (dst) dst[i] = static_cast<uint8_t>(src[i]);
  return i;
}

// The UTF-16 units of the characters of one to three bytes that begin in the
// first 61 bytes of the 64 at p, as the byte-by-byte path decodes them (it
// takes overlong forms and surrogates as they come): the bytes taken, each
// unit written to dst[0..) when dst is not null and counted in *units. The
// characters' starts come from one mask of the block's continuation bytes,
// so that finding the next character does not wait on decoding this one; a
// character the mask does not bear out (a stray continuation or one missing,
// a lead from 0xF0 on) ends the block there, for the byte-by-byte path.
template <bool kWrite>
inline int DecodeShortUtf8Block(const uint8_t* p, wchar_t* dst, int* units) {
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i tail = _mm_set1_epi8(static_cast<char>(0x80));
  uint64_t continuation = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    continuation |= static_cast<uint64_t>(static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), tail))))
                    << (16 * k);
  }
  uint64_t starts = ~continuation;
  int at = 0, out = 0;
  if (!(starts & 1)) {
    *units = 0;
    return 0;
  }
  starts &= starts - 1;
  do {
    // The next start; bit 63 stands in when none is left, which is sound:
    // the character then ends at or before byte 62, all continuations.
    const int next = __builtin_ctzll(starts | uint64_t(1) << 63);
    uint32_t w;
    std::memcpy(&w, p + at, 4);
    const uint32_t b0 = w & 0xFF;
    // The length by carries of the lead byte: 1, 2 from 0xC0, 3 from 0xE0,
    // and past any distance to the next start from 0xF0 on.
    const int length = static_cast<int>(1 + ((b0 + 0x40) >> 8) + ((b0 + 0x20) >> 8) +
                                        (((b0 + 0x10) >> 8) << 6));
    if (next - at != length) break;
    // The character's bytes right-aligned in a big-endian word: a lead of
    // 1, 2 or 3 bytes then keeps 7, 5 or 4 payload bits under the masks.
    const uint32_t v = (__builtin_bswap32(w) >> 8) >> (24 - 8 * length);
    const uint32_t unit = (v >> 4 & 0xF000) | (v >> 2 & 0x0FC0) | (v & 0x7F);
    if (kWrite) dst[out] = static_cast<wchar_t>(unit);
    ++out;
    at = next;
    starts &= starts - 1;
  } while (at < 61);
  *units = out;
  return at;
}

// The 1 to 3 UTF-8 bytes the engine writes for a unit (a surrogate takes 3
// like any unit from U+0800 on) by the unit's top ten bits: the bytes without
// the last six bits of the unit, and the length in the top byte. Made by the
// compiler, so that it is there for conversions during static set-up too.
struct Utf8Prefixes {
  uint32_t entry[1024] = {};
  constexpr Utf8Prefixes() {
    for (uint32_t top = 0; top < 1024; ++top) {
      const uint32_t u = top << 6;
      if (u < 0x80)
        entry[top] = 1u << 24 | u;
      else if (u < 0x800)
        entry[top] = 2u << 24 | 0x80u << 8 | (0xC0 | u >> 6);
      else
        entry[top] = 3u << 24 | 0x80u << 16 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0xE0 | u >> 12);
    }
  }
};
constexpr Utf8Prefixes g_utf8Prefixes;

// A unit's UTF-8 bytes in the low bytes of the result, and their number.
inline uint32_t EncodeShortUtf8(uint32_t u, int* length) {
  const uint32_t e = g_utf8Prefixes.entry[u >> 6];
  const uint32_t len = e >> 24;
  *length = static_cast<int>(len);
  return (e & 0xFFFFFF) | (u & 0x3F) << (8 * (len - 1));
}

int Utf16ToWide(bool swap, const uint8_t* src, int* srcCount, wchar_t* dst, int* dstCount) {
  int n = *srcCount / 2;
  if (dst && *dstCount > 0 && n > *dstCount) n = *dstCount;
  if (dst && *dstCount > 0) {
    for (int i = 0; i < n; ++i) {
      const uint8_t a = src[2 * i], b = src[2 * i + 1];
      dst[i] = static_cast<wchar_t>(swap ? (a << 8 | b) : (b << 8 | a));
    }
  }
  *srcCount = 2 * n;
  *dstCount = n;
  return 1;
}

int WideToUtf16(bool swap, const wchar_t* src, int* srcCount, uint8_t* dst, int* dstCount) {
  int n = *srcCount;
  if (dst && *dstCount > 0 && n > *dstCount / 2) n = *dstCount / 2;
  if (dst && *dstCount > 0) {
    for (int i = 0; i < n; ++i) {
      const uint16_t u = static_cast<uint16_t>(src[i]);
      dst[2 * i] = static_cast<uint8_t>(swap ? u >> 8 : u);
      dst[2 * i + 1] = static_cast<uint8_t>(swap ? u : u >> 8);
    }
  }
  *srcCount = n;
  *dstCount = 2 * n;
  return 1;
}

// Flat decode rows of the double-byte tables: unit = rows[lead * 256 + trail],
// the value DecodeTrail gives; a byte that is no lead has its own unit all
// along its row, so that rows[b0 * 256 + b1] is the unit of the character at
// b0 whatever it is. With them, when the page's lead bytes form at most two
// ranges, the ranges for the block step. Made once per table on first use
// (128 KiB) and kept for the life of the process. Concurrent first uses may
// each build one; the first to publish it wins.
struct FlatTable {
  uint16_t rows[65536];
  bool ranged;        // the lead bytes are [low[0], high[0]] and [low[1], high[1]]
  uint8_t low[2], high[2];
};
struct FlatSlot {
  std::atomic<const QZ_CodePageTable*> table{nullptr};
  std::atomic<FlatTable*> flat{nullptr};
};
FlatSlot g_flatTables[8];

FlatTable* BuildFlatTable(const QZ_CodePageDecodeTable* decode) {
  FlatTable* flat = static_cast<FlatTable*>(std::malloc(sizeof(FlatTable)));
  if (!flat) return nullptr;
  int runs = 0;
  flat->ranged = true;
  for (uint32_t lead = 0; lead < 256; ++lead) {
    const uint32_t entry = decode->firstLevel[lead];
    const bool isLead = (entry & 0xFFFF) != 0;
    for (uint32_t trail = 0; trail < 256; ++trail)
      flat->rows[lead * 256 + trail] =
          isLead ? DecodeTrail(decode, entry, static_cast<uint8_t>(trail))
                 : static_cast<uint16_t>(entry >> 16);
    if (!isLead) continue;
    const bool continues = lead > 0 && (decode->firstLevel[lead - 1] & 0xFFFF);
    if (!continues) {
      if (runs == 2) flat->ranged = false;
      if (runs < 2) flat->low[runs++] = static_cast<uint8_t>(lead);
    }
    if (runs <= 2) flat->high[runs - 1] = static_cast<uint8_t>(lead);
  }
  // A page with a single range repeats it.
  if (runs == 0) flat->ranged = false;
  if (runs == 1) flat->low[1] = flat->low[0], flat->high[1] = flat->high[0];
  return flat;
}

// The flat table of a double-byte table, or null (no memory, or more tables
// than slots): the caller then decodes through the trail ranges.
const FlatTable* FlatTableOf(const QZ_CodePageTable* table) {
  for (FlatSlot& slot : g_flatTables) {
    const QZ_CodePageTable* owner = slot.table.load(std::memory_order_acquire);
    if (owner == nullptr) {
      const QZ_CodePageTable* expected = nullptr;
      if (!slot.table.compare_exchange_strong(expected, table, std::memory_order_acq_rel) &&
          expected != table)
        continue;  // another table took the slot meanwhile
      owner = table;
    }
    if (owner != table) continue;
    if (FlatTable* flat = slot.flat.load(std::memory_order_acquire)) return flat;
    FlatTable* built = BuildFlatTable(table->decode);
    if (!built) return nullptr;
    FlatTable* none = nullptr;
    if (slot.flat.compare_exchange_strong(none, built, std::memory_order_acq_rel)) return built;
    std::free(built);
    return none;
  }
  return nullptr;
}

// The characters of a double-byte page that begin in the first 63 bytes of
// the 64 at p, for a page whose lead bytes form flat->low/high: the bytes
// taken, the units written to dst[0..) when kWrite and counted in *units. A
// byte is a trail exactly when an odd number of lead-valued bytes runs up to
// it from the last byte that is none, so the characters' starts come from a
// mask of lead-valued bytes by one carry (a sequence of leads starting on an
// odd bit is made to start on an even one), not byte by byte. An
// unmappable character ends the block there, for the plain path.
template <bool kWrite>
int DecodeDoubleByteBlock(const FlatTable* flat, const uint8_t* p, wchar_t* dst, int* units) {
  const __m128i low0 = _mm_set1_epi8(static_cast<char>(flat->low[0]));
  const __m128i span0 = _mm_set1_epi8(static_cast<char>(flat->high[0] - flat->low[0]));
  const __m128i low1 = _mm_set1_epi8(static_cast<char>(flat->low[1]));
  const __m128i span1 = _mm_set1_epi8(static_cast<char>(flat->high[1] - flat->low[1]));
  uint64_t leads = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // b - low at most span, unsigned: the minimum leaves it unchanged.
    const __m128i d0 = _mm_sub_epi8(v, low0), d1 = _mm_sub_epi8(v, low1);
    const __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(d0, span0), d0);
    const __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(d1, span1), d1);
    leads |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(in0, in1))))
             << (16 * k);
  }
  const uint64_t evenBits = 0x5555555555555555ull;
  const uint64_t followsLead = leads << 1;
  const uint64_t oddStarts = leads & ~evenBits & ~followsLead;
  const uint64_t evenStarting = oddStarts + leads;  // a carry out of bit 63 is not needed
  const uint64_t trails = (evenBits ^ (evenStarting << 1)) & followsLead;
  uint64_t starts = ~trails & ~(uint64_t(1) << 63);
  int at = 0, out = 0;
  while (starts) {
    const int k = __builtin_ctzll(starts);
    const uint16_t unit = flat->rows[p[k] << 8 | p[k + 1]];
    if (unit == QZ_CP_UNMAPPABLE) break;
    if (kWrite) dst[out] = static_cast<wchar_t>(unit);
    ++out;
    at = k + 1 + static_cast<int>(leads >> k & 1);
    starts &= starts - 1;
  }
  *units = out;
  return at;
}

}  // namespace

const uint16_t* QZ_CodePageFlatRows(int codePage) {
  const QZ_CodePageTable* t = QZ_FindCodePageTable(codePage);
  const FlatTable* flat = t && t->decode->ranges ? FlatTableOf(t) : nullptr;
  return flat ? flat->rows : nullptr;
}

namespace {

// Table code page to UTF-16. *srcCount >= 1, src not null.
int TableToWide(const QZ_CodePageTable* table, const uint8_t* src, int* srcCount, wchar_t* dst,
                int* dstCount, bool stop) {
  const uint32_t* firstLevel = table->decode->firstLevel;
  const uint16_t defaultUnit = table->header->defaultUnicode;
  const bool writing = dst && *dstCount > 0;
  const int capacity = writing ? *dstCount : 0;
  const int n = *srcCount;
  const FlatTable* flat = table->decode->ranges ? FlatTableOf(table) : nullptr;
  const uint16_t* rows = flat ? flat->rows : nullptr;
  int i = 0, out = 0;
  int result = 1;
  while (i < n) {
    // Away from both ends: the characters of 64 bytes at a time.
    if (flat && flat->ranged) {
      while (n - i >= 64 && (!writing || capacity - out >= 64)) {
        int units;
        const int taken = writing ? DecodeDoubleByteBlock<true>(flat, src + i, dst + out, &units)
                                  : DecodeDoubleByteBlock<false>(flat, src + i, nullptr, &units);
        i += taken;
        out += units;
        if (taken == 0) break;
      }
      if (i >= n) break;
    }
    const uint32_t entry = firstLevel[src[i]];
    uint16_t unit;
    int length = 1;
    if (entry & 0xFFFF) {
      if (i + 1 >= n) break;  // a lead byte at the end: neither produced nor consumed
      unit = rows ? rows[src[i] << 8 | src[i + 1]] : DecodeTrail(table->decode, entry, src[i + 1]);
      length = 2;
    } else {
      unit = static_cast<uint16_t>(entry >> 16);
    }
    if (unit == QZ_CP_UNMAPPABLE) {
      if (stop) {
        result = 0;
        break;
      }
      unit = defaultUnit;
    }
    if (writing) dst[out] = static_cast<wchar_t>(unit);
    ++out;
    i += length;
    if (writing && out == capacity) break;
  }
  *srcCount = i;
  *dstCount = out;
  return result;
}

int WideToTable(const QZ_CodePageTable* table, const wchar_t* src, int* srcCount, uint8_t* dst,
                int* dstCount, bool stop) {
  const QZ_CodePageHeader* h = table->header;
  const bool writing = dst && *dstCount > 0;
  const int capacity = writing ? *dstCount : 0;
  const int n = *srcCount;
  int i = 0, out = 0;
  int result = 1;
  for (; i < n; ++i) {
    const uint16_t u = static_cast<uint16_t>(src[i]);
    uint16_t code = QZ_CP_UNMAPPABLE;
    if (u >= h->minUnicode && u <= h->maxUnicode) code = EncodeUnit(table->encode, u);
    if (code == QZ_CP_UNMAPPABLE) {
      if (stop) {
        result = 0;
        break;
      }
      code = h->defaultCode;
    }
    const int bytes = code > 0xFF ? 2 : 1;
    if (writing) {
      if (out + bytes > capacity) break;
      if (bytes == 2) dst[out++] = static_cast<uint8_t>(code >> 8);
      dst[out++] = static_cast<uint8_t>(code);
      if (out == capacity) {
        ++i;
        break;
      }
    } else {
      out += bytes;
    }
  }
  *srcCount = i;
  *dstCount = out;
  return result;
}

// What both engines share: the count checks and the choice of converter.
template <class In, class Out>
int Convert(int codePage, const In* src, int* srcCount, Out* dst, int* dstCount, bool stop,
            int (*utf8)(const In*, int*, Out*, int*),
            int (*utf16)(bool, const In*, int*, Out*, int*),
            int (*table)(const QZ_CodePageTable*, const In*, int*, Out*, int*, bool)) {
  if (!srcCount || !dstCount) return -1;
  if (*srcCount < 1 || !src) {
    *srcCount = 0;
    *dstCount = 0;
    return 1;
  }
  if (codePage == QZ_CP_UTF8) return utf8(src, srcCount, dst, dstCount);
  if (codePage == QZ_CP_UTF16LE || codePage == QZ_CP_UTF16BE)
    return utf16(codePage == QZ_CP_UTF16BE, src, srcCount, dst, dstCount);
  const QZ_CodePageTable* t = QZ_FindCodePageTable(codePage);
  if (!t) {
    *srcCount = 0;
    *dstCount = 0;
    return -1;
  }
  return table(t, src, srcCount, dst, dstCount, stop);
}

}  // namespace

int QZ_CodePageToWide(int codePage, const uint8_t* src, int* srcCount, wchar_t* dst, int* dstCount,
                      bool stopOnUnmappable) {
  return Convert(codePage, src, srcCount, dst, dstCount, stopOnUnmappable, QZ_UTF8ToWide,
                 Utf16ToWide, TableToWide);
}

int QZ_WideToCodePage(int codePage, const wchar_t* src, int* srcCount, uint8_t* dst, int* dstCount,
                      bool stopOnUnmappable) {
  return Convert(codePage, src, srcCount, dst, dstCount, stopOnUnmappable, QZ_WideToUTF8,
                 WideToUtf16, WideToTable);
}

int QZ_UTF8ToWide(const uint8_t* src, int* srcCount, wchar_t* dst, int* dstCount) {
  if (!srcCount || !dstCount) return -1;
  if (*srcCount < 1 || !src) {
    *srcCount = 0;
    *dstCount = 0;
    return 1;
  }
  const bool writing = dst && *dstCount > 0;
  // A size pass never runs out of room.
  const int capacity = writing ? *dstCount : INT32_MAX;
  const uint8_t* p = src;
  const uint8_t* const end = src + *srcCount;
  int consumed = 0, out = 0;
  int pending = 0, seqLength = 0;
  uint32_t value = 0;
  while (p < end && out < capacity) {
    // Away from both ends and with no sequence pending: 16 ASCII bytes at a
    // time, else the short characters that begin in the next 61 bytes.
    while (pending == 0 && end - p >= 64 && capacity - out >= 64) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int taken, units;
      if (_mm_movemask_epi8(v) == 0) {
        if (writing) {
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out + 8), _mm_unpackhi_epi8(v, zero));
        }
        taken = units = 16;
      } else {
        taken = writing ? DecodeShortUtf8Block<true>(p, dst + out, &units)
                        : DecodeShortUtf8Block<false>(p, nullptr, &units);
        if (taken == 0) break;
      }
      p += taken;
      out += units;
      consumed += taken;
    }
    if (p >= end || out >= capacity) break;
    const uint8_t b = *p;
    if (b < 0x80) {  // a run of ASCII; a pending sequence is dropped
      pending = 0;
      const uint8_t* limit = end - p > capacity - out ? p + (capacity - out) : end;
      const uint8_t* q = WidenAscii(p, limit, writing ? dst + out : nullptr);
      const int run = static_cast<int>(q - p);
      out += run;
      consumed += run;
      p = q;
      continue;
    }
    if (pending == 0 && b >= 0xC0 && b < 0xF0) {
      // Whole two- and three-byte sequences at once: the same result as the
      // byte-by-byte path below, without its state.
      if (b < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        if (writing) dst[out] = static_cast<wchar_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
        ++out;
        consumed += 2;
        p += 2;
        continue;
      }
      if (b >= 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        if (writing)
          dst[out] = static_cast<wchar_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        ++out;
        consumed += 3;
        p += 3;
        continue;
      }
    }
    if (b <= 0xBF) {
      if (pending == 0) break;  // a stray continuation byte ends the conversion
      value = value << 6 | (b & 0x3F);
      ++p;
      if (--pending > 0) continue;
      const int units = value < 0x10000 ? 1 : value <= 0x10FFFF ? 2 : 0;
      if (units == 0) continue;  // beyond U+10FFFF: nothing, and not counted
      if (out + units > capacity) break;
      if (writing) {
        if (units == 1) {
          dst[out] = static_cast<wchar_t>(value);
        } else {
          dst[out] = static_cast<wchar_t>(0xD800 | ((value - 0x10000) >> 10));
          dst[out + 1] = static_cast<wchar_t>(0xDC00 | (value & 0x3FF));
        }
      }
      out += units;
      consumed += seqLength;
      continue;
    }
    if (b >= 0xFE) break;
    // A lead byte: 2 to 6 bytes; a pending sequence is dropped.
    if (b < 0xE0) {
      seqLength = 2, value = b & 0x1F;
    } else if (b < 0xF0) {
      seqLength = 3, value = b & 0x0F;
    } else if (b < 0xF8) {
      seqLength = 4, value = b & 0x07;
    } else if (b < 0xFC) {
      seqLength = 5, value = b & 0x03;
    } else {
      seqLength = 6, value = b & 0x01;
    }
    pending = seqLength - 1;
    ++p;
  }
  *srcCount = consumed;
  *dstCount = out;
  return 1;
}

int QZ_WideToUTF8(const wchar_t* src, int* srcCount, uint8_t* dst, int* dstCount) {
  if (!srcCount || !dstCount) return -1;
  if (*srcCount < 1 || !src) {
    *srcCount = 0;
    *dstCount = 0;
    return 1;
  }
  const bool writing = dst && *dstCount > 0;
  const int capacity = writing ? *dstCount : 0;
  const int n = *srcCount;
  int i = 0, out = 0;
  for (; i < n; ++i) {
    // Away from both ends: 8 ASCII units at a time, else one unit without
    // branching on its kind. A unit's store is 4 bytes wide; the bytes past
    // its own are written over by the next units, which the loop's bounds
    // keep in the text and in the room (3 more units of at most 3 bytes).
    while (n - i >= 8 && (!writing || capacity - out >= 12)) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        if (writing) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + out), _mm_packus_epi16(v, v));
        i += 8;
        out += 8;
        continue;
      }
      int length;
      const uint32_t bytes = EncodeShortUtf8(static_cast<uint16_t>(src[i]), &length);
      if (writing) std::memcpy(dst + out, &bytes, 4);
      ++i;
      out += length;
    }
    if (i >= n) break;
    const uint16_t u = static_cast<uint16_t>(src[i]);
    if (u < 0x80) {  // an ASCII run, as far as it goes and fits
      const int room = writing ? capacity - out : n - i;
      const int run = NarrowAscii(src + i, n - i < room ? n - i : room,
                                  writing ? dst + out : nullptr);
      if (run == 0) break;  // no room left
      out += run;
      i += run - 1;
      continue;
    }
    const int bytes = u < 0x800 ? 2 : 3;
    if (!writing) {
      out += bytes;
      continue;
    }
    if (out + bytes > capacity) break;
    if (bytes == 2) {
      dst[out] = static_cast<uint8_t>(0xC0 | u >> 6);
      dst[out + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else {
      dst[out] = static_cast<uint8_t>(0xE0 | u >> 12);
      dst[out + 1] = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
      dst[out + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    }
    out += bytes;
  }
  *srcCount = i;
  *dstCount = out;
  return 1;
}

bool QZ_CheckUTF8(const uint8_t* data, int* length) {
  if (!length) return false;
  if (*length < 1) return true;
  const int n = *length;
  *length = 0;
  if (!data) return false;
  int pending = 0, mark = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    if (pending > 0) {
      if ((b & 0xC0) != 0x80) return false;
      if (--pending == 0) {
        *length += i + 1 - mark;
        mark = i + 1;
      }
    } else if (b < 0x80) {
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      pending = 1;
    } else if ((b & 0xF0) == 0xE0) {
      pending = 2;
    } else if ((b & 0xF8) == 0xF0) {
      pending = 3;
    } else if ((b & 0xFC) == 0xF8) {
      pending = 4;
    } else if ((b & 0xFE) == 0xFC) {
      pending = 5;
    } else {
      return false;
    }
  }
  return true;
}

void QZ_SwapUnits(wchar_t* units, int count) {
  count = UnitCount(units, count);
  for (int i = 0; i < count; ++i) units[i] = Swapped(units[i]);
}

void QZ_SwapUnitsCopy(const wchar_t* src, wchar_t* dst, int count) {
  if (!dst) return;
  count = UnitCount(src, count);
  for (int i = 0; i < count; ++i) dst[i] = Swapped(src[i]);
}

void QZ_CopyUnits(const wchar_t* src, wchar_t* dst, int count) {
  if (!src || !dst || count <= 0) return;
  std::memmove(dst, src, static_cast<size_t>(count) * sizeof(wchar_t));
}
