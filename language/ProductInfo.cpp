/*
 * Answers questions about the installed product from the registry and appends reported URLs to a
 * daily log. Prod_GetInfo depends on the mode in g_langState and keeps its answers in
 * g_productInfoMap, so the registry is asked once per name. UrlLog_Write works apart from that
 * cache: it checks the user's switch, finds the temporary folder, names the file by local date,
 * then strips and quotes the texts into one record. A failed step ends the logging quietly, as
 * callers get no result.
 */
#include "ProductInfo.h"

#include <cstdio>

#include "LangChoice.h"
#include "LangRegister.h"
#include "qz_streams.h"

std::map<CQZ_WideText, CQZ_WideText> g_productInfoMap;

namespace {

const wchar_t kVendorKey[] = L"SOFTWARE\\Velto Software\\";
const wchar_t kUrlLogSwitch[] = L"bEnbaleUrllog";

bool UrlLogEnabled() {
  return CReader_LangRegister::RegValueExists(HKEY_CURRENT_USER, CQZ_WideText(kVendorKey),
                                              CQZ_WideText(kUrlLogSwitch)) &&
         CReader_LangRegister::RegReadDword(HKEY_CURRENT_USER, kVendorKey, kUrlLogSwitch) != 0;
}

// The long form of the temporary folder without its last backslash; empty
// when the system gives none.
CQZ_WideText TempFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  // When the buffer is too small the result is the length needed and no path is stored, hence the
  // upper bound here and on the long form.
  DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return CQZ_WideText();
  wchar_t longForm[MAX_PATH + 1] = {};
  length = GetLongPathNameW(temp, longForm, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return CQZ_WideText();
  CQZ_WideText folder(longForm);
  // The system's path ends in a backslash: in "C:\Temp\" the last one is at 7, and Left(7) gives
  // "C:\Temp".
  int cut = -1;
  for (int i = 0; i < folder.GetLength(); ++i)
    if (folder.GetString()[i] == L'\\') cut = i;
  return cut < 0 ? folder : folder.Left(cut);
}

}  // namespace

CQZ_WideText Prod_GetInfo(CQZ_WideText name, CQZ_WideText defaultText) {
  const int32_t mode = g_langState.productMode;
  if (name.IsEmpty() || (mode != kLangModeEditor && mode != kLangModeReader)) return CQZ_WideText();
  // Lower-casing lets differently spelled questions share one cache entry; the registry ignores
  // case in value names, so the lookup still succeeds.
  name.MakeLower();
  auto cached = g_productInfoMap.find(name);
  if (cached != g_productInfoMap.end()) return cached->second;
  CQZ_WideText key(kVendorKey);
  key += mode == kLangModeEditor ? L"Velto PDF Editor" : L"Velto PDF Reader";
  key += L"\\Velto Information";
  CQZ_WideText answer;
  if (CReader_LangRegister::RegValueExists(HKEY_LOCAL_MACHINE, key, name))
    answer = CReader_LangRegister::RegReadString(HKEY_LOCAL_MACHINE, key, name);
  if (answer.IsEmpty()) answer = defaultText;
  // A default is cached like a stored value, so a later call for the same name with another
  // default still gets the first answer.
  g_productInfoMap.emplace(name, answer);
  return answer;
}

CQZ_WideText Prod_GetAgentName() {
  return Prod_GetInfo(CQZ_WideText(L"AgentName"), CQZ_WideText(L"velto"));
}

CQZ_WideText UrlLog_FileName(const SYSTEMTIME& date) {
  wchar_t name[39];
  swprintf(name, 39, L"%d%02d%02d.log", int(date.wYear), int(date.wMonth), int(date.wDay));
  return CQZ_WideText(name);
}

CQZ_WideText UrlLog_StripUserInfo(const CQZ_WideText& url) {
  const int scheme = url.Find(L"://");
  if (scheme < 0) return url;
  const int start = scheme + 3;
  // The authority ends at the first slash, question mark or hash, so an @ in the path or query is
  // left alone.
  int end = start;
  const wchar_t* p = url.GetString();
  while (end < url.GetLength() && p[end] != L'/' && p[end] != L'?' && p[end] != L'#') ++end;
  int at = -1;
  for (int i = start; i < end; ++i)
    if (p[i] == L'@') at = i;
  if (at < 0) return url;
  CQZ_WideText stripped = url.Left(start);
  stripped += url.Mid(at + 1);
  return stripped;
}

CQZ_ByteText UrlLog_JsonQuote(const CQZ_ByteText& utf8) {
  CQZ_ByteText quoted("\"");
  const char* p = utf8.GetString();
  for (int i = 0; i < utf8.GetLength(); ++i) {
    // Without the unsigned cast, UTF-8 bytes above 0x7F could be negative, pass the test for
    // control characters and be escaped.
    const unsigned char c = static_cast<unsigned char>(p[i]);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          snprintf(escape, sizeof(escape), "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += char(c);
        }
    }
  }
  quoted += '"';
  return quoted;
}

void UrlLog_Write(CQZ_WideText url, CQZ_WideText feature) {
  // The switch is read on each call, so a change takes effect without a restart.
  if (!UrlLogEnabled()) return;
  CQZ_WideText folder = TempFolder();
  if (folder.IsEmpty()) return;
  SYSTEMTIME today;
  GetLocalTime(&today);
  folder += L"\\VeltoUrllog";
  // This call also fails when the folder already exists, so its result does not tell whether
  // logging can go on.
  CreateDirectoryW(folder.GetString(), nullptr);
  CQZ_WideText path(folder);
  path += L'\\';
  path += UrlLog_FileName(today);
  IQZ_FileStream* stream = QZ_CreateFileStream(path.GetString(), 0, nullptr);
  if (!stream) return;
  // The comma goes before a record, not after it, so the file never ends in one. It has no
  // enclosing brackets; a reader must add them to parse it as a JSON array.
  CQZ_ByteText record(stream->GetSize() > 0 ? ",{\"url\":" : "{\"url\":");
  record += UrlLog_JsonQuote(UrlLog_StripUserInfo(url).ToUTF8());
  record += ",\"Feature\":";
  record += UrlLog_JsonQuote(feature.ToUTF8());
  record += "}\r\n";
  stream->WriteFace()->Write(record.GetString(), size_t(record.GetLength()));
  stream->WriteFace()->Flush();
  stream->Release();
}
