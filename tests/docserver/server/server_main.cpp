// Entry of standin_docserver.exe: the local server's class factory, message
// loop and life time, its control window, registration and the prefix warm-up.
//
//   standin_docserver.exe [-Embedding]   run as the local server (COM starts it so)
//   standin_docserver.exe /RegServer     register the class and the container setting
//   standin_docserver.exe /UnregServer   remove both
//   standin_docserver.exe /WarmUp <ms>   one activation under a timeout (see 20-docserver.sh)
#include "document_object.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "server_module.h"

#include <tlhelp32.h>
#include <deque>
#include <string>
#include <vector>

using namespace standin;

namespace {

// Both messages are posted to the control window to put work off until the call or message being
// handled has been answered.
const UINT kRunCallback = WM_APP + 1;
const UINT kRevokeClass = WM_APP + 2;
// A server that nobody asks for an object within this time was started in vain.
const DWORD kNoObjectExitMs = 30000;
// Revocation and OLE shut-down after the last release must not take longer.
const DWORD kShutdownMs = 5000;

DWORD g_classCookie = 0;
// Makes RevokeClass harmless to repeat: it runs after the first object is made and again when the
// message loop has ended.
bool g_classRegistered = false;
HWND g_controlWindow = nullptr;
HANDLE g_stopWatchdog = nullptr;
// Zero while the server runs, afterwards the tick count at which shut-down began. The main thread
// writes it and the watchdog thread reads it.
volatile LONG g_shuttingDown = 0;
DWORD g_startTick = 0;
// Callback requests in order of arrival. One kRunCallback message is posted for each entry, and
// only the main thread touches the queue.
std::deque<std::string> g_requests;

void RevokeClass() {
  if (!g_classRegistered) return;
  g_classRegistered = false;
  HRESULT hr = CoRevokeClassObject(g_classCookie);
  Log("Server::ClassRevoked result=" + Hr(hr));
}

class ClassFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // No AddRef is needed for the pointer handed out, because the factory's counts are constants
    // and nothing ever deletes it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static; the server's life follows objects and locks only.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr;
    if (outer) {
      // A refused aggregation leaves created_ unset, so a later plain request can still get the
      // object.
      hr = CLASS_E_NOAGGREGATION;
    } else if (created_) {
      hr = CO_E_SERVER_STOPPING;  // one object per process: each container gets its own server
    } else {
      // Set before the interface is asked for and never cleared, so even a request for an
      // unsupported interface uses up this process's one object.
      created_ = true;
      auto* object = new DocumentObject();
      hr = object->QueryInterface(iid, out);
      // Gives up the reference held here. On success the caller's reference from QueryInterface
      // remains; on failure none is left over from this call.
      object->Release();
      // Revoked from the loop, after this call has returned to the caller.
      PostMessageW(g_controlWindow, kRevokeClass, 0, 0);
    }
    Log("IClassFactory::CreateInstance outer=" + Ptr(outer) + " iid=" + IidName(iid) +
        " result=" + Hr(hr));
    return hr;
  }

  STDMETHODIMP LockServer(BOOL lock) override {
    Log(std::string("IClassFactory::LockServer lock=") + (lock ? "1" : "0") + " result=0x00000000");
    // The namespace must be written out: a plain LockServer would find this method first and call
    // itself without end.
    standin::LockServer(lock != FALSE);
    return S_OK;
  }

 private:
  bool created_ = false;
};

