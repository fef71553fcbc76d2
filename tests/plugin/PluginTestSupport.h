// Helpers of the plug-in host's end-to-end tests.
//
// Functions in this file (namespace plugintest):
//   SubclassAgain         the browser (or one of its add-ons) subclassing its
//                         own plug-in window again, as browsers do: puts a
//                         procedure on top that counts the messages it sees
//                         and passes each on to the one before it
//   BrowserSubclassCalls  messages that procedure saw, all windows
//   WindowProcOf          a window's current procedure
//   CountTempFolders      folders in the temporary directory with a prefix
#pragma once

#include <windows.h>

#include <string>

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

inline int CountTempFolders(const wchar_t* prefix) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  std::wstring pattern = std::wstring(temp) + prefix + L"*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

}  // namespace plugintest
