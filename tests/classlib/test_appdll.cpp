// A DLL that links the class library: its application object reports start-up
// and end through environment variables of the process, the only channel
// that is light enough for the loader lock and outlives the DLL.
#include <classlib.h>

namespace {

class CTestDllApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    wchar_t fail[8] = {};
    if (GetEnvironmentVariableW(L"CLTEST_FAIL_INIT", fail, 8) > 0 && fail[0] == L'1') return FALSE;
    SetEnvironmentVariableW(L"CLTEST_INIT",
                            m_hInstance == AfxGetInstanceHandle() && m_hInstance != nullptr ? L"handle" : L"nohandle");
    return CWinApp::InitInstance();
  }
  int ExitInstance() override {
    SetEnvironmentVariableW(L"CLTEST_EXIT", L"1");
    return CWinApp::ExitInstance();
  }
};

CTestDllApp theApp;

}  // namespace

extern "C" __declspec(dllexport) HINSTANCE TestDll_InstanceHandle() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxGetInstanceHandle();
}

extern "C" __declspec(dllexport) const wchar_t* TestDll_AppName() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxGetAppName();
}
