// Runs an action while the stand-in document server holds inside one of its
// calls, so that the container is in its outgoing call when it runs.
//
// Classes in this file:
//   DuringServerCall  a watcher thread that waits for the server's configured
//                     hold to begin (Server::Hold, docserver_protocol.h) and
//                     then sends a message to a window of the constructing
//                     thread; the window runs the action there and then
//                     ends the holds and opens the call's gate
//
// The constructing thread must be the container's: the action runs on it
// from within the container's COM wait, which dispatches sent messages
// (Wine's wait serves sent messages, not timers or posted ones). The
// destructor waits for the watcher.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "docserver_control.h"

class DuringServerCall {
 public:
  DuringServerCall(std::string call, std::string finishedPattern, std::function<void()> action)
      : call_(std::move(call)), finished_(std::move(finishedPattern)), action_(std::move(action)) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ContainerOpenTestTrigger";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    watcher_ = std::thread([this] {
      docserver::LogCursor cursor;
      if (!cursor.WaitFor("* Server::Hold call=" + call_, 20000)) return;
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window_, kRun, 0, 0, SMTO_NORMAL, 20000, &ignored);
    });
  }
  ~DuringServerCall() {
    watcher_.join();
    DestroyWindow(window_);
  }
  DuringServerCall(const DuringServerCall&) = delete;
  DuringServerCall& operator=(const DuringServerCall&) = delete;

  bool ran() const { return ran_; }
  // The action ran before the server's call had finished.
  bool nested() const { return nested_; }

 private:
  static constexpr UINT kRun = WM_APP + 7;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<DuringServerCall*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != kRun || self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    bool finished = false;
    for (const std::string& line : docserver::ReadLog())
      finished = finished || docserver::GlobMatch(line, self->finished_);
    self->nested_ = !finished;
    self->ran_ = true;
    self->action_();
    docserver::ClearHolds();
    docserver::OpenGate(self->call_);
    return 0;
  }

  std::string call_, finished_;
  std::function<void()> action_;
  HWND window_ = nullptr;
  std::thread watcher_;
  std::atomic<bool> ran_{false}, nested_{false};
};
