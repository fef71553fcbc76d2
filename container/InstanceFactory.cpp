/*
 * Builds a frame, document and view inside a plug-in window and loads a file into an embedded
 * server object shown there. CreateFactory must come first; OpenItemFile then clears old items,
 * creates the object, sends the parameters, loads the file, shows it and sends the URL. Because
 * those calls can dispatch other work, m_nOutgoingCalls counts them, DestroyFrame and
 * DeleteFactory only set flags while it is above zero, and EndOutgoingCall acts on the flags at
 * zero.
 */
#include "InstanceFactory.h"

#include <string>

#include "AXDocConDoc.h"
#include "AXDocConView.h"
#include "CntrItem.h"
#include "ContainerSettings.h"
#include "DiagLog.h"
#include "MainFrame.h"

namespace {

// Frame style: a visible child that clips its siblings and children.
const DWORD kFrameStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
const wchar_t kFrameName[] = L"VROLEContaner";
const wchar_t kHandOverSeparator[] = L"|||";
// STGM_READ | STGM_SHARE_DENY_READ | STGM_TRANSACTED.
const DWORD kLoadMode = 0x10030;
// Longest path the container searches for.
const int kMaxPath = 260;

// Keeps an item's memory valid through calls that may delete it from its
// document; the item's state is checked again afterwards.
class ItemHold {
 public:
  explicit ItemHold(COleClientItem* item) : item_(item) { item_->InternalAddRef(); }
  ~ItemHold() { item_->InternalRelease(); }
  ItemHold(const ItemHold&) = delete;
  ItemHold& operator=(const ItemHold&) = delete;

 private:
  COleClientItem* item_;
};

}  // namespace

CInstanceFactory::CInstanceFactory(UINT nIDResource, CRuntimeClass* pDocClass,
                                   CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass,
                                   CWnd* pParentWnd)
    : CSingleDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass),
      m_pFrame(nullptr),
      m_pParentWnd(pParentWnd),
      m_pItem(nullptr),
      m_bAllowOpenURL(1),
      m_nOutgoingCalls(0),
      m_bDestroyFramePending(false),
      m_bDeletePending(false),
      m_bComInitialized(false) {
  // The container holds COM objects of its own: COM stays initialised on
  // this thread for as long as the container lives.
  m_bComInitialized = SUCCEEDED(::CoInitialize(nullptr));
  if (pParentWnd != nullptr && CWnd::FromHandlePermanent(pParentWnd->m_hWnd) != pParentWnd) {
    m_parentWindow.m_hWnd = pParentWnd->m_hWnd;
    m_pParentWnd = &m_parentWindow;
  }
}

CInstanceFactory::~CInstanceFactory() {
  // Nothing may be closed or destroyed through these any more.
  if (m_pOnlyDoc != nullptr && m_pOnlyDoc->m_pDocTemplate == this)
    m_pOnlyDoc->m_pDocTemplate = nullptr;
  m_pOnlyDoc = nullptr;
  if (m_pFrame != nullptr) m_pFrame->m_pFactory = nullptr;
  m_pFrame = nullptr;
  if (m_pItem != nullptr) m_pItem->m_pFactory = nullptr;
  m_pItem = nullptr;
  m_strParams.Empty();
  m_strMimeType.Empty();
  m_strDocURL.Empty();
  m_parentWindow.m_hWnd = nullptr;  // the window is the browser's
  // CoInitialize also succeeds with S_FALSE when COM was already up on the thread, and that needs
  // its own CoUninitialize; a failed call must not be balanced.
  if (m_bComInitialized) ::CoUninitialize();
}

CInstanceFactory* CInstanceFactory::CreateFactory(HWND hPluginWnd) {
  DiagLog_Write(L"CInstanceFactory::CreateFactory");
  CWnd* parent = CWnd::FromHandle(hPluginWnd);
  auto* factory = new CInstanceFactory(kResourceId, RUNTIME_CLASS(CAXDocConDoc),
                                       RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CAXDocConView),
                                       parent);
  // With no file name this makes an empty document and reaches CreateNewFrame, which stores the
  // frame in m_pFrame; a null there is how failure shows.
  factory->OpenDocumentFile(nullptr, TRUE);
  CMainFrame* frame = factory->m_pFrame;
  if (frame == nullptr) {
    DiagLog_Write(L"CInstanceFactory::CreateFactory: pMainFrm NULL");
    delete factory;
    return nullptr;
  }
  CRect client;
  ::GetClientRect(hPluginWnd, &client);
  frame->MoveWindow(client.left, client.top, client.Width(), client.Height(), TRUE);
  frame->m_pFactory = factory;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  return factory;
}

