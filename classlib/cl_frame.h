// Frame windows.
//
// Classes in this file:
//   CCreateContext  what a frame needs to make its view: view class, document, template
//   CFrameWnd       a frame holding one active view; routes commands view ->
//                   frame -> application; lays its view out inside its border space
//
// Lifetime: a frame deletes itself after its window is destroyed
// (PostNcDestroy). Its view, a child window, goes with it.
// Idle work: the library has no idle loop; whoever stands in for it sends
// WM_IDLEUPDATECMDUI (see OnIdleUpdateCmdUI) and applies m_nShowDelay.
#pragma once

#include "cl_res.h"
#include "cl_wnd.h"

class CView;
class CDocument;
class CDocTemplate;
class COleFrameHook;

struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  // CW_USEDEFAULT position and size.
  static const CRect rectDefault;
  enum IdleFlags { idleMenu = 1, idleTitle = 2, idleNotify = 4, idleLayout = 8 };

  CFrameWnd();
  ~CFrameWnd() override;

  virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                      const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCWSTR lpszMenuName = nullptr,
                      DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);
  // Create with the title of string nIDResource (its text up to the first
  // '\n') and the accelerator table nIDResource when the module has them.
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);

  virtual CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual BOOL OnCreateClient(LPCREATESTRUCTW lpcs, CCreateContext* pContext);
  // A view of pContext's class as child nID, or null.
  CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
  virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
  virtual void ActivateFrame(int nCmdShow = -1);
  virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

  // Nothing while a layout runs; clears the idle layout bits (a pending
  // notify bit makes bNotify TRUE); tells the in-place frame hook with
  // bNotify; then gives the view the client area inside m_rectBorder.
  virtual void RecalcLayout(BOOL bNotify = TRUE);
  void DelayRecalcLayout(BOOL bNotify = TRUE) { m_nIdleFlags |= idleLayout | (bNotify ? idleNotify : 0); }

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL IsFrameWnd() const override { return TRUE; }
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  void PostNcDestroy() override;

  int m_nShowDelay = -1;           // delayed ShowWindow command; -1 none
  UINT m_nIdleFlags = 0;           // IdleFlags pending for the next idle work
  BOOL m_bInRecalcLayout = FALSE;
  CRect m_rectBorder;              // border space taken by an in-place server's tools
  COleFrameHook* m_pNotifyHook = nullptr;  // the in-place frame hook on this frame, if any
  CView* m_pViewActive = nullptr;
  HACCEL m_hAccelTable = nullptr;
  CString m_strTitle;
  void (*m_lpfnCloseProc)(CFrameWnd* pFrameWnd) = nullptr;  // called first by OnClose

  // Handlers.
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnDestroy();
  void OnSize(UINT nType, int cx, int cy);
  void OnClose();
  void OnSetFocus(CWnd* pOldWnd);
  BOOL OnEraseBkgnd(CDC* pDC);
  // WM_IDLEUPDATECMDUI: pending title and layout updates, then clears m_nIdleFlags.
  LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};
