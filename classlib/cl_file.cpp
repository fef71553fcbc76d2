/*
 * Wraps a Win32 file handle: Open translates the library's flags into CreateFileW arguments, and
 * the other operations work at the system's file pointer for that handle. Failures go through
 * ThrowLastError, which attaches the name stored by Open. Ownership is held in m_bCloseOnDelete:
 * Open sets it, the constructor that takes a handle leaves it off, and Close closes only an owned
 * handle.
 */
#include "cl_file.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {
[[noreturn]] void ThrowLastError(const CString& fileName) {
  // The error code is read before any other call can overwrite it.
  LONG error = static_cast<LONG>(::GetLastError());
  AfxThrowFileException(CFileException::OsErrorToException(error), error, fileName);
}
}  // namespace

CFile::CFile(LPCWSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete) Close();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // The previous file is released first, so a failed Open leaves the object closed rather than on
  // its old file.
  Close();
  m_strFileName = lpszFileName;
  DWORD access = 0;
  switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    default: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  DWORD share = 0;
  // These bits hold one value, not separate flags: 0x30 is shareDenyRead, although it equals
  // shareExclusive | shareDenyWrite. As a whole example, 0x1041 gives GENERIC_WRITE, read and
  // write sharing, and CREATE_ALWAYS.
  switch (nOpenFlags & 0x70) {
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = 0; break;  // compatibility mode: exclusive
  }
  DWORD disposition = OPEN_EXISTING;
  // modeNoTruncate matters only together with modeCreate; without modeCreate the file must already
  // exist.
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, (nOpenFlags & modeNoInherit) ? FALSE : TRUE};
  HANDLE h = ::CreateFileW(lpszFileName ? lpszFileName : L"", access, share, &sa, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (pError != nullptr) {
      pError->m_lOsError = static_cast<LONG>(::GetLastError());
      pError->m_cause = CFileException::OsErrorToException(pError->m_lOsError);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  m_hFile = h;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) ThrowLastError(m_strFileName);
  // A count below nCount is no error: at the end of a file the result is 0.
  return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD written = 0;
  if (!::WriteFile(m_hFile, lpBuf, nCount, &written, nullptr)) ThrowLastError(m_strFileName);
  // The system reported success but wrote fewer bytes, so there is no system error to pass on and
  // -1 stands in its place.
  if (written != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = lOff;
  // Any value other than current or end counts from the beginning.
  DWORD method = nFrom == current ? FILE_CURRENT : (nFrom == end ? FILE_END : FILE_BEGIN);
  if (!::SetFilePointerEx(m_hFile, distance, &position, method)) ThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size)) ThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero = {}, position;
  // Moving by zero from the current place reports the position without changing it.
  if (!::SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT)) ThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Flush() {
  if (m_hFile != INVALID_HANDLE_VALUE && !::FlushFileBuffers(m_hFile)) ThrowLastError(m_strFileName);
}

void CFile::Close() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete) ::CloseHandle(m_hFile);
  // A borrowed handle is forgotten but stays open for its owner, and a second Close finds nothing
  // to do.
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
}
