/*
 * Hosts embedded OLE objects in a document: creates them in their own storage, activates them in
 * place in a view and takes them down again. Requests go out to the server through calls such as
 * Activate and Deactivate; the server calls back through the nested site and advise parts, which
 * forward to the item's handlers, and m_nItemState follows those callbacks. The item holds the
 * frame hooks made in GetWindowContext until ReleaseFrameHooks. COleDocObjectItem adds a document
 * view and printing through the server's command target. Release takes the object down, and both
 * destructors call it.
 */
#include "cl_olecli.h"

#include "cl_app.h"
#include "cl_except.h"
#include "cl_frame.h"
#include "cl_oleframe.h"
#include "cl_view.h"

IMPLEMENT_DYNAMIC(COleClientItem, CDocItem)
IMPLEMENT_DYNAMIC(COleDocObjectItem, COleClientItem)

BEGIN_INTERFACE_MAP(COleClientItem, CDocItem)
  INTERFACE_PART(COleClientItem, IID_IOleClientSite, OleClientSite)
  INTERFACE_PART(COleClientItem, IID_IAdviseSink, AdviseSink)
  INTERFACE_PART(COleClientItem, IID_IOleInPlaceSite, OleIPSite)
  INTERFACE_PART(COleClientItem, IID_IOleWindow, OleIPSite)
END_INTERFACE_MAP()

BEGIN_INTERFACE_MAP(COleDocObjectItem, COleClientItem)
  INTERFACE_PART(COleDocObjectItem, IID_IOleDocumentSite, OleDocumentSite)
END_INTERFACE_MAP()

BEGIN_OLECMD_MAP(COleDocObjectItem, COleClientItem)
END_OLECMD_MAP()

namespace {
// The caller must release the interface returned. A null object gives null, so m_lpObject can be
// passed unchecked.
template <typename I>
I* QueryObject(IUnknown* object, REFIID iid) {
  void* p = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &p))) return nullptr;
  return static_cast<I*>(p);
}
}  // namespace

// ------------------------------------------------------------ COleClientItem

COleClientItem::COleClientItem(COleDocument* pContainerDoc) {
  if (pContainerDoc != nullptr) pContainerDoc->AddItem(this);
}

COleClientItem::~COleClientItem() {
  // The object goes first because it may still use its storage while closing; the storage in turn
  // goes before the lock bytes it may be built on.
  Release(OLECLOSE_NOSAVE);
  if (m_lpStorage != nullptr) m_lpStorage->Release();
  if (m_lpLockBytes != nullptr) m_lpLockBytes->Release();
  m_lpStorage = nullptr;
  m_lpLockBytes = nullptr;
}

// The last reference deletes the item, so an item has to be allocated with new.
void COleClientItem::OnFinalRelease() { delete this; }

LPOLECLIENTSITE COleClientItem::GetClientSite() {
  return static_cast<LPOLECLIENTSITE>(static_cast<void*>(GetInterface(&IID_IOleClientSite)));
}

DWORD COleClientItem::GetNewItemNumber() {
  m_dwItemNumber = m_pDocument ? m_pDocument->GetNewItemNumber() : m_dwItemNumber + 1;
  return m_dwItemNumber;
}

// Names the item's substorage, so the number must not change while that storage exists: Delete
// builds the name again to destroy the element. Number 3 gives "Embedding 3".
void COleClientItem::GetItemName(CString& rName) const { rName.Format(L"Embedding %lu", m_dwItemNumber); }

// Makes the storage once and keeps it for later calls. With a root storage in the document it is a
// named substorage there, otherwise a compound file in global memory. Throws an OLE exception when
// creation fails.
void COleClientItem::GetItemStorage() {
  if (m_lpStorage != nullptr) return;
  HRESULT hr;
  if (m_pDocument != nullptr && m_pDocument->m_lpRootStg != nullptr) {
    CString name;
    GetItemName(name);
    hr = m_pDocument->m_lpRootStg->CreateStorage(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                                 &m_lpStorage);
  } else {
    // TRUE ties the global memory to the lock bytes: their last release frees it.
    hr = ::CreateILockBytesOnHGlobal(nullptr, TRUE, &m_lpLockBytes);
    if (SUCCEEDED(hr))
      hr = ::StgCreateDocfileOnILockBytes(m_lpLockBytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                          &m_lpStorage);
  }
  if (FAILED(hr)) {
    m_lpStorage = nullptr;
    AfxThrowOleException(hr);
  }
}

