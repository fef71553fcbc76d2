// Reports the operating-system version this process sees and what the
// container's system test makes of it, as the exit code:
// (major << 16) | (minor << 8) | IsWindowsServer2003().
// Started by container_frame_test under a per-program Wine version setting.
#include <windows.h>

#include "InstanceFactory.h"

int main() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return 0xFFFFFF;
#pragma GCC diagnostic pop
  return static_cast<int>((info.dwMajorVersion << 16) | (info.dwMinorVersion << 8) |
                          (IsWindowsServer2003() ? 1 : 0));
}
