// The container's frame (MainFrame.cpp), in process: its watches and their
// reports, its timers and idle work, and its end with the document. The
// factory is made inside a window of this program, and the frame's ticks are
// driven one by one. The same program holds the tests of the command bridge
// and the frame hook (container_command_bridge_test.cpp,
// container_frame_hook_test.cpp).
#include <gtest/gtest.h>

#include "FrameTestSupport.h"

namespace {

using namespace frametest;

// ------------------------------------------------------------ environment

std::vector<std::wstring> g_boxes;

int RecordBox(void*, LPCWSTR text, UINT, UINT) {
  g_boxes.push_back(text ? text : L"");
  return IDOK;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(AfxWinInit());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    AfxSetMessageBoxSink(RecordBox, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(g_boxes.empty()) << "a message box was shown";
    CoUninitialize();
  }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// --- the watches ------------------------------------------------------------------------

TEST_F(FrameTest, WatchesKeepTheirStateUntilTheReportIsDelivered) {
  HWND plugin = page_.plugin();
  HWND top = page_.top();
  CAXDocConCntrItem* empty = nullptr;
  struct Step {
    const char* name;
    std::function<void()> apply;
    std::vector<std::string> reports;
    int lastVisible, lastEnabled;
  };
  const Step steps[] = {
      {"no item yet", [] {}, {}, 0, 0},
      {"an item without its object",
       [&] { empty = new CAXDocConCntrItem(doc_, factory_); }, {}, 0, 0},
      {"the frame does not know its factory yet",
       [&] {
         empty->Delete(TRUE);
         empty = nullptr;
         frame_->m_pFactory = nullptr;
       },
       {}, 0, 0},
      {"the object is there: both reports",
       [&] {
         frame_->m_pFactory = factory_;
         AttachObject();
       },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1"), RecordedStatus(52),
        RecordedExec(52, "VT_I4:1")},
       1, 1},
      {"nothing changed", [] {}, {}, 1, 1},
      {"hidden and disabled while the last item has no object",
       [&] {
         empty = new CAXDocConCntrItem(doc_, nullptr);
         ShowWindow(plugin, SW_HIDE);
         EnableWindow(top, FALSE);
       },
       {}, 1, 1},
      {"that item gone: both told",
       [&] {
         empty->Delete(TRUE);
         empty = nullptr;
       },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:0"), RecordedStatus(52),
        RecordedExec(52, "VT_I4:0")},
       0, 0},
      {"shown", [&] { ShowWindow(plugin, SW_SHOW); },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}, 1, 0},
      {"enabled", [&] { EnableWindow(top, TRUE); },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}, 1, 1},
      // A server that answers the status with a failure was reached: the
      // report counts as made.
      {"hidden, status refused",
       [&] {
         object_.statusResult = E_FAIL;
         ShowWindow(plugin, SW_HIDE);
       },
       {RecordedStatus(52)}, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply();
    Tick();
    std::vector<std::string> calls = object_.TakeCalls();
    EXPECT_EQ(calls, step.reports) << Join(calls);
    EXPECT_EQ(frame_->m_bLastVisible, step.lastVisible);
    EXPECT_EQ(frame_->m_nLastParentState, step.lastEnabled);
  }
  ShowWindow(plugin, SW_SHOW);
}

TEST_F(FrameTest, RestoreFromMinimisedArmsTheHiddenFrameCheck) {
  AttachObject();
  Tick();  // frame shown, browser window enabled: both told
  object_.TakeCalls();
  HWND frame = frame_->m_hWnd;

  ShowWindow(page_.top(), SW_MINIMIZE);
  Tick();
  EXPECT_EQ(frame_->m_bLastIconic, 1);
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "not armed while minimised";

  const struct {
    const char* name;
    bool hidden;
    std::vector<std::string> check;  // what the check sends
  } cases[] = {
      {"frame shown", false, {}},
      {"frame hidden", true, {RecordedStatus(52), RecordedExec(52, "VT_I4:0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(page_.top(), SW_MINIMIZE);
    Tick();
    if (c.hidden) ShowWindow(frame, SW_HIDE);
    ShowWindow(page_.top(), SW_RESTORE);
    Tick();
    EXPECT_EQ(frame_->m_bLastIconic, 0);
    if (c.hidden) {
      EXPECT_EQ(object_.TakeCalls(),
                (std::vector<std::string>{RecordedStatus(52), RecordedExec(52, "VT_I4:0")}))
          << "the visibility watch";
    }
    // The check runs once, from its own 50 ms timer.
    EXPECT_TRUE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "armed by the restore";
    Tick(CMainFrame::kRestoreTimer);
    EXPECT_EQ(object_.TakeCalls(), c.check);
    EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "the check stops its timer";
    if (c.hidden) {
      ShowWindow(frame, SW_SHOW);
      Tick();
      object_.TakeCalls();
    }
  }

  // Without a minimised window before, a tick arms nothing.
  Tick();
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer));

  // The real timer: the hidden frame is reported once, 50 ms after the restore.
  ShowWindow(page_.top(), SW_MINIMIZE);
  Tick();
  ShowWindow(frame, SW_HIDE);
  ShowWindow(page_.top(), SW_RESTORE);
  Tick();
  object_.TakeCalls();
  ASSERT_TRUE(PumpUntil([&] { return !object_.calls.empty(); }));
  EXPECT_EQ(object_.TakeCalls(),
            (std::vector<std::string>{RecordedStatus(52), RecordedExec(52, "VT_I4:0")}));
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer));
}

