// Atomics, the spin lock, critical sections, threads, waits and time:
// counts that add up under contention, thread start with and without a
// registry, priorities, waits, and the time zone's signed offset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_probe.h"
#include "qz_platform.h"

namespace {

// An upper limit in milliseconds, so that a thread which hangs fails its test and does not block
// the whole run.
constexpr DWORD kWaitMs = 30000;

TEST(Atomics, ReturnTheNewOrOldValue) {
  volatile int32_t v32 = 1;
  // Add and subtract return the value after the operation: 1 - 1 = 0, 0 + 5 = 5, 5 - 7 = -2.
  EXPECT_EQ(QZ_AtomicSub32(&v32, 1), 0);
  EXPECT_EQ(QZ_AtomicAdd32(&v32, 5), 5);
  EXPECT_EQ(QZ_AtomicSub32(&v32, 7), -2);
  EXPECT_EQ(QZ_AtomicAdd32(&v32, INT32_MIN), INT32_MAX - 1);  // wraps like the hardware
  // INT32_MIN is its own negative in 32 bits, so subtracting it wraps just as adding it does and
  // leads back to -2.
  EXPECT_EQ(QZ_AtomicSub32(&v32, INT32_MIN), -2);
  EXPECT_EQ(v32, -2);

  volatile int64_t v64 = 0xFFFFFFFFLL;
  EXPECT_EQ(QZ_AtomicAdd64(&v64, 1), 0x100000000LL);  // carries past 32 bits
  // 0x100000000 - 0x100000001 = -1, so the borrow has to reach the upper half as well.
  EXPECT_EQ(QZ_AtomicSub64(&v64, 0x100000001LL), -1);
  EXPECT_EQ(v64, -1);

  volatile int32_t word = 3;
  // The new value comes before the expected one. The result is the old value in both cases, so the
  // exchange took place exactly when the result equals the expected value.
  EXPECT_EQ(QZ_AtomicCompareExchange32(&word, 9, 4), 3);  // not equal: unchanged
  EXPECT_EQ(word, 3);
  EXPECT_EQ(QZ_AtomicCompareExchange32(&word, 9, 3), 3);
  EXPECT_EQ(word, 9);
}

TEST(SpinLock, TryLockFailsWhileHeld) {
  QZ_SpinLock lock;
  // All bits are set beforehand, so an initialization that clears just 32 of them would be
  // noticed.
  lock.word = ~LONG_PTR(0);
  EXPECT_TRUE(QZ_SpinLockInit(&lock));
  EXPECT_EQ(lock.word, 0);  // the whole word, not only the low half
  EXPECT_FALSE(QZ_SpinLockIsLocked(&lock));
  EXPECT_TRUE(QZ_SpinLockTryLock(&lock));
  EXPECT_TRUE(QZ_SpinLockIsLocked(&lock));
  // The lock is not recursive: even the thread that holds it is refused. Locking again with
  // QZ_SpinLockLock would therefore spin without end.
  EXPECT_FALSE(QZ_SpinLockTryLock(&lock));
  QZ_SpinLockUnlock(&lock);
  EXPECT_FALSE(QZ_SpinLockIsLocked(&lock));
  QZ_SpinLockLock(&lock);
  EXPECT_FALSE(QZ_SpinLockTryLock(&lock));
  QZ_SpinLockUnlock(&lock);
  EXPECT_TRUE(QZ_SpinLockTryLock(&lock));
  // A bit in the upper half is set while the lock is held, to show that destroying resets the
  // whole word.
  lock.word |= LONG_PTR(1) << 40;
  QZ_SpinLockDestroy(&lock);
  EXPECT_EQ(lock.word, 0);

  EXPECT_FALSE(QZ_SpinLockInit(nullptr));
  EXPECT_FALSE(QZ_SpinLockIsLocked(nullptr));
  EXPECT_FALSE(QZ_SpinLockTryLock(nullptr));
  // With null there is nothing to acquire, so the call has to return and must not spin.
  QZ_SpinLockLock(nullptr);
  QZ_SpinLockUnlock(nullptr);
  QZ_SpinLockDestroy(nullptr);
}

// Whether another thread can enter the section (it leaves at once).
bool AnotherThreadCanEnter(CRITICAL_SECTION* cs) {
  struct Probe {
    // The exit code carries the answer: 0 when the section could be entered, 1 when it was
    // refused. The thread that entered must also be the one to leave.
    static DWORD WINAPI Run(void* p) {
      CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(p);
      if (!QZ_TryEnterCriticalSection(section)) return 1;
      QZ_LeaveCriticalSection(section);
      return 0;
    }
  };
  // The plain system call is used because this test has no registry, and QZ_CreateThread fails
  // without one.
  HANDLE other = CreateThread(nullptr, 0, Probe::Run, cs, 0, nullptr);
  if (!other) return false;
  // The start value 2 matches neither answer, so a wait that times out gives false, as does a
  // thread that could not be started.
  DWORD result = 2;
  if (WaitForSingleObject(other, kWaitMs) == WAIT_OBJECT_0) GetExitCodeThread(other, &result);
  CloseHandle(other);
  return result == 0;
}

TEST(CriticalSection, NullIsSafeAndSectionsAreRecursive) {
  EXPECT_FALSE(QZ_InitCriticalSection(nullptr));
  EXPECT_FALSE(QZ_TryEnterCriticalSection(nullptr));
  QZ_EnterCriticalSection(nullptr);
  QZ_LeaveCriticalSection(nullptr);
  QZ_DeleteCriticalSection(nullptr);
  { CQZ_CSLock nothing(nullptr); }

  CRITICAL_SECTION cs;
  ASSERT_TRUE(QZ_InitCriticalSection(&cs));
  EXPECT_TRUE(AnotherThreadCanEnter(&cs));
  {
    CQZ_CSLock outer(&cs);
    CQZ_CSLock inner(&cs);  // the same thread enters again
    // This is the third entry by the same thread. The explicit leave balances it, and the two
    // guards undo their own.
    EXPECT_TRUE(QZ_TryEnterCriticalSection(&cs));
    QZ_LeaveCriticalSection(&cs);
    // The question has to be put to another thread, because the owner would be let in again.
    EXPECT_FALSE(AnotherThreadCanEnter(&cs));
  }
  EXPECT_TRUE(AnotherThreadCanEnter(&cs));  // both guards left
  QZ_DeleteCriticalSection(&cs);
}

// Tests that start threads through QZ_CreateThread need the registry.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_CreateThreadRegistry();
    ASSERT_NE(QZ_GetThreadRegistry(), nullptr);
  }
  void TearDown() override { QZ_DestroyThreadRegistry(); }

  // Waits for and closes the handles; false when one did not end in time.
  static bool Join(std::vector<HANDLE>& threads) {
    // WaitForMultipleObjects accepts at most 64 handles, which limits how many threads a test may
    // pass here.
    bool all = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                      kWaitMs) == WAIT_OBJECT_0;
    for (HANDLE h : threads) CloseHandle(h);
    // The vector is emptied because its handles are closed now and must not be used again.
    threads.clear();
    return all;
  }
};

