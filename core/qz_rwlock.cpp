// The reader/writer lock over the system's slim lock or its own fallback.
#include "qz_rwlock.h"

#include "qz_platform.h"

namespace {

// Gives callers one reader/writer lock interface over two implementations, chosen once when a lock
// is created. If the system's slim lock functions can all be found, calls go through their stored
// addresses; otherwise, or when this flag is set, a fallback with one state word and two
// semaphores is used. A non-null fallback pointer selects the path in each later call. In the
// fallback, every change of the word is a compare-exchange, and threads that cannot enter count
// themselves in it, sleep, and then compete again from the start.
bool g_forceFallback = false;

constexpr uint32_t kReaderWaitUnit = 1;
// The units are the lowest bits of counters packed in one word: waiting readers from bit 0, active
// readers from bit 11, waiting writers from bit 22. Adding a unit counts one thread, so a counter
// must not overflow into its neighbour.
constexpr uint32_t kReaderActiveUnit = 1u << 11;
constexpr uint32_t kWriterWaitUnit = 1u << 22;

uint32_t Load(QZ_RWLockFallback* f) { return static_cast<uint32_t>(f->state); }

// One locked compare-exchange of the whole word.
bool Swap(QZ_RWLockFallback* f, uint32_t from, uint32_t to) {
  // The exchange happened exactly when the old value equals from. A stale snapshot therefore
  // changes nothing and just makes the caller look again.
  return static_cast<uint32_t>(QZ_AtomicCompareExchange32(
             &f->state, static_cast<int32_t>(to), static_cast<int32_t>(from))) == from;
}

// Adds delta (positive or negative) to one counter field of the word.
void AddToField(QZ_RWLockFallback* f, uint32_t unit, bool add) {
  for (;;) {
    const uint32_t s = Load(f);
    if (Swap(f, s, add ? s + unit : s - unit)) return;
  }
}

// Counts the caller as waiting in the field of unit (when the field has
// room), then waits on sem and uncounts it. A full field only yields.
bool WaitOn(QZ_RWLockFallback* f, uint32_t s, uint32_t unit, uint32_t mask, HANDLE sem) {
  if ((s & mask) == mask) {
    SwitchToThread();
    return true;
  }
  // The exchange proves that the word is still the one that made the caller wait. If the lock was
  // released in between, it fails and the caller retries instead of sleeping through the wake-up.
  if (!Swap(f, s, s + unit)) return false;
  // A wake-up does not hand over the lock. The semaphore remembers releases, so one sent between
  // the count and this wait is not lost.
  WaitForSingleObject(sem, INFINITE);
  AddToField(f, unit, false);
  return true;
}

// s is the word from before the release, so it shows who was waiting at that moment. Writers go
// first, one at a time; readers are woken together when no writer waits.
void WakeUp(QZ_RWLockFallback* f, uint32_t s) {
  if (s & QZRW_WAITING_WRITERS) {
    ReleaseSemaphore(f->writersSem, 1, nullptr);
  } else if (const uint32_t readers = s & QZRW_WAITING_READERS) {
    // The reader field starts at bit 0, so the masked value is already the number of threads to
    // wake.
    ReleaseSemaphore(f->readersSem, static_cast<LONG>(readers), nullptr);
  }
}

// Waiting writers hold back new readers, so a steady stream of readers cannot starve them. For the
// same reason a thread must not take the shared lock twice: with a writer queued in between, the
// second call would wait for the writer and the writer for the first.
void FallbackAcquireShared(QZ_RWLockFallback* f) {
  for (;;) {
    const uint32_t s = Load(f);
    // A reader also waits while the active count is full, so it can never
    // spill into the waiting-writer bits.
    if (!(s & (QZRW_WRITER | QZRW_WAITING_WRITERS)) &&
        (s & QZRW_ACTIVE_READERS) != QZRW_ACTIVE_READERS) {
      if (Swap(f, s, s + kReaderActiveUnit)) return;
      continue;
    }
    WaitOn(f, s, kReaderWaitUnit, QZRW_WAITING_READERS, f->readersSem);
  }
}

void FallbackAcquireExclusive(QZ_RWLockFallback* f) {
  for (;;) {
    const uint32_t s = Load(f);
    // Waiting writers are not considered, so a newly arrived writer may overtake one that was just
    // woken; the loser counts itself again and sleeps.
    if (!(s & QZRW_WRITER) && !(s & QZRW_ACTIVE_READERS)) {
      if (Swap(f, s, s | QZRW_WRITER)) return;
      continue;
    }
    WaitOn(f, s, kWriterWaitUnit, QZRW_WAITING_WRITERS, f->writersSem);
  }
}

void FallbackReleaseShared(QZ_RWLockFallback* f) {
  for (;;) {
    const uint32_t s = Load(f);
    // A release without an active reader is ignored; subtracting would borrow from the higher
    // fields.
    if (!(s & QZRW_ACTIVE_READERS)) return;
    if (Swap(f, s, s - kReaderActiveUnit)) {
      // Waking comes after the exchange, so the woken thread can already see the released state.
      WakeUp(f, s);
      return;
    }
  }
}

void FallbackReleaseExclusive(QZ_RWLockFallback* f) {
  for (;;) {
    const uint32_t s = Load(f);
    if (!(s & QZRW_WRITER)) return;
    if (Swap(f, s, s & ~QZRW_WRITER)) {
      WakeUp(f, s);
      return;
    }
  }
}

// One attempt: false can also mean that another thread changed the word during the call, not just
// that the lock was held.
bool FallbackTryShared(QZ_RWLockFallback* f) {
  const uint32_t s = Load(f);
  if (s & (QZRW_WRITER | QZRW_WAITING_WRITERS)) return false;
  if ((s & QZRW_ACTIVE_READERS) == QZRW_ACTIVE_READERS) return false;
  return Swap(f, s, s + kReaderActiveUnit);
}

bool FallbackTryExclusive(QZ_RWLockFallback* f) {
  const uint32_t s = Load(f);
  if (s & (QZRW_WRITER | QZRW_ACTIVE_READERS)) return false;
  return Swap(f, s, s | QZRW_WRITER);
}

template <class Fn>
bool Lookup(HMODULE module, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

bool LoadSystemLock(QZ_RWLock* lock) {
  if (g_forceFallback) return false;
  HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
  if (!kernel) return false;
  // The chain stops at the first missing function, and a partial set counts as failure.
  const bool all = Lookup(kernel, "InitializeSRWLock", &lock->initFn) &&
                   Lookup(kernel, "ReleaseSRWLockExclusive", &lock->releaseExclusiveFn) &&
                   Lookup(kernel, "ReleaseSRWLockShared", &lock->releaseSharedFn) &&
                   Lookup(kernel, "AcquireSRWLockExclusive", &lock->acquireExclusiveFn) &&
                   Lookup(kernel, "AcquireSRWLockShared", &lock->acquireSharedFn) &&
                   Lookup(kernel, "TryAcquireSRWLockExclusive", &lock->tryAcquireExclusiveFn) &&
                   Lookup(kernel, "TryAcquireSRWLockShared", &lock->tryAcquireSharedFn);
  // Kernel32 stays loaded in every process, so the addresses stay valid.
  FreeLibrary(kernel);
  if (!all) lock->initFn = nullptr;
  return all;
}

QZ_RWLock* Get(QZ_RWLock** p) { return p ? *p : nullptr; }

}  // namespace

void QZ_RWLockForceFallback(bool force) { g_forceFallback = force; }

bool QZ_CreateRWLock(QZ_RWLock** out) {
  if (!out) return false;
  // The braces leave fallback null, which is what later calls read as "use the system lock".
  QZ_RWLock* lock = new QZ_RWLock{};
  if (!lock) return false;
  if (LoadSystemLock(lock)) {
    lock->initFn(&lock->srwLock);
    *out = lock;
    return true;
  }
  QZ_RWLockFallback* f = new QZ_RWLockFallback{};
  if (f) {
    // Both start at 0, so a waiter sleeps until WakeUp releases it. The maximum is well above the
    // 2047 readers the waiting field can count.
    f->readersSem = CreateSemaphoreA(nullptr, 0, 65536, nullptr);
    f->writersSem = CreateSemaphoreA(nullptr, 0, 65536, nullptr);
  }
  // Either semaphore may be missing here, so each is closed only if it was made. On failure *out
  // is left untouched.
  if (!f || !f->readersSem || !f->writersSem) {
    if (f) {
      if (f->readersSem) CloseHandle(f->readersSem);
      if (f->writersSem) CloseHandle(f->writersSem);
      delete f;
    }
    delete lock;
    return false;
  }
  lock->fallback = f;
  *out = lock;
  return true;
}

// The slim lock needs no teardown, so only the fallback has handles to close. No thread may hold
// or wait for the lock at this point, and *p keeps its old value, so the caller must stop using
// it.
void QZ_DestroyRWLock(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return;
  if (QZ_RWLockFallback* f = lock->fallback) {
    CloseHandle(f->readersSem);
    CloseHandle(f->writersSem);
    delete f;
  }
  delete lock;
}

// As in the other operations below, a null p or *p makes the call do nothing, so in that case the
// caller runs without any lock.
void QZ_RWLockAcquireShared(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return;
  if (lock->fallback) FallbackAcquireShared(lock->fallback);
  else lock->acquireSharedFn(&lock->srwLock);
}

void QZ_RWLockReleaseShared(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return;
  if (lock->fallback) FallbackReleaseShared(lock->fallback);
  else lock->releaseSharedFn(&lock->srwLock);
}

void QZ_RWLockAcquireExclusive(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return;
  if (lock->fallback) FallbackAcquireExclusive(lock->fallback);
  else lock->acquireExclusiveFn(&lock->srwLock);
}

void QZ_RWLockReleaseExclusive(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return;
  if (lock->fallback) FallbackReleaseExclusive(lock->fallback);
  else lock->releaseExclusiveFn(&lock->srwLock);
}

bool QZ_RWLockTryAcquireShared(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return false;
  if (lock->fallback) return FallbackTryShared(lock->fallback);
  // The system function returns a one-byte BOOLEAN; the comparison turns it into a bool.
  return lock->tryAcquireSharedFn(&lock->srwLock) != 0;
}

bool QZ_RWLockTryAcquireExclusive(QZ_RWLock** p) {
  QZ_RWLock* lock = Get(p);
  if (!lock) return false;
  if (lock->fallback) return FallbackTryExclusive(lock->fallback);
  return lock->tryAcquireExclusiveFn(&lock->srwLock) != 0;
}
