/*
 * Plays the browser's half of NPAPI against a plug-in module: it loads the DLL, hands it a table
 * of stub functions, makes real windows, creates one instance and feeds it a document as a stream.
 * The usual order is Load, Initialize, GetEntryPoints, CreateWindows, New, SetWindow,
 * StreamDocument, Destroy, Shutdown; the later calls go through pointers that the earlier ones
 * filled, without checking them. The window procedures get no object pointer and find the browser
 * through g_current. A watcher thread answers message boxes and shares their texts with the
 * browser's thread under a lock.
 */
#include "StandinBrowser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set by each constructor, so the browser made last is the one whose windows are served; the
// destructor clears it only if it still points to that object.
StandinBrowser* g_current = nullptr;
const wchar_t kPluginClass[] = L"StandinBrowserPluginWindow";

// The browser's side of the table. None of them is needed by the module's
// own paths; they answer plausibly so that wrappers can be exercised.
NPError B_GetURL(NPP, const char*, const char*) { return NPERR_NO_ERROR; }
NPError B_PostURL(NPP, const char*, const char*, uint32_t, const char*, NPBool) {
  return NPERR_NO_ERROR;
}
NPError B_RequestRead(NPStream*, NPByteRange*) { return NPERR_NO_ERROR; }
NPError B_NewStream(NPP, NPMIMEType, const char*, NPStream**) {
  return NPERR_GENERIC_ERROR;
}
// Reports the whole length as consumed, so a caller that loops until everything is written
// finishes.
int32_t B_Write(NPP, NPStream*, int32_t len, void*) { return len; }
NPError B_DestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }
void B_Status(NPP, const char*) {}
const char* B_UserAgent(NPP) { return "StandinBrowser/1.0"; }
// Pairs with B_MemFree: memory that crosses between browser and module must be released through
// the same table, as the two may use different heaps.
void* B_MemAlloc(uint32_t size) { return std::malloc(size); }
void B_MemFree(void* p) { std::free(p); }
uint32_t B_MemFlush(uint32_t) { return 0; }
void B_ReloadPlugins(NPBool) {}
// Just a non-null marker; it must not be dereferenced.
void* B_GetJavaEnv() { return reinterpret_cast<void*>(1); }
void* B_GetJavaPeer(NPP) { return reinterpret_cast<void*>(1); }
NPError B_GetURLNotify(NPP, const char*, const char*, void*) {
  return NPERR_NO_ERROR;
}
NPError B_PostURLNotify(NPP, const char*, const char*, uint32_t, const char*,
                        NPBool, void*) {
  return NPERR_NO_ERROR;
}
// Fails without touching the output pointer, so a caller must look at the result before using the
// value.
NPError B_GetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }
NPError B_SetValue(NPP, NPPVariable, void*) { return NPERR_GENERIC_ERROR; }
void B_InvalidateRect(NPP, NPRect*) {}
void B_InvalidateRegion(NPP, NPRegion) {}
void B_ForceRedraw(NPP) {}

// For WM_SIZE the low word of lParam is the new client width and the high word the height. A size
// message that comes before the plug-in window exists is passed over. MoveWindow in turn sends
// WM_SIZE to the plug-in window, where PluginWindowProc counts it.
LRESULT CALLBACK TopWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  if (message == WM_SIZE && g_current && g_current->PluginWindow()) {
    // Like a browser page: the plug-in window fills the client area.
    MoveWindow(g_current->PluginWindow(), 0, 0, LOWORD(lParam), HIWORD(lParam),
               TRUE);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A class stays registered for the life of the process, so a second browser finds it and reuses
// it. In that case the given procedure and background are ignored and the first registration
// stands.
bool RegisterClassOnce(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW existing;
  if (GetClassInfoW(GetModuleHandleW(nullptr), name, &existing)) return true;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassW(&wc) != 0;
}

// A folder of the browser's own in the temporary folder; empty when none
// could be made. GetTempFileNameW only reserves a file name, and Wine counts
// its names from the tick count, so programs that start pages at the same
// moment walk the same names: between the reserved file's deletion and
// CreateDirectoryW another program may take the name, as its file or as its
// folder. The folder is ours only when CreateDirectoryW made it; else the
// next name is tried.
std::wstring MakeCacheFolder() {
  wchar_t temp[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH, temp)) return std::wstring();
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[MAX_PATH + 1];
    if (!GetTempFileNameW(temp, L"SBC", 0, name)) return std::wstring();
    DeleteFileW(name);
    // The trailing backslash lets StreamDocument append the file name directly.
    if (CreateDirectoryW(name, nullptr)) return std::wstring(name) + L"\\";
  }
  return std::wstring();
}