// --- the frame's idle work ---------------------------------------------------------------

TEST_F(FrameTest, LayoutTimerLeavesTheLayoutToTheNextIdleTick) {
  CView* view = frame_->GetActiveView();
  ASSERT_NE(view, nullptr);
  auto viewTop = [&] {
    RECT rect;
    GetWindowRect(view->m_hWnd, &rect);
    MapWindowPoints(nullptr, frame_->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect.top;
  };
  ASSERT_EQ(viewTop(), 0);
  frame_->m_rectBorder = CRect(0, 30, 0, 0);  // as a server's tools would take

  ASSERT_NE(SetTimer(frame_->m_hWnd, CMainFrame::kLayoutTimer, 50, nullptr), 0u);
  Tick(CMainFrame::kLayoutTimer);
  EXPECT_TRUE(frame_->m_nIdleFlags & CFrameWnd::idleLayout);
  EXPECT_EQ(viewTop(), 0) << "no layout yet";
  EXPECT_FALSE(KillTimer(frame_->m_hWnd, CMainFrame::kLayoutTimer)) << "killed at its tick";

  Tick();
  EXPECT_EQ(viewTop(), 30);
  EXPECT_FALSE(frame_->m_nIdleFlags & CFrameWnd::idleLayout);
  frame_->m_rectBorder = CRect(0, 0, 0, 0);
  frame_->RecalcLayout();
  EXPECT_EQ(viewTop(), 0);
}

TEST_F(FrameTest, IdleTickAppliesTheDelayedShowCommand) {
  const struct {
    int delay;
    bool visibleAfter;
  } cases[] = {{SW_HIDE, false}, {SW_SHOWNA, true}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    frame_->m_nShowDelay = c.delay;
    Tick();
    EXPECT_EQ(IsWindowVisible(frame_->m_hWnd) != FALSE, c.visibleAfter);
    EXPECT_EQ(frame_->m_nShowDelay, -1);
  }
}

// While the frame's window is being destroyed its view still exists: a
// progress report then must not build the progress display in it.
struct DestroyWatch {
  static WNDPROC original;
  static CInstanceFactory* factory;
  static HWND view;
  static bool barMade;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CallWindowProcW(original, hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
      factory->ShowProgress(10, 100);
      barMade = GetDlgItem(view, CAXDocConView::kProgressId) != nullptr;
    }
    return result;
  }
};
WNDPROC DestroyWatch::original = nullptr;
CInstanceFactory* DestroyWatch::factory = nullptr;
HWND DestroyWatch::view = nullptr;
bool DestroyWatch::barMade = false;

TEST_F(FrameTest, ClosingTheFrameRemovesItsDocument) {
  HWND frame = frame_->m_hWnd;
  DestroyWatch::factory = factory_;
  DestroyWatch::view = frame_->GetActiveView()->m_hWnd;
  DestroyWatch::original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DestroyWatch::Proc)));
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(DestroyWatch::barMade) << "progress reached a frame being destroyed";
  EXPECT_EQ(factory_->m_pFrame, nullptr) << "the frame's destructor let the factory know";
  factory_->ShowProgress(10, 100);  // nothing left to show it
  factory_->HideProgress(TRUE);
  EXPECT_FALSE(factory_->SendVisibility(1)) << "no document any more";
}

}  // namespace
