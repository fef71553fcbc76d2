#include "BrowserPage.h"

#include <cstdio>

#include "docserver_control.h"

namespace {
const int kPaneId = 0xE900;  // the frame's view
const int kProgressId = 1;
const int kPictureId = 100;
}  // namespace

// Cuts after the last backslash: C:\t\a.exe has it at index 4, so five characters, C:\t\, remain.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

void PageProgress(const char* what) {
  std::fprintf(stderr, "[page %lu] %s\n", GetTickCount(), what);
  std::fflush(stderr);
}

BrowserPage::BrowserPage() { docserver::Reset(); }

BrowserPage::~BrowserPage() {
  PageProgress("ending the page");
  EndServers();
  PageProgress("page ended");
}

bool BrowserPage::Load() {
  PageProgress("loading the module");
  bool loaded = browser_.Load(ProgramFolder() + L"npveltopdf.dll");
  PageProgress(loaded ? "module loaded" : "module not loaded");
  return loaded && browser_.Initialize() == NPERR_NO_ERROR &&
         browser_.GetEntryPoints() == NPERR_NO_ERROR;
}

bool BrowserPage::Open(const std::wstring& topClass, int width, int height) {
  return Load() && browser_.CreateWindows(width, height, topClass) &&
         browser_.New("application/pdf") == NPERR_NO_ERROR &&
         browser_.SetWindow() == NPERR_NO_ERROR;
}

HWND BrowserPage::Frame() const {
  return FindWindowExW(browser_.PluginWindow(), nullptr, nullptr, L"VROLEContaner");
}

int BrowserPage::FrameCount() const {
  int count = 0;
  // Passing w as the previous child resumes the search after it; only direct children of the
  // plug-in window count.
  for (HWND w = Frame(); w; w = FindWindowExW(browser_.PluginWindow(), w, nullptr, L"VROLEContaner"))
    ++count;
  return count;
}

HWND BrowserPage::View() const {
  HWND frame = Frame();
  return frame ? GetDlgItem(frame, kPaneId) : nullptr;
}

HWND BrowserPage::ProgressBar() const {
  HWND view = View();
  return view ? GetDlgItem(view, kProgressId) : nullptr;
}

HWND BrowserPage::Picture() const {
  HWND view = View();
  return view ? GetDlgItem(view, kPictureId) : nullptr;
}

HWND BrowserPage::ServerWindow() const {
  HWND view = View();
  return view ? FindForeignDescendant(view) : nullptr;
}

std::vector<std::string> BrowserPage::ServerLines(const std::string& pattern) const {
  std::vector<std::string> lines;
  for (const std::string& line : docserver::ReadLog())
    if (docserver::GlobMatch(line, pattern)) lines.push_back(line);
  return lines;
}

bool BrowserPage::WaitForServer(const std::string& pattern, DWORD timeoutMs, std::string* found) {
  PageProgress(("waiting for " + pattern).c_str());
  return StandinBrowser::PumpUntil(
      [&] {
        std::vector<std::string> log = docserver::ReadLog();
        for (size_t i = cursor_; i < log.size(); ++i) {
          if (docserver::GlobMatch(log[i], pattern)) {
            // Lines before the match are skipped for good: with the cursor at 2, a match at index
            // 4 moves it to 5, so waits must follow the log's order. A timeout leaves the cursor
            // where it was.
            cursor_ = i + 1;
            if (found) *found = log[i];
            return true;
          }
        }
        return false;
      },
      timeoutMs);
}

std::vector<DWORD> BrowserPage::ServerProcesses() const {
  std::vector<DWORD> pids;
  for (const std::string& line : ServerLines("* Server::Start *")) pids.push_back(docserver::LinePid(line));
  return pids;
}

bool BrowserPage::EndServers(DWORD timeoutMs) {
  // The instance goes before the wait; pdata is null when there is none.
  if (browser_.Instance()->pdata) browser_.Destroy();
  bool ended = true;
  for (DWORD pid : ServerProcesses()) {
    // The zero timeout makes this a poll, so messages keep being pumped. timeoutMs applies to each
    // server: three may take 45 seconds at the default.
    bool gone = StandinBrowser::PumpUntil(
        [&] { return docserver::WaitForProcessExit(pid, 0); }, timeoutMs);
    ended = ended && gone;
  }
  return ended;
}
