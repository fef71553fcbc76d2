// The container's document and view, linked in: the container is built by
// CInstanceFactory::CreateFactory on a window of the test, as the plug-in
// builds it on the browser's window. Checked here: where the download
// display goes for a view size and on resizing, its life from the first
// report to the hand-over, and, with the stand-in document server active in
// the view, what the view's size, focus, destruction and print command do
// to the server; the document's compound file.
#include <gtest/gtest.h>

#include <AXDocConDoc.h>
#include <AXDocConView.h>
#include <CntrItem.h>
#include <InstanceFactory.h>
#include <MainFrame.h>

#include <windows.h>
#include <docobj.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "ViewTestSupport.h"
#include "docserver_control.h"

using namespace viewtest;

namespace {

// Filled by RecordMessageBox. ViewTest::TearDown expects it to be empty and then clears it, so a
// box raised in one test is not counted again in the next.
std::vector<std::wstring> g_messageBoxes;

// Answers IDOK at once, so nobody has to click during a run. A null text is stored as an empty
// entry, so the box still counts when TearDown looks at the list.
int RecordMessageBox(void*, LPCWSTR text, UINT, UINT) {
  g_messageBoxes.push_back(text ? text : L"");
  return IDOK;
}

// Process-wide state for the whole run: googletest calls SetUp once before the first test and
// TearDown once after the last. TearDown undoes the steps in reverse order, so OLE is shut down
// while the framework is still initialised.
class ViewEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(AfxWinInit());
    // SUCCEEDED also accepts S_FALSE, the answer when OLE is already initialised on this thread.
    // That answer must be balanced by OleUninitialize too, so TearDown can call it without a
    // condition.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    AfxSetMessageBoxSink(RecordMessageBox, nullptr);
  }
  void TearDown() override {
    AfxSetMessageBoxSink(nullptr, nullptr);
    OleUninitialize();
    AfxWinTerm();
  }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ViewEnvironment);

// The browser's plug-in window: a plain window of a class of its own.
HWND CreatePluginWindow(int width, int height) {
  // The static initialiser registers the class on the first call and keeps the atom. A second
  // registration of the same name in this module would fail, and many containers are created in
  // one run.
  static const ATOM registered = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"ViewTestPluginWindow";
    return RegisterClassW(&wc);
  }();
  if (!registered) return nullptr;
  // A popup without border or caption has a client area equal to its full size, so a view filling
  // it can be compared with {0, 0, width, height}, even at 1 x 1. WS_VISIBLE matters as well:
  // IsWindowVisible is true for a child only if its ancestors are visible too.
  return CreateWindowExW(0, L"ViewTestPluginWindow", L"plug-in window",
                         WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// One container on its own plug-in window; closed as the plug-in closes it.
class Container {
 public:
  // If the window cannot be made, factory_ stays null and the accessors below pass the null along,
  // so Ok() reports false instead of the constructor failing.
  Container(int width, int height) : plugin_(CreatePluginWindow(width, height)) {
    if (plugin_ != nullptr) factory_ = CInstanceFactory::CreateFactory(plugin_);
  }
  ~Container() { Close(); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // A view implies a factory, a frame and an active view of the expected class, so this one check
  // covers the whole chain. Resize and the direct uses of Factory() have no null check of their
  // own and need Ok() to have been true.
  bool Ok() const { return View() != nullptr; }
  CInstanceFactory* Factory() const { return factory_; }
  CMainFrame* Frame() const { return factory_ ? factory_->m_pFrame : nullptr; }
  CAXDocConView* View() const {
    return Frame() ? DYNAMIC_DOWNCAST(CAXDocConView, Frame()->GetActiveView()) : nullptr;
  }
  CAXDocConDoc* Document() const {
    return View() ? DYNAMIC_DOWNCAST(CAXDocConDoc, View()->GetDocument()) : nullptr;
  }
  HWND PluginWindow() const { return plugin_; }
  HWND ViewWindow() const { return View() ? View()->m_hWnd : nullptr; }
  // Looked up anew on each call, so the result follows the window's real life: null before the bar
  // is made, if its creation failed, or once the view is gone.
  HWND Bar() const { return GetDlgItem(ViewWindow(), CAXDocConView::kProgressId); }
  HWND Picture() const { return GetDlgItem(ViewWindow(), CAXDocConView::kPictureId); }
  RECT ViewClient() const {
    RECT r = {};
    GetClientRect(ViewWindow(), &r);
    return r;
  }

  // The browser resizes its plug-in window; the plug-in moves the frame.
  void Resize(int width, int height) {
    // DefWindowProcW does not resize child windows, so sizing the plug-in window alone would leave
    // the frame as it was; the MoveFrame call that follows does that part.
    SetWindowPos(plugin_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    factory_->MoveFrame(RECT{0, 0, width, height});
  }

  // The frame goes first, then the factory, then the plug-in window, because DestroyWindow on a
  // parent takes its child windows along before their owner has closed them. Both pointers are
  // nulled, so a test may call Close itself and the destructor's second call does nothing.
  // DestroyFrame can run twice, however: one test calls it directly and this calls it again.
  void Close() {
    if (factory_ != nullptr) {
      factory_->DestroyFrame();
      CInstanceFactory::DeleteFactory(factory_);
      factory_ = nullptr;
    }
    if (plugin_ != nullptr) DestroyWindow(plugin_);
    plugin_ = nullptr;
  }

 private:
  HWND plugin_ = nullptr;
  CInstanceFactory* factory_ = nullptr;
};

class ViewTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides TearDown has to call this one, or its message boxes go
  // unnoticed and are charged to a later test.
  void TearDown() override {
    EXPECT_TRUE(g_messageBoxes.empty()) << "a message box was opened";
    g_messageBoxes.clear();
  }
};

// --- layout -------------------------------------------------------------------

TEST_F(ViewTest, FirstReportPlacesTheDisplayForTheViewSize) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(testing::Message() << "view " << c);
    Container box(c.width, c.height);
    ASSERT_TRUE(box.Ok());
    ASSERT_TRUE(RectIs(box.ViewClient(), RECT{0, 0, c.width, c.height})) << "the view fills the window";
    // Each case has a container of its own, so the placement seen here comes from creating the
    // display and not from moving an existing one.
    box.Factory()->ShowProgress(1, 100);
    ExpectLayout(box.Bar(), box.Picture(), c);
  }
}

