/*
 * Keeps a container document's list of embedded items and ties their lifetime to the document.
 * AddItem and RemoveItem change the list and the item's back pointer together, and an item's
 * destructor calls RemoveItem, so an item deleted on its own leaves no stale entry. OnNewDocument
 * adds the temporary root storage when compound files are enabled.
 */
#include "cl_oledoc.h"

#include "cl_olecli.h"
#include "cl_view.h"

IMPLEMENT_DYNAMIC(CDocItem, CCmdTarget)
IMPLEMENT_DYNAMIC(COleDocument, CDocument)

CDocItem::~CDocItem() {
  if (m_pDocument != nullptr) m_pDocument->RemoveItem(this);
}

COleDocument::COleDocument() = default;

COleDocument::~COleDocument() {
  // The items go before the root storage, because their own storages may be sub-storages of it.
  // Called from a destructor, this runs COleDocument's version even when a derived class overrides
  // it.
  DeleteContents();
  if (m_lpRootStg != nullptr) m_lpRootStg->Release();
  m_lpRootStg = nullptr;
}

CDocItem* COleDocument::GetNextItem(POSITION& rPosition) const {
  return static_cast<CDocItem*>(m_docItemList.GetNext(rPosition));
}

COleClientItem* COleDocument::GetNextClientItem(POSITION& rPosition) const {
  while (rPosition != nullptr) {
    CDocItem* item = GetNextItem(rPosition);
    if (item->IsKindOf(RUNTIME_CLASS(COleClientItem))) return static_cast<COleClientItem*>(item);
  }
  return nullptr;
}

void COleDocument::AddItem(CDocItem* pItem) {
  // A second add is ignored, so an item is listed once and the single RemoveAt in RemoveItem is
  // enough.
  if (pItem == nullptr || m_docItemList.Find(pItem) != nullptr) return;
  m_docItemList.AddTail(pItem);
  pItem->m_pDocument = this;
}

void COleDocument::RemoveItem(CDocItem* pItem) {
  POSITION pos = m_docItemList.Find(pItem);
  if (pos != nullptr) m_docItemList.RemoveAt(pos);
  if (pItem != nullptr && pItem->m_pDocument == this) pItem->m_pDocument = nullptr;
}

COleClientItem* COleDocument::GetInPlaceActiveItem(CWnd* pWnd) {
  POSITION pos = GetStartPosition();
  while (pos != nullptr) {
    COleClientItem* item = GetNextClientItem(pos);
    // The item is null when only other kinds of items were left after pos.
    if (item == nullptr || !item->IsInPlaceActive() || item->m_pView == nullptr) continue;
    if (pWnd == nullptr || item->m_pView == pWnd ||
        static_cast<CWnd*>(item->m_pView->GetParentFrame()) == pWnd)
      return item;
  }
  return nullptr;
}

BOOL COleDocument::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  if (m_bCompoundFile && m_lpRootStg == nullptr) {
    HRESULT hr = ::StgCreateDocfile(nullptr,
                                    STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_DELETEONRELEASE,
                                    0, &m_lpRootStg);
    if (FAILED(hr)) {
      m_lpRootStg = nullptr;
      return FALSE;
    }
  }
  return TRUE;
}

void COleDocument::DeleteContents() {
  while (!m_docItemList.IsEmpty()) {
    CDocItem* item = static_cast<CDocItem*>(m_docItemList.GetHead());
    if (item->IsKindOf(RUNTIME_CLASS(COleClientItem))) {
      static_cast<COleClientItem*>(item)->Delete(TRUE);
    } else {
      RemoveItem(item);
      delete item;
    }
    // Deleting normally unlinks the item. One that is still at the head is removed here, or the
    // loop would never end. The pointer is only compared first, since the item may already be
    // gone.
    if (!m_docItemList.IsEmpty() && m_docItemList.GetHead() == item) RemoveItem(item);
  }
}

void COleDocument::RemoveView(CView* pView) {
  // Items shown in the view lose it with the view.
  POSITION pos = GetStartPosition();
  while (pos != nullptr) {
    COleClientItem* item = GetNextClientItem(pos);
    if (item != nullptr && item->m_pView == pView) item->m_pView = nullptr;
  }
  CDocument::RemoveView(pView);
}

void COleDocument::OnUpdatePasteMenu(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void COleDocument::OnUpdatePasteLinkMenu(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void COleDocument::OnUpdateObjectVerbMenu(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void COleDocument::OnUpdateEditLinksMenu(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void COleDocument::OnEditConvert() {}
void COleDocument::OnEditLinks() {}
