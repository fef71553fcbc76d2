// The core library's platform layer: critical sections and the scoped lock.
//
// Classes in this file:
//   CQZ_CSLock  scoped guard of a critical section (null-safe)
//
// Every function here takes a pointer to a critical section and does
// nothing, or returns false, for null. Critical sections are the system's
// recursive CRITICAL_SECTION, embedded in the object they protect.
#ifndef QZ_PLATFORM_H
#define QZ_PLATFORM_H

#include <windows.h>

// InitializeCriticalSectionAndSpinCount(cs, 0).
bool QZ_InitCriticalSection(CRITICAL_SECTION* cs);
void QZ_DeleteCriticalSection(CRITICAL_SECTION* cs);
void QZ_EnterCriticalSection(CRITICAL_SECTION* cs);
bool QZ_TryEnterCriticalSection(CRITICAL_SECTION* cs);
void QZ_LeaveCriticalSection(CRITICAL_SECTION* cs);

// Enters on construction, leaves on destruction; a null section makes both
// do nothing.
class CQZ_CSLock {
 public:
  explicit CQZ_CSLock(CRITICAL_SECTION* cs) : section(cs) { QZ_EnterCriticalSection(section); }
  ~CQZ_CSLock() { QZ_LeaveCriticalSection(section); }
  CQZ_CSLock(const CQZ_CSLock&) = delete;
  CQZ_CSLock& operator=(const CQZ_CSLock&) = delete;

  CRITICAL_SECTION* section;
};

#endif  // QZ_PLATFORM_H
