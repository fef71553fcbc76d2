/*
 * Implements a frame window that hosts one active view, from creation through layout and command
 * routing to closing. LoadFrame calls Create, and during window creation OnCreate hands the
 * creation context to OnCreateClient to build the view before the first layout. The active view
 * pointer is shared by focus, erasing, title and command handling, and OnDestroy clears it. Layout
 * and title work can be postponed as bits in m_nIdleFlags, which OnIdleUpdateCmdUI works off.
 * Frames must be allocated with new, because PostNcDestroy deletes them.
 */
#include "cl_frame.h"

#include "cl_app.h"
#include "cl_doc.h"
#include "cl_oleframe.h"
#include "cl_view.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_SETFOCUS()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // The hook may outlive the frame, so its back pointer is cleared rather than left dangling.
  if (m_pNotifyHook != nullptr) m_pNotifyHook->m_pFrameWnd = nullptr;
  if (AfxGetMainWnd() == this) AfxSetMainWnd(nullptr);
}

BOOL CFrameWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCWSTR lpszMenuName, DWORD dwExStyle, CCreateContext* pContext) {
  m_strTitle = lpszWindowName;
  // The menu stays ours until a window takes it. Once CreateEx succeeds Windows destroys it with
  // the window; on failure it has to be destroyed here.
  HMENU hMenu = nullptr;
  if (lpszMenuName != nullptr) hMenu = ::LoadMenuW(AfxGetResourceHandle(), lpszMenuName);
  // CreateEx needs the width and height: the default rectangle keeps CW_USEDEFAULT.
  int width = static_cast<int>(static_cast<unsigned>(rect.right) - static_cast<unsigned>(rect.left));
  // Unsigned subtraction wraps instead of overflowing: for rectDefault, 0 - 0x80000000 gives
  // 0x80000000 again, which is CW_USEDEFAULT.
  int height = static_cast<int>(static_cast<unsigned>(rect.bottom) - static_cast<unsigned>(rect.top));
  if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, width, height,
                pParentWnd->GetSafeHwnd(), hMenu, pContext)) {
    if (hMenu != nullptr) ::DestroyMenu(hMenu);
    return FALSE;
  }
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
  CString title;
  if (title.LoadString(nIDResource)) {
    // A resource string "Editor\nDoc" gives the title "Editor". Without a string resource the
    // title stays empty and the frame is still created.
    int newline = title.Find(L'\n');
    if (newline >= 0) title = title.Left(newline);
  }
  if (!Create(nullptr, title, dwDefaultStyle, rectDefault, pParentWnd, nullptr, 0, pContext)) return FALSE;
  // A missing accelerator table leaves m_hAccelTable null and does not fail the load.
  m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
  return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  // The background is a system colour index plus one, the form a window class accepts in place of
  // a brush handle.
  if (cs.lpszClass == nullptr)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                       ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)),
                                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  // Makes the document title come first by default; OnUpdateFrameTitle reads this bit.
  if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
  return TRUE;
}

void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  // Stored before the focus moves, because SetFocus sends messages at once and their handlers must
  // already see the new view.
  m_pViewActive = pViewNew;
  if (bNotify && pViewNew != nullptr && pViewNew->m_hWnd != nullptr && ::IsWindowVisible(m_hWnd))
    ::SetFocus(pViewNew->m_hWnd);
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

// Returning -1 makes Windows abandon the creation, so Create then returns FALSE. The layout comes
// last because it needs the view to exist.
int CFrameWnd::OnCreate(LPCREATESTRUCTW lpcs) {
  if (CWnd::OnCreate(lpcs) == -1) return -1;
  auto* pContext = static_cast<CCreateContext*>(lpcs->lpCreateParams);
  if (!OnCreateClient(lpcs, pContext)) return -1;
  RecalcLayout();
  return 0;
}

// No context or no view class counts as success and gives a frame without a view; only a view that
// was asked for and could not be made fails.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCTW, CCreateContext* pContext) {
  if (pContext != nullptr && pContext->m_pNewViewClass != nullptr) {
    if (CreateView(pContext, AFX_IDW_PANE_FIRST) == nullptr) return FALSE;
  }
  return TRUE;
}

