/*
 * Makes and throws the library's exception objects and translates them into message text, file
 * causes and SCODEs. Most throw functions allocate a new object, while the memory exception is one
 * shared static object; m_bAutoDelete tells Delete which kind it has, so a handler can call Delete
 * on either. The message functions write into a buffer the caller owns and return FALSE when they
 * have no text or no room.
 */
#include "cl_except.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {
BOOL CopyMessage(const wchar_t* text, LPWSTR out, UINT max) {
  if (out == nullptr || max == 0) return FALSE;
  // At most max - 1 characters and a terminator are written: with max 5, "Out of memory." becomes
  // "Out ".
  lstrcpynW(out, text, static_cast<int>(max));
  return TRUE;
}
}  // namespace

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  // The buffer is emptied even though the answer is FALSE, so a caller that shows it anyway does
  // not show stale text.
  if (lpszError && nMaxError) *lpszError = 0;
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  return CopyMessage(L"Out of memory.", lpszError, nMaxError);
}

int CFileException::OsErrorToException(LONG lOsError) {
  // Several system codes share one cause, so the mapping cannot be reversed; code that needs the
  // exact error must keep lOsError as well.
  switch (lOsError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_CANNOT_MAKE: return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

BOOL CFileException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError == nullptr || nMaxError == 0) return FALSE;
  // A sharing violation on a.txt reads "File error 11 (system error 32): a.txt".
  _snwprintf(lpszError, nMaxError, L"File error %d (system error %ld): %ls", m_cause,
             static_cast<long>(m_lOsError), m_strFileName.GetString());
  // _snwprintf adds no terminator when the text fills the buffer, so the last slot is set here.
  lpszError[nMaxError - 1] = 0;
  return TRUE;
}

SCODE COleException::Process(const CException* pAnyException) {
  if (pAnyException == nullptr) return E_UNEXPECTED;
  // IsKindOf also accepts derived classes, so a class derived from COleException reports its own
  // m_sc.
  if (pAnyException->IsKindOf(RUNTIME_CLASS(COleException)))
    return static_cast<const COleException*>(pAnyException)->m_sc;
  if (pAnyException->IsKindOf(RUNTIME_CLASS(CMemoryException))) return E_OUTOFMEMORY;
  if (pAnyException->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) return E_NOTIMPL;
  // COleDispatchException ends here too, because it derives directly from CException; its m_wCode
  // is not consulted.
  return E_UNEXPECTED;
}

BOOL COleDispatchException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = m_dwHelpContext;
  return CopyMessage(m_strDescription.GetString(), lpszError, nMaxError);
}

void AfxThrowMemoryException() {
  // Made once and never freed: throwing it must not need memory.
  static CMemoryException s_outOfMemory(FALSE);
  // Built with FALSE, the object survives Delete and can be thrown again.
  throw &s_outOfMemory;
}

void AfxThrowNotSupportedException() { throw new CNotSupportedException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCWSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }

void AfxThrowOleDispatchException(WORD wCode, LPCWSTR lpszDescription, UINT nHelpID) {
  throw new COleDispatchException(lpszDescription, nHelpID, wCode);
}
