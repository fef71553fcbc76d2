/*
 * Looks up two registry-backed settings and falls back to constants compiled in here. Both public
 * functions go through ReadSetting, which returns the first usable text, and then judge that text
 * themselves, so a bad user value leads to the default and not to the machine's value.
 */
#include "ContainerSettings.h"

#include <objbase.h>

const wchar_t kSettingsKeyPath[] =
    L"Software\\Velto Software\\Velto PDF Editor\\BrowserPlugin";

namespace {

// {B9CDCF00-740F-4D34-B338-DECE89285322}
const CLSID kDefaultDocumentServer = {
    0xB9CDCF00, 0x740F, 0x4D34, {0xB3, 0x38, 0xDE, 0xCE, 0x89, 0x28, 0x53, 0x22}};
const wchar_t kDefaultHostWindowClass[] = L"VeltoPDFEditorBrowserHost";

// Reads a REG_SZ value from the user's key, then the machine's.
bool ReadSetting(const wchar_t* name, std::wstring& value) {
  const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  for (HKEY root : roots) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kSettingsKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
      continue;
    wchar_t buffer[512];
    // Keeps one character back for the terminator: 1024 bytes less 2 lets at most 511 characters
    // in, so the index written below stays within 0 to 511. Longer text fails the query and the
    // next root is tried.
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && type == REG_SZ) {
      buffer[bytes / sizeof(wchar_t)] = L'\0';
      value.assign(buffer);
      return true;
    }
  }
  return false;
}

}  // namespace

CLSID Settings_DocumentServerClsid() {
  std::wstring text;
  CLSID clsid;
  if (ReadSetting(L"DocumentServerClsid", text) &&
      SUCCEEDED(CLSIDFromString(text.c_str(), &clsid)))
    return clsid;
  return kDefaultDocumentServer;
}

std::wstring Settings_HostWindowClass() {
  std::wstring text;
  if (ReadSetting(L"HostWindowClass", text) && !text.empty()) return text;
  return kDefaultHostWindowClass;
}
