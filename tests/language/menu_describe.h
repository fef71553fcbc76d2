// Describes a menu for the menu tests: each item's text, "-" for a
// separator, and a popup's items in braces ("&File{&Open,-,E&xit},&Help").
#pragma once

#include <windows.h>

#include <string>

inline std::wstring DescribeMenu(HMENU menu) {
  std::wstring out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (i) out += L",";
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    wchar_t text[256] = {};
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 256;
    GetMenuItemInfoW(menu, i, TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      out += L"-";
      continue;
    }
    out += text;
    if (info.hSubMenu) out += L"{" + DescribeMenu(info.hSubMenu) + L"}";
  }
  return out;
}
