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
// the value DecodeTrail gives, made once per table on first use (128 KiB) and
// kept for the life of the process. Concurrent first uses may each build
// one; the first to publish it wins.
struct FlatRows {
  std::atomic<const QZ_CodePageTable*> table{nullptr};
  std::atomic<uint16_t*> rows{nullptr};
};
FlatRows g_flatRows[8];

uint16_t* BuildFlatRows(const QZ_CodePageDecodeTable* decode) {
  uint16_t* rows = static_cast<uint16_t*>(std::malloc(65536 * sizeof(uint16_t)));
  if (!rows) return nullptr;
  for (uint32_t lead = 0; lead < 256; ++lead) {
    const uint32_t entry = decode->firstLevel[lead];
    for (uint32_t trail = 0; trail < 256; ++trail)
      rows[lead * 256 + trail] = (entry & 0xFFFF)
                                     ? DecodeTrail(decode, entry, static_cast<uint8_t>(trail))
                                     : QZ_CP_UNMAPPABLE;
  }
  return rows;
}

// The flat rows of a double-byte table, or null (no memory, or more tables
// than slots): the caller then decodes through the trail ranges.
const uint16_t* FlatRowsOf(const QZ_CodePageTable* table) {
  for (FlatRows& slot : g_flatRows) {
    const QZ_CodePageTable* owner = slot.table.load(std::memory_order_acquire);
    if (owner == nullptr) {
      const QZ_CodePageTable* expected = nullptr;
      if (!slot.table.compare_exchange_strong(expected, table, std::memory_order_acq_rel) &&
          expected != table)
        continue;  // another table took the slot meanwhile
      owner = table;
    }
    if (owner != table) continue;
    if (uint16_t* rows = slot.rows.load(std::memory_order_acquire)) return rows;
    uint16_t* built = BuildFlatRows(table->decode);
    if (!built) return nullptr;
    uint16_t* none = nullptr;
    if (slot.rows.compare_exchange_strong(none, built, std::memory_order_acq_rel)) return built;
    std::free(built);
    return none;
  }
  return nullptr;
}

}  // namespace

const uint16_t* QZ_CodePageFlatRows(int codePage) {
  const QZ_CodePageTable* t = QZ_FindCodePageTable(codePage);
  return t && t->decode->ranges ? FlatRowsOf(t) : nullptr;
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
  const uint16_t* rows = table->decode->ranges ? FlatRowsOf(table) : nullptr;
  int i = 0, out = 0;
  int result = 1;
  while (i < n) {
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
