/*
 * Formats calls on the factory into one process-wide text, which the RecordingLog functions hand
 * out and empty. CreateFactory ties a factory to a real child window that MoveFrame and
 * DestroyFrame then act on. The text and the failure switch outlive every factory, so they carry
 * over between tests until reset.
 */
#include "InstanceFactory.h"

#include <cstdio>
#include <string>

#include "RecordingLog.h"

namespace {

std::wstring& Log() {
  static std::wstring log;
  return log;
}

void Record(const wchar_t* format, ...) {
  wchar_t line[2048];
  va_list args;
  va_start(args, format);
  // Output that fills all 2047 places gets no terminator from this call; the last element is set
  // below for that case.
  _vsnwprintf(line, 2047, format, args);
  va_end(args);
  line[2047] = L'\0';
  Log() += line;
  Log() += L'\n';
}

const wchar_t kFrameClass[] = L"RecordingContainerFrame";

void RegisterFrameClass() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kFrameClass;
  RegisterClassW(&wc);
}

bool g_failCreate = false;

}  // namespace

// The pointer goes stale once another call is recorded or the log is cleared.
const wchar_t* RecordingLog_Text() { return Log().c_str(); }
void RecordingLog_Clear() { Log().clear(); }
void RecordingLog_FailCreate(bool fail) { g_failCreate = fail; }

CInstanceFactory* CInstanceFactory::CreateFactory(HWND pluginWindow) {
  Record(L"CreateFactory %p", pluginWindow);
  // Refused attempts are already in the log at this point.
  if (g_failCreate || !IsWindow(pluginWindow)) return nullptr;
  RegisterFrameClass();
  auto* factory = new CInstanceFactory;
  RECT rc = {};
  GetClientRect(pluginWindow, &rc);
  factory->m_frame = CreateWindowExW(
      0, kFrameClass, L"VROLEContaner", WS_CHILD | WS_VISIBLE, 0, 0,
      rc.right, rc.bottom, pluginWindow, nullptr, GetModuleHandleW(nullptr),
      nullptr);
  return factory;
}

CInstanceFactory::~CInstanceFactory() { Record(L"Delete"); }

void CInstanceFactory::SetMimeType(CString mimeType) {
  // The flag is logged as it stands now; later changes to it don't show.
  Record(L"SetMimeType %ls allowOpenURL=%d", mimeType.GetString(),
         m_bAllowOpenURL);
}

void CInstanceFactory::MoveFrame(const RECT& rect) {
  Record(L"MoveFrame %ld,%ld,%ld,%ld", rect.left, rect.top, rect.right,
         rect.bottom);
  // RECT holds edges, MoveWindow wants a size: 10,20,110,70 gives 100 by 50.
  if (m_frame)
    MoveWindow(m_frame, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, TRUE);
}

void CInstanceFactory::ShowProgress(int received, int total) {
  Record(L"ShowProgress %d/%d", received, total);
}

void CInstanceFactory::HideProgress(BOOL hide) { Record(L"HideProgress %d", hide); }

void CInstanceFactory::SetDocumentURL(CString url) {
  Record(L"SetDocumentURL %ls", url.GetString());
}

BOOL CInstanceFactory::OpenItemFile(CString handOver) {
  Record(L"OpenItemFile %ls", handOver.GetString());
  return TRUE;
}

void CInstanceFactory::PrintDocument() { Record(L"PrintDocument"); }

void CInstanceFactory::DestroyFrame() {
  Record(L"DestroyFrame");
  // Destroying the parent window also destroys this child, so the handle may already be dead.
  if (m_frame && IsWindow(m_frame)) DestroyWindow(m_frame);
  m_frame = nullptr;
}
