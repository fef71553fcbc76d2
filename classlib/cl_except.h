// Exceptions of the class library and the TRY/CATCH forms.
//
// Classes in this file:
//   CException             root of the library's exceptions (thrown as pointers)
//   CMemoryException       out of memory (one static, never-deleted object)
//   CNotSupportedException an operation the object does not offer
//   CFileException         a file operation failed: cause, OS error, file name
//   COleException          an OLE call failed with an SCODE
//   COleDispatchException  an automation error: code and description
//
// Usage and ownership:
//   - Exceptions are thrown as pointers to heap objects (AfxThrowXxx, THROW).
//   - Inside TRY ... CATCH(cls, e) ... END_CATCH the exception object is
//     deleted when the CATCH block is left, unless THROW_LAST() passes it on;
//     the block must not delete it itself.
//   - With a plain C++ catch (CException* e) the handler calls e->Delete().
//   - A handler catches by the static type the exception was thrown with:
//     AfxThrowXxx throws the concrete class, so CATCH(CException, e) catches
//     them all and CATCH(CFileException, e) only the file exceptions.
//   - No exception may leave a window procedure or a COM method: the window
//     procedure of this library catches and deletes them, and COM methods of
//     the library wrap their bodies (AFX_COM_BEGIN / AFX_COM_END below).
#pragma once

#include <windows.h>
#include <ole2.h>

#include "cl_object.h"
#include "cl_string.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
  // Frees the object unless it is a static one (m_bAutoDelete FALSE).
  void Delete();
  // A description of the error; FALSE when there is none.
  virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const;

  BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException() : CException(TRUE) {}
  explicit CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  CNotSupportedException() = default;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum {
    none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied,
    invalidFile, removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation,
    lockViolation, diskFull, endOfFile
  };
  explicit CFileException(int cause = none, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr)
      : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}
  // The cause for a Win32 error code (genericException for unknown codes).
  static int OsErrorToException(LONG lOsError);
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

class COleException : public CException {
  DECLARE_DYNAMIC(COleException)
 public:
  explicit COleException(SCODE sc = E_FAIL) : m_sc(sc) {}
  // The SCODE an exception stands for: its own for OLE exceptions,
  // E_OUTOFMEMORY for memory exceptions, E_UNEXPECTED otherwise.
  static SCODE Process(const CException* pAnyException);
  SCODE m_sc;
};

class COleDispatchException : public CException {
  DECLARE_DYNAMIC(COleDispatchException)
 public:
  COleDispatchException(LPCWSTR lpszDescription, UINT nHelpID, WORD wCode)
      : m_wCode(wCode), m_strDescription(lpszDescription), m_dwHelpContext(nHelpID) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;

  WORD m_wCode;
  CString m_strDescription;
  DWORD m_dwHelpContext;
  CString m_strHelpFile;
  CString m_strSource;
  SCODE m_scError = 0;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCWSTR lpszFileName = nullptr);
[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, LPCWSTR lpszDescription, UINT nHelpID = 0);

// Deletes the exception of a CATCH block when the block is left.
struct AfxExceptionLink {
  CException* m_pException;
  bool m_bPassedOn = false;
  explicit AfxExceptionLink(CException* p) : m_pException(p) {}
  ~AfxExceptionLink() {
    if (m_pException != nullptr && !m_bPassedOn) m_pException->Delete();
  }
  AfxExceptionLink(const AfxExceptionLink&) = delete;
  AfxExceptionLink& operator=(const AfxExceptionLink&) = delete;
};

#define TRY try {
#define CATCH(class_name, e)    \
  }                             \
  catch (class_name * e) {      \
    AfxExceptionLink _afxExceptionLink(e);
#define AND_CATCH(class_name, e) CATCH(class_name, e)
#define END_CATCH }
#define CATCH_ALL(e) CATCH(CException, e)
#define AND_CATCH_ALL(e) CATCH(CException, e)
#define END_CATCH_ALL }
#define THROW(e) throw(e)
#define THROW_LAST()                           \
  do {                                         \
    _afxExceptionLink.m_bPassedOn = true;      \
    throw;                                     \
  } while (0)

// Guards the body of a COM method: a library exception becomes the SCODE it
// stands for (COleException::Process), anything else E_UNEXPECTED; nothing
// unwinds into the caller.
#define AFX_COM_BEGIN try {
#define AFX_COM_END_RETURN(hrVar)                        \
  }                                                      \
  catch (CException * _afxComException) {                \
    hrVar = COleException::Process(_afxComException);    \
    _afxComException->Delete();                          \
  }                                                      \
  catch (...) {                                          \
    hrVar = E_UNEXPECTED;                                \
  }
