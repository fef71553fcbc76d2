// Threads, waits, time and page allocation.
#include <cstdlib>
#include <cstring>

#include "qz_platform.h"

// Starts threads that carry a registry context, and wraps Win32 waits, time and page allocation.
// QZ_CreateThread packs function, argument and priority into a heap record and hands it to
// QZ_ThreadStartRoutine, which stores a context in the registry, frees the record, runs the
// function and unregisters the thread. The registry must exist before a thread is created. Local
// time carries its zone as hours and minutes, written by QZ_SetLocalTimeZone and read back by
// QZ_LocalTimeOffset.
HANDLE QZ_CreateThread(int32_t priority, size_t stackSize, QZ_ThreadFunction startFunction,
                       void* argument) {
  // Without a registry the new thread would end at once without running its
  // function, so report the failure here instead of a handle.
  if (!QZ_GetThreadRegistry()) return nullptr;
  QZ_ThreadStart* record = new QZ_ThreadStart;
  if (!record) return nullptr;
  record->startFunction = startFunction;
  record->priority = priority;
  record->argument = argument;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, stackSize, QZ_ThreadStartRoutine, record, 0, &threadId);
  // The record belongs to the new thread once CreateThread succeeds; only on failure is it still
  // to be deleted here.
  if (!thread) {
    delete record;
    return nullptr;
  }
  if (priority != 0) {
    SetThreadPriority(thread, priority);
    SleepEx(0, FALSE);
  }
  return thread;
}

DWORD WINAPI QZ_ThreadStartRoutine(void* param) {
  QZ_ThreadStart* record = static_cast<QZ_ThreadStart*>(param);
  const uint32_t threadId = GetCurrentThreadId();
  // The registry is looked up afresh each time: it may go away while the
  // thread runs.
  QZ_ThreadRegistry* registry = QZ_GetThreadRegistry();
  QZ_ThreadContext* context = registry ? new QZ_ThreadContext : nullptr;
  if (context) QZ_CreateJumpStack(&context->jumpStack);
  if (context && !registry->SetContext(threadId, context)) {
    delete context;
    context = nullptr;
  }
  if (!context) {
    delete record;
    return static_cast<DWORD>(-1);
  }
  QZ_ThreadFunction startFunction = record->startFunction;
  void* argument = record->argument;
  // Both fields were copied out above, so the record can go before the function runs, however long
  // that takes.
  delete record;
  startFunction(argument);
  if ((registry = QZ_GetThreadRegistry())) registry->Unregister(threadId);
  return 0;
}

void QZ_ExitThread() { ExitThread(0); }

int32_t QZ_GetThreadPriority(HANDLE thread) { return GetThreadPriority(thread); }

bool QZ_SetThreadPriority(HANDLE thread, int32_t priority) {
  return SetThreadPriority(thread, priority) != FALSE;
}

// Any outcome but WAIT_FAILED gives 0, an abandoned mutex included; Windows fails the wait for a
// count of 0 or above MAXIMUM_WAIT_OBJECTS.
int32_t QZ_WaitForAll(const HANDLE* handles, int32_t count) {
  return WaitForMultipleObjects(static_cast<DWORD>(count), handles, TRUE, INFINITE) == WAIT_FAILED
             ? -1
             : 0;
}

int32_t QZ_WaitFor(HANDLE handle) {
  return WaitForSingleObject(handle, INFINITE) == WAIT_FAILED ? -1 : 0;
}

void QZ_Yield() { SleepEx(0, FALSE); }

void QZ_Sleep(uint32_t milliseconds) { SleepEx(milliseconds, FALSE); }

uint32_t QZ_GetCurrentThreadId() { return GetCurrentThreadId(); }

uint32_t QZ_GetCurrentProcessId() { return GetCurrentProcessId(); }

uint32_t QZ_GetTickCount() { return GetTickCount(); }

void QZ_GetLocalTime(SYSTEMTIME* out) {
  if (out) GetLocalTime(out);
}

void QZ_GetSystemTime(SYSTEMTIME* out) {
  if (out) GetSystemTime(out);
}

void QZ_SetLocalTimeZone(QZ_LocalTime* out, int32_t bias) {
  if (!out) return;
  const int32_t offset = -bias;
  const int32_t minutes = std::abs(offset) % 60;
  out->tzHour = offset / 60;
  // With tzHour 0 the hour cannot hold the sign, so the minute does: bias 30 gives offset -30,
  // hour 0 and minute 65506, which QZ_LocalTimeOffset casts back to -30. Bias 210 gives hour -3
  // and minute 30, read back as -210.
  out->tzMinute = static_cast<uint16_t>(out->tzHour == 0 && offset < 0 ? -minutes : minutes);
}

int32_t QZ_LocalTimeOffset(const QZ_LocalTime& time) {
  if (time.tzHour == 0) return static_cast<int16_t>(time.tzMinute);
  return time.tzHour * 60 + (time.tzHour < 0 ? -time.tzMinute : time.tzMinute);
}

void QZ_GetLocalTimeWithZone(QZ_LocalTime* out) {
  if (!out) return;
  std::memset(out, 0, sizeof(*out));
  SYSTEMTIME local;
  GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone;
  std::memset(&zone, 0, sizeof(zone));
  GetTimeZoneInformation(&zone);
  out->year = local.wYear;
  out->month = local.wMonth;
  out->day = local.wDay;
  out->dayOfWeek = local.wDayOfWeek;
  out->hour = local.wHour;
  out->minute = local.wMinute;
  out->second = local.wSecond;
  out->millisecond = local.wMilliseconds;
  QZ_SetLocalTimeZone(out, zone.Bias);
}

void* QZ_VirtualAlloc(void*, size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool QZ_VirtualFree(void*, void* address) {
  // MEM_RELEASE demands size 0 and the exact base address that VirtualAlloc returned; the whole
  // reservation goes.
  return VirtualFree(address, 0, MEM_RELEASE) != FALSE;
}
