// The block-cached file read, the limited cache stream and the contiguous
// bytes cache.
#include "qz_caches.h"

#include <cstring>

#include "qz_platform.h"

namespace {

// Keeps file or stream bytes in memory so that later reads can be served by copying. A cached file
// read needs SetCache, then AttachFile, before it yields data; its ReadAt checks the range and
// hands it to the block cache, which walks it block by block, finding each block in a sorted table
// or loading it over the stalest one. The limited stream collects appended or inserted bytes, and
// the contiguous cache slides one window along as neighbouring bytes arrive.
constexpr int32_t kMinBlockSize = 4096;

void FreeFrom(QZ_Allocator* allocator, void* p) {
  if (allocator) allocator->Free(allocator, p);
  else QZMem_Free(p, 0);
}

}  // namespace

// --- The block cache.

bool QZ_BlockCache::InitBlocks(int32_t size, int32_t count, uint8_t* buffer) {
  // Success without a table: Read then passes each request straight to the source.
  if (!buffer) return true;
  if (count < 1) return false;
  void* t = allocator ? allocator->Alloc(allocator, size_t(count) * sizeof(QZ_CacheBlock))
                      : QZMem_Alloc(size_t(count), sizeof(QZ_CacheBlock), 0);
  if (!t) return false;
  table = static_cast<QZ_CacheBlock*>(t);
  std::memset(table, 0, size_t(count) * sizeof(QZ_CacheBlock));
  blockSize = size;
  blockCount = count;
  for (int32_t i = 0; i < count; ++i) table[i].data = buffer + int64_t(i) * size;
  return true;
}

void QZ_BlockCache::Reset() {
  // The data pointers stay, since each entry keeps its own slice of the buffer for the next file.
  for (int32_t i = 0; i < used; ++i) {
    table[i].offset = 0;
    table[i].stamp = 0;
  }
  used = lastIndex = clock = 0;
}

QZ_CacheBlock* QZ_BlockCache::Find(int64_t offset, int32_t* index) {
  // *index is left alone here; Read and Prefetch start it at 0, which is the insertion point for
  // an empty table.
  if (used == 0) return nullptr;
  // Trying the last block read first makes repeated small reads in one block cheap; on a miss it
  // still halves the range to search. The clamp covers a table that has shrunk.
  const int32_t probe = lastIndex < used ? lastIndex : used - 1;
  if (table[probe].offset == offset) {
    *index = probe;
    return &table[probe];
  }
  int32_t lo, hi;
  if (offset < table[probe].offset) {
    lo = 0;
    hi = probe - 1;
  } else {
    lo = probe + 1;
    hi = used - 1;
  }
  // On a miss lo ends at the first entry with a larger offset. Looking for 4096 among 0, 8192 and
  // 12288 gives 1.
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (table[mid].offset == offset) {
      *index = mid;
      return &table[mid];
    }
    if (offset < table[mid].offset) hi = mid - 1;
    else lo = mid + 1;
  }
  *index = lo;
  return nullptr;
}

QZ_CacheBlock* QZ_BlockCache::Load(int32_t* index, int64_t offset, IQZ_FileRead* source) {
  int32_t v;
  // Unused entries are filled first; a loaded block is evicted only when the table is full.
  const bool fresh = used < blockCount;
  if (fresh) {
    v = used++;
  } else {
    v = 0;
    for (int32_t i = 1; i < blockCount; ++i) {
      if (static_cast<uint32_t>(table[i].stamp) < static_cast<uint32_t>(table[v].stamp)) v = i;
    }
  }
  const int64_t left = source->GetSize() - offset;
  // The last block of a file may be short: with 10000 bytes and blocks of 4096, the one at 8192
  // reads 1808.
  const size_t n = static_cast<size_t>(left < blockSize ? left : blockSize);
  if (left <= 0 || !source->ReadAt(table[v].data, offset, n)) {
    // The entry holds no block of the file any more: it leaves the used part.
    const QZ_CacheBlock dropped = table[v];
    // The dropped entry moves behind the used ones rather than being overwritten, because its data
    // pointer is the only record of its buffer slice. Losing it would leave two entries sharing
    // one slice.
    std::memmove(&table[v], &table[v + 1], size_t(used - 1 - v) * sizeof(QZ_CacheBlock));
    table[used - 1] = dropped;
    table[used - 1].offset = 0;
    table[used - 1].stamp = 0;
    --used;
    if (lastIndex >= used) lastIndex = used > 0 ? used - 1 : 0;
    return nullptr;
  }
  QZ_CacheBlock victim = table[v];
  const int32_t i = *index;
  int32_t at = v;
  // Taking the victim out of v shifts the entries between it and the insertion point down, so the
  // target is i - 1: with v 1 and i 4, entries 2 and 3 move to 1 and 2, and the block lands at 3.
  // When i is v or v + 1 the entry already sits in order. Below v, entries i to v - 1 move up
  // instead.
  if (i > v + 1) {
    std::memmove(&table[v], &table[v + 1], size_t(i - 1 - v) * sizeof(QZ_CacheBlock));
    at = i - 1;
  } else if (i < v) {
    std::memmove(&table[i + 1], &table[i], size_t(v - i) * sizeof(QZ_CacheBlock));
    at = i;
  }
  victim.offset = offset;
  table[at] = victim;
  *index = at;
  return &table[at];
}

