/*
 * Binds window objects to HWNDs and carries messages to them. A creation sets a hook that binds
 * the object and installs AfxWndProc before the first message; AfxWndProc then finds the object by
 * its handle, and AfxCallWndProc leads through WindowProc and OnWndMsg to the message map, with
 * DefWindowProc for what is left over. The handle maps, the hook, the object awaiting its window
 * and the current message live in the thread state, so an object is found only on the thread that
 * bound it.
 */
#include "cl_wnd.h"

#include <cwchar>

#include "cl_app.h"
#include "cl_except.h"
#include "cl_frame.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

void DeleteTempWindow(CObject* p) {
  static_cast<CWnd*>(p)->m_hWnd = nullptr;  // a temporary never destroys its window
  delete p;
}

// Binds the window being created to the object CreateEx named, before the
// window gets its first message.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  CWnd* bound = nullptr;
  if (code == HCBT_CREATEWND && state->m_pWndInit != nullptr) {
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    bool ours = true;
    // A null name means the class was given as an atom; then the first window created is taken
    // without a name check.
    if (state->m_lpszClassInit != nullptr) {
      // Windows the system makes on its own (an IME window) are left alone.
      wchar_t name[256] = {};
      ::GetClassNameW(hWnd, name, 256);
      ours = _wcsicmp(name, state->m_lpszClassInit) == 0;
    }
    if (ours) {
      CWnd* pWnd = state->m_pWndInit;
      // Cleared at once, so that a window created later inside this creation is not bound to the
      // same object. UnhookWindowCreate also reads null here as proof that the binding took place.
      state->m_pWndInit = nullptr;
      pWnd->Attach(hWnd);
      auto previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
      // If the class itself already uses AfxWndProc, storing it as the previous procedure would
      // make DefWindowProc call back into AfxWndProc without end. m_pfnSuper then stays null,
      // which selects the system's default procedure.
      if (previous != AfxWndProc) {
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
        pWnd->m_pfnSuper = previous;
      }
      bound = pWnd;
    }
  }
  LRESULT result = ::CallNextHookEx(state->m_hHookCbt, code, wParam, lParam);
  // Another hook refused the creation: the window is gone without a
  // WM_NCDESTROY, so the object lets go of its handle here and the creation
  // counts as never bound.
  if (bound != nullptr && result != 0) {
    bound->Detach();
    bound->m_pfnSuper = nullptr;
    state->m_pWndInit = bound;
  }
  return result;
}

void HookWindowCreate(CWnd* pWnd, LPCWSTR lpszClass) {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  // A creation nested in another window's WM_CREATE finds the hook set and reuses it. The inner
  // UnhookWindowCreate removes it; the outer one then finds no hook, but still returns TRUE
  // because its own object was bound earlier.
  if (state->m_hHookCbt == nullptr)
    state->m_hHookCbt = ::SetWindowsHookExW(WH_CBT, CbtFilterHook, nullptr, ::GetCurrentThreadId());
  state->m_pWndInit = pWnd;
  // An atom is not a string pointer and must not reach the name comparison in the hook.
  state->m_lpszClassInit = IS_INTRESOURCE(lpszClass) ? nullptr : lpszClass;
}

// FALSE when the hook never bound the window (creation failed before it).
BOOL UnhookWindowCreate() {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  if (state->m_hHookCbt != nullptr) {
    ::UnhookWindowsHookEx(state->m_hHookCbt);
    state->m_hHookCbt = nullptr;
  }
  state->m_lpszClassInit = nullptr;
  if (state->m_pWndInit != nullptr) {
    // Dropped on failure too, or a later creation on this thread could bind a window to an object
    // that no longer exists.
    state->m_pWndInit = nullptr;
    return FALSE;
  }
  return TRUE;
}