// The measured length includes the terminator: "sample.pdf" gives n = 11 and a string of 10. Text
// that is empty or cannot be converted gives an empty string.
std::string ToLocal(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr,
                              nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr,
                        nullptr);
  return out;
}

}  // namespace

// A failed read and an empty file both give an empty vector. Files of 1 GiB or more are refused,
// which also keeps the size within the DWORD that ReadFile takes.
std::vector<char> ReadWholeFile(const std::wstring& path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1 << 30)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read,
                   nullptr) ||
         read != bytes.size()))
      bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

// EnumChildWindows walks nested children too, so the window is found at any depth. The callback
// cannot capture variables, so the process id and the result travel through the LPARAM; returning
// FALSE ends the walk at the first match.
HWND FindForeignDescendant(HWND ancestor) {
  struct Search {
    DWORD self;
    HWND found;
  } search = {GetCurrentProcessId(), nullptr};
  EnumChildWindows(
      ancestor,
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == s->self) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Must run on the thread that will own the windows, since its id tells the watcher where to look
// for boxes. RegisterWindowMessageW gives the same number for the same text across the session, so
// a module that registers these strings gets matching ids.
StandinBrowser::StandinBrowser() {
  g_current = this;
  msgPost_ = RegisterWindowMessageW(L"Post Message to HTML!");
  msgSubmit_ = RegisterWindowMessageW(L"Post Message to HTML Submit!");
  msgOpenUrl_ = RegisterWindowMessageW(L"Post Message to HTML Open URL!");
  npp_.ndata = this;
  threadId_ = GetCurrentThreadId();
}

// The message-box watcher starts once the module is loaded, never before or
// during the load: the module's static initialisers call user32 under the
// loader lock, and a watcher making its first user32 call at the same moment
// was seen to deadlock with them in Wine's one-time window-system set-up. A
// real browser, too, has its windows up long before it loads a plug-in.
void StandinBrowser::StartWatcher() {
  // Assigning to a std::thread that is still joinable would terminate the process, so a second
  // Load keeps the running watcher.
  if (watcher_.joinable()) return;
  watcher_ = std::thread([this] { WatchMessageBoxes(); });
}

// Nobody clicks under Xvfb: a modal box on the browser's thread would block
// it for good, so the watcher notes its text and presses OK.
void StandinBrowser::WatchMessageBoxes() {
  while (!stopWatcher_) {
    EnumThreadWindows(
        threadId_,
        [](HWND hwnd, LPARAM param) -> BOOL {
          wchar_t cls[16] = {};
          GetClassNameW(hwnd, cls, 16);
          // #32770 is the window class of standard dialogs, message boxes among them.
          if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
          auto* self = reinterpret_cast<StandinBrowser*>(param);
          // The box belongs to the browser's thread, which may be waiting for
          // this one: ask for its text without blocking on it.
          wchar_t text[1024] = {};
          DWORD_PTR copied = 0;
          if (HWND label = GetDlgItem(hwnd, 0xFFFF))
            SendMessageTimeoutW(label, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &copied);
          {
            // The lock covers only the append, so MessageBoxes() is not held up by the calls to
            // the other window.
            std::lock_guard<std::mutex> lock(self->boxesLock_);
            self->boxes_.push_back(text);
          }
          // Posted rather than sent, so the watcher does not wait for the browser's thread; the
          // command is the one a click on OK would give.
          PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
    Sleep(20);
  }
}

// Returns a copy, because the watcher may append to the list as soon as the lock is released.
std::vector<std::wstring> StandinBrowser::MessageBoxes() const {
  std::lock_guard<std::mutex> lock(boxesLock_);
  return boxes_;
}

// The order matters. The instance and the windows go while the module is still loaded, because
// Destroy calls into it and a subclassed window may still have its procedure there. The watcher is
// stopped last, so a box opened during the teardown is still answered instead of blocking this
// thread.
StandinBrowser::~StandinBrowser() {
  if (npp_.pdata) Destroy();
  if (pluginWnd_ && IsWindow(pluginWnd_)) DestroyWindow(pluginWnd_);
  if (top_ && IsWindow(top_)) DestroyWindow(top_);
  Pump(0);
  Unload();
  // RemoveDirectoryW removes only an empty folder, so the cache file has to go first.
  if (!cacheFolder_.empty()) {
    if (!lastCacheFile_.empty()) DeleteFileW(lastCacheFile_.c_str());
    RemoveDirectoryW(cacheFolder_.c_str());
  }
  if (g_current == this) g_current = nullptr;
  stopWatcher_ = true;
  if (watcher_.joinable()) watcher_.join();
}

// Returns false when the library does not load or when one of the three exports is missing. In the
// second case the module stays loaded and the watcher runs until Unload and the destructor deal
// with them.
bool StandinBrowser::Load(const std::wstring& modulePath) {
  // The browser's thread has its window-system state before the module's
  // load (the registered messages above; a window, as a browser has).
  HWND ready = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (ready) DestroyWindow(ready);
  module_ = LoadLibraryW(modulePath.c_str());
  if (!module_) return false;
  StartWatcher();
  npInitialize_ = reinterpret_cast<NPError (*)(NPNetscapeFuncs*)>(
      GetProcAddress(module_, "NP_Initialize"));
  npGetEntryPoints_ = reinterpret_cast<NPError (*)(NPPluginFuncs*)>(
      GetProcAddress(module_, "NP_GetEntryPoints"));
  npShutdown_ = reinterpret_cast<NPError (*)()>(
      GetProcAddress(module_, "NP_Shutdown"));
  return npInitialize_ && npGetEntryPoints_ && npShutdown_;
}

// Clears the handle, so the destructor's call after an explicit Unload does nothing. The instance
// must be destroyed before this, because pluginFuncs_ keeps addresses inside the module.
void StandinBrowser::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  npInitialize_ = nullptr;
  npGetEntryPoints_ = nullptr;
  npShutdown_ = nullptr;
}

// The buffer is never smaller than the structure, because all the fields below are written
// whatever `size` says; the module learns the requested size from table->size. Bytes beyond the
// structure stay zero. The buffer is a member so that the table outlives the call, in case the
// module keeps the pointer.
NPError StandinBrowser::Initialize(uint16_t size, uint16_t version) {
  browserTable_.assign(size < sizeof(NPNetscapeFuncs) ? sizeof(NPNetscapeFuncs)
                                                      : size,
                       0);
  auto* table = reinterpret_cast<NPNetscapeFuncs*>(browserTable_.data());
  table->size = size;
  table->version = version;
  table->geturl = B_GetURL;
  table->posturl = B_PostURL;
  table->requestread = B_RequestRead;
  table->newstream = B_NewStream;
  table->write = B_Write;
  table->destroystream = B_DestroyStream;
  table->status = B_Status;
  table->uagent = B_UserAgent;
  table->memalloc = B_MemAlloc;
  table->memfree = B_MemFree;
  table->memflush = B_MemFlush;
  table->reloadplugins = B_ReloadPlugins;
  table->getJavaEnv = B_GetJavaEnv;
  table->getJavaPeer = B_GetJavaPeer;
  table->geturlnotify = B_GetURLNotify;
  table->posturlnotify = B_PostURLNotify;
  table->getvalue = B_GetValue;
  table->setvalue = B_SetValue;
  table->invalidaterect = B_InvalidateRect;
  table->invalidateregion = B_InvalidateRegion;
  table->forceredraw = B_ForceRedraw;
  return npInitialize_(table);
}

// Passes the caller's table on untouched, so a test can offer one with odd sizes, versions or
// gaps.
NPError StandinBrowser::InitializeWith(NPNetscapeFuncs* table) {
  return npInitialize_(table);
}

// Starts from a cleared table, so entries left from an earlier call cannot pass for ones the
// module has just filled in.
NPError StandinBrowser::GetEntryPoints() {
  pluginFuncs_ = NPPluginFuncs();
  pluginFuncs_.size = sizeof(NPPluginFuncs);
  return npGetEntryPoints_(&pluginFuncs_);
}

NPError StandinBrowser::GetEntryPointsWith(NPPluginFuncs* table) {
  return npGetEntryPoints_(table);
}

NPError StandinBrowser::Shutdown() { return npShutdown_(); }

// On failure, whatever was already created stays in top_ for the destructor to destroy.
bool StandinBrowser::CreateWindows(int width, int height,
                                   const std::wstring& topClass) {
  // Win32 accepts a system colour index plus one in place of a background brush.
  if (!RegisterClassOnce(topClass.c_str(), TopWindowProc,
                         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)) ||
      !RegisterClassOnce(kPluginClass, PluginWindowProc,
                         reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1)))
    return false;
  top_ = CreateWindowExW(0, topClass.c_str(), L"Stand-in browser",
                         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, width,
                         height, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
  if (!top_) return false;
  // Width and height above are those of the outer frame; the plug-in window gets the smaller
  // client area.
  RECT client;
  GetClientRect(top_, &client);
  // pluginWnd_ is set only when this call returns, so size messages sent during the creation do
  // not match it in PluginWindowProc and are not counted.
  pluginWnd_ = CreateWindowExW(0, kPluginClass, L"plug-in", WS_CHILD | WS_VISIBLE,
                               0, 0, client.right, client.bottom, top_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!pluginWnd_) return false;
  ShowWindow(top_, SW_SHOW);
  UpdateWindow(top_);
  return true;
}

// Once the module has subclassed the window, this procedure sees only what the module passes on,
// so the counts and records show what came through. The registered messages are answered with 1
// and go no further.
LRESULT CALLBACK StandinBrowser::PluginWindowProc(HWND hwnd, UINT message,
                                                  WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE && g_current && hwnd == g_current->pluginWnd_)
    ++g_current->pluginSizeMessages_;
  if (g_current && hwnd == g_current->pluginWnd_ &&
      (message == g_current->msgPost_ || message == g_current->msgSubmit_ ||
       message == g_current->msgOpenUrl_)) {
    g_current->RecordMessage(message, wParam, lParam);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Copies the arguments at once, since the sender's pointers need not stay valid after the message
// returns. sendKind is 0 when the message did not come by a send from another thread.
void StandinBrowser::RecordMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  ReceivedMessage received;
  received.sendKind = InSendMessageEx(nullptr);
  if (message == msgPost_) {
    received.name = L"Post Message to HTML!";
    const VARIANT* in = reinterpret_cast<const VARIANT*>(wParam);
    received.variantAddressGiven = in != nullptr;
    if (in) {
      received.variantType = in->vt;
      // For other types only the type is noted and the text stays empty. A null BSTR is a valid
      // empty string, so it must not be read as a pointer to text.
      if (in->vt == VT_BSTR && in->bstrVal) received.first = in->bstrVal;
    }
  } else {
    received.name = message == msgSubmit_ ? L"Post Message to HTML Submit!"
                                          : L"Post Message to HTML Open URL!";
    if (wParam) received.first = reinterpret_cast<const wchar_t*>(wParam);
    if (lParam) received.second = reinterpret_cast<const wchar_t*>(lParam);
  }
  messages_.push_back(received);
}

bool StandinBrowser::PluginWindowSubclassed() const {
  return pluginWnd_ &&
         reinterpret_cast<WNDPROC>(GetWindowLongPtrW(pluginWnd_, GWLP_WNDPROC)) !=
             &PluginWindowProc;
}

// No page attributes and no saved data are passed. The module is expected to keep its own state in
// npp_.pdata, which the destructor later tests.
NPError StandinBrowser::New(const char* mimeType, uint16_t mode) {
  return pluginFuncs_.newp(const_cast<char*>(mimeType), &npp_, mode, 0, nullptr,
                           nullptr, nullptr);
}

// A client rectangle starts at (0, 0), so right and bottom are also its width and height. The
// result is kept in window_ because Print hands it over again.
NPError StandinBrowser::SetWindow() {
  RECT client = {};
  GetClientRect(pluginWnd_, &client);
  window_ = NPWindow();
  window_.window = pluginWnd_;
  window_.width = client.right;
  window_.height = client.bottom;
  window_.clipRect.right = static_cast<uint16_t>(client.right);
  window_.clipRect.bottom = static_cast<uint16_t>(client.bottom);
  window_.type = 1;
  return SetWindow(&window_);
}

NPError StandinBrowser::SetWindow(NPWindow* window) {
  return pluginFuncs_.setwindow(&npp_, window);
}

// Clearing pdata is what keeps the destructor from destroying the same instance twice.
NPError StandinBrowser::Destroy() {
  NPError result = pluginFuncs_.destroy(&npp_, nullptr);
  npp_.pdata = nullptr;
  return result;
}

// Runs the whole stream before returning. The stream record lives on the stack, so the module may
// use its address only until destroystream. A stream refused by newstream ends there, with no
// destroystream call.
NPError StandinBrowser::StreamDocument(const std::vector<char>& bytes,
                                       const StreamOptions& options) {
  NPStream stream = {};
  stream.url = options.url.c_str();
  stream.end = options.announceLength ? static_cast<uint32_t>(bytes.size()) : 0;
  stream.ndata = this;
  // Preset so that a module which leaves the type alone gets a plain stream with no file.
  lastStype_ = NP_NORMAL;
  NPError result = pluginFuncs_.newstream(
      &npp_, const_cast<char*>(options.mimeType.c_str()), &stream, 0,
      &lastStype_);
  if (result != NPERR_NO_ERROR) return result;

  int32_t offset = 0;
  const int32_t total = static_cast<int32_t>(bytes.size());
  while (offset < total) {
    int32_t ready = pluginFuncs_.writeready(&npp_, &stream);
    // The block is the least of what remains, the block size and a positive WriteReady answer.
    // 40000 bytes with blocks of 16384 and ample room go as 16384, 16384 and 7232; an answer of
    // 10000 makes it four blocks of 10000.
    int32_t block = total - offset;
    if (block > options.blockSize) block = options.blockSize;
    if (ready > 0 && block > ready) block = ready;
    int32_t taken = pluginFuncs_.write(
        &npp_, &stream, offset, block, const_cast<char*>(bytes.data()) + offset);
    if (taken <= 0) break;
    // Advances by what was taken, not by what was offered, so a remainder is offered again in the
    // next round.
    offset += taken;
    if (options.pauseBetweenBlocksMs) Pump(options.pauseBetweenBlocksMs);
    if (options.afterBlock) options.afterBlock(offset);
  }

  if (options.deliverFile &&
      (lastStype_ == NP_ASFILE || lastStype_ == NP_ASFILEONLY)) {
    if (cacheFolder_.empty()) cacheFolder_ = MakeCacheFolder();
    // The previous file is removed first, so the folder holds one cache file at most and can be
    // removed at the end.
    if (!lastCacheFile_.empty()) DeleteFileW(lastCacheFile_.c_str());
    lastCacheFile_.clear();
    bool cached = false;
    if (!cacheFolder_.empty()) {
      lastCacheFile_ = cacheFolder_ + options.cacheFileName;
      HANDLE file = CreateFileW(lastCacheFile_.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // An empty document counts as cached once its file exists. Comparing the written count
        // catches a partial write.
        cached = bytes.empty() ||
                 (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                            &written, nullptr) &&
                  written == bytes.size());
        // The file was opened without sharing, so it must be closed before the module is told its
        // name, or the module could not open it.
        CloseHandle(file);
      }
    }
    if (!cached) {
      // A browser that cannot keep the download ends the stream with an
      // error; the test sees it here rather than as an opening that never
      // comes.
      std::fprintf(stderr, "stand-in browser: no cache file %s\n",
                   ToLocal(lastCacheFile_).c_str());
      const NPReason kNetworkError = 1;
      pluginFuncs_.destroystream(&npp_, &stream, kNetworkError);
      return NPERR_GENERIC_ERROR;
    }
    std::string localName = ToLocal(lastCacheFile_);
    pluginFuncs_.asfile(&npp_, &stream, localName.c_str());
  }
  return pluginFuncs_.destroystream(&npp_, &stream, 0);
}

// Uses the window from the last SetWindow() without arguments; one passed through the other
// overload is not remembered here.
void StandinBrowser::Print() {
  NPPrint print = {};
  print.mode = NP_EMBED;
  print.print.embedPrint.window = window_;
  pluginFuncs_.print(&npp_, &print);
}

void StandinBrowser::Pump(DWORD ms) { qztest::PumpFor(ms); }
