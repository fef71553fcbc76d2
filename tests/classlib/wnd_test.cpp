// Window objects: creation, message-map dispatch, subclassing, the
// exception guard of the window procedure, timers, window classes, GDI.
#include <gtest/gtest.h>

#include <classlib.h>

#include "test_support.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// The id is assigned at run time, so no constant can stand for it; the message map and the tests
// all read this variable.
UINT g_registeredPing = RegisterWindowMessageW(L"classlib test ping");

// Rises in the constructor and falls in the destructor, so 0 after a test means that each thrown
// object was deleted; a leaked one would leave 1.
int g_exceptionsAlive = 0;
class CCountedException : public CException {
 public:
  CCountedException() { ++g_exceptionsAlive; }
  ~CCountedException() override { --g_exceptionsAlive; }
};

// The handlers store what they receive in public fields, which the tests read after sending or
// pumping messages. Only create, size and destroy add to calls, in order of arrival.
class CProbeWnd : public CWnd {
 public:
  std::vector<std::string> calls;
  // -1 stands for "no size message yet", since a client area has no negative size.
  int sizeCx = -1, sizeCy = -1;
  UINT_PTR timerId = 0;
  bool postNcDestroyed = false;
  bool throwOnCreate = false;
  bool throwOnPing = false;

  int OnCreate(LPCREATESTRUCTW cs) {
    calls.push_back("create");
    // The call is recorded before the throw, so calls shows that the handler ran even when
    // creation fails. The exception is thrown by pointer, so whoever catches it has to delete it.
    if (throwOnCreate) throw new CCountedException;
    return CWnd::OnCreate(cs);
  }
  void OnSize(UINT type, int cx, int cy) {
    calls.push_back("size");
    sizeCx = cx;
    sizeCy = cy;
    CWnd::OnSize(type, cx, cy);
  }
  void OnTimer(UINT_PTR id) {
    timerId = id;
    // A window timer repeats until it is killed; one tick is enough for the waiting test.
    KillTimer(id);
  }
  void OnDestroy() {
    calls.push_back("destroy");
    CWnd::OnDestroy();
  }
  // The sum shows who answered: 1 and 2 give 3 here, while PlainProc answers the same message with
  // 111.
  LRESULT OnUser(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); }
  LRESULT OnPing(WPARAM, LPARAM) {
    // 77 differs from the 0 that both the exception guard and the default procedure give, so a
    // result of 0 means this handler did not finish normally.
    if (throwOnPing) AfxThrowOleException(E_FAIL);
    return 77;
  }
  // The probes live on the stack, so this only sets a flag and must not delete the object.
  void PostNcDestroy() override { postNcDestroyed = true; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_USER + 1, &CProbeWnd::OnUser)
  ON_REGISTERED_MESSAGE(g_registeredPing, &CProbeWnd::OnPing)
END_MESSAGE_MAP()

// A derived map: its WM_USER+1 entry wins over the base one.
class CDerivedProbeWnd : public CProbeWnd {
 public:
  LRESULT OnUserTwice(WPARAM w, LPARAM l) { return static_cast<LRESULT>(2 * (w + l)); }
  DECLARE_MESSAGE_MAP()
};

// Naming CProbeWnd as the base lets messages without an entry here, such as the registered one,
// reach its map.
BEGIN_MESSAGE_MAP(CDerivedProbeWnd, CProbeWnd)
  ON_MESSAGE(WM_USER + 1, &CDerivedProbeWnd::OnUserTwice)
END_MESSAGE_MAP()

class WndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  // GoogleTest builds a new fixture for each test, so the sink has to be pointed at the current
  // boxes_ every time. RecordBoxText answers at once, so a box sent to the sink needs no click.
  void SetUp() override { AfxSetMessageBoxSink(cltest::RecordBoxText, &boxes_); }
  std::vector<std::wstring> boxes_;
};

TEST_F(WndTest, CreationBindsBeforeTheFirstMessageAndTheMapDispatches) {
  CProbeWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"probe", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr));
  ASSERT_NE(wnd.m_hWnd, nullptr);
  ASSERT_FALSE(wnd.calls.empty());
  // WM_CREATE arrives while CreateEx is still running, so finding it in calls proves that the
  // handle was already tied to the object by then.
  EXPECT_EQ(wnd.calls.front(), "create");
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
  EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);

  struct Case {
    UINT message;
    WPARAM w;
    LPARAM l;
    LRESULT expected;
  };
  const Case cases[] = {
      {WM_USER + 1, 3, 4, 7},      // ON_MESSAGE
      {g_registeredPing, 0, 0, 77},  // ON_REGISTERED_MESSAGE
      {WM_USER + 2, 0, 0, 0},      // no entry: DefWindowProc
  };
  for (const Case& c : cases) EXPECT_EQ(wnd.SendMessage(c.message, c.w, c.l), c.expected) << c.message;

  // The size message is sent during this call, so no pumping is needed. 300 by 150 is the outer
  // size; caption and borders take their share, hence the comparison with the client rectangle.
  wnd.MoveWindow(0, 0, 300, 150);
  CRect client;
  wnd.GetClientRect(&client);
  EXPECT_EQ(wnd.sizeCx, client.Width());
  EXPECT_EQ(wnd.sizeCy, client.Height());

  // Destruction sets m_hWnd to null, so the lookup at the end needs this copy.
  HWND hWnd = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.calls.back(), "destroy");
  EXPECT_TRUE(wnd.postNcDestroyed);
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
}