// What a window answers for a message whose handler raised an exception.
LRESULT ResultAfterException(HWND hWnd, UINT nMsg) {
  // Either answer makes CreateWindowEx fail and return null.
  if (nMsg == WM_CREATE || nMsg == WM_NCCREATE) return nMsg == WM_CREATE ? -1 : FALSE;
  // A window whose update region is not emptied gets WM_PAINT again and again, so a handler that
  // raises each time would keep the message loop busy.
  if (nMsg == WM_PAINT) ::ValidateRect(hWnd, nullptr);
  return 0;
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (pWnd == nullptr) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  return AfxCallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  AFX_THREAD_STATE* state = AfxGetThreadState();
  // Handlers can send messages that enter this function again, so the outer message is kept on the
  // stack. If a WM_SIZE handler sets the window's text, the nested WM_SETTEXT overwrites
  // m_lastSentMsg, and the restore at the end lets a later Default() pass on WM_SIZE.
  MSG previous = state->m_lastSentMsg;
  state->m_lastSentMsg.hwnd = hWnd;
  state->m_lastSentMsg.message = nMsg;
  state->m_lastSentMsg.wParam = wParam;
  state->m_lastSentMsg.lParam = lParam;
  LRESULT lResult = 0;
  try {
    lResult = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    e->Delete();
    lResult = ResultAfterException(hWnd, nMsg);
  } catch (...) {
    lResult = ResultAfterException(hWnd, nMsg);
  }
  // The map is asked again because a handler may have unbound the object during dispatch. Only the
  // pointer value is compared, so pWnd is not read unless it is still bound.
  if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) {
    // The window is gone: give the handle its procedure back, unbind, and
    // let the object finish (it may delete itself).
    if (pWnd->m_pfnSuper != nullptr &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == AfxWndProc)
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pWnd->m_pfnSuper));
    // A procedure that someone else put over AfxWndProc was left in place above, since replacing
    // it would cut it out of the chain.
    pWnd->m_pfnSuper = nullptr;
    // Must come before PostNcDestroy: an object that deletes itself there then has a null m_hWnd,
    // and its destructor does not try to destroy the window again.
    pWnd->Detach();
    try {
      pWnd->PostNcDestroy();
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
  }
  // pWnd may be deleted by now; only locals and the thread state are used from here on.
  state->m_lastSentMsg = previous;
  return lResult;
}

// ------------------------------------------------------------ window classes

BOOL AfxRegisterClass(WNDCLASSW* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr) return FALSE;
  WNDCLASSW existing;
  // A class that already exists under this name is accepted as it is, without comparing its style
  // or procedure.
  if (!::GetClassInfoW(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing)) {
    if (!::RegisterClassW(lpWndClass)) return FALSE;
  }
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  // Names are recorded once and compared without regard to case, as Windows compares class names.
  // A class named by an atom has no string to record.
  if (!IS_INTRESOURCE(lpWndClass->lpszClassName)) {
    for (const std::wstring& name : module->m_registeredClasses)
      if (_wcsicmp(name.c_str(), lpWndClass->lpszClassName) == 0) return TRUE;
    module->m_registeredClasses.emplace_back(lpWndClass->lpszClassName);
  }
  return TRUE;
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  HINSTANCE hInst = module->m_hCurrentInstanceHandle ? module->m_hCurrentInstanceHandle : ::GetModuleHandleW(nullptr);
  wchar_t name[96];
  // The name is built from the instance and all four arguments, so equal requests share one class
  // and different ones get their own. With 16-digit pointers and an 8-digit style it takes at most
  // 6 + 4 * 16 + 8 + 4 = 82 characters, which fits the buffer.
  _snwprintf(name, 96, L"ClWnd:%p:%x:%p:%p:%p", static_cast<void*>(hInst), nClassStyle,
             static_cast<void*>(hCursor), static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
  // _snwprintf writes no terminator when the text fills the buffer.
  name[95] = 0;
  for (const std::wstring& known : module->m_registeredClasses)
    if (known == name) return known.c_str();
  WNDCLASSW wc = {};
  wc.style = nClassStyle;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = hInst;
  wc.hCursor = hCursor;
  wc.hbrBackground = hbrBackground;
  wc.hIcon = hIcon;
  wc.lpszClassName = name;
  // A failure leaves as an exception, not as a null name.
  if (!AfxRegisterClass(&wc)) AfxThrowOleException(HRESULT_FROM_WIN32(::GetLastError()));
  // The search above did not find the name, so AfxRegisterClass has just appended it and it is the
  // last entry. The local array cannot be returned, as it ends with this call.
  return module->m_registeredClasses.back().c_str();
}

