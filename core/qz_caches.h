// Caches around the byte streams: the block-cached file read, the limited
// cache stream and the contiguous bytes cache.
//
// Classes in this file:
//   QZ_CacheBlock             one block of the block cache
//   QZ_BlockCache             equal-sized blocks of a file in a caller's
//                             buffer, replaced least recently used first
//   CQZ_CachedFileRead        read-only IQZ_FileStream in front of an
//                             IQZ_FileRead, reading through a QZ_BlockCache
//   CQZ_LimitCacheStream      IQZ_FileStream that keeps written bytes while
//                             they fit its capacity and then only counts them
//   QZ_ByteRange              {start, length} of a byte sequence
//   IQZ_BytesCache            one window of cached bytes of a sequence
//   CQZ_ContinuousBytesCache  the window in one owned buffer
//
// Invariants:
// - The block cache never allocates while reading: its blocks live in the
//   caller's buffer (which must outlive the cache), its table is fixed when
//   the cache is set, and its used entries are the first ones, sorted by
//   offset. A block whose load failed is dropped, never served as data.
// - CQZ_CachedFileRead holds its critical section in every operation and
//   counts references; its last Release frees it the way it was made. Its
//   position moves only by reads.
// - CQZ_LimitCacheStream and CQZ_ContinuousBytesCache take no lock and belong
//   to one thread at a time. The limited stream decides at construction
//   whether it caches and never allocates afterwards; once its writes have
//   outgrown its capacity it holds nothing readable. Its AddRef returns null
//   and its Release destroys it.
// - Nothing here throws.
#ifndef QZ_CACHES_H
#define QZ_CACHES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "qz_memory.h"
#include "qz_streams.h"

struct QZ_CacheBlock {
  uint8_t* data;  // blockSize bytes of the caller's buffer
  int64_t offset;
  int32_t stamp;
};

struct QZ_BlockCache {
  QZ_Allocator* allocator;
  int32_t blockSize;  // 0: a cache without blocks reads straight from the file
  int32_t blockCount;
  int32_t used;
  int32_t lastIndex;
  int32_t clock;
  QZ_CacheBlock* table;
  IQZ_FileRead* file;
  int64_t position;
  bool takeOver;

  bool InitBlocks(int32_t size, int32_t count, uint8_t* buffer);
  // The entry holding offset, or null with *index the insertion point.
  QZ_CacheBlock* Find(int64_t offset, int32_t* index);
  // Fills a victim entry with the block at offset and places it at the
  // insertion point (*index becomes its entry); null when the read failed.
  QZ_CacheBlock* Load(int32_t* index, int64_t offset, IQZ_FileRead* source);
  bool Read(IQZ_FileRead* source, void* destination, int64_t offset, size_t n);
  bool Prefetch(IQZ_FileRead* source, int64_t offset, int32_t count);
  void Reset();

 private:
  // The block at b found at *index, else loaded there; null on a failed load.
  QZ_CacheBlock* Get(IQZ_FileRead* source, int64_t b, int32_t* index, bool probeNext);
};

class CQZ_CachedFileRead : public IQZ_FileStream, public CQZ_Object {
 public:
  CQZ_CachedFileRead();
  ~CQZ_CachedFileRead() override;
  CQZ_CachedFileRead(const CQZ_CachedFileRead&) = delete;
  CQZ_CachedFileRead& operator=(const CQZ_CachedFileRead&) = delete;

  // Once: blockCount blocks of blockSize bytes in buffer (the caller's). A
  // block size below 4096 or no blocks gives a cache that reads straight
  // from the file (false, except for a null buffer).
  bool SetCache(int32_t blockSize, int32_t blockCount, void* buffer, QZ_Allocator* allocator);
  // Empties the cache and reads file from now on; false without a cache. A
  // file taken over is released when replaced or when the object ends.
  bool AttachFile(IQZ_FileRead* file, bool takeOver);
  bool Prefetch(int64_t offset, int32_t count);

