// The test thread's message loop with a deadline, shared by every test
// program and test tool: a thread that hosts windows or an STA must keep
// dispatching while it waits, and every wait ends.
//
// Functions in this file (namespace qztest):
//   PumpPending  dispatches what is queued now, without waiting
//   PumpUntil    dispatches until done() is true or the time is up
//   PumpFor      dispatches for about ms milliseconds
//   PumpThroughPosted  dispatches until a message posted now has come back
//                through the queue (so everything posted before it was handled)
#pragma once

#include <windows.h>

namespace qztest {

inline void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// True when done() became true in time; done() is checked after every
// wake-up and at least every 10 ms.
template <class Done>
bool PumpUntil(Done done, DWORD timeoutMs = 5000) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpPending();
    if (done()) return true;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    DWORD wait = timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10;
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

inline void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// True when a message posted to a window of this thread at the call came
// back within timeoutMs: every message posted before it has been dispatched.
inline bool PumpThroughPosted(DWORD timeoutMs = 5000) {
  static bool arrived;
  struct Window {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_APP + 0x3A) arrived = true;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  };
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Window::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QzTestPostedMarker";
  RegisterClassW(&wc);  // fails harmlessly when registered before
  HWND marker = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (!marker) return false;
  arrived = false;
  bool back = PostMessageW(marker, WM_APP + 0x3A, 0, 0) && PumpUntil([] { return arrived; }, timeoutMs);
  DestroyWindow(marker);
  return back;
}

}  // namespace qztest