// --------------------------------------------------------------------- CWnd

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Temporary objects fail this test and leave their window alone. The derived parts are already
  // gone here, so the messages sent during destruction reach CWnd's own virtual methods; the empty
  // CWnd::PostNcDestroy runs, and a derived "delete this" does not delete the object a second
  // time.
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

HWND CWnd::GetSafeHwnd() const {
  const CWnd* self = this;
  asm("" : "+r"(self));  // the compiler may not assume a non-null this here
  return self ? self->m_hWnd : nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  AFX_THREAD_STATE* state = AfxGetThreadState();
  auto it = state->m_permanentWindows.find(hWnd);
  return it == state->m_permanentWindows.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* permanent = FromHandlePermanent(hWnd)) return permanent;
  AFX_THREAD_STATE* state = AfxGetThreadState();
  auto it = state->m_temporaryWindows.find(hWnd);
  // Repeated calls for one handle give the same temporary object for as long as it stays in the
  // map.
  if (it != state->m_temporaryWindows.end()) return static_cast<CWnd*>(it->second);
  CWnd* temporary = new (std::nothrow) CWnd;
  if (temporary == nullptr) AfxThrowMemoryException();
  // Set directly and not through Attach, which would enter the object in the permanent map and
  // make its destructor destroy the window.
  temporary->m_hWnd = hWnd;
  state->m_temporaryWindows[hWnd] = temporary;
  state->m_pfnDeleteTempWindow = DeleteTempWindow;
  return temporary;
}

BOOL CWnd::Attach(HWND hWndNew) {
  // One object holds at most one window and one window has at most one permanent object. A call
  // that would break this returns FALSE and changes nothing.
  if (hWndNew == nullptr || m_hWnd != nullptr) return FALSE;
  AFX_THREAD_STATE* state = AfxGetThreadState();
  if (state->m_permanentWindows.count(hWndNew) != 0) return FALSE;
  state->m_permanentWindows[hWndNew] = this;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd != nullptr) {
    AFX_THREAD_STATE* state = AfxGetThreadState();
    auto it = state->m_permanentWindows.find(hWnd);
    // A temporary object can hold the handle of a window that was later bound to another object;
    // that object's entry must stay.
    if (it != state->m_permanentWindows.end() && it->second == this) state->m_permanentWindows.erase(it);
  }
  m_hWnd = nullptr;
  return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Binding comes first, so that AfxWndProc finds the object from the first message it receives.
  if (!Attach(hWnd)) return FALSE;
  auto previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  if (previous != AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr) return FALSE;
  HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
  return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  // With no previous procedure stored, the window keeps the one it has. If that is AfxWndProc, it
  // finds no object after Detach and uses the system default.
  if (m_pfnSuper != nullptr) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
  // The context travels as the creation parameter and arrives in WM_CREATE as lpCreateParams,
  // where CView::OnCreate reads it as a CCreateContext.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Unsigned arithmetic: the default rectangle (CW_USEDEFAULT, .., 0, 0)
  // gives CW_USEDEFAULT as its width and height, as CreateWindowEx expects.
  int width = static_cast<int>(static_cast<unsigned>(rect.right) - static_cast<unsigned>(rect.left));
  // With bottom 0 and top 0x80000000 (CW_USEDEFAULT) the subtraction wraps to 0x80000000 again,
  // where a signed one would overflow.
  int height = static_cast<int>(static_cast<unsigned>(rect.bottom) - static_cast<unsigned>(rect.top));
  // For a child window the menu argument carries the control ID. A null pParentWnd is allowed and
  // gives a null parent handle.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, width, height,
                  pParentWnd->GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // The object keeps its present window, and PostNcDestroy is not called on this path.
  if (m_hWnd != nullptr) return FALSE;
  CREATESTRUCTW cs = {};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.hInstance = AfxGetInstanceHandle() ? AfxGetInstanceHandle() : ::GetModuleHandleW(nullptr);
  cs.lpCreateParams = lpParam;
  // An override may change any field, so the creation below reads cs and not the parameters.
  if (!PreCreateWindow(cs)) {
    // Lets an object that deletes itself do so even though it never had a window. After a FALSE
    // from here the caller must not use or delete such an object.
    PostNcDestroy();
    return FALSE;
  }
  HookWindowCreate(this, cs.lpszClass);
  HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                                cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // If the window was bound and then failed, for instance because OnCreate returned -1,
  // WM_NCDESTROY has already led to PostNcDestroy, and a second call would delete the object
  // twice. Only the local hWnd is read after this.
  if (!UnhookWindowCreate()) PostNcDestroy();  // never bound: no WM_NCDESTROY will come
  return hWnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  HWND hWnd = m_hWnd;
  // Asked before the call, because afterwards m_hWnd may belong to a deleted object. An object
  // that was not bound gets no PostNcDestroy from this window, so its m_hWnd can still be cleared
  // below.
  bool permanent = FromHandlePermanent(hWnd) == this;
  BOOL result = ::DestroyWindow(hWnd);
  // 'this' may be deleted by now (PostNcDestroy) when it was bound and subclassed.
  if (!permanent) {
    m_hWnd = nullptr;
  } else if (FromHandlePermanent(hWnd) == this) {
    Detach();  // attached without our window procedure: no WM_NCDESTROY clean-up ran
  }
  return result;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (cs.lpszClass == nullptr)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  return TRUE;
}

