#include "MainFrame.h"

#include "AXDocConView.h"
#include "InstanceFactory.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_WM_SETCURSOR()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
const UINT kIdlePeriodMs = 200;
const UINT kRestoreCheckMs = 50;
}  // namespace

CMainFrame::CMainFrame()
    : m_bDestroyed(0), m_bLastVisible(0), m_nLastParentState(0), m_bLastIconic(0),
      m_pFactory(nullptr) {}

CMainFrame::~CMainFrame() {
  if (m_pFactory != nullptr) m_pFactory->m_pFrame = nullptr;
}

void CMainFrame::ShowProgress(int received, int total) {
  if (auto* view = DYNAMIC_DOWNCAST(CAXDocConView, GetActiveView()))
    view->ShowProgress(received, total);
}

void CMainFrame::HideProgress(BOOL flag) {
  if (auto* view = DYNAMIC_DOWNCAST(CAXDocConView, GetActiveView())) view->HideProgress(flag);
}

int CMainFrame::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  SetTimer(kIdleTimer, kIdlePeriodMs, nullptr);
  m_bLastVisible = 0;
  m_nLastParentState = 0;
  return 0;
}

void CMainFrame::OnDestroy() {
  m_bDestroyed = 1;
  CFrameWnd::OnDestroy();
}

void CMainFrame::OnSize(UINT nType, int cx, int cy) { CFrameWnd::OnSize(nType, cx, cy); }

BOOL CMainFrame::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
  return CFrameWnd::OnSetCursor(pWnd, nHitTest, message);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
  if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_GLOBALCLASS);
  cs.hMenu = nullptr;
  if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
  return TRUE;
}

BOOL CMainFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                           CCreateContext* pContext) {
  return CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext) ? TRUE : FALSE;
}

void CMainFrame::RecalcLayout(BOOL bNotify) { CFrameWnd::RecalcLayout(bNotify); }

void CMainFrame::OnClose() {
  // A close that arrives while the container waits in a call to the server
  // is carried out when that call has returned.
  if (m_pFactory != nullptr && m_pFactory->IsInOutgoingCall()) {
    m_pFactory->DestroyFrame();
    return;
  }
  CFrameWnd::OnClose();
}

void CMainFrame::OnTimer(UINT_PTR nIDEvent) {
  switch (nIDEvent) {
    case kIdleTimer:
      DoIdleWork();
      WatchMinimised();
      // A destruction asked for while a report was being sent ends the
      // frame when the send returns: then nothing of it may be touched.
      if (!WatchVisibility() || !WatchEnabled()) return;
      break;
    case kLayoutTimer:
      m_nIdleFlags |= idleLayout;
      KillTimer(kLayoutTimer);
      break;
    case kRestoreTimer:
      if (!IsWindowVisible() && SendReport(0) == Report::kFrameGone) return;
      KillTimer(kRestoreTimer);
      break;
    default:
      break;
  }
  Default();
}

CMainFrame::Report CMainFrame::SendReport(int visible) {
  if (m_pFactory == nullptr) return Report::kNotDelivered;
  const HWND self = m_hWnd;
  BOOL delivered = m_pFactory->SendVisibility(visible);
  if (!::IsWindow(self)) return Report::kFrameGone;
  return delivered ? Report::kDelivered : Report::kNotDelivered;
}

// What the class library's idle processing would do for this frame.
void CMainFrame::DoIdleWork() {
  if (m_hWnd == nullptr) return;
  if (m_nShowDelay == SW_HIDE) ShowWindow(m_nShowDelay);
  if (IsWindowVisible() || m_nShowDelay >= 0) {
    AfxCallWndProc(this, m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  }
  if (m_nShowDelay > SW_HIDE) ShowWindow(m_nShowDelay);
  m_nShowDelay = -1;
  // The temporary wrappers go as at the library's idle time, once the
  // outermost message being handled has ended.
  AfxLockTempMaps();
  AfxUnlockTempMaps(TRUE);
}

void CMainFrame::WatchMinimised() {
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) return;
  HWND outermost = parent;
  for (HWND up = ::GetParent(outermost); up != nullptr; up = ::GetParent(up)) outermost = up;
  BOOL iconic = ::IsIconic(outermost);
  if (!iconic && m_bLastIconic) SetTimer(kRestoreTimer, kRestoreCheckMs, nullptr);
  m_bLastIconic = iconic;
}

// The watches keep their last state when the report could not reach a
// server, so the server learns the state once it can. Each answers false
// when the frame went away during the report.
bool CMainFrame::WatchVisibility() {
  BOOL visible = IsWindowVisible() ? 1 : 0;
  if (visible == m_bLastVisible) return true;
  Report report = SendReport(visible);
  if (report == Report::kFrameGone) return false;
  if (report == Report::kDelivered) m_bLastVisible = visible;
  return true;
}

bool CMainFrame::WatchEnabled() {
  HWND plugin = ::GetParent(m_hWnd);
  HWND holder = plugin ? ::GetParent(plugin) : nullptr;
  if (holder == nullptr) return true;
  int enabled = ::IsWindowEnabled(holder) ? 1 : 0;
  if (enabled == m_nLastParentState) return true;
  Report report = SendReport(enabled);
  if (report == Report::kFrameGone) return false;
  if (report == Report::kDelivered) m_nLastParentState = enabled;
  return true;
}
