/*
 * Keeps a document and its views linked both ways and ends the document when its last view goes.
 * AddView and RemoveView change the list and the view's back pointer together, then call
 * OnChangedViewList, which either closes the document or marks the frames' titles for refresh.
 * With m_bAutoDelete set, closing deletes the object, so callers of RemoveView or OnCloseDocument
 * must not assume it survives.
 */
#include "cl_doc.h"

#include "cl_doctempl.h"
#include "cl_frame.h"
#include "cl_view.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views still holding this document must not reach it any more.
  POSITION pos = m_viewList.GetHeadPosition();
  while (pos != nullptr) static_cast<CView*>(m_viewList.GetNext(pos))->m_pDocument = nullptr;
  m_viewList.RemoveAll();
  if (m_pDocTemplate != nullptr) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCWSTR lpszTitle) {
  m_strTitle = lpszTitle;
  UpdateFrameCounts();
}

void CDocument::SetPathName(LPCWSTR lpszPathName, BOOL) {
  wchar_t full[MAX_PATH];
  DWORD n = lpszPathName ? ::GetFullPathNameW(lpszPathName, MAX_PATH, full, nullptr) : 0;
  m_strPathName = (n > 0 && n < MAX_PATH) ? full : lpszPathName;
  // For C:\a\b.txt the last backslash is at 4, so the title is b.txt; without a backslash the
  // search gives -1 and the whole name is used.
  CString title = m_strPathName.Mid(m_strPathName.ReverseFind(L'\\') + 1);
  SetTitle(title);
}

CView* CDocument::GetNextView(POSITION& rPosition) const {
  return static_cast<CView*>(m_viewList.GetNext(rPosition));
}

void CDocument::AddView(CView* pView) {
  if (pView == nullptr || m_viewList.Find(pView) != nullptr) return;
  m_viewList.AddTail(pView);
  pView->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* pView) {
  POSITION pos = m_viewList.Find(pView);
  if (pos == nullptr) return;
  m_viewList.RemoveAt(pos);
  pView->m_pDocument = nullptr;
  // Must stay last: when the final view leaves, this call can delete the document.
  OnChangedViewList();
}

void CDocument::OnChangedViewList() {
  if (m_viewList.IsEmpty() && m_bAutoDelete) {
    OnCloseDocument();
    return;
  }
  UpdateFrameCounts();
}

void CDocument::UpdateFrameCounts() {
  POSITION pos = m_viewList.GetHeadPosition();
  while (pos != nullptr) {
    CView* view = static_cast<CView*>(m_viewList.GetNext(pos));
    CFrameWnd* frame = view->GetParentFrame();
    if (frame != nullptr && frame->m_hWnd != nullptr) frame->m_nIdleFlags |= CFrameWnd::idleTitle;
  }
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
  POSITION pos = m_viewList.GetHeadPosition();
  while (pos != nullptr) {
    CView* view = static_cast<CView*>(m_viewList.GetNext(pos));
    if (view != pSender) view->OnUpdate(pSender, lHint, pHint);
  }
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCWSTR lpszPathName) {
  // The open is a probe made before the contents are dropped, so a missing or locked file leaves
  // the current document as it was.
  HANDLE file = ::CreateFileW(lpszPathName ? lpszPathName : L"", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  ::CloseHandle(file);
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Closing the frames removes the views; the document must outlive that.
  BOOL bAutoDelete = m_bAutoDelete;
  // Cleared so that the last RemoveView does not enter this method again and delete the object in
  // mid-loop.
  m_bAutoDelete = FALSE;
  while (!m_viewList.IsEmpty()) {
    // Taken from the head afresh each pass, since destroying one frame can remove several views
    // and would invalidate a saved position.
    CView* view = static_cast<CView*>(m_viewList.GetHead());
    CFrameWnd* frame = view->GetParentFrame();
    if (frame != nullptr) {
      PreCloseFrame(frame);
      frame->DestroyWindow();
    } else if (view->m_hWnd != nullptr) {
      view->DestroyWindow();
    }
    if (!m_viewList.IsEmpty() && m_viewList.GetHead() == view) RemoveView(view);  // a view without a window
  }
  m_bAutoDelete = bAutoDelete;
  DeleteContents();
  if (m_bAutoDelete) delete this;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame) {
  POSITION pos = m_viewList.GetHeadPosition();
  while (pos != nullptr) {
    CView* view = static_cast<CView*>(m_viewList.GetNext(pos));
    // With views in frames A and B, closing A passes without a save check; once B is the only
    // frame left, SaveModified decides.
    if (view->GetParentFrame() != pFrame) return TRUE;  // another frame keeps the document
  }
  return SaveModified();
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocTemplate != nullptr && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
