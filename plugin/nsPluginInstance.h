// The plug-in's object for one embedded or full-page document.
//
// Classes in this file:
//   nsPluginInstance  subclasses the browser's plug-in window, asks for every
//                     stream as a local file, builds a container per stream
//                     and hands the finished file over to it
//
// Functions in this file (the instance's helpers, exposed for tests):
//   NewProtectedName, MakeTempFolder, DeleteFolderTree, PercentDecode, DecodeUrl,
//   ProgressCounts
//
// Invariants: the instance stays bound to the first window it attached to
// until it detaches, and no message reaches it after that;
// m_factory, when set, owns a container whose frame is a child of that
// window; m_tempFolder, when not empty, names a folder this instance made.
#pragma once

#include <windows.h>

#include "PluginBase.h"
#include "cl_string.h"
#include "qz_texts.h"

class CInstanceFactory;

class nsPluginInstance final : public nsPluginInstanceBase {
 public:
  explicit nsPluginInstance(NPP npp);
  ~nsPluginInstance();

  bool AttachWindow(NPWindow* window) override;
  void DetachWindow() override;
  bool IsAttached() override { return m_attached; }
  NPError OnNewStream(NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16_t* stype) override;
  void OnStreamAsFile(NPStream* stream, const char* fileName) override;
  int32_t OnWriteReady(NPStream* stream) override { return 0x0FFFFFFF; }
  int32_t OnWrite(NPStream* stream, int32_t offset, int32_t len,
                  void* buffer) override;
  void OnPrint(NPPrint* print) override;
  int16_t OnHandleEvent(void* event) override { return 0; }

  const char* GetUserAgent();

  // Every message of an attached window. A window keeps this procedure in
  // its chain when another one was put above it before the instance went;
  // it then passes every message on, and the module stays loaded.
  static LRESULT CALLBACK SubclassedWindowProc(HWND hwnd, UINT message,
                                               WPARAM wParam, LPARAM lParam);

 private:
  // The live instance attached to hwnd that its user data names, or null.
  static nsPluginInstance* AttachedInstance(HWND hwnd);
  void RemoveFactory();
  void RemoveTempFolder();

  NPP m_npp;
  bool m_attached;
  HWND m_pluginWnd;
  CInstanceFactory* m_factory;
  int32_t m_protectedDoc;
  CString m_tempFolder;
  bool m_comInitialized;
};

// Base name of fileName with the given extension, for the copy of a protected
// document; empty when fileName is empty, already has exactly that extension,
// or cannot be split.
CString NewProtectedName(const char* fileName, const char* extension);
// A new, empty folder in the temporary directory named like a unique
// temporary file with the prefix "Q7V", as a path ending in a backslash;
// empty when no folder could be made.
CString MakeTempFolder();
// Removes a folder (a path ending in a backslash) with everything in it.
// Links inside it are removed as links, never entered.
void DeleteFolderTree(CString folder);
// Percent-decodes url into out, followed by one zero byte; 0 for a null url.
int PercentDecode(const char* url, CQZ_ByteText& out);
// The percent-decoded URL read as UTF-8 and passed through the system code
// page; empty when it is not valid UTF-8.
CString DecodeUrl(const char* url);
// The progress of a write: the bytes received (offset + len) and the
// announced end, both from the browser. Computed in 64 bits (the offset read
// as unsigned, as a stream past 2 GiB wraps it; a negative len counts 0) and
// halved together until both fit an int, so that a document over 2 GiB shows
// neither a negative nor a wrapped progress.
void ProgressCounts(int32_t offset, int32_t len, uint32_t end, int* received, int* total);
