// Interface maps with nested parts, OLE command routing, and an in-process
// smoke test of a client item: a stand-in OLE object of this test activates
// itself in place through the item's site and the frame hook.
#include <gtest/gtest.h>

#include <classlib.h>

#include <string>
#include <vector>

#include "StubOleObject.h"

namespace {

// ------------------------------------------------------------ interface maps

bool g_hookDeleted = false;
// Exec stores the module state that is current during the call, so the test can compare it after
// the state has been switched back.
AFX_MODULE_STATE* g_stateSeenInExec = nullptr;

// Replaces the base hook's IOleCommandTarget, as the container's hook does.
class CTestHook : public COleFrameHook {
 public:
  // The hook gets neither a frame nor an item, since this test needs only its interface lookup and
  // reference count.
  CTestHook() : COleFrameHook(nullptr, nullptr) {}
  ~CTestHook() override { g_hookDeleted = true; }

  // The macro declares a nested class and a member m_xOleCommandTarget. The base has a part of the
  // same name, which is why the test qualifies the member with CTestHook.
  BEGIN_INTERFACE_PART(OleCommandTarget, IOleCommandTarget)
    STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) override { return S_OK; }
    STDMETHOD(Exec)(const GUID*, DWORD nCmdID, DWORD, VARIANT*, VARIANT*) override;
  END_INTERFACE_PART(OleCommandTarget)
  DECLARE_INTERFACE_MAP()
};

// A lookup tries the entries of this map first and then those of COleFrameHook. The one entry thus
// replaces a single interface, and the others still come from the base.
BEGIN_INTERFACE_MAP(CTestHook, COleFrameHook)
  INTERFACE_PART(CTestHook, IID_IOleCommandTarget, OleCommandTarget)
END_INTERFACE_MAP()

IMPLEMENT_INTERFACE_PART_IUNKNOWN(CTestHook, OleCommandTarget)

STDMETHODIMP CTestHook::XOleCommandTarget::Exec(const GUID*, DWORD nCmdID, DWORD, VARIANT*, VARIANT*) {
  // The call arrives at the nested part. The macro finds the enclosing hook from the part's
  // address and makes the hook's module state current until the method returns.
  METHOD_PROLOGUE(CTestHook, OleCommandTarget)
  g_stateSeenInExec = AfxGetModuleState();
  // The sum shows that this override ran and received the command number: 71 gives 0x1047.
  return static_cast<HRESULT>(0x1000 + nCmdID);
}

TEST(InterfaceMaps, DerivedPartReplacesOneInterfaceOfTheBase) {
  AFX_MODULE_STATE other;
  CTestHook* hook = nullptr;
  {
    // The hook remembers the state that is current while it is constructed. The closing brace
    // restores the previous one, so the later Exec has to switch by itself.
    AFX_MANAGE_STATE(&other);
    hook = new CTestHook;
  }
  g_hookDeleted = false;
  // GetInterface adds no reference, as the count of 2 further down confirms. The pointer is
  // already the address of the requested interface, so the cast through void* must not adjust it.
  auto* frame = static_cast<IOleInPlaceFrame*>(static_cast<void*>(hook->GetInterface(&IID_IOleInPlaceFrame)));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame, static_cast<void*>(&hook->m_xOleInPlaceFrame)) << "the base part";

  struct Case {
    REFIID iid;
    void* expected;
  };
  const Case cases[] = {
      {IID_IOleCommandTarget, &hook->CTestHook::m_xOleCommandTarget},
      {IID_IOleInPlaceFrame, &hook->m_xOleInPlaceFrame},
      {IID_IOleInPlaceUIWindow, &hook->m_xOleInPlaceFrame},
      {IID_IOleWindow, &hook->m_xOleInPlaceFrame},
      {IID_IUnknown, &hook->CTestHook::m_xOleCommandTarget},  // first entry of the most derived map
  };
  // Every query starts from the frame part, so the parts have to answer for the whole object. Each
  // reference is released at once to keep the later count exact.
  for (const Case& c : cases) {
    void* p = nullptr;
    ASSERT_EQ(frame->QueryInterface(c.iid, &p), S_OK);
    EXPECT_EQ(p, c.expected);
    static_cast<IUnknown*>(p)->Release();
  }
  // A non-null start value makes the check below prove that a failed query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(frame->QueryInterface(IID_IOleDocument, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  IOleCommandTarget* target = nullptr;
  ASSERT_EQ(frame->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
  EXPECT_EQ(target->Exec(nullptr, 71, 0, nullptr, nullptr), static_cast<HRESULT>(0x1000 + 71));
  EXPECT_EQ(g_stateSeenInExec, &other) << "METHOD_PROLOGUE switches to the object's state";
  // The switch made for Exec must have ended with the call.
  EXPECT_EQ(AfxGetModuleState(), AfxGetStaticModuleState());

  // References: the creator's one plus the QueryInterface above.
  EXPECT_EQ(hook->m_dwRef, 2);
  // Releasing a part only lowers the count of the hook that contains it. The hook goes when the
  // creator's reference is dropped as well.
  target->Release();
  EXPECT_FALSE(g_hookDeleted);
  hook->InternalRelease();
  EXPECT_TRUE(g_hookDeleted);
}

