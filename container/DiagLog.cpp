#include "DiagLog.h"

#include <string>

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

void DiagLog_Write(const wchar_t*) {}
