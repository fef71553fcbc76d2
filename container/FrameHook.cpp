/*
 * Answers the OLE commands a document server sends to its in-place frame. Exec first rejects a
 * stale hook, then offers the command to the active item, and only an OLECMDERR_E_NOTSUPPORTED
 * answer passes it on to HandleRequest, which calls the item's factory. QueryStatus asks the item
 * alone and makes no stale check.
 */
#include "FrameHook.h"

#include "CntrItem.h"
#include "InstanceFactory.h"

BEGIN_INTERFACE_MAP(CAXDocContFrameHook, COleFrameHook)
  INTERFACE_PART(CAXDocContFrameHook, IID_IOleCommandTarget, OleCommandTarget)
END_INTERFACE_MAP()

CAXDocContFrameHook::CAXDocContFrameHook(CFrameWnd* pFrameWnd, COleClientItem* pItem)
    : COleFrameHook(pFrameWnd, pItem) {}

CAXDocContFrameHook::~CAXDocContFrameHook() = default;

bool CAXDocContFrameHook::IsStale() const {
  COleClientItem* item = m_pActiveItem;
  if (item == nullptr) return true;
  auto* ours = DYNAMIC_DOWNCAST(CAXDocConCntrItem, item);
  // An item of another class, or one without a factory, has nothing to be compared with and counts
  // as current; HandleRequest then answers for it without a factory.
  if (ours == nullptr || ours->m_pFactory == nullptr) return false;
  // The factory must still name this item as its current one, and the item must hold this hook in
  // either m_pInPlaceFrame or m_pInPlaceDoc; one of the two is enough.
  return ours->m_pFactory->m_pItem != ours || ours->GetDocument() == nullptr ||
         !ours->IsInPlaceActive() ||
         (ours->m_pInPlaceFrame != this && ours->m_pInPlaceDoc != this);
}

HRESULT CAXDocContFrameHook::HandleRequest(DWORD nCmdID, VARIANT* pvaIn, VARIANT* pvaOut) {
  auto* item = DYNAMIC_DOWNCAST(CAXDocConCntrItem, m_pActiveItem);
  CInstanceFactory* factory = item ? item->m_pFactory : nullptr;
  switch (nCmdID) {
    case kPostMessage:
      // Without a factory a message is dropped with S_OK, while the two requests below report
      // E_FAIL.
      return factory ? factory->PostMessageToHtml(pvaIn) : S_OK;
    case kSubmitForm:
      // This is the address of the local parameter, so a different pointer stored through it stays
      // within this call.
      return factory ? factory->PostMessageToHtmlSubmit(pvaIn, &pvaOut) : E_FAIL;
    case kOpenUrl:
      return factory ? factory->PostMessageToHtmlOpenUrl(pvaIn) : E_FAIL;
    default:
      return OLECMDERR_E_NOTSUPPORTED;
  }
}

IMPLEMENT_INTERFACE_PART_IUNKNOWN(CAXDocContFrameHook, OleCommandTarget)

STDMETHODIMP CAXDocContFrameHook::XOleCommandTarget::QueryStatus(const GUID* pguidCmdGroup,
                                                                ULONG cCmds, OLECMD prgCmds[],
                                                                OLECMDTEXT* pCmdText) {
  METHOD_PROLOGUE(CAXDocContFrameHook, OleCommandTarget)
  HRESULT hr = OLECMDERR_E_UNKNOWNGROUP;
  AFX_COM_BEGIN
    if (auto* item = DYNAMIC_DOWNCAST(COleDocObjectItem, pThis->m_pActiveItem))
      hr = item->QueryOleCommandStatus(pguidCmdGroup, cCmds, prgCmds, pCmdText);
  AFX_COM_END_RETURN(hr)
  return hr;
}

STDMETHODIMP CAXDocContFrameHook::XOleCommandTarget::Exec(const GUID* pguidCmdGroup,
                                                         DWORD nCmdID, DWORD nCmdexecopt,
                                                         VARIANT* pvaIn, VARIANT* pvaOut) {
  METHOD_PROLOGUE(CAXDocContFrameHook, OleCommandTarget)
  if (pThis->IsStale()) return E_UNEXPECTED;
  auto* item = DYNAMIC_DOWNCAST(COleDocObjectItem, pThis->m_pActiveItem);
  if (item == nullptr) return OLECMDERR_E_UNKNOWNGROUP;
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    hr = item->ExecOleCommand(pguidCmdGroup, nCmdID, nCmdexecopt, pvaIn, pvaOut);
    // Only what the item's command map does not know is a request to the page.
    if (hr == OLECMDERR_E_NOTSUPPORTED) hr = pThis->HandleRequest(nCmdID, pvaIn, pvaOut);
  AFX_COM_END_RETURN(hr)
  return hr;
}