TEST_F(WndTest, DerivedMapEntryWinsOverTheBaseOne) {
  CDerivedProbeWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // 2 * (3 + 4) = 14; the base handler would have given 7.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 1, 3, 4), 14);
  EXPECT_EQ(wnd.SendMessage(g_registeredPing), 77) << "base entries still apply";
  wnd.DestroyWindow();
}

TEST_F(WndTest, ExceptionsStopInTheWindowProcedure) {
  CProbeWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  wnd.throwOnPing = true;
  EXPECT_EQ(wnd.SendMessage(g_registeredPing), 0) << "the guard answers 0";
  EXPECT_TRUE(IsWindow(wnd.m_hWnd)) << "the window lives on";
  wnd.throwOnPing = false;
  EXPECT_EQ(wnd.SendMessage(g_registeredPing), 77);
  wnd.DestroyWindow();

  // WM_CREATE raising: creation fails, the exception is deleted once.
  CProbeWnd failing;
  failing.throwOnCreate = true;
  // The throw happens inside CreateEx, which has to report failure and leave the object unbound,
  // with PostNcDestroy called.
  EXPECT_FALSE(failing.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(failing.m_hWnd, nullptr);
  EXPECT_TRUE(failing.postNcDestroyed);
  EXPECT_EQ(g_exceptionsAlive, 0);
}

// One id that CProbeWnd's map handles and one that it lacks, each with its own answer, so a result
// tells which procedure produced it.
LRESULT CALLBACK PlainProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 5) return 555;
  if (msg == WM_USER + 1) return 111;
  return DefWindowProcW(hWnd, msg, w, l);
}

TEST_F(WndTest, SubclassingKeepsThePreviousProcedureForTheRest) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ClTestPlain";
  ASSERT_TRUE(AfxRegisterClass(&wc));
  HWND plain = CreateWindowExW(0, L"ClTestPlain", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  // The temporary wrapper is made before subclassing, so the later lookup has to choose between it
  // and the permanent object.
  CWnd* temporary = CWnd::FromHandle(plain);
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  EXPECT_EQ(temporary->m_hWnd, plain);

  CProbeWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(plain));
  EXPECT_EQ(CWnd::FromHandle(plain), &wnd) << "a permanent object comes before the temporary one";
  EXPECT_EQ(SendMessageW(plain, WM_USER + 1, 1, 2), 3) << "handled by the map";
  EXPECT_EQ(SendMessageW(plain, WM_USER + 5, 0, 0), 555) << "passed to the previous procedure";
  // Unsubclassing gives the window back alive with its old procedure, so the test destroys it by
  // handle afterwards.
  EXPECT_EQ(wnd.UnsubclassWindow(), plain);
  EXPECT_EQ(SendMessageW(plain, WM_USER + 1, 1, 2), 111);
  DestroyWindow(plain);
  AfxDeleteTempMaps();
}

TEST_F(WndTest, DestroyingTheObjectDestroysItsWindow) {
  HWND hWnd = nullptr;
  {
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // Copied out because the object is gone when the inner scope ends.
    hWnd = wnd.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(hWnd));
}

TEST_F(WndTest, TimersReachTheHandler) {
  CProbeWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  ASSERT_NE(wnd.SetTimer(7, 10, nullptr), 0u);
  // Timer messages are delivered only while the thread retrieves messages. 0 means "not yet", so
  // the timer's own id must not be 0.
  EXPECT_TRUE(cltest::PumpUntil([&] { return wnd.timerId != 0; }));
  EXPECT_EQ(wnd.timerId, 7u);
  wnd.DestroyWindow();
}

TEST_F(WndTest, ChildWindowsAndControls) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
  CProgressCtrl progress;
  // WS_CHILD is left out of the style on purpose of the next check: Create has to add it.
  ASSERT_TRUE(progress.Create(WS_VISIBLE | PBS_SMOOTH, CRect(), &parent, 1));
  EXPECT_TRUE(progress.GetStyle() & WS_CHILD);
  progress.SetRange32(0, 100);
  progress.SetPos(40);
  EXPECT_EQ(progress.GetPos(), 40);
  CStatic picture;
  ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 73, 61), &parent, 100));
  EXPECT_EQ(parent.GetDlgItem(100), &picture);
  EXPECT_EQ(picture.GetParent(), &parent);
  EXPECT_EQ(parent.GetDescendantWindow(1, TRUE), &progress);
  EXPECT_TRUE(picture.SetWindowPos(nullptr, 10, 20, 73, 61, SWP_FRAMECHANGED));
  CRect r;
  picture.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  // The rectangle is in the parent's client coordinates: 10 + 73 = 83 and 20 + 61 = 81.
  EXPECT_EQ(r, CRect(10, 20, 83, 81));
  parent.DestroyWindow();
  // Children went with the parent and are unbound.
  EXPECT_EQ(progress.m_hWnd, nullptr);
  EXPECT_EQ(picture.m_hWnd, nullptr);
}

