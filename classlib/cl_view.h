// Views.
//
// Classes in this file:
//   CPrintInfo  the state of one print request
//   CView       a child window of a frame that shows a document; routes
//               commands to itself, then to its document
//
// Lifetime: a view made by its frame joins the creation context's document
// in WM_CREATE, leaves it in its destructor and deletes itself after its
// window is destroyed (PostNcDestroy).
// Printing: this library offers no printer selection and no printer device
// context, so DoPreparePrinting has nothing to ask and answers TRUE; the
// print command prints only through a document object that prints itself,
// when the view's preparation marks the print information m_bDocObject (see
// COleDocObjectItem::OnPreparePrinting).
#pragma once

#include "cl_frame.h"
#include "cl_res.h"
#include "cl_wnd.h"

class CDocument;

struct CPrintInfo {
  BOOL m_bDocObject = FALSE;  // the document object prints itself
  BOOL m_bPreview = FALSE;
  BOOL m_bDirect = FALSE;
  UINT m_nCurPage = 1;
  DWORD m_dwFlags = 0;
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 protected:
  CView();

 public:
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  virtual BOOL IsSelected(const CObject* pDocItem) const;
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
  virtual void OnDraw(CDC* pDC) = 0;
  virtual void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr);
  virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
  virtual void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo);
  virtual void OnPrint(CDC* pDC, CPrintInfo* pInfo);
  virtual void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo);
  BOOL DoPreparePrinting(CPrintInfo* pInfo);

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  void PostNcDestroy() override;

  // Handlers.
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnDestroy();
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  // Print commands: prepare, then let a self-printing document object print.
  void OnFilePrint();
  void OnFilePrintPreview();

  CDocument* m_pDocument = nullptr;

  DECLARE_MESSAGE_MAP()
};
