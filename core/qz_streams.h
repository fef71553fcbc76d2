// The core library's byte streams: the stream interfaces, the file stream over
// a platform file, the named-file object, the memory stream and the
// memory-mapped scratch file.
//
// Classes in this file:
//   IQZ_StreamRead      sequential source
//   IQZ_FileRead        random-access source with an optional range
//   IQZ_StreamWrite     sequential sink
//   IQZ_FileWrite       random-access sink
//   IQZ_FileStream      both faces in one reference-counted object
//   IQZ_FileAccess      a named file that opens file streams
//   IQZ_MemoryStream    IQZ_FileStream with access to its contiguous buffer
//   CQZ_CRTFileStream   IQZ_FileStream over an IQZCRT_FileAccess (owned)
//   CQZ_CRTFileAccess   IQZ_FileAccess over a wide path
//   CQZ_MemoryStream    IQZ_MemoryStream in one buffer or in a block list
//   CQZ_MMapedFile      IQZ_FileStream over a scratch file seen through a
//                       memory-mapped window
//
// Rules every stream here keeps:
// - Nothing throws: failures are null, false, 0 or -1.
// - Sizes, offsets and positions are signed 64-bit; byte counts are size_t.
// - An IQZ_FileStream has two faces, the read face (the object's own address)
//   and the write face (its IQZ_FileWrite sub-object); Release and GetSize of
//   either face are the object's own. A plain Write appends at the end (of
//   the range while one is set), whatever the read position.
// - ReadAt and WriteAt succeed only when the whole count moved; a read of
//   zero bytes, a negative offset and a null buffer fail. Refused reads leave
//   the position where it was.
// - While a range is set every position and size the stream reports or takes
//   is relative to its start, and reads never leave it; WriteAt checks
//   nothing against it (a Write at the range's end does not widen it).
// - Seek refuses negative positions and positions past GetSize().
// - The file stream and the memory stream are reference counted (1 when
//   made) and hold their own recursive critical section for the whole of
//   every operation; a sequence of calls is still not atomic. The mapped file
//   neither counts nor locks: AddRef returns null and Release destroys it.
// - An object made with a QZ_Allocator keeps it and gives its memory back
//   through it; one made without it uses the global memory manager.
#ifndef QZ_STREAMS_H
#define QZ_STREAMS_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "qz_containers.h"
#include "qz_fileaccess.h"
#include "qz_memory.h"
#include "qz_texts.h"

class IQZ_StreamRead {
 public:
  virtual void Release() = 0;
  virtual bool AtEnd() = 0;
  virtual int64_t Tell() = 0;
  virtual size_t Read(void* buffer, size_t size) = 0;  // the bytes copied
  virtual int64_t Seek(int64_t) { return -1; }  // the new position or -1
  virtual ~IQZ_StreamRead() {}
};

class IQZ_FileRead : public IQZ_StreamRead {
 public:
  void Release() override = 0;
  bool AtEnd() override { return false; }
  int64_t Tell() override { return 0; }
  size_t Read(void*, size_t) override { return 0; }
  virtual int64_t GetSize() = 0;
  // Presents [start, start + size) of the source as the whole source.
  virtual bool SetRange(int64_t, int64_t) { return false; }
  virtual void ClearRange() {}
  virtual bool ReadAt(void* buffer, int64_t offset, size_t size) = 0;
};

class IQZ_StreamWrite {
 public:
  virtual void Release() = 0;
  virtual bool Write(const void* data, size_t size) = 0;
  virtual bool Flush() { return true; }
  virtual ~IQZ_StreamWrite() {}
};

class IQZ_FileWrite : public IQZ_StreamWrite {
 public:
  void Release() override = 0;
  bool Write(const void* data, size_t size) override { return WriteAt(data, GetSize(), size); }
  bool Flush() override = 0;
  virtual int64_t GetSize() = 0;
  virtual bool WriteAt(const void* data, int64_t offset, size_t size) = 0;
};

class IQZ_FileStream : public IQZ_FileRead, public IQZ_FileWrite {
 public:
  // One Release and one GetSize serve both faces.
  void Release() override = 0;
  int64_t GetSize() override = 0;
  bool AtEnd() override = 0;
  int64_t Tell() override = 0;
  size_t Read(void* buffer, size_t size) override = 0;
  virtual IQZ_FileStream* AddRef() = 0;

  IQZ_FileWrite* WriteFace() { return this; }
};