// The view is created with an empty rectangle and gets its real size from the RecalcLayout that
// ends OnCreate.
CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
  if (pContext == nullptr || pContext->m_pNewViewClass == nullptr) return nullptr;
  CWnd* pView = AfxCreateObjectOf<CWnd>(pContext->m_pNewViewClass);
  if (pView == nullptr) return nullptr;
  // On failure the view has already deleted itself (PostNcDestroy).
  if (!pView->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, nID, pContext)) return nullptr;
  return pView;
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
  CView* pView = GetActiveView();
  if (pView == nullptr) {
    // With no active view chosen yet, the child with the first pane id is adopted, but only after
    // the runtime class check that makes the cast valid.
    CWnd* pane = GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE);
    if (pane != nullptr && pane->IsKindOf(RUNTIME_CLASS(CView))) {
      pView = static_cast<CView*>(pane);
      // FALSE leaves the focus alone, since the frame may still be hidden.
      SetActiveView(pView, FALSE);
    }
  }
  if (bMakeVisible) {
    // Views get their initial update before the frame is shown, so they can prepare their content
    // first.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    ActivateFrame(-1);
  }
  if (pDoc != nullptr) pDoc->UpdateFrameCounts();
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  // -1 means choose by state: hidden becomes SW_SHOWNORMAL and minimised SW_RESTORE. Otherwise it
  // stays -1 and ShowWindow is skipped, so a maximised frame stays maximised.
  if (nCmdShow == -1) {
    if (!IsWindowVisible()) nCmdShow = SW_SHOWNORMAL;
    else if (IsIconic()) nCmdShow = SW_RESTORE;
  }
  if (nCmdShow != -1) ShowWindow(nCmdShow);
  if (::GetParent(m_hWnd) == nullptr) BringWindowToTop();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  if (!(GetStyle() & FWS_ADDTOTITLE)) return;
  CDocument* pDoc = GetActiveDocument();
  CString title = m_strTitle;
  if (bAddToTitle && pDoc != nullptr && !pDoc->GetTitle().IsEmpty()) {
    // With frame title "Editor" and document "Report", the prefix style gives "Report - Editor",
    // otherwise "Editor - Report".
    if (GetStyle() & FWS_PREFIXTITLE)
      title = m_strTitle.IsEmpty() ? pDoc->GetTitle() : pDoc->GetTitle() + L" - " + m_strTitle;
    else
      title = m_strTitle.IsEmpty() ? pDoc->GetTitle() : m_strTitle + L" - " + pDoc->GetTitle();
  }
  CString current;
  GetWindowText(current);
  // Setting an unchanged title would only redraw the caption.
  if (current != title) SetWindowText(title);
}

void CFrameWnd::RecalcLayout(BOOL bNotify) {
  // Moving child windows can lead back here; the flag ends such nested calls.
  if (m_bInRecalcLayout) return;
  m_bInRecalcLayout = TRUE;
  // Must be read before the next statement clears the bit.
  if (m_nIdleFlags & idleNotify) bNotify = TRUE;
  m_nIdleFlags &= ~(idleLayout | idleNotify);
  // The hook runs before the repositioning, so a change it makes to m_rectBorder counts in this
  // same pass.
  if (bNotify && m_pNotifyHook != nullptr) m_pNotifyHook->OnRecalcLayout();
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
  m_bInRecalcLayout = FALSE;
}

// The first TRUE ends the search, so a view's handler hides one for the same command in the frame
// or application.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  CView* pView = GetActiveView();
  if (pView != nullptr && pView->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* pApp = AfxGetApp();
  return pApp != nullptr && pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::OnDestroy() {
  // A parent gets WM_DESTROY before its children, so the pointer is dropped while the view still
  // exists.
  m_pViewActive = nullptr;
  CWnd::OnDestroy();
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  // A minimised frame has no useful client area to lay out.
  if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnClose() {
  if (m_lpfnCloseProc != nullptr) m_lpfnCloseProc(this);
  CDocument* pDocument = GetActiveDocument();
  // The document can veto the close; nothing has been torn down yet.
  if (pDocument != nullptr && !pDocument->CanCloseFrame(this)) return;
  if (AfxGetMainWnd() == this) {
    AfxSetMainWnd(nullptr);
    // In a DLL the message loop belongs to the host, so only an executable's main frame ends it.
    if (!AfxGetModuleState()->m_bDLL) ::PostQuitMessage(0);
  }
  if (pDocument != nullptr && pDocument->m_bAutoDelete) {
    bool otherFrame = false;
    POSITION pos = pDocument->GetFirstViewPosition();
    while (pos != nullptr) {
      CView* view = pDocument->GetNextView(pos);
      // One view in another frame is enough to keep the document open; then only this frame is
      // destroyed.
      if (view->GetParentFrame() != this) {
        otherFrame = true;
        break;
      }
    }
    if (!otherFrame) {
      // The frame object may be gone after this call, so return without touching a member.
      pDocument->OnCloseDocument();  // destroys this frame
      return;
    }
    pDocument->PreCloseFrame(this);
  }
  DestroyWindow();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
  if (m_pViewActive != nullptr && m_pViewActive->m_hWnd != nullptr) ::SetFocus(m_pViewActive->m_hWnd);
  else CWnd::OnSetFocus(pOldWnd);
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* pDC) {
  // The view covers the client area: erasing under it only flickers.
  if (m_pViewActive != nullptr) return TRUE;
  return CWnd::OnEraseBkgnd(pDC);
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  if (m_nIdleFlags & idleTitle) OnUpdateFrameTitle(TRUE);
  if (m_nIdleFlags & idleLayout) {
    // The argument is evaluated before RecalcLayout clears the layout bits.
    RecalcLayout((m_nIdleFlags & idleNotify) != 0);
    UpdateWindow();
  }
  m_nIdleFlags = 0;
  return 0;
}