// The number is drawn before the storage is made, since the storage is named after it. A storage
// failure throws, while a failed OleCreate gives FALSE through FinishCreate.
BOOL COleClientItem::CreateNewItem(REFCLSID clsid, OLERENDER render, CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  GetNewItemNumber();
  GetItemStorage();
  // Declared outside the block below because lpFormatEtc may point to it until OleCreate returns.
  FORMATETC formatEtc;
  if (lpFormatEtc == nullptr && cfFormat != 0) {
    // An explicit lpFormatEtc wins over cfFormat. A format alone is widened to the content aspect,
    // the whole content (-1) and any storage medium (all bits set).
    formatEtc = {cfFormat, nullptr, DVASPECT_CONTENT, -1, static_cast<DWORD>(-1)};
    lpFormatEtc = &formatEtc;
  }
  SCODE sc = ::OleCreate(clsid, IID_IOleObject, render, lpFormatEtc, GetClientSite(), m_lpStorage,
                         reinterpret_cast<void**>(&m_lpObject));
  return FinishCreate(sc);
}

// Second half of creation: after a failure m_lpObject is null and the state untouched; after
// success the object is connected to the item and the state is loadedState.
BOOL COleClientItem::FinishCreate(SCODE sc) {
  if (FAILED(sc) || m_lpObject == nullptr) {
    if (m_lpObject != nullptr) m_lpObject->Release();
    m_lpObject = nullptr;
    return FALSE;
  }
  // The connection number is kept because Release needs it to end the notifications; 0 stands for
  // no connection.
  m_lpObject->Advise(static_cast<IAdviseSink*>(static_cast<void*>(GetInterface(&IID_IAdviseSink))), &m_dwConnection);
  LPCWSTR app = AfxGetAppName();
  CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
  m_lpObject->SetHostNames(app ? app : L"", title);
  ::OleSetContainedObject(m_lpObject, TRUE);
  m_nItemState = loadedState;
  return TRUE;
}

// Remembers the handle the server reports, so later calls need not ask again; IsWindow catches a
// remembered window that has been destroyed since.
HWND COleClientItem::GetInPlaceWindow() {
  if (!IsInPlaceActive() || m_lpObject == nullptr) return nullptr;
  if (m_hWndServer != nullptr && ::IsWindow(m_hWndServer)) return m_hWndServer;
  auto* inPlace = QueryObject<IOleInPlaceObject>(m_lpObject, IID_IOleInPlaceObject);
  if (inPlace == nullptr) return nullptr;
  HWND hWnd = nullptr;
  if (FAILED(inPlace->GetWindow(&hWnd))) hWnd = nullptr;
  inPlace->Release();
  m_hWndServer = hWnd;
  return hWnd;
}

// Throws when there is no object or the verb fails; DoVerb turns that into FALSE. pView is adopted
// only when the item has no view yet, and before the verb runs, because the server calls the site
// back during it and GetWindow and OnGetWindowContext read m_pView.
void COleClientItem::Activate(LONG nVerb, CView* pView, LPMSG lpMsg) {
  if (m_lpObject == nullptr) AfxThrowOleException(E_UNEXPECTED);
  if (m_pView == nullptr) m_pView = pView;
  CRect position;
  OnGetItemPosition(position);
  HWND hWndParent = pView ? pView->m_hWnd : nullptr;
  HRESULT hr = m_lpObject->DoVerb(nVerb, lpMsg, GetClientSite(), -1, hWndParent, &position);
  // A partly failed in-place activation must not leave a view behind.
  if (!IsInPlaceActive() && m_nItemState != openState && FAILED(hr)) m_pView = nullptr;
  if (FAILED(hr)) AfxThrowOleException(hr);
}

BOOL COleClientItem::DoVerb(LONG nVerb, CView* pView, LPMSG lpMsg) {
  TRY
    Activate(nVerb, pView, lpMsg);
  CATCH(CException, e)
    return FALSE;
  END_CATCH
  return TRUE;
}

// The object stays attached after closing and only the state falls back, so the item can be
// activated again.
void COleClientItem::Close(OLECLOSE dwCloseOption) {
  if (m_lpObject == nullptr) return;
  m_lpObject->Close(dwCloseOption);
  if (m_nItemState != emptyState) m_nItemState = loadedState;
}