class IQZ_FileAccess {
 public:
  virtual void Release() = 0;
  virtual IQZ_FileAccess* AddRef() = 0;
  virtual CQZ_WideText& GetPath(CQZ_WideText& out) = 0;  // out = the path
  virtual IQZ_FileStream* OpenStream(uint32_t mode) = 0;  // null on failure
  virtual ~IQZ_FileAccess() {}
};

class IQZ_MemoryStream : public IQZ_FileStream {
 public:
  virtual bool IsContiguous() = 0;
  virtual void PresetSizes(uint64_t initialSize, uint64_t growSize) = 0;
  virtual void* GetBuffer() = 0;
  virtual void TakeBuffer(void* buffer, uint64_t size, bool takeOver) = 0;
  virtual void DisownBuffer() = 0;
};

// Free(allocator, p) with an allocator, QZMem_Free(p, 0) without one.
void QZ_DeleteWithAllocator(void* p, QZ_Allocator* allocator);

namespace qz_stream {

// Makes a T in memory from allocator's Alloc (null: CQZ_Object's new); null
// when the allocation fails.
template <class T, class... Args>
T* Create(QZ_Allocator* allocator, Args&&... args) {
  void* block = QZ_AllocatorAlloc(allocator, sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Ends an object made by Create with the same allocator.
template <class T>
void Destroy(T* object, QZ_Allocator* allocator) {
  object->~T();
  QZ_DeleteWithAllocator(object, allocator);
}

// *end = offset + n; false for a negative offset or a sum past INT64_MAX.
bool EndOf(int64_t offset, size_t n, int64_t* end);

// What the file stream and the memory stream share: the lock, the allocator
// the object was made with, the reference count and the range.
struct Shared {
  explicit Shared(QZ_Allocator* a);
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  int64_t Base() const { return rangeSet ? rangeStart : 0; }
  // The part of a read of n bytes at absolute position that the range lets
  // through: 0 outside it, n without one.
  size_t RangeLimit(int64_t position, size_t n) const;
  // *start = offset + Base(); false for a negative offset or when the
  // write [*start, *start + n) would end past INT64_MAX.
  bool Absolute(int64_t offset, size_t n, int64_t* start) const;
  // True when [offset, offset + n) lies in [0, size) (n may be 0).
  static bool Inside(int64_t offset, size_t n, int64_t size);
  // refs + 1, under the lock.
  void AddRef();
  // refs - 1 under the lock; true when the last reference went.
  bool Drop();

  CRITICAL_SECTION lock;
  QZ_Allocator* allocator;
  int32_t refs;
  bool rangeSet;
  int64_t rangeStart;
  int64_t rangeSize;
};

}  // namespace qz_stream

// The file stream. The platform file's position is the stream's position
// (relative to the range's start while one is set). file is never null and
// lives exactly as long as the stream.
class CQZ_CRTFileStream : public IQZ_FileStream, public CQZ_Object {
 public:
  CQZ_CRTFileStream(IQZCRT_FileAccess* file, QZ_Allocator* allocator);
  ~CQZ_CRTFileStream() override;  // releases the platform file with the allocator
  CQZ_CRTFileStream(const CQZ_CRTFileStream&) = delete;
  CQZ_CRTFileStream& operator=(const CQZ_CRTFileStream&) = delete;

  IQZ_FileStream* AddRef() override;
  void Release() override;
  bool AtEnd() override;
  int64_t Tell() override;  // -1 when the platform cannot tell
  int64_t GetSize() override;
  size_t Read(void* buffer, size_t size) override;
  int64_t Seek(int64_t position) override;
  bool SetRange(int64_t start, int64_t size) override;  // inside the file's own size
  void ClearRange() override;  // the file position stays
  bool ReadAt(void* buffer, int64_t offset, size_t size) override;
  bool WriteAt(const void* data, int64_t offset, size_t size) override;
  bool Write(const void* data, size_t size) override;  // at GetSize(), under one lock
  bool Flush() override;

 private:
  qz_stream::Shared m_shared;
  IQZCRT_FileAccess* m_file;
  // The platform file's position is its end because this stream's last
  // move was a Write without a range: the next such Write needs neither the
  // size nor a seek. Every other move clears it.
  bool m_atEnd;
};

// A named file. Its reference count is plain and unlocked.
class CQZ_CRTFileAccess : public IQZ_FileAccess, public CQZ_Object {
 public:
  CQZ_CRTFileAccess() : m_allocator(nullptr), m_refs(0) {}
  void Release() override;
  IQZ_FileAccess* AddRef() override;
  CQZ_WideText& GetPath(CQZ_WideText& out) override;
  // QZ_CreateFileStream(the path, mode, the allocator), wide form.
  IQZ_FileStream* OpenStream(uint32_t mode) override;
  // path = the span's characters, refs 1; false when the copy fails.
  virtual bool Init(CQZ_WideSpan path, QZ_Allocator* allocator);

 private:
  CQZ_WideText m_path;
  QZ_Allocator* m_allocator;
  int32_t m_refs;
};

// The memory stream. Contiguous mode keeps at most one buffer, grown by
// reallocation in steps of the grow size; block-list mode keeps blocks of the
// grow size and never moves stored bytes.
// Ownership: the stream frees its buffers only while it owns them. A caller's
// buffer given without takeOver is never freed nor reallocated: a write past
// its end copies the data into a buffer the stream allocates and owns from
// then on (GetBuffer gives the new one; the caller's stays as it was). A
// buffer given with takeOver must come from the stream's allocator (or the
// global manager without one), which frees and reallocates it.
// Invariants: size <= totalSize; totalSize is the memory the block list
// really holds; bytes between the old end of the data and a write that starts
// past it read as zero; position never passes size.
// Made through QZ_CreateMemoryStream: its last Release frees it with the
// allocator it was made with.
class CQZ_MemoryStream : public IQZ_MemoryStream, public CQZ_Object {
 public:
  // Contiguous, over buffer (null: no buffer) holding size bytes of data.
  CQZ_MemoryStream(void* buffer, uint64_t size, bool takeOver, QZ_Allocator* allocator);
  // Empty and owning its buffers.
  CQZ_MemoryStream(bool contiguous, QZ_Allocator* allocator);
  ~CQZ_MemoryStream() override;
  CQZ_MemoryStream(const CQZ_MemoryStream&) = delete;
  CQZ_MemoryStream& operator=(const CQZ_MemoryStream&) = delete;

  IQZ_FileStream* AddRef() override;
  void Release() override;
  bool AtEnd() override;
  int64_t Tell() override;
  int64_t GetSize() override;
  size_t Read(void* buffer, size_t size) override;
  int64_t Seek(int64_t position) override;
  bool SetRange(int64_t start, int64_t size) override;  // inside the data
  void ClearRange() override;  // the position keeps its absolute value
  bool ReadAt(void* buffer, int64_t offset, size_t size) override;
  // False when memory cannot be had; the stream then describes only the
  // memory it holds and its data is as it was.
  bool WriteAt(const void* data, int64_t offset, size_t size) override;
  bool Write(const void* data, size_t size) override;  // at GetSize(), under one lock
  bool Flush() override { return true; }

  bool IsContiguous() override;
  // Grow size = max(growSize, 4096) (in block-list mode only while no block
  // exists); a contiguous stream without a buffer also gets one of
  // max(initialSize, 4096) bytes.
  void PresetSizes(uint64_t initialSize, uint64_t growSize) override;
  void* GetBuffer() override;  // the first (contiguous: only) buffer, or null
  // Contiguous mode only: the stream lets go of its buffer without freeing it
  // (whoever took it from GetBuffer keeps it) and continues over buffer.
  void TakeBuffer(void* buffer, uint64_t size, bool takeOver) override;
  // Contiguous mode only: the buffer goes to the caller (from GetBuffer); the
  // stream continues empty in block-list mode, owning what it makes.
  void DisownBuffer() override;

 private:
  enum : int32_t { kContiguous = 1, kOwnsBuffers = 2 };
  enum class Move { kOut, kIn, kZero };

  // Copies between memory and [offset, offset + n) of the storage, which
  // must lie within totalSize; kZero clears it.
  void Transfer(int64_t offset, void* memory, size_t n, Move how);
  // Makes totalSize at least end; false when memory cannot be had.
  bool Reserve(int64_t end);
  bool ReserveContiguous(int64_t end);
  bool ReserveBlocks(int64_t end);
  // Empties the list without freeing what it held.
  void DropBuffers();

  qz_stream::Shared m_shared;
  CQZ_PtrArray m_blocks;  // never holds a null pointer
  int64_t m_totalSize;
  int64_t m_size;
  int64_t m_position;  // absolute, range start included
  int64_t m_growSize;
  int32_t m_flags;
};

// The mapped scratch file. The file grows on demand and is never shrunk;
// windows are 64 KiB-aligned; accesses outside the window move it. A read
// must lie inside GetSize() (the length the object grew the file to) and never
// grows the file. The file is deleted at destruction only when the
// constructor created it. Not locked: one thread at a time.
class CQZ_MMapedFile : public IQZ_FileStream, public CQZ_Object {
 public:
  // Opens or creates path, rounds its length up to whole pages and maps
  // [offset, offset + windowSize) when offset is 64 KiB-aligned.
  CQZ_MMapedFile(const CQZ_WideText& path, int64_t offset, int64_t windowSize);
  ~CQZ_MMapedFile() override;
  CQZ_MMapedFile(const CQZ_MMapedFile&) = delete;
  CQZ_MMapedFile& operator=(const CQZ_MMapedFile&) = delete;

  bool IsMapped() const { return m_view && m_windowSize > 0; }
  CQZ_WideText& GetPath(CQZ_WideText& out) const {
    out = m_path;
    return out;
  }
  void* GetView() const { return m_view; }
  int64_t GetWindowOffset() const { return m_windowOffset; }
  int64_t GetWindowSize() const { return m_windowSize; }
  // Makes [offset, offset + n) at least partly visible, growing the file when
  // it ends past GetSize(). False when the file cannot grow or be mapped
  // (GetLastError tells why).
  bool MapWindow(int64_t offset, int64_t n);

  IQZ_FileStream* AddRef() override { return nullptr; }
  void Release() override;  // destroys the object
  bool AtEnd() override { return m_position >= m_size; }
  int64_t Tell() override { return m_position; }
  int64_t GetSize() override { return m_size; }
  size_t Read(void* buffer, size_t n) override;  // n, or 0 when ReadAt fails
  bool ReadAt(void* buffer, int64_t offset, size_t n) override;
  bool Write(const void* data, size_t n) override { return WriteAt(data, m_position, n); }
  bool WriteAt(const void* data, int64_t offset, size_t n) override;
  bool Flush() override;

 private:
  // Moves n bytes between memory and the file at offset through windows.
  bool Transfer(void* memory, int64_t offset, size_t n, bool toFile);
  void Unmap();
  // Sets the file's length to newSize, zero-filling the grown part.
  bool Grow(int64_t newSize);

  CQZ_WideText m_path;
  void* m_view;
  int64_t m_size;
  HANDLE m_fileHandle;     // INVALID_HANDLE_VALUE when the file could not be opened
  HANDLE m_mappingHandle;  // INVALID_HANDLE_VALUE when none; null after a failed mapping
  int64_t m_windowOffset;
  int64_t m_position;
  int64_t m_windowSize;
  bool m_created;  // the constructor made the file, so destruction deletes it
};

// Factories. The file-stream factories open path (a NUL-terminated text in
// the ANSI code page, or wide; null fails) in mode and return the stream's
// read face, or null when the platform object, the open or the stream cannot
// be had.
IQZ_FileStream* QZ_CreateFileStream(const char* path, uint32_t mode, QZ_Allocator* allocator);
IQZ_FileStream* QZ_CreateFileStream(const wchar_t* path, uint32_t mode, QZ_Allocator* allocator);
// Read only; the file must exist.
IQZ_FileStream* QZ_CreateFileRead(const char* path, QZ_Allocator* allocator);
IQZ_FileStream* QZ_CreateFileRead(const wchar_t* path, QZ_Allocator* allocator);
// The file created empty; the stream's write face.
IQZ_FileWrite* QZ_CreateFileWrite(const char* path, QZ_Allocator* allocator);
IQZ_FileWrite* QZ_CreateFileWrite(const wchar_t* path, QZ_Allocator* allocator);
// Null for an empty path or a failed allocation.
IQZ_FileAccess* QZ_CreateCRTFileAccess(CQZ_WideSpan path, QZ_Allocator* allocator);
IQZ_MemoryStream* QZ_CreateMemoryStream(void* buffer, uint64_t size, bool takeOver,
                                        QZ_Allocator* allocator);
IQZ_MemoryStream* QZ_CreateMemoryStream(bool contiguous, QZ_Allocator* allocator);
// CQZ_Object's new; null only when the allocation fails.
CQZ_MMapedFile* QZ_CreateMMapedFile(const CQZ_WideText& path, int64_t offset, int64_t windowSize);

#endif  // QZ_STREAMS_H
