// Files.
//
// Classes in this file:
//   CFile  an owned Win32 file handle with reads, writes and seeks
//
// Failures: Open reports FALSE (and fills the optional CFileException);
// the constructor with a path, Read, Write, Seek, GetLength and Flush throw
// CFileException* on failure. Close never throws; the destructor closes.
#pragma once

#include <windows.h>

#include "cl_except.h"
#include "cl_object.h"
#include "cl_string.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002,
    shareCompat = 0x0000, shareExclusive = 0x0010, shareDenyWrite = 0x0020, shareDenyRead = 0x0030,
    shareDenyNone = 0x0040, modeNoInherit = 0x0080, modeCreate = 0x1000, modeNoTruncate = 0x2000,
    typeText = 0x4000, typeBinary = 0x8000
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  explicit CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}
  CFile(LPCWSTR lpszFileName, UINT nOpenFlags);
  ~CFile() override;

  virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  virtual void Flush();
  virtual void Close();
  virtual void Abort() { Close(); }
  const CString& GetFilePath() const { return m_strFileName; }

  HANDLE m_hFile = INVALID_HANDLE_VALUE;

 protected:
  BOOL m_bCloseOnDelete = FALSE;
  CString m_strFileName;
};
