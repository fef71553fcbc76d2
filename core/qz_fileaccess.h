// The core library's platform file access: one small interface over the
// system's files, its 64-bit Windows implementation, free functions that
// forward to it, whole-file operations and the system page size.
//
// Classes in this file:
//   IQZCRT_FileAccess         a platform file: open, position, read, write
//   CQZCRT_FileAccess_Win64   IQZCRT_FileAccess over a Win32 file handle
//
// Invariants and rules:
// - A CQZCRT_FileAccess_Win64 is closed when made, open after a successful
//   OpenW/OpenA (a second open fails until Close), closed by Close or its
//   destruction. Its handle is null whenever it is closed: a failed open never
//   stores INVALID_HANDLE_VALUE, and Close never passes it to CloseHandle.
// - Read, Write, ReadAt and WriteAt return the bytes moved; a short count is
//   not an error at this level (the streams above decide). ReadAt and WriteAt
//   are a seek followed by the transfer, so they move the file position.
// - Transfers of any size are split into pieces a single ReadFile/WriteFile
//   can take: reads above 32 MiB go in 32 MiB pieces, writes above 1 GiB in
//   1 GiB pieces, so a write over 4 GiB is never truncated.
// - Paths that do not fit in MAX_PATH (260 characters with the terminator)
//   are opened with the long-path prefix "\\?\" (QZ_BuildOpenPath); long
//   byte paths go through the wide CreateFile.
// - Nothing here locks: one thread uses a platform file at a time (the file
//   streams serialise their access with their own critical section).
#ifndef QZ_FILEACCESS_H
#define QZ_FILEACCESS_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "qz_memory.h"
#include "qz_texts.h"

// Open modes. 0 opens for reading and writing, creating a missing file.
// Bit 0 wins when both bits are set.
enum : uint32_t {
  QZ_FILEMODE_READONLY = 1,  // read only; the file must exist
  QZ_FILEMODE_TRUNCATE = 2,  // read and write; the file is created empty
};

class IQZCRT_FileAccess {
 public:
  virtual ~IQZCRT_FileAccess() {}
  // False when already open, for an empty path or when the system refuses.
  virtual bool OpenW(CQZ_WideSpan path, uint32_t mode) = 0;
  virtual bool OpenA(CQZ_ByteSpan path, uint32_t mode) = 0;
  virtual void Close() = 0;
  // Ends the object; allocator must be the one it was made with.
  virtual void Release(QZ_Allocator* allocator) = 0;
  virtual int64_t GetSize() = 0;      // 0 when closed or on failure
  virtual int64_t GetPosition() = 0;  // -1 when closed or on failure
  virtual int64_t SetPosition(int64_t position) = 0;  // the new position or -1
  virtual size_t Read(void* buffer, size_t size) = 0;
  virtual size_t Write(const void* data, size_t size) = 0;
  // Note the order: size before offset.
  virtual size_t ReadAt(void* buffer, size_t size, int64_t offset) = 0;
  virtual size_t WriteAt(const void* data, size_t size, int64_t offset) = 0;
  virtual bool Flush() = 0;
  virtual bool Truncate(int64_t size) = 0;  // sets the end of the file at size
};

class CQZCRT_FileAccess_Win64 : public IQZCRT_FileAccess, public CQZ_Object {
 public:
  CQZCRT_FileAccess_Win64() : handle(nullptr) {}
  ~CQZCRT_FileAccess_Win64() override;
  CQZCRT_FileAccess_Win64(const CQZCRT_FileAccess_Win64&) = delete;
  CQZCRT_FileAccess_Win64& operator=(const CQZCRT_FileAccess_Win64&) = delete;

  bool OpenW(CQZ_WideSpan path, uint32_t mode) override;
  bool OpenA(CQZ_ByteSpan path, uint32_t mode) override;
  void Close() override;
  void Release(QZ_Allocator* allocator) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  int64_t SetPosition(int64_t position) override;
  // Up to s_readPiece bytes: one ReadFile. Larger: pieces of s_readPiece
  // until the request or the end of the file is reached; a failing piece
  // makes the whole call return 0.
  size_t Read(void* buffer, size_t size) override;
  // Pieces of at most s_writePiece bytes; stops at the first short or failed
  // piece and returns the bytes written until then.
  size_t Write(const void* data, size_t size) override;
  // 0 unless open, offset < GetSize() and the seek succeeds; then Read.
  size_t ReadAt(void* buffer, size_t size, int64_t offset) override;
  // 0 unless open and the seek succeeds; then Write.
  size_t WriteAt(const void* data, size_t size, int64_t offset) override;
  bool Flush() override;
  bool Truncate(int64_t size) override;