// ------------------------------------------------------ the in-process object

class CStandInObject : public qztest::StubOleObject, public IOleInPlaceObject, public IOleInPlaceActiveObject {
 public:
  // The constructor and destructor keep this count. Tests check it for zero because the object
  // itself can no longer be read once it has been released.
  static int alive;
  // Only the methods that push an entry show up here. The tests compare the order as well as the
  // content.
  std::vector<std::string> calls;
  // It starts at the creator's reference, which a test hands over by storing the pointer in
  // m_lpObject.
  LONG refs = 1;
  IOleClientSite* site = nullptr;
  // It is held with a reference from DoVerb to InPlaceDeactivate. Null means that the object is
  // not active in place.
  IOleInPlaceSite* ipSite = nullptr;
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* docWindow = nullptr;
  OLEINPLACEFRAMEINFO frameInfo = {};
  RECT position = {}, clip = {}, lastObjectRect = {};
  HWND window = nullptr;
  HWND siteWindow = nullptr;

  CStandInObject() { ++alive; }
  virtual ~CStandInObject() { --alive; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** pp) override {
    // The class inherits IUnknown by several paths, so each answer names the base to use. IUnknown
    // always comes from the IOleObject base, because COM compares that pointer to identify an
    // object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject)) *pp = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow)) *pp = static_cast<IOleInPlaceObject*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) *pp = static_cast<IOleInPlaceActiveObject*>(this);
    else { *pp = nullptr; return E_NOINTERFACE; }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first, as the member is gone after delete.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }

