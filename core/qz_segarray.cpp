// CQZ_SegmentedArray: units in fixed segments under a tree of index nodes,
// so that no unit ever moves.
//
// With levels L >= 1 the root is an index node of height L; the index nodes
// of height 1 (leaves) hold segments. Segment s is reached by taking, at each
// height j from L down to 1, slot (s / K^(j-1)) % K.
#include <algorithm>
#include <climits>
#include <cstring>

#include "qz_container_alloc.h"
#include "qz_containers.h"

using qz_containers::Alloc;
using qz_containers::Free;

namespace {

uint64_t Power(uint64_t base, int exponent) {
  uint64_t p = 1;
  while (exponent-- > 0) p *= base;
  return p;
}

}  // namespace

CQZ_SegmentedArray::CQZ_SegmentedArray(int32_t unitSize, int16_t segmentUnits, uint8_t indexSize,
                                       QZ_Allocator* allocator)
    : m_allocator(allocator),
      m_unitSize(unitSize),
      m_segmentUnits(segmentUnits),
      m_indexSize(indexSize),
      m_levels(0),
      m_count(0),
      m_root(nullptr) {}

CQZ_SegmentedArray::~CQZ_SegmentedArray() { RemoveAll(); }

bool CQZ_SegmentedArray::ParamsValid() const {
  return m_unitSize >= 1 && m_segmentUnits >= 1 && m_indexSize >= 2;
}

bool CQZ_SegmentedArray::SetParams(int32_t unitSize, int16_t segmentUnits, uint8_t indexSize) {
  if (m_count != 0) return false;
  RemoveAll();  // index nodes left by removals were laid out for the old K
  m_unitSize = unitSize;
  m_segmentUnits = segmentUnits;
  m_indexSize = indexSize;
  return true;
}

// Below the root, K^(levels-1) never exceeds the number of segments, so the
// walk fits 32-bit arithmetic (a cheaper division than 64-bit).
uint8_t* CQZ_SegmentedArray::SegmentAt(int32_t segment) const {
  if (m_levels == 0) return segment == 0 ? static_cast<uint8_t*>(m_root) : nullptr;
  void** node = static_cast<void**>(m_root);
  uint32_t rest = static_cast<uint32_t>(segment);
  uint32_t span = static_cast<uint32_t>(Power(m_indexSize, m_levels - 1));
  while (span > 1) {
    node = static_cast<void**>(node[rest / span]);
    if (!node) return nullptr;
    rest %= span;
    span /= m_indexSize;
  }
  return static_cast<uint8_t*>(node[rest]);
}

void** CQZ_SegmentedArray::LeafSlot(int32_t segment) const {
  void** node = static_cast<void**>(m_root);
  uint32_t rest = static_cast<uint32_t>(segment);
  uint32_t span = static_cast<uint32_t>(Power(m_indexSize, m_levels - 1));
  while (span > 1) {
    node = static_cast<void**>(node[rest / span]);
    rest %= span;
    span /= m_indexSize;
  }
  return &node[rest];
}

void* CQZ_SegmentedArray::GetAt(int32_t index) const {
  if (index < 0 || index >= m_count) return nullptr;
  uint8_t* segment = SegmentAt(index / m_segmentUnits);
  if (!segment) return nullptr;
  return segment + static_cast<size_t>(index % m_segmentUnits) * m_unitSize;
}

void* CQZ_SegmentedArray::NewIndexNode() {
  const size_t bytes = sizeof(void*) * m_indexSize;
  void* node = Alloc(m_allocator, bytes);
  if (node) std::memset(node, 0, bytes);
  return node;
}