// By default the object outlives its window and remains with its owner.
void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
  return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Commands are taken before the message map is searched. One that nobody handles returns FALSE,
  // and WindowProc then passes it to the previous procedure.
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult) *pResult = 1;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message, 0, 0);
  if (entry == nullptr) return FALSE;
  AFX_DISPATCH call = {message, wParam, lParam, 0, 0, nullptr};
  if (!entry->pfnInvoke(this, call)) return FALSE;
  if (pResult) *pResult = call.result;
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // CallWindowProcW is required because the stored value may be a special handle, not a plain
  // function address, when the window's procedure is an ANSI one.
  if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  UINT nID = LOWORD(wParam);
  int nCode = HIWORD(wParam);
  // Menus and accelerators (code 0 or 1) run the command only while enabled;
  // control notifications go by their own code.
  if (nCode == 0 || nCode == 1) {
    // ID 0 names no command, so the message is left to default processing.
    if (nID == 0) return FALSE;
    CTestCmdUI state;
    state.m_nID = nID;
    // Asks the same route that would run the command whether it is enabled. An accelerator for ID
    // 100 arrives as code 1, is tested here, and then goes out as (100, CN_COMMAND), just as the
    // menu item does. A button click takes this path too, since BN_CLICKED is 0.
    OnCmdMsg(nID, static_cast<int>(CN_UPDATE_COMMAND_UI), &state, nullptr);
    // A disabled command counts as handled, so it does not go on to the default procedure.
    if (!state.m_bEnabled) return TRUE;
    nCode = CN_COMMAND;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::Default() {
  const MSG& msg = AfxGetThreadState()->m_lastSentMsg;
  // Sends the message with its original parameters; changes a handler made to its own arguments
  // have no effect. It is meaningful only while a message is being dispatched.
  return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

CFrameWnd* CWnd::GetParentFrame() const {
  if (m_hWnd == nullptr) return nullptr;
  // The walk starts above this window, so a frame does not find itself. For a popup, ::GetParent
  // gives the owner, and the search continues through it.
  for (HWND h = ::GetParent(m_hWnd); h != nullptr; h = ::GetParent(h)) {
    CWnd* p = FromHandlePermanent(h);
    if (p != nullptr && p->IsFrameWnd()) return static_cast<CFrameWnd*>(p);
  }
  return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
  CFrameWnd* frame = IsFrameWnd() ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
  // Climbs through nested frames to the outermost; the result is null when the window is not
  // inside a frame.
  while (frame != nullptr) {
    CFrameWnd* above = frame->GetParentFrame();
    if (above == nullptr) break;
    frame = above;
  }
  return frame;
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
  return GetDescendantWindow(m_hWnd, nID, bOnlyPerm);
}

CWnd* CWnd::GetDescendantWindow(HWND hWnd, int nID, BOOL bOnlyPerm) {
  // Searches depth first: a child, then its descendants, then its next sibling. If the first child
  // contains a window with ID 5 and the second child itself has ID 5, the inner window is
  // returned. With bOnlyPerm, a match without a permanent object is passed over and the search
  // goes on below it.
  for (HWND child = ::GetWindow(hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(child) == nID) {
      CWnd* p = bOnlyPerm ? FromHandlePermanent(child) : FromHandle(child);
      if (p != nullptr) return p;
    }
    if (CWnd* deeper = GetDescendantWindow(child, nID, bOnlyPerm)) return deeper;
  }
  return nullptr;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) {
  SendMessageToDescendants(m_hWnd, message, wParam, lParam, bDeep, bOnlyPerm);
}

void CWnd::SendMessageToDescendants(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep,
                                    BOOL bOnlyPerm) {
  for (HWND child = ::GetWindow(hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (bOnlyPerm) {
      // Calls the object directly, so it also reaches one that was attached without subclassing.
      if (CWnd* p = FromHandlePermanent(child)) AfxCallWndProc(p, child, message, wParam, lParam);
    } else {
      ::SendMessageW(child, message, wParam, lParam);
    }
    // A window gets the message before its own children do.
    if (bDeep && ::GetWindow(child, GW_CHILD) != nullptr)
      SendMessageToDescendants(child, message, wParam, lParam, bDeep, bOnlyPerm);
  }
}

// A RECT has the layout of two POINTs, left/top and right/bottom, so each corner is converted in
// turn. ScreenToClient below does the same.
void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

namespace {
BOOL ModifyLong(HWND hWnd, int index, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
  // Removal comes first, so a bit named in both masks ends up set: style 5 with remove 4 and add 6
  // gives 7.
  DWORD newStyle = (style & ~dwRemove) | dwAdd;
  if (style == newStyle) return FALSE;
  ::SetWindowLongW(hWnd, index, static_cast<LONG>(newStyle));
  // Flags such as SWP_FRAMECHANGED make the system apply the new style to the frame; position,
  // size and order stay as they are.
  if (nFlags != 0)
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) { return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags); }
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) { return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags); }

void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  int copied = ::GetWindowTextW(m_hWnd, rString.GetBuffer(n), n + 1);
  // The length asked for beforehand may exceed the real text, so the string is cut to the count
  // actually copied.
  rString.ReleaseBuffer(copied);
}