// One container goes through all the sizes, so each layout starts from the one before. A placement
// that adds to the old position instead of being worked out from the new size would show up here.
TEST_F(ViewTest, ResizingReCentresTheDisplay) {
  Container box(640, 480);
  ASSERT_TRUE(box.Ok());
  box.Factory()->ShowProgress(10, 100);
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(testing::Message() << "resized to " << c);
    box.Resize(c.width, c.height);
    ASSERT_TRUE(RectIs(box.ViewClient(), RECT{0, 0, c.width, c.height}));
    ExpectLayout(box.Bar(), box.Picture(), c);
    EXPECT_TRUE(IsWindowVisible(box.Bar()));
  }
}

// After the hand-over the hidden bar stays where it was, while the (cleared)
// picture window still follows the size at the picture's 73 x 61.
TEST_F(ViewTest, AfterTheHandOverOnlyThePictureWindowFollowsTheSize) {
  Container box(640, 480);
  ASSERT_TRUE(box.Ok());
  box.Factory()->ShowProgress(10, 100);
  box.Factory()->HideProgress(TRUE);
  // Taken after the hand-over and before the first resize, so it is the bar's place for 640 x 480.
  // Every later size is compared with this same rectangle.
  const RECT barPlace = RectInParent(box.Bar());
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(testing::Message() << "resized to " << c);
    box.Resize(c.width, c.height);
    EXPECT_TRUE(RectIs(RectInParent(box.Bar()), barPlace));
    EXPECT_TRUE(RectIs(RectInParent(box.Picture()),
                       Placed(c.pictureX, c.pictureY, kPictureWidth, kPictureHeight)));
    EXPECT_FALSE(IsWindowVisible(box.Bar()));
    EXPECT_FALSE(IsWindowVisible(box.Picture()));
  }
}

// --- the display's life ----------------------------------------------------------

enum class Op {
  Report,       // ShowProgress(a, b)
  HandOver,     // HideProgress(a)
  HideBarOnly,  // the bar window hidden from outside
};

// One action and the state it must leave. The steps of a script run on the same container, so an
// expectation depends on all the steps before it and rows cannot be reordered or removed on their
// own. barVisible and the counts are compared only if bar is true, pictureVisible and animating
// only if picture is true.
struct Step {
  const char* what;
  Op op;
  int a, b;
  // Expected afterwards.
  bool bar, barVisible;
  bool picture, pictureVisible, animating;
  UINT total, received;  // the bar's counts, when it exists
};