// A server normally answers InPlaceDeactivate by calling the site's OnInPlaceDeactivate, so
// OnDeactivate has usually run by the time the state is tested at the end.
void COleClientItem::Deactivate() {
  if (m_lpObject == nullptr) return;
  auto* inPlace = QueryObject<IOleInPlaceObject>(m_lpObject, IID_IOleInPlaceObject);
  if (inPlace != nullptr) {
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  // A server that did not report its deactivation is taken as deactivated.
  if (IsInPlaceActive()) OnDeactivate();
}

void COleClientItem::DeactivateUI() {
  if (m_lpObject == nullptr || m_nItemState != activeUIState) return;
  auto* inPlace = QueryObject<IOleInPlaceObject>(m_lpObject, IID_IOleInPlaceObject);
  if (inPlace != nullptr) {
    inPlace->UIDeactivate();
    inPlace->Release();
  }
  // Covers a server that did not call OnUIDeactivate. If it did, the state is already activeState
  // and the handler does not run twice.
  if (m_nItemState == activeUIState) OnDeactivateUI(FALSE);
}

// Order matters: leave the in-place state, end the notifications, close, detach the site, then
// drop the reference. A second call finds no object and only clears the frame hooks, so the
// destructor may follow an explicit Release.
void COleClientItem::Release(OLECLOSE dwCloseOption) {
  if (m_lpObject == nullptr) {
    ReleaseFrameHooks();
    return;
  }
  if (IsInPlaceActive()) {
    // An exception is swallowed here so that the rest of the teardown still runs.
    TRY
      Deactivate();
    CATCH(CException, e)
    END_CATCH
  }
  LPOLEOBJECT object = m_lpObject;
  if (m_dwConnection != 0) object->Unadvise(m_dwConnection);
  m_dwConnection = 0;
  object->Close(dwCloseOption);
  object->SetClientSite(nullptr);
  // Cleared before the reference goes, so anything called back during the object's release finds
  // no object.
  m_lpObject = nullptr;
  object->Release();
  m_nItemState = emptyState;
  m_hWndServer = nullptr;
  ReleaseFrameHooks();
  // A remote server's hold on our sites ends here, so that the item can go.
  ::CoDisconnectObject(static_cast<IUnknown*>(GetInterface(&IID_IUnknown)), 0);
}

void COleClientItem::Delete(BOOL bAutoDelete) {
  Release(OLECLOSE_NOSAVE);
  COleDocument* doc = m_pDocument;
  if (doc != nullptr && doc->m_lpRootStg != nullptr && m_lpStorage != nullptr) {
    // The item gives up its storage before the element behind it is destroyed; the destructor then
    // finds null and does not release it again.
    m_lpStorage->Release();
    m_lpStorage = nullptr;
    CString name;
    GetItemName(name);
    doc->m_lpRootStg->DestroyElement(name);
  }
  if (doc != nullptr) doc->RemoveItem(this);
  // This may delete the item, so no member may be touched after it.
  if (bAutoDelete) InternalRelease();
}

// A null rectangle means the item's own, from OnGetItemPosition or OnGetClipRect. The two locals
// stand outside the ifs because the pointers refer to them until SetObjectRects returns.
BOOL COleClientItem::SetItemRects(LPCRECT lpPosRect, LPCRECT lpClipRect) {
  if (m_lpObject == nullptr) return FALSE;
  CRect position, clip;
  if (lpPosRect == nullptr) {
    OnGetItemPosition(position);
    lpPosRect = &position;
  }
  if (lpClipRect == nullptr) {
    OnGetClipRect(clip);
    lpClipRect = &clip;
  }
  auto* inPlace = QueryObject<IOleInPlaceObject>(m_lpObject, IID_IOleInPlaceObject);
  if (inPlace == nullptr) return FALSE;
  HRESULT hr = inPlace->SetObjectRects(lpPosRect, lpClipRect);
  inPlace->Release();
  return SUCCEEDED(hr);
}

// Both members are cleared before a hook is released, so a nested call finds nothing left to
// release. A hook serving as both frame and document is released once.
void COleClientItem::ReleaseFrameHooks() {
  COleFrameHook* hooks[2] = {m_pInPlaceFrame, m_pInPlaceDoc};
  m_pInPlaceFrame = nullptr;
  m_pInPlaceDoc = nullptr;
  for (int i = 0; i < 2; ++i) {
    COleFrameHook* hook = hooks[i];
    if (hook == nullptr || (i == 1 && hook == hooks[0])) continue;
    // The server may still hold the hook after this, so the hook must no longer point to the item.
    hook->m_pActiveItem = nullptr;
    hook->InternalRelease();
  }
}

// A change or a save marks the document modified. OLE_CHANGED_STATE does not, so activating an
// item leaves the document unmodified.
void COleClientItem::OnChange(OLE_NOTIFICATION nCode, DWORD) {
  if ((nCode == OLE_CHANGED || nCode == OLE_SAVED) && m_pDocument != nullptr) m_pDocument->SetModifiedFlag();
  if (nCode == OLE_CLOSED && m_nItemState != emptyState) m_nItemState = loadedState;
}

// An item drawn as an icon is not activated in place. An item without a view adopts the document's
// first one and keeps it in m_pView, even if activation never follows.
BOOL COleClientItem::CanActivate() {
  if (m_nDrawAspect == DVASPECT_ICON) return FALSE;
  if (m_pView == nullptr && m_pDocument != nullptr) {
    POSITION pos = m_pDocument->GetFirstViewPosition();
    if (pos != nullptr) m_pView = m_pDocument->GetNextView(pos);
  }
  return m_pView != nullptr;
}

// The lock keeps the server running while the item is active. m_bLocked records it, so repeated
// activation locks once and OnDeactivate unlocks once.
void COleClientItem::OnActivate() {
  if (m_lpObject != nullptr && !m_bLocked && SUCCEEDED(::OleLockRunning(m_lpObject, TRUE, FALSE))) m_bLocked = TRUE;
  m_nItemState = activeState;
  OnChange(OLE_CHANGED_STATE, static_cast<DWORD>(activeState));
}

// Asks for the control bars of the main frame, and of a separate document frame, to be hidden;
// OnDeactivateUI asks for them back. The base OnShowControlBars does nothing.
void COleClientItem::OnActivateUI() {
  CFrameWnd* mainFrame = nullptr;
  CFrameWnd* docFrame = nullptr;
  if (OnGetWindowContext(&mainFrame, &docFrame, nullptr)) {
    OnShowControlBars(mainFrame, FALSE);
    if (docFrame != nullptr) OnShowControlBars(docFrame, FALSE);
  }
  m_nItemState = activeUIState;
  OnChange(OLE_CHANGED_STATE, static_cast<DWORD>(activeUIState));
}

// The state is changed and reported only when the item was UI-active, but the bars are asked back
// in either case.
void COleClientItem::OnDeactivateUI(BOOL) {
  if (m_nItemState == activeUIState) {
    m_nItemState = activeState;
    OnChange(OLE_CHANGED_STATE, static_cast<DWORD>(activeState));
  }
  CFrameWnd* mainFrame = nullptr;
  CFrameWnd* docFrame = nullptr;
  if (OnGetWindowContext(&mainFrame, &docFrame, nullptr)) {
    OnShowControlBars(mainFrame, TRUE);
    if (docFrame != nullptr) OnShowControlBars(docFrame, TRUE);
  }
}

void COleClientItem::OnDeactivate() {
  // The final TRUE lets the object close when this was the last lock on it.
  if (m_bLocked && m_lpObject != nullptr) ::OleLockRunning(m_lpObject, FALSE, TRUE);
  m_bLocked = FALSE;
  // Keeps an already released item from turning back into a loaded one.
  if (m_nItemState != emptyState) m_nItemState = loadedState;
  m_hWndServer = nullptr;
  ReleaseFrameHooks();
  OnChange(OLE_CHANGED_STATE, static_cast<DWORD>(loadedState));
}

BOOL COleClientItem::OnChangeItemPosition(const CRect& rectPos) {
  if (!IsInPlaceActive()) return FALSE;
  return SetItemRects(&rectPos);
}

void COleClientItem::OnGetItemPosition(CRect&) {}

void COleClientItem::OnGetClipRect(CRect& rClipRect) {
  if (m_pView != nullptr && m_pView->m_hWnd != nullptr) m_pView->GetClientRect(&rClipRect);
  else rClipRect.SetRectEmpty();
}

// *ppDocFrame stays null when the view's parent frame is the top-level frame itself, so callers do
// not handle one frame twice. FALSE means there is no view window or no frame, and both outputs
// are then null.
BOOL COleClientItem::OnGetWindowContext(CFrameWnd** ppMainFrame, CFrameWnd** ppDocFrame,
                                        LPOLEINPLACEFRAMEINFO lpFrameInfo) {
  *ppMainFrame = nullptr;
  *ppDocFrame = nullptr;
  if (m_pView == nullptr || m_pView->m_hWnd == nullptr) return FALSE;
  CFrameWnd* mainFrame = m_pView->GetTopLevelFrame();
  if (mainFrame == nullptr) return FALSE;
  CFrameWnd* docFrame = m_pView->GetParentFrame();
  *ppMainFrame = mainFrame;
  if (docFrame != nullptr && docFrame != mainFrame) *ppDocFrame = docFrame;
  if (lpFrameInfo != nullptr) {
    lpFrameInfo->fMDIApp = *ppDocFrame != nullptr;
    lpFrameInfo->hwndFrame = mainFrame->m_hWnd;
    lpFrameInfo->haccel = mainFrame->m_hAccelTable;
    // With a null buffer CopyAcceleratorTable copies nothing and returns the number of entries.
    lpFrameInfo->cAccelEntries =
        mainFrame->m_hAccelTable ? static_cast<UINT>(::CopyAcceleratorTableW(mainFrame->m_hAccelTable, nullptr, 0)) : 0;
  }
  return TRUE;
}

BOOL COleClientItem::OnShowControlBars(CFrameWnd*, BOOL) { return FALSE; }
BOOL COleClientItem::OnScrollBy(CSize) { return FALSE; }
void COleClientItem::OnDiscardUndoState() {}
void COleClientItem::OnDeactivateAndUndo() { DeactivateUI(); }

void COleClientItem::OnShowItem() {
  if (m_pView != nullptr && m_pView->m_hWnd != nullptr) {
    CFrameWnd* frame = m_pView->GetParentFrame();
    // Only a hidden frame is activated; a visible one keeps its present state.
    if (frame != nullptr && !frame->IsWindowVisible()) frame->ActivateFrame(-1);
  }
}

// The hook's first reference belongs to the item and goes back in ReleaseFrameHooks;
// GetWindowContext adds another for the server.
COleFrameHook* COleClientItem::CreateFrameHook(CFrameWnd* pFrameWnd) {
  return new COleFrameHook(pFrameWnd, this);
}

// Prefers the parent frame, then the view, and falls back to the document when there is no view
// window. The result is null for an item with neither.
CCmdTarget* COleClientItem::GetOleCommandRoute() {
  if (m_pView != nullptr && m_pView->m_hWnd != nullptr) {
    if (CFrameWnd* frame = m_pView->GetParentFrame()) return frame;
    return m_pView;
  }
  return m_pDocument;
}

// ------------------------------------------------------ interface parts

IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleClientItem, OleClientSite)
IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleClientItem, AdviseSink)
IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleClientItem, OleIPSite)

