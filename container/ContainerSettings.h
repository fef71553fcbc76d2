// Settings of the container and the plug-in host.
//
// Functions in this file:
//   Settings_DocumentServerClsid  the class identifier of the document server
//   Settings_HostWindowClass      the top-level window class that opens documents itself
//
// Both are configuration, read from the registry on every call so that a
// deployment (or a test prefix) can point them elsewhere:
//   HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE (64-bit view),
//   "Software\Velto Software\Velto PDF Editor\BrowserPlugin",
//   REG_SZ values "DocumentServerClsid" ("{...}") and "HostWindowClass".
// A missing or malformed value gives the built-in default.
#pragma once

#include <windows.h>
#include <string>

extern const wchar_t kSettingsKeyPath[];

// The installed application's document server, as a local server class.
CLSID Settings_DocumentServerClsid();

// The window class of the one host window that opens documents itself.
std::wstring Settings_HostWindowClass();
