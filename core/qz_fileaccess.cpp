// The platform file over a Win32 handle, the free file functions and the
// whole-file operations.
#include "qz_fileaccess.h"

#include <new>

// Opens Win32 files by byte or wide path and moves data through them in pieces that fit a DWORD
// count. QZ_OpenFile allocates an object, opens it through the chosen virtual slot and releases it
// again if that fails. The open handle carries the one file position: plain transfers advance it,
// while the offset variants and Truncate seek first. The functions at the end work on paths or raw
// handles and need no object.
uint32_t CQZCRT_FileAccess_Win64::s_readPiece = 32u << 20;
// Neither piece size may be 0: the transfer loops would then ask for 0 bytes, see no short count
// and never end.
uint32_t CQZCRT_FileAccess_Win64::s_writePiece = 1u << 30;

// Filled by dynamic initialisation, so a static initialiser in another source file may run earlier
// and still read 0.
int64_t QZ_PageSize = QZ_GetPageSize();

namespace {

// A NUL-terminated text of at most 259 characters fits in MAX_PATH.
constexpr int32_t kLongPathLength = MAX_PATH;

struct OpenParams {
  DWORD access;
  DWORD creation;
};

// The test order settles mode 3: it matches the read-only line first and never reaches
// CREATE_ALWAYS. Mode 0 keeps the contents of an existing file.
OpenParams ParamsFor(uint32_t mode) {
  if (mode & QZ_FILEMODE_READONLY) return {GENERIC_READ, OPEN_EXISTING};
  if (mode & QZ_FILEMODE_TRUNCATE) return {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS};
  return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS};
}

bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Without FILE_SHARE_DELETE, other openers can read and write the file but cannot delete or rename
// it while this handle is open.
HANDLE CreateWide(const CQZ_WideText& name, uint32_t mode) {
  if (name.IsEmpty()) return INVALID_HANDLE_VALUE;
  const OpenParams p = ParamsFor(mode);
  return CreateFileW(name.GetString(), p.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     p.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CQZ_WideText QZ_BuildOpenPath(CQZ_WideSpan path) {
  const wchar_t* s = path.data;
  const int32_t n = s && path.length > 0 ? path.length : 0;
  if (n < kLongPathLength) return CQZ_WideText(s, n);
  const auto isSep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (n >= 4 && isSep(s[0]) && isSep(s[1]) && (s[2] == L'?' || s[2] == L'.') && isSep(s[3]))
    return CQZ_WideText(s, n);
  // For a network path the two leading separators are dropped and 8 characters put in front: 300
  // characters become 8 + 298 = 306. The device-prefix test must come first, since such paths also
  // begin with two separators.
  if (isSep(s[0]) && isSep(s[1]))
    return CQZ_WideText(CQZ_WideSpan{L"\\\\?\\UNC\\", 8}, CQZ_WideSpan{s + 2, n - 2});
  return CQZ_WideText(CQZ_WideSpan{L"\\\\?\\", 4}, path);
}

// ---- CQZCRT_FileAccess_Win64 ----

CQZCRT_FileAccess_Win64::~CQZCRT_FileAccess_Win64() { Close(); }

// Overwrites handle without closing it, so callers must first check that it is null, as both open
// methods do.
bool CQZCRT_FileAccess_Win64::Adopt(HANDLE opened) {
  if (opened == INVALID_HANDLE_VALUE) return false;
  handle = opened;
  return true;
}

bool CQZCRT_FileAccess_Win64::OpenW(CQZ_WideSpan path, uint32_t mode) {
  if (handle || !path.data || path.length <= 0) return false;
  return Adopt(CreateWide(QZ_BuildOpenPath(path), mode));
}

bool CQZCRT_FileAccess_Win64::OpenA(CQZ_ByteSpan path, uint32_t mode) {
  if (handle || !path.data || path.length <= 0) return false;
  // The ANSI CreateFile stops at MAX_PATH even with the long-path prefix, so
  // a long name goes through the wide form.
  if (path.length >= kLongPathLength) {
    // The length test counts bytes, so a 260-byte name with double-byte characters can convert to
    // fewer than 260 wide characters and then gets no prefix.
    const CQZ_WideText wide = CQZ_WideText::FromLocal(path.data, path.length);
    return Adopt(CreateWide(QZ_BuildOpenPath(wide.AsSpan()), mode));
  }
  const CQZ_ByteText name(path);
  if (name.IsEmpty()) return false;
  const OpenParams p = ParamsFor(mode);
  return Adopt(CreateFileA(name.GetString(), p.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           p.creation, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Resetting handle to null makes a second Close do nothing and lets the object be opened again.
void CQZCRT_FileAccess_Win64::Close() {
  if (IsValid(handle)) CloseHandle(handle);
  handle = nullptr;
}

void CQZCRT_FileAccess_Win64::Release(QZ_Allocator* allocator) {
  this->~CQZCRT_FileAccess_Win64();
  QZ_AllocatorFree(allocator, this);
}

int64_t CQZCRT_FileAccess_Win64::GetSize() {
  LARGE_INTEGER size;
  if (!handle || !GetFileSizeEx(handle, &size)) return 0;
  return size.QuadPart;
}

// A move of 0 bytes from the current position changes nothing and reports where the file stands.
int64_t CQZCRT_FileAccess_Win64::GetPosition() {
  LARGE_INTEGER zero, now;
  zero.QuadPart = 0;
  if (!handle || !SetFilePointerEx(handle, zero, &now, FILE_CURRENT)) return -1;
  return now.QuadPart;
}

// A position beyond the end is accepted and does not grow the file by itself. The system refuses a
// negative one, so -1 can only mean failure.
int64_t CQZCRT_FileAccess_Win64::SetPosition(int64_t position) {
  LARGE_INTEGER to, now;
  to.QuadPart = position;
  if (!handle || !SetFilePointerEx(handle, to, &now, FILE_BEGIN)) return -1;
  return now.QuadPart;
}

size_t CQZCRT_FileAccess_Win64::Read(void* buffer, size_t size) {
  if (!handle) return 0;
  DWORD got = 0;
  if (size <= s_readPiece) {
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
  }
  const int64_t start = GetPosition();
  if (start == -1) return 0;
  // The size is taken once, so a read reaching exactly the end of the file needs no extra call: 70
  // MiB asked from the start of a 64 MiB file takes two 32 MiB pieces and stops.
  const int64_t end = GetSize();
  size_t total = 0;
  while (total < size && start + static_cast<int64_t>(total) < end) {
    const size_t rest = size - total;
    const DWORD piece = static_cast<DWORD>(rest < s_readPiece ? rest : s_readPiece);
    if (!ReadFile(handle, static_cast<char*>(buffer) + total, piece, &got, nullptr)) return 0;
    total += got;
    if (got < piece) break;
  }
  return total;
}

size_t CQZCRT_FileAccess_Win64::Write(const void* data, size_t size) {
  if (!handle) return 0;
  size_t total = 0;
  // 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB; for size 0 the loop is skipped and WriteFile is
  // not called.
  while (total < size) {
    const size_t rest = size - total;
    const DWORD piece = static_cast<DWORD>(rest < s_writePiece ? rest : s_writePiece);
    DWORD put = 0;
    if (!WriteFile(handle, static_cast<const char*>(data) + total, piece, &put, nullptr)) break;
    total += put;
    if (put < piece) break;
  }
  return total;
}

size_t CQZCRT_FileAccess_Win64::ReadAt(void* buffer, size_t size, int64_t offset) {
  // The offset is tested before the seek, so a read at or past the end leaves the position alone.
  // A negative offset passes that test and fails in the seek.
  if (!handle || offset >= GetSize() || SetPosition(offset) == -1) return 0;
  return Read(buffer, size);
}

// Unlike ReadAt there is no test against the size, so writing past the end extends the file.
size_t CQZCRT_FileAccess_Win64::WriteAt(const void* data, size_t size, int64_t offset) {
  if (!handle || SetPosition(offset) == -1) return 0;
  return Write(data, size);
}

bool CQZCRT_FileAccess_Win64::Flush() { return handle && FlushFileBuffers(handle); }

// SetEndOfFile cuts or extends at the current position, hence the seek first; the position stays
// at size afterwards.
bool CQZCRT_FileAccess_Win64::Truncate(int64_t size) {
  return handle && SetPosition(size) != -1 && SetEndOfFile(handle);
}

IQZCRT_FileAccess* QZ_CreateFileAccess(QZ_Allocator* allocator) {
  void* block = QZ_AllocatorAlloc(allocator, sizeof(CQZCRT_FileAccess_Win64));
  return block ? new (block) CQZCRT_FileAccess_Win64 : nullptr;
}

// ---- free functions ----

namespace {

template <class Span>
IQZCRT_FileAccess* OpenFile(Span path, uint32_t mode, QZ_Allocator* allocator,
                            bool (IQZCRT_FileAccess::*open)(Span, uint32_t)) {
  IQZCRT_FileAccess* file = QZ_CreateFileAccess(allocator);
  if (file && !(file->*open)(path, mode)) {
    file->Release(allocator);
    file = nullptr;
  }
  return file;
}

}  // namespace

IQZCRT_FileAccess* QZ_OpenFile(CQZ_ByteSpan path, uint32_t mode, QZ_Allocator* allocator) {
  return OpenFile(path, mode, allocator, &IQZCRT_FileAccess::OpenA);
}

IQZCRT_FileAccess* QZ_OpenFile(CQZ_WideSpan path, uint32_t mode, QZ_Allocator* allocator) {
  return OpenFile(path, mode, allocator, &IQZCRT_FileAccess::OpenW);
}

void QZ_CloseFile(IQZCRT_FileAccess* file, QZ_Allocator* allocator) {
  file->Close();
  file->Release(allocator);
}

int64_t QZ_GetFileSize(IQZCRT_FileAccess* file) { return file->GetSize(); }
int64_t QZ_GetFilePosition(IQZCRT_FileAccess* file) { return file->GetPosition(); }
int64_t QZ_SetFilePosition(IQZCRT_FileAccess* file, int64_t position) {
  return file->SetPosition(position);
}
size_t QZ_ReadFile(IQZCRT_FileAccess* file, void* buffer, size_t size) {
  return file->Read(buffer, size);
}
size_t QZ_WriteFile(IQZCRT_FileAccess* file, const void* data, size_t size) {
  return file->Write(data, size);
}
size_t QZ_ReadFileAt(IQZCRT_FileAccess* file, void* buffer, size_t size, int64_t offset) {
  return file->ReadAt(buffer, size, offset);
}
size_t QZ_WriteFileAt(IQZCRT_FileAccess* file, const void* data, size_t size, int64_t offset) {
  return file->WriteAt(data, size, offset);
}
bool QZ_FlushFile(IQZCRT_FileAccess* file) { return file->Flush(); }
bool QZ_TruncateFile(IQZCRT_FileAccess* file, int64_t size) { return file->Truncate(size); }

// ---- whole-file operations ----

bool QZ_CopyFile(CQZ_ByteSpan source, CQZ_ByteSpan target) {
  return source.data && target.data && CopyFileA(source.data, target.data, FALSE);
}
bool QZ_CopyFile(CQZ_WideSpan source, CQZ_WideSpan target) {
  return source.data && target.data && CopyFileW(source.data, target.data, FALSE);
}
bool QZ_DeleteFile(CQZ_ByteSpan path) { return path.data && DeleteFileA(path.data); }
bool QZ_DeleteFile(CQZ_WideSpan path) { return path.data && DeleteFileW(path.data); }
// MoveFile fails when the target exists, whereas QZ_CopyFile replaces it.
bool QZ_MoveFile(CQZ_ByteSpan source, CQZ_ByteSpan target) {
  return source.data && target.data && MoveFileA(source.data, target.data);
}
bool QZ_MoveFile(CQZ_WideSpan source, CQZ_WideSpan target) {
  return source.data && target.data && MoveFileW(source.data, target.data);
}

namespace {
bool IsFileAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

bool QZ_FileExists(CQZ_ByteSpan path) {
  return path.data && IsFileAttributes(GetFileAttributesA(path.data));
}
bool QZ_FileExists(CQZ_WideSpan path) {
  return path.data && IsFileAttributes(GetFileAttributesW(path.data));
}

bool QZ_SetFileSize(HANDLE file, int64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = size;
  return IsValid(file) && SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Filling 10000 bytes takes pieces of 4096, 4096 and 1808. A short write is not a failure: count
// drops by what was written and the loop carries on.
bool QZ_FillFile(HANDLE file, int64_t from, int64_t count) {
  LARGE_INTEGER to;
  to.QuadPart = from;
  if (!IsValid(file) || count <= 0 || !SetFilePointerEx(file, to, nullptr, FILE_BEGIN))
    return false;
  static const char kZeros[4096] = {};
  while (count > 0) {
    const DWORD piece = count > 4096 ? 4096 : static_cast<DWORD>(count);
    DWORD put = 0;
    // A write that moves nothing would never end the loop.
    if (!WriteFile(file, kZeros, piece, &put, nullptr) || put == 0) return false;
    count -= put;
  }
  return true;
}

int64_t QZ_GetPageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
