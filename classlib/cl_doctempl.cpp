/*
 * Builds a linked document, frame and view from three runtime classes and a resource id, and opens
 * or reopens the one document of a single-document template. OpenDocumentFile drives the rest: it
 * takes the held document or a new one, finds or loads a frame, fills the document and updates the
 * frame last. The link between template and document has two ends, m_pDocTemplate in the document
 * and m_pOnlyDoc here, so AddDocument and RemoveDocument must handle both.
 */
#include "cl_doctempl.h"

#include "cl_app.h"
#include "cl_doc.h"
#include "cl_frame.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::AddDocument(CDocument* pDoc) {
  if (pDoc != nullptr) pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
  // A document that has since joined another template keeps its link to that one.
  if (pDoc != nullptr && pDoc->m_pDocTemplate == this) pDoc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
  CDocument* pDocument = AfxCreateObjectOf<CDocument>(m_pDocClass);
  if (pDocument == nullptr) return nullptr;
  // The call is virtual: in a CSingleDocTemplate it also fills m_pOnlyDoc, which sends the next
  // OpenDocumentFile down the reuse path.
  AddDocument(pDocument);
  return pDocument;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
  CCreateContext context;
  context.m_pCurrentFrame = pOther;
  context.m_pCurrentDoc = pDoc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CFrameWnd* pFrame = AfxCreateObjectOf<CFrameWnd>(m_pFrameClass);
  if (pFrame == nullptr) return nullptr;
  // A frame that fails to load has deleted itself.
  if (!pFrame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) return nullptr;
  return pFrame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
  if (pFrame != nullptr) pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

void CDocTemplate::SetDefaultTitle(CDocument* pDocument) {
  CString strings;
  CString title = L"Untitled";
  if (strings.LoadString(m_nIDResource)) {
    // For "Main\nReport\nRpt", first is 4 and second is 11, so Mid(5, 6) gives "Report". Without a
    // second break the rest of the string is the name; without any break, or with an empty name,
    // "Untitled" stays.
    int first = strings.Find(L'\n');
    if (first >= 0) {
      int second = strings.Find(L'\n', first + 1);
      CString name = second >= 0 ? strings.Mid(first + 1, second - first - 1) : strings.Mid(first + 1);
      if (!name.IsEmpty()) title = name;
    }
  }
  pDocument->SetTitle(title);
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                       CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The document may outlive the template, so its back pointer is cleared here rather than left
  // dangling.
  if (m_pOnlyDoc != nullptr && m_pOnlyDoc->m_pDocTemplate == this) m_pOnlyDoc->m_pDocTemplate = nullptr;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
  CDocTemplate::AddDocument(pDoc);
  m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
  CDocTemplate::RemoveDocument(pDoc);
  if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const {
  // The position is only a non-null token made from the member's address; GetNextDoc tests it for
  // null and does not read through it.
  return m_pOnlyDoc ? reinterpret_cast<POSITION>(const_cast<CDocument**>(&m_pOnlyDoc)) : nullptr;
}

CDocument* CSingleDocTemplate::GetNextDoc(POSITION& rPos) const {
  CDocument* doc = rPos ? m_pOnlyDoc : nullptr;
  rPos = nullptr;
  return doc;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* pDocument = nullptr;
  CFrameWnd* pFrame = nullptr;
  BOOL bCreated = FALSE;
  if (m_pOnlyDoc != nullptr) {
    pDocument = m_pOnlyDoc;
    // Asked before anything is touched, so a refusal leaves the document, its frame and its path
    // as they were.
    if (!pDocument->SaveModified()) return nullptr;
    if (ReuseMainWndFrame())
      pFrame = static_cast<CFrameWnd*>(AfxDynamicDownCast(RUNTIME_CLASS(CFrameWnd), AfxGetMainWnd()));
  } else {
    pDocument = CreateNewDocument();
    bCreated = TRUE;
  }
  if (pDocument == nullptr) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return nullptr;
  }
  BOOL bNewFrame = FALSE;
  if (pFrame == nullptr) {
    BOOL bAutoDelete = pDocument->m_bAutoDelete;
    pDocument->m_bAutoDelete = FALSE;  // a failing frame must not take the document with it
    pFrame = CreateNewFrame(pDocument, nullptr);
    pDocument->m_bAutoDelete = bAutoDelete;
    if (pFrame == nullptr) {
      AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
      // Only a document made by this call is deleted; one already held stays with the template.
      // Auto-delete was off while the frame was being made, so losing a view there has not already
      // freed the document.
      if (bCreated) delete pDocument;
      return nullptr;
    }
    bNewFrame = TRUE;
  }
  // A failed open destroys the frame this call made (and with it the views
  // and, by its auto-delete rule, the document); a frame that was there
  // before stays with its document.
  if (lpszPathName == nullptr) {
    // The default title goes in first, so that an OnNewDocument override can still replace it.
    SetDefaultTitle(pDocument);
    if (!bMakeVisible) pDocument->m_bEmbedded = TRUE;
    if (!pDocument->OnNewDocument()) {
      if (bNewFrame) pFrame->DestroyWindow();
      return nullptr;
    }
  } else {
    CWaitCursor wait;
    BOOL bWasModified = pDocument->IsModified();
    // Clearing the flag turns it into a probe for a failed open. If it is still clear afterwards,
    // the old contents count as untouched and the old flag is put back; if OnOpenDocument set it,
    // the contents count as altered and the document restarts as a new untitled one.
    pDocument->SetModifiedFlag(FALSE);
    if (!pDocument->OnOpenDocument(lpszPathName)) {
      if (bNewFrame) {
        pFrame->DestroyWindow();
      } else if (!pDocument->IsModified()) {
        pDocument->SetModifiedFlag(bWasModified);
      } else {
        SetDefaultTitle(pDocument);
        pDocument->OnNewDocument();
      }
      return nullptr;
    }
    // The path is stored only after a successful open, so a failure in a reused frame does not
    // give the document the new name.
    pDocument->SetPathName(lpszPathName, TRUE);
  }
  // This comes before the initial update, so code that runs during the update can already find the
  // main window.
  if (bCreated && AfxGetMainWnd() == nullptr && CanFrameBecomeMainWnd(pFrame)) AfxSetMainWnd(pFrame);
  InitialUpdateFrame(pFrame, pDocument, bMakeVisible);
  return pDocument;
}

BOOL CSingleDocTemplate::CanFrameBecomeMainWnd(CFrameWnd*) { return TRUE; }

BOOL CSingleDocTemplate::ReuseMainWndFrame() { return TRUE; }
