// The core library's platform layer: critical sections and the scoped lock,
// atomics, the spin lock, threads, waits and time, machine probes, and the
// thread registry with per-thread contexts and private data. The jump-buffer
// stack that every context carries is in qz_jump.h.
//
// Classes in this file:
//   CQZ_CSLock          scoped guard of a critical section (null-safe)
//   QZ_SpinLock         one-word lock that yields while it waits
//   QZ_ThreadStart      what QZ_CreateThread hands to its new thread
//   QZ_LocalTime        local time with the time zone's offset
//   CQZ_PrivateObject   base of library objects kept as private data
//   QZ_PrivateData      one entry of a private-data list
//   QZ_PrivateDataList  key -> value entries that release their values
//   QZ_ThreadContext    one registered thread: private data, jump stack, value
//   QZ_ThreadRegistry   the process's contexts and process-wide private data
//
// Invariants:
// - The critical-section, spin-lock and getter functions are safe to call
//   with null and then do nothing or answer false, null or 0.
// - The thread registry exists only after QZ_CreateThreadRegistry, which
//   nothing in the library calls. Without it every registry, context and
//   private-data function answers null, false, 0 or nothing, and
//   QZ_CreateThread fails.
// - A context is used only by its own thread and by the registry when it
//   clears everything; a private-data list takes no lock, and the
//   process-wide list must be serialised by its callers.
#ifndef QZ_PLATFORM_H
#define QZ_PLATFORM_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "qz_containers.h"
#include "qz_jump.h"
#include "qz_memory.h"

// --- Critical sections --------------------------------------------------
// The system's recursive CRITICAL_SECTION, embedded in the object it protects.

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

// --- Atomics --------------------------------------------------------------
// Locked read-modify-write with a full barrier; p must not be null.

int32_t QZ_AtomicAdd32(volatile int32_t* p, int32_t n);  // the new value
int64_t QZ_AtomicAdd64(volatile int64_t* p, int64_t n);
int32_t QZ_AtomicSub32(volatile int32_t* p, int32_t n);
int64_t QZ_AtomicSub64(volatile int64_t* p, int64_t n);
// Returns the old value; *p became newValue when it equalled expected.
int32_t QZ_AtomicCompareExchange32(volatile int32_t* p, int32_t newValue, int32_t expected);

// --- Spin lock --------------------------------------------------------------
// For very short sections: a waiting thread gives up its time slice between
// attempts instead of blocking. Not recursive.

// One pointer-sized word whose low 32 bits are 0 when free and 1 when held.
union QZ_SpinLock {
  volatile LONG_PTR word;
  volatile LONG low;  // the low half on this little-endian target
};

bool QZ_SpinLockInit(QZ_SpinLock* p);  // clears the word; true
void QZ_SpinLockDestroy(QZ_SpinLock* p);
bool QZ_SpinLockIsLocked(QZ_SpinLock* p);
void QZ_SpinLockLock(QZ_SpinLock* p);
bool QZ_SpinLockTryLock(QZ_SpinLock* p);  // one attempt
void QZ_SpinLockUnlock(QZ_SpinLock* p);

// --- Threads, waits and time ---------------------------------------------------

typedef void (*QZ_ThreadFunction)(void* argument);

struct QZ_ThreadStart : public CQZ_Object {
  QZ_ThreadFunction startFunction;
  int32_t priority;
  void* argument;
};

// Starts startFunction(argument) on a new thread with its own context, which
// lives until the function returns. Null when there is no thread registry
// (the function would have no context to run in) or the thread cannot be
// made. A priority other than 0 is set on the thread. The caller closes the
// handle.
HANDLE QZ_CreateThread(int32_t priority, size_t stackSize, QZ_ThreadFunction startFunction,
                       void* argument);
