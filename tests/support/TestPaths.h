// Paths of the running test program.
#pragma once

#include <windows.h>

#include <string>

namespace qztest {

// The folder that holds the test program, ending in a backslash.
inline std::wstring ExeFolder() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::wstring path(exe);
  return path.substr(0, path.rfind(L'\\') + 1);
}

}  // namespace qztest
