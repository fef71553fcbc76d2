// Frame, document and view made through the single-document template;
// command routing view -> document -> template -> frame -> application;
// layout, idle updates and the end of the whole set with the frame.
#include <gtest/gtest.h>

#include <classlib.h>

#include "test_support.h"

#include <string>
#include <vector>

namespace {

// Handlers append a word here, and tests compare the whole list, so a handler that runs twice or
// out of turn shows up as well.
std::vector<std::string> g_log;
// Raised in the constructors and lowered in the destructors. The library creates and deletes these
// objects itself, so the counts are how a test sees whether they are gone.
int g_docsAlive = 0, g_viewsAlive = 0, g_framesAlive = 0;

// The ids run on from 1001, so ID_DOC_ONLY is 1002 and ID_NOBODY is 1007. ID_NOBODY has no entry
// in the maps of the classes below.
enum : UINT {
  ID_VIEW_ONLY = 1001, ID_DOC_ONLY, ID_BOTH, ID_APP_ONLY, ID_FRAME_ONLY, ID_DISABLED, ID_NOBODY
};

class CTestApp : public CWinApp {
 public:
  // The last stop of the command route, reached when view, document and frame have no entry for
  // the id.
  void OnAppOnly() { g_log.push_back("app"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(ID_APP_ONLY, &CTestApp::OnAppOnly)
END_MESSAGE_MAP()
CTestApp theApp;

class CTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTestDoc)
 public:
  CTestDoc() { ++g_docsAlive; }
  ~CTestDoc() override { --g_docsAlive; }
  // Static, because the template makes the document itself and a test has no instance to set
  // beforehand. It stays set until someone resets it.
  static bool failNew;
  BOOL OnNewDocument() override {
    // Logged before the failure check, so a refused attempt still leaves a trace. With failNew
    // set, the base is not called at all.
    g_log.push_back("doc new");
    return !failNew && CDocument::OnNewDocument();
  }
  void OnDocOnly() { g_log.push_back("doc"); }
  void OnBoth() { g_log.push_back("doc both"); }
  // Must never show up in the log: the update handler below disables the command before it can
  // run.
  void OnDisabled() { g_log.push_back("disabled ran"); }
  void OnUpdateDisabled(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};
bool CTestDoc::failNew = false;
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
BEGIN_MESSAGE_MAP(CTestDoc, CDocument)
  ON_COMMAND(ID_DOC_ONLY, &CTestDoc::OnDocOnly)
  ON_COMMAND(ID_BOTH, &CTestDoc::OnBoth)
  ON_COMMAND(ID_DISABLED, &CTestDoc::OnDisabled)
  ON_UPDATE_COMMAND_UI(ID_DISABLED, &CTestDoc::OnUpdateDisabled)
END_MESSAGE_MAP()

class CTestView : public CView {
  DECLARE_DYNCREATE(CTestView)
 public:
  CTestView() { ++g_viewsAlive; }
  ~CTestView() override { --g_viewsAlive; }
  // Nothing is drawn; the tests look at placement and routing only.
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override {
    g_log.push_back("view initial update");
    CView::OnInitialUpdate();
  }
  void OnViewOnly() { g_log.push_back("view"); }
  void OnBoth() { g_log.push_back("view both"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestView, CView)
BEGIN_MESSAGE_MAP(CTestView, CView)
  ON_COMMAND(ID_VIEW_ONLY, &CTestView::OnViewOnly)
  ON_COMMAND(ID_BOTH, &CTestView::OnBoth)
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CTestFrame)
 public:
  // Static for the same reason as failNew: the frame is created through its runtime class.
  static bool failCreate;
  CTestFrame() { ++g_framesAlive; }
  ~CTestFrame() override { --g_framesAlive; }
  // Returning -1 makes the window creation fail. The switch is tested before the base does any
  // work, and the log entry is written only when the base has succeeded.
  int OnCreate(LPCREATESTRUCTW cs) {
    if (failCreate) return -1;
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    g_log.push_back("frame created");
    return 0;
  }
  void OnFrameOnly() { g_log.push_back("frame"); }
  DECLARE_MESSAGE_MAP()
};
bool CTestFrame::failCreate = false;
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_FRAME_ONLY, &CTestFrame::OnFrameOnly)
END_MESSAGE_MAP()

class DocViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override {
    // The sink keeps boxes off the screen and collects their texts in this fixture's vector.
    AfxSetMessageBoxSink(cltest::RecordBoxText, &boxes_);
    g_log.clear();
    // The two failure switches are static and would otherwise carry over from a test that stopped
    // early.
    CTestFrame::failCreate = false;
    CTestDoc::failNew = false;
    tmpl_ = new CSingleDocTemplate(150, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView));
  }
  void TearDown() override {
    // The order matters. Destroying the main frame takes the view and document with it, and the
    // document refers to its template, so the template is deleted last.
    if (CWnd* main = AfxGetMainWnd()) main->DestroyWindow();
    delete tmpl_;
    // Runs after every test of this fixture, so each one also checks that no document, view or
    // frame was left behind.
    EXPECT_EQ(g_docsAlive, 0);
    EXPECT_EQ(g_viewsAlive, 0);
    EXPECT_EQ(g_framesAlive, 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
  }
  CSingleDocTemplate* tmpl_ = nullptr;
  std::vector<std::wstring> boxes_;
};

TEST_F(DocViewTest, OpenDocumentFileMakesDocumentFrameAndView) {
  // A null path asks for a new, untitled document, and TRUE for a visible frame.
  CDocument* doc = tmpl_->OpenDocumentFile(nullptr, TRUE);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(CTestDoc)));
  EXPECT_EQ(tmpl_->m_pOnlyDoc, doc);
  EXPECT_EQ(doc->GetDocTemplate(), tmpl_);
  EXPECT_STREQ(doc->GetTitle(), L"Untitled");

  auto* frame = DYNAMIC_DOWNCAST(CTestFrame, AfxGetMainWnd());
  ASSERT_NE(frame, nullptr) << "the first frame becomes the main window";
  EXPECT_TRUE(frame->IsWindowVisible());
  POSITION pos = doc->GetFirstViewPosition();
  ASSERT_NE(pos, nullptr);
  // Moves pos on to the next view; null afterwards means the document has exactly one.
  CView* view = doc->GetNextView(pos);
  EXPECT_EQ(pos, nullptr);
  EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(CTestView)));
  EXPECT_EQ(frame->GetActiveView(), view);
  EXPECT_EQ(view->GetParentFrame(), frame);
  EXPECT_EQ(view->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
  // The frame window exists before the document is initialised, and the view's first update comes
  // last, when there is a document to show.
  const std::vector<std::string> expectedOrder = {"frame created", "doc new", "view initial update"};
  EXPECT_EQ(g_log, expectedOrder);
  EXPECT_TRUE(boxes_.empty());

  // The view fills the client area inside the border space.
  CRect client, viewRect;
  frame->GetClientRect(&client);
  view->GetWindowRect(&viewRect);
  // Window rectangles are in screen coordinates and have to be converted before they can be
  // compared with the client area.
  frame->ScreenToClient(&viewRect);
  EXPECT_EQ(viewRect, client);
  // Reserves 10 pixels at the top only. The view's top edge should move from 0 to 10 while the
  // other three edges stay.
  frame->m_rectBorder = CRect(0, 10, 0, 0);
  // Only marks the layout as due. The idle message below carries it out and clears the flag, so
  // the view must not be measured before that.
  frame->DelayRecalcLayout();
  frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_EQ(frame->m_nIdleFlags, 0u);
  view->GetWindowRect(&viewRect);
  frame->ScreenToClient(&viewRect);
  EXPECT_EQ(viewRect, CRect(client.left, client.top + 10, client.right, client.bottom));

  // A second open reuses the document and the main frame.
  EXPECT_EQ(tmpl_->OpenDocumentFile(nullptr, TRUE), doc);
  EXPECT_EQ(g_framesAlive, 1);
}

