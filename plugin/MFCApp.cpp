#include "MFCApp.h"

#include "DiagLog.h"

BEGIN_MESSAGE_MAP(CMFCAppApp, CWinApp)
END_MESSAGE_MAP()

CMFCAppApp theApp;

CMFCAppApp::CMFCAppApp() : CWinApp(nullptr) {}

BOOL CMFCAppApp::InitInstance() {
  // The log's location is resolved only if it is ever written: no shell
  // call under the loader lock.
  DiagLog_SetDesktopLocation(L"CalvaneCtrlLog.txt");
  DiagLog_Write(L"InitInstance Call...");
  return CWinApp::InitInstance();
}

int CMFCAppApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt) {
  DiagLog_Write(lpszPrompt ? lpszPrompt : L"");
  switch (nType & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDCANCEL;
  }
}