int CWnd::ReleaseDC(CDC* pDC) {
  if (pDC == nullptr) return 0;
  // Copied first, since pDC may be deleted below. Only a wrapper found in the temporary map is
  // deleted, so a pointer from GetDC is dead after this call, while a CDC object of the caller's
  // own survives.
  HDC hDC = pDC->m_hDC;
  // The wrapper is the thread's temporary one: forget it before the handle goes.
  AFX_THREAD_STATE* state = AfxGetThreadState();
  auto it = state->m_temporaryDCs.find(hDC);
  if (it != state->m_temporaryDCs.end() && it->second == pDC) {
    state->m_temporaryDCs.erase(it);
    pDC->Detach();
    delete pDC;
  }
  return ::ReleaseDC(m_hWnd, hDC);
}

void CWnd::RepositionBars(UINT, UINT, UINT nIDLeftOver, UINT nFlag, LPRECT lpRectParam, LPCRECT lpRectClient, BOOL) {
  CRect rect;
  if (lpRectClient != nullptr) rect = *lpRectClient;
  else GetClientRect(&rect);
  // The mask removes the no-move bit before the comparison: 0x8002 becomes 2, reposExtra. Borders
  // of 2 on each side turn a client area of 200 by 100 into 196 by 96, starting at (2, 2).
  if ((nFlag & ~reposNoPosLeftOver) == reposExtra && lpRectParam != nullptr) {
    rect.DeflateRect(lpRectParam);
  }
  if ((nFlag & ~reposNoPosLeftOver) == reposQuery) {
    if (lpRectParam != nullptr) *lpRectParam = rect;
    return;
  }
  // Here the rectangle is worked out but the child is not moved.
  if (nFlag & reposNoPosLeftOver) return;
  HWND leftOver = ::GetDlgItem(m_hWnd, static_cast<int>(nIDLeftOver));
  if (leftOver != nullptr)
    ::SetWindowPos(leftOver, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// CWnd's own map has no entries, so these handlers run only when a derived class maps the message
// or calls them. They must return what Default() gives: CView::OnCreate, for one, stops on the -1
// it gets from here.
int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
