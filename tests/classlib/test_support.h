// Helpers shared by the class-library tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MessagePump.h"

namespace cltest {

// A message-box sink that records each text (context: std::vector<std::wstring>*).
inline int RecordBoxText(void* context, LPCWSTR text, UINT, UINT) {
  static_cast<std::vector<std::wstring>*>(context)->push_back(text);
  return IDOK;
}

using qztest::PumpUntil;

// The test DLL that links the library, beside the test program.
inline std::wstring TestDllPath() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  return path.substr(0, path.rfind(L'\\') + 1) + L"cl_test_appdll.dll";
}

}  // namespace cltest
