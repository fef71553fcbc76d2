/*
 * Uploads a file by HTTP POST and collects an FDF answer, and offers small helpers for version
 * text, registry text and log lines. HttpPut drives the longest path: it sends the file, lets
 * NeedsAuthentication decide whether the system dialog is shown, and hands an FDF body to
 * ReadFdfAnswer. The helpers report failure through an empty or FALSE result. The log functions
 * share one global file pointer, which a static object deletes at unload.
 */
#include "UnreferencedServices.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DiagLog.h"
#include "LangRegister.h"

CFile* g_pContainerLogFile = nullptr;

namespace {

// Deletes the container log file when the module unloads.
struct LogFileOwner {
  ~LogFileOwner() {
    delete g_pContainerLogFile;
    g_pContainerLogFile = nullptr;
  }
} g_logFileOwner;

// The connection call takes null for absent credentials. The returned pointer refers to the text's
// own buffer, so the string must outlive its use.
const wchar_t* NullIfEmpty(const CString& text) { return text.IsEmpty() ? nullptr : text.GetString(); }

// Reads the FDF answer body: up to the announced length (at most
// kHttpPutMaxAnswer), or to the end of the answer when it is shorter. False
// when the announced length is negative.
bool ReadFdfAnswer(CHttpFile* request, CStringA& answer) {
  CString lengthText;
  request->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, lengthText);
  // A missing Content-Length leaves the text empty, which converts to 0: the function then
  // succeeds without touching the answer.
  const long long announced = _wtoi64(lengthText);
  if (announced < 0) return false;
  if (announced == 0) return true;
  const ULONGLONG wanted =
      ULONGLONG(announced) < kHttpPutMaxAnswer ? ULONGLONG(announced) : kHttpPutMaxAnswer;
  std::string body;
  char block[4096];
  TRY
    while (body.size() < wanted) {
      const ULONGLONG left = wanted - body.size();
      // The last request is cut to what is left, so the body never exceeds the wanted size. With
      // 5000 bytes wanted, full blocks give a read of 4096 and then one of 904.
      UINT got = request->Read(block, left < sizeof(block) ? UINT(left) : UINT(sizeof(block)));
      if (got == 0) break;
      body.append(block, got);
    }
  CATCH(CInternetException, e)
    // A connection that breaks off ends the answer: what came is kept.
  END_CATCH
  answer = CStringA(body.data(), int(body.size()));
  return true;
}

}  // namespace

BOOL NeedsAuthentication(CHttpFile* request) {
  if (request == nullptr) return FALSE;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!request->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size))
    return FALSE;
  if (status != HTTP_STATUS_DENIED && status != HTTP_STATUS_PROXY_AUTH_REQ) return FALSE;
  const DWORD level =
      status == HTTP_STATUS_DENIED ? HTTP_QUERY_WWW_AUTHENTICATE : HTTP_QUERY_PROXY_AUTHENTICATE;
  // The headers are read through to the end; their contents are not used.
  char header[64];
  // WinINet advances the index after each header it returns, so repeated calls step through
  // several challenges of the same kind. The loop ends at the first failing query, or after 64.
  DWORD index = 0;
  for (int i = 0; i < 64; ++i) {
    DWORD length = sizeof(header);
    if (!request->QueryInfo(level, header, &length, &index)) break;
  }
  return TRUE;
}

