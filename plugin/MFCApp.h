// The module's application object.
//
// Classes in this file:
//   CMFCAppApp  the one application object of the plug-in module; the class
//               library's module start-up calls its InitInstance at load.
//               It opens no message box: a modal box on the browser's
//               thread would block the browser, so failures are reported
//               through the plug-in calls' results alone
#pragma once

#include "cl_app.h"

class CMFCAppApp : public CWinApp {
 public:
  CMFCAppApp();
  BOOL InitInstance() override;
  // Logs the text and answers as if the box had been dismissed: OK for a
  // box with OK alone, otherwise the choice that does nothing (Cancel, No,
  // Abort).
  int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt) override;

  DECLARE_MESSAGE_MAP()
};

extern CMFCAppApp theApp;
