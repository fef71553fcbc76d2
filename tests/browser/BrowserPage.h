// A browser page with the plug-in module on it, for end-to-end tests: the
// stand-in browser with the real module loaded and one instance attached to
// its plug-in window, the container's windows found by what they are, and
// the stand-in document server's log.
//
// Classes in this file:
//   BrowserPage  one page; the server's behaviour is reset when it is made,
//                and every server it started has ended when it goes
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "StandinBrowser.h"

class BrowserPage {
 public:
  BrowserPage();
  ~BrowserPage();

  // Loads the module from the test program's folder and initialises it.
  bool Load();
  // Load, the browser's windows, NPP_New and NPP_SetWindow.
  bool Open(const std::wstring& topClass = L"StandinBrowserTop", int width = 640,
            int height = 480);
  StandinBrowser& Browser() { return browser_; }

  // The container's windows inside the plug-in window (null when absent).
  HWND Frame() const;
  int FrameCount() const;
  HWND View() const;
  HWND ProgressBar() const;
  HWND Picture() const;
  // The server's own window inside the view.
  HWND ServerWindow() const;

  // The server's log lines that match a glob pattern (docserver_text.h).
  std::vector<std::string> ServerLines(const std::string& pattern) const;
  // Waits, pumping messages, for a log line matching pattern after the
  // last line this page already waited for.
  // The default covers a server start on a loaded machine (Wine gives a
  // local server 30 s to register its class).
  bool WaitForServer(const std::string& pattern, DWORD timeoutMs = 40000,
                     std::string* line = nullptr);
  // The process ids of the servers started since the page was made.
  std::vector<DWORD> ServerProcesses() const;
  // Destroys the instance (if any) and waits until every server ended.
  bool EndServers(DWORD timeoutMs = 15000);

 private:
  StandinBrowser browser_;
  size_t cursor_ = 0;
};

// A progress line on standard error, so that a test program that hangs
// shows where it stopped.
void PageProgress(const char* what);

// The folder of the running test program, ending in a backslash.
std::wstring ProgramFolder();