// The procedure of threads made by QZ_CreateThread. record is a
// QZ_ThreadStart made with CQZ_Object's new; it is freed on every path.
// Returns (DWORD)-1 without running the start function when there is no
// registry or no context can be made, else 0.
DWORD WINAPI QZ_ThreadStartRoutine(void* record);
// ExitThread(0). The calling thread's context stays registered until the
// registry is destroyed.
[[noreturn]] void QZ_ExitThread();
int32_t QZ_GetThreadPriority(HANDLE thread);
bool QZ_SetThreadPriority(HANDLE thread, int32_t priority);
// Waits without a time limit; -1 when the wait fails, else 0.
int32_t QZ_WaitForAll(const HANDLE* handles, int32_t count);
int32_t QZ_WaitFor(HANDLE handle);
void QZ_Yield();  // SleepEx(0, not alertable)
void QZ_Sleep(uint32_t milliseconds);
uint32_t QZ_GetCurrentThreadId();
uint32_t QZ_GetCurrentProcessId();
uint32_t QZ_GetTickCount();
void QZ_GetLocalTime(SYSTEMTIME* out);  // nothing for null
void QZ_GetSystemTime(SYSTEMTIME* out);

// The time fields as the system's local time gives them (the day of the
// month before the day of the week), then the time zone's offset from UTC.
//
// The offset east of UTC in minutes is carried as hours and minutes:
// tzHour = offset / 60 (truncated, so it carries the sign whenever the offset
// is an hour or more) and tzMinute = |offset| mod 60. An offset under one
// hour has tzHour 0, so its sign goes into tzMinute: west of UTC tzMinute
// holds the negated minutes as a 16-bit two's complement (UTC-00:30 gives
// tzHour 0 and tzMinute 0xFFE2, read as int16_t -30). QZ_LocalTimeOffset
// gives the offset back.
struct QZ_LocalTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t dayOfWeek;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
  int32_t tzHour;
  uint16_t tzMinute;
};

// Clears out, copies the local time and sets the offset of the time zone's
// standard bias (the daylight bias is not applied). Nothing for null.
void QZ_GetLocalTimeWithZone(QZ_LocalTime* out);
// The zone fields from a bias in minutes (UTC = local time + bias).
void QZ_SetLocalTimeZone(QZ_LocalTime* out, int32_t bias);
// The offset east of UTC in minutes that the zone fields carry.
int32_t QZ_LocalTimeOffset(const QZ_LocalTime& time);

// Committed read-write pages and their release; context is ignored (they are
// the default page provider of the small-block allocator).
void* QZ_VirtualAlloc(void* context, size_t size);
bool QZ_VirtualFree(void* context, void* address);

// --- Machine probes ---------------------------------------------------------
// Both read the network adapters' registry keys and answer false for a null
// identifier and whenever a key or value cannot be read.

// True when the adapter whose "NetCfgInstanceId" is instanceId (exact bytes)
// has the physical-adapter bit (0x4) in "Characteristics".
bool QZ_IsPhysicalNetAdapter(const char* instanceId);
// True when the adapter's connection "PnpInstanceID" starts with "PCI".
bool QZ_IsPciNetAdapter(const char* instanceId);
// The key under which the probes look for "System\CurrentControlSet\...";
// HKEY_LOCAL_MACHINE unless replaced (tests point it at a scratch key).
// Returns the previous root. Set it only while no probe runs.
HKEY QZ_SetNetProbeRegistryRoot(HKEY root);

// --- Private data -------------------------------------------------------------

// A library object kept as private data is deleted through this virtual
// destructor when its entry is released.
class CQZ_PrivateObject : public CQZ_Object {
 public:
  virtual ~CQZ_PrivateObject() {}
};

typedef void (*QZ_PrivateDataDestructor)(void* value);

struct QZ_PrivateData {
  void* key;  // compared by identity; never null in a list
  void* value;
  QZ_PrivateDataDestructor destructor;  // may be null
  bool isObject;  // value is a CQZ_PrivateObject, deleted when released
};

// Entries in insertion order, one per key; the list owns their values.
// Releasing a value: nothing for null; an object is deleted; otherwise the
// destructor, when there is one, is called with the value.
class QZ_PrivateDataList : public CQZ_TypedArray<QZ_PrivateData> {
 public:
  QZ_PrivateDataList() : CQZ_TypedArray<QZ_PrivateData>(nullptr) {}
  ~QZ_PrivateDataList();  // ReleaseAll, then the storage is freed
  QZ_PrivateDataList(const QZ_PrivateDataList&) = delete;
  QZ_PrivateDataList& operator=(const QZ_PrivateDataList&) = delete;

