// A recording stand-in for the container, with the interface the plug-in
// host calls. Every call is appended to a log as one line, so the host's
// tests can check what reached the container and in which order. It makes
// a real child window as its "frame" so that window-level effects (size,
// destruction) can be observed too.
#pragma once

#include <windows.h>

#include "cl_string.h"

class CInstanceFactory {
 public:
  static CInstanceFactory* CreateFactory(HWND pluginWindow);
  virtual ~CInstanceFactory();

  void SetMimeType(CString mimeType);
  void MoveFrame(const RECT& rect);
  void ShowProgress(int received, int total);
  void HideProgress(BOOL hide);
  void SetDocumentURL(CString url);
  BOOL OpenItemFile(CString handOver);
  void PrintDocument();
  void DestroyFrame();

  int m_bAllowOpenURL = 1;
  HWND m_frame = nullptr;
};