// With probeNext the caller has just used the preceding block and stepped *index past it. As the
// table is sorted and offsets are multiples of the block size, the wanted block is either at
// *index or has to be inserted there, so no search is needed.
QZ_CacheBlock* QZ_BlockCache::Get(IQZ_FileRead* source, int64_t b, int32_t* index,
                                  bool probeNext) {
  QZ_CacheBlock* e;
  if (probeNext)
    e = (*index < used && table[*index].offset == b) ? &table[*index] : nullptr;
  else
    e = Find(b, index);
  return e ? e : Load(index, b, source);
}

bool QZ_BlockCache::Read(IQZ_FileRead* source, void* destination, int64_t offset, size_t n) {
  if (!table) return source->ReadAt(destination, offset, n);
  uint8_t* out = static_cast<uint8_t*>(destination);
  // Rounds down to the block start. With blocks of 4096, reading 4000 bytes at 5000 takes 3192
  // from the block at 4096 and 808 from the one at 8192.
  int64_t b = offset - offset % blockSize;
  int32_t i = 0;
  for (bool next = false;; next = true) {
    QZ_CacheBlock* e = Get(source, b, &i, next);
    // Bytes from earlier blocks may already be in destination when this fails.
    if (!e) return false;
    const int64_t inBlock = b + blockSize - offset;
    const size_t k = n < static_cast<size_t>(inBlock) ? n : static_cast<size_t>(inBlock);
    std::memcpy(out, e->data + (offset - b), k);
    // Load leaves the victim's old stamp, the lowest in a full table; without a new one this block
    // would be the next to go.
    e->stamp = ++clock;
    lastIndex = i;
    if (n == k) return true;
    n -= k;
    out += k;
    offset += static_cast<int64_t>(k);
    b += blockSize;
    ++i;
  }
}

bool QZ_BlockCache::Prefetch(IQZ_FileRead* source, int64_t offset, int32_t count) {
  if (!table || offset < 0 || count < 1) return false;
  const int64_t size = source->GetSize();
  if (offset >= size) return false;
  int64_t b = offset - offset % blockSize;
  int32_t i = 0;
  // Stops at the end of the file even if count asks for more. A count above blockCount makes later
  // blocks push out those fetched first.
  for (int32_t c = 0; c < count && b < size; ++c, b += blockSize, ++i) {
    QZ_CacheBlock* e = Get(source, b, &i, c > 0);
    if (!e) return false;
    e->stamp = ++clock;
  }
  return true;
}

// --- The cached file read.

CQZ_CachedFileRead::CQZ_CachedFileRead()
    : m_cache(nullptr), m_refs(1), m_madeWith(nullptr), m_placed(false) {
  QZ_InitCriticalSection(&m_lock);
}

CQZ_CachedFileRead* CQZ_CachedFileRead::Create(QZ_Allocator* allocator) {
  void* block = QZ_AllocatorAlloc(allocator, sizeof(CQZ_CachedFileRead));
  if (!block) return nullptr;
  CQZ_CachedFileRead* object = new (block) CQZ_CachedFileRead();
  object->m_madeWith = allocator;
  object->m_placed = true;
  return object;
}