TEST_F(DocViewTest, CommandsRouteThroughViewDocumentFrameAndApplication) {
  ASSERT_NE(tmpl_->OpenDocumentFile(nullptr, TRUE), nullptr);
  CWnd* frame = AfxGetMainWnd();
  struct Case {
    UINT id;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {ID_VIEW_ONLY, {"view"}},
      {ID_DOC_ONLY, {"doc"}},
      {ID_BOTH, {"view both"}},  // the view comes first
      {ID_FRAME_ONLY, {"frame"}},
      {ID_APP_ONLY, {"app"}},
      {ID_DISABLED, {}},  // its update handler disables it
      {ID_NOBODY, {}},
  };
  for (const Case& c : cases) {
    // Drops the entries made by opening the document or by the previous row.
    g_log.clear();
    // Sent, not posted, so the handler has finished before the log is compared. The high word and
    // the last argument are 0, as for a menu command.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
    EXPECT_EQ(g_log, c.expected) << c.id;
  }
  // Update routing reports handlers along the same route.
  CCmdUI ui;
  ui.m_nID = ID_DOC_ONLY;
  // With this structure passed in, routing reports who would handle the command instead of running
  // the handler.
  AFX_CMDHANDLERINFO info = {nullptr};
  EXPECT_TRUE(frame->OnCmdMsg(ID_DOC_ONLY, CN_COMMAND, nullptr, &info));
  // The call starts at the frame, yet the target found is the document, so the query follows the
  // same route as the command.
  EXPECT_TRUE(info.pTarget->IsKindOf(RUNTIME_CLASS(CTestDoc)));
  EXPECT_FALSE(frame->OnCmdMsg(ID_NOBODY, CN_COMMAND, nullptr, &info));
}