struct Script {
  const char* name;
  bool barCannotBeMade;  // every creation of a progress control fails
  std::vector<Step> steps;
};

// Refuses the creation of every progress control on this thread.
class ProgressCreationBlock {
 public:
  // The hook covers just the calling thread, and its procedure lies in this process, so no module
  // handle is needed. The windows to be refused must therefore be created on the thread that made
  // this object.
  ProgressCreationBlock() : hook_(SetWindowsHookExW(WH_CBT, Filter, nullptr, GetCurrentThreadId())) {}
  ~ProgressCreationBlock() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  ProgressCreationBlock(const ProgressCreationBlock&) = delete;
  ProgressCreationBlock& operator=(const ProgressCreationBlock&) = delete;
  bool Active() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
    // The hook is called while CreateWindowExW is still at work, when the handle already yields
    // its class name. Returning 1 makes the creation fail and the caller gets a null window. Class
    // names ignore case, hence _wcsicmp.
    if (code == HCBT_CREATEWND) {
      wchar_t name[64] = {};
      GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
      if (_wcsicmp(name, L"msctls_progress32") == 0) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK hook_;
};

TEST_F(ViewTest, DisplayFromTheFirstReportToTheHandOver) {
  // After a hand-over, a report brings the bar back only if received is below total. 2000 of 2000
  // and 2500 of 2000 change the counts and leave the bar hidden, while 10 of 2000 shows it again.
  // A total of 0 before the first real report creates nothing. HideProgress clears the picture
  // only if it finds a visible bar, which is why the picture plays on in the second and third
  // scripts.
  const Script scripts[] = {
      {"a download, its hand-over and a second download",
       false,
       {
           {"unknown length", Op::Report, 0, 0, false, false, false, false, false, 0, 0},
           {"unknown length, bytes received", Op::Report, 5000, 0, false, false, false, false, false, 0, 0},
           {"hand-over before any report", Op::HandOver, 1, 0, false, false, false, false, false, 0, 0},
           {"first report", Op::Report, 0, 1000, true, true, true, true, true, 1000, 0},
           {"later report", Op::Report, 400, 1000, true, true, true, true, true, 1000, 400},
           {"HideProgress(0)", Op::HandOver, 0, 0, true, true, true, true, true, 1000, 400},
           {"all received", Op::Report, 1000, 1000, true, true, true, true, true, 1000, 1000},
           {"hand-over", Op::HandOver, 1, 0, true, false, true, false, false, 1000, 1000},
           {"received = total: counts only", Op::Report, 2000, 2000, true, false, true, false, false, 2000, 2000},
           {"received > total: counts only", Op::Report, 2500, 2000, true, false, true, false, false, 2000, 2500},
           {"hand-over of a hidden bar", Op::HandOver, 1, 0, true, false, true, false, false, 2000, 2500},
           {"a new download shows the bar again, not the picture", Op::Report, 10, 2000, true, true, true, false,
            false, 2000, 10},
       }},
      {"a bar hidden from outside",
       false,
       {
           {"first report", Op::Report, 10, 1000, true, true, true, true, true, 1000, 10},
           {"bar hidden", Op::HideBarOnly, 0, 0, true, false, true, true, true, 1000, 10},
           {"hand-over leaves the picture", Op::HandOver, 1, 0, true, false, true, true, true, 1000, 10},
           {"next report shows the bar", Op::Report, 20, 1000, true, true, true, true, true, 1000, 20},
           {"hand-over", Op::HandOver, 1, 0, true, false, true, false, false, 1000, 20},
       }},
      {"a bar that cannot be made",
       true,
       {
           {"first report: the picture only", Op::Report, 10, 100, false, false, true, true, true, 0, 0},
           {"second report: the same picture", Op::Report, 20, 100, false, false, true, true, true, 0, 0},
           {"hand-over without a bar leaves the picture", Op::HandOver, 1, 0, false, false, true, true, true, 0,
            0},
       }},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // Declared before the container and so destroyed after it: the refusal holds for every report
    // of the script, and the hook is gone before the next script begins.
    std::unique_ptr<ProgressCreationBlock> block;
    if (script.barCannotBeMade) {
      block.reset(new ProgressCreationBlock);
      ASSERT_TRUE(block->Active());
    }
    Container box(640, 480);
    ASSERT_TRUE(box.Ok());
    CAXDocConView* view = box.View();
    HWND firstBar = nullptr, firstPicture = nullptr;
    std::unique_ptr<ThreadWatch> pictureThreads;
    for (const Step& step : script.steps) {
      SCOPED_TRACE(step.what);
      // Taken before the action, so that the difference afterwards holds the threads this one step
      // started.
      const std::set<DWORD> threadsBefore = ProcessThreads();
      switch (step.op) {
        case Op::Report: box.Factory()->ShowProgress(step.a, step.b); break;
        case Op::HandOver: box.Factory()->HideProgress(step.a); break;
        case Op::HideBarOnly: ShowWindow(box.Bar(), SW_HIDE); break;
      }
      HWND bar = box.Bar(), picture = box.Picture();
      // A fatal check, because the rest of the step uses the handles and compares them with those
      // of earlier steps.
      ASSERT_EQ(step.bar, bar != nullptr);
      ASSERT_EQ(step.picture, picture != nullptr);
      if (step.bar) {
        // The first handle seen is kept for the whole script. A bar destroyed and made again would
        // have a different handle and fail the comparison.
        if (firstBar == nullptr) firstBar = bar;
        EXPECT_EQ(firstBar, bar) << "a bar once made is reused";
        EXPECT_EQ(step.barVisible, IsWindowVisible(bar) != FALSE);
        EXPECT_EQ(step.total, view->m_progress.m_nRange);
        EXPECT_EQ(step.received, view->m_progress.m_nPos);
      }
      EXPECT_EQ(view->m_progress.m_hWnd, bar) << "the control names its window, or none";
      if (!step.picture) continue;
      if (firstPicture == nullptr) {
        firstPicture = picture;
        // The picture's drawing thread starts with it.
        pictureThreads.reset(new ThreadWatch(NewThreads(threadsBefore)));
        EXPECT_EQ(1u, pictureThreads->Count());
      }
      EXPECT_EQ(firstPicture, picture) << "a picture once made is reused";
      EXPECT_EQ(step.pictureVisible, IsWindowVisible(picture) != FALSE);
      if (step.animating) {
        // The wait pumps messages for up to 5 seconds, because the drawing thread need not be
        // running yet when ShowProgress returns. The cleared state below is checked without
        // waiting: HideProgress must have ended the thread by the time it returns.
        EXPECT_TRUE(PumpUntil([&] { return view->m_picture.IsRunning() != FALSE; }, 5000));
        EXPECT_EQ(6, view->m_picture.FrameCount());
        EXPECT_EQ(1, pictureThreads->Running());
      } else {
        // Cleared: no frames, and its thread has ended.
        EXPECT_FALSE(view->m_picture.IsRunning());
        EXPECT_EQ(0, view->m_picture.FrameCount());
        EXPECT_EQ(0, pictureThreads->Running());
      }
    }
    // Closed by hand, while pictureThreads can still be asked. The third script is the one that
    // arrives here with its picture playing; in the other two the last hand-over has already
    // cleared it.
    box.Close();
    // A picture still playing stops with its window.
    if (pictureThreads) {
      EXPECT_EQ(0, pictureThreads->Running());
    }
  }
}

// --- with the server active in the view ---------------------------------------

const wchar_t kDocumentUrl[] = L"http://example.test/docs/view.pdf";
const char kSample[] = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

std::wstring TempPath(const wchar_t* name) {
  // GetTempPathW ends its result with a backslash, so the name can be appended directly.
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

bool WriteSample(const std::wstring& path) {
  // CREATE_ALWAYS replaces a file left by an earlier run. The handle is opened without sharing, so
  // it has to be closed before the document can be opened from this path.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The size is reduced by one to leave out the string's terminating zero; the final check uses
  // the same number, so a short write counts as a failure.
  BOOL ok = WriteFile(file, kSample, sizeof(kSample) - 1, &written, nullptr);
  CloseHandle(file);
  return ok && written == sizeof(kSample) - 1;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ViewWithServer : public ViewTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(docserver::Reset());
    path_ = TempPath(L"container_view_test.pdf");
    ASSERT_TRUE(WriteSample(path_));
    box_.reset(new Container(640, 480));
    ASSERT_TRUE(box_->Ok());
  }
  void TearDown() override {
    // The container must go first, since the servers are let go by closing it. Each process that
    // logged a start then has up to 15 seconds to end, with messages pumped meanwhile so that
    // calls between the processes can finish. The sample file is deleted after that, when no
    // server should still hold it open.
    box_.reset();
    for (const std::string& line : docserver::ReadLog()) {
      if (docserver::LineEvent(line) != "Server::Start") continue;
      const DWORD pid = docserver::LinePid(line);
      EXPECT_TRUE(docserver::PumpUntil(15000, [&] { return docserver::WaitForProcessExit(pid, 0); }))
          << "server " << pid << " still runs";
    }
    if (HasFailure()) {
      for (const std::string& line : docserver::ReadLog()) std::printf("  server log: %s\n", line.c_str());
      std::fflush(stdout);
    }
    DeleteFileW(path_.c_str());
    ViewTest::TearDown();
  }

  // Hands the sample over as the plug-in does; the item is then UI-active in the view.
  CAXDocConCntrItem* OpenDocument() {
    // The argument joins the local file's path and the document's URL with three bars. A null
    // return means the hand-over failed; otherwise the item belongs to the container and the test
    // must not delete it.
    if (!box_->Factory()->OpenItemFile(CString(path_.c_str()) + L"|||" + kDocumentUrl)) return nullptr;
    return box_->Factory()->m_pItem;
  }
  HWND ServerWindow() const {
    // Searches the view's direct children. The view window has to exist, because FindWindowExW
    // takes a null parent to mean the desktop.
    return FindWindowExW(box_->ViewWindow(), nullptr, docserver::kDocumentWindowClass, nullptr);
  }
  // Lines after the cursor that match the pattern.
  size_t Count(const std::string& pattern) const { return log_.Matching(pattern).size(); }

  std::wstring path_;
  std::unique_ptr<Container> box_;
  docserver::LogCursor log_;
};

TEST_F(ViewWithServer, ResizingGivesTheServerTheViewsClientRectangle) {
  CAXDocConCntrItem* item = OpenDocument();
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(COleClientItem::activeUIState, item->GetItemState());
  const LayoutCase& small = kLayoutCases[3];  // 373 x 229
  struct Size {
    int width, height;
  };
  // Each size differs from the one before it, starting from the fixture's 640 x 480. That matters
  // for the exact count of one call below: a window set to the size it already has gets no
  // WM_SIZE.
  const Size sizes[] = {{800, 600}, {small.width, small.height}, {1, 1}, {640, 480}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    log_.SkipToEnd();
    box_->Resize(s.width, s.height);
    // Position and clip are both the view's full client area. For 373 x 229 the text is
    // (0,0,373,229), and it must appear twice in the line.
    const std::string rect = "(0,0," + std::to_string(s.width) + "," + std::to_string(s.height) + ")";
    // The call is made within the resize: its line is there when Resize returns.
    EXPECT_EQ(1u, Count("* IOleInPlaceObject::SetObjectRects pos=" + rect + " clip=" + rect + " result=0x00000000"));
    RECT server = RectInParent(ServerWindow());
    EXPECT_TRUE(RectIs(server, RECT{0, 0, s.width, s.height})) << "the server's window fills the view";
  }

  // An item that is no longer active in place is left alone by a resize.
  item->Deactivate();
  ASSERT_FALSE(item->IsInPlaceActive());
  log_.SkipToEnd();
  // Again a real change, from 640 x 480, so the missing call is due to the item's state and not to
  // a resize without effect.
  box_->Resize(500, 400);
  EXPECT_EQ(0u, Count("* IOleInPlaceObject::SetObjectRects *"));
}

TEST_F(ViewWithServer, FocusGoesToTheServerWindowWhileTheItemIsUIActive) {
  HWND view = box_->ViewWindow();
  struct Case {
    const char* state;
    bool serverGetsFocus;
  };
  // In order: no item yet, the item UI-active, the item only active in place.
  const Case cases[] = {{"no item", false}, {"UI-active", true}, {"in-place active only", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    if (c.serverGetsFocus) {
      CAXDocConCntrItem* item = OpenDocument();
      ASSERT_NE(item, nullptr);
      ASSERT_EQ(COleClientItem::activeUIState, item->GetItemState());
      ASSERT_NE(ServerWindow(), nullptr);
    } else if (box_->Factory()->m_pItem != nullptr) {
      // Gives up the user interface but leaves the item active in place: the state falls from
      // activeUIState to activeState, and the server's window need not vanish. The case thus shows
      // that being active in place is not enough to receive the focus.
      box_->Factory()->m_pItem->DeactivateUI();
      ASSERT_EQ(COleClientItem::activeState, box_->Factory()->m_pItem->GetItemState());
    }
    // Moves the focus away first. The case before may have left it on the view, and SetFocus on a
    // window that already has it sends no WM_SETFOCUS for the view to act on.
    SetFocus(box_->PluginWindow());
    ASSERT_EQ(box_->PluginWindow(), GetFocus());
    SetFocus(view);
    HWND expected = c.serverGetsFocus ? ServerWindow() : view;
    // The server's window belongs to another process, so the focus may arrive late and the wait
    // pumps messages. GetFocus can return that window because a child window shares its input
    // state with its parent's thread.
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == expected; }, 5000))
        << "focus on " << GetFocus() << ", expected " << expected;
  }
}

