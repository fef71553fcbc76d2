// The memory stream: contiguous or block-list storage behind IQZ_FileStream.
#include <cstring>

#include "qz_platform.h"
#include "qz_streams.h"

namespace {

// One number with two uses: the size of each block in block-list mode, and the step a contiguous
// buffer's capacity is rounded up to.
constexpr int64_t kDefaultGrow = 65536;
constexpr uint64_t kMinGrow = 4096;
// Far above any block that can be allocated, low enough that rounding to it
// cannot overflow an int64 on its own.
constexpr uint64_t kMaxGrow = uint64_t(1) << 62;

}  // namespace

// No storage is obtained here; the first write or PresetSizes does that. In block-list mode the
// grow size is also the divisor that turns an offset into a block index.
CQZ_MemoryStream::CQZ_MemoryStream(bool contiguous, QZ_Allocator* allocator)
    : m_shared(allocator),
      m_blocks(allocator),
      m_totalSize(0),
      m_size(0),
      m_position(0),
      m_growSize(kDefaultGrow),
      m_flags(kOwnsBuffers | (contiguous ? kContiguous : 0)) {}

// Delegates for the defaults, then replaces the flags: without takeOver the ownership bit is off
// and the destructor leaves the buffer alone. If the buffer cannot be listed, the sizes stay 0 and
// GetBuffer returns null, which is how QZ_CreateMemoryStream detects the failure.
CQZ_MemoryStream::CQZ_MemoryStream(void* buffer, uint64_t size, bool takeOver,
                                   QZ_Allocator* allocator)
    : CQZ_MemoryStream(true, allocator) {
  m_flags = kContiguous | (takeOver ? kOwnsBuffers : 0);
  if (buffer && size <= uint64_t(INT64_MAX) && m_blocks.Add(buffer))
    m_totalSize = m_size = static_cast<int64_t>(size);
}

CQZ_MemoryStream::~CQZ_MemoryStream() {
  // Must run before DropBuffers, which only forgets the pointers and frees nothing.
  if (m_flags & kOwnsBuffers)
    for (int32_t i = 0; i < m_blocks.GetSize(); ++i) QZ_AllocatorFree(m_shared.allocator, m_blocks[i]);
  DropBuffers();
}

IQZ_FileStream* CQZ_MemoryStream::AddRef() {
  m_shared.AddRef();
  return this;
}

void CQZ_MemoryStream::Release() {
  if (m_shared.Drop()) qz_stream::Destroy(this, m_shared.allocator);
}

bool CQZ_MemoryStream::IsContiguous() {
  CQZ_CSLock hold(&m_shared.lock);
  return (m_flags & kContiguous) != 0;
}

int64_t CQZ_MemoryStream::GetSize() {
  CQZ_CSLock hold(&m_shared.lock);
  return m_shared.rangeSet ? m_shared.rangeSize : m_size;
}

int64_t CQZ_MemoryStream::Tell() {
  CQZ_CSLock hold(&m_shared.lock);
  return m_position - m_shared.Base();
}

bool CQZ_MemoryStream::AtEnd() {
  CQZ_CSLock hold(&m_shared.lock);
  // Tell and GetSize take the same lock again, so it has to be re-entrant. Write relies on this
  // too.
  return Tell() >= GetSize();
}

int64_t CQZ_MemoryStream::Seek(int64_t position) {
  CQZ_CSLock hold(&m_shared.lock);
  // Callers' positions count from Base(), while m_position is absolute. Standing exactly at the
  // end is allowed; a refused seek leaves the position as it was.
  if (position < 0 || position > GetSize()) return -1;
  m_position = position + m_shared.Base();
  return position;
}

bool CQZ_MemoryStream::SetRange(int64_t start, int64_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  // The sign is tested before the cast, since a negative size would turn into a huge size_t. The
  // range is checked against m_size, not GetSize, so a new range is not nested in the previous
  // one.
  if (size < 0 || !qz_stream::Shared::Inside(start, static_cast<size_t>(size), m_size)) return false;
  m_shared.rangeSet = true;
  m_shared.rangeStart = start;
  m_shared.rangeSize = size;
  m_position = start;
  return true;
}

void CQZ_MemoryStream::ClearRange() {
  CQZ_CSLock hold(&m_shared.lock);
  // The absolute m_position is kept, so Tell afterwards counts from the start of the stream.
  m_shared.rangeSet = false;
}

size_t CQZ_MemoryStream::Read(void* buffer, size_t n) {
  CQZ_CSLock hold(&m_shared.lock);
  // Ruling out a position at or past the end here keeps the subtraction below positive. Read then
  // shortens n to what is left, unlike ReadAt, which takes all of n or fails.
  if (!buffer || m_position >= m_size) return 0;
  n = m_shared.RangeLimit(m_position, n);
  const uint64_t left = static_cast<uint64_t>(m_size - m_position);
  if (n > left) n = static_cast<size_t>(left);
  if (n == 0) return 0;
  Transfer(m_position, buffer, n, Move::kOut);
  m_position += static_cast<int64_t>(n);
  return n;
}

