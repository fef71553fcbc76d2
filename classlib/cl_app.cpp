/*
 * Keeps the state behind the application object: one static module state per module, one thread
 * state per thread, created on first use and found through a TLS slot. Lookups start at the thread
 * state, whose module pointer selects the current module state, with the static one as fallback.
 * Message boxes, the wait cursor and resource lookups go through that current state, while
 * start-up and shutdown work on the static one. Temporary wrappers are counted by locks on the
 * thread state and freed when the last lock ends with a request pending.
 */
#include "cl_app.h"

#include <algorithm>

#include "cl_except.h"
#include "cl_wnd.h"

// ------------------------------------------------------------ module state

namespace {

template <typename Map>
void FreeTemporaries(Map& map, AFX_THREAD_STATE::TempDeleter deleter) {
  // Moved out first: a deleter may look objects up again.
  Map objects = std::move(map);
  // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
  map.clear();
  for (auto& entry : objects) {
    // A family's deleter replaces delete altogether, so it has to free the object itself.
    if (deleter) deleter(entry.second);
    else delete entry.second;
  }
}

void FreeTemporaries(AFX_THREAD_STATE* state) {
  FreeTemporaries(state->m_temporaryWindows, state->m_pfnDeleteTempWindow);
  FreeTemporaries(state->m_temporaryDCs, state->m_pfnDeleteTempDC);
  FreeTemporaries(state->m_temporaryGdiObjects, state->m_pfnDeleteTempGdiObject);
}

}  // namespace

// Each module state allocates its own TLS slot, so modules that link the library never share
// thread states.
AFX_MODULE_STATE::AFX_MODULE_STATE(BOOL bDLL) : m_bDLL(bDLL), m_dwThreadStateSlot(TlsAlloc()) {
  InitializeCriticalSection(&m_threadStateLock);
}

// Thread states still listed here belong to threads that did not pass through AfxDllThreadDetach.
// They are freed from whichever thread runs this destructor, which is why the list exists beside
// the TLS slot.
AFX_MODULE_STATE::~AFX_MODULE_STATE() {
  for (AFX_THREAD_STATE* state : m_threadStates) {
    FreeTemporaries(state);
    delete state;
  }
  m_threadStates.clear();
  if (m_dwThreadStateSlot != TLS_OUT_OF_INDEXES) TlsFree(m_dwThreadStateSlot);
  DeleteCriticalSection(&m_threadStateLock);
}

AFX_MODULE_STATE* AfxGetStaticModuleState() {
  // Made on first use, so that an application object constructed by a static
  // initialiser of any file finds it ready.
  static AFX_MODULE_STATE s_moduleState(FALSE);
  return &s_moduleState;
}

// Returns the calling thread's state, creating it on the first call. It reads the slot of the
// static module state rather than the current one, because the current one is itself found through
// the thread state and asking for it here would recurse.
AFX_THREAD_STATE* AfxGetThreadState() {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  auto* state = static_cast<AFX_THREAD_STATE*>(TlsGetValue(module->m_dwThreadStateSlot));
  if (state != nullptr) return state;
  state = new (std::nothrow) AFX_THREAD_STATE;
  if (state == nullptr) AfxThrowMemoryException();
  TlsSetValue(module->m_dwThreadStateSlot, state);
  // The lock covers the shared list only. A thread reaches its own state through TLS and needs no
  // lock for that.
  EnterCriticalSection(&module->m_threadStateLock);
  module->m_threadStates.push_back(state);
  LeaveCriticalSection(&module->m_threadStateLock);
  return state;
}

AFX_MODULE_STATE* AfxGetModuleState() {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  return state->m_pModuleState ? state->m_pModuleState : AfxGetStaticModuleState();
}

// The initialisers rely on the declaration order of the members: m_pThreadState is set before
// m_pPrevModuleState reads through it. Passing null selects the static module state.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState)
    : m_pThreadState(AfxGetThreadState()), m_pPrevModuleState(m_pThreadState->m_pModuleState) {
  m_pThreadState->m_pModuleState = pModuleState;
  AfxLockTempMaps();
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
  // The lock ends before the previous state returns, so wrappers freed here are deleted under the
  // module state of this scope. FALSE makes no request of its own and only honours one already
  // pending.
  AfxUnlockTempMaps(FALSE);
  m_pThreadState->m_pModuleState = m_pPrevModuleState;
}

// Frees at once, whatever locks are held; callers that must respect locks go through
// AfxUnlockTempMaps. The pending flag is cleared first, so that a balanced lock and unlock inside
// a deleter does not start another round.
void AfxDeleteTempMaps() {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  state->m_bDeleteTempsPending = false;
  FreeTemporaries(state);
}

void AfxLockTempMaps() { ++AfxGetThreadState()->m_nTempMapLock; }

