/*
 * Reads and writes single registry values, and answers two questions about the stored open-link
 * preference from them. The reads run through one of two query helpers that differ in the registry
 * view they open, and the writes end in SetValue. Each call opens its own key handle and closes it
 * before returning, so nothing is shared between calls and no call order is needed. The preference
 * functions at the end sit on the RMS_ reads and depend on the defaults these give for a missing
 * key or value.
 */
#include "LangRegister.h"

// These constants have external linkage only because the header declares them extern; without that
// include, const would make them local here.
const wchar_t kRmsOpenSettingKey[] =
    L"Software\\AppDataLow\\Software\\Velto Software\\Velto PDF Editor\\plugins\\RMS\\OpenSetting";
const wchar_t kRmsOpenTypeValue[] = L"IEOpenType";
const wchar_t kRmsNoShowAgainValue[] = L"NoShowAgain";
const wchar_t kRmsOpenInBrowser[] = L"OpenInBrowser";
const wchar_t kRmsOpenInLocal[] = L"OpenInLocal";

namespace {

// Bytes of a string value that the reads accept.
constexpr DWORD kStringValueBytes = 260;

// A string read buffer: the bytes the query may fill and one unit more that
// stays zero, so the text is terminated however the value ends.
struct StringValueBuffer {
  // 260 bytes are 130 units, so the array has 131 and the query, told of 260 bytes, cannot reach
  // the last one.
  wchar_t units[kStringValueBytes / sizeof(wchar_t) + 1] = {};
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(units); }
};

// Opens for a query in the 64-bit view, else in the 32-bit view, and reads
// the value into data (size bytes in, bytes read out).
bool QueryEitherView(HKEY root, const wchar_t* key, const wchar_t* valueName, BYTE* data,
                     DWORD* size) {
  HKEY handle = nullptr;
  // The 32-bit view is tried only when the key fails to open in the 64-bit one. A key that opens
  // there but lacks the value ends in false, without a second look.
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS &&
      RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
    return false;
  // The type is not asked for, so callers get raw bytes. A value larger than size fails with
  // ERROR_MORE_DATA and counts as unreadable.
  LONG rc = RegQueryValueExW(handle, valueName, nullptr, nullptr, data, size);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// The same in the process's own view only.
bool QueryOwnView(HKEY root, const wchar_t* key, const wchar_t* valueName, BYTE* data,
                  DWORD* size) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  LONG rc = RegQueryValueExW(handle, valueName, nullptr, nullptr, data, size);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

// Creates or opens the key in the process's own view. keyOpened tells
// whether that much succeeded; the result whether the value was set too.
bool SetValue(HKEY root, const wchar_t* key, const wchar_t* valueName, DWORD type,
              const BYTE* data, DWORD size, bool* keyOpened) {
  // keyOpened is assigned before the early return, so the caller can read it after a failure as
  // well. RegCreateKeyExW also creates missing parent keys.
  HKEY handle = nullptr;
  *keyOpened = RegCreateKeyExW(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, &handle, nullptr) == ERROR_SUCCESS;
  if (!*keyOpened) return false;
  LONG rc = RegSetValueExW(handle, valueName, 0, type, data, size);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

bool SetString(HKEY root, const wchar_t* key, const wchar_t* valueName, const wchar_t* text,
               int length, bool* keyOpened) {
  // The registry wants the size in bytes with the terminator included: a text of 3 units gives (3
  // + 1) * 2 = 8.
  return SetValue(root, key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>((length + 1) * sizeof(wchar_t)), keyOpened);
}

bool EqualsAsciiNoCase(const wchar_t* a, const wchar_t* b) {
  auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; };
  // The loop stops at the end of the shorter text, and the comparison after it then tells a mere
  // prefix from an equal text.
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

}  // namespace

CReader_LangRegister::~CReader_LangRegister() = default;

bool CReader_LangRegister::RegValueExists(HKEY root, CQZ_WideText key, CQZ_WideText valueName) {
  // The bytes are read and dropped: a query without a buffer would also succeed for values over
  // 260 bytes, which RegReadString cannot deliver.
  StringValueBuffer buffer;
  DWORD size = kStringValueBytes;
  return QueryEitherView(root, key.GetString(), valueName.GetString(), buffer.Bytes(), &size);
}

uint32_t CReader_LangRegister::RegReadDword(HKEY root, const wchar_t* key,
                                            const wchar_t* valueName) {
  // Starting from zero matters for values shorter than four bytes, which fill only the low bytes.
  // A REG_SZ "1" takes four bytes with its terminator and reads as 49; an eight-byte value does
  // not fit and gives 0.
  uint32_t value = 0;
  DWORD size = sizeof(value);
  if (!QueryEitherView(root, key, valueName, reinterpret_cast<BYTE*>(&value), &size)) return 0;
  return value;
}

CQZ_WideText CReader_LangRegister::RegReadString(HKEY root, CQZ_WideText key,
                                                 CQZ_WideText valueName) {
  StringValueBuffer buffer;
  DWORD size = kStringValueBytes;
  if (!QueryEitherView(root, key.GetString(), valueName.GetString(), buffer.Bytes(), &size))
    return CQZ_WideText();
  return CQZ_WideText(buffer.units);
}

bool CReader_LangRegister::RegWriteString(HKEY root, const wchar_t* key, const wchar_t* valueName,
                                          CQZ_WideText text) {
  bool keyOpened = false;
  SetString(root, key, valueName, text.GetString(), text.GetLength(), &keyOpened);
  return keyOpened;
}

uint32_t RMS_ReadRegDword(HKEY root, CString key, CString valueName) {
  uint32_t value = 0;
  DWORD size = sizeof(value);
  if (!QueryOwnView(root, key, valueName, reinterpret_cast<BYTE*>(&value), &size)) return 0;
  return value;
}

CString RMS_ReadRegString(HKEY root, CString key, CString valueName, CString defaultText) {
  StringValueBuffer buffer;
  DWORD size = kStringValueBytes;
  // The default stands in for an unreadable value only; a stored empty string comes back empty.
  if (!QueryOwnView(root, key, valueName, buffer.Bytes(), &size)) return defaultText;
  return CString(buffer.units);
}

bool RMS_WriteRegDword(HKEY root, CString key, CString valueName, uint32_t value) {
  bool keyOpened = false;
  return SetValue(root, key, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                  sizeof(value), &keyOpened);
}

bool RMS_WriteRegString(HKEY root, CString key, CString valueName, CString text) {
  bool keyOpened = false;
  return SetString(root, key, valueName, text.GetString(), text.GetLength(), &keyOpened);
}

bool IsOpenInBrowserChosen() {
  CString choice =
      RMS_ReadRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue, kRmsOpenInLocal);
  // Text other than the browser choice, an unknown word included, counts as local.
  return EqualsAsciiNoCase(choice.GetString(), kRmsOpenInBrowser);
}

bool ShouldAskOpenType() {
  return RMS_ReadRegDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue) == 0;
}