  IQZ_FileStream* AddRef() override;
  void Release() override;
  bool AtEnd() override;
  int64_t Tell() override;
  int64_t GetSize() override;
  size_t Read(void* buffer, size_t size) override;
  bool ReadAt(void* buffer, int64_t offset, size_t size) override;
  bool WriteAt(const void*, int64_t, size_t) override { return false; }
  bool Write(const void*, size_t) override { return false; }
  bool Flush() override { return false; }

  // Made in memory from allocator (null: the global manager); its last
  // Release gives the memory back there.
  static CQZ_CachedFileRead* Create(QZ_Allocator* allocator);

 private:
  CRITICAL_SECTION m_lock;
  QZ_BlockCache* m_cache;
  int32_t m_refs;
  QZ_Allocator* m_madeWith;
  bool m_placed;  // made by Create
};

class CQZ_LimitCacheStream : public IQZ_FileStream, public CQZ_Object {
 public:
  // Caches when expectedSize is not 0 and expectedSize + extra <= limit; the
  // capacity is then expectedSize + extra.
  CQZ_LimitCacheStream(uint64_t expectedSize, uint64_t limit, uint64_t extra);
  ~CQZ_LimitCacheStream() override;
  CQZ_LimitCacheStream(const CQZ_LimitCacheStream&) = delete;
  CQZ_LimitCacheStream& operator=(const CQZ_LimitCacheStream&) = delete;

  IQZ_FileStream* AddRef() override { return nullptr; }
  void Release() override { delete this; }
  bool AtEnd() override;
  int64_t Tell() override;
  int64_t Seek(int64_t position) override;  // -1 outside [0, GetSize()]
  int64_t GetSize() override { return m_size; }
  size_t Read(void* destination, size_t n) override;
  bool ReadAt(void* destination, int64_t offset, size_t n) override;
  bool Write(const void* data, size_t n) override;
  // An insertion: the bytes from offset on move up by n.
  bool WriteAt(const void* data, int64_t offset, size_t n) override;
  bool Flush() override { return true; }

  bool Caches() const { return m_buffer != nullptr; }
  int64_t Capacity() const { return m_capacity; }

 private:
  // Bytes of the stream the buffer really holds (0 once outgrown).
  int64_t Stored() const;

  uint8_t* m_buffer;
  int64_t m_size;
  int64_t m_position;
  int64_t m_capacity;
};

struct QZ_ByteRange {
  int64_t start;
  int64_t length;
};

class IQZ_BytesCache {
 public:
  // The window becomes [offset, offset + min(capacity, n)) read from file.
  virtual void Fill(IQZ_FileRead* file, int64_t offset, int64_t n) = 0;
  // Copies the part of range the window holds to destination + (its start -
  // range.start) and returns that part ({range.start, 0} when none).
  virtual QZ_ByteRange CopyRange(uint8_t* destination, QZ_ByteRange range) = 0;
  // Bytes [position, position + n) of the sequence became known.
  virtual void Update(const uint8_t* data, int64_t position, int64_t n) = 0;
  virtual void Clear() = 0;
  virtual ~IQZ_BytesCache() {}
};

class CQZ_ContinuousBytesCache : public IQZ_BytesCache, public CQZ_Object {
 public:
  ~CQZ_ContinuousBytesCache() override;
  void Fill(IQZ_FileRead* file, int64_t offset, int64_t n) override;
  QZ_ByteRange CopyRange(uint8_t* destination, QZ_ByteRange range) override;
  void Update(const uint8_t* data, int64_t position, int64_t n) override;
  void Clear() override;

  int64_t Start() const { return m_start; }
  int64_t Length() const { return m_length; }
  const uint8_t* Data() const { return m_buffer; }

 private:
  friend IQZ_BytesCache* QZ_CreateContinuousBytesCache(int64_t capacity);
  CQZ_ContinuousBytesCache() = default;

  uint8_t* m_buffer = nullptr;
  int64_t m_start = 0;
  int64_t m_length = 0;
  int64_t m_capacity = 0;
};

// Null when capacity is not positive or the buffer cannot be allocated.
IQZ_BytesCache* QZ_CreateContinuousBytesCache(int64_t capacity);

#endif  // QZ_CACHES_H