CQZ_CachedFileRead::~CQZ_CachedFileRead() {
  if (m_cache) {
    QZ_Allocator* a = m_cache->allocator;
    // The table goes before the record that points to it; the block buffer is not freed, being the
    // caller's.
    if (m_cache->table) FreeFrom(a, m_cache->table);
    if (m_cache->file && m_cache->takeOver) m_cache->file->Release();
    FreeFrom(a, m_cache);
  }
  QZ_DeleteCriticalSection(&m_lock);
}

bool CQZ_CachedFileRead::SetCache(int32_t blockSize, int32_t blockCount, void* buffer,
                                  QZ_Allocator* allocator) {
  CQZ_CSLock guard(&m_lock);
  // The record stays even when InitBlocks returns false, so the object can still read uncached,
  // but a second SetCache is refused.
  if (m_cache) return false;
  if (blockSize < kMinBlockSize) blockSize = blockCount = 0;
  void* record = allocator ? allocator->Alloc(allocator, sizeof(QZ_BlockCache))
                           : QZMem_Alloc(sizeof(QZ_BlockCache), 1, 0);
  if (!record) return false;
  m_cache = static_cast<QZ_BlockCache*>(record);
  *m_cache = QZ_BlockCache{};
  m_cache->allocator = allocator;
  return m_cache->InitBlocks(blockSize, blockCount, static_cast<uint8_t*>(buffer));
}

bool CQZ_CachedFileRead::AttachFile(IQZ_FileRead* file, bool takeOver) {
  CQZ_CSLock guard(&m_lock);
  if (!m_cache) return false;
  // Attaching the same file again must not release it, as it stays in use.
  if (m_cache->file && m_cache->takeOver && m_cache->file != file) m_cache->file->Release();
  m_cache->file = file;
  m_cache->takeOver = takeOver;
  // Blocks are known by offset alone, so without this the old file's bytes would be served for the
  // new one.
  m_cache->Reset();
  return true;
}

bool CQZ_CachedFileRead::Prefetch(int64_t offset, int32_t count) {
  CQZ_CSLock guard(&m_lock);
  if (!m_cache || !m_cache->file) return false;
  return m_cache->Prefetch(m_cache->file, offset, count);
}

IQZ_FileStream* CQZ_CachedFileRead::AddRef() {
  CQZ_CSLock guard(&m_lock);
  ++m_refs;
  return this;
}

void CQZ_CachedFileRead::Release() {
  bool last;
  {
    // The guard must end before the object does, because the destructor deletes the critical
    // section it would leave.
    CQZ_CSLock guard(&m_lock);
    last = --m_refs == 0;
  }
  if (!last) return;
  if (m_placed) {
    // Read before the destructor runs, as the member may not be used afterwards.
    QZ_Allocator* a = m_madeWith;
    this->~CQZ_CachedFileRead();
    QZ_AllocatorFree(a, this);
  } else {
    delete this;
  }
}

bool CQZ_CachedFileRead::AtEnd() {
  CQZ_CSLock guard(&m_lock);
  if (!m_cache || !m_cache->file) return true;
  return m_cache->file->GetSize() == m_cache->position;
}

int64_t CQZ_CachedFileRead::Tell() {
  CQZ_CSLock guard(&m_lock);
  return m_cache ? m_cache->position : 0;
}

int64_t CQZ_CachedFileRead::GetSize() {
  CQZ_CSLock guard(&m_lock);
  return m_cache && m_cache->file ? m_cache->file->GetSize() : 0;
}

size_t CQZ_CachedFileRead::Read(void* buffer, size_t n) {
  CQZ_CSLock guard(&m_lock);
  if (!m_cache || !m_cache->file) return 0;
  const int64_t left = m_cache->file->GetSize() - m_cache->position;
  if (left <= 0) return 0;
  if (static_cast<uint64_t>(left) < n) n = static_cast<size_t>(left);
  // ReadAt takes the lock again, which a Windows critical section allows its owning thread. The
  // result is all of the clipped n or 0.
  return ReadAt(buffer, m_cache->position, n) ? n : 0;
}

bool CQZ_CachedFileRead::ReadAt(void* buffer, int64_t offset, size_t n) {
  CQZ_CSLock guard(&m_lock);
  if (offset < 0 || n == 0 || !buffer || !m_cache || !m_cache->file) return false;
  int64_t end;
  // A range past the end is refused whole, while Read clips it: in a file of 100 bytes, 20 bytes
  // at 90 fail here, but Read from position 90 returns 10.
  if (!qz_stream::EndOf(offset, n, &end) || end > m_cache->file->GetSize()) return false;
  if (!m_cache->Read(m_cache->file, buffer, offset, n)) return false;
  // ReadAt moves the position too, so a following Read continues behind it; a failed read leaves
  // it alone.
  m_cache->position = end;
  return true;
}