bool CQZ_MemoryStream::ReadAt(void* buffer, int64_t offset, size_t n) {
  CQZ_CSLock hold(&m_shared.lock);
  // The offset is checked while still relative to the range; only then is Base() added.
  if (!buffer || n == 0 || !qz_stream::Shared::Inside(offset, n, GetSize())) return false;
  offset += m_shared.Base();
  Transfer(offset, buffer, n, Move::kOut);
  m_position = offset + static_cast<int64_t>(n);
  return true;
}

bool CQZ_MemoryStream::WriteAt(const void* data, int64_t offset, size_t n) {
  CQZ_CSLock hold(&m_shared.lock);
  int64_t start;
  if (!data || n == 0 || !m_shared.Absolute(offset, n, &start)) return false;
  const int64_t end = start + static_cast<int64_t>(n);
  // Storage is secured before any byte, the size or the position changes, so a failed write leaves
  // the content as it was.
  if (!Reserve(end)) return false;
  // Fills the gap left by a write beyond the end. With m_size 100, writing 20 bytes at 150 zeroes
  // bytes 100 to 149, stores 150 to 169 and makes the size 170.
  if (start > m_size) Transfer(m_size, nullptr, static_cast<size_t>(start - m_size), Move::kZero);
  Transfer(start, const_cast<void*>(data), n, Move::kIn);
  m_position = end;
  if (end > m_size) m_size = end;
  return true;
}

bool CQZ_MemoryStream::Write(const void* data, size_t n) {
  CQZ_CSLock hold(&m_shared.lock);
  // Appends at the end GetSize reports, wherever m_position stands, and leaves the position behind
  // the new bytes.
  return WriteAt(data, GetSize(), n);
}

void CQZ_MemoryStream::PresetSizes(uint64_t initialSize, uint64_t growSize) {
  CQZ_CSLock hold(&m_shared.lock);
  const uint64_t grow = growSize < kMinGrow ? kMinGrow : growSize > kMaxGrow ? kMaxGrow : growSize;
  // A block list keeps its grow size once it has blocks, because Transfer locates bytes by
  // dividing by it. A contiguous stream may change it later: there it only affects future
  // capacities.
  if (m_blocks.GetSize() == 0) {
    m_growSize = static_cast<int64_t>(grow);
    if (m_flags & kContiguous) {
      const uint64_t length = initialSize < kMinGrow ? kMinGrow : initialSize;
      void* buffer = length <= kMaxGrow ? QZ_AllocatorAlloc(m_shared.allocator, length) : nullptr;
      if (buffer && m_blocks.Add(buffer)) {
        // Only the capacity is set; m_size stays 0, so the preset bytes cannot be read before they
        // are written.
        m_totalSize = static_cast<int64_t>(length);
        m_flags |= kOwnsBuffers;
      } else {
        QZ_AllocatorFree(m_shared.allocator, buffer);
      }
    }
  } else if (m_flags & kContiguous) {
    m_growSize = static_cast<int64_t>(grow);
  }
}

void* CQZ_MemoryStream::GetBuffer() {
  CQZ_CSLock hold(&m_shared.lock);
  // For a block list this is the first block only. A later write may reallocate a contiguous
  // buffer, which makes the returned pointer stale.
  return m_blocks.GetSize() ? m_blocks[0] : nullptr;
}

void CQZ_MemoryStream::TakeBuffer(void* buffer, uint64_t size, bool takeOver) {
  CQZ_CSLock hold(&m_shared.lock);
  if (!(m_flags & kContiguous)) return;
  // Zeroed first, so that a buffer which cannot be held leaves an empty stream. The old range goes
  // too, as it was checked against the old size.
  m_totalSize = m_size = m_position = 0;
  m_flags = kContiguous | (takeOver ? kOwnsBuffers : 0);
  m_shared.rangeSet = false;
  bool held = false;
  if (buffer && size <= uint64_t(INT64_MAX)) {
    if (m_blocks.GetSize() > 0) {
      m_blocks.SetSize(1);  // shrinking keeps the storage: cannot fail
      m_blocks[0] = buffer;
      held = true;
    } else {
      held = m_blocks.Add(buffer);
    }
  }
  if (held)
    m_totalSize = m_size = static_cast<int64_t>(size);
  else
    DropBuffers();  // the buffer stays the caller's; GetBuffer tells
}

void CQZ_MemoryStream::DisownBuffer() {
  CQZ_CSLock hold(&m_shared.lock);
  if (!(m_flags & kContiguous)) return;
  // Forgets the buffer without freeing it, so the caller must fetch the pointer with GetBuffer
  // beforehand. The stream then carries on as an empty block list.
  DropBuffers();
  m_totalSize = m_size = m_position = 0;
  m_flags = kOwnsBuffers;
  m_shared.rangeSet = false;
}

