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
