// CQZ_UnitArray: a contiguous array of fixed-size units.
#include <algorithm>
#include <cstring>

#include "qz_container_alloc.h"
#include "qz_containers.h"

using qz_containers::Alloc;
using qz_containers::Free;
using qz_containers::Realloc;

// Stores fixed-size units in one block that grows only in SetSize, through which copying,
// appending and inserting all pass. Units added by SetSize are zeroed. CopyUnits moves the units
// and converts between unit sizes, while RemoveAt closes the gap and keeps the block. A unit size
// below 1 or above kMaxBytes becomes 4. Pointers into the array are good only until the next call
// that resizes it.
CQZ_UnitArray::CQZ_UnitArray(int32_t unitSize, QZ_Allocator* allocator)
    : m_allocator(allocator),
      m_data(nullptr),
      m_size(0),
      m_capacity(0),
      m_growStep(0),
      m_unitSize(unitSize < 1 || unitSize > kMaxBytes ? 4 : unitSize) {}

CQZ_UnitArray::CQZ_UnitArray(const CQZ_UnitArray& other, QZ_Allocator* allocator)
    : m_allocator(allocator),
      m_data(nullptr),
      m_size(0),
      m_capacity(0),
      m_growStep(0),
      m_unitSize(other.m_unitSize) {
  Copy(other);
}

CQZ_UnitArray::~CQZ_UnitArray() { Free(m_allocator, m_data); }

CQZ_UnitArray& CQZ_UnitArray::operator=(const CQZ_UnitArray& other) {
  Copy(other);
  return *this;
}

void CQZ_UnitArray::FreeStorage() {
  Free(m_allocator, m_data);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

bool CQZ_UnitArray::SetSize(int32_t newSize, int32_t growStep) {
  // An impossible size empties the array, whereas a failed Realloc further down leaves it
  // unchanged; callers that must keep their units check MaxSize first.
  if (newSize < 0 || newSize > MaxSize()) {
    FreeStorage();
    return false;
  }
  if (growStep >= 0) m_growStep = growStep;
  if (newSize == 0) {
    FreeStorage();
    return true;
  }
  const size_t unit = static_cast<size_t>(m_unitSize);
  if (!m_data) {
    void* p = Alloc(m_allocator, newSize * unit);
    if (!p) {
      m_size = m_capacity = 0;
      return false;
    }
    std::memset(p, 0, newSize * unit);
    m_data = static_cast<uint8_t*>(p);
    m_size = m_capacity = newSize;
    return true;
  }
  if (newSize > m_capacity) {
    // Without a set step the block grows by half the array's size: 10 units in a full block of 10,
    // asked to become 11, get room for 15.
    const int64_t step = m_growStep ? m_growStep : std::max(m_size / 2, 1);
    // The reserve never passes the size limit (nor int32).
    const int64_t newCapacity =
        std::min<int64_t>(std::max<int64_t>(newSize, m_capacity + step), MaxSize());
    void* p = Realloc(m_allocator, m_data, static_cast<size_t>(newCapacity) * unit);
    if (!p) return false;
    m_data = static_cast<uint8_t*>(p);
    std::memset(UnitPtr(m_size), 0, static_cast<size_t>(newCapacity - m_size) * unit);
    m_capacity = static_cast<int32_t>(newCapacity);
    m_size = newSize;
    return true;
  }
  // Units dropped by an earlier shrink left their bytes in the block, so reused room must be
  // cleared again.
  if (newSize > m_size) std::memset(UnitPtr(m_size), 0, (newSize - m_size) * unit);
  m_size = newSize;
  return true;
}

void CQZ_UnitArray::CopyUnits(int32_t dstIndex, const CQZ_UnitArray& other, int32_t srcIndex,
                              int32_t n) {
  if (n <= 0) return;
  const uint8_t* src = other.m_data + static_cast<size_t>(srcIndex) * other.m_unitSize;
  uint8_t* dst = UnitPtr(dstIndex);
  if (other.m_unitSize == m_unitSize) {
    // InsertArray copies within one array, hence memmove; the loop below needs no such care, as
    // differing unit sizes mean two different arrays.
    std::memmove(dst, src, static_cast<size_t>(n) * m_unitSize);
    return;
  }
  // Reading m_unitSize bytes per unit would run past other's units.
  const size_t common = static_cast<size_t>(std::min(m_unitSize, other.m_unitSize));
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(dst, src, common);
    std::memset(dst + common, 0, m_unitSize - common);
    dst += m_unitSize;
    src += other.m_unitSize;
  }
}