// Shared by the stress threads: every thread waits for the start signal so
// that they all contend, then adds kRounds times under one kind of guard.
constexpr int kThreads = 8;
constexpr int kRounds = 100000;

// The two counters under the locks are plain integers on purpose: if a lock let two threads in
// together, additions would be lost and the total would fall short. The test must initialize the
// critical section before a thread uses it.
struct Counters {
  HANDLE start = nullptr;
  QZ_SpinLock spin{};
  CRITICAL_SECTION cs;
  int64_t underSpin = 0;
  int64_t underSection = 0;
  volatile int32_t atomic32 = 0;
  volatile int64_t atomic64 = 0;
};

void AddUnderGuards(void* p) {
  Counters* c = static_cast<Counters*>(p);
  WaitForSingleObject(c->start, kWaitMs);
  for (int i = 0; i < kRounds; ++i) {
    QZ_SpinLockLock(&c->spin);
    ++c->underSpin;
    QZ_SpinLockUnlock(&c->spin);
    {
      // The inner block ends the guard's life before the atomic additions, so those run without
      // either lock.
      CQZ_CSLock guard(&c->cs);
      ++c->underSection;
    }
    QZ_AtomicAdd32(&c->atomic32, 1);
    QZ_AtomicAdd64(&c->atomic64, 3);
  }
}