  // IOleObject (the rest answers as the stub does)
  STDMETHODIMP SetClientSite(IOleClientSite* p) override {
    calls.push_back(p ? "SetClientSite" : "SetClientSite(null)");
    // The new site gains its reference before the old one loses its own, so setting the same site
    // twice cannot free it in between.
    if (p) p->AddRef();
    if (site) site->Release();
    site = p;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** pp) override { *pp = site; if (site) site->AddRef(); return S_OK; }
  STDMETHODIMP Close(DWORD) override { calls.push_back("Close"); return S_OK; }
  // This plays the server's half of in-place activation: ask the site, announce the activation,
  // fetch the frame and rectangles, create the window, then take over the user interface. Any verb
  // other than show is declined before the site is touched.
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) override {
    calls.push_back("DoVerb " + std::to_string(verb));
    if (verb != OLEIVERB_SHOW) return E_NOTIMPL;
    if (FAILED(activeSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ipSite)))) return E_FAIL;
    calls.push_back("CanInPlaceActivate " + std::to_string(ipSite->CanInPlaceActivate()));
    ipSite->GetWindow(&siteWindow);
    ipSite->OnInPlaceActivate();
    // OLE expects the caller to fill in the size before the structure is passed on.
    frameInfo.cb = sizeof(frameInfo);
    // The returned frame and document window arrive with references that this object keeps until
    // InPlaceDeactivate. The document window may be null.
    HRESULT hr = ipSite->GetWindowContext(&frame, &docWindow, &position, &clip, &frameInfo);
    calls.push_back("GetWindowContext " + std::to_string(hr));
    if (FAILED(hr)) return hr;
    window = CreateWindowExW(0, L"STATIC", L"server", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, siteWindow, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ipSite->OnUIActivate();
    // From here on the frame hook knows whom to tell about layout changes.
    frame->SetActiveObject(this, L"stand-in");
    return S_OK;
  }

  // IOleWindow / IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* phwnd) override { *phwnd = window; return window ? S_OK : E_FAIL; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  // The steps of DoVerb are undone in reverse. The user interface goes first, while the frame
  // pointer is still valid, and the site is released last because it is notified on the way. A
  // call on an inactive object is recorded and does nothing more.
  STDMETHODIMP InPlaceDeactivate() override {
    calls.push_back("InPlaceDeactivate");
    if (ipSite == nullptr) return S_OK;
    UIDeactivate();
    ipSite->OnInPlaceDeactivate();
    if (window) DestroyWindow(window);
    window = nullptr;
    if (frame) frame->Release();
    if (docWindow) docWindow->Release();
    frame = nullptr;
    docWindow = nullptr;
    ipSite->Release();
    ipSite = nullptr;
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override {
    // The hook must drop its pointer to this object before the frame reference is given up.
    if (frame) frame->SetActiveObject(nullptr, nullptr);
    if (ipSite) ipSite->OnUIDeactivate(FALSE);
    return S_OK;
  }
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
    calls.push_back("SetObjectRects");
    // The rectangle belongs to the caller, so its value is copied and not the pointer.
    lastObjectRect = *pos;
    return S_OK;
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
    calls.push_back("ResizeBorder");
    return S_OK;
  }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
};
int CStandInObject::alive = 0;

// ------------------------------------------------------ container classes

std::vector<std::string> g_log;
// Counts the CTestItem objects in existence, so that TearDown can detect an item that was never
// deleted.
int g_itemsAlive = 0;
enum : UINT { ID_TEST_MAPPED = 2001 };