// Keeps this array's unit size and converts the units of other to it; if growing the block fails,
// the old content stays.
bool CQZ_UnitArray::Copy(const CQZ_UnitArray& other) {
  if (&other == this) return true;
  if (other.m_size > MaxSize()) return false;  // would empty this array for nothing
  if (!SetSize(other.m_size, -1)) return false;
  CopyUnits(0, other, 0, other.m_size);
  return true;
}

bool CQZ_UnitArray::Append(const CQZ_UnitArray& other) {
  const int32_t n = other.m_size;  // before SetSize: other may be this array
  if (n == 0) return true;
  const int32_t oldSize = m_size;
  if (int64_t(oldSize) + n > MaxSize()) return false;
  if (!SetSize(oldSize + n, -1)) return false;
  CopyUnits(oldSize, other, 0, n);
  return true;
}

void* CQZ_UnitArray::GetAt(int32_t index) const {
  if (index < 0 || index >= m_size || !m_data) return nullptr;
  return UnitPtr(index);
}

void* CQZ_UnitArray::InsertSpaceAt(int32_t index, int32_t count) {
  if (index < 0 || count < 1) return nullptr;
  const int32_t oldSize = m_size;
  const int64_t newSize = int64_t(std::max(index, oldSize)) + count;
  if (newSize > MaxSize()) return nullptr;
  if (!SetSize(static_cast<int32_t>(newSize), -1)) return nullptr;
  // Size 5, index 2, count 3: units 2 to 4 move to 5 to 7, then 2 to 4 are cleared. An index at or
  // past the end needs no move, since SetSize has already zeroed everything from the old size on.
  if (index < oldSize) {
    const size_t unit = static_cast<size_t>(m_unitSize);
    std::memmove(UnitPtr(index + count), UnitPtr(index), (oldSize - index) * unit);
    std::memset(UnitPtr(index), 0, count * unit);
  }
  return UnitPtr(index);
}

bool CQZ_UnitArray::InsertArray(int32_t index, const CQZ_UnitArray* other) {
  if (!other) return false;
  const int32_t n = other->m_size;
  if (n == 0) return true;
  const int32_t oldSize = m_size;
  if (!InsertSpaceAt(index, n)) return false;
  if (other != this) {
    CopyUnits(index, *other, 0, n);
    return true;
  }
  // Inserting into itself: the units before index stayed in place, the ones
  // from index on moved up past the gap.
  const int32_t head = std::min(index, oldSize);
  CopyUnits(index, *this, 0, head);
  // With size 5 and index 2, units 0 and 1 have gone to 2 and 3; the old units 2 to 4, now at 7 to
  // 9, go to 4 to 6. For an index at or past the old end this count is 0 and nothing is copied.
  CopyUnits(index + head, *this, index + n, n - head);
  return true;
}

bool CQZ_UnitArray::RemoveAt(int32_t index, int32_t count) {
  if (index < 0 || count < 1 || int64_t(index) + count > m_size) return false;
  const int32_t tail = m_size - index - count;
  if (tail > 0)
    std::memmove(UnitPtr(index), UnitPtr(index + count), static_cast<size_t>(tail) * m_unitSize);
  m_size -= count;
  return true;
}
