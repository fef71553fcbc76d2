// Application object, module and thread state, message-box sink, wait
// cursor, and the DLL start-up through the library's DllMain.
#include <gtest/gtest.h>

#include <classlib.h>

#include "test_support.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// The application object of this program. It passes a null name to the base, so the name the tests
// expect, classlib_app_test, is one the library works out itself. The map is empty and
// InitInstance and ExitInstance are not overridden, so the tests see what the base class does.
class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp(nullptr) {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
END_MESSAGE_MAP()

CTestApp theApp;

// One message box as the sink received it. The text is copied, so it can be checked after the call
// that showed the box has returned.
struct RecordedBox {
  std::wstring text;
  UINT type;
  UINT help;
};

// Answers in place of the user: each call appends one record and returns IDYES. The context must
// be the vector registered along with this function. The text must not be null, because a wstring
// cannot be built from a null pointer.
int RecordBox(void* context, LPCWSTR text, UINT type, UINT help) {
  static_cast<std::vector<RecordedBox>*>(context)->push_back({text, type, help});
  return IDYES;
}

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  // The framework builds a new fixture for each test, so the sink has to be pointed at this
  // fixture's vector before the test body runs.
  void SetUp() override { AfxSetMessageBoxSink(RecordBox, &boxes_); }
  std::vector<RecordedBox> boxes_;
};

TEST_F(AppTest, TheApplicationObjectIsRegisteredAtConstruction) {
  EXPECT_EQ(AfxGetApp(), &theApp);
  EXPECT_EQ(AfxGetThread(), &theApp);
  EXPECT_EQ(theApp.m_hInstance, GetModuleHandleW(nullptr));
  EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleW(nullptr));
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleW(nullptr));
  EXPECT_STREQ(theApp.m_pszAppName, L"classlib_app_test");
  EXPECT_STREQ(AfxGetAppName(), L"classlib_app_test");
  EXPECT_TRUE(theApp.InitInstance());
  EXPECT_EQ(theApp.ExitInstance(), 0);
  EXPECT_TRUE(theApp.IsKindOf(RUNTIME_CLASS(CWinThread)));

  // A second application object does not replace the first.
  {
    // Lives only inside this block, so the check after the brace also shows that its destructor
    // leaves the registration of theApp alone.
    CWinApp second(L"second");
    EXPECT_EQ(AfxGetApp(), &theApp);
  }
  EXPECT_EQ(AfxGetApp(), &theApp);
}

TEST_F(AppTest, StateSwitchIsScopedAndPerThread) {
  AFX_MODULE_STATE other;
  // The handle is only compared and never used to load anything; it just has to differ from the
  // real module handle.
  other.m_hCurrentResourceHandle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5550000));
  AFX_MODULE_STATE* own = AfxGetStaticModuleState();
  ASSERT_EQ(AfxGetModuleState(), own);
  {
    AFX_MANAGE_STATE(&other);
    EXPECT_EQ(AfxGetModuleState(), &other);
    EXPECT_EQ(AfxGetResourceHandle(), other.m_hCurrentResourceHandle);
    EXPECT_EQ(AfxGetApp(), nullptr) << "the other module has no application object";
    // Another thread keeps its own current state.
    AFX_MODULE_STATE* seenOnThread = nullptr;
    // Joined before the result is read, so the write to seenOnThread is complete and the captured
    // locals are still alive.
    std::thread([&] { seenOnThread = AfxGetModuleState(); }).join();
    EXPECT_EQ(seenOnThread, own);
    {
      // Switches nest. The stack goes own, other, own, and each closing brace restores the state
      // before it: first other, then own.
      AFX_MANAGE_STATE(AfxGetStaticModuleState());
      EXPECT_EQ(AfxGetModuleState(), own);
      EXPECT_EQ(AfxGetApp(), &theApp);
    }
    EXPECT_EQ(AfxGetModuleState(), &other);
  }
  EXPECT_EQ(AfxGetModuleState(), own);
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleW(nullptr));
}

// The state is recorded at construction and stays on the object after the switch has ended. The
// state is declared first and so outlives the object that points to it.
TEST_F(AppTest, ObjectsRememberTheStateTheyWereMadeIn) {
  AFX_MODULE_STATE other;
  CCmdTarget* made = nullptr;
  {
    AFX_MANAGE_STATE(&other);
    made = new CCmdTarget;
  }
  EXPECT_EQ(made->m_pModuleState, &other);
  // The object is ended through its reference count and not with a plain delete.
  made->InternalRelease();
}