STDMETHODIMP COleClientItem::XOleClientSite::SaveObject() { return S_OK; }

// The output is nulled even on refusal, as COM expects, so a caller never sees a stale pointer.
STDMETHODIMP COleClientItem::XOleClientSite::GetMoniker(DWORD, DWORD, LPMONIKER* ppmk) {
  if (ppmk != nullptr) *ppmk = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleClientItem::XOleClientSite::GetContainer(LPOLECONTAINER* ppContainer) {
  if (ppContainer != nullptr) *ppContainer = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP COleClientItem::XOleClientSite::ShowObject() {
  METHOD_PROLOGUE(COleClientItem, OleClientSite)
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    pThis->OnShowItem();
    hr = S_OK;
  AFX_COM_END_RETURN(hr)
  return hr;
}

// Concerns an object open in its own window. In-place states are left alone because the in-place
// site calls keep track of them.
STDMETHODIMP COleClientItem::XOleClientSite::OnShowWindow(BOOL fShow) {
  METHOD_PROLOGUE(COleClientItem, OleClientSite)
  if (!pThis->IsInPlaceActive() && pThis->m_nItemState != emptyState)
    pThis->m_nItemState = fShow ? openState : loadedState;
  return S_OK;
}

STDMETHODIMP COleClientItem::XOleClientSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP_(void) COleClientItem::XAdviseSink::OnDataChange(LPFORMATETC, LPSTGMEDIUM) {}

// The method returns nothing, so the macros get a throwaway result. A view change is reported as
// OLE_CHANGED and thus marks the document modified.
STDMETHODIMP_(void) COleClientItem::XAdviseSink::OnViewChange(DWORD aspects, LONG) {
  METHOD_PROLOGUE(COleClientItem, AdviseSink)
  HRESULT ignored = S_OK;
  AFX_COM_BEGIN
    pThis->OnChange(OLE_CHANGED, aspects);
  AFX_COM_END_RETURN(ignored)
  (void)ignored;
}

STDMETHODIMP_(void) COleClientItem::XAdviseSink::OnRename(LPMONIKER) {
  METHOD_PROLOGUE(COleClientItem, AdviseSink)
  HRESULT ignored = S_OK;
  AFX_COM_BEGIN
    pThis->OnChange(OLE_RENAMED, 0);
  AFX_COM_END_RETURN(ignored)
  (void)ignored;
}

STDMETHODIMP_(void) COleClientItem::XAdviseSink::OnSave() {
  METHOD_PROLOGUE(COleClientItem, AdviseSink)
  HRESULT ignored = S_OK;
  AFX_COM_BEGIN
    pThis->OnChange(OLE_SAVED, 0);
  AFX_COM_END_RETURN(ignored)
  (void)ignored;
}

STDMETHODIMP_(void) COleClientItem::XAdviseSink::OnClose() {
  METHOD_PROLOGUE(COleClientItem, AdviseSink)
  HRESULT ignored = S_OK;
  AFX_COM_BEGIN
    pThis->OnChange(OLE_CLOSED, 0);
  AFX_COM_END_RETURN(ignored)
  (void)ignored;
}

STDMETHODIMP COleClientItem::XOleIPSite::GetWindow(HWND* lphwnd) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  if (lphwnd == nullptr) return E_POINTER;
  *lphwnd = pThis->m_pView ? pThis->m_pView->m_hWnd : nullptr;
  return *lphwnd ? S_OK : E_FAIL;
}

// The frame hook exists only after GetWindowContext has made it; before that the answer is
// E_UNEXPECTED.
STDMETHODIMP COleClientItem::XOleIPSite::ContextSensitiveHelp(BOOL fEnterMode) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  if (pThis->m_pInPlaceFrame == nullptr) return E_UNEXPECTED;
  return pThis->m_pInPlaceFrame->m_xOleInPlaceFrame.ContextSensitiveHelp(fEnterMode);
}

