// The module's application object.
//
// Classes in this file:
//   CMFCAppApp  the one application object of the plug-in module; the class
//               library's module start-up calls its InitInstance at load
#pragma once

#include "cl_app.h"

class CMFCAppApp : public CWinApp {
 public:
  CMFCAppApp();
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CMFCAppApp theApp;
