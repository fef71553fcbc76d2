// File search.
//
// Classes in this file:
//   CFileFind  walks the entries that match a pattern (FindFirstFileW/FindNextFileW)
//
// Usage: FindFile finds the first entry but leaves it pending; each
// FindNextFile makes the pending entry the current one and looks for the
// next, returning FALSE when the current entry is the last:
//     BOOL more = finder.FindFile(L"C:\\dir\\*.*");
//     while (more) { more = finder.FindNextFile(); ... finder.GetFilePath() ... }
//
// Invariants:
//   - The accessors describe the current entry; before the first FindNextFile
//     (or after Close) they give empty texts and 0.
//   - A failed FindFile leaves GetLastError() as the search set it: a pattern
//     of MAX_PATH (260) characters or more fails with ERROR_BAD_ARGUMENTS.
//   - The search handle is closed by Close, by the next FindFile and by the destructor.
#pragma once

#include <windows.h>

#include "cl_object.h"
#include "cl_string.h"

class CFileFind : public CObject {
  DECLARE_DYNAMIC(CFileFind)
 public:
  CFileFind() = default;
  ~CFileFind() override;

  BOOL FindFile(LPCWSTR pstrName = nullptr, DWORD dwUnused = 0);
  BOOL FindNextFile();
  void Close();

  CString GetFileName() const;
  CString GetFilePath() const;   // the folder of the pattern + the entry's name
  CString GetFileTitle() const;  // the name without its extension
  CString GetRoot() const;       // the folder of the pattern, ending in a separator
  ULONGLONG GetLength() const;
  DWORD GetAttributes() const;   // 0 without a current entry
  BOOL GetLastWriteTime(FILETIME* pTimeStamp) const;

  BOOL MatchesMask(DWORD dwMask) const { return (GetAttributes() & dwMask) != 0; }
  BOOL IsDots() const;
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
  BOOL IsSystem() const { return MatchesMask(FILE_ATTRIBUTE_SYSTEM); }
  BOOL IsArchived() const { return MatchesMask(FILE_ATTRIBUTE_ARCHIVE); }
  BOOL IsTemporary() const { return MatchesMask(FILE_ATTRIBUTE_TEMPORARY); }
  BOOL IsCompressed() const { return MatchesMask(FILE_ATTRIBUTE_COMPRESSED); }
  BOOL IsNormal() const { return MatchesMask(FILE_ATTRIBUTE_NORMAL); }

 private:
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW m_found = {};
  WIN32_FIND_DATAW m_next = {};
  BOOL m_bHaveFound = FALSE;
  BOOL m_bHaveNext = FALSE;
  CString m_strRoot;
};
