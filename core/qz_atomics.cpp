// Atomic read-modify-write operations and the spin lock.
#include "qz_platform.h"

// Wraps the Interlocked calls so that add and subtract return the new value and compare-exchange
// the old one. The spin lock is built on the same compare-exchange: its low word goes from 0 to 1
// to take the lock and back to 0 to release it. No owner is recorded, so a thread that locks twice
// waits forever on itself.
static_assert(sizeof(LONG) == sizeof(int32_t) && sizeof(LONG64) == sizeof(int64_t),
              "the interlocked types match the library's");

namespace {

volatile LONG* AsLong(volatile int32_t* p) { return reinterpret_cast<volatile LONG*>(p); }
volatile LONG64* AsLong64(volatile int64_t* p) { return reinterpret_cast<volatile LONG64*>(p); }

}  // namespace

// The sums wrap like the locked instructions do (computed unsigned: a signed
// overflow would be undefined).
int32_t QZ_AtomicAdd32(volatile int32_t* p, int32_t n) {
  // The locked add yields the value before it, so n is added again to return the new one: 5 with n
  // = 3 gives 5 + 3 = 8.
  return static_cast<int32_t>(static_cast<uint32_t>(InterlockedExchangeAdd(AsLong(p), n)) +
                              static_cast<uint32_t>(n));
}

int64_t QZ_AtomicAdd64(volatile int64_t* p, int64_t n) {
  return static_cast<int64_t>(static_cast<uint64_t>(InterlockedExchangeAdd64(AsLong64(p), n)) +
                              static_cast<uint64_t>(n));
}

int32_t QZ_AtomicSub32(volatile int32_t* p, int32_t n) {
  // Negated unsigned because -INT32_MIN does not fit an int32_t; here it wraps to the same bits.
  const uint32_t negated = 0u - static_cast<uint32_t>(n);
  return QZ_AtomicAdd32(p, static_cast<int32_t>(negated));
}

int64_t QZ_AtomicSub64(volatile int64_t* p, int64_t n) {
  const uint64_t negated = 0u - static_cast<uint64_t>(n);
  return QZ_AtomicAdd64(p, static_cast<int64_t>(negated));
}

int32_t QZ_AtomicCompareExchange32(volatile int32_t* p, int32_t newValue, int32_t expected) {
  // The result equals expected exactly when newValue was stored.
  return InterlockedCompareExchange(AsLong(p), newValue, expected);
}

bool QZ_SpinLockInit(QZ_SpinLock* p) {
  if (!p) return false;
  p->word = 0;
  return true;
}

void QZ_SpinLockDestroy(QZ_SpinLock* p) {
  if (p) p->word = 0;
}

bool QZ_SpinLockIsLocked(QZ_SpinLock* p) {
  // Exchanging 0 for 0 changes nothing, which makes this an atomic read.
  return p && InterlockedCompareExchange(&p->low, 0, 0) == 1;
}

void QZ_SpinLockLock(QZ_SpinLock* p) {
  if (!p) return;
  while (InterlockedCompareExchange(&p->low, 1, 0) == 1) SleepEx(0, FALSE);
}

bool QZ_SpinLockTryLock(QZ_SpinLock* p) {
  return p && InterlockedCompareExchange(&p->low, 1, 0) == 0;
}

void QZ_SpinLockUnlock(QZ_SpinLock* p) {
  if (p) InterlockedExchange(&p->low, 0);
}