class CTestOleDoc : public COleDocument {
  DECLARE_DYNCREATE(CTestOleDoc)
 public:
  // Compound file support gives the document the root storage in which its items keep theirs.
  CTestOleDoc() { EnableCompoundFile(); }
  // An entry in the log proves that an OLE command travelled all the way to the document's message
  // map.
  void OnMapped() { g_log.push_back("mapped command"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestOleDoc, COleDocument)
BEGIN_MESSAGE_MAP(CTestOleDoc, COleDocument)
  ON_COMMAND(ID_TEST_MAPPED, &CTestOleDoc::OnMapped)
  ON_UPDATE_COMMAND_UI(ID_OLE_EDIT_LINKS, &COleDocument::OnUpdateEditLinksMenu)
END_MESSAGE_MAP()

class CTestOleView : public CView {
  DECLARE_DYNCREATE(CTestOleView)
 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CTestOleView, CView)

class CTestItem : public COleDocObjectItem {
 public:
  explicit CTestItem(COleDocument* doc) : COleDocObjectItem(doc) { ++g_itemsAlive; }
  ~CTestItem() override { --g_itemsAlive; }
  DECLARE_OLECMD_MAP()
};
// Command 80 of the default group, given as null, is translated to ID_TEST_MAPPED and then handled
// like an ordinary command. Command 71 is left out on purpose, to serve as the unsupported case.
BEGIN_OLECMD_MAP(CTestItem, COleDocObjectItem)
  ON_OLECMD(nullptr, 80, ID_TEST_MAPPED)
END_OLECMD_MAP()

class OleItemTest : public ::testing::Test {
 protected:
  // OLE is initialized once for the thread that runs all tests of the suite, and TearDownTestSuite
  // balances it.
  static void SetUpTestSuite() {
    AfxWinInit();
    OleInitialize(nullptr);
  }
  static void TearDownTestSuite() { OleUninitialize(); }
  void SetUp() override {
    g_log.clear();
    tmpl_ = new CSingleDocTemplate(150, RUNTIME_CLASS(CTestOleDoc), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CTestOleView));
    // Not shown: the in-place path needs no visible frame, and Wine under a
    // display without a window manager takes 2 s to destroy an activated one.
    doc_ = static_cast<COleDocument*>(tmpl_->OpenDocumentFile(nullptr, FALSE));
    ASSERT_NE(doc_, nullptr);
    // Opening the document also created the frame and made it the main window, which is how the
    // test gets at it.
    frame_ = static_cast<CFrameWnd*>(AfxGetMainWnd());
    view_ = frame_->GetActiveView();
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    // A test may have destroyed the frame already, hence the check. Destroying it closes the
    // document and its items, which must happen before the template is deleted and the counts are
    // read.
    if (AfxGetMainWnd()) AfxGetMainWnd()->DestroyWindow();
    delete tmpl_;
    EXPECT_EQ(g_itemsAlive, 0);
    EXPECT_EQ(CStandInObject::alive, 0);
  }
  CSingleDocTemplate* tmpl_ = nullptr;
  COleDocument* doc_ = nullptr;
  CFrameWnd* frame_ = nullptr;
  CView* view_ = nullptr;
};

TEST_F(OleItemTest, ItemStorageLivesInTheDocumentsRootStorage) {
  ASSERT_NE(doc_->m_lpRootStg, nullptr);
  // The document keeps track of the item, and the item is freed through Delete rather than the
  // delete operator.
  auto* item = new CTestItem(doc_);
  // The number becomes part of the storage name, so the first item is looked up as "Embedding 1"
  // below.
  EXPECT_EQ(item->GetNewItemNumber(), 1u);
  item->GetItemStorage();
  ASSERT_NE(item->m_lpStorage, nullptr);
  IStorage* opened = nullptr;
  // A child storage opened exclusively cannot be opened a second time, so the item has to let go
  // of it first. The null keeps the item from releasing it again.
  item->m_lpStorage->Release();
  item->m_lpStorage = nullptr;
  EXPECT_EQ(doc_->m_lpRootStg->OpenStorage(L"Embedding 1", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                           0, &opened), S_OK);
  if (opened) opened->Release();
  // The item gets its storage back before Delete is tested.
  item->GetItemStorage();
  POSITION pos = doc_->GetStartPosition();
  EXPECT_EQ(doc_->GetNextClientItem(pos), item);
  // The position has moved past the only item, and null marks the end of the list.
  EXPECT_EQ(pos, nullptr);
  item->Delete();
  EXPECT_EQ(doc_->GetStartPosition(), nullptr);
  // Delete removes the item's storage from the root as well, not just the item from the list.
  EXPECT_EQ(doc_->m_lpRootStg->OpenStorage(L"Embedding 1", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                           0, &opened), STG_E_FILENOTFOUND);
}

TEST_F(OleItemTest, InPlaceActivationThroughTheSiteAndTheFrameHook) {
  auto* item = new CTestItem(doc_);
  auto* object = new CStandInObject;
  item->m_lpObject = object;  // the item owns the creator's reference
  object->SetClientSite(item->GetClientSite());

  IOleInPlaceSite* site = nullptr;
  ASSERT_EQ(item->GetClientSite()->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)), S_OK);
  // The call depends on the hook that GetWindowContext creates. The same call succeeds further
  // down, once the item is active.
  EXPECT_EQ(site->ContextSensitiveHelp(TRUE), E_UNEXPECTED) << "no frame hook yet";

  ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, static_cast<CView*>(view_)));
  // OLEIVERB_SHOW is -1, and the zeros are S_OK answers from the site.
  const std::vector<std::string> expected = {"SetClientSite", "DoVerb -1", "CanInPlaceActivate 0",
                                             "GetWindowContext 0"};
  EXPECT_EQ(object->calls, expected);
  EXPECT_EQ(object->siteWindow, view_->m_hWnd);
  EXPECT_EQ(::GetParent(object->window), view_->m_hWnd);
  EXPECT_EQ(object->frameInfo.hwndFrame, frame_->m_hWnd);
  EXPECT_FALSE(object->frameInfo.fMDIApp);
  EXPECT_EQ(object->docWindow, nullptr) << "the view sits directly in the frame";
  CRect viewClient;
  view_->GetClientRect(&viewClient);
  EXPECT_TRUE(IsRectEmpty(&object->position)) << "OnGetItemPosition leaves the empty rectangle";
  EXPECT_EQ(CRect(object->clip), viewClient) << "OnGetClipRect gives the view's client rectangle";

  // OnInPlaceActivate alone would not lead to this state; the object also called OnUIActivate.
  EXPECT_EQ(item->GetItemState(), static_cast<UINT>(COleClientItem::activeUIState));
  EXPECT_EQ(doc_->GetInPlaceActiveItem(view_), item);
  // The item is found through the view that shows it and through the frame around that view.
  EXPECT_EQ(doc_->GetInPlaceActiveItem(frame_), item);
  EXPECT_EQ(static_cast<COleClientItem*>(item)->GetActiveView(), view_);
  EXPECT_EQ(item->GetInPlaceWindow(), object->window);
  ASSERT_NE(item->m_pInPlaceFrame, nullptr);
  EXPECT_EQ(frame_->m_pNotifyHook, item->m_pInPlaceFrame);
  EXPECT_EQ(item->m_pInPlaceFrame->m_lpActiveObject, static_cast<IOleInPlaceActiveObject*>(object));
  EXPECT_EQ(site->ContextSensitiveHelp(TRUE), S_OK);

  // A repeated window context gives the same hook with one more reference.
  LONG refs = item->m_pInPlaceFrame->m_dwRef;
  IOleInPlaceFrame* again = nullptr;
  IOleInPlaceUIWindow* doc = nullptr;
  RECT pos, clip;
  // The first member is the structure size; the rest starts as zero.
  OLEINPLACEFRAMEINFO info = {sizeof(info)};
  ASSERT_EQ(site->GetWindowContext(&again, &doc, &pos, &clip, &info), S_OK);
  EXPECT_EQ(again, object->frame);
  EXPECT_EQ(item->m_pInPlaceFrame->m_dwRef, refs + 1);
  // This reference would otherwise keep the hook alive past the Delete at the end of the test.
  again->Release();

  // OLE commands through the hook route by the item's OLE command map.
  IOleCommandTarget* target = nullptr;
  ASSERT_EQ(object->frame->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
  const GUID otherGroup = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const GUID* group;
    DWORD id;
    HRESULT expected;
    bool mappedRan;
  };
  // The rows cover a mapped command, an unmapped one and a foreign group. In the last row the
  // number 80 is known, but the group decides first.
  const Case cases[] = {
      {nullptr, 80, S_OK, true},
      {nullptr, 71, OLECMDERR_E_NOTSUPPORTED, false},
      {&otherGroup, 80, OLECMDERR_E_UNKNOWNGROUP, false},
  };
  for (const Case& c : cases) {
    g_log.clear();
    EXPECT_EQ(target->Exec(c.group, c.id, 0, nullptr, nullptr), c.expected) << c.id;
    EXPECT_EQ(!g_log.empty(), c.mappedRan) << c.id;
  }
  OLECMD cmds[2] = {{80, 0}, {71, 0}};
  // The call as a whole succeeds although one command is unknown. Support is reported for each
  // command in cmdf, where 0 means not supported.
  EXPECT_EQ(target->QueryStatus(nullptr, 2, cmds, nullptr), S_OK);
  EXPECT_EQ(cmds[0].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
  EXPECT_EQ(cmds[1].cmdf, 0u);
  target->Release();

  // Rectangles, then the layout notification to the active object.
  CRect rect(0, 0, 120, 80);
  // The item passes the rectangle on to the object's SetObjectRects, which keeps a copy for the
  // next check.
  EXPECT_TRUE(item->SetItemRects(&rect, &rect));
  EXPECT_EQ(CRect(object->lastObjectRect), rect);
  // TRUE asks for the notification, which goes from the frame through its hook to the active
  // object.
  frame_->RecalcLayout(TRUE);
  EXPECT_EQ(object->calls.back(), "ResizeBorder");

  // The view's destruction path: deactivate, then delete the item.
  site->Release();
  // The references taken by the test are gone by now, so Delete can free item, object and hook
  // together. From here on only the counters and the frame may be read.
  item->Delete();
  EXPECT_EQ(CStandInObject::alive, 0) << "the item released the object";
  EXPECT_EQ(g_itemsAlive, 0) << "nothing holds the item any more";
  EXPECT_EQ(frame_->m_pNotifyHook, nullptr) << "the hook went with its last reference";
}