void* CQZ_SegmentedArray::Add() {
  if (!ParamsValid() || m_count == INT32_MAX) return nullptr;
  const int32_t S = m_segmentUnits;
  const uint32_t K = m_indexSize;
  if (m_count % S != 0) {
    ++m_count;
    return GetAt(m_count - 1);
  }
  void* segment = Alloc(m_allocator, static_cast<size_t>(S) * m_unitSize);
  if (!segment) return nullptr;
  if (!m_root) {
    m_root = segment;
    m_count = 1;
    return segment;
  }
  if (m_levels == 0) {
    void** node = static_cast<void**>(NewIndexNode());
    if (!node) {
      Free(m_allocator, segment);
      return nullptr;
    }
    node[0] = m_root;
    node[1] = segment;
    m_root = node;
    m_levels = 1;
    ++m_count;
    return segment;
  }
  const uint64_t s = static_cast<uint64_t>(m_count / S);
  if (s % K != 0) {  // the leaf that holds segment s - 1 has room
    *LeafSlot(static_cast<int32_t>(s)) = segment;
    ++m_count;
    return segment;
  }
  bool grewRoot = false;
  if (uint64_t(m_count) == uint64_t(S) * Power(K, m_levels)) {
    void** top = static_cast<void**>(NewIndexNode());
    if (!top) {
      Free(m_allocator, segment);
      return nullptr;
    }
    top[0] = m_root;
    m_root = top;
    ++m_levels;
    grewRoot = true;
  }
  // Walk down, making the index nodes the path lacks; on failure every node
  // made here is taken out again so the units stay as they were.
  void** made[64];
  int madeCount = 0;
  void** node = static_cast<void**>(m_root);
  uint64_t rest = s;
  uint64_t span = Power(K, m_levels - 1);
  bool failed = false;
  while (span > 1) {
    void** slot = &node[rest / span];
    if (!*slot) {
      *slot = NewIndexNode();
      if (!*slot) {
        failed = true;
        break;
      }
      made[madeCount++] = slot;
    }
    node = static_cast<void**>(*slot);
    rest %= span;
    span /= K;
  }
  if (failed) {
    while (madeCount > 0) {
      void** slot = made[--madeCount];
      Free(m_allocator, *slot);
      *slot = nullptr;
    }
    if (grewRoot) {
      void** top = static_cast<void**>(m_root);
      m_root = top[0];
      --m_levels;
      Free(m_allocator, top);
    }
    Free(m_allocator, segment);
    return nullptr;
  }
  node[rest] = segment;
  ++m_count;
  return segment;
}

bool CQZ_SegmentedArray::RemoveAt(int32_t index, int32_t n) {
  if (index < 0 || n < 1 || int64_t(index) + n > m_count) return false;
  const int32_t S = m_segmentUnits;
  for (int32_t i = index; i < m_count - n; ++i) std::memcpy(GetAt(i), GetAt(i + n), m_unitSize);
  const int32_t keep = (m_count - n + S - 1) / S;  // segments still needed
  const int32_t had = static_cast<int32_t>((int64_t(m_count) + S - 1) / S);
  for (int32_t s = keep; s < had; ++s) {
    if (m_levels == 0) {
      Free(m_allocator, m_root);
      m_root = nullptr;
    } else {
      void** slot = LeafSlot(s);
      Free(m_allocator, *slot);
      *slot = nullptr;
    }
  }
  m_count -= n;
  return true;
}

int32_t CQZ_SegmentedArray::Scan(int32_t start, VisitProc callback, void* user) const {
  const int32_t S = m_segmentUnits;
  for (int32_t i = std::max(start, 0); i < m_count;) {
    uint8_t* segment = SegmentAt(i / S);
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(m_count, (int64_t(i / S) + 1) * S));
    uint8_t* unit = segment + static_cast<size_t>(i % S) * m_unitSize;
    for (; i < end; ++i, unit += m_unitSize)
      if (!callback(user, unit)) return i;
  }
  return -1;
}

void* CQZ_SegmentedArray::Iterate(VisitProc callback, void* user) const {
  const int32_t i = Scan(0, callback, user);
  return i < 0 ? nullptr : GetAt(i);
}

void CQZ_SegmentedArray::FreeTree(void* node, int height) {
  if (!node) return;
  if (height > 0) {
    void** slots = static_cast<void**>(node);
    for (int k = 0; k < m_indexSize; ++k) FreeTree(slots[k], height - 1);
  }
  Free(m_allocator, node);
}

void CQZ_SegmentedArray::RemoveAll() {
  FreeTree(m_root, m_levels);
  m_root = nullptr;
  m_levels = 0;
  m_count = 0;
}