// The view's WM_DESTROY deactivates the item active in it, before anything
// else happens to the item: the document is still open, nothing closed.
struct DestroySpy {
  // The view's own procedure, to which all messages are passed on. The members are static because
  // a window procedure has no object to work with, so one view at a time can be watched.
  static WNDPROC original;
  static std::function<void(bool before)> onDestroy;
  static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DESTROY) return CallWindowProcW(original, hWnd, message, wParam, lParam);
    // The callback must be set by now, as calling an empty std::function throws. It runs on both
    // sides of the view's handler, so whatever differs between the two calls was caused by
    // WM_DESTROY itself.
    onDestroy(true);
    LRESULT result = CallWindowProcW(original, hWnd, message, wParam, lParam);
    onDestroy(false);
    return result;
  }
};
WNDPROC DestroySpy::original = nullptr;
std::function<void(bool)> DestroySpy::onDestroy;

TEST_F(ViewWithServer, DestroyingTheViewDeactivatesTheItemActiveInIt) {
  CAXDocConCntrItem* item = OpenDocument();
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->IsInPlaceActive());
  ASSERT_EQ(box_->View(), item->COleClientItem::GetActiveView());
  log_.SkipToEnd();

  // The starting values are ones the checks below reject: 99 where 0 is expected, 0 where 1 is
  // expected, and an active state. If the spy were not called, the test would fail instead of
  // passing on untouched variables.
  size_t deactivationsBefore = 99, deactivationsAfter = 0, closesAfter = 99;
  UINT stateAfter = COleClientItem::activeUIState;
  // Runs inside DestroyFrame and refers to this test's locals. It also asks the item for its state
  // after WM_DESTROY, which relies on the document still being open then.
  DestroySpy::onDestroy = [&](bool before) {
    const size_t deactivations = Count("* IOleInPlaceObject::InPlaceDeactivate.end result=0x00000000");
    if (before) {
      deactivationsBefore = deactivations;
      return;
    }
    deactivationsAfter = deactivations;
    closesAfter = Count("* IOleObject::Close *");
    stateAfter = item->GetItemState();
  };
  HWND view = box_->ViewWindow();
  DestroySpy::original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DestroySpy::Proc)));
  ASSERT_NE(DestroySpy::original, nullptr);

  // Called directly instead of through Close(), so that the factory and the plug-in window outlive
  // the checks.
  box_->Factory()->DestroyFrame();
  EXPECT_FALSE(IsWindow(view));
  EXPECT_EQ(0u, deactivationsBefore);
  EXPECT_EQ(1u, deactivationsAfter);
  EXPECT_EQ(0u, closesAfter);
  EXPECT_FALSE(stateAfter == COleClientItem::activeState || stateAfter == COleClientItem::activeUIState);
  // The member is static and would otherwise keep references to locals that end with this test.
  DestroySpy::onDestroy = nullptr;
  // The document then closed and let the server go.
  EXPECT_TRUE(log_.WaitFor("* IOleObject::Close *", 10000));
}