TEST_F(ThreadTest, CountsUnderTheLocksAddUp) {
  Counters c;
  // The event is manual-reset and starts unsignalled, so one SetEvent lets all eight threads go.
  // An auto-reset event would wake just one.
  c.start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(c.start, nullptr);
  ASSERT_TRUE(QZ_SpinLockInit(&c.spin));
  ASSERT_TRUE(QZ_InitCriticalSection(&c.cs));
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE h = QZ_CreateThread(0, 0, AddUnderGuards, &c);
    ASSERT_NE(h, nullptr);
    threads.push_back(h);
  }
  SetEvent(c.start);
  // The counters may be read only after the threads have ended, and they live on this stack, so a
  // failed join stops the test here.
  ASSERT_TRUE(Join(threads));
  // 8 threads with 100000 rounds each give 800000. The 64-bit atomic gains 3 per round and reaches
  // 2400000.
  EXPECT_EQ(c.underSpin, int64_t(kThreads) * kRounds);
  EXPECT_EQ(c.underSection, int64_t(kThreads) * kRounds);
  EXPECT_EQ(c.atomic32, kThreads * kRounds);
  EXPECT_EQ(c.atomic64, int64_t(3) * kThreads * kRounds);
  EXPECT_FALSE(QZ_SpinLockIsLocked(&c.spin));
  QZ_DeleteCriticalSection(&c.cs);
  CloseHandle(c.start);
}

// The start values differ from what the test expects, -1 against a thread value of 0 for example,
// so a thread that did not run cannot pass.
struct StartSeen {
  void* argument = nullptr;
  uint32_t threadId = 0;
  bool hadContext = false;
  bool hadJumpStack = false;
  int32_t threadValue = -1;
  int released = 0;
};

void RecordStart(void* p) {
  StartSeen* seen = static_cast<StartSeen*>(p);
  seen->argument = p;
  seen->threadId = QZ_GetCurrentThreadId();
  seen->hadContext = QZ_GetCurrentThreadContext() != nullptr;
  // Both levels are checked: the slot has to exist and the pointer stored in it has to be set.
  seen->hadJumpStack = QZ_GetJumpStackSlot() && *QZ_GetJumpStackSlot();
  seen->threadValue = QZ_GetThreadValue();
  // Set after the fresh value has been read. The test later checks that its own thread still has
  // 0.
  QZ_SetThreadValue(42);
  // Released when the context goes at the thread's end.
  QZ_SetThreadPrivateData(&seen->released, seen,
                          [](void* v) { ++static_cast<StartSeen*>(v)->released; });
}

TEST_F(ThreadTest, AThreadRunsWithItsOwnContextUntilItsFunctionReturns) {
  StartSeen seen;
  HANDLE thread = QZ_CreateThread(0, 64 * 1024, RecordStart, &seen);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(QZ_WaitFor(thread), 0);
  // Preset to 1, so that a failed query isn't taken for the expected exit code 0.
  DWORD exitCode = 1;
  GetExitCodeThread(thread, &exitCode);
  CloseHandle(thread);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(seen.argument, &seen);
  EXPECT_NE(seen.threadId, QZ_GetCurrentThreadId());
  EXPECT_TRUE(seen.hadContext);
  EXPECT_TRUE(seen.hadJumpStack);
  EXPECT_EQ(seen.threadValue, 0);
  // The thread's data are released before its handle is signalled, so the count can be read right
  // after the wait.
  EXPECT_EQ(seen.released, 1);
  EXPECT_EQ(QZ_GetThreadContext(seen.threadId), nullptr);
  EXPECT_EQ(QZ_GetThreadValue(), 0);  // the value was the other thread's
}

// Counts its calls through the argument. The tests without a registry expect 0, while the test of
// the waits lets it run three times.
void NeverRun(void* p) { ++*static_cast<int*>(p); }

TEST(ThreadWithoutRegistry, CreationFailsAndAllocatesNothing) {
  ASSERT_EQ(QZ_GetThreadRegistry(), nullptr);
  int runs = 0;
  AllocCounter counter;
  EXPECT_EQ(QZ_CreateThread(0, 0, NeverRun, &runs), nullptr);
  // Allocations are compared with frees, so a block that is allocated and given back before the
  // failure is reported would pass too.
  EXPECT_EQ(counter.allocs, counter.frees);
  EXPECT_EQ(runs, 0);
}

