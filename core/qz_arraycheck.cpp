// The typed arrays' index error: report and end the process at once.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "qz_containers.h"

void QZ_ArrayCheckFailed(int code, int value) {
  static const char* const kMessages[] = {"Invalid array size", "Memory allocation error",
                                          "Invalid index:"};
  if (code >= 0 && code < 3) std::fprintf(stderr, "%s\n", kMessages[code]);
  if (code == QZ_ARRAY_INVALID_INDEX) std::fprintf(stderr, "%i\n", value);
  std::fflush(stderr);
  // Not abort(): that may start a debugger. Nothing of the process (atexit
  // handlers, static destructors) runs after a programming error.
  TerminateProcess(GetCurrentProcess(), QZ_ARRAY_CHECK_EXIT_CODE);
  _exit(QZ_ARRAY_CHECK_EXIT_CODE);
}