void CQZ_MemoryStream::DropBuffers() { m_blocks.SetSize(0); }

// Copies or zeroes n bytes across block borders without any bounds check: callers must have
// verified or reserved the span. With a grow size of 65536, offset 70000 and n 100000, it starts
// in block 1 at 4464, moves 61072 bytes, then 38928 in block 2. A contiguous buffer takes a single
// pass.
void CQZ_MemoryStream::Transfer(int64_t offset, void* memory, size_t n, Move how) {
  uint8_t* outside = static_cast<uint8_t*>(memory);
  const bool contiguous = (m_flags & kContiguous) != 0;
  int32_t index = contiguous ? 0 : static_cast<int32_t>(offset / m_growSize);
  int64_t inBlock = contiguous ? offset : offset % m_growSize;
  while (n > 0) {
    const uint64_t room = contiguous ? n : static_cast<uint64_t>(m_growSize - inBlock);
    const size_t len = n < room ? n : static_cast<size_t>(room);
    uint8_t* stored = static_cast<uint8_t*>(m_blocks[index]) + inBlock;
    if (how == Move::kOut)
      std::memcpy(outside, stored, len);
    else if (how == Move::kIn)
      std::memcpy(stored, outside, len);
    else
      std::memset(stored, 0, len);
    // The zeroing mode passes null memory, which must not be advanced.
    if (outside) outside += len;
    n -= len;
    ++index;
    inBlock = 0;
  }
}

bool CQZ_MemoryStream::Reserve(int64_t end) {
  if (end <= m_totalSize) return true;
  return (m_flags & kContiguous) ? ReserveContiguous(end) : ReserveBlocks(end);
}

bool CQZ_MemoryStream::ReserveContiguous(int64_t end) {
  // Keeps the rounding sum below from overflowing. With a grow size of 65536, an end of 70000
  // gives a capacity of 131072.
  if (end > INT64_MAX - (m_growSize - 1)) return false;
  const int64_t capacity = (end + m_growSize - 1) / m_growSize * m_growSize;
  QZ_Allocator* allocator = m_shared.allocator;
  void* old = m_blocks.GetSize() ? m_blocks[0] : nullptr;
  void* grown;
  if (old && (m_flags & kOwnsBuffers)) {
    grown = QZ_AllocatorRealloc(allocator, old, static_cast<size_t>(capacity));
    // The old block is still listed and valid, so the stream goes on unchanged.
    if (!grown) return false;
  } else {
    // A caller's buffer is copied, never reallocated: it is not ours.
    grown = QZ_AllocatorAlloc(allocator, static_cast<size_t>(capacity));
    if (!grown) return false;
    // An empty list needs an entry before m_blocks[0] can be assigned. The copy takes only the
    // m_size bytes in use, and the caller's buffer stays with the caller.
    if (old) {
      std::memcpy(grown, old, static_cast<size_t>(m_size));
    } else if (!m_blocks.Add(grown)) {
      QZ_AllocatorFree(allocator, grown);
      return false;
    }
    // The storage now comes from our allocator, so the destructor has to free it and the next
    // growth may reallocate it.
    m_flags |= kOwnsBuffers;
  }
  m_blocks[0] = grown;
  m_totalSize = capacity;
  return true;
}

bool CQZ_MemoryStream::ReserveBlocks(int64_t end) {
  // Blocks obtained before a failure stay: totalSize counts exactly them.
  while (m_totalSize < end) {
    void* block = QZ_AllocatorAlloc(m_shared.allocator, static_cast<size_t>(m_growSize));
    if (!block) return false;
    if (!m_blocks.Add(block)) {
      // A block that is not in the list would never be found by the destructor.
      QZ_AllocatorFree(m_shared.allocator, block);
      return false;
    }
    m_totalSize += m_growSize;
  }
  return true;
}

IQZ_MemoryStream* QZ_CreateMemoryStream(void* buffer, uint64_t size, bool takeOver,
                                        QZ_Allocator* allocator) {
  // The allocator is passed twice: first for the stream object itself, then to the constructor for
  // its buffers.
  CQZ_MemoryStream* stream =
      qz_stream::Create<CQZ_MemoryStream>(allocator, buffer, size, takeOver, allocator);
  // A buffer the stream could not hold stays the caller's.
  if (stream && buffer && stream->GetBuffer() != buffer) {
    // The block list is empty here, so this frees the stream but not the caller's buffer.
    stream->Release();
    stream = nullptr;
  }
  return stream;
}

IQZ_MemoryStream* QZ_CreateMemoryStream(bool contiguous, QZ_Allocator* allocator) {
  return qz_stream::Create<CQZ_MemoryStream>(allocator, contiguous, allocator);
}