STDMETHODIMP COleClientItem::XOleIPSite::CanInPlaceActivate() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  HRESULT hr = S_FALSE;
  AFX_COM_BEGIN
    hr = pThis->CanActivate() ? S_OK : S_FALSE;
  AFX_COM_END_RETURN(hr)
  return hr;
}

// The site methods from here on answer E_UNEXPECTED when the item operation
// raised a library exception.
#define AFX_SITE_CALL(call)                    \
  HRESULT hr = E_UNEXPECTED;                   \
  AFX_COM_BEGIN                                \
    call;                                      \
    hr = S_OK;                                 \
  AFX_COM_END_RETURN(hr)                       \
  if (hr != S_OK) hr = E_UNEXPECTED;           \
  return hr;

// A server usually calls CanInPlaceActivate, this method, GetWindowContext and OnUIActivate in
// that order, and on the way back OnUIDeactivate, then OnInPlaceDeactivate.
STDMETHODIMP COleClientItem::XOleIPSite::OnInPlaceActivate() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnActivate())
}

STDMETHODIMP COleClientItem::XOleIPSite::OnUIActivate() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnActivateUI())
}

// Hooks are made on first use and reused by later calls. The rectangles and the frame info are
// optional, the two interface outputs are not.
STDMETHODIMP COleClientItem::XOleIPSite::GetWindowContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                                         LPRECT lpPosRect, LPRECT lpClipRect,
                                                         LPOLEINPLACEFRAMEINFO lpFrameInfo) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  if (lplpFrame == nullptr || lplpDoc == nullptr) return E_POINTER;
  *lplpFrame = nullptr;
  *lplpDoc = nullptr;
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    CRect position;
    pThis->OnGetItemPosition(position);
    if (lpPosRect != nullptr) ::CopyRect(lpPosRect, &position);
    CRect clip;
    pThis->OnGetClipRect(clip);
    if (lpClipRect != nullptr) ::CopyRect(lpClipRect, &clip);
    CFrameWnd* mainFrame = nullptr;
    CFrameWnd* docFrame = nullptr;
    // Leaves while both interface pointers are null and no reference has been added, so there is
    // nothing to undo.
    if (!pThis->OnGetWindowContext(&mainFrame, &docFrame, lpFrameInfo)) return E_UNEXPECTED;
    if (pThis->m_pInPlaceFrame == nullptr) pThis->m_pInPlaceFrame = pThis->CreateFrameHook(mainFrame);
    COleFrameHook* frameHook = pThis->m_pInPlaceFrame;
    if (lpFrameInfo != nullptr) frameHook->m_hAccelTable = lpFrameInfo->haccel;
    // Counts a reference for the server on top of the one the item keeps in m_pInPlaceFrame; the
    // hook lives until both are given back.
    InterlockedIncrement(&frameHook->m_dwRef);
    *lplpFrame = static_cast<LPOLEINPLACEFRAME>(static_cast<void*>(frameHook->GetInterface(&IID_IOleInPlaceFrame)));
    // Without a separate document frame *lplpDoc stays null, which tells the server that document
    // and frame window are the same.
    if (docFrame != nullptr) {
      if (pThis->m_pInPlaceDoc == nullptr) pThis->m_pInPlaceDoc = pThis->CreateFrameHook(docFrame);
      InterlockedIncrement(&pThis->m_pInPlaceDoc->m_dwRef);
      *lplpDoc = static_cast<LPOLEINPLACEUIWINDOW>(
          static_cast<void*>(pThis->m_pInPlaceDoc->GetInterface(&IID_IOleInPlaceUIWindow)));
    }
    hr = S_OK;
  AFX_COM_END_RETURN(hr)
  if (hr != S_OK) {
    // Nothing half-made reaches the server: the frame's extra reference goes back.
    if (*lplpFrame != nullptr) (*lplpFrame)->Release();
    *lplpFrame = nullptr;
    *lplpDoc = nullptr;
    hr = E_UNEXPECTED;
  }
  return hr;
}