// For example, a CTempMapScope inside one AFX_MANAGE_STATE scope raises the count from 1 to 2. Its
// end lowers it to 1, sets the pending flag and returns FALSE; the outer scope then lowers it to 0
// and the wrappers are freed, although it passes FALSE itself.
BOOL AfxUnlockTempMaps(BOOL bDeleteTemps) {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  if (state->m_nTempMapLock > 0) --state->m_nTempMapLock;
  if (bDeleteTemps) state->m_bDeleteTempsPending = true;
  if (state->m_nTempMapLock > 0 || !state->m_bDeleteTempsPending) return FALSE;
  AfxDeleteTempMaps();
  return TRUE;
}

// ------------------------------------------------------- application object

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;
BOOL CWinThread::InitInstance() { return FALSE; }
int CWinThread::ExitInstance() { return 0; }
CWnd* CWinThread::GetMainWnd() { return AfxGetThreadState()->m_pMainWnd; }

CWinApp::CWinApp(LPCWSTR lpszAppName) : m_strAppName(lpszAppName) {
  // Points into the object's own string, not at the caller's argument. A null name stays null here
  // so that AfxInitModuleHandles can derive one from the module's file name.
  m_pszAppName = lpszAppName ? m_strAppName.GetString() : nullptr;
  m_hThread = GetCurrentThread();
  m_nThreadID = GetCurrentThreadId();
  // The application belongs to the module it is linked into, whatever state
  // the constructing thread has switched to.
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  if (module->m_pCurrentWinApp == nullptr) {
    module->m_pCurrentWinApp = this;
    module->m_lpszCurrentAppName = m_pszAppName;
    m_pModuleState = module;
  } else {
    OutputDebugStringW(L"classlib: a second application object is not registered\n");
  }
}

CWinApp::~CWinApp() {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  // Only the registered object clears the entry, so destroying a second one leaves the first in
  // place. The name goes too, since it points into this object's string.
  if (module->m_pCurrentWinApp == this) {
    module->m_pCurrentWinApp = nullptr;
    module->m_lpszCurrentAppName = nullptr;
  }
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

void CWinApp::DoWaitCursor(int nCode) { AfxDoWaitCursor(nCode); }

void CWinApp::HideApplication() {
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr && main->m_hWnd != nullptr) ::ShowWindow(main->m_hWnd, SW_HIDE);
}

namespace {

int RealMessageBox(LPCWSTR lpszText, UINT nType) {
  HWND owner = GetActiveWindow();
  LPCWSTR caption = AfxGetAppName();
  // MessageBoxW shows its own default title for a null caption, hence the empty string.
  return MessageBoxW(owner, lpszText, caption ? caption : L"", nType);
}

}  // namespace

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt) {
  AFX_MODULE_STATE* module = AfxGetModuleState();
  // The sink's result is returned as if it were the button pressed. nIDPrompt reaches only the
  // sink; the real box has no use for it.
  if (module->m_pfnMessageBoxSink != nullptr)
    return module->m_pfnMessageBoxSink(module->m_pMessageBoxContext, lpszPrompt, nType, nIDPrompt);
  return RealMessageBox(lpszPrompt, nType);
}

// Null when the current module state has no registered application, so callers must check.
CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }
CWinThread* AfxGetThread() { return AfxGetApp(); }
CWnd* AfxGetMainWnd() { return AfxGetThreadState()->m_pMainWnd; }
void AfxSetMainWnd(CWnd* pWnd) { AfxGetThreadState()->m_pMainWnd = pWnd; }
HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }
void AfxSetResourceHandle(HINSTANCE hInstResource) {
  AfxGetModuleState()->m_hCurrentResourceHandle = hInstResource;
}
LPCWSTR AfxGetAppName() { return AfxGetModuleState()->m_lpszCurrentAppName; }

void AfxDoWaitCursor(int nCode) {
  AFX_MODULE_STATE* module = AfxGetModuleState();
  if (nCode < 0) {
    if (module->m_nWaitCursorCount == 0) return;  // ending what was never begun
    // Only the end that matches the first begin restores the cursor. Two begins over an arrow
    // count 1 and 2 and remember the arrow; the first end goes back to 1 and changes nothing, the
    // second reaches 0 and sets the arrow again.
    if (--module->m_nWaitCursorCount == 0) {
      SetCursor(module->m_hcurWaitCursorRestore);
      module->m_hcurWaitCursorRestore = nullptr;
    }
    return;
  }
  if (nCode > 0) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
    // A nested begin would usually get the wait cursor itself as the previous one, so only the
    // first is remembered.
    if (module->m_nWaitCursorCount++ == 0) module->m_hcurWaitCursorRestore = previous;
    return;
  }
  if (module->m_nWaitCursorCount > 0) SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
}