TEST(ThreadWithoutRegistry, TheStartRoutineFreesItsRecordAndEndsAtOnce) {
  // What a thread finds when the registry went away after its creation.
  ASSERT_EQ(QZ_GetThreadRegistry(), nullptr);
  int runs = 0;
  AllocCounter counter;
  // The start routine takes ownership of the record and frees it, so the test must not delete it.
  QZ_ThreadStart* record = new QZ_ThreadStart;
  ASSERT_NE(record, nullptr);
  record->startFunction = NeverRun;
  record->priority = 0;
  record->argument = &runs;
  // The routine is called directly on this thread. Without a registry it returns -1 and does not
  // call the start function.
  EXPECT_EQ(QZ_ThreadStartRoutine(record), static_cast<DWORD>(-1));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(counter.allocs, 1);
  EXPECT_EQ(counter.frees, 1);
}

struct Gate {
  HANDLE release = nullptr;
  // 99 lies outside the range of thread priorities, so it shows when the thread has not written
  // its own.
  int32_t priorityInside = 99;
};

void WaitAtGate(void* p) {
  Gate* gate = static_cast<Gate*>(p);
  WaitForSingleObject(gate->release, kWaitMs);
  // Read after the gate opens, so it reflects a change made from outside while the thread was
  // waiting.
  gate->priorityInside = GetThreadPriority(GetCurrentThread());
}