// Nothing here is deleted by hand. Destroying the frame window ends the frame object and its view,
// the document goes with its last view, and the template forgets it, so a later open would start
// afresh.
TEST_F(DocViewTest, DestroyingTheFrameEndsViewAndDocument) {
  ASSERT_NE(tmpl_->OpenDocumentFile(nullptr, TRUE), nullptr);
  EXPECT_EQ(g_docsAlive, 1);
  AfxGetMainWnd()->DestroyWindow();
  EXPECT_EQ(g_framesAlive, 0);
  EXPECT_EQ(g_viewsAlive, 0);
  EXPECT_EQ(g_docsAlive, 0);
  EXPECT_EQ(tmpl_->m_pOnlyDoc, nullptr);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(DocViewTest, CloseThroughWmCloseEndsTheSetToo) {
  ASSERT_NE(tmpl_->OpenDocumentFile(nullptr, TRUE), nullptr);
  AfxGetMainWnd()->SendMessage(WM_CLOSE);
  EXPECT_EQ(g_framesAlive, 0);
  EXPECT_EQ(g_docsAlive, 0);
  MSG msg;
  // Takes the quit message out of the queue; left there, it would end the next message loop on
  // this thread at once.
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the main window's quit
}

// OnCreate returns -1, so the open gives null and shows one prompt. The counts in TearDown then
// confirm that neither the document nor the half-made frame is left.
TEST_F(DocViewTest, AFrameThatCannotBeMadeGivesThePromptAndNoDocument) {
  CTestFrame::failCreate = true;
  EXPECT_EQ(tmpl_->OpenDocumentFile(nullptr, TRUE), nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], L"Failed to create empty document.");
  EXPECT_EQ(tmpl_->m_pOnlyDoc, nullptr);
}

// A template that changes the open's two choices.
class ChoosingTemplate : public CSingleDocTemplate {
 public:
  // Both answers are fixed for the life of the template: mainWnd decides whether a new frame may
  // become the main window, reuse whether an open may use the existing main frame.
  ChoosingTemplate(BOOL mainWnd, BOOL reuse)
      : CSingleDocTemplate(150, RUNTIME_CLASS(CTestDoc), RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView)),
        mainWnd_(mainWnd),
        reuse_(reuse) {}

 protected:
  BOOL CanFrameBecomeMainWnd(CFrameWnd*) override { return mainWnd_; }
  BOOL ReuseMainWndFrame() override { return reuse_; }

 private:
  BOOL mainWnd_, reuse_;
};