TEST_F(OleItemTest, DeactivationReleasesTheHooksAndKeepsTheObject) {
  auto* item = new CTestItem(doc_);
  auto* object = new CStandInObject;
  object->AddRef();  // kept by the test to read the calls afterwards
  item->m_lpObject = object;
  object->SetClientSite(item->GetClientSite());
  ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, static_cast<CView*>(view_)));
  // The item calls the object's InPlaceDeactivate, which reports back through the site. Those
  // callbacks bring the item down to the loaded state, and the hook goes when its references are
  // released.
  item->Deactivate();
  EXPECT_EQ(item->GetItemState(), static_cast<UINT>(COleClientItem::loadedState));
  EXPECT_EQ(item->m_pInPlaceFrame, nullptr);
  EXPECT_EQ(frame_->m_pNotifyHook, nullptr);
  EXPECT_EQ(doc_->GetInPlaceActiveItem(view_), nullptr);
  item->Delete();
  // The activation has already logged four calls, so stepping back three is valid. The tail also
  // shows that Delete does not deactivate a second time.
  const std::vector<std::string> tail(object->calls.end() - 3, object->calls.end());
  const std::vector<std::string> expected = {"InPlaceDeactivate", "Close", "SetClientSite(null)"};
  EXPECT_EQ(tail, expected);
  // This drops the last reference, which TearDown's count relies on.
  object->Release();
}

TEST_F(OleItemTest, DestroyingTheFrameDeletesTheItemsWithTheDocument) {
  auto* item = new CTestItem(doc_);
  auto* object = new CStandInObject;
  item->m_lpObject = object;
  object->SetClientSite(item->GetClientSite());
  ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, static_cast<CView*>(view_)));
  // The item is still active and nobody calls Delete, so closing the window has to deactivate it
  // and free everything on its own.
  frame_->DestroyWindow();
  EXPECT_EQ(g_itemsAlive, 0);
  EXPECT_EQ(CStandInObject::alive, 0);
}

TEST_F(OleItemTest, OleEditCommandsStayDisabled) {
  CCmdUI ui;
  ui.m_nID = ID_OLE_EDIT_LINKS;
  // The frame routes the update to its view and document. TRUE asks for the item to be disabled
  // when no handler is found, and m_bEnableChanged records that the enabled state was set.
  ui.DoUpdate(frame_, TRUE);
  EXPECT_TRUE(ui.m_bEnableChanged);
}

}  // namespace
