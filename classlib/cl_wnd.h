// Window objects bound to their HWNDs.
//
// Classes in this file:
//   CWnd  a window object: binding to an HWND, creation, the library's window
//         procedure with message-map dispatch, and thin wrappers of the
//         window calls
//
// Functions: AfxWndProc, AfxCallWndProc, AfxRegisterWndClass, AfxRegisterClass.
// Message-map entries for window messages: ON_WM_CREATE, ON_WM_DESTROY,
// ON_WM_NCDESTROY, ON_WM_SIZE, ON_WM_TIMER, ON_WM_SETCURSOR, ON_WM_CLOSE,
// ON_WM_SETFOCUS, ON_WM_KILLFOCUS, ON_WM_PAINT, ON_WM_ERASEBKGND,
// ON_WM_SHOWWINDOW, ON_WM_LBUTTONDOWN, ON_WM_MOUSEACTIVATE.
//
// Binding and lifetime:
//   - A window made by Create/CreateEx, or taken over by SubclassWindow, is
//     bound to its object (the thread's permanent map) and runs AfxWndProc;
//     the window's previous procedure is kept in m_pfnSuper and gets every
//     message the object does not handle. Creation binds the object before
//     the first message (WM_NCCREATE), so WM_CREATE reaches the message map.
//   - Attach binds without subclassing (no messages reach the object).
//   - At WM_NCDESTROY the library puts the previous procedure back, unbinds
//     the object and calls PostNcDestroy (frames and views delete themselves
//     there). Destroying the object of a live bound window destroys the window.
//   - FromHandle of a window without a permanent object gives a temporary
//     object owned by the thread state (see cl_gdi.h).
//   - No exception leaves AfxWndProc: a library exception is deleted there
//     (WM_CREATE then answers -1, WM_PAINT validates the window), and any
//     other C++ exception is stopped there too.
//   - Handlers are called on the thread that owns the window, in the state
//     of the module that linked this library.
#pragma once

#include <windows.h>

#include "cl_cmdtarget.h"
#include "cl_gdi.h"
#include "cl_geom.h"
#include "cl_string.h"

class CFrameWnd;
struct CCreateContext;

#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
#define WM_SIZEPARENT 0x0361

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  WNDPROC m_pfnSuper = nullptr;  // the window's procedure before AfxWndProc, or null

  operator HWND() const { return m_hWnd; }
  // m_hWnd, or null for a null object (callers rely on calling it through null).
  HWND GetSafeHwnd() const;
  bool operator==(const CWnd& wnd) const { return m_hWnd == wnd.m_hWnd; }
  bool operator!=(const CWnd& wnd) const { return m_hWnd != wnd.m_hWnd; }

  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                        int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                        LPVOID lpParam = nullptr);
  BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  virtual BOOL DestroyWindow();

  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  virtual void PostNcDestroy();
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND: routes the command (menu, accelerator or control) through OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL IsFrameWnd() const { return FALSE; }
  // The message being dispatched, passed to DefWindowProc.
  LRESULT Default();

  // Relatives.
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CFrameWnd* GetParentFrame() const;
  CFrameWnd* GetTopLevelFrame() const;
  CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
  static CWnd* GetDescendantWindow(HWND hWnd, int nID, BOOL bOnlyPerm);
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                                BOOL bDeep = TRUE, BOOL bOnlyPerm = FALSE);
  static void SendMessageToDescendants(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       BOOL bDeep, BOOL bOnlyPerm);

  // Thin wrappers: each is the call it names.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, message, wParam, lParam); }
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint); }
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
  }
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
  }
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  void ClientToScreen(LPRECT lpRect) const;
  void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
  void ScreenToClient(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
  void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL IsChild(const CWnd* pWnd) const { return pWnd && ::IsChild(m_hWnd, pWnd->m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) { return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer); }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  void SetWindowText(LPCWSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
  }
  CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0))); }
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  int ReleaseDC(CDC* pDC);
  BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }

  // Lays out control bars between nIDFirst and nIDLast (this library has
  // none) and gives the child nIDLeftOver the client area that remains:
  // the client rectangle (or lpRectClient) shrunk by the border widths in
  // lpRectParam with reposExtra; with reposQuery only reports it there.
  enum RepositionFlags { reposDefault = 0, reposQuery = 1, reposExtra = 2, reposNoPosLeftOver = 0x8000 };
  void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag = reposDefault,
                      LPRECT lpRectParam = nullptr, LPCRECT lpRectClient = nullptr, BOOL bStretch = TRUE);

  // Default message handlers: each passes the message on (Default()).
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnDestroy();
  void OnNcDestroy();
  void OnSize(UINT nType, int cx, int cy);
  void OnTimer(UINT_PTR nIDEvent);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  void OnClose();
  void OnSetFocus(CWnd* pOldWnd);
  void OnKillFocus(CWnd* pNewWnd);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnLButtonDown(UINT nFlags, CPoint point);
  int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);

  DECLARE_MESSAGE_MAP()
};

// Dispatches one message to the object bound to hWnd, with the exception
// guard, the WM_NCDESTROY clean-up and the Default() bookkeeping.
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

// A window class of this module with the given style, cursor, brush and
// icon, registered on first use; the name stays valid until the module
// unloads, when the class is unregistered.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
// Registers lpWndClass (its hInstance should be this module's) and records it for
// unregistration at unload. TRUE also when the class already exists.
BOOL AfxRegisterClass(WNDCLASSW* lpWndClass);

// ------------------------------------------------------ window-message entries

#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, _c.result = _p->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(_c.lParam)))
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, _p->OnDestroy())
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, _p->OnNcDestroy())
#define ON_WM_SIZE() \
  AFX_MSG_ENTRY(WM_SIZE, _p->OnSize(static_cast<UINT>(_c.wParam), LOWORD(_c.lParam), HIWORD(_c.lParam)))
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, _p->OnTimer(static_cast<UINT_PTR>(_c.wParam)))
#define ON_WM_SETCURSOR()                                                                     \
  AFX_MSG_ENTRY(WM_SETCURSOR, _c.result = _p->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam)), \
                                                          LOWORD(_c.lParam), HIWORD(_c.lParam)))
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, _p->OnClose())
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, _p->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam))))
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, _p->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam))))
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, _p->OnPaint())
#define ON_WM_ERASEBKGND() \
  AFX_MSG_ENTRY(WM_ERASEBKGND, _c.result = _p->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(_c.wParam))))
#define ON_WM_SHOWWINDOW() \
  AFX_MSG_ENTRY(WM_SHOWWINDOW, _p->OnShowWindow(static_cast<BOOL>(_c.wParam), static_cast<UINT>(_c.lParam)))
#define ON_WM_LBUTTONDOWN() \
  AFX_MSG_ENTRY(WM_LBUTTONDOWN, _p->OnLButtonDown(static_cast<UINT>(_c.wParam), CPoint(_c.lParam)))
#define ON_WM_MOUSEACTIVATE()                                                                          \
  AFX_MSG_ENTRY(WM_MOUSEACTIVATE, _c.result = _p->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam)), \
                                                                  LOWORD(_c.lParam), HIWORD(_c.lParam)))