  // Stores value under key. An entry of the same key releases its old value
  // first, unless that is value itself. False (nothing stored, the caller
  // keeps the value) for a null key or when the list cannot grow.
  bool Set(void* key, void* value, QZ_PrivateDataDestructor destructor, bool isObject);
  bool SetData(void* key, void* value, QZ_PrivateDataDestructor destructor) {
    return Set(key, value, destructor, false);
  }
  bool SetObject(void* key, CQZ_PrivateObject* object) { return Set(key, object, nullptr, true); }
  void* Get(void* key) const;  // null when absent or key is null
  // Removes the entry without releasing its value; false when absent.
  bool Remove(void* key);
  // Releases every value in list order until the list is empty; each entry
  // leaves the list before its release, so a release may change the list
  // (what it adds is released too, what it removes is the remover's).
  void ReleaseAll();

 private:
  int32_t IndexOf(void* key) const;
};

// --- Thread contexts and the registry ---------------------------------------------

struct QZ_ThreadContext : public CQZ_Object {
  QZ_ThreadContext() : jumpStack(nullptr), threadValue(0) {}
  ~QZ_ThreadContext();  // Clear, then the list's storage is freed
  QZ_ThreadContext(const QZ_ThreadContext&) = delete;
  QZ_ThreadContext& operator=(const QZ_ThreadContext&) = delete;

  // Releases the private data and destroys the jump stack.
  void Clear();

  QZ_PrivateDataList privateData;
  QZ_JumpStack* jumpStack;  // null until made, or when it could not be
  int32_t threadValue;      // free for the application's use
};

// Reached through the global memory manager's threadRegistry field. Every
// operation on threads holds lock; userData does not.
class QZ_ThreadRegistry : public CQZ_Object {
 public:
  QZ_ThreadRegistry();
  ~QZ_ThreadRegistry();  // destroys the lock, the map and the list as they are
  QZ_ThreadRegistry(const QZ_ThreadRegistry&) = delete;
  QZ_ThreadRegistry& operator=(const QZ_ThreadRegistry&) = delete;

  // A new context with its jump stack for the calling thread. Nothing when
  // the thread has one already or it cannot be allocated or stored.
  void RegisterCurrentThread();
  // threads[threadId] = context; an earlier entry is overwritten, not
  // released. False when the entry cannot be stored.
  bool SetContext(uint32_t threadId, QZ_ThreadContext* context);
  QZ_ThreadContext* Lookup(uint32_t threadId);  // null when absent
  // Clears, destroys and forgets the thread's context.
  void Unregister(uint32_t threadId);
  // Releases the process-wide private data, then clears and destroys every
  // context, and empties the map.
  void ClearAll();

  QZ_PrivateDataList privateData;  // process-wide
  CRITICAL_SECTION lock;
  CQZ_PointerMap threads;  // thread identifier -> QZ_ThreadContext*
  void* userData;          // free for the application's use
};

// Creates the registry (holding the calling thread's context) unless there
// is one already. Nothing when it cannot be allocated.
void QZ_CreateThreadRegistry();
// ClearAll, then the registry is deleted and the manager's field cleared.
void QZ_DestroyThreadRegistry();
QZ_ThreadRegistry* QZ_GetThreadRegistry();
QZ_ThreadContext* QZ_GetThreadContext(uint32_t threadId);
QZ_ThreadContext* QZ_GetCurrentThreadContext();
// The address of the calling thread's jumpStack field; null without a context.
QZ_JumpStack** QZ_GetJumpStackSlot();
void* QZ_GetRegistryUserData();
QZ_ThreadRegistry* QZ_SetRegistryUserData(void* userData);  // the registry, or null
int32_t QZ_GetThreadValue();
QZ_ThreadContext* QZ_SetThreadValue(int32_t value);  // the context, or null

// Process-wide private data (the registry's list) and the calling thread's
// (its context's list). The setters return false when nothing was stored.
void* QZ_GetPrivateData(void* key);
bool QZ_SetPrivateData(void* key, void* value, QZ_PrivateDataDestructor destructor);
bool QZ_RemovePrivateData(void* key);
void* QZ_GetThreadPrivateData(void* key);
bool QZ_SetThreadPrivateData(void* key, void* value, QZ_PrivateDataDestructor destructor);
bool QZ_RemoveThreadPrivateData(void* key);

#endif  // QZ_PLATFORM_H