STDMETHODIMP COleClientItem::XOleIPSite::Scroll(SIZE scrollExtent) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    hr = pThis->OnScrollBy(CSize(scrollExtent)) ? S_OK : S_FALSE;
  AFX_COM_END_RETURN(hr)
  return hr;
}

STDMETHODIMP COleClientItem::XOleIPSite::OnUIDeactivate(BOOL fUndoable) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnDeactivateUI(fUndoable))
}

STDMETHODIMP COleClientItem::XOleIPSite::OnInPlaceDeactivate() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnDeactivate())
}

STDMETHODIMP COleClientItem::XOleIPSite::DiscardUndoState() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnDiscardUndoState())
}

STDMETHODIMP COleClientItem::XOleIPSite::DeactivateAndUndo() {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  AFX_SITE_CALL(pThis->OnDeactivateAndUndo())
}

// S_OK means only that no exception was raised; whether the item took the rectangle is not
// reported.
STDMETHODIMP COleClientItem::XOleIPSite::OnPosRectChange(LPCRECT lprcPosRect) {
  METHOD_PROLOGUE(COleClientItem, OleIPSite)
  if (lprcPosRect == nullptr) return E_POINTER;
  CRect position(*lprcPosRect);
  AFX_SITE_CALL(pThis->OnChangeItemPosition(position))
}

