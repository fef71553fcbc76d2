// Application object, module state, thread state and start-up.
//
// Classes in this file:
//   AFX_MODULE_STATE     per-module state: instance and resource handles, the
//                        application object, the message-box sink, the wait
//                        cursor, the window classes the library registered
//   AFX_THREAD_STATE     per-thread (and per-module) state: the current module
//                        state, the thread's main window, window handle maps,
//                        the window being created, the message being dispatched
//   AFX_MAINTAIN_STATE2  scoped switch of the thread's current module state
//                        (AFX_MANAGE_STATE)
//   CWinThread           a thread of the application (InitInstance/ExitInstance)
//   CWinApp              the application object, one per module
//   CWaitCursor          the wait cursor for the lifetime of a scope
//
// Start-up:
//   - A DLL that links this library gets the library's DllMain: at
//     DLL_PROCESS_ATTACH it records the module handle and calls the
//     application object's InitInstance (the load fails when it returns
//     FALSE); at DLL_PROCESS_DETACH it calls ExitInstance and unregisters the
//     window classes the library registered. Both run under the loader lock,
//     so InitInstance and ExitInstance must stay light (no COM, no windows,
//     no threads, no waiting). The DLL must not define a DllMain of its own.
//   - An EXE (tests) calls AfxWinInit once before using windows or resources
//     and AfxWinTerm at the end; it calls InitInstance itself if it wants to.
//
// Invariants:
//   - Each module that links the library has its own static module state
//     (AfxGetStaticModuleState) and its own thread states; every state lives
//     from first use until the module unloads.
//   - AfxGetModuleState() is never null: it is the thread's current state, or
//     the static one when nothing switched it.
//   - At most one CWinApp is registered in a module state: the first one
//     constructed; it unregisters itself when destroyed.
//   - AfxMessageBox never opens a window while a sink is set; tests set one.
#pragma once

#include <windows.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "cl_cmdtarget.h"
#include "cl_string.h"

class CWnd;
class CWinApp;
class CObject;

// Receives every AfxMessageBox text instead of a real message box; returns
// the button the box would have returned (IDOK, IDYES, ...).
typedef int (*AFX_MESSAGEBOX_SINK)(void* pContext, LPCWSTR lpszText, UINT nType, UINT nIDHelp);

// String resource of the prompt for a document that could not be created.
#define AFX_IDP_FAILED_TO_CREATE_DOC 0xF104

struct AFX_THREAD_STATE;

class AFX_MODULE_STATE {
 public:
  explicit AFX_MODULE_STATE(BOOL bDLL = FALSE);
  ~AFX_MODULE_STATE();

  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  LPCWSTR m_lpszCurrentAppName = nullptr;
  CWinApp* m_pCurrentWinApp = nullptr;
  BOOL m_bDLL;

  AFX_MESSAGEBOX_SINK m_pfnMessageBoxSink = nullptr;  // null: a real message box
  void* m_pMessageBoxContext = nullptr;

  int m_nWaitCursorCount = 0;  // never below 0
  HCURSOR m_hcurWaitCursorRestore = nullptr;

  // Names of the window classes registered through this library, for this
  // module's instance; unregistered when the module ends. A list, so that
  // the names handed out by AfxRegisterWndClass never move.
  std::list<std::wstring> m_registeredClasses;

  // Thread states of this module (the slot holds the calling thread's).
  DWORD m_dwThreadStateSlot;
  CRITICAL_SECTION m_threadStateLock;
  std::vector<AFX_THREAD_STATE*> m_threadStates;

 private:
  AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
  AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;
};

struct AFX_THREAD_STATE {
  AFX_MODULE_STATE* m_pModuleState = nullptr;  // null: the static module state
  CWnd* m_pMainWnd = nullptr;

  // Window objects bound to their handles on this thread.
  std::unordered_map<HWND, CWnd*> m_permanentWindows;
  // Wrappers made by FromHandle for handles without a permanent object; owned
  // here, freed by AfxDeleteTempMaps, by the last AfxUnlockTempMaps, or when
  // the thread state ends, through the deleter their family sets (which
  // detaches the handle first, so the handle itself is never destroyed).
  typedef void (*TempDeleter)(CObject*);
  std::unordered_map<HWND, CObject*> m_temporaryWindows;
  std::unordered_map<HDC, CObject*> m_temporaryDCs;
  std::unordered_map<HGDIOBJ, CObject*> m_temporaryGdiObjects;
  TempDeleter m_pfnDeleteTempWindow = nullptr;
  TempDeleter m_pfnDeleteTempDC = nullptr;
  TempDeleter m_pfnDeleteTempGdiObject = nullptr;
  // Locks held on the temporaries (AfxLockTempMaps), and whether they are to
  // be freed when the last lock ends.
  int m_nTempMapLock = 0;
  bool m_bDeleteTempsPending = false;

