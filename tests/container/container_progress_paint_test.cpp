// The view's progress reports, linked in on a container built by
// CInstanceFactory::CreateFactory as the plug-in builds it: the bar's own
// (native) position ends where PBM_SETPOS with the report would leave it,
// checked against a plain progress control that gets every PBM_SETPOS, and
// a report that does not move that position paints nothing itself: the bar
// is left invalid and the message loop draws it.
#include <gtest/gtest.h>

#include <AXDocConView.h>
#include <InstanceFactory.h>
#include <MainFrame.h>

#include <windows.h>
#include <commctrl.h>

#include "ControlsTestSupport.h"

namespace {

// Drives the container's progress reports on a real plug-in window and judges the bar by its
// native position and by who paints it. A global environment brings up MFC, OLE and the progress
// control class before the tests run. Each test builds a Container, reports through its factory,
// and then reads the bar back from the active view by child id. One test gives a plain control the
// same ranges and positions and compares the two. The other reports without running a message
// loop, counts the WM_PAINT messages sent to the bar, and pumps only before and after.
class PaintEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(AfxWinInit());
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, so OLE is gone before MFC ends.
    OleUninitialize();
    AfxWinTerm();
  }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new PaintEnvironment);

HWND CreatePluginWindow() {
  // Runs once per process: a second RegisterClassW with the same name would fail, so later windows
  // reuse the first result.
  static const ATOM registered = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ProgressPaintTestPluginWindow";
    return RegisterClassW(&wc);
  }();
  if (!registered) return nullptr;
  // The window must be visible, because Windows keeps no update area for the children of a hidden
  // parent and HasUpdate would then stay false.
  return CreateWindowExW(0, L"ProgressPaintTestPluginWindow", L"plug-in window",
                         WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// One container on its own plug-in window, closed as the plug-in closes it.
class Container {
 public:
  Container() : plugin_(CreatePluginWindow()) {
    // Without a window no factory is made; View() and Bar() then return null and the tests stop at
    // their first assertion.
    if (plugin_ != nullptr) factory_ = CInstanceFactory::CreateFactory(plugin_);
  }
  // The frame goes first, then its factory, and the plug-in window given to CreateFactory outlives
  // both.
  ~Container() {
    if (factory_ != nullptr) {
      factory_->DestroyFrame();
      CInstanceFactory::DeleteFactory(factory_);
    }
    if (plugin_ != nullptr) DestroyWindow(plugin_);
  }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  CInstanceFactory* Factory() const { return factory_; }
  CAXDocConView* View() const {
    CMainFrame* frame = factory_ ? factory_->m_pFrame : nullptr;
    return frame ? DYNAMIC_DOWNCAST(CAXDocConView, frame->GetActiveView()) : nullptr;
  }
  HWND PluginWindow() const { return plugin_; }
  // Looked up afresh on each call, and null as long as the view has no such child.
  HWND Bar() const { return View() ? GetDlgItem(View()->m_hWnd, CAXDocConView::kProgressId) : nullptr; }

 private:
  HWND plugin_ = nullptr;
  CInstanceFactory* factory_ = nullptr;
};

// WM_PAINT messages sent to one window on this thread while it lives.
class PaintCounter {
 public:
  explicit PaintCounter(HWND window) {
    // A hook procedure gets no pointer of the caller's, so window and count are static: only one
    // counter may live at a time, and each new one starts from zero.
    window_ = window;
    count_ = 0;
    // WH_CALLWNDPROC sees sent messages only. A paint forced by UpdateWindow counts, while one
    // that the message loop dispatches does not.
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
  }
  ~PaintCounter() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  bool Active() const { return hook_ != nullptr; }
  int Count() const { return count_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->hwnd == window_ && sent->message == WM_PAINT) ++count_;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static HWND window_;
  static int count_;
  HHOOK hook_;
};
HWND PaintCounter::window_ = nullptr;
int PaintCounter::count_ = 0;

bool HasUpdate(HWND window) {
  RECT r;
  // FALSE asks for no background erase, and the update area stays as it was, so asking changes
  // nothing.
  return GetUpdateRect(window, &r, FALSE) != FALSE;
}

struct Report {
  const char* what;
  int received, total;
  int rangeHigh;  // set on both controls before the report; 0 leaves the range
};

TEST(ProgressPaint, NativePositionIsWhatEverySetPosWouldLeave) {
  // The rows share two controls and build on each other, so their order matters. With the default
  // range of 0 to 100, 400 received gives 40000 and is held at 100; once the range reaches 1 <<
  // 30, the same report lands on 40000. With a range of 300, 7 gives 700 and is held at 300.
  const Report reports[] = {
      {"first report, nothing received", 0, 1000, 0},
      {"later report: held at the top of the range", 400, 1000, 0},
      {"the same again", 400, 1000, 0},
      {"all received", 1000, 1000, 0},
      {"a count whose hundredfold passes INT_MAX", 30000000, 40000000, 0},
      {"back to a small count", 10, 1000, 0},
      {"a negative count", -1, 1000, 0},
      {"a wider range: the position moves", 400, 1000, 1 << 30},
      {"the same position", 400, 1000, 0},
      {"a smaller one", 5, 1000, 0},
      {"the top of a narrow range", 7, 1000, 300},
      {"nothing received", 0, 1000, 0},
  };
  Container box;
  ASSERT_NE(box.View(), nullptr);
  HWND plain = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 0, 0, 355, 22,
                               box.PluginWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  for (const Report& r : reports) {
    SCOPED_TRACE(r.what);
    HWND bar = box.Bar();
    if (r.rangeHigh != 0) {
      ASSERT_NE(bar, nullptr);
      SendMessageW(bar, PBM_SETRANGE32, 0, r.rangeHigh);
      SendMessageW(plain, PBM_SETRANGE32, 0, r.rangeHigh);
    }
    box.Factory()->ShowProgress(r.received, r.total);
    // Multiplied as unsigned, since 30000000 * 100 is beyond INT_MAX and would be undefined in
    // signed arithmetic.
    SendMessageW(plain, PBM_SETPOS, static_cast<WPARAM>(static_cast<UINT>(r.received) * 100u), 0);
    bar = box.Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(plain, PBM_GETPOS, 0, 0), SendMessageW(bar, PBM_GETPOS, 0, 0));
    // The view's own count keeps the unscaled number, whatever the range does to the native
    // position; -1 is compared as 4294967295.
    EXPECT_EQ(static_cast<UINT>(r.received), box.View()->m_progress.m_nPos);
  }
  DestroyWindow(plain);
}