// --------------------------------------------------------- COleDocObjectItem

COleDocObjectItem::COleDocObjectItem(COleDocument* pContainerDoc) : COleClientItem(pContainerDoc) {}

// Needed although the base destructor releases too: by then this part of the item is gone and the
// base's own Release runs, which knows nothing of m_pActiveView.
COleDocObjectItem::~COleDocObjectItem() { Release(OLECLOSE_NOSAVE); }

// The view is taken down before the object it shows. m_pActiveView is cleared first, so calls that
// come back from the server during these steps find no active view.
void COleDocObjectItem::Release(OLECLOSE dwCloseOption) {
  if (m_pActiveView != nullptr) {
    LPOLEDOCUMENTVIEW view = m_pActiveView;
    m_pActiveView = nullptr;
    view->UIActivate(FALSE);
    view->Show(FALSE);
    view->CloseView(0);
    view->SetInPlaceSite(nullptr);
    view->Release();
  }
  COleClientItem::Release(dwCloseOption);
}

BOOL COleDocObjectItem::SetItemRects(LPCRECT lpPosRect, LPCRECT lpClipRect) {
  BOOL result = COleClientItem::SetItemRects(lpPosRect, lpClipRect);
  if (m_pActiveView != nullptr) {
    CRect position;
    if (lpPosRect == nullptr) OnGetItemPosition(position);
    else position = *lpPosRect;
    // SetRect stands left of the || so that it is called whatever the base result was. A base
    // result of FALSE and a successful SetRect give TRUE.
    result = SUCCEEDED(m_pActiveView->SetRect(&position)) || result;
  }
  return result;
}

// Runs one command on the object without input or output arguments. A missing object gives
// E_NOINTERFACE, just like an object without a command target.
HRESULT COleDocObjectItem::ExecCommand(DWORD nCmdID, DWORD nCmdExecOpt, const GUID* pguidCmdGroup) {
  auto* target = QueryObject<IOleCommandTarget>(m_lpObject, IID_IOleCommandTarget);
  if (target == nullptr) return E_NOINTERFACE;
  HRESULT hr = target->Exec(pguidCmdGroup, nCmdID, nCmdExecOpt, nullptr, nullptr);
  target->Release();
  return hr;
}