// Covers a plain text, a string resource id, which is turned into its text and also arrives as the
// help id, and a null text, which reaches the sink as an empty string.
TEST_F(AppTest, MessageBoxesGoToTheSink) {
  EXPECT_EQ(AfxMessageBox(L"Plain text", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC), IDYES);
  EXPECT_EQ(AfxMessageBox(static_cast<const wchar_t*>(nullptr)), IDYES);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].text, L"Plain text");
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(boxes_[1].text, L"Failed to create empty document.");
  EXPECT_EQ(boxes_[1].help, static_cast<UINT>(AFX_IDP_FAILED_TO_CREATE_DOC));
  EXPECT_EQ(boxes_[2].text, L"");
}

TEST_F(AppTest, WaitCursorCountNeverGoesBelowZero) {
  AFX_MODULE_STATE* module = AfxGetModuleState();
  struct Step {
    int code;
    int countAfter;
  };
  // The steps build on each other and start from 0. A -1 at 0 stays at 0, two 1s give 2, a 0
  // leaves 2 as it is. The last step returns to 0, which the part below needs.
  const Step steps[] = {{-1, 0}, {-1, 0}, {1, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}, {-1, 0}, {1, 1}, {-1, 0}};
  for (const Step& s : steps) {
    AfxDoWaitCursor(s.code);
    EXPECT_EQ(module->m_nWaitCursorCount, s.countAfter) << "after " << s.code;
  }
  // Through an application object, as the container does.
  CCmdTarget target;
  target.EndWaitCursor();
  EXPECT_EQ(module->m_nWaitCursorCount, 0);
  target.BeginWaitCursor();
  EXPECT_EQ(module->m_nWaitCursorCount, 1);
  target.EndWaitCursor();
  target.EndWaitCursor();
  EXPECT_EQ(module->m_nWaitCursorCount, 0);
}

// Gives an empty string when the variable is unset. The value must fit in 63 characters plus the
// terminator.
std::wstring Env(const wchar_t* name) {
  wchar_t value[64] = {};
  return GetEnvironmentVariableW(name, value, 64) > 0 ? value : L"";
}

TEST_F(AppTest, DllStartUpRunsInitInstanceAndEndRunsExitInstance) {
  // The environment belongs to the whole process and is how the DLL reports back, so values left
  // from an earlier load must go first.
  SetEnvironmentVariableW(L"CLTEST_INIT", nullptr);
  SetEnvironmentVariableW(L"CLTEST_EXIT", nullptr);
  SetEnvironmentVariableW(L"CLTEST_FAIL_INIT", nullptr);
  HMODULE dll = LoadLibraryW(cltest::TestDllPath().c_str());
  ASSERT_NE(dll, nullptr) << GetLastError();
  EXPECT_EQ(Env(L"CLTEST_INIT"), L"handle") << "InitInstance ran with the module handle recorded";
  EXPECT_EQ(Env(L"CLTEST_EXIT"), L"");
  // The cast goes through an integer to change the function type; the signature must match what
  // the DLL exports.
  auto instance = reinterpret_cast<HINSTANCE (*)()>(reinterpret_cast<INT_PTR>(GetProcAddress(dll, "TestDll_InstanceHandle")));
  auto appName = reinterpret_cast<const wchar_t* (*)()>(reinterpret_cast<INT_PTR>(GetProcAddress(dll, "TestDll_AppName")));
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(appName, nullptr);
  EXPECT_EQ(instance(), dll);
  EXPECT_STREQ(appName(), L"cl_test_appdll");
  // The DLL has its own module state: ours is untouched.
  EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleW(nullptr));
  // Drops the only reference taken here, so ExitInstance runs before this returns. The two
  // function pointers must not be called afterwards.
  ASSERT_TRUE(FreeLibrary(dll));
  EXPECT_EQ(Env(L"CLTEST_EXIT"), L"1");
}

TEST_F(AppTest, DllLoadFailsWhenInitInstanceFails) {
  // Must be set before the load, because InitInstance runs inside LoadLibraryW.
  SetEnvironmentVariableW(L"CLTEST_FAIL_INIT", L"1");
  HMODULE dll = LoadLibraryW(cltest::TestDllPath().c_str());
  EXPECT_EQ(dll, nullptr);
  if (dll) FreeLibrary(dll);
  // Cleared again, or later loads in this process would fail too.
  SetEnvironmentVariableW(L"CLTEST_FAIL_INIT", nullptr);
}

}  // namespace