ClassFactory g_factory;

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA: {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!data || !data->lpData) return FALSE;
      // The sender's memory is valid only while this message is handled, so the text is copied.
      // Its length comes from cbData, and no terminating null is needed.
      std::string text(static_cast<const char*>(data->lpData), data->cbData);
      if (data->dwData == docserver::kCopyDataSnapshot) {
        // A snapshot is made at once, so the sender stays blocked until SaveSnapshot returns.
        // Without an object the answer is still TRUE, and the failure shows only in the log.
        if (g_object) {
          g_object->SaveSnapshot(docserver::WideFromUtf8(text));
        } else {
          Log("Server::Snapshot result=" + Hr(E_UNEXPECTED) + " reason=noobject");
        }
        return TRUE;
      }
      if (data->dwData != docserver::kCopyDataCallback) return FALSE;
      g_requests.push_back(text);
      // The call is made from the loop: the sender waits for this answer only.
      PostMessageW(window, kRunCallback, 0, 0);
      return TRUE;
    }
    case kRunCallback: {
      if (g_requests.empty()) return 0;
      // The request is taken off the queue before it runs. If the callback dispatches messages, a
      // nested kRunCallback then finds the next request and not this one again.
      std::string request = g_requests.front();
      g_requests.pop_front();
      if (!g_object) {
        Log("Server::Callback result=" + Hr(E_UNEXPECTED) + " reason=noobject");
        return 0;
      }
      DocumentObject* object = g_object;
      // The callback may lead to the container releasing the object. This extra reference keeps it
      // alive until RunCallback has returned, and the Release below may then be the last one.
      object->AddRef();
      object->RunCallback(request);
      object->Release();
      return 0;
    }
    case kRevokeClass:
      RevokeClass();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Looks for this process in a system-wide snapshot and returns its parent's id, or 0 when the