namespace {
// Whether the object offers the standard print command, enabled.
bool CanPrint(COleClientItem* item) {
  auto* target = QueryObject<IOleCommandTarget>(item->m_lpObject, IID_IOleCommandTarget);
  if (target == nullptr) return false;
  // The null group in QueryStatus selects the standard OLE commands. The flags start at 0, so a
  // command the object leaves unanswered counts as disabled.
  OLECMD cmd = {OLECMDID_PRINT, 0};
  bool enabled = SUCCEEDED(target->QueryStatus(nullptr, 1, &cmd, nullptr)) && (cmd.cmdf & OLECMDF_ENABLED);
  target->Release();
  return enabled;
}

// Calls f for the loaded document objects of the caller's document. With two of them in different
// views, bPrintAll FALSE visits only the one whose m_pView is pCaller, and TRUE visits both.
template <typename F>
void ForEachDocObject(CView* pCaller, BOOL bPrintAll, F f) {
  auto* doc = pCaller ? DYNAMIC_DOWNCAST(COleDocument, pCaller->GetDocument()) : nullptr;
  if (doc == nullptr) return;
  POSITION pos = doc->GetStartPosition();
  while (pos != nullptr) {
    COleClientItem* item = doc->GetNextClientItem(pos);
    auto* docItem = DYNAMIC_DOWNCAST(COleDocObjectItem, item);
    if (docItem == nullptr || docItem->m_lpObject == nullptr) continue;
    if (!bPrintAll && docItem->m_pView != pCaller) continue;
    f(docItem);
  }
}
}  // namespace

// Must run before OnPrint, which does nothing unless m_bDocObject is set. One printable item is
// enough to set it, and it is not cleared here.
BOOL COleDocObjectItem::OnPreparePrinting(CView* pCaller, CPrintInfo* pInfo, BOOL bPrintAll) {
  if (pInfo == nullptr) return FALSE;
  ForEachDocObject(pCaller, bPrintAll, [pInfo](COleDocObjectItem* item) {
    if (CanPrint(item)) pInfo->m_bDocObject = TRUE;
  });
  return TRUE;
}

void COleDocObjectItem::OnPrint(CView* pCaller, CPrintInfo* pInfo, BOOL bPrintAll) {
  if (pInfo == nullptr || !pInfo->m_bDocObject) return;
  ForEachDocObject(pCaller, bPrintAll, [](COleDocObjectItem* item) {
    // Tested again for each item because the flag speaks for the whole set: if one of two items
    // can print, only that one gets the command.
    if (CanPrint(item)) item->ExecCommand(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT);
  });
}

IMPLEMENT_INTERFACE_PART_IUNKNOWN(COleDocObjectItem, OleDocumentSite)

STDMETHODIMP COleDocObjectItem::XOleDocumentSite::ActivateMe(LPOLEDOCUMENTVIEW pViewToActivate) {
  METHOD_PROLOGUE(COleDocObjectItem, OleDocumentSite)
  HRESULT hr = E_UNEXPECTED;
  AFX_COM_BEGIN
    // The site the item maps for IOleInPlaceSite (a derived item may have its own).
    auto* site = static_cast<IOleInPlaceSite*>(static_cast<void*>(pThis->GetInterface(&IID_IOleInPlaceSite)));
    LPOLEDOCUMENTVIEW view = pViewToActivate;
    if (view != nullptr) {
      // This is the reference m_pActiveView will keep. Taking it before the former view is
      // released below also covers being handed the same view again.
      view->AddRef();
      view->SetInPlaceSite(site);
    } else {
      // No view was offered, so the object makes one. CreateView returns it with a reference and
      // takes the site as an argument, hence no AddRef or SetInPlaceSite in this branch.
      auto* document = QueryObject<IOleDocument>(pThis->m_lpObject, IID_IOleDocument);
      if (document == nullptr) return E_NOINTERFACE;
      hr = document->CreateView(site, nullptr, 0, &view);
      document->Release();
      if (FAILED(hr) || view == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    if (pThis->m_pActiveView != nullptr) pThis->m_pActiveView->Release();
    // Stored before the activation calls, so that a SetItemRects or Release arriving during them
    // already reaches the new view.
    pThis->m_pActiveView = view;
    view->UIActivate(TRUE);
    // A document view fills the view it is shown in.
    CRect rect;
    if (pThis->m_pView != nullptr && pThis->m_pView->m_hWnd != nullptr) pThis->m_pView->GetClientRect(&rect);
    view->SetRect(&rect);
    view->Show(TRUE);
    hr = S_OK;
  AFX_COM_END_RETURN(hr)
  return hr;
}