void CInstanceFactory::DeleteFactory(CInstanceFactory* factory) {
  if (factory == nullptr) return;
  if (factory->IsInOutgoingCall()) {
    factory->m_bDeletePending = true;
    return;
  }
  delete factory;
}

CFrameWnd* CInstanceFactory::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
  // Parameters set before the frame exists are lost here, so SetParams has a lasting effect only
  // after CreateFactory.
  m_strParams.Empty();
  CCreateContext context;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pCurrentDoc = pDoc;
  context.m_pNewDocTemplate = this;
  context.m_pLastView = nullptr;
  context.m_pCurrentFrame = pOther;

  CMainFrame* frame = AfxCreateObjectOf<CMainFrame>(m_pFrameClass);
  if (frame == nullptr) return nullptr;
  if (!frame->Create(nullptr, kFrameName, kFrameStyle, CFrameWnd::rectDefault, m_pParentWnd,
                     nullptr, 0, &context)) {
    return nullptr;  // a frame that failed to be made has deleted itself
  }
  m_pFrame = frame;
  return frame;
}

BOOL CInstanceFactory::CanFrameBecomeMainWnd(CFrameWnd*) { return FALSE; }

void CInstanceFactory::MoveFrame(const RECT& rect) {
  if (m_pFrame != nullptr)
    m_pFrame->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void CInstanceFactory::ShowProgress(int received, int total) {
  // m_pFrame stays set until the frame object is deleted, so between OnDestroy and that point
  // IsDestroyed keeps progress calls away from a dying frame.
  if (m_pFrame != nullptr && !m_pFrame->IsDestroyed()) m_pFrame->ShowProgress(received, total);
}

void CInstanceFactory::HideProgress(BOOL flag) {
  if (m_pFrame != nullptr && !m_pFrame->IsDestroyed()) m_pFrame->HideProgress(flag);
}

void CInstanceFactory::DestroyFrame() {
  if (IsInOutgoingCall()) {
    m_bDestroyFramePending = true;
    return;
  }
  DestroyFrameNow();
}

void CInstanceFactory::DestroyFrameNow() {
  if (m_pFrame != nullptr && ::IsWindow(m_pFrame->m_hWnd)) m_pFrame->DestroyWindow();
}

void CInstanceFactory::EndOutgoingCall() {
  // Nested calls end here first: with two in progress the count goes from 2 to 1 and nothing
  // happens, then the outer call takes it to 0 and does the deferred work.
  if (--m_nOutgoingCalls > 0) return;
  if (m_bDestroyFramePending) {
    m_bDestroyFramePending = false;
    DestroyFrameNow();
  }
  // Deletion comes last because destroying the frame above still uses this object's members.
  if (m_bDeletePending) delete this;
}

void CInstanceFactory::DeleteItem() {
  if (m_pItem == nullptr) return;
  CAXDocConCntrItem* item = m_pItem;
  // Cleared before Delete, so that a DeleteItem call dispatched meanwhile finds no current item
  // and cannot delete it twice.
  m_pItem = nullptr;
  item->Delete(TRUE);
}

BOOL CInstanceFactory::OpenItemFile(CString strHandOver) {
  ++m_nOutgoingCalls;
  BOOL result = FALSE;
  try {
    result = OpenItemFileCore(strHandOver);
  } catch (...) {
    EndOutgoingCall();  // what was deferred still happens; the caller's guard takes the exception
    throw;
  }
  EndOutgoingCall();  // may delete this factory: nothing of it is used below
  return result;
}

BOOL CInstanceFactory::OpenItemFileCore(CString strHandOver) {
  CString path = strHandOver;
  // For "C:\a.pdf|||page=2" the separator is found at 8: the first 8 characters are the path and
  // the text from 11 on, "page=2", becomes the parameters. Without a separator the whole text is
  // the path and m_strParams keeps what it held.
  int separator = strHandOver.Find(kHandOverSeparator);
  if (separator >= 0) {
    path = strHandOver.Left(separator);
    m_strParams = strHandOver.Mid(separator + 3);
  }
  if (path.GetLength() > kMaxPath) return FALSE;

  CFileFind finder;  // the search is closed when the procedure ends
  if (!finder.FindFile(path)) {
    // The error is read before another call can overwrite it. A denied search is only logged and
    // the opening goes on; other failures end it.
    if (::GetLastError() == ERROR_ACCESS_DENIED) {
      DiagLog_Write(L"FindFile ERROR_ACCESS_DENIED");
    } else {
      DiagLog_Write(L"Cann't find the file!");
      return FALSE;
    }
  }

  auto* doc = DYNAMIC_DOWNCAST(COleDocument, m_pOnlyDoc);
  if (doc == nullptr) return FALSE;
  POSITION viewPos = doc->GetFirstViewPosition();
  if (viewPos == nullptr) return FALSE;
  CView* view = doc->GetNextView(viewPos);
  if (view == nullptr) return FALSE;
  const HWND viewWnd = view->m_hWnd;
  // The view may have been deleted, so its pointer is only compared, not followed. IsWindow alone
  // would accept a reused handle; the permanent map shows whether the handle still belongs to this
  // same view object.
  auto viewAlive = [&] {
    return OwnsDocument(doc) && ::IsWindow(viewWnd) && CWnd::FromHandlePermanent(viewWnd) == view;
  };

  // A document holds at most the item made below.
  POSITION itemPos = doc->GetStartPosition();
  while (COleClientItem* old = doc->GetNextClientItem(itemPos)) {
    old->Delete(TRUE);
    if (!viewAlive()) return FALSE;
    // Delete changes the document's item list, so the walk starts again from its head instead of
    // using the old position.
    itemPos = doc->GetStartPosition();
  }

  if (m_pFrame == nullptr) return FALSE;
  CRect client;
  ::GetClientRect(::GetParent(m_pFrame->m_hWnd), &client);
  MoveFrame(client);

  CAXDocConCntrItem* item = nullptr;
  TRY
    item = new CAXDocConCntrItem(doc, this);
    // Set before the server is created, because stillOurs and the handler below recognise the item
    // by it.
    m_pItem = item;
    ItemHold hold(item);
    // Each call below may dispatch a destruction of the container: it goes
    // on only while no destruction is waiting for this call to end and
    // document, view and item are still the ones it began with.
    auto stillOurs = [&] {
      return !m_bDestroyFramePending && !m_bDeletePending && viewAlive() && m_pItem == item &&
             item->GetDocument() == doc;
    };

    // The result is not used: m_lpObject, tested after the stillOurs check, tells whether an
    // object was made.
    item->CreateServerObject(Settings_DocumentServerClsid(), OLERENDER_DRAW, 0, nullptr);
    if (!stillOurs()) AfxThrowOleException(E_ABORT);
    if (item->m_lpObject == nullptr) {
      DiagLog_Write(L"Create object faild!");
      return FALSE;  // the empty item stays until the next open or the document's end
    }
    ::OleRun(item->m_lpObject);
    if (!stillOurs() || item->m_lpObject == nullptr) AfxThrowOleException(E_ABORT);

    IPersistFile* persist = nullptr;
    if (FAILED(item->m_lpObject->QueryInterface(IID_IPersistFile,
                                                 reinterpret_cast<void**>(&persist))) ||
        persist == nullptr)
      AfxThrowOleDispatchException(1001, L"Item doesn't support IPersisFile interface.");
    std::wstring writablePath(path.GetString(), path.GetLength());

    if (!IsWindowsServer2003()) SendFrameWindow(m_pFrame);
    // SendFrameWindow may have dispatched a destruction, so the state is checked before the
    // parameters go out. The members stay readable because deletion waits for this call to end.
    if (stillOurs()) SendParams(m_strParams, m_strMimeType);
    if (!stillOurs()) {
      // persist is a raw interface pointer that unwinding would not release, so it is released by
      // hand before the throw.
      persist->Release();
      AfxThrowOleException(E_ABORT);
    }

    HRESULT hr = persist->Load(&writablePath[0], kLoadMode);
    persist->Release();
    if (!stillOurs()) AfxThrowOleException(E_ABORT);
    if (FAILED(hr)) {
      doc->UpdateAllViews(nullptr, 0, nullptr);
      AfxThrowFileException(CFileException::badPath, -1);
    }

    BOOL shown = item->DoVerb(OLEIVERB_SHOW, view, nullptr);
    if (!stillOurs()) AfxThrowOleException(E_ABORT);
    if (!shown) AfxThrowOleException(E_FAIL);
    doc->UpdateAllViews(nullptr, 0, nullptr);
    item->m_pViewParent = CWnd::FromHandle(::GetParent(viewWnd));
    SendDocumentURL(m_strDocURL);
  CATCH(CException, e)
    if (item != nullptr && m_pItem == item) {
      m_pItem = nullptr;
      if (item->GetDocument() != nullptr) item->Delete(TRUE);
    }
    EndWaitCursor();
    return FALSE;
  END_CATCH
  return TRUE;
}

bool IsWindowsServer2003() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // A failed query counts as another system, so OpenItemFileCore still calls SendFrameWindow.
  if (!::GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  return info.dwMajorVersion == 5 && info.dwMinorVersion == 2;
}