TEST_F(ThreadTest, APriorityIsSetOnTheNewThread) {
  Gate gate;
  gate.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(gate.release, nullptr);
  HANDLE thread = QZ_CreateThread(THREAD_PRIORITY_BELOW_NORMAL, 0, WaitAtGate, &gate);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(QZ_GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  // The gate is still closed, so the thread is alive and will see this change when it reads its
  // priority.
  EXPECT_TRUE(QZ_SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(QZ_GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  SetEvent(gate.release);
  std::vector<HANDLE> threads{thread};
  ASSERT_TRUE(Join(threads));
  EXPECT_EQ(gate.priorityInside, THREAD_PRIORITY_LOWEST);
  CloseHandle(gate.release);
}

struct ExitSeen {
  uint32_t threadId = 0;
  int released = 0;
};

void LeaveThroughExitThread(void* p) {
  ExitSeen* seen = static_cast<ExitSeen*>(p);
  seen->threadId = QZ_GetCurrentThreadId();
  QZ_SetThreadPrivateData(&seen->released, seen,
                          [](void* v) { ++static_cast<ExitSeen*>(v)->released; });
  // The thread ends here without returning to the start routine, so the cleanup that follows a
  // normal return does not take place.
  QZ_ExitThread();
}

TEST_F(ThreadTest, AThreadLeftThroughExitThreadKeepsItsContextUntilTheRegistryGoes) {
  ExitSeen seen;
  HANDLE thread = QZ_CreateThread(0, 0, LeaveThroughExitThread, &seen);
  ASSERT_NE(thread, nullptr);
  std::vector<HANDLE> threads{thread};
  ASSERT_TRUE(Join(threads));
  EXPECT_NE(QZ_GetThreadContext(seen.threadId), nullptr);
  EXPECT_EQ(seen.released, 0);
  // Destroyed here and not left to TearDown, because the release writes into seen, which is gone
  // by then. TearDown's second call finds no registry.
  QZ_DestroyThreadRegistry();
  EXPECT_EQ(seen.released, 1);
}

TEST_F(ThreadTest, WaitsReportOnlyFailures) {
  std::vector<HANDLE> done;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    HANDLE h = QZ_CreateThread(0, 0, NeverRun, &runs);
    ASSERT_NE(h, nullptr);
    done.push_back(h);
  }
  // This limited wait comes first, so the calls below meet threads that have already ended. A
  // thread's handle stays signalled and can be waited on repeatedly.
  EXPECT_EQ(WaitForMultipleObjects(3, done.data(), TRUE, kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(QZ_WaitForAll(done.data(), 3), 0);
  EXPECT_EQ(QZ_WaitFor(done[0]), 0);
  EXPECT_EQ(runs, 3);
  HANDLE withNull[] = {done[0], nullptr};
  // One null handle makes the whole wait fail, although the other thread has ended.
  EXPECT_EQ(QZ_WaitForAll(withNull, 2), -1);
  EXPECT_EQ(QZ_WaitFor(nullptr), -1);
  for (HANDLE h : done) CloseHandle(h);
}

TEST(Time, TheZoneKeepsItsSignBelowOneHour) {
  struct Case {
    int32_t bias;  // UTC = local time + bias
    int32_t tzHour;
    // Normally 0 to 59, with the sign in tzHour. When the hour is 0 it cannot carry a sign, so a
    // negative offset is stored here in 16 bits: -30 becomes 65536 - 30 = 65506 = 0xFFE2.
    uint16_t tzMinute;
    int32_t offset;  // minutes east of UTC
  } cases[] = {
      {-330, 5, 30, 330},   // UTC+05:30
      {210, -3, 30, -210},  // UTC-03:30
      {-30, 0, 30, 30},     // UTC+00:30
      {30, 0, 0xFFE2, -30},  // UTC-00:30: the sign rides in tzMinute
      {45, 0, 0xFFD3, -45},
      {-59, 0, 59, 59},
      {59, 0, 0xFFC5, -59},
      {0, 0, 0, 0},
      {-60, 1, 0, 60},
      {60, -1, 0, -60},
      {-765, 12, 45, 765},  // UTC+12:45
      {480, -8, 0, -480},
      {-840, 14, 0, 840},
      {720, -12, 0, -720},
  };
  for (const Case& c : cases) {
    QZ_LocalTime t;
    // The pattern makes a field that was left unwritten show up as a wrong value.
    std::memset(&t, 0x5A, sizeof(t));
    QZ_SetLocalTimeZone(&t, c.bias);
    EXPECT_EQ(t.tzHour, c.tzHour) << c.bias;
    EXPECT_EQ(t.tzMinute, c.tzMinute) << c.bias;
    // The way back must give the negated bias: hour -3 and minute 30 read as -(3 * 60 + 30) =
    // -210.
    EXPECT_EQ(QZ_LocalTimeOffset(t), c.offset) << c.bias;
  }
  QZ_SetLocalTimeZone(nullptr, 30);
}

// Gives the time as one number of 100 ns steps, so that two times can be subtracted; one second is
// 10000000. An invalid time gives 0.
uint64_t AsTicks(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(Time, LocalTimeWithZoneCopiesTheSystemsFields) {
  SYSTEMTIME before;
  QZ_GetLocalTime(&before);
  QZ_LocalTime t;
  std::memset(&t, 0x5A, sizeof(t));
  QZ_GetLocalTimeWithZone(&t);
  SYSTEMTIME copied{};
  copied.wYear = t.year;
  copied.wMonth = t.month;
  copied.wDay = t.day;
  copied.wDayOfWeek = t.dayOfWeek;
  copied.wHour = t.hour;
  copied.wMinute = t.minute;
  copied.wSecond = t.second;
  copied.wMilliseconds = t.millisecond;
  const uint64_t a = AsTicks(before), b = AsTicks(copied);
  ASSERT_NE(b, 0u) << "the copied fields are no valid time";
  // The difference is unsigned, so an earlier copy wraps to a huge number and fails the same
  // comparison.
  EXPECT_LT(b - a, uint64_t(5) * 10000000) << "more than 5 s apart, or earlier";
  SYSTEMTIME check = copied;
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&copied, &ft));
  // SystemTimeToFileTime ignores the day of the week, and the way back computes it from the date.
  // That makes check independent of the copied field.
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &check));
  EXPECT_EQ(t.dayOfWeek, check.wDayOfWeek);  // the two day fields are not swapped

  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  QZ_LocalTime expected{};
  // The expectation uses the zone's base bias alone, without the daylight saving part.
  QZ_SetLocalTimeZone(&expected, zone.Bias);
  EXPECT_EQ(t.tzHour, expected.tzHour);
  EXPECT_EQ(t.tzMinute, expected.tzMinute);
  QZ_GetLocalTimeWithZone(nullptr);
  QZ_GetLocalTime(nullptr);
  QZ_GetSystemTime(nullptr);
}

TEST(Pages, VirtualAllocGivesWritablePagesAndFreesThem) {
  const size_t size = 256 * 1024;
  char* pages = static_cast<char*>(QZ_VirtualAlloc(nullptr, size));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % 4096, 0u);
  // Freshly committed pages read as zero, and the last byte shows that the full size is
  // accessible.
  EXPECT_EQ(pages[size - 1], 0);
  pages[0] = pages[size - 1] = 7;
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(pages, &info, sizeof(info)), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_TRUE(QZ_VirtualFree(nullptr, pages));
  ASSERT_NE(VirtualQuery(pages, &info, sizeof(info)), 0u);
  // MEM_FREE means the address range itself was given back; pages that were merely decommitted
  // would be reported as reserved.
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
  EXPECT_FALSE(QZ_VirtualFree(nullptr, pages));  // already released
}

}  // namespace
