// CQZ_SortedUInt32Map: sorted 8-byte pairs searched by bisection.
#include <climits>

#include "qz_containers.h"

// Keeps keys unique and in ascending order in one packed array, so Set and Find can bisect it. Set
// overwrites the value of a key already there, and otherwise adds the pair where the order holds;
// keys arriving in ascending order skip the search and are appended. Next walks the pairs by a
// one-based position that the caller keeps between calls.
bool CQZ_SortedUInt32Map::Set(uint32_t key, uint32_t value) {
  const Pair pair = {key, value};
  const int32_t n = GetCount();
  if (n == 0 || key > Pairs()[n - 1].key) return m_pairs.AppendBytes(&pair, sizeof pair);
  int32_t lo = 0;
  int32_t hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint32_t midKey = Pairs()[mid].key;
    if (midKey < key) {
      lo = mid + 1;
    } else if (midKey == key) {
      reinterpret_cast<Pair*>(m_pairs.data)[mid].value = value;
      return true;
    } else {
      hi = mid - 1;
    }
  }
  // The search ends with lo at the first larger key: with keys 10, 20, 30 and key 25, lo is 2 and
  // the pair goes in at byte 16.
  return m_pairs.InsertBytes(lo * int32_t(sizeof pair), &pair, sizeof pair);
}

bool CQZ_SortedUInt32Map::Find(uint32_t key, uint32_t& value) const {
  int32_t lo = 0;
  int32_t hi = GetCount() - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const Pair& p = Pairs()[mid];
    if (p.key < key) {
      lo = mid + 1;
    } else if (p.key > key) {
      hi = mid - 1;
    } else {
      value = p.value;
      return true;
    }
  }
  return false;
}

bool CQZ_SortedUInt32Map::Reserve(int32_t pairs, int32_t growPairs) {
  const int32_t limit = INT32_MAX / int32_t(sizeof(Pair));
  // Checked before multiplying, so neither byte count can overflow int32_t.
  if (pairs < 0 || growPairs < 0 || pairs > limit || growPairs > limit) return false;
  return m_pairs.PresetCapacity(pairs * int32_t(sizeof(Pair)), growPairs * int32_t(sizeof(Pair)));
}

bool CQZ_SortedUInt32Map::Next(int32_t& position, uint32_t& key, uint32_t& value) const {
  const int32_t n = GetCount();
  if (position <= 0 || position > n) {
    position = 0;
    return false;
  }
  const Pair& p = Pairs()[position - 1];
  key = p.key;
  value = p.value;
  // With three pairs the position runs 1, 2, 3 and then 0, which the next call refuses.
  position = position < n ? position + 1 : 0;
  return true;
}
