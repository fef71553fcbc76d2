// The browser (or one of its add-ons) subclassing its own plug-in window
// again, as browsers do: a procedure that counts the messages it sees and
// passes each on to the procedure that was in place before it.
//
// Functions in this file (namespace plugintest):
//   SubclassAgain         puts the counting procedure on top of a window
//   BrowserSubclassCalls  messages the counting procedure saw, all windows
#pragma once

#include <windows.h>

namespace plugintest {

inline const wchar_t* BrowserPreviousProperty() { return L"StandinBrowser.PreviousWndProc"; }

inline int& BrowserSubclassCalls() {
  static int calls = 0;
  return calls;
}

inline LRESULT CALLBACK BrowserSubclassProc(HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  ++BrowserSubclassCalls();
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, BrowserPreviousProperty()));
  if (message == WM_NCDESTROY) RemovePropW(hwnd, BrowserPreviousProperty());
  return previous ? CallWindowProcW(previous, hwnd, message, wParam, lParam)
                  : DefWindowProcW(hwnd, message, wParam, lParam);
}

inline void SubclassAgain(HWND hwnd) {
  LONG_PTR previous =
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowserSubclassProc));
  SetPropW(hwnd, BrowserPreviousProperty(), reinterpret_cast<HANDLE>(previous));
}

inline WNDPROC WindowProcOf(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
}

}  // namespace plugintest
