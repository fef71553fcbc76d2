// Null-safe wrappers of the system's critical sections.
#include "qz_platform.h"

// Forwards each operation to the Win32 call behind a null check: initialising or trying to enter a
// null section returns false, while deleting, entering or leaving one does nothing.
bool QZ_InitCriticalSection(CRITICAL_SECTION* cs) {
  return cs != nullptr && InitializeCriticalSectionAndSpinCount(cs, 0) != FALSE;
}

void QZ_DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) DeleteCriticalSection(cs);
}

void QZ_EnterCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) EnterCriticalSection(cs);
}

bool QZ_TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return cs != nullptr && TryEnterCriticalSection(cs) != FALSE;
}

void QZ_LeaveCriticalSection(CRITICAL_SECTION* cs) {
  if (cs) LeaveCriticalSection(cs);
}