// snapshot fails or holds no matching entry.
DWORD ParentProcessId() {
  DWORD self = GetCurrentProcessId(), parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

// Runs on its own thread and ends the process by force, so it works even when the main thread is
// stuck in a call. It looks every 200 ms until g_stopWatchdog is set. Exit code 4 means a
// shut-down took too long, 3 that no object was asked for or the server stood idle.
DWORD WINAPI Watchdog(void*) {
  while (WaitForSingleObject(g_stopWatchdog, 200) == WAIT_TIMEOUT) {
    // The last activity is read before the clock, so that a line logged in
    // between never makes the idle time negative.
    DWORD last = LastActivityTick();
    DWORD now = GetTickCount();
    if (g_shuttingDown) {
      // The comparison is signed because the stored tick can be 1 ms ahead of the clock. With 1001
      // stored and a clock of 1000 the difference is -1, which is below the limit; unsigned it
      // would be 4294967295 and end the process at once.
      if (static_cast<LONG>(now - static_cast<DWORD>(g_shuttingDown)) > static_cast<LONG>(kShutdownMs)) {
        Log("Server::Watchdog reason=shutdown");
        TerminateProcess(GetCurrentProcess(), 4);
      }
      // During shut-down only the limit above counts; the idle and no-object checks are skipped.
      continue;
    }
    // Released() is true once an object has come and gone, so this applies only to a server that
    // never had one. The unsigned subtraction stays right when the tick count wraps.
    if (!g_object && !Released() && now - g_startTick > kNoObjectExitMs) {
      Log("Server::Exit reason=noobject");
      TerminateProcess(GetCurrentProcess(), 3);
    }
    // Read again on each round, so a test can change the limit while the server runs. A value of 0
    // turns the idle exit off.
    DWORD limit = ConfigDword(docserver::kValueIdleExitMs, 60000);
    // The difference survives a wrap of the tick count: a last activity at 0xFFFFFFF0 and a clock
    // of 0x10 give 32 ms.
    DWORD idle = static_cast<LONG>(now - last) > 0 ? now - last : 0;
    if (limit && idle > limit) {
      Log("Server::Watchdog idle_ms=" + std::to_string(idle));
      Log("Server::Exit reason=idle");
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
  return 0;
}

int RunServer(const wchar_t* commandLine) {
  // Must be set before an object can exist, since RequestQuit posts WM_QUIT to this thread id. The
  // start tick must likewise be set before the watchdog thread runs.
  g_mainThread = GetCurrentThreadId();
  g_startTick = GetTickCount();
  DWORD parent = ParentProcessId();
  Log("Server::Start parent=" + std::to_string(parent) +
      " cmdline=" + docserver::QuoteText(std::wstring(commandLine)));
  HRESULT hr = OleInitialize(nullptr);
  if (FAILED(hr)) {
    Log("Server::Exit reason=oleinitialize result=" + Hr(hr));
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ControlWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = docserver::kControlWindowClass;
  RegisterClassW(&wc);
  std::wstring title = L"standin_docserver pid=" + std::to_wstring(GetCurrentProcessId()) +
                       L" parent=" + std::to_wstring(parent);
  // The window is never shown. It has to exist before the class is registered, because
  // CreateInstance posts its revoke message to it.
  g_controlWindow = CreateWindowExW(0, docserver::kControlWindowClass, title.c_str(), WS_POPUP,
                                    0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  g_stopWatchdog = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Started before the registration, so that a hang in there is timed as well.
  HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);

  // REGCLS_SINGLEUSE lets this registration serve one activation; COM starts another process for
  // the next one.
  hr = CoRegisterClassObject(docserver::kStandinClsid, &g_factory, CLSCTX_LOCAL_SERVER,
                             REGCLS_SINGLEUSE, &g_classCookie);
  g_classRegistered = SUCCEEDED(hr);
  Log("Server::ClassRegistered result=" + Hr(hr));
  if (SUCCEEDED(hr)) {
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, and the comparison ends the loop on
    // both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Setting the lowest bit keeps the stored tick from being 0, which would read as "not shutting
  // down". A tick of 1000 is stored as 1001.
  InterlockedExchange(&g_shuttingDown, static_cast<LONG>(GetTickCount() | 1));
  RevokeClass();
  Log(std::string("Server::Exit reason=") + (SUCCEEDED(hr) ? QuitReason() : "register"));
  DestroyWindow(g_controlWindow);
  OleUninitialize();
  // The watchdog is stopped only after OleUninitialize, so it still guards the whole COM
  // shut-down. The wait is bounded so that the watchdog thread cannot hold up the exit.
  SetEvent(g_stopWatchdog);
  WaitForSingleObject(watchdog, 1000);
  // Ends the process here, so control does not go back to wWinMain.
  ExitProcess(SUCCEEDED(hr) ? 0 : 1);
}

void Print(const std::string& text) {
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without a console or a redirected output may have no output handle; the text is then
  // dropped.
  if (out && out != INVALID_HANDLE_VALUE)
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Creates the key if needed and writes one string value; a null name sets the key's default value.
// The flag selects the 64-bit registry view whatever the bitness of this program.
LONG SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The registry wants the size in bytes with the terminating null, so "abc" is written as 8
  // bytes.
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc;
}

const wchar_t kSettingsKey[] = L"Software\\Velto Software\\Velto PDF Editor\\BrowserPlugin";

std::wstring ClassKey() {
  return std::wstring(L"Software\\Classes\\CLSID\\") + docserver::kStandinClsidText;
}

int Register() {
  wchar_t module[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH * 2);
  // A result equal to the buffer size means the path was cut off, and a cut path must not be
  // registered.
  if (!n || n >= MAX_PATH * 2) return 1;
  // The steps run in order and stop at the first failure. What was written before it stays, and
  // /UnregServer removes it.
  LONG rc = SetText(HKEY_LOCAL_MACHINE, ClassKey(), nullptr, L"Stand-in document server");
  if (rc == ERROR_SUCCESS)
    rc = SetText(HKEY_LOCAL_MACHINE, ClassKey() + L"\\LocalServer32", nullptr, module);
  if (rc == ERROR_SUCCESS)
    rc = SetText(HKEY_CURRENT_USER, kSettingsKey, L"DocumentServerClsid", docserver::kStandinClsidText);
  Print(rc == ERROR_SUCCESS ? "registered " + docserver::Utf8FromWide(module) + "\n"
                            : "registration failed: " + std::to_string(rc) + "\n");
  return rc == ERROR_SUCCESS ? 0 : 1;
}

// Results are ignored and the return value is 0 even if nothing was registered, so it can be run
// repeatedly. In the settings key only the one value is deleted; other values there stay.
int Unregister() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str());
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) ==
      ERROR_SUCCESS) {
    RegDeleteValueW(key, L"DocumentServerClsid");
    RegCloseKey(key);
  }
  return 0;
}

// Servers this process started (COM starts a local server from the caller).
std::vector<DWORD> ChildServers() {
  std::vector<DWORD> children;
  DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
    if (entry.th32ParentProcessID == self && lstrcmpiW(entry.szExeFile, docserver::kStandinExeName) == 0)
      children.push_back(entry.th32ProcessID);
  CloseHandle(snapshot);
  return children;
}

HANDLE g_activated = nullptr;
HRESULT g_activationResult = E_PENDING;

// Runs on a thread of its own because CoCreateInstance may never return. The result is stored
// before the event is set, so WarmUp reads it only once it is final.
DWORD WINAPI Activate(void*) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IUnknown* object = nullptr;
  g_activationResult = CoCreateInstance(docserver::kStandinClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                        IID_IUnknown, reinterpret_cast<void**>(&object));
  // Letting go of the object here is what allows the started server to end by itself.
  if (object) object->Release();
  CoUninitialize();
  SetEvent(g_activated);
  return 0;
}

