// The container's frame window.
//
// Classes in this file:
//   CMainFrame  a child window of the browser's plug-in window holding the
//               view. Its 200 ms timer stands in for the idle processing a
//               plug-in window never gets, and watches the frame's
//               visibility, the browser window's minimised and enabled
//               states, telling the server each change (command 52).
//
// Invariants: m_pFactory, once set by the factory, names the factory that
// made the frame; the frame's destructor clears the factory's pointer to it.
#pragma once

#include "classlib.h"

class CInstanceFactory;

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame();
  ~CMainFrame() override;

  int IsDestroyed() const { return m_bDestroyed; }
  void ShowProgress(int received, int total);
  void HideProgress(BOOL flag);

  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
  void RecalcLayout(BOOL bNotify = TRUE) override;

  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnTimer(UINT_PTR nIDEvent);
  void OnSize(UINT nType, int cx, int cy);
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  void OnClose();
  void OnDestroy();

  enum Timers {
    kIdleTimer = 1,       // 200 ms: idle work and the state watch
    kLayoutTimer = 2,     // 50 ms: delayed layout, armed by the client item
    kRestoreTimer = 3,    // 50 ms: hidden-frame check after a restore
  };

  int m_bDestroyed;
  int m_bLastVisible;
  int m_nLastParentState;
  int m_bLastIconic;
  CInstanceFactory* m_pFactory;

  DECLARE_MESSAGE_MAP()

 private:
  enum class Report { kDelivered, kNotDelivered, kFrameGone };
  // Command 52 through the factory; kFrameGone when this frame was destroyed
  // meanwhile (the object is deleted then).
  Report SendReport(int visible);
  void DoIdleWork();
  void WatchMinimised();
  bool WatchVisibility();
  bool WatchEnabled();
};
