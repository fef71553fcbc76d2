// Drives a modal dialog of the test thread: the system's modal loop
// dispatches a thread timer, whose tick looks for the dialog and, once it is
// visible, runs the test's action on it (set controls, click a button).
//
// Classes in this file (namespace qztest):
//   ModalDriver  one pending action for the next dialog of this thread
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace qztest {

// Sets the check state of a button control, as a user's click would.
inline void ClickButton(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

inline bool IsChecked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline std::wstring WindowText(HWND hWnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hWnd, text, 1024);
  return text;
}

// One driver at a time per process; the action runs at most once.
class ModalDriver {
 public:
  // caption: the dialog's title, or null for any dialog (class "#32770").
  explicit ModalDriver(std::function<void(HWND)> action, const wchar_t* caption = nullptr)
      : m_action(std::move(action)), m_caption(caption ? caption : L"") {
    Current() = this;
    m_timer = SetTimer(nullptr, 0, 10, &ModalDriver::Tick);
  }
  ~ModalDriver() {
    if (m_timer) KillTimer(nullptr, m_timer);
    Current() = nullptr;
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  bool Ran() const { return m_ran; }
  // The dialog the action ran on (its handle is no longer valid afterwards).
  HWND Dialog() const { return m_dialog; }

 private:
  static ModalDriver*& Current() {
    static ModalDriver* current = nullptr;
    return current;
  }

  static BOOL CALLBACK FindDialog(HWND hWnd, LPARAM param) {
    auto* self = reinterpret_cast<ModalDriver*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (std::wstring(cls) != L"#32770" || !IsWindowVisible(hWnd)) return TRUE;
    if (!self->m_caption.empty() && WindowText(hWnd) != self->m_caption) return TRUE;
    self->m_dialog = hWnd;
    return FALSE;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalDriver* self = Current();
    if (self == nullptr || self->m_ran) return;
    self->m_dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(self));
    if (self->m_dialog == nullptr) return;
    KillTimer(nullptr, self->m_timer);
    self->m_timer = 0;
    self->m_ran = true;
    self->m_action(self->m_dialog);
  }

  std::function<void(HWND)> m_action;
  std::wstring m_caption;
  UINT_PTR m_timer = 0;
  bool m_ran = false;
  HWND m_dialog = nullptr;
};

}  // namespace qztest