// Wine's first local-server activation in a new prefix never returns; every
// later one works. One attempt under a timeout, ending what it started when
// it hangs, clears it for the real tests.
int WarmUp(DWORD timeoutMs) {
  g_activated = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD start = GetTickCount();
  HANDLE thread = CreateThread(nullptr, 0, Activate, nullptr, 0, nullptr);
  bool done = WaitForSingleObject(g_activated, timeoutMs) == WAIT_OBJECT_0;
  DWORD elapsed = GetTickCount() - start;
  // The list is taken before any waiting for the servers, so one that is still shutting down is
  // found too.
  std::vector<DWORD> children = ChildServers();
  if (done) {
    Print("warm-up: activation result " + Hr(g_activationResult) + " after " +
          std::to_string(elapsed) + " ms\n");
    WaitForSingleObject(thread, 1000);
  } else {
    Print("warm-up: activation still waiting after " + std::to_string(elapsed) +
          " ms; ending it\n");
  }
  // A released server ends by itself; give it the time a shut-down may take.
  for (DWORD pid : children) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!process) continue;
    // After a finished activation each server gets up to 5000 ms to end by itself. After a hang
    // the wait is 0, so a server still running is ended at once.
    if (WaitForSingleObject(process, done ? kShutdownMs : 0) != WAIT_OBJECT_0) {
      TerminateProcess(process, 5);
      WaitForSingleObject(process, 2000);
      Print("warm-up: ended server process " + std::to_string(pid) + "\n");
    }
    CloseHandle(process);
  }
  // The exit code is 0 only if the activation returned in time and succeeded. A timeout and a
  // failed activation both give 2.
  int code = done && SUCCEEDED(g_activationResult) ? 0 : 2;
  if (!done) TerminateProcess(GetCurrentProcess(), code);  // the waiting thread never returns
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::wstring args = commandLine ? commandLine : L"";
  auto has = [&](const wchar_t* option) {
    return args.find(option) != std::wstring::npos;
  };
  // Options are found as case-sensitive substrings. "/UnregServer" does not contain "/RegServer",
  // so the order of these tests does not matter. Anything unmatched, such as -Embedding, runs the
  // server.
  if (has(L"/RegServer") || has(L"-RegServer")) return Register();
  if (has(L"/UnregServer") || has(L"-UnregServer")) return Unregister();
  if (has(L"/WarmUp")) {
    // 7 is the length of "/WarmUp", and wcstoul skips the blank after it: "/WarmUp 8000" gives
    // 8000. A missing or unreadable number gives 0 and so the default of 5000 ms.
    size_t at = args.find(L"/WarmUp") + 7;
    DWORD ms = static_cast<DWORD>(wcstoul(args.c_str() + at, nullptr, 10));
    return WarmUp(ms ? ms : 5000);
  }
  return RunServer(args.c_str());
}
