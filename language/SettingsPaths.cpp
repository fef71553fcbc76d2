/*
 * Works out which branch, Continuous or Classic, an installed product uses, and builds registry
 * keys and per-user folders from the answer. The branch test feeds both the product subkey and the
 * settings folder; the subkey then goes into the settings key, and the settings folder into the
 * data folder. The folder functions also create what is missing, parent first, and start from one
 * replaceable application-data query.
 */
#include "SettingsPaths.h"

#include <shlobj.h>
#include <io.h>

namespace {

const wchar_t kVendorKey[] = L"SOFTWARE\\Velto Software\\";
const wchar_t kWowVendorKey[] = L"SOFTWARE\\WOW6432Node\\Velto Software\\";

const wchar_t* ProductName(bool editor) {
  return editor ? L"Velto PDF Editor" : L"Velto PDF Reader";
}

// The last argument, FALSE, asks the shell not to create the folder itself.
BOOL ShellAppData(wchar_t* folder) {
  return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE);
}

Settings_AppDataQuery g_appDataQuery = ShellAppData;

// CreateDirectoryW makes one level only, so callers go from parent to child. A failed creation is
// not reported: the caller still returns the path.
void CreateIfMissing(const std::wstring& path) {
  if (_waccess(path.c_str(), 0) != 0) CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

void Settings_SetAppDataQuery(Settings_AppDataQuery query) {
  g_appDataQuery = query ? query : ShellAppData;
}

std::wstring Settings_ReadRegistryText(HKEY hive, const std::wstring& subKey,
                                       const std::wstring& valueName,
                                       const std::wstring& defaultText) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return defaultText;
  // Zero-filled, because registry text may be stored without a terminator.
  wchar_t buffer[256] = {};
  DWORD size = sizeof(buffer) - 1;
  LONG rc = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return defaultText;
  // The last unit may hold one byte of data: the text ends before it.
  size_t length = 0;
  while (length < 255 && buffer[length] != 0) ++length;
  return std::wstring(buffer, length);
}

bool Settings_IsContinuousLayout(bool editor) {
  std::wstring text =
      Settings_ReadRegistryText(HKEY_LOCAL_MACHINE, kVendorKey + std::wstring(ProductName(editor)),
                                L"bContinue", L"");
  // A native "0" means Classic with no second read. When both keys lack the value the default "1"
  // gives Continuous, but an empty text in the second key gives Classic.
  if (text.empty())
    text = Settings_ReadRegistryText(HKEY_LOCAL_MACHINE,
                                     kWowVendorKey + std::wstring(ProductName(editor)),
                                     L"bContinue", L"1");
  return text == L"1";
}

std::wstring Settings_GetProductSubkey(bool editor) {
  return std::wstring(ProductName(editor)) +
         (Settings_IsContinuousLayout(editor) ? L"\\Continuous" : L"\\Classic\\14.0");
}

std::wstring Settings_GetSettingsKey(bool editor) {
  return kVendorKey + Settings_GetProductSubkey(editor) + L"\\";
}

std::wstring Settings_GetUserSettingsFolder(bool editor) {
  wchar_t folder[MAX_PATH] = {};
  if (!g_appDataQuery(folder) || folder[0] == 0) return std::wstring();
  std::wstring path = std::wstring(folder) + L"\\Velto Software\\";
  CreateIfMissing(path);
  path += Settings_IsContinuousLayout(editor) ? L"Continuous" : L"Classic";
  path += L"\\";
  CreateIfMissing(path);
  return path;
}

std::wstring Settings_GetUserDataFolder(bool editor) {
  std::wstring path = Settings_GetUserSettingsFolder(editor);
  if (path.empty()) return path;
  path += ProductName(editor);
  path += L"\\";
  CreateIfMissing(path);
  return path;
}
