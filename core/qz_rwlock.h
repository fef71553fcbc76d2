// The reader/writer lock: the system's slim lock when the running system
// has it, else a lock of its own over one state word and two semaphores.
//
// Classes in this file:
//   QZ_RWLockFallback  the state word and the semaphores readers and writers
//                      wait on
//   QZ_RWLock          the lock: the system functions or the fallback
//
// Invariants:
// - Every function takes the address of the caller's lock pointer and does
//   nothing (or answers false) when that address or the lock is null.
// - The choice between the system lock and the fallback is made once, at
//   creation; the system lock is used only when all seven of its functions
//   were found. Neither form is recursive; a lock is free when destroyed.
// - The fallback prefers writers: once a writer waits, new readers wait too.
//   Its counters never overflow into each other: a reader (or writer) that
//   finds its counter full waits or yields instead.
#ifndef QZ_RWLOCK_H
#define QZ_RWLOCK_H

#include <windows.h>

#include <cstdint>

#include "qz_memory.h"

enum : uint32_t {
  QZRW_WAITING_READERS = 0x000007FF,
  QZRW_ACTIVE_READERS = 0x003FF800,
  QZRW_WAITING_WRITERS = 0x7FC00000,
  QZRW_WRITER = 0x80000000,
};

struct QZ_RWLockFallback : CQZ_Object {
  volatile int32_t state;
  HANDLE readersSem;
  HANDLE writersSem;
};

struct QZ_RWLock : CQZ_Object {
  void(WINAPI* initFn)(PSRWLOCK);
  void(WINAPI* releaseExclusiveFn)(PSRWLOCK);
  void(WINAPI* releaseSharedFn)(PSRWLOCK);
  void(WINAPI* acquireExclusiveFn)(PSRWLOCK);
  void(WINAPI* acquireSharedFn)(PSRWLOCK);
  BOOLEAN(WINAPI* tryAcquireExclusiveFn)(PSRWLOCK);
  BOOLEAN(WINAPI* tryAcquireSharedFn)(PSRWLOCK);
  SRWLOCK srwLock;
  QZ_RWLockFallback* fallback;  // null when the system lock is used
};

// False for a null out, and when the lock, the fallback or one of its
// semaphores cannot be made (nothing is left allocated then).
bool QZ_CreateRWLock(QZ_RWLock** out);
void QZ_DestroyRWLock(QZ_RWLock** lock);  // *lock is left as it was
void QZ_RWLockAcquireShared(QZ_RWLock** lock);
void QZ_RWLockReleaseShared(QZ_RWLock** lock);
void QZ_RWLockAcquireExclusive(QZ_RWLock** lock);
void QZ_RWLockReleaseExclusive(QZ_RWLock** lock);
bool QZ_RWLockTryAcquireShared(QZ_RWLock** lock);
bool QZ_RWLockTryAcquireExclusive(QZ_RWLock** lock);

// Test seam: while set, locks created afterwards use the fallback even
// where the system lock exists.
void QZ_RWLockForceFallback(bool force);

#endif  // QZ_RWLOCK_H
