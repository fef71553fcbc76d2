// The lifetime of the temporary wrappers made by FromHandle: valid while a
// lock is held, freed when the last lock ends after a request to free them.
#include <gtest/gtest.h>

#include <classlib.h>

namespace {

size_t TemporaryWindows() { return AfxGetThreadState()->m_temporaryWindows.size(); }

class TempMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxDeleteTempMaps();
    target_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(target_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(target_);
    AfxDeleteTempMaps();
  }
  HWND target_ = nullptr;
};

TEST_F(TempMaps, TheLastUnlockFreesWhatWasAskedToBeFreed) {
  struct Step {
    const char* what;
    int locks;         // locks taken before the temporary is made
    BOOL firstDelete;  // argument of the first unlock
    BOOL freedFirst;   // result of the first unlock
    BOOL freedLast;    // result of the remaining unlocks, outermost last
  } steps[] = {
      {"one lock, freed", 1, TRUE, TRUE, FALSE},
      {"one lock, kept", 1, FALSE, FALSE, FALSE},
      {"nested: the request waits for the outermost", 2, TRUE, FALSE, TRUE},
      {"nested, no request", 2, FALSE, FALSE, FALSE},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    AfxDeleteTempMaps();
    for (int i = 0; i < s.locks; ++i) AfxLockTempMaps();
    ASSERT_NE(CWnd::FromHandle(target_), nullptr);
    EXPECT_EQ(AfxUnlockTempMaps(s.firstDelete), s.freedFirst);
    BOOL freed = FALSE;
    for (int i = 1; i < s.locks; ++i) freed = AfxUnlockTempMaps(FALSE);
    EXPECT_EQ(freed, s.freedLast);
    EXPECT_EQ(TemporaryWindows(), s.freedFirst || s.freedLast ? 0u : 1u);
  }
}

TEST_F(TempMaps, AnUnbalancedUnlockStillFrees) {
  ASSERT_NE(CWnd::FromHandle(target_), nullptr);
  EXPECT_TRUE(AfxUnlockTempMaps(TRUE));
  EXPECT_EQ(TemporaryWindows(), 0u);
  EXPECT_EQ(AfxGetThreadState()->m_nTempMapLock, 0);
}

TEST_F(TempMaps, ScopesFreeAtTheOutermostEnd) {
  {
    CTempMapScope outer;
    {
      CTempMapScope inner;
      ASSERT_NE(CWnd::FromHandle(target_), nullptr);
    }
    EXPECT_EQ(TemporaryWindows(), 1u) << "still valid for the outer scope";
  }
  EXPECT_EQ(TemporaryWindows(), 0u);
}

TEST_F(TempMaps, AModuleStateScopeHoldsALock) {
  {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    {
      CTempMapScope call;  // a call made while the module is already entered
      ASSERT_NE(CWnd::FromHandle(target_), nullptr);
    }
    EXPECT_EQ(TemporaryWindows(), 1u) << "valid while the module's entry lasts";
  }
  EXPECT_EQ(TemporaryWindows(), 0u);
}

// A window whose handler makes a temporary and asks for the temporaries to
// be freed, as idle work run from a timer does.
class CIdleWnd : public CWnd {
 public:
  HWND other = nullptr;
  size_t duringHandler = 0;
  LRESULT OnIdleWork(WPARAM, LPARAM) {
    CWnd* temporary = CWnd::FromHandle(other);
    AfxLockTempMaps();
    AfxUnlockTempMaps(TRUE);
    duringHandler = TemporaryWindows();
    return temporary->m_hWnd == other ? 1 : 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CIdleWnd, CWnd)
  ON_MESSAGE(WM_USER + 3, &CIdleWnd::OnIdleWork)
END_MESSAGE_MAP()

TEST_F(TempMaps, AFreeAskedForInsideAMessageWaitsForItsEnd) {
  CIdleWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  wnd.other = target_;
  EXPECT_EQ(SendMessageW(wnd.m_hWnd, WM_USER + 3, 0, 0), 1);
  EXPECT_EQ(wnd.duringHandler, 1u) << "valid until the handler returned";
  EXPECT_EQ(TemporaryWindows(), 0u) << "freed when the message ended";

  // Without a request, what a handler made stays for the caller.
  CWnd* temporary = nullptr;
  {
    CTempMapScope caller;
    temporary = CWnd::FromHandle(target_);
    SendMessageW(wnd.m_hWnd, WM_NULL, 0, 0);
    EXPECT_EQ(TemporaryWindows(), 1u);
    EXPECT_EQ(temporary->m_hWnd, target_);
  }
  wnd.DestroyWindow();
}

}  // namespace
