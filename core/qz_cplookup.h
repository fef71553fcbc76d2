// Internal to the code-page sources: the two table lookups that the engines
// and the code-page objects share. Not part of the library's interface.
#ifndef QZ_CPLOOKUP_H
#define QZ_CPLOOKUP_H

#include <cstdint>

#include "qz_codepages.h"

namespace qz_cp {

inline uint16_t ReadU16(const uint8_t* data, uint32_t offset) {
  return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

// The value at distance d into a range of the given kind; 0xFEFF for kind 3.
inline uint16_t RangeValue(const uint8_t* data, uint32_t kind, uint32_t offset, uint32_t d) {
  if (kind == QZ_CPRANGE_TABLE) return ReadU16(data, offset + 2 * d);  // the common kind first
  if (kind == QZ_CPRANGE_RUN) return static_cast<uint16_t>(ReadU16(data, offset) + d);
  if (kind == QZ_CPRANGE_BYTES)
    return static_cast<uint16_t>(ReadU16(data, offset) + data[offset + 2 + d]);
  return QZ_CP_UNMAPPABLE;
}

// The unit of a lead byte (its first-level entry, which counts trail ranges)
// followed by trail.
inline uint16_t DecodeTrail(const QZ_CodePageDecodeTable* decode, uint32_t entry, uint8_t trail) {
  const QZ_CodePageDecodeRange* slice = decode->ranges + (entry >> 16);
  // The last range whose first trail byte is at most trail; slice[0] starts
  // at 0. A row has a handful of ranges, so a backward scan beats halving.
  uint32_t lo = (entry & 0xFFFF) - 1;
  while (slice[lo].firstTrail > trail) --lo;
  const QZ_CodePageDecodeRange& r = slice[lo];
  return RangeValue(decode->data, r.kind, r.dataOffset, trail - r.firstTrail);
}

// The code of a unit; 0xFEFF when it has none. The ranges cover every unit.
inline uint16_t EncodeUnit(const QZ_CodePageEncodeTable* encode, uint16_t unit) {
  uint32_t lo = 0, hi = encode->count - 1;
  while (lo < hi) {
    const uint32_t mid = (lo + hi + 1) / 2;
    if (encode->ranges[mid].first <= unit)
      lo = mid;
    else
      hi = mid - 1;
  }
  const QZ_CodePageEncodeRange& r = encode->ranges[lo];
  return RangeValue(encode->data, r.kind, r.dataOffset, unit - r.first);
}

}  // namespace qz_cp

#endif  // QZ_CPLOOKUP_H
