// The file stream, the named-file object, their factories and what the
// reference-counted streams share.
#include <cstring>
#include <cwchar>

#include "qz_platform.h"
#include "qz_streams.h"

// Builds reference-counted, locked streams over a platform file, and an object that keeps a path
// to open such streams from. A factory opens the file and hands it to the stream, which releases
// it when the last reference goes. Stream calls take the shared lock, turn offsets into file
// positions with Base() and limit reads to the range if one is set. m_atEnd lets consecutive
// appends skip the seek, so other calls that move the position clear it.
void QZ_DeleteWithAllocator(void* p, QZ_Allocator* allocator) { QZ_AllocatorFree(allocator, p); }

// ---- qz_stream ----

namespace qz_stream {

// Comparing n with the room left avoids an overflowing sum: at offset INT64_MAX - 10, n = 10
// passes and n = 11 is refused. end is written only on success.
bool EndOf(int64_t offset, size_t n, int64_t* end) {
  if (offset < 0 || n > static_cast<uint64_t>(INT64_MAX - offset)) return false;
  *end = offset + static_cast<int64_t>(n);
  return true;
}

Shared::Shared(QZ_Allocator* a)
    : allocator(a), refs(1), rangeSet(false), rangeStart(0), rangeSize(0) {
  QZ_InitCriticalSection(&lock);
}

Shared::~Shared() { QZ_DeleteCriticalSection(&lock); }

// For a range of 50 bytes at 100, 20 bytes asked at position 140 become 10, and any position from
// 150 on gives 0.
size_t Shared::RangeLimit(int64_t position, size_t n) const {
  if (!rangeSet) return n;
  const int64_t end = rangeStart + rangeSize;
  if (position < rangeStart || position >= end) return 0;
  const uint64_t left = static_cast<uint64_t>(end - position);
  return n < left ? n : static_cast<size_t>(left);
}

// Guards only against overflow, not against the end of the range: Write appends at exactly that
// point.
bool Shared::Absolute(int64_t offset, size_t n, int64_t* start) const {
  const int64_t base = Base();
  int64_t end;
  if (offset < 0 || offset > INT64_MAX - base || !EndOf(offset + base, n, &end)) return false;
  *start = offset + base;
  return true;
}

// The subtraction cannot overflow because offset is already known to lie between 0 and size. With
// size 100, offset 90 takes 10 bytes but not 11.
bool Shared::Inside(int64_t offset, size_t n, int64_t size) {
  return offset >= 0 && offset <= size && n <= static_cast<uint64_t>(size - offset);
}

void Shared::AddRef() {
  CQZ_CSLock hold(&lock);
  ++refs;
}

// The lock is let go before Drop returns, so the caller that gets true can destroy the object
// together with its lock.
bool Shared::Drop() {
  CQZ_CSLock hold(&lock);
  return --refs == 0;
}

}  // namespace qz_stream

// ---- CQZ_CRTFileStream ----

CQZ_CRTFileStream::CQZ_CRTFileStream(IQZCRT_FileAccess* file, QZ_Allocator* allocator)
    : m_shared(allocator), m_file(file), m_atEnd(false) {}

CQZ_CRTFileStream::~CQZ_CRTFileStream() { m_file->Release(m_shared.allocator); }

IQZ_FileStream* CQZ_CRTFileStream::AddRef() {
  m_shared.AddRef();
  return this;
}

void CQZ_CRTFileStream::Release() {
  if (m_shared.Drop()) qz_stream::Destroy(this, m_shared.allocator);
}

// The calls below enter the lock again, which a critical section allows its owner; holding it
// across both keeps other users of the stream from moving the position in between.
bool CQZ_CRTFileStream::AtEnd() {
  CQZ_CSLock hold(&m_shared.lock);
  return Tell() >= GetSize();
}

int64_t CQZ_CRTFileStream::Tell() {
  CQZ_CSLock hold(&m_shared.lock);
  const int64_t position = m_file->GetPosition();
  return position == -1 ? -1 : position - m_shared.Base();
}

int64_t CQZ_CRTFileStream::GetSize() {
  CQZ_CSLock hold(&m_shared.lock);
  return m_shared.rangeSet ? m_shared.rangeSize : m_file->GetSize();
}

size_t CQZ_CRTFileStream::Read(void* buffer, size_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  if (!buffer || size == 0) return 0;
  if (m_shared.rangeSet) {
    const int64_t position = m_file->GetPosition();
    if (position == -1) return 0;
    size = m_shared.RangeLimit(position, size);
    if (size == 0) return 0;
  }
  return m_file->Read(buffer, size);
}

// A position equal to the size is allowed. Both it and the result count from the start of the
// range when one is set.
int64_t CQZ_CRTFileStream::Seek(int64_t position) {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  if (position < 0 || position > GetSize()) return -1;
  return m_file->SetPosition(position + m_shared.Base()) == -1 ? -1 : position;
}

bool CQZ_CRTFileStream::SetRange(int64_t start, int64_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  // start counts from the beginning of the file even when a range is set, so the test uses the
  // file's size. A refusal or failed seek leaves the previous range in place.
  if (size < 0 || !qz_stream::Shared::Inside(start, static_cast<size_t>(size), m_file->GetSize()))
    return false;
  if (m_file->SetPosition(start) == -1) return false;
  m_shared.rangeSet = true;
  m_shared.rangeStart = start;
  m_shared.rangeSize = size;
  return true;
}