  // Bytes per ReadFile / WriteFile call of a split transfer (32 MiB and
  // 1 GiB). Tests lower them to see the splitting without moving gigabytes.
  static uint32_t s_readPiece;
  static uint32_t s_writePiece;

  HANDLE handle;  // null when closed, never INVALID_HANDLE_VALUE

 private:
  // Stores a handle CreateFile gave; false for INVALID_HANDLE_VALUE.
  bool Adopt(HANDLE opened);
};

// A closed platform file made with allocator (null: CQZ_Object's new); null
// when the allocation fails.
IQZCRT_FileAccess* QZ_CreateFileAccess(QZ_Allocator* allocator);

// The name handed to CreateFileW for path: path itself, or, when it does not
// fit in MAX_PATH with its terminator (260 characters or more), the path with
// the long-path prefix "\\?\" ("\\?\UNC\" in place of the leading "\\" of a
// network path). A path that already carries a "\\?\" or "\\.\" prefix is
// used as it is. An empty text when the copy cannot be allocated. OpenA
// hands byte paths of 260 bytes or more to it after converting them from
// the ANSI code page, since the ANSI CreateFile refuses long names.
CQZ_WideText QZ_BuildOpenPath(CQZ_WideSpan path);

// Free functions over a platform file; each forwards to the slot it names.
// QZ_OpenFile: QZ_CreateFileAccess, then OpenA / OpenW; null on failure (the
// object is then released with allocator).
IQZCRT_FileAccess* QZ_OpenFile(CQZ_ByteSpan path, uint32_t mode, QZ_Allocator* allocator);
IQZCRT_FileAccess* QZ_OpenFile(CQZ_WideSpan path, uint32_t mode, QZ_Allocator* allocator);
void QZ_CloseFile(IQZCRT_FileAccess* file, QZ_Allocator* allocator);  // Close, Release
int64_t QZ_GetFileSize(IQZCRT_FileAccess* file);
int64_t QZ_GetFilePosition(IQZCRT_FileAccess* file);
int64_t QZ_SetFilePosition(IQZCRT_FileAccess* file, int64_t position);
size_t QZ_ReadFile(IQZCRT_FileAccess* file, void* buffer, size_t size);
size_t QZ_WriteFile(IQZCRT_FileAccess* file, const void* data, size_t size);
size_t QZ_ReadFileAt(IQZCRT_FileAccess* file, void* buffer, size_t size, int64_t offset);
size_t QZ_WriteFileAt(IQZCRT_FileAccess* file, const void* data, size_t size, int64_t offset);
bool QZ_FlushFile(IQZCRT_FileAccess* file);
bool QZ_TruncateFile(IQZCRT_FileAccess* file, int64_t size);

// Whole-file operations. Path spans must be NUL-terminated; only their
// character pointers are used (null: false). Each is true on success.
bool QZ_CopyFile(CQZ_ByteSpan source, CQZ_ByteSpan target);  // overwrites target
bool QZ_CopyFile(CQZ_WideSpan source, CQZ_WideSpan target);
bool QZ_DeleteFile(CQZ_ByteSpan path);
bool QZ_DeleteFile(CQZ_WideSpan path);
bool QZ_MoveFile(CQZ_ByteSpan source, CQZ_ByteSpan target);  // MoveFile, no flags
bool QZ_MoveFile(CQZ_WideSpan source, CQZ_WideSpan target);
bool QZ_FileExists(CQZ_ByteSpan path);  // exists and is not a folder
bool QZ_FileExists(CQZ_WideSpan path);
// SetFilePointerEx(size, FILE_BEGIN), then SetEndOfFile.
bool QZ_SetFileSize(HANDLE file, int64_t size);
// Writes count zero bytes from offset from (in pieces of 4096). False for an
// invalid or null handle, count <= 0, a failed seek or a failed write.
bool QZ_FillFile(HANDLE file, int64_t from, int64_t count);
int64_t QZ_GetPageSize();  // GetSystemInfo's page size

// The system page size, set when the module loads.
extern int64_t QZ_PageSize;

#endif  // QZ_FILEACCESS_H