// --- The limited cache stream.

CQZ_LimitCacheStream::CQZ_LimitCacheStream(uint64_t expectedSize, uint64_t limit, uint64_t extra)
    : m_buffer(nullptr), m_size(0), m_position(0), m_capacity(0) {
  // Testing extra first keeps limit - extra from wrapping, and comparing against that difference
  // avoids overflow in expectedSize + extra. Returning here leaves m_buffer null, and the stream
  // just counts.
  if (expectedSize == 0 || extra > limit || expectedSize > limit - extra) return;
  if (expectedSize + extra > static_cast<uint64_t>(INT64_MAX)) return;
  m_capacity = static_cast<int64_t>(expectedSize + extra);
  m_buffer = static_cast<uint8_t*>(QZMem_Alloc(static_cast<size_t>(m_capacity), 1, 0));
}

CQZ_LimitCacheStream::~CQZ_LimitCacheStream() { QZMem_Free(m_buffer, 0); }

int64_t CQZ_LimitCacheStream::Stored() const {
  // m_size never shrinks, so once it has passed m_capacity this stays 0.
  return m_buffer && m_size <= m_capacity ? m_size : 0;
}

bool CQZ_LimitCacheStream::AtEnd() { return !m_buffer || m_position >= m_size; }

int64_t CQZ_LimitCacheStream::Tell() { return m_buffer ? m_position : GetSize(); }

int64_t CQZ_LimitCacheStream::Seek(int64_t position) {
  if (!m_buffer) return GetSize();
  // The bound is what the buffer holds, so an outgrown stream accepts only position 0.
  if (position < 0 || position > Stored()) return -1;
  m_position = position;
  return position;
}

size_t CQZ_LimitCacheStream::Read(void* destination, size_t n) {
  // Turns negative when the stream has outgrown its buffer after some reading, which then reads as
  // nothing left.
  const int64_t left = Stored() - m_position;
  if (!m_buffer || left <= 0 || !destination) return 0;
  if (static_cast<uint64_t>(left) < n) n = static_cast<size_t>(left);
  std::memcpy(destination, m_buffer + m_position, n);
  m_position += static_cast<int64_t>(n);
  return n;
}

bool CQZ_LimitCacheStream::ReadAt(void* destination, int64_t offset, size_t n) {
  int64_t end;
  if (!m_buffer || !destination || !qz_stream::EndOf(offset, n, &end) || end > Stored())
    return false;
  std::memcpy(destination, m_buffer + offset, n);
  return true;
}

bool CQZ_LimitCacheStream::Write(const void* data, size_t n) {
  if (n == 0) return true;
  int64_t end;
  if (!qz_stream::EndOf(m_size, n, &end)) return false;
  // Appends at m_size, whatever the read position. Bytes that do not fit are counted but not
  // copied: with capacity 100 and 90 bytes held, writing 20 makes the size 110.
  if (m_buffer && end <= m_capacity) std::memcpy(m_buffer + m_size, data, n);
  m_size = end;
  return true;
}

bool CQZ_LimitCacheStream::WriteAt(const void* data, int64_t offset, size_t n) {
  if (offset < 0 || offset > m_size) return false;
  if (n == 0) return true;
  int64_t end;
  if (!qz_stream::EndOf(m_size, n, &end)) return false;
  if (m_buffer && end <= m_capacity) {
    // The tail moves up first, with memmove since the areas can overlap. Inserting 3 bytes at 2
    // into "abcdef" moves "cdef" to 5 and makes the size 9.
    std::memmove(m_buffer + offset + n, m_buffer + offset, static_cast<size_t>(m_size - offset));
    std::memcpy(m_buffer + offset, data, n);
  }
  m_size = end;
  return true;
}

// --- The contiguous bytes cache.

IQZ_BytesCache* QZ_CreateContinuousBytesCache(int64_t capacity) {
  if (capacity <= 0) return nullptr;
  CQZ_ContinuousBytesCache* cache = new CQZ_ContinuousBytesCache();
  if (!cache) return nullptr;
  cache->m_buffer = static_cast<uint8_t*>(QZMem_Alloc(static_cast<size_t>(capacity), 1, 0));
  if (!cache->m_buffer) {
    delete cache;
    return nullptr;
  }
  cache->m_capacity = capacity;
  std::memset(cache->m_buffer, 0, static_cast<size_t>(capacity));
  return cache;
}

