/*
 * Wraps WinINet handles for HTTP: a session opens connections, a connection opens requests, and a
 * request sends, transfers data and answers queries. Each object closes its own handle in Close or
 * its destructor, and the caller owns the connection and request objects it receives. Keep the
 * session and connection open while their requests are in use. Opening a session, sending, reading
 * and writing report failure by throwing, while opening a connection or request returns null and
 * queries return FALSE. AfxParseURLEx works without a session and splits a URL into the server,
 * port and object these calls take.
 */
#include "cl_inet.h"

#include "cl_app.h"

IMPLEMENT_DYNAMIC(CInternetException, CException)
IMPLEMENT_DYNAMIC(CInternetSession, CObject)
IMPLEMENT_DYNAMIC(CInternetConnection, CObject)
IMPLEMENT_DYNAMIC(CHttpConnection, CInternetConnection)
IMPLEMENT_DYNAMIC(CInternetFile, CObject)
IMPLEMENT_DYNAMIC(CHttpFile, CInternetFile)

BOOL CInternetException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError == nullptr || nMaxError == 0) return FALSE;
  // WinINet keeps its error texts in its own module, so that is searched as well as the system
  // table. Inserts are ignored because no arguments are supplied for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"wininet.dll"), m_dwError, 0, lpszError, nMaxError, nullptr);
  if (n == 0) _snwprintf(lpszError, nMaxError, L"Internet error %lu", m_dwError);
  // _snwprintf writes no terminator when the text fills the buffer, so the last place is always
  // set to zero.
  lpszError[nMaxError - 1] = 0;
  return TRUE;
}

void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError) {
  // Read before the allocation below, which could change the last error.
  if (dwError == 0) dwError = ::GetLastError();
  auto* e = new CInternetException(dwError);
  e->m_dwContext = dwContext;
  // Thrown as a pointer, so whoever catches it must dispose of the object.
  throw e;
}

BOOL AfxParseURLEx(LPCWSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                   INTERNET_PORT& nPort, CString& strUsername, CString& strPassword, DWORD dwFlags) {
  // Results are reset first, so a URL that cannot be split leaves empty strings, port 0 and the
  // unknown service.
  dwServiceType = AFX_INET_SERVICE_UNK;
  strServer.Empty();
  strObject.Empty();
  strUsername.Empty();
  strPassword.Empty();
  nPort = 0;
  if (pstrURL == nullptr || *pstrURL == 0) return FALSE;
  // Each part gets room for a whole URL of the maximum length, so no single part can outgrow its
  // buffer.
  const DWORD size = INTERNET_MAX_URL_LENGTH;
  CString scheme, host, user, password, path, extra;
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  // Supplying buffers makes WinINet copy the parts out, which decoding needs; null pointers with
  // nonzero lengths would give pointers into the input instead.
  parts.lpszScheme = scheme.GetBuffer(size);
  parts.dwSchemeLength = size;
  parts.lpszHostName = host.GetBuffer(size);
  parts.dwHostNameLength = size;
  parts.lpszUserName = user.GetBuffer(size);
  parts.dwUserNameLength = size;
  parts.lpszPassword = password.GetBuffer(size);
  parts.dwPasswordLength = size;
  parts.lpszUrlPath = path.GetBuffer(size);
  parts.dwUrlPathLength = size;
  parts.lpszExtraInfo = extra.GetBuffer(size);
  parts.dwExtraInfoLength = size;
  // Only the decode and escape flags are passed on; other bits in dwFlags are dropped. On success
  // the length fields hold the copied character counts.
  BOOL ok = ::InternetCrackUrlW(pstrURL, 0, dwFlags & (ICU_DECODE | ICU_ESCAPE), &parts);
  // Each GetBuffer needs its release on failure too; length 0 then leaves the string empty.
  scheme.ReleaseBuffer(ok ? static_cast<int>(parts.dwSchemeLength) : 0);
  host.ReleaseBuffer(ok ? static_cast<int>(parts.dwHostNameLength) : 0);
  user.ReleaseBuffer(ok ? static_cast<int>(parts.dwUserNameLength) : 0);
  password.ReleaseBuffer(ok ? static_cast<int>(parts.dwPasswordLength) : 0);
  path.ReleaseBuffer(ok ? static_cast<int>(parts.dwUrlPathLength) : 0);
  extra.ReleaseBuffer(ok ? static_cast<int>(parts.dwExtraInfoLength) : 0);
  if (!ok) return FALSE;
  switch (parts.nScheme) {
    case INTERNET_SCHEME_HTTP: dwServiceType = AFX_INET_SERVICE_HTTP; break;
    case INTERNET_SCHEME_HTTPS: dwServiceType = AFX_INET_SERVICE_HTTPS; break;
    case INTERNET_SCHEME_FTP: dwServiceType = AFX_INET_SERVICE_FTP; break;
    case INTERNET_SCHEME_GOPHER: dwServiceType = AFX_INET_SERVICE_GOPHER; break;
    case INTERNET_SCHEME_FILE: dwServiceType = AFX_INET_SERVICE_FILE; break;
    case INTERNET_SCHEME_MAILTO: dwServiceType = AFX_INET_SERVICE_MAILTO; break;
    case INTERNET_SCHEME_NEWS: dwServiceType = AFX_INET_SERVICE_NEWS; break;
    default: dwServiceType = AFX_INET_SERVICE_UNK; break;
  }
  strServer = host;
  // The extra part holds the query or fragment: "/a/b" and "?x=1" become "/a/b?x=1", ready to be
  // passed to OpenRequest.
  strObject = path + extra;
  if (strObject.IsEmpty()) strObject = L"/";
  // When the URL names no port, WinINet supplies the scheme's default, such as 80 for HTTP.
  nPort = parts.nPort;
  strUsername = user;
  strPassword = password;
  // An unlisted scheme also returns FALSE, but with the parts already filled in.
  return dwServiceType != AFX_INET_SERVICE_UNK;
}

