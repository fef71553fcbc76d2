// Keeps the Wine desktop up for a whole test session.
//
// Wine ends its desktop process about a second after the last program using
// the desktop has left; the next program that opens a window then starts a
// new desktop process, which inherits that program's standard handles. Under
// ctest that is a test's output pipe, and ctest waits for it to close long
// after the test has ended. scripts/wine-session.sh starts this program once,
// with its standard handles on /dev/null, before any test, and ends it by
// its process id when the session stops: the desktop process is then started
// by this program and lives as long as the session.
//
//   session_desktop.exe <ready file>
// Opens a hidden top-level window, writes the ready file (so the script knows
// the desktop is up) and serves its message loop until it is ended.
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"QzSessionDesktop";
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"session desktop", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc > 1) {
    HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