  // The window object that the next CreateWindowEx of this thread binds to,
  // and the class name that window has (null: the class was given as an atom).
  CWnd* m_pWndInit = nullptr;
  LPCWSTR m_lpszClassInit = nullptr;
  HHOOK m_hHookCbt = nullptr;
  // The message being dispatched (CWnd::Default passes it on).
  MSG m_lastSentMsg = {};
};

// Switches the calling thread to pModuleState until the end of the scope,
// and holds a lock on the thread's temporary wrappers meanwhile: every entry
// into the module (window messages, COM methods, plug-in calls) keeps what
// it made valid to its end, and a request to free them made inside waits
// for the outermost entry to end.
class AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState);
  ~AFX_MAINTAIN_STATE2();

 private:
  AFX_THREAD_STATE* m_pThreadState;
  AFX_MODULE_STATE* m_pPrevModuleState;
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _afxManageState(p);

AFX_MODULE_STATE* AfxGetStaticModuleState();
AFX_MODULE_STATE* AfxGetModuleState();
AFX_THREAD_STATE* AfxGetThreadState();

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  ~CWinThread() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // The calling thread's main window (the thread state's).
  CWnd* GetMainWnd();

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;

  DECLARE_MESSAGE_MAP()
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCWSTR lpszAppName = nullptr);
  ~CWinApp() override;

  BOOL InitInstance() override;  // TRUE
  int ExitInstance() override;   // 0

  // nCode 1 begins, -1 ends, 0 restores the wait cursor; see AfxDoWaitCursor.
  virtual void DoWaitCursor(int nCode);
  // Shows (or hands to the sink) a message box; the button pressed.
  virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);
  // The application has no document manager: its documents belong to their
  // templates. SaveAllModified answers TRUE, CloseAllDocuments does nothing,
  // HideApplication hides the main window.
  virtual BOOL SaveAllModified() { return TRUE; }
  virtual void CloseAllDocuments(BOOL) {}
  virtual void HideApplication();

  HINSTANCE m_hInstance = nullptr;
  LPCWSTR m_pszAppName = nullptr;  // never null after AfxWinInit or DLL start-up

 private:
  CString m_strAppName;
  friend void AfxInitModuleHandles(HINSTANCE hInstance, BOOL bDLL);

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* pWnd);
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
LPCWSTR AfxGetAppName();

// The wait cursor of the current module: nCode 1 shows it (the first begin
// remembers the cursor to restore), -1 ends one begin (nothing when none is
// pending: the count never goes below zero), 0 shows it again while pending.
void AfxDoWaitCursor(int nCode);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
 public:
  CWaitCursor() { AfxDoWaitCursor(1); }
  ~CWaitCursor() { AfxDoWaitCursor(-1); }
  void Restore() { AfxDoWaitCursor(0); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The prompt is string nIDPrompt of the resource module; the library's own
// prompts have a built-in text when the module lacks the string.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
// Replaces the current module's message-box sink; null restores real boxes.
void AfxSetMessageBoxSink(AFX_MESSAGEBOX_SINK pfnSink, void* pContext);

// EXE start-up and end: records hInstance (the EXE when null) as instance and
// resource handle of the static module state and gives the application
// object its handle and name. AfxWinTerm unregisters the library's window classes.
BOOL AfxWinInit(HINSTANCE hInstance = nullptr);
void AfxWinTerm();

// Called by the library's DllMain; exposed for tests of the start-up path.
void AfxInitModuleHandles(HINSTANCE hInstance, BOOL bDLL);
BOOL AfxDllProcessAttach(HINSTANCE hInstance);
void AfxDllProcessDetach();
void AfxDllThreadDetach();

// Unregisters every window class the library registered for this module.
void AfxUnregisterWndClasses();
// Deletes the calling thread's temporary wrapper objects (see FromHandle).
void AfxDeleteTempMaps();
// Temporary wrappers stay valid while the thread holds a lock on them (every
// AFX_MANAGE_STATE scope holds one; the library's window procedure has one).
void AfxLockTempMaps();
// Ends one lock. With bDeleteTemps the temporaries are freed: now when this
// was the last lock (the result is then TRUE), otherwise when the last lock
// ends. Without it they are freed only when an earlier request is waiting.
BOOL AfxUnlockTempMaps(BOOL bDeleteTemps = TRUE);

// Holds a lock on the thread's temporaries for its scope and frees them at
// its end when it was the outermost: a call into the module that leaves no
// temporary wrapper behind.
class CTempMapScope {
 public:
  CTempMapScope() { AfxLockTempMaps(); }
  ~CTempMapScope() { AfxUnlockTempMaps(TRUE); }
  CTempMapScope(const CTempMapScope&) = delete;
  CTempMapScope& operator=(const CTempMapScope&) = delete;
};