CQZ_ContinuousBytesCache::~CQZ_ContinuousBytesCache() { QZMem_Free(m_buffer, 0); }

void CQZ_ContinuousBytesCache::Clear() {
  m_start = m_length = 0;
  std::memset(m_buffer, 0, static_cast<size_t>(m_capacity));
}

void CQZ_ContinuousBytesCache::Fill(IQZ_FileRead* file, int64_t offset, int64_t n) {
  if (!file) return;
  std::memset(m_buffer, 0, static_cast<size_t>(m_capacity));
  const int64_t m = n < 0 ? 0 : (n < m_capacity ? n : m_capacity);
  m_start = offset;
  // A read that fails leaves an empty window, not stale bytes.
  m_length = m > 0 && file->ReadAt(m_buffer, offset, static_cast<size_t>(m)) ? m : 0;
  // A failed read may have written some bytes already.
  if (m_length == 0) std::memset(m_buffer, 0, static_cast<size_t>(m_capacity));
}

QZ_ByteRange CQZ_ContinuousBytesCache::CopyRange(uint8_t* destination, QZ_ByteRange range) {
  QZ_ByteRange out = {range.start, 0};
  if (range.length <= 0 || !destination) return out;
  const int64_t e = range.start + range.length;
  const int64_t w = m_start + m_length;
  // An empty window also ends here, since its start and end coincide.
  if (e <= m_start || range.start >= w) return out;
  const int64_t s = range.start > m_start ? range.start : m_start;
  const int64_t t = e < w ? e : w;
  out = {s, t - s};
  // Both offsets are relative to their own starts: for a window of [100, 150) and the range {90,
  // 30}, 20 bytes go to destination + 10 and {100, 20} is returned.
  std::memcpy(destination + (s - range.start), m_buffer + (s - m_start), static_cast<size_t>(t - s));
  return out;
}

void CQZ_ContinuousBytesCache::Update(const uint8_t* data, int64_t position, int64_t n) {
  if (n <= 0 || !data) return;
  // Only bytes that touch the window at either end extend it; a gap or an overlap, or n of at
  // least the capacity, replaces it below.
  const bool adjacent = position == m_start + m_length || position + n == m_start;
  if (adjacent && n < m_capacity) {
    if (m_start > position) {
      // Bytes put in front push the far end out: with capacity 10, length 8 and n 4, the first 6
      // old bytes are kept and the window starts 4 lower.
      const int64_t keep = m_length < m_capacity - n ? m_length : m_capacity - n;
      std::memmove(m_buffer + n, m_buffer, static_cast<size_t>(keep));
      std::memcpy(m_buffer, data, static_cast<size_t>(n));
      m_start = position;
      m_length = m_length + n < m_capacity ? m_length + n : m_capacity;
      return;
    }
    const int64_t room = m_capacity - m_length;
    if (n <= room) {
      std::memcpy(m_buffer + m_length, data, static_cast<size_t>(n));
      m_length += n;
      return;
    }
    // Bytes added behind push the oldest out at the front. With capacity 10, length 8 and n 4,
    // drop is 2: six old bytes move down, the new ones go in at 6 and m_start rises by 2. As n is
    // below the capacity, drop stays below m_length.
    const int64_t drop = n - room;
    std::memmove(m_buffer, m_buffer + drop, static_cast<size_t>(m_length - drop));
    std::memset(m_buffer + (m_length - drop), 0, static_cast<size_t>(m_capacity - (m_length - drop)));
    std::memcpy(m_buffer + (m_length - drop), data, static_cast<size_t>(n));
    m_start += drop;
    m_length = m_capacity;
    return;
  }
  std::memset(m_buffer, 0, static_cast<size_t>(m_capacity));
  const int64_t m = n < m_capacity ? n : m_capacity;
  // Keeps the last bytes when data exceeds the buffer: 15 bytes at position 100 with capacity 10
  // leave the window [105, 115).
  std::memcpy(m_buffer, data + (n - m), static_cast<size_t>(m));
  m_length = m;
  m_start = position + n - m;
}