TEST_F(WndTest, FirstWindowOfANewThreadBindsToItsObject) {
  bool bound = false, created = false;
  // A window belongs to the thread that creates it, so it is created, checked and destroyed in
  // here. The flags are read only after join, so they need no lock.
  std::thread([&] {
    CProbeWnd wnd;
    created = wnd.CreateEx(0, nullptr, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr) != FALSE;
    bound = !wnd.calls.empty() && wnd.calls.front() == "create" && CWnd::FromHandlePermanent(wnd.m_hWnd) == &wnd;
    wnd.DestroyWindow();
  }).join();
  EXPECT_TRUE(created);
  EXPECT_TRUE(bound);
}

TEST_F(WndTest, RegisteredClassesGoAwayWithTheModule) {
  LPCWSTR name = AfxRegisterWndClass(CS_GLOBALCLASS);
  // This compares pointers, not text: the second call has to return the very same string.
  EXPECT_EQ(AfxRegisterWndClass(CS_GLOBALCLASS), name) << "the same class is reused";
  WNDCLASSW info;
  EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), name, &info));
  // The copy keeps the name usable for the last check, whatever happens to the library's own
  // string.
  std::wstring copy = name;
  AfxUnregisterWndClasses();
  EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), copy.c_str(), &info));
}

TEST_F(WndTest, UnloadingTheDllUnregistersItsWindowClasses) {
  HMODULE dll = LoadLibraryW(cltest::TestDllPath().c_str());
  ASSERT_NE(dll, nullptr);
  auto registerClass = reinterpret_cast<const wchar_t* (*)()>(
      reinterpret_cast<INT_PTR>(GetProcAddress(dll, "TestDll_RegisterGlobalClass")));
  ASSERT_NE(registerClass, nullptr);
  // The text is copied while the DLL is loaded, since a pointer into its memory would not outlive
  // FreeLibrary.
  std::wstring name = registerClass();
  WNDCLASSW info;
  EXPECT_TRUE(GetClassInfoW(nullptr, name.c_str(), &info)) << "a global class is found from anywhere";
  ASSERT_TRUE(FreeLibrary(dll));
  // Windows does not unregister a DLL's classes when it is unloaded, so this holds only if the
  // module does it while it goes.
  EXPECT_FALSE(GetClassInfoW(nullptr, name.c_str(), &info));
}

TEST_F(WndTest, MemoryDrawingThroughTheGdiWrappers) {
  CClientDC screen(nullptr);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
  CBitmap bitmap;
  // Made to match the screen: a new memory context holds a monochrome bitmap, and one made to
  // match that would lose the colours.
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 20, 10));
  CBitmap* previous = memory.SelectObject(&bitmap);
  ASSERT_NE(previous, nullptr);
  memory.FillSolidRect(CRect(0, 0, 20, 10), RGB(255, 255, 255));
  // Covers x from 0 to 4, so the pixel at x = 2 is green and the one at x = 10 keeps the white.
  memory.FillSolidRect(0, 0, 5, 10, RGB(0x7C, 0xCD, 0x45));
  EXPECT_EQ(memory.GetPixel(2, 5), RGB(0x7C, 0xCD, 0x45));
  EXPECT_EQ(memory.GetPixel(10, 5), RGB(255, 255, 255));
  CBrush brush(RGB(0, 0, 255));
  memory.FillRect(CRect(10, 0, 20, 10), &brush);
  EXPECT_EQ(memory.GetPixel(15, 5), RGB(0, 0, 255));
  CDC copy;
  ASSERT_TRUE(copy.CreateCompatibleDC(&screen));
  CBitmap target;
  ASSERT_TRUE(target.CreateCompatibleBitmap(&screen, 20, 10));
  copy.SelectObject(&target);
  ASSERT_TRUE(copy.BitBlt(0, 0, 20, 10, &memory, 0, 0, SRCCOPY));
  EXPECT_EQ(copy.GetPixel(2, 5), RGB(0x7C, 0xCD, 0x45));
  EXPECT_GT(memory.GetTextExtent(L"42.37%", 6).cx, 0);
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // and bitmap is destroyed before memory. The temporaries are freed after the last use of
  // previous, which may be one of them.
  memory.SelectObject(previous);
  AfxDeleteTempMaps();
}

}  // namespace
