// Registry key and per-user data folders of the installed desktop
// application. It keeps its per-user settings in one of two branches,
// "Continuous" or "Classic", recorded in "bContinue" of its product key.
// editor true selects the editor product ("Velto PDF Editor"), false the
// reader ("Velto PDF Reader"). Nothing is cached: every call reads again.
#pragma once

#include <windows.h>
#include <string>

// The value's bytes as UTF-16 up to the first zero unit (at most 255 units),
// whatever its type; defaultText when the key cannot be opened or the value
// cannot be read (also a value over 511 bytes). Process's own view.
std::wstring Settings_ReadRegistryText(HKEY hive, const std::wstring& subKey,
                                       const std::wstring& valueName,
                                       const std::wstring& defaultText);
// "bContinue" of the product key is exactly "1"; an empty or missing value in
// the native view falls back to the WOW6432Node key, where missing means "1".
bool Settings_IsContinuousLayout(bool editor);
// Product name + "\Continuous", or product name + "\Classic\14.0".
std::wstring Settings_GetProductSubkey(bool editor);
// "SOFTWARE\Velto Software\" + Settings_GetProductSubkey + "\".
std::wstring Settings_GetSettingsKey(bool editor);
// Application-data folder + "\Velto Software\" + branch + "\", created when
// missing; empty (and nothing created) without an application-data folder.
std::wstring Settings_GetUserSettingsFolder(bool editor);
// Settings_GetUserSettingsFolder + product name + "\", created when missing;
// empty when the settings folder is.
std::wstring Settings_GetUserDataFolder(bool editor);

// Test seam: where the application-data folder comes from. The query fills a
// buffer of MAX_PATH units and returns FALSE when there is no such folder;
// null restores the shell's CSIDL_APPDATA.
using Settings_AppDataQuery = BOOL (*)(wchar_t* folder);
void Settings_SetAppDataQuery(Settings_AppDataQuery query);