// -------------------------------------------------------------- message box

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
  if (lpszText == nullptr) lpszText = L"";
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(lpszText, nType, nIDHelp);
  // Without an application object the sink is still honoured, so the routing matches
  // CWinApp::DoMessageBox.
  AFX_MODULE_STATE* module = AfxGetModuleState();
  if (module->m_pfnMessageBoxSink != nullptr)
    return module->m_pfnMessageBoxSink(module->m_pMessageBoxContext, lpszText, nType, nIDHelp);
  return RealMessageBox(lpszText, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  if (!text.LoadString(nIDPrompt)) {
    if (nIDPrompt == AFX_IDP_FAILED_TO_CREATE_DOC) text = L"Failed to create empty document.";
  }
  // The default help id of -1 stands for the prompt's own id: 0xF104 with no help id passes 0xF104
  // on.
  return AfxMessageBox(text.GetString(), nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

void AfxSetMessageBoxSink(AFX_MESSAGEBOX_SINK pfnSink, void* pContext) {
  AFX_MODULE_STATE* module = AfxGetModuleState();
  module->m_pfnMessageBoxSink = pfnSink;
  // Removing the sink drops the context too, so no pointer to the caller's data is kept.
  module->m_pMessageBoxContext = pfnSink ? pContext : nullptr;
}

// ----------------------------------------------------------------- start-up

void AfxInitModuleHandles(HINSTANCE hInstance, BOOL bDLL) {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  module->m_hCurrentInstanceHandle = hInstance;
  module->m_hCurrentResourceHandle = hInstance;
  module->m_bDLL = bDLL;
  CWinApp* app = module->m_pCurrentWinApp;
  if (app == nullptr) return;
  app->m_hInstance = hInstance;
  if (app->m_pszAppName == nullptr) {
    // No name given: the module's file name without folder and extension.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(hInstance, path, MAX_PATH);
    CString name(path);
    // ReverseFind gives -1 without a backslash, so Mid(0) keeps the whole text.
    // "C:\bin\tool.v2.dll" becomes "tool.v2.dll", its last dot is at 7, and "tool.v2" remains. A
    // dot at 0 is not taken as the start of an extension.
    name = name.Mid(name.ReverseFind(L'\\') + 1);
    int dot = name.ReverseFind(L'.');
    if (dot > 0) name = name.Left(dot);
    app->m_strAppName = name;
    // The pointer is taken after the assignment, which may replace the string's buffer.
    app->m_pszAppName = app->m_strAppName.GetString();
  }
  module->m_lpszCurrentAppName = app->m_pszAppName;
}

BOOL AfxWinInit(HINSTANCE hInstance) {
  AfxInitModuleHandles(hInstance ? hInstance : GetModuleHandleW(nullptr), FALSE);
  return TRUE;
}

void AfxWinTerm() { AfxUnregisterWndClasses(); }

void AfxUnregisterWndClasses() {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  // Windows of these classes must be gone by now, because UnregisterClassW fails while one exists.
  // The instance handle must be the one the classes were registered with.
  for (const std::wstring& name : module->m_registeredClasses)
    UnregisterClassW(name.c_str(), module->m_hCurrentInstanceHandle);
  module->m_registeredClasses.clear();
}

// The handles are recorded before InitInstance runs, so it can already load resources. An
// exception must not leave DLL start-up; it is turned into FALSE, like a refusal by InitInstance.
BOOL AfxDllProcessAttach(HINSTANCE hInstance) {
  AfxInitModuleHandles(hInstance, TRUE);
  CWinApp* app = AfxGetStaticModuleState()->m_pCurrentWinApp;
  if (app == nullptr) return TRUE;
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  try {
    return app->InitInstance() ? TRUE : FALSE;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return FALSE;
}

void AfxDllProcessDetach() {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  if (CWinApp* app = module->m_pCurrentWinApp) {
    AFX_MANAGE_STATE(module);
    // Exceptions from ExitInstance are swallowed so that the clean-up below still runs.
    try {
      app->ExitInstance();
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
  }
  AfxDeleteTempMaps();
  AfxUnregisterWndClasses();
}

void AfxDllThreadDetach() {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  // The slot is read directly, since AfxGetThreadState would create a state for a thread that
  // never used the library.
  auto* state = static_cast<AFX_THREAD_STATE*>(TlsGetValue(module->m_dwThreadStateSlot));
  if (state == nullptr) return;
  // The slot still holds the state while deleters run; if it were cleared first, a deleter asking
  // for the thread state would create a new one. The state leaves the list before it is deleted,
  // or the module state's destructor would delete it again.
  FreeTemporaries(state);
  TlsSetValue(module->m_dwThreadStateSlot, nullptr);
  EnterCriticalSection(&module->m_threadStateLock);
  auto& states = module->m_threadStates;
  states.erase(std::remove(states.begin(), states.end(), state), states.end());
  LeaveCriticalSection(&module->m_threadStateLock);
  delete state;
}