TEST_F(ViewWithServer, PrintCommandReachesTheDocumentObjectWhenItCanPrint) {
  ASSERT_NE(OpenDocument(), nullptr);
  struct Case {
    const char* name;
    bool toFrame;  // the command reaches the frame, which routes it to its view
    UINT command;
    DWORD flags;
    HRESULT statusResult;
    size_t prints;
  };
  const DWORD kEnabled = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
  // An Exec is expected only if the query succeeds and reports the command as enabled.
  // OLECMDF_SUPPORTED alone gives no print, and flags returned along with E_FAIL do not count.
  // Preview is queried like the others but must not turn into a print, even with the server's
  // print enabled.
  const Case cases[] = {
      {"print", false, ID_FILE_PRINT, kEnabled, S_OK, 1},
      {"print directly", false, ID_FILE_PRINT_DIRECT, kEnabled, S_OK, 1},
      {"print through the frame", true, ID_FILE_PRINT, kEnabled, S_OK, 1},
      {"print while the server's print is disabled", false, ID_FILE_PRINT, OLECMDF_SUPPORTED, S_OK, 0},
      {"print when the status query fails", false, ID_FILE_PRINT, kEnabled, E_FAIL, 0},
      {"print preview", false, ID_FILE_PRINT_PREVIEW, kEnabled, S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(docserver::SetQueryStatus(OLECMDID_PRINT, c.flags, c.statusResult));
    log_.SkipToEnd();
    HWND target = c.toFrame ? box_->Frame()->m_hWnd : box_->ViewWindow();
    // SendMessageW returns after the command has been handled, so the log can be counted straight
    // away. The zero in the high word marks the command as coming from a menu.
    SendMessageW(target, WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
    // Id 6 is OLECMDID_PRINT in the standard command group, which is why the group is null. At
    // least one query is required, not exactly one, as the command may be checked more than once
    // before it runs.
    EXPECT_LE(1u, Count("* IOleCommandTarget::QueryStatus group=null count=1 *id=6 *")) << "asked first";
    EXPECT_EQ(c.prints, Count("* IOleCommandTarget::Exec group=null id=6 opt=0 *result=0x00000000"));
  }
}

// --- the document ---------------------------------------------------------------

// The names and kinds of what a storage holds.
std::set<std::pair<std::wstring, DWORD>> Elements(IStorage* storage) {
  std::set<std::pair<std::wstring, DWORD>> found;
  IEnumSTATSTG* items = nullptr;
  // A null storage or a failed enumeration gives the same empty set as an empty storage, so the
  // caller should check the storage itself first.
  if (storage == nullptr || FAILED(storage->EnumElements(0, nullptr, 0, &items))) return found;
  STATSTG stat;
  // Next returns S_OK only when it filled the requested entry, so S_FALSE at the end stops the
  // loop. Each name is allocated for the caller, who frees it once the set holds its copy.
  while (items->Next(1, &stat, nullptr) == S_OK) {
    found.insert({stat.pwcsName ? stat.pwcsName : L"", stat.type});
    CoTaskMemFree(stat.pwcsName);
  }
  items->Release();
  return found;
}

TEST_F(ViewWithServer, ItemsKeepTheirStorageInTheDocumentsCompoundFile) {
  CAXDocConDoc* doc = box_->Document();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->m_bCompoundFile);
  ASSERT_NE(doc->m_lpRootStg, nullptr) << "the new document has its root storage";
  STATSTG root = {};
  // STATFLAG_DEFAULT asks for the name as well, here the path of the file. It is copied before
  // being freed, since it is needed after the document has gone.
  ASSERT_EQ(S_OK, doc->m_lpRootStg->Stat(&root, STATFLAG_DEFAULT));
  const std::wstring rootFile = root.pwcsName ? root.pwcsName : L"";
  CoTaskMemFree(root.pwcsName);
  EXPECT_TRUE(FileExists(rootFile)) << "a temporary compound file";
  EXPECT_TRUE(Elements(doc->m_lpRootStg).empty());

  // Each hand-over replaces the item; its storage goes with it.
  for (DWORD number = 1; number <= 2; ++number) {
    SCOPED_TRACE(testing::Message() << "item " << number);
    CAXDocConCntrItem* item = OpenDocument();
    ASSERT_NE(item, nullptr);
    // Numbers are not reused when an item is replaced: the second item is number 2 although it is
    // then the only one.
    EXPECT_EQ(number, item->m_dwItemNumber);
    EXPECT_NE(item->m_lpStorage, nullptr);
    const std::set<std::pair<std::wstring, DWORD>> expected = {
        {L"Embedding " + std::to_wstring(number), STGTY_STORAGE}};
    // The whole set is compared, so in the second round a leftover "Embedding 1" beside "Embedding
    // 2" would fail.
    EXPECT_EQ(expected, Elements(doc->m_lpRootStg));
  }

  // The compound file goes with the document.
  box_->Close();
  EXPECT_FALSE(FileExists(rootFile));
}

}  // namespace
