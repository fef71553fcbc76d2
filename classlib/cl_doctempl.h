// Document templates.
//
// Classes in this file:
//   CDocTemplate        makes documents, frames and views of three runtime classes
//   CSingleDocTemplate  a template with at most one document at a time
//
// Ownership: a template does not own its documents or frames; a document
// leaves its template when it is deleted. The frame made for a new document
// becomes the thread's main window only when none exists yet and
// CanFrameBecomeMainWnd allows it.
// An open that fails destroys the frame the same call made, never one that
// existed before.
// Failures show the library's prompt AFX_IDP_FAILED_TO_CREATE_DOC through
// AfxMessageBox (the sink in tests) and give null.
#pragma once

#include "cl_cmdtarget.h"
#include "cl_string.h"

class CDocument;
class CFrameWnd;

class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
 protected:
  CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);

 public:
  ~CDocTemplate() override;

  virtual POSITION GetFirstDocPosition() const = 0;
  virtual CDocument* GetNextDoc(POSITION& rPos) const = 0;
  virtual void AddDocument(CDocument* pDoc);
  virtual void RemoveDocument(CDocument* pDoc);

  // A new document of the document class, added to this template; null on failure.
  virtual CDocument* CreateNewDocument();
  // A new frame of the frame class made with LoadFrame and a creation context
  // for pDoc (which makes the view); null on failure.
  virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
  virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
  virtual CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
  // The title "Untitled", or the document name of string nIDResource
  // ("window\ndocument\n...") when the module has it.
  virtual void SetDefaultTitle(CDocument* pDocument);

  UINT m_nIDResource;
  CRuntimeClass* m_pDocClass;
  CRuntimeClass* m_pFrameClass;
  CRuntimeClass* m_pViewClass;
};

class CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)
 public:
  CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                     CRuntimeClass* pViewClass);
  ~CSingleDocTemplate() override;

  void AddDocument(CDocument* pDoc) override;
  void RemoveDocument(CDocument* pDoc) override;
  POSITION GetFirstDocPosition() const override;
  CDocument* GetNextDoc(POSITION& rPos) const override;
  CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;

  CDocument* m_pOnlyDoc = nullptr;

 protected:
  // The two choices of OpenDocumentFile a derived template may change:
  // whether the frame it made for a new document becomes the thread's main
  // window when there is none yet (TRUE here), and whether the document already held is shown
  // again in the thread's main window, when that is a frame (TRUE here;
  // FALSE, or no such window, makes a new frame for it).
  virtual BOOL CanFrameBecomeMainWnd(CFrameWnd* pFrame);
  virtual BOOL ReuseMainWndFrame();
};
