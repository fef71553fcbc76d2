// Internet sessions over WinINet.
//
// Classes in this file:
//   CInternetException   a WinINet call failed: its error code and context
//   CInternetSession     an InternetOpen handle
//   CInternetConnection  an InternetConnect handle of a session
//   CHttpConnection      a connection to an HTTP server
//   CInternetFile        a request or file handle: Read, Write, Close
//   CHttpFile            an HTTP request: headers, sending, answer queries
//
// Functions: AfxParseURLEx, AfxThrowInternetException.
//
// Ownership: each object owns its handle and closes it in Close or its
// destructor; a connection and a request do not own the objects they came
// from, so the caller deletes request, connection and session in that order.
// Failures: the session constructor, SendRequest/SendRequestEx, Read and
// Write throw CInternetException*; GetHttpConnection and OpenRequest give
// null; EndRequest, AddRequestHeaders and the queries answer FALSE with the
// system's last error set.
#pragma once

#include <windows.h>
#include <wininet.h>

#include "cl_except.h"
#include "cl_object.h"
#include "cl_string.h"

// Service types of AfxParseURLEx.
#define AFX_INET_SERVICE_FTP INTERNET_SERVICE_FTP
#define AFX_INET_SERVICE_HTTP INTERNET_SERVICE_HTTP
#define AFX_INET_SERVICE_GOPHER INTERNET_SERVICE_GOPHER
#define AFX_INET_SERVICE_UNK 0x1000
#define AFX_INET_SERVICE_FILE (AFX_INET_SERVICE_UNK + 1)
#define AFX_INET_SERVICE_MAILTO (AFX_INET_SERVICE_UNK + 2)
#define AFX_INET_SERVICE_NEWS (AFX_INET_SERVICE_UNK + 5)
#define AFX_INET_SERVICE_TELNET (AFX_INET_SERVICE_UNK + 8)
#define AFX_INET_SERVICE_HTTPS (AFX_INET_SERVICE_UNK + 11)

#define PRE_CONFIG_INTERNET_ACCESS INTERNET_OPEN_TYPE_PRECONFIG

class CHttpConnection;
class CHttpFile;

class CInternetException : public CException {
  DECLARE_DYNAMIC(CInternetException)
 public:
  explicit CInternetException(DWORD dwError) : m_dwError(dwError) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;
  DWORD m_dwError;
  DWORD_PTR m_dwContext = 0;
};

// dwError 0: the calling thread's last error.
[[noreturn]] void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError = 0);

// Splits a URL into service type, server, object (path with query and
// fragment), port, user name and password; FALSE when it cannot be split.
// Of dwFlags only ICU_DECODE and ICU_ESCAPE change the split; ICU_NO_META
// (meta sequences left as they are) is what it does anyway.
BOOL AfxParseURLEx(LPCWSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                   INTERNET_PORT& nPort, CString& strUsername, CString& strPassword, DWORD dwFlags = 0);

class CInternetSession : public CObject {
  DECLARE_DYNAMIC(CInternetSession)
 public:
  // pstrAgent null: the application's name.
  explicit CInternetSession(LPCWSTR pstrAgent = nullptr, DWORD_PTR dwContext = 1,
                            DWORD dwAccessType = PRE_CONFIG_INTERNET_ACCESS, LPCWSTR pstrProxyName = nullptr,
                            LPCWSTR pstrProxyBypass = nullptr, DWORD dwFlags = 0);
  ~CInternetSession() override;
  virtual void Close();
  CHttpConnection* GetHttpConnection(LPCWSTR pstrServer, INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                     LPCWSTR pstrUserName = nullptr, LPCWSTR pstrPassword = nullptr);
  operator HINTERNET() const { return m_hSession; }
  DWORD_PTR GetContext() const { return m_dwContext; }

  HINTERNET m_hSession = nullptr;
  DWORD_PTR m_dwContext;
};

class CInternetConnection : public CObject {
  DECLARE_DYNAMIC(CInternetConnection)
 public:
  ~CInternetConnection() override;
  virtual void Close();
  operator HINTERNET() const { return m_hConnection; }
  CInternetSession* GetSession() const { return m_pSession; }
  const CString& GetServerName() const { return m_strServerName; }

  HINTERNET m_hConnection = nullptr;
  CInternetSession* m_pSession;
  CString m_strServerName;
  INTERNET_PORT m_nPort;
  DWORD_PTR m_dwContext;

 protected:
  CInternetConnection(CInternetSession* pSession, LPCWSTR pstrServer, INTERNET_PORT nPort, DWORD_PTR dwContext);
};

class CHttpConnection : public CInternetConnection {
  DECLARE_DYNAMIC(CHttpConnection)
 public:
  // m_hConnection stays null when InternetConnect fails.
  CHttpConnection(CInternetSession* pSession, LPCWSTR pstrServer, INTERNET_PORT nPort, LPCWSTR pstrUserName,
                  LPCWSTR pstrPassword, DWORD_PTR dwContext);
  CHttpFile* OpenRequest(LPCWSTR pstrVerb, LPCWSTR pstrObjectName, LPCWSTR pstrReferer = nullptr,
                         DWORD_PTR dwContext = 1, LPCWSTR* ppstrAcceptTypes = nullptr, LPCWSTR pstrVersion = nullptr,
                         DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);
};

class CInternetFile : public CObject {
  DECLARE_DYNAMIC(CInternetFile)
 public:
  CInternetFile(HINTERNET hFile, DWORD_PTR dwContext) : m_hFile(hFile), m_dwContext(dwContext) {}
  ~CInternetFile() override;
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual void Close();
  operator HINTERNET() const { return m_hFile; }

  HINTERNET m_hFile;
  DWORD_PTR m_dwContext;
};

class CHttpFile : public CInternetFile {
  DECLARE_DYNAMIC(CHttpFile)
 public:
  CHttpFile(HINTERNET hFile, DWORD_PTR dwContext) : CInternetFile(hFile, dwContext) {}

  BOOL AddRequestHeaders(LPCWSTR pstrHeaders, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int dwHeadersLen = -1);
  BOOL AddRequestHeaders(const CString& str, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
    return AddRequestHeaders(str.GetString(), dwFlags, str.GetLength());
  }
  BOOL SendRequest(LPCWSTR pstrHeaders = nullptr, DWORD dwHeadersLen = 0, LPVOID lpOptional = nullptr,
                   DWORD dwOptionalLen = 0);
  // Starts a request whose body of dwTotalLen bytes follows through Write.
  BOOL SendRequestEx(DWORD dwTotalLen, DWORD dwFlags = HSR_INITIATE, DWORD_PTR dwContext = 1);
  BOOL EndRequest(DWORD dwFlags = 0, LPINTERNET_BUFFERS lpBuffOut = nullptr, DWORD_PTR dwContext = 1);
  BOOL QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex = nullptr) const;
  BOOL QueryInfo(DWORD dwInfoLevel, CString& str, LPDWORD lpdwIndex = nullptr) const;
  BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
};