BOOL HttpPut(CString url, const wchar_t* filePath, const wchar_t* agent, CStringA& answer,
             int* answerIsFdf) {
  DiagLog_Write(L"HttpPut - start");
  DWORD service = 0;
  CString server, object, user, password;
  INTERNET_PORT port = 0;
  AfxParseURLEx(url, service, server, object, port, user, password, ICU_NO_META);
  // The fragment marker is for the client and must not become part of the requested object name.
  object.Replace(L"#FDF", L"");

  // Destruction runs in reverse order, so on every early return or exception the file goes first,
  // then the request, the connection and the session; no parent is destroyed before its child.
  std::unique_ptr<CInternetSession> session;
  std::unique_ptr<CHttpConnection> connection;
  std::unique_ptr<CHttpFile> request;
  std::unique_ptr<CFile> file;
  BOOL ok = FALSE;
  TRY
    session.reset(new CInternetSession(agent, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0));
    connection.reset(
        session->GetHttpConnection(server, port, NullIfEmpty(user), NullIfEmpty(password)));
    if (!connection) return FALSE;
    DWORD flags = INTERNET_FLAG_EXISTING_CONNECT;
    if (service == AFX_INET_SERVICE_HTTPS) flags |= INTERNET_FLAG_SECURE;
    request.reset(connection->OpenRequest(L"POST", object, nullptr, 1, nullptr, nullptr, flags));
    if (!request) {
      DiagLog_Write(L"HttpPut - pHttpFile == NULL");
      connection->Close();
      return FALSE;
    }
    DiagLog_Write(L"HttpPut - pHttpFile != NULL");

    file.reset(new CFile(filePath, CFile::modeRead | CFile::shareDenyWrite));
    const ULONGLONG length = file->GetLength();
    CString headers;
    headers.Format(L"Content-Type: application/%s\r\nContent-Length: %llu\r\n",
                   L"x-www-form-urlencoded", length);
    DiagLog_Write(headers);
    request->AddRequestHeaders(headers, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    // SendRequestEx takes the total as a DWORD, so 4294967295 bytes is the largest file accepted.
    // One byte more would be cut to a total of 0 by the cast below.
    if (length > 0xFFFFFFFFull) {
      DiagLog_Write(L"HttpPut - file size is too large!!");
      request->Close();
      connection->Close();
      session->Close();
      file->Close();
      return FALSE;
    }

    for (;;) {
      // Each pass announces the full length again and resends the body from the start of the file,
      // which is why the file stays open until the loop ends.
      request->SendRequestEx(DWORD(length), HSR_INITIATE, 1);
      DiagLog_Write(L"HttpPut -SendRequestEx");
      std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[256]);
      if (buffer) {
        DiagLog_Write(L"pBuffer != NULL");
        file->SeekToBegin();
        while (UINT got = file->Read(buffer.get(), 256)) request->Write(buffer.get(), got);
      }
      // The request has to be completed before NeedsAuthentication can read the status of the
      // answer.
      ok = request->EndRequest(0, nullptr, 1);
      if (!ok || !NeedsAuthentication(request.get())) break;
      DiagLog_Write(L"HttpPut- NeedAuth");
      const DWORD choice = InternetErrorDlg(GetDesktopWindow(), *request, ERROR_SUCCESS,
                                            FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                                FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                                FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                            nullptr);
      // The retry reuses the same request handle, the one the dialog worked on.
      if (choice == ERROR_INTERNET_FORCE_RETRY) continue;
      if (choice == ERROR_SUCCESS) ok = FALSE;
      break;
    }
    file->Close();

    CString contentType;
    request->QueryInfo(HTTP_QUERY_CONTENT_TYPE, contentType);
    DiagLog_Write(contentType);
    if (contentType.Find(L"application/vnd.fdf") >= 0) {
      if (answerIsFdf) *answerIsFdf = 1;
      DiagLog_Write(L"HttpPut - application/vnd.fdf");
      if (!ReadFdfAnswer(request.get(), answer)) ok = FALSE;
    } else {
      if (answerIsFdf) *answerIsFdf = 0;
      DiagLog_Write(L"no application/vnd.fdf");
      // Starting from 0 makes a failed status query count as a failure, since 0 is below 200.
      DWORD status = 0;
      DWORD size = sizeof(status);
      request->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size);
      if (status < 200 || status > 299) ok = FALSE;
    }
    request->Close();
    connection->Close();
    session->Close();
    DiagLog_Write(L"HttpPut - end");
    return ok;
  // An exception from the session, the transfer or the file ends here and becomes FALSE; the smart
  // pointers outside the block release whatever was opened.
  CATCH_ALL(e)
    DiagLog_Write(L"HttpPut - exception");
  END_CATCH_ALL
  return FALSE;
}

CString GetFileVersionText(CString path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return CString();
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return CString();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoLength = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoLength) ||
      info == nullptr || infoLength < sizeof(VS_FIXEDFILEINFO))
    return CString();
  CString text;
  // Each DWORD packs two 16-bit parts, high word first. For example, 0x000B0000 and 0x4A610001
  // give 11.0.19041.1. The info pointer lies inside the data vector, so the text is formatted
  // while that still exists.
  text.Format(L"IE version: %ld.%ld.%ld.%ld", long(HIWORD(info->dwFileVersionMS)),
              long(LOWORD(info->dwFileVersionMS)), long(HIWORD(info->dwFileVersionLS)),
              long(LOWORD(info->dwFileVersionLS)));
  return text;
}

CString ReadRegistryText(HKEY root, CString subKey, CString valueName) {
  CString result;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return result;
  DWORD size = 0;
  if (RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    // Room for the data and a terminator, whole units, all zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    // Only the measured size is offered, which keeps the zero units behind it intact. For 7 bytes
    // the buffer has 7 / 2 + 2 = 5 units, or 10 bytes, leaving a whole zero unit at the end. A
    // value that grew since the first query fails here and gives an empty result.
    DWORD read = size;
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &read) == ERROR_SUCCESS)
      result = buffer.data();
  }
  RegCloseKey(key);
  return result;
}

void WriteLogLine(CString line) {
  if (g_pContainerLogFile == nullptr) return;
  // The first call only measures. Because the length is passed explicitly, no terminator is
  // counted or written, and the string has exactly the size of the converted line.
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, line, line.GetLength(), nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? size_t(bytes) : 0, '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_ACP, 0, line, line.GetLength(), &text[0], bytes, nullptr, nullptr);
  TRY
    g_pContainerLogFile->Write(text.data(), UINT(text.size()));
    g_pContainerLogFile->Flush();
  CATCH_ALL(e)
    // A log line that cannot be written is dropped.
  END_CATCH_ALL
}

BOOL IsOpenInBrowserWithoutAsking() { return IsOpenInBrowserChosen() && !ShouldAskOpenType(); }
