// Helpers shared by the class-library tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace cltest {

// A message-box sink that records each text (context: std::vector<std::wstring>*).
inline int RecordBoxText(void* context, LPCWSTR text, UINT, UINT) {
  static_cast<std::vector<std::wstring>*>(context)->push_back(text);
  return IDOK;
}

// Runs the thread's message loop until done() or the time is up.
template <typename F>
bool PumpUntil(F done, DWORD timeoutMs = 5000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

// The test DLL that links the library, beside the test program.
inline std::wstring TestDllPath() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  return path.substr(0, path.rfind(L'\\') + 1) + L"cl_test_appdll.dll";
}

}  // namespace cltest