// A failing open destroys the frame the same call made, never the one that
// was there before; the document goes only with the last frame showing it.
TEST_F(DocViewTest, AFailedOpenDestroysOnlyTheFrameItMade) {
  const struct {
    const char* name;
    bool documentBefore;  // a first open made document and main frame
    BOOL reuse;
    int framesAfter, docsAfter;
    bool mainFrameStays;
  } cases[] = {
      {"new document", false, TRUE, 0, 0, false},
      {"held document in the main frame", true, TRUE, 1, 1, true},
      {"held document in a new frame", true, FALSE, 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Local to the row; the template from the fixture is not used here. The document has to be
    // gone before this object goes out of scope.
    ChoosingTemplate tmpl(TRUE, c.reuse);
    CWnd* mainFrame = nullptr;
    if (c.documentBefore) {
      // Made while failNew is still false, so this open succeeds and gives the second one
      // something to leave alone.
      ASSERT_NE(tmpl.OpenDocumentFile(nullptr, TRUE), nullptr);
      mainFrame = AfxGetMainWnd();
      ASSERT_NE(mainFrame, nullptr);
    }
    // Set only around the second open, so it affects neither the first one nor the next row.
    CTestDoc::failNew = true;
    EXPECT_EQ(tmpl.OpenDocumentFile(nullptr, TRUE), nullptr);
    CTestDoc::failNew = false;
    // In the first row the count goes from 0 to 1 and back to 0. In the second no frame is made,
    // so 1 stays. In the third a second frame is made and destroyed, 2 falling back to 1, and the
    // document stays with the first.
    EXPECT_EQ(g_framesAlive, c.framesAfter);
    EXPECT_EQ(g_docsAlive, c.docsAfter);
    EXPECT_EQ(AfxGetMainWnd(), c.mainFrameStays ? mainFrame : nullptr);
    if (CWnd* main = AfxGetMainWnd()) main->DestroyWindow();
    EXPECT_EQ(g_docsAlive, 0);
  }
}

TEST_F(DocViewTest, ATemplateMayKeepItsFramesFromTheMainWindow) {
  for (BOOL mainWnd : {TRUE, FALSE}) {
    SCOPED_TRACE(mainWnd);
    ChoosingTemplate tmpl(mainWnd, TRUE);
    CDocument* doc = tmpl.OpenDocumentFile(nullptr, TRUE);
    ASSERT_NE(doc, nullptr);
    CView* view = nullptr;
    POSITION pos = doc->GetFirstViewPosition();
    if (pos) view = doc->GetNextView(pos);
    ASSERT_NE(view, nullptr);
    // The frame is found through the view, because in the FALSE round there is no main window to
    // ask.
    CFrameWnd* frame = view->GetParentFrame();
    EXPECT_EQ(AfxGetMainWnd(), mainWnd ? frame : nullptr);
    // Destroyed by hand in both rounds, since TearDown only reaches a frame that is the main
    // window.
    frame->DestroyWindow();
    EXPECT_EQ(g_docsAlive, 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
  }
}

TEST_F(DocViewTest, ChildFrameInsideAForeignWindowWithItsView) {
  // The container's shape: a frame created as a child of a window that has
  // no library object, never the main window.
  HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  // Here the steps of an open are done one at a time: document, frame with its view, placement,
  // first update.
  CDocument* doc = tmpl_->CreateNewDocument();
  ASSERT_NE(doc, nullptr);
  // Tells the frame, while it is being created, which view class to make and which document to
  // attach the view to.
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CTestView);
  context.m_pCurrentDoc = doc;
  context.m_pNewDocTemplate = tmpl_;
  // Created on the heap through the runtime class, since the frame object deletes itself when its
  // window goes.
  auto* frame = static_cast<CTestFrame*>(RUNTIME_CLASS(CTestFrame)->CreateObject());
  ASSERT_TRUE(frame->Create(nullptr, L"VROLEContaner", 0x56000000, CFrameWnd::rectDefault, CWnd::FromHandle(host),
                            nullptr, 0, &context));
  EXPECT_EQ(::GetParent(frame->m_hWnd), host);
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  CRect client;
  GetClientRect(host, &client);
  // The frame was created with the default rectangle, so it is fitted to the host's client area
  // here.
  frame->MoveWindow(&client);
  frame->ShowWindow(SW_SHOW);
  // Makes the view the active one and gives it its first update, which the checks below depend on.
  tmpl_->InitialUpdateFrame(frame, doc, TRUE);
  CView* view = frame->GetActiveView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDocument(), doc);
  CRect viewRect;
  view->GetWindowRect(&viewRect);
  // Only the sizes can be compared: one rectangle is in screen coordinates, the other in client
  // coordinates.
  EXPECT_EQ(viewRect.Width(), client.Width()) << "the view fills the frame";
  DestroyWindow(host);  // takes the frame, the view and the document with it
  EXPECT_EQ(g_framesAlive, 0);
  EXPECT_EQ(g_docsAlive, 0);
  // Clears the temporary object that FromHandle made for the host, whose window no longer exists.
  AfxDeleteTempMaps();
}

}  // namespace