// ---------------------------------------------------------------- session

CInternetSession::CInternetSession(LPCWSTR pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType, LPCWSTR pstrProxyName,
                                   LPCWSTR pstrProxyBypass, DWORD dwFlags)
    : m_dwContext(dwContext) {
  if (pstrAgent == nullptr) pstrAgent = AfxGetAppName();
  m_hSession = ::InternetOpenW(pstrAgent ? pstrAgent : L"", dwAccessType, pstrProxyName, pstrProxyBypass, dwFlags);
  // The destructor does not run after a throwing constructor, which is fine here as there is no
  // handle to close.
  if (m_hSession == nullptr) AfxThrowInternetException(m_dwContext);
}

CInternetSession::~CInternetSession() { Close(); }

void CInternetSession::Close() {
  if (m_hSession != nullptr) ::InternetCloseHandle(m_hSession);
  // Clearing the handle makes a second Close harmless, so the destructor can follow an explicit
  // call.
  m_hSession = nullptr;
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCWSTR pstrServer, INTERNET_PORT nPort, LPCWSTR pstrUserName,
                                                     LPCWSTR pstrPassword) {
  auto* connection = new CHttpConnection(this, pstrServer, nPort, pstrUserName, pstrPassword, m_dwContext);
  // The constructor reports failure only through a null handle; it is turned into a null result
  // here.
  if (connection->m_hConnection == nullptr) {
    delete connection;
    return nullptr;
  }
  return connection;
}

// ------------------------------------------------------------ connections

CInternetConnection::CInternetConnection(CInternetSession* pSession, LPCWSTR pstrServer, INTERNET_PORT nPort,
                                         DWORD_PTR dwContext)
    : m_pSession(pSession), m_strServerName(pstrServer), m_nPort(nPort), m_dwContext(dwContext) {}

CInternetConnection::~CInternetConnection() { Close(); }

void CInternetConnection::Close() {
  if (m_hConnection != nullptr) ::InternetCloseHandle(m_hConnection);
  m_hConnection = nullptr;
}

CHttpConnection::CHttpConnection(CInternetSession* pSession, LPCWSTR pstrServer, INTERNET_PORT nPort,
                                 LPCWSTR pstrUserName, LPCWSTR pstrPassword, DWORD_PTR dwContext)
    : CInternetConnection(pSession, pstrServer, nPort, dwContext) {
  // A missing session or server leaves m_hConnection null.
  if (pSession == nullptr || pSession->m_hSession == nullptr || pstrServer == nullptr) return;
  // For HTTP this does not contact the server yet; network failures appear when a request is sent.
  m_hConnection = ::InternetConnectW(pSession->m_hSession, pstrServer, nPort, pstrUserName, pstrPassword,
                                     INTERNET_SERVICE_HTTP, 0, dwContext);
}

CHttpFile* CHttpConnection::OpenRequest(LPCWSTR pstrVerb, LPCWSTR pstrObjectName, LPCWSTR pstrReferer,
                                        DWORD_PTR dwContext, LPCWSTR* ppstrAcceptTypes, LPCWSTR pstrVersion,
                                        DWORD dwFlags) {
  if (m_hConnection == nullptr) return nullptr;
  HINTERNET request = ::HttpOpenRequestW(m_hConnection, pstrVerb, pstrObjectName, pstrVersion, pstrReferer,
                                         ppstrAcceptTypes, dwFlags, dwContext);
  // The new object takes over the request handle and closes it.
  return request ? new CHttpFile(request, dwContext) : nullptr;
}

