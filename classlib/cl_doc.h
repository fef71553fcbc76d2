// Documents.
//
// Classes in this file:
//   CDocument  the data shown by one or more views; routes commands to
//              itself, then to its template
//
// Lifetime: with m_bAutoDelete (the default) a document deletes itself when
// its last view goes (OnChangedViewList -> OnCloseDocument). Views are not
// owned: each view removes itself when it is destroyed. The document leaves
// its template in its destructor.
// Documents of this library are never written: SaveModified asks nothing
// and answers TRUE, and OnOpenDocument only checks that the file opens.
#pragma once

#include "cl_cmdtarget.h"
#include "cl_string.h"

class CView;
class CFrameWnd;
class CDocTemplate;

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument();
  ~CDocument() override;

  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCWSTR lpszTitle);
  const CString& GetPathName() const { return m_strPathName; }
  virtual void SetPathName(LPCWSTR lpszPathName, BOOL bAddToMRU = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

  virtual POSITION GetFirstViewPosition() const { return m_viewList.GetHeadPosition(); }
  virtual CView* GetNextView(POSITION& rPosition) const;
  void AddView(CView* pView);
  virtual void RemoveView(CView* pView);
  void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);
  virtual void OnChangedViewList();
  virtual void UpdateFrameCounts();

  virtual void DeleteContents() {}
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCWSTR lpszPathName);
  // Destroys the frames of all views, empties the document and, with
  // m_bAutoDelete, deletes it.
  virtual void OnCloseDocument();
  virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
  virtual BOOL SaveModified() { return TRUE; }
  virtual void PreCloseFrame(CFrameWnd*) {}

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  CPtrList m_viewList;
  BOOL m_bModified = FALSE;
  BOOL m_bAutoDelete = TRUE;
  BOOL m_bEmbedded = FALSE;

  DECLARE_MESSAGE_MAP()
};