TEST(ProgressPaint, LaterReportsLeaveThePaintingToTheMessageLoop) {
  Container box;
  ASSERT_NE(box.View(), nullptr);
  box.Factory()->ShowProgress(16384, 1 << 20);
  HWND bar = box.Bar();
  ASSERT_NE(bar, nullptr);
  // Drains the first report's painting, so the invalid area seen below can only come from later
  // reports.
  ASSERT_TRUE(PumpUntil([&] { return !HasUpdate(bar); }));
  PaintCounter paints(bar);
  ASSERT_TRUE(paints.Active());
  // No message is dispatched inside the loop. Block 64 ends at 64 * 16384 = 1048576, exactly the
  // announced total.
  for (int block = 2; block <= 64; ++block) {
    SCOPED_TRACE(block);
    box.Factory()->ShowProgress(block * 16384, 1 << 20);
    EXPECT_EQ(0, paints.Count()) << "the report painted the bar itself";
    EXPECT_TRUE(HasUpdate(bar)) << "the bar waits for its paint";
  }
  EXPECT_EQ(static_cast<UINT>(1 << 20), box.View()->m_progress.m_nPos);
  // The message loop draws it.
  EXPECT_TRUE(PumpUntil([&] { return !HasUpdate(bar); }));
}

}  // namespace
