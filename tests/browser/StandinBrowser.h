// A stand-in browser for the plug-in module: it loads the module like a
// browser does, gives it a function table, real windows and streams, and
// records what the module does to them.
//
// Classes in this file:
//   StandinBrowser   one loaded module, its tables, windows and one instance
//   ReceivedMessage  a registered message that reached the plug-in window's
//                    own procedure, with its arguments copied
//
// The browser lies outside the system; it is test and demo tooling. All of
// it runs on the thread that created it, which must pump messages.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "npapi.h"

struct ReceivedMessage {
  std::wstring name;     // the registered name
  std::wstring first;    // URL, or the text of a BSTR VARIANT for request 71
  std::wstring second;   // form data or target
  VARTYPE variantType = VT_EMPTY;  // request 71 only
  bool variantAddressGiven = false;
  DWORD sendKind = 0;    // InSendMessageEx when it arrived
};

class StandinBrowser {
 public:
  StandinBrowser();
  ~StandinBrowser();

  // Loading and the three exports.
  bool Load(const std::wstring& modulePath);
  HMODULE Module() const { return module_; }
  // NP_Initialize with a table of `size` bytes (at least the 176 the module
  // reads; more is allowed) and the given version (high byte major).
  NPError Initialize(uint16_t size = 176, uint16_t version = 27);
  NPError InitializeWith(NPNetscapeFuncs* table);
  NPError GetEntryPoints();
  NPError GetEntryPointsWith(NPPluginFuncs* table);
  NPError Shutdown();
  const NPPluginFuncs& PluginFuncs() const { return pluginFuncs_; }
  void Unload();

  // Windows: a top-level window holding the plug-in window, both of the
  // browser's own classes. The top-level class name can be chosen.
  bool CreateWindows(int width, int height,
                     const std::wstring& topClass = L"StandinBrowserTop");
  HWND TopWindow() const { return top_; }
  HWND PluginWindow() const { return pluginWnd_; }
  static LRESULT CALLBACK PluginWindowProc(HWND, UINT, WPARAM, LPARAM);

  // The instance.
  NPP Instance() { return &npp_; }
  NPError New(const char* mimeType, uint16_t mode = NP_EMBED);
  NPError SetWindow();           // the plug-in window at its client size
  NPError SetWindow(NPWindow* window);
  NPError Destroy();

  // One stream: NewStream, then Write in blocks as WriteReady allows, then
  // StreamAsFile with a cache file holding the same bytes, then
  // DestroyStream. `end` is the length the stream announces (0 unknown).
  struct StreamOptions {
    std::string mimeType = "application/pdf";
    std::string url = "http://example.test/docs/sample.pdf";
    std::wstring cacheFileName = L"sample.pdf";  // name of the cache file
    bool announceLength = true;
    int blockSize = 16384;
    DWORD pauseBetweenBlocksMs = 0;  // pumps messages meanwhile (demo)
    // Called after each block with the bytes delivered so far.
    std::function<void(int32_t delivered)> afterBlock;
    bool deliverFile = true;
  };
  NPError StreamDocument(const std::vector<char>& bytes,
                         const StreamOptions& options);
  uint16_t LastStreamType() const { return lastStype_; }
  const std::wstring& LastCacheFile() const { return lastCacheFile_; }
  void Print();

  // Runs the thread's message loop for about `ms` milliseconds.
  static void Pump(DWORD ms);
  // Pumps until `done` is true or the time runs out; true when done.
  template <class F>
  static bool PumpUntil(F done, DWORD timeoutMs) {
    return qztest::PumpUntil(done, timeoutMs);
  }

  // Pumps until a message posted now has come back through the queue.
  static bool PumpThroughPosted(DWORD timeoutMs = 5000) { return qztest::PumpThroughPosted(timeoutMs); }

  // Message boxes the module opened on the browser's thread: each is
  // answered with OK by a watcher thread (started when the module has been
  // loaded), and its text kept here.
  std::vector<std::wstring> MessageBoxes() const;

  // What the browser saw.
  const std::vector<ReceivedMessage>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }
  bool PluginWindowSubclassed() const;
  // WM_SIZE messages that reached the plug-in window's own procedure.
  int PluginSizeMessages() const { return pluginSizeMessages_; }
  std::wstring CacheFolder() const { return cacheFolder_; }

 private:
  void RecordMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HMODULE module_ = nullptr;
  NPError (*npInitialize_)(NPNetscapeFuncs*) = nullptr;
  NPError (*npGetEntryPoints_)(NPPluginFuncs*) = nullptr;
  NPError (*npShutdown_)() = nullptr;
  std::vector<uint8_t> browserTable_;
  NPPluginFuncs pluginFuncs_ = {};
  NPP_t npp_ = {};
  NPWindow window_ = {};
  HWND top_ = nullptr;
  HWND pluginWnd_ = nullptr;
  uint16_t lastStype_ = 0;
  std::wstring cacheFolder_;
  std::wstring lastCacheFile_;
  std::vector<ReceivedMessage> messages_;
  void StartWatcher();
  void WatchMessageBoxes();
  DWORD threadId_ = 0;
  std::thread watcher_;
  std::atomic<bool> stopWatcher_{false};
  mutable std::mutex boxesLock_;
  std::vector<std::wstring> boxes_;
  int pluginSizeMessages_ = 0;
  UINT msgPost_ = 0, msgSubmit_ = 0, msgOpenUrl_ = 0;
};

// The first descendant of `ancestor` that belongs to another process (an
// out-of-process server's window), or null.
HWND FindForeignDescendant(HWND ancestor);

// Reads a whole file; empty when it cannot be read.
std::vector<char> ReadWholeFile(const std::wstring& path);
