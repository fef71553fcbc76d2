/*
 * Walks matching entries one step ahead of the caller: m_next holds the entry last fetched from
 * the system and m_found the one the accessors describe. FindFile fills m_next and works out the
 * root folder, and FindNextFile shifts m_next into m_found before fetching again. Close resets the
 * handle, both flags and the root, so each search starts fresh.
 */
#include "cl_filefind.h"

IMPLEMENT_DYNAMIC(CFileFind, CObject)

CFileFind::~CFileFind() { Close(); }

void CFileFind::Close() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
  m_hFind = INVALID_HANDLE_VALUE;
  m_bHaveFound = FALSE;
  m_bHaveNext = FALSE;
  m_strRoot.Empty();
}

BOOL CFileFind::FindFile(LPCWSTR pstrName, DWORD) {
  Close();
  if (pstrName == nullptr) pstrName = L"*.*";
  if (lstrlenW(pstrName) >= MAX_PATH) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  m_hFind = FindFirstFileW(pstrName, &m_next);
  if (m_hFind == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    Close();
    SetLastError(error);  // the caller tells "access denied" from "not found"
    return FALSE;
  }
  m_bHaveNext = TRUE;

  // The root is the folder part of the pattern as a full path.
  wchar_t full[MAX_PATH];
  wchar_t* filePart = nullptr;
  DWORD n = GetFullPathNameW(pstrName, MAX_PATH, full, &filePart);
  // A result of MAX_PATH or more means the buffer was too small; the root then stays empty and
  // GetFilePath gives the bare name.
  if (n > 0 && n < MAX_PATH) {
    CString path(full);
    int slash = path.ReverseFind(L'\\');
    int other = path.ReverseFind(L'/');
    if (other > slash) slash = other;
    m_strRoot = slash >= 0 ? path.Left(slash + 1) : CString();
  }
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (m_hFind == INVALID_HANDLE_VALUE || !m_bHaveNext) return FALSE;
  // The copy must come before the fetch, which writes over m_next.
  m_found = m_next;
  m_bHaveFound = TRUE;
  m_bHaveNext = ::FindNextFileW(m_hFind, &m_next);
  return m_bHaveNext;
}

CString CFileFind::GetFileName() const {
  return m_bHaveFound ? CString(m_found.cFileName) : CString();
}

CString CFileFind::GetFilePath() const {
  return m_bHaveFound ? m_strRoot + m_found.cFileName : CString();
}

CString CFileFind::GetFileTitle() const {
  CString name = GetFileName();
  if (IsDots()) return name;
  int dot = name.ReverseFind(L'.');
  // Only the last extension goes, so a.tar.gz gives a.tar; a dot at index 0 does not count, so
  // .profile stays whole.
  return dot > 0 ? name.Left(dot) : name;
}

CString CFileFind::GetRoot() const { return m_bHaveFound ? m_strRoot : CString(); }

ULONGLONG CFileFind::GetLength() const {
  if (!m_bHaveFound) return 0;
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
  // 4294967301.
  return (static_cast<ULONGLONG>(m_found.nFileSizeHigh) << 32) | m_found.nFileSizeLow;
}

DWORD CFileFind::GetAttributes() const { return m_bHaveFound ? m_found.dwFileAttributes : 0; }

BOOL CFileFind::GetLastWriteTime(FILETIME* pTimeStamp) const {
  if (!m_bHaveFound || pTimeStamp == nullptr) return FALSE;
  *pTimeStamp = m_found.ftLastWriteTime;
  return TRUE;
}

BOOL CFileFind::IsDots() const {
  if (!m_bHaveFound || !IsDirectory()) return FALSE;
  const wchar_t* n = m_found.cFileName;
  // The whole name is compared, so a folder named ..a is not taken for a dot entry.
  return (n[0] == L'.' && n[1] == 0) || (n[0] == L'.' && n[1] == L'.' && n[2] == 0);
}
