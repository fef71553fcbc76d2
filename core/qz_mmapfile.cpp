// The memory-mapped scratch file.
#include <cstring>

#include "qz_streams.h"

namespace {

// The system's allocation granularity: views start on multiples of it.
constexpr int64_t kGranularity = 65536;

// Both values mean failure: CreateFileW returns INVALID_HANDLE_VALUE, CreateFileMappingA returns
// null.
bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// For values from 0 up and a positive step; the caller must make sure the sum cannot overflow.
// RoundUp(70000, 65536) is 131072.
int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

HANDLE CreateMapping(HANDLE file) {
  // A maximum size of 0 means the file's current size. The file must therefore be grown before
  // this call, an empty file cannot be mapped, and later growth needs a new mapping.
  return CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
}

// The 64-bit offset is passed as two 32-bit halves and must be a multiple of the allocation
// granularity.
void* MapView(HANDLE mapping, int64_t offset, int64_t length) {
  return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, static_cast<DWORD>(uint64_t(offset) >> 32),
                       static_cast<DWORD>(offset), static_cast<SIZE_T>(length));
}

}  // namespace

// Failures are not reported: the members keep their empty values and later calls return false. A
// missing first window is no failure, since MapWindow maps one on demand.
CQZ_MMapedFile::CQZ_MMapedFile(const CQZ_WideText& path, int64_t offset, int64_t windowSize)
    : m_path(path),
      m_view(nullptr),
      m_size(0),
      m_fileHandle(INVALID_HANDLE_VALUE),
      m_mappingHandle(INVALID_HANDLE_VALUE),
      m_windowOffset(0),
      m_position(0),
      m_windowSize(0),
      m_created(false) {
  HANDLE file = CreateFileW(m_path.GetString(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Must be read straight after CreateFileW, before another call replaces the error. It decides
  // whether the destructor deletes the file.
  m_created = GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) {
    // Growing a file of unknown length could cut it: use none of it.
    CloseHandle(file);
    return;
  }
  m_fileHandle = file;
  m_size = length.QuadPart;
  const int64_t page = QZ_PageSize > 0 ? QZ_PageSize : QZ_GetPageSize();
  // At least one page, so that even a new file can be mapped. With 4096-byte pages, 5000 bytes
  // grow to 8192.
  const int64_t whole = m_size < page ? page : RoundUp(m_size, page);
  if (whole != m_size) Grow(whole);
  m_mappingHandle = CreateMapping(m_fileHandle);
  if (!m_mappingHandle || offset < 0 || windowSize <= 0) return;
  m_view = MapView(m_mappingHandle, offset, windowSize);
  if (m_view) {
    m_windowOffset = offset;
    m_windowSize = windowSize;
  }
}

CQZ_MMapedFile::~CQZ_MMapedFile() {
  // The view and the mapping go first, because Windows refuses to delete a file that is still
  // mapped. A file that existed before is kept, including any growth.
  Unmap();
  if (IsValid(m_fileHandle)) CloseHandle(m_fileHandle);
  m_fileHandle = INVALID_HANDLE_VALUE;
  m_size = 0;
  if (m_created) DeleteFileW(m_path.GetString());
}

void CQZ_MMapedFile::Release() { delete this; }

void CQZ_MMapedFile::Unmap() {
  if (m_view) UnmapViewOfFile(m_view);
  m_view = nullptr;
  if (IsValid(m_mappingHandle)) CloseHandle(m_mappingHandle);
  m_mappingHandle = INVALID_HANDLE_VALUE;
  // An empty window makes the next access map again; repeated calls do nothing more.
  m_windowOffset = m_windowSize = 0;
}

bool CQZ_MMapedFile::Grow(int64_t newSize) {
  const int64_t old = m_size;
  if (!QZ_SetFileSize(m_fileHandle, newSize)) return false;
  // Updated only once the system has accepted the new size, so a failed growth leaves m_size true
  // to the file.
  m_size = newSize;
  // The system leaves the content of an extended file undefined.
  QZ_FillFile(m_fileHandle, old, newSize - old);
  return true;
}

// Makes the span visible through m_view, growing the file if needed. Pointers into the previous
// view become invalid unless that view already covers the span. Offset 70000 with n 100 maps 65536
// up to 131072, or up to the file's end if that comes sooner.
bool CQZ_MMapedFile::MapWindow(int64_t offset, int64_t n) {
  int64_t end;
  if (n <= 0 || !qz_stream::EndOf(offset, static_cast<size_t>(n), &end) ||
      end > INT64_MAX - kGranularity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (m_view && m_windowOffset <= offset && end <= m_windowOffset + m_windowSize) return true;
  Unmap();
  if (!IsValid(m_fileHandle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (end > m_size && !Grow(RoundUp(end, kGranularity))) return false;
  // The whole request in granularity steps, but never past the file's end.
  const int64_t start = offset / kGranularity * kGranularity;
  int64_t stop = RoundUp(end, kGranularity);
  if (stop > m_size) stop = m_size;
  m_mappingHandle = CreateMapping(m_fileHandle);
  if (!m_mappingHandle) return false;
  m_view = MapView(m_mappingHandle, start, stop - start);
  if (!m_view) {
    // CloseHandle may change the last error, and Transfer reads it to decide whether a smaller
    // view is worth trying.
    const DWORD error = GetLastError();
    CloseHandle(m_mappingHandle);
    m_mappingHandle = INVALID_HANDLE_VALUE;
    SetLastError(error);
    return false;
  }
  m_windowOffset = start;
  m_windowSize = stop - start;
  return true;
}

// Copies window by window, so a span may be larger than any single view. On failure midway the
// earlier pieces stay copied and m_position stands behind them.
bool CQZ_MMapedFile::Transfer(void* memory, int64_t offset, size_t n, bool toFile) {
  int64_t end;
  if (!memory || n == 0 || !qz_stream::EndOf(offset, n, &end) || !IsValid(m_fileHandle))
    return false;
  // Reads stay inside the file as grown so far and never grow it.
  if (!toFile && end > m_size) return false;
  uint8_t* outside = static_cast<uint8_t*>(memory);
  while (n > 0) {
    if (!m_view || offset < m_windowOffset || offset >= m_windowOffset + m_windowSize) {
      // Address space may not hold a view of the whole rest: halve it.
      int64_t want = end - offset;
      while (!MapWindow(offset, want)) {
        // Only a shortage of address space is retried. Halving stops once the half would be 65536
        // or less: a failed request for 131072 bytes gives up.
        if (GetLastError() != ERROR_NOT_ENOUGH_MEMORY || want / 2 <= kGranularity) return false;
        want /= 2;
      }
    }
    const uint64_t visible = static_cast<uint64_t>(m_windowOffset + m_windowSize - offset);
    const size_t len = n < visible ? n : static_cast<size_t>(visible);
    uint8_t* mapped = static_cast<uint8_t*>(m_view) + (offset - m_windowOffset);
    if (toFile)
      std::memcpy(mapped, outside, len);
    else
      std::memcpy(outside, mapped, len);
    outside += len;
    offset += static_cast<int64_t>(len);
    n -= len;
    m_position = offset;
  }
  return true;
}

size_t CQZ_MMapedFile::Read(void* buffer, size_t n) {
  // All or nothing: in an 8192-byte file at position 8000, asking for 500 bytes returns 0, not the
  // remaining 192.
  return ReadAt(buffer, m_position, n) ? n : 0;
}

bool CQZ_MMapedFile::ReadAt(void* buffer, int64_t offset, size_t n) {
  return Transfer(buffer, offset, n, false);
}

bool CQZ_MMapedFile::WriteAt(const void* data, int64_t offset, size_t n) {
  // The cast is harmless, since Transfer only reads from memory when toFile is true.
  return Transfer(const_cast<void*>(data), offset, n, true);
}

bool CQZ_MMapedFile::Flush() {
  if (!IsValid(m_fileHandle)) return false;
  // Covers the current window only; with no view there is nothing to flush, which counts as
  // success.
  return !m_view || FlushViewOfFile(m_view, static_cast<SIZE_T>(m_windowSize));
}

CQZ_MMapedFile* QZ_CreateMMapedFile(const CQZ_WideText& path, int64_t offset, int64_t windowSize) {
  // A non-null result does not mean that the file could be opened. Release deletes the object.
  return new CQZ_MMapedFile(path, offset, windowSize);
}
