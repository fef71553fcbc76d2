/*
 * Holds one file name in a function-local static, created on first use, and joins it to the
 * desktop folder on request; written lines are discarded.
 */
#include "DiagLog.h"

#include <shlobj.h>

namespace {
std::wstring& LogFileName() {
  static std::wstring name;
  return name;
}
}  // namespace

void DiagLog_SetDesktopLocation(const wchar_t* fileName) {
  LogFileName().assign(fileName ? fileName : L"");
}

const wchar_t* DiagLog_FileName() { return LogFileName().c_str(); }

std::wstring DiagLog_Location() {
  if (LogFileName().empty()) return std::wstring();
  wchar_t desktop[MAX_PATH] = {};
  // FALSE asks the shell not to create a missing desktop folder.
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE)) return std::wstring();
  return std::wstring(desktop) + L"\\" + LogFileName();
}

void DiagLog_Write(const wchar_t*) {}