void CQZ_CRTFileStream::ClearRange() {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  m_shared.rangeSet = false;
}

bool CQZ_CRTFileStream::ReadAt(void* buffer, int64_t offset, size_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  // Checked first so that a refused read leaves the position alone.
  if (!buffer || size == 0 || !qz_stream::Shared::Inside(offset, size, GetSize())) return false;
  return m_file->ReadAt(buffer, size, offset + m_shared.Base()) == size;
}

bool CQZ_CRTFileStream::WriteAt(const void* data, int64_t offset, size_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  m_atEnd = false;
  int64_t start;
  if (!data || size == 0 || !m_shared.Absolute(offset, size, &start)) return false;
  return m_file->WriteAt(data, size, start) == size;
}

// Appends. With two 100-byte writes to an empty file, the first seeks to 0 and sets m_atEnd, and
// the second goes straight to the file at 100.
bool CQZ_CRTFileStream::Write(const void* data, size_t size) {
  CQZ_CSLock hold(&m_shared.lock);
  if (m_atEnd && !m_shared.rangeSet) {
    if (!data || size == 0) return false;
    m_atEnd = m_file->Write(data, size) == size;
    return m_atEnd;
  }
  const bool written = WriteAt(data, GetSize(), size);
  // Set after WriteAt, which clears the flag. The end of a range need not be the end of the file,
  // so with a range the flag stays false.
  m_atEnd = written && !m_shared.rangeSet;
  return written;
}

bool CQZ_CRTFileStream::Flush() {
  CQZ_CSLock hold(&m_shared.lock);
  return m_file->Flush();
}

// ---- CQZ_CRTFileAccess ----

void CQZ_CRTFileAccess::Release() {
  if (--m_refs == 0) qz_stream::Destroy(this, m_allocator);
}

IQZ_FileAccess* CQZ_CRTFileAccess::AddRef() {
  ++m_refs;
  return this;
}

CQZ_WideText& CQZ_CRTFileAccess::GetPath(CQZ_WideText& out) {
  out = m_path;
  return out;
}

IQZ_FileStream* CQZ_CRTFileAccess::OpenStream(uint32_t mode) {
  return QZ_CreateFileStream(m_path.GetString(), mode, m_allocator);
}

bool CQZ_CRTFileAccess::Init(CQZ_WideSpan path, QZ_Allocator* allocator) {
  m_path = path;
  m_allocator = allocator;
  m_refs = 1;
  // A length that differs from the path's means the copy was not made, and the object must not be
  // used.
  return path.length > 0 && m_path.GetLength() == path.length;
}

// ---- factories ----

namespace {

template <class Span>
IQZ_FileStream* CreateFileStream(Span path, uint32_t mode, QZ_Allocator* allocator) {
  IQZCRT_FileAccess* file = QZ_OpenFile(path, mode, allocator);
  if (!file) return nullptr;
  CQZ_CRTFileStream* stream = qz_stream::Create<CQZ_CRTFileStream>(allocator, file, allocator);
  // Without a stream nobody owns the opened file, so it is released here; otherwise the stream's
  // destructor does it.
  if (!stream) file->Release(allocator);
  return stream;
}

// A null path, and one too long for a span, go as an empty span: refused.
int32_t SpanLength(size_t length) { return length <= INT32_MAX ? static_cast<int32_t>(length) : 0; }

}  // namespace

IQZ_FileStream* QZ_CreateFileStream(const char* path, uint32_t mode, QZ_Allocator* allocator) {
  return CreateFileStream(CQZ_ByteSpan{path, SpanLength(path ? std::strlen(path) : 0)}, mode,
                          allocator);
}

IQZ_FileStream* QZ_CreateFileStream(const wchar_t* path, uint32_t mode, QZ_Allocator* allocator) {
  return CreateFileStream(CQZ_WideSpan{path, SpanLength(path ? std::wcslen(path) : 0)}, mode,
                          allocator);
}

IQZ_FileStream* QZ_CreateFileRead(const char* path, QZ_Allocator* allocator) {
  return QZ_CreateFileStream(path, QZ_FILEMODE_READONLY, allocator);
}

IQZ_FileStream* QZ_CreateFileRead(const wchar_t* path, QZ_Allocator* allocator) {
  return QZ_CreateFileStream(path, QZ_FILEMODE_READONLY, allocator);
}

IQZ_FileWrite* QZ_CreateFileWrite(const char* path, QZ_Allocator* allocator) {
  IQZ_FileStream* stream = QZ_CreateFileStream(path, QZ_FILEMODE_TRUNCATE, allocator);
  return stream ? stream->WriteFace() : nullptr;
}

IQZ_FileWrite* QZ_CreateFileWrite(const wchar_t* path, QZ_Allocator* allocator) {
  IQZ_FileStream* stream = QZ_CreateFileStream(path, QZ_FILEMODE_TRUNCATE, allocator);
  return stream ? stream->WriteFace() : nullptr;
}

IQZ_FileAccess* QZ_CreateCRTFileAccess(CQZ_WideSpan path, QZ_Allocator* allocator) {
  if (!path.data || path.length <= 0) return nullptr;
  CQZ_CRTFileAccess* access = qz_stream::Create<CQZ_CRTFileAccess>(allocator);
  if (access && !access->Init(path, allocator)) {
    // The object has not been handed out yet, so it is destroyed directly, whatever its count.
    qz_stream::Destroy(access, allocator);
    access = nullptr;
  }
  return access;
}
