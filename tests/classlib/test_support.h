// Helpers shared by the class-library tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MessagePump.h"
#include "TestPaths.h"

namespace cltest {

// A message-box sink that records each text (context: std::vector<std::wstring>*).
inline int RecordBoxText(void* context, LPCWSTR text, UINT, UINT) {
  static_cast<std::vector<std::wstring>*>(context)->push_back(text);
  return IDOK;
}

using qztest::PumpUntil;

// The test DLL that links the library, beside the test program.
inline std::wstring TestDllPath() { return qztest::ExeFolder() + L"cl_test_appdll.dll"; }

}  // namespace cltest
