// OLE client items: the container's side of one embedded object.
//
// Classes in this file:
//   COleClientItem     an object of a COleDocument: the server's IOleObject,
//                      the item's storage, and the container's sites
//                      (IOleClientSite, IAdviseSink, IOleInPlaceSite) as
//                      interface parts
//   COleDocObjectItem  a client item for a document object: adds the
//                      IOleDocumentSite part, the active IOleDocumentView,
//                      OLE command routing and document-object printing
//
// Ownership and lifetime:
//   - The item joins its document's list at construction. m_lpObject is an
//     owned reference, released by Release()/Delete(). Delete(TRUE) leaves
//     the document and gives up the creator's reference: the item is
//     deleted when the last COM reference (a server's hold on a site) goes.
//   - m_pView (the view the object is active in) is cleared when that view
//     goes; m_pInPlaceFrame/m_pInPlaceDoc are hooks the item holds one
//     reference of, from the server's first GetWindowContext until OnDeactivate.
//   - Every COM method switches to the item's module state and lets no
//     exception out; the in-place site methods answer E_UNEXPECTED when the
//     item operation raised a library exception.
// Defaults a derived item relies on: OnGetItemPosition leaves the rectangle
// it is given (empty); OnGetClipRect gives the view's client rectangle;
// OnShowControlBars changes nothing (the library has no control bars) and
// answers FALSE; DoVerb shows nothing to the user when the verb fails.
#pragma once

#include <ole2.h>
#include <docobj.h>

#include "cl_geom.h"
#include "cl_oledoc.h"

class CView;
class CFrameWnd;
class COleFrameHook;
struct CPrintInfo;

enum OLE_NOTIFICATION { OLE_CHANGED, OLE_SAVED, OLE_CLOSED, OLE_RENAMED, OLE_CHANGED_STATE, OLE_CHANGED_ASPECT };

class COleClientItem : public CDocItem {
  DECLARE_DYNAMIC(COleClientItem)
 public:
  explicit COleClientItem(COleDocument* pContainerDoc = nullptr);
  ~COleClientItem() override;

  enum ItemState { emptyState, loadedState, openState, activeState, activeUIState };

  // Creation: a new object of clsid in the item's storage (OleCreate), then
  // the completion step. FinishCreate connects the advise sink, names the
  // object and makes it a contained object; FALSE for a failed sc.
  BOOL CreateNewItem(REFCLSID clsid, OLERENDER render = OLERENDER_DRAW, CLIPFORMAT cfFormat = 0,
                     LPFORMATETC lpFormatEtc = nullptr);
  BOOL FinishCreate(SCODE sc);
  // Takes the document's next item number for this item.
  DWORD GetNewItemNumber();
  // Makes the item's storage: a sub-storage "Embedding <n>" of the document's
  // root storage, or a storage in memory. Throws COleException* on failure.
  void GetItemStorage();
  void GetItemName(CString& rName) const;
  LPOLECLIENTSITE GetClientSite();

  UINT GetItemState() const { return m_nItemState; }
  BOOL IsInPlaceActive() const { return m_nItemState == activeState || m_nItemState == activeUIState; }
  BOOL IsRunning() const { return m_lpObject != nullptr && ::OleIsRunning(m_lpObject); }
  CView* GetActiveView() const { return m_pView; }
  DVASPECT GetDrawAspect() const { return m_nDrawAspect; }
  // The server's in-place window while active in place; null otherwise.
  HWND GetInPlaceWindow();

  // Runs the verb with the item's position in pView; FALSE when it fails.
  virtual BOOL DoVerb(LONG nVerb, CView* pView, LPMSG lpMsg = nullptr);
  // As DoVerb, throwing COleException* on failure.
  void Activate(LONG nVerb, CView* pView, LPMSG lpMsg = nullptr);
  void Close(OLECLOSE dwCloseOption = OLECLOSE_SAVEIFDIRTY);
  // Deactivates, closes and releases the object; the item stays (empty).
  virtual void Release(OLECLOSE dwCloseOption = OLECLOSE_NOSAVE);
  // Release, remove the item's storage, leave the document; with bAutoDelete
  // also give up the creator's reference (see the header).
  virtual void Delete(BOOL bAutoDelete = TRUE);
  // In-place deactivation through IOleInPlaceObject.
  void Deactivate();
  void DeactivateUI();
  // Gives the in-place object its rectangles (OnGetItemPosition and
  // OnGetClipRect for null ones); FALSE when it is not active in place.
  virtual BOOL SetItemRects(LPCRECT lpPosRect = nullptr, LPCRECT lpClipRect = nullptr);

  // Notifications and overridables.
  virtual void OnChange(OLE_NOTIFICATION nCode, DWORD dwParam);
  virtual BOOL CanActivate();
  virtual void OnActivate();
  virtual void OnActivateUI();
  virtual void OnDeactivateUI(BOOL bUndoable);
  virtual void OnDeactivate();
  virtual BOOL OnChangeItemPosition(const CRect& rectPos);
  virtual void OnGetItemPosition(CRect& rPosition);
  virtual void OnGetClipRect(CRect& rClipRect);
  virtual BOOL OnGetWindowContext(CFrameWnd** ppMainFrame, CFrameWnd** ppDocFrame, LPOLEINPLACEFRAMEINFO lpFrameInfo);
  virtual BOOL OnShowControlBars(CFrameWnd* pFrameWnd, BOOL bShow);
  virtual BOOL OnScrollBy(CSize sizeExtent);
  virtual void OnDiscardUndoState();
  virtual void OnDeactivateAndUndo();
  virtual void OnShowItem();
  // The hook made for the server's window context (a COleFrameHook here).
  virtual COleFrameHook* CreateFrameHook(CFrameWnd* pFrameWnd);
  // Mapped OLE commands go to the view's frame (or the document).
  CCmdTarget* GetOleCommandRoute() override;
  void OnFinalRelease() override;