// --------------------------------------------------------------- requests

CInternetFile::~CInternetFile() { Close(); }

void CInternetFile::Close() {
  if (m_hFile != nullptr) ::InternetCloseHandle(m_hFile);
  m_hFile = nullptr;
}

// Returns the bytes read, which may be fewer than asked for; 0 means the end of the data, so
// callers loop until then.
UINT CInternetFile::Read(void* lpBuf, UINT nCount) {
  DWORD read = 0;
  if (!::InternetReadFile(m_hFile, lpBuf, nCount, &read)) AfxThrowInternetException(m_dwContext);
  return read;
}

void CInternetFile::Write(const void* lpBuf, UINT nCount) {
  DWORD written = 0;
  // A short write counts as failure: 60 bytes taken out of 100 throws.
  if (!::InternetWriteFile(m_hFile, lpBuf, nCount, &written) || written != nCount)
    AfxThrowInternetException(m_dwContext);
}

BOOL CHttpFile::AddRequestHeaders(LPCWSTR pstrHeaders, DWORD dwFlags, int dwHeadersLen) {
  if (pstrHeaders == nullptr) return FALSE;
  // A length of -1 becomes 0xFFFFFFFF, which tells WinINet to measure the zero-terminated text
  // itself.
  return ::HttpAddRequestHeadersW(m_hFile, pstrHeaders, static_cast<DWORD>(dwHeadersLen), dwFlags);
}

// Never returns FALSE, since failure throws. An HTTP error status such as 404 is not a failure
// here; ask QueryInfoStatusCode.
BOOL CHttpFile::SendRequest(LPCWSTR pstrHeaders, DWORD dwHeadersLen, LPVOID lpOptional, DWORD dwOptionalLen) {
  if (!::HttpSendRequestW(m_hFile, pstrHeaders, dwHeadersLen, lpOptional, dwOptionalLen))
    AfxThrowInternetException(m_dwContext);
  return TRUE;
}

// Starts a request whose body follows in pieces: for 1000 bytes, pass 1000 here, call Write until
// all are sent, then call EndRequest before reading the response.
BOOL CHttpFile::SendRequestEx(DWORD dwTotalLen, DWORD dwFlags, DWORD_PTR dwContext) {
  INTERNET_BUFFERSW buffers = {};
  buffers.dwStructSize = sizeof(buffers);
  buffers.dwBufferTotal = dwTotalLen;
  if (!::HttpSendRequestExW(m_hFile, &buffers, nullptr, dwFlags, dwContext)) AfxThrowInternetException(dwContext);
  return TRUE;
}

// Unlike the sending calls this reports failure by its result, so callers must check it.
BOOL CHttpFile::EndRequest(DWORD dwFlags, LPINTERNET_BUFFERS lpBuffOut, DWORD_PTR dwContext) {
  return ::HttpEndRequestW(m_hFile, reinterpret_cast<LPINTERNET_BUFFERSW>(lpBuffOut), dwFlags, dwContext);
}

// The buffer length is in bytes, not characters, and is updated by the call.
BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) const {
  return ::HttpQueryInfoW(m_hFile, dwInfoLevel, lpvBuffer, lpdwBufferLength, lpdwIndex);
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, CString& str, LPDWORD lpdwIndex) const {
  str.Empty();
  if (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) return FALSE;  // a number is not a text
  // Works on a copy, so the caller's index changes only on success.
  DWORD index = lpdwIndex ? *lpdwIndex : 0;
  DWORD bytes = 0;
  ::HttpQueryInfoW(m_hFile, dwInfoLevel, nullptr, &bytes, &index);
  // The call without a buffer is meant to fail this way and deliver the size; another error, such
  // as a header that is absent, ends the query.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return FALSE;
  // This size includes the terminator, while the one after a successful call does not: "OK" needs
  // 6 bytes, or 3 characters, and then reports 4 bytes, or 2 characters.
  int chars = static_cast<int>(bytes / sizeof(wchar_t));
  // Reset so that the second call asks for the same header as the first.
  index = lpdwIndex ? *lpdwIndex : 0;
  BOOL ok = ::HttpQueryInfoW(m_hFile, dwInfoLevel, str.GetBuffer(chars), &bytes, &index);
  str.ReleaseBuffer(ok ? static_cast<int>(bytes / sizeof(wchar_t)) : 0);
  // Handing the index back lets repeated calls step through headers of the same name.
  if (ok && lpdwIndex) *lpdwIndex = index;
  return ok;
}

// The number flag makes WinINet store a DWORD instead of text. Use dwStatusCode only when the
// result is TRUE.
BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
  DWORD size = sizeof(dwStatusCode);
  return ::HttpQueryInfoW(m_hFile, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatusCode, &size, nullptr);
}
