// The stand-in browser as a program: loads the plug-in module, opens one
// document through it the way a browser page would, and tells what happened.
//
//   standin_browser.exe --demo --plugin <module> --document <file> --out <dir>
#include <windows.h>

#include <cstdio>
#include <string>

#include "Screenshot.h"
#include "docserver_control.h"
#include "StandinBrowser.h"

namespace {

// _vsnwprintf writes no terminator when the text is cut off, so the last place is set by hand.
// Flushing after every line keeps the output complete up to that point even if the module later
// brings the process down.
void Say(const wchar_t* format, ...) {
  wchar_t line[4096];
  va_list args;
  va_start(args, format);
  _vsnwprintf(line, 4095, format, args);
  va_end(args);
  line[4095] = L'\0';
  // Console output in the system code page, so paths read right.
  int n = WideCharToMultiByte(CP_ACP, 0, line, -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminator, so the string carries it and %s stops there.
  std::string bytes(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, line, -1, &bytes[0], n, nullptr, nullptr);
  std::printf("browser: %s\n", bytes.c_str());
  std::fflush(stdout);
}

// Leaves the terminator out of the result, so the text can be joined to a URL; a failed conversion
// gives an empty string.
std::string Narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr,
                              nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

// Accepts both kinds of slash: "docs/a.pdf" gives "a.pdf", a name without a slash comes back
// whole, and a path ending in one gives an empty name.
std::wstring BaseName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Returns 2 when the document, the module or the windows cannot be had. Later failures are only
// reported and the result is still 0, so the printed lines tell how the run went.
int RunDemo(const std::wstring& plugin, const std::wstring& document,
            const std::wstring& outDir) {
  std::vector<char> bytes = ReadWholeFile(document);
  if (bytes.empty()) {
    Say(L"cannot read the document %ls", document.c_str());
    return 2;
  }
  docserver::Reset();
  // A local object, so the early returns below leave the clean-up to its destructor.
  StandinBrowser browser;
  if (!browser.Load(plugin)) {
    Say(L"cannot load the plug-in module %ls (error %lu)", plugin.c_str(),
        GetLastError());
    return 2;
  }
  Say(L"loaded %ls", plugin.c_str());
  Say(L"NP_Initialize -> %d", browser.Initialize());
  NPError entries = browser.GetEntryPoints();
  Say(L"NP_GetEntryPoints -> %d, plug-in table version %d", entries,
      browser.PluginFuncs().version);
  if (!browser.CreateWindows(900, 700)) {
    Say(L"cannot create the browser windows");
    return 2;
  }
  NPError created = browser.New("application/pdf", NP_FULL);
  Say(L"NPP_New -> %d: instance %ls", created,
      browser.Instance()->pdata ? L"created" : L"missing");
  NPError set = browser.SetWindow();
  Say(L"NPP_SetWindow -> %d: plug-in window %ls", set,
      browser.PluginWindowSubclassed() ? L"subclassed" : L"not subclassed");

  StandinBrowser::StreamOptions options;
  options.url = "http://example.test/docs/" + Narrow(BaseName(document));
  options.cacheFileName = BaseName(document);
  // Gives about eight blocks whatever the size: 80000 bytes make blocks of 10001, the eighth
  // holding 9993. The added 1 keeps the block size above zero for documents under eight bytes.
  options.blockSize = static_cast<int>(bytes.size() / 8 + 1);
  options.pauseBetweenBlocksMs = 250;
  bool progressShot = false;
  options.afterBlock = [&](int32_t delivered) {
    // Takes one picture, at the first block that reaches half. With 80000 bytes in blocks of
    // 10001, three blocks (30003) are too few and the fourth (40004) triggers it.
    if (progressShot || delivered * 2 < static_cast<int32_t>(bytes.size())) return;
    progressShot = true;
    std::wstring shot = outDir + L"\\progress.png";
    if (SaveWindowScreenshot(browser.TopWindow(), shot))
      Say(L"screenshot during the download (%d of %zu bytes) saved to %ls", delivered,
          bytes.size(), shot.c_str());
  };
  Say(L"streaming %zu bytes from %hs in blocks of %d", bytes.size(), options.url.c_str(),
      options.blockSize);
  NPError streamed = browser.StreamDocument(bytes, options);
  Say(L"stream -> %d, asked for as %ls (type %u), cache file %ls", streamed,
      browser.LastStreamType() == NP_ASFILE ? L"a file" : L"something else",
      browser.LastStreamType(), browser.LastCacheFile().c_str());

  // The document server shows the document in its own window inside the view.
  HWND serverWindow = nullptr;
  // Pumping rather than sleeping matters, because a window of another process inside ours needs
  // this thread to handle messages. If the time runs out with a window found but not visible,
  // serverWindow is still set and the snapshot below is tried.
  StandinBrowser::PumpUntil(
      [&] {
        serverWindow = FindForeignDescendant(browser.PluginWindow());
        return serverWindow != nullptr && IsWindowVisible(serverWindow);
      },
      20000);
  StandinBrowser::Pump(500);
  if (serverWindow == nullptr) {
    Say(L"no document server window appeared in the plug-in window");
  } else {
    DWORD serverPid = 0;
    GetWindowThreadProcessId(serverWindow, &serverPid);
    Say(L"the document server (process %lu) shows the document in window %p", serverPid,
        serverWindow);
    std::wstring bmp = outDir + L"\\server-window.bmp";
    std::wstring shot = outDir + L"\\document.png";
    // The snapshot must come first: the overlay reads the BMP that it is asked to write.
    if (docserver::RequestSnapshot(bmp, serverPid) &&
        SaveWindowScreenshotWithOverlay(browser.TopWindow(), serverWindow, bmp, shot))
      Say(L"screenshot of the browser window with the document saved to %ls", shot.c_str());
    else
      Say(L"could not save a screenshot to %ls", shot.c_str());
  }
  Say(L"what the document server was asked, in order:");
  for (const std::string& line : docserver::ReadLog()) {
    std::string event = docserver::LineEvent(line);
    // Prints only these five events and skips the rest of the log; each line is cut to start at
    // the event's name.
    if (event == "IOleCommandTarget::Exec" || event == "IPersistFile::Load" ||
        event == "IOleObject::DoVerb" || event == ">IOleInPlaceSite::GetWindowContext" ||
        event == ">IOleInPlaceSite::OnUIActivate")
      Say(L"  %hs", line.substr(line.find(event)).c_str());
  }

  // Taken before Destroy, because the window may be gone afterwards and its handle would then
  // yield no process id.
  DWORD serverPid = 0;
  if (serverWindow) GetWindowThreadProcessId(serverWindow, &serverPid);
  Say(L"NPP_Destroy -> %d", browser.Destroy());
  if (serverPid != 0)
    Say(L"document server process %ls", docserver::WaitForProcessExit(serverPid, 10000)
                                             ? L"ended after the instance was destroyed"
                                             : L"is still running");
  // Comes after the instance is destroyed; the module itself is unloaded when `browser` goes out
  // of scope.
  Say(L"NP_Shutdown -> %d", browser.Shutdown());
  return 0;
}

}  // namespace

// An option that lacks its value is ignored, as are unknown ones: a final "--plugin" leaves the
// path empty, which leads to the usage text and exit code 2. When an option is repeated, the last
// value counts.
int wmain(int argc, wchar_t** argv) {
  std::wstring plugin, document, outDir = L".";
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--demo") demo = true;
    else if (arg == L"--plugin" && i + 1 < argc) plugin = argv[++i];
    else if (arg == L"--document" && i + 1 < argc) document = argv[++i];
    else if (arg == L"--out" && i + 1 < argc) outDir = argv[++i];
  }
  if (!demo || plugin.empty() || document.empty()) {
    std::printf("usage: standin_browser --demo --plugin <module> --document <file> --out <dir>\n");
    return 2;
  }
  return RunDemo(plugin, document, outDir);
}
