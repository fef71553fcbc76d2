/*
 * Stands in for the container's frame window while a server is active in place. The server hands
 * in its active object and border widths, OnRecalcLayout passes the frame's client rectangle back
 * to that object, and OLE commands go on to the client item. A server can hold a hook longer than
 * the frame exists, so after construction the frame object is reached only through LiveFrame.
 */
#include "cl_oleframe.h"

#include "cl_app.h"
#include "cl_except.h"
#include "cl_frame.h"
#include "cl_olecli.h"

IMPLEMENT_DYNAMIC(COleFrameHook, CCmdTarget)

BEGIN_INTERFACE_MAP(COleFrameHook, CCmdTarget)
  INTERFACE_PART(COleFrameHook, IID_IOleInPlaceFrame, OleInPlaceFrame)
  INTERFACE_PART(COleFrameHook, IID_IOleInPlaceUIWindow, OleInPlaceFrame)
  INTERFACE_PART(COleFrameHook, IID_IOleWindow, OleInPlaceFrame)
  INTERFACE_PART(COleFrameHook, IID_IOleCommandTarget, OleCommandTarget)
END_INTERFACE_MAP()

COleFrameHook::COleFrameHook(CFrameWnd* pFrameWnd, COleClientItem* pItem)
    : m_pFrameWnd(pFrameWnd), m_hWnd(pFrameWnd ? pFrameWnd->m_hWnd : nullptr), m_pActiveItem(pItem) {
  // The newest hook takes over the frame's pointer; an earlier hook is not told.
  if (m_pFrameWnd != nullptr) m_pFrameWnd->m_pNotifyHook = this;
}

// A frame clears only its latest hook's pointer when it goes; a hook the
// server kept from an earlier activation finds out through the window.
CFrameWnd* COleFrameHook::LiveFrame() const {
  if (m_pFrameWnd == nullptr || m_hWnd == nullptr || !::IsWindow(m_hWnd)) return nullptr;
  // Windows can reuse a handle value, so IsWindow alone proves too little: the handle must still
  // map to the same frame object. The stored pointer is only compared here, as the frame may
  // already be deleted.
  return CWnd::FromHandlePermanent(m_hWnd) == m_pFrameWnd ? m_pFrameWnd : nullptr;
}

COleFrameHook::~COleFrameHook() {
  CFrameWnd* frame = LiveFrame();
  // A newer hook may have replaced this one in the frame, and its pointer must stay.
  if (frame != nullptr && frame->m_pNotifyHook == this) frame->m_pNotifyHook = nullptr;
  if (m_pActiveItem != nullptr) {
    if (m_pActiveItem->m_pInPlaceFrame == this) m_pActiveItem->m_pInPlaceFrame = nullptr;
    if (m_pActiveItem->m_pInPlaceDoc == this) m_pActiveItem->m_pInPlaceDoc = nullptr;
  }
  if (m_lpActiveObject != nullptr) m_lpActiveObject->Release();
}

void COleFrameHook::OnRecalcLayout() {
  CFrameWnd* frame = LiveFrame();
  if (m_lpActiveObject == nullptr || frame == nullptr) return;
  CRect rect;
  frame->GetClientRect(&rect);
  // TRUE says the call comes for the frame window. The server can answer through the interface
  // passed here, asking for border space with the new size.
  m_lpActiveObject->ResizeBorder(&rect, &m_xOleInPlaceFrame, TRUE);
}

IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleFrameHook, OleInPlaceFrame)
IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleFrameHook, OleCommandTarget)

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::GetWindow(HWND* lphwnd) {
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  if (lphwnd == nullptr) return E_POINTER;
  *lphwnd = pThis->m_hWnd;
  // A hook made without a frame stores a null handle, so the caller gets null and E_FAIL.
  return *lphwnd ? S_OK : E_FAIL;
}

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::ContextSensitiveHelp(BOOL) { return S_OK; }

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::GetBorder(LPRECT lprectBorder) {
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  if (lprectBorder == nullptr) return E_POINTER;
  CFrameWnd* frame = pThis->LiveFrame();
  if (frame == nullptr) return INPLACE_E_NOTOOLSPACE;
  frame->GetClientRect(lprectBorder);
  return S_OK;
}

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::RequestBorderSpace(LPCBORDERWIDTHS) {
  // Any widths are granted unseen while the frame lives; the space is taken only in
  // SetBorderSpace.
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  return pThis->LiveFrame() ? S_OK : INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::SetBorderSpace(LPCBORDERWIDTHS pborderwidths) {
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    CFrameWnd* frame = pThis->LiveFrame();
    if (frame == nullptr) return INPLACE_E_NOTOOLSPACE;
    // The four members are widths, not coordinates: {0, 30, 0, 0} asks for 30 pixels along the top
    // edge. A null pointer is treated like four zeros and gives all border space back.
    if (pborderwidths != nullptr) frame->m_rectBorder = *pborderwidths;
    else frame->m_rectBorder.SetRectEmpty();
    frame->RecalcLayout(FALSE);
    hr = S_OK;
  AFX_COM_END_RETURN(hr)
  return hr;
}

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::SetActiveObject(LPOLEINPLACEACTIVEOBJECT pActiveObject,
                                                              LPCOLESTR pszObjName) {
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    if (pActiveObject != nullptr) pActiveObject->AddRef();
    // The new object was AddRef'ed first on purpose: if the server passes the same object again
    // and this is its last reference, releasing first would destroy it. A null object just clears
    // the hook's reference.
    if (pThis->m_lpActiveObject != nullptr) pThis->m_lpActiveObject->Release();
    pThis->m_lpActiveObject = pActiveObject;
    pThis->m_strObjName = pszObjName;
    hr = S_OK;
  AFX_COM_END_RETURN(hr)
  return hr;
}

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS lpMenuWidths) {
  // The container has no menus: it contributes no groups.
  if (lpMenuWidths != nullptr)
    for (LONG& width : lpMenuWidths->width) width = 0;
  return S_OK;
}

// These four calls change nothing and answer S_OK, so the server does not take an ignored request
// for a failure.
STDMETHODIMP COleFrameHook::XOleInPlaceFrame::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP COleFrameHook::XOleInPlaceFrame::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP COleFrameHook::XOleInPlaceFrame::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP COleFrameHook::XOleInPlaceFrame::EnableModeless(BOOL) { return S_OK; }

STDMETHODIMP COleFrameHook::XOleInPlaceFrame::TranslateAccelerator(LPMSG lpmsg, WORD) {
  METHOD_PROLOGUE(COleFrameHook, OleInPlaceFrame)
  if (lpmsg == nullptr || pThis->m_hAccelTable == nullptr || pThis->m_hWnd == nullptr) return S_FALSE;
  // S_FALSE tells the server that the key is not a frame accelerator and is still its own to
  // handle. A match sends the command to the frame window.
  return ::TranslateAcceleratorW(pThis->m_hWnd, pThis->m_hAccelTable, lpmsg) ? S_OK : S_FALSE;
}

STDMETHODIMP COleFrameHook::XOleCommandTarget::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds,
                                                          OLECMD prgCmds[], OLECMDTEXT* pCmdText) {
  METHOD_PROLOGUE(COleFrameHook, OleCommandTarget)
  HRESULT hr = OLECMDERR_E_UNKNOWNGROUP;
  AFX_COM_BEGIN
    auto* item = DYNAMIC_DOWNCAST(COleDocObjectItem, pThis->m_pActiveItem);
    // Only a document object item answers commands. For a plain client item the cast gives null,
    // and the server is told that the command group is unknown.
    if (item != nullptr) hr = item->QueryOleCommandStatus(pguidCmdGroup, cCmds, prgCmds, pCmdText);
  AFX_COM_END_RETURN(hr)
  return hr;
}

STDMETHODIMP COleFrameHook::XOleCommandTarget::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt,
                                                   VARIANT* pvaIn, VARIANT* pvaOut) {
  METHOD_PROLOGUE(COleFrameHook, OleCommandTarget)
  HRESULT hr = OLECMDERR_E_UNKNOWNGROUP;
  AFX_COM_BEGIN
    auto* item = DYNAMIC_DOWNCAST(COleDocObjectItem, pThis->m_pActiveItem);
    // The same test as in QueryStatus keeps both answers in line: without a document object item
    // nothing is executed.
    if (item != nullptr) hr = item->ExecOleCommand(pguidCmdGroup, nCmdID, nCmdexecopt, pvaIn, pvaOut);
  AFX_COM_END_RETURN(hr)
  return hr;
}