  LPOLEOBJECT m_lpObject = nullptr;
  DWORD m_dwItemNumber = 0;
  LPSTORAGE m_lpStorage = nullptr;
  LPLOCKBYTES m_lpLockBytes = nullptr;
  DVASPECT m_nDrawAspect = DVASPECT_CONTENT;
  UINT m_nItemState = emptyState;
  CView* m_pView = nullptr;
  COleFrameHook* m_pInPlaceFrame = nullptr;
  COleFrameHook* m_pInPlaceDoc = nullptr;
  HWND m_hWndServer = nullptr;
  DWORD m_dwConnection = 0;  // IOleObject::Advise cookie, 0 when none
  BOOL m_bLocked = FALSE;    // OleLockRunning taken by OnActivate

  BEGIN_INTERFACE_PART(OleClientSite, IOleClientSite)
    INIT_INTERFACE_PART(COleClientItem, OleClientSite)
    STDMETHOD(SaveObject)() override;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, LPMONIKER* ppmk) override;
    STDMETHOD(GetContainer)(LPOLECONTAINER* ppContainer) override;
    STDMETHOD(ShowObject)() override;
    STDMETHOD(OnShowWindow)(BOOL fShow) override;
    STDMETHOD(RequestNewObjectLayout)() override;
  END_INTERFACE_PART(OleClientSite)

  BEGIN_INTERFACE_PART(AdviseSink, IAdviseSink)
    INIT_INTERFACE_PART(COleClientItem, AdviseSink)
    STDMETHOD_(void, OnDataChange)(LPFORMATETC lpFormatEtc, LPSTGMEDIUM lpStgMedium) override;
    STDMETHOD_(void, OnViewChange)(DWORD aspects, LONG lindex) override;
    STDMETHOD_(void, OnRename)(LPMONIKER lpMoniker) override;
    STDMETHOD_(void, OnSave)() override;
    STDMETHOD_(void, OnClose)() override;
  END_INTERFACE_PART(AdviseSink)

  BEGIN_INTERFACE_PART(OleIPSite, IOleInPlaceSite)
    INIT_INTERFACE_PART(COleClientItem, OleIPSite)
    STDMETHOD(GetWindow)(HWND* lphwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    STDMETHOD(CanInPlaceActivate)() override;
    STDMETHOD(OnInPlaceActivate)() override;
    STDMETHOD(OnUIActivate)() override;
    STDMETHOD(GetWindowContext)(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc, LPRECT lpPosRect,
                                LPRECT lpClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHOD(Scroll)(SIZE scrollExtent) override;
    STDMETHOD(OnUIDeactivate)(BOOL fUndoable) override;
    STDMETHOD(OnInPlaceDeactivate)() override;
    STDMETHOD(DiscardUndoState)() override;
    STDMETHOD(DeactivateAndUndo)() override;
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) override;
  END_INTERFACE_PART(OleIPSite)

  DECLARE_INTERFACE_MAP()

 protected:
  // Gives back the item's reference of both hooks and forgets them.
  void ReleaseFrameHooks();
};

class COleDocObjectItem : public COleClientItem {
  DECLARE_DYNAMIC(COleDocObjectItem)
 public:
  explicit COleDocObjectItem(COleDocument* pContainerDoc = nullptr);
  ~COleDocObjectItem() override;

  // The document view the server activated through ActivateMe (not AddRef'ed).
  LPOLEDOCUMENTVIEW GetActiveView() const { return m_pActiveView; }
  void Release(OLECLOSE dwCloseOption = OLECLOSE_NOSAVE) override;
  // Also sizes the active document view to the position rectangle.
  BOOL SetItemRects(LPCRECT lpPosRect = nullptr, LPCRECT lpClipRect = nullptr) override;
  // Exec of the object's IOleCommandTarget; E_NOINTERFACE without one.
  HRESULT ExecCommand(DWORD nCmdID, DWORD nCmdExecOpt = OLECMDEXECOPT_DONTPROMPTUSER,
                      const GUID* pguidCmdGroup = nullptr);

  // Printing by the document objects of pCaller's document: marks pInfo
  // m_bDocObject when one of them has an enabled print command; OnPrint sends
  // each such object the print command. bPrintAll: all items, else the
  // item active in pCaller only.
  static BOOL OnPreparePrinting(CView* pCaller, CPrintInfo* pInfo, BOOL bPrintAll = TRUE);
  static void OnPrint(CView* pCaller, CPrintInfo* pInfo, BOOL bPrintAll = TRUE);

  LPOLEDOCUMENTVIEW m_pActiveView = nullptr;  // owned reference

  BEGIN_INTERFACE_PART(OleDocumentSite, IOleDocumentSite)
    INIT_INTERFACE_PART(COleDocObjectItem, OleDocumentSite)
    STDMETHOD(ActivateMe)(LPOLEDOCUMENTVIEW pViewToActivate) override;
  END_INTERFACE_PART(OleDocumentSite)

  DECLARE_INTERFACE_MAP()
  DECLARE_OLECMD_MAP()
};
