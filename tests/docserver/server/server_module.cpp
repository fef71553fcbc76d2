/*
 * Keeps the counts that decide when the server process ends, and writes its log. Creating or
 * destroying objects and taking or dropping locks changes the counts; when the last one goes,
 * WM_QUIT is posted to the main thread and its loop ends. Each log line also stamps the time of
 * last activity, which the watchdog thread reads. Behaviour values come from the registry at the
 * moment of use, and one of them can hold a call while messages are still dispatched.
 */
#include "server_module.h"

#include "docserver_protocol.h"
#include "docserver_text.h"

namespace standin {

DWORD g_mainThread = 0;

namespace {

// Raised with an interlocked call because the watchdog thread logs too. The two counts below are
// plain, as they belong to the main thread.
LONG g_sequence = 0;
LONG g_objects = 0;
LONG g_locks = 0;
// Without this flag a server that has just started, with both counts at 0, would already count as
// released.
bool g_hadObject = false;
volatile LONG g_lastActivity = 0;
// Only the pointer is kept, so a reason must be a string literal or live just as long.
const char* g_quitReason = "released";

std::wstring LogFilePath() {
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof(path) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, docserver::kControlKeyPath, docserver::kValueLogPath,
                   RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS && path[0])
    return path;
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, n) + L"standin_docserver.log";
}

}  // namespace

void Log(const std::string& eventAndFields) {
  // Stamped before the file is opened, so the call counts as activity even if the line cannot be
  // written.
  InterlockedExchange(&g_lastActivity, static_cast<LONG>(GetTickCount()));
  std::string line = std::to_string(GetCurrentProcessId()) + " " +
                     std::to_string(InterlockedIncrement(&g_sequence)) + " " + eventAndFields + "\n";
  // Opened per line so that a test may empty or remove the file at any time.
  // The path is the same for the whole run (docserver::Reset writes it), so
  // it is read once. The line is not flushed: readers in other processes see
  // it at once through the system's file cache.
  static const std::wstring path = LogFilePath();
  // Append access puts each write at the current end of the file, so several server processes can
  // share one log. OPEN_ALWAYS makes the file again if a test removed it.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Hr(HRESULT hr) { return docserver::HexText(static_cast<unsigned long>(hr)); }

// A missing value or one of another type gives the fallback. A stored 0 is returned as 0.
DWORD ConfigDword(const wchar_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, docserver::kControlKeyPath, name, RRF_RT_REG_DWORD, nullptr,
                   &value, &size) == ERROR_SUCCESS)
    return value;
  return fallback;
}

DWORD LastActivityTick() { return static_cast<DWORD>(g_lastActivity); }

void ObjectCreated() {
  ++g_objects;
  g_hadObject = true;
}

void ObjectDestroyed() {
  --g_objects;
  if (Released()) RequestQuit("released");
}

// If the last object goes while one lock is held, the counts are 0 and 1 and the server stays; the
// unlock then makes it quit. Locking and unlocking before any object exists ends nothing.
void LockServer(bool lock) {
  g_locks += lock ? 1 : -1;
  if (Released()) RequestQuit("released");
}

bool Released() { return g_hadObject && g_objects <= 0 && g_locks <= 0; }

void RequestQuit(const char* reason) {
  g_quitReason = reason;
  PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
}

const char* QuitReason() { return g_quitReason; }

void HoldDispatching(const wchar_t* name, const char* call) {
  if (!ConfigDword(name, 0)) return;
  std::string callName(call);
  std::wstring gateName = docserver::kGateEventPrefix + std::wstring(callName.begin(), callName.end());
  // If the test already made an event of this name, this opens that same event. It resets itself,
  // so one signal lets one hold through.
  HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, gateName.c_str());
  Log("Server::Hold call=" + callName);
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The loop that ends the process must still see it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        if (gate) CloseHandle(gate);
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= docserver::kHoldLimitMs) {
      Log("Server::HoldLimit call=" + callName);
      break;
    }
    // Waits for the gate or for new messages, but only for the rest of the limit.
    // MWMO_INPUTAVAILABLE also returns for messages already seen in the queue, which would
    // otherwise be slept on. Without a gate only messages or the limit end the wait.
    DWORD woke = MsgWaitForMultipleObjectsEx(gate ? 1 : 0, &gate, docserver::kHoldLimitMs - elapsed,
                                             QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (gate && woke == WAIT_OBJECT_0) break;
  }
  if (gate) CloseHandle(gate);
}

}  // namespace standin
