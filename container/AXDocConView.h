// The container's view.
//
// Classes in this file:
//   CAXDocConView  the window in which the server's document object is active
//                  in place; while the document downloads it shows the
//                  progress bar with the animated picture above it, centred
//
// Invariants: the progress bar (child id 1) and the picture (child id 100)
// exist only from the first progress report of a stream with a known total
// length; m_pSelection is never set in this system.
#pragma once

#include "MyProgressCtrl.h"
#include "PictureEx.h"
#include "classlib.h"

class CAXDocConDoc;

class CAXDocConView : public CView {
  DECLARE_DYNCREATE(CAXDocConView)
 public:
  CAXDocConView();
  ~CAXDocConView() override;

  CAXDocConDoc* GetDocument() const;

  // Download progress: the received and total byte counts of the stream.
  void ShowProgress(int received, int total);
  // Ends the progress display when flag is non-zero.
  void HideProgress(BOOL flag);

  // Where the progress bar and the picture go in a client rectangle.
  static CRect ProgressBarRect(const CRect& client);
  static CRect PictureRect(const CRect& client);

  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL IsSelected(const CObject* pDocItem) const override;
  void OnInitialUpdate() override;
  void OnDraw(CDC* pDC) override;
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;

  int OnCreate(LPCREATESTRUCTW lpCreateStruct);
  void OnDestroy();
  void OnSetFocus(CWnd* pOldWnd);
  void OnSize(UINT nType, int cx, int cy);

  COleClientItem* m_pSelection;
  CMyProgressCtrl m_progress;
  CPictureEx m_picture;

  enum { kProgressId = 1, kPictureId = 100, kPictureResource = 151 };

  DECLARE_MESSAGE_MAP()

 private:
  void PlaceProgressBar(const CRect& client);
  void PlacePicture(const CRect& client);
};
