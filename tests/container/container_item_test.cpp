// The container's template and client item in this process, over the
// stand-in document server: what the opening leaves in the factory and its
// document (items, parameter text, the item pointer), the edges of the
// hand-over text and the path, failures of the server, a destruction while
// the container waits in a call to the server, and the client item's own
// in-place site behaviour.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "AXDocConDoc.h"
#include "AXDocConView.h"
#include "CntrItem.h"
#include "ContainerSettings.h"
#include "DuringServerCall.h"
#include "FrameHook.h"
#include "InstanceFactory.h"
#include "MainFrame.h"
#include "ServerCallLog.h"
#include "StandinBrowser.h"
#include "classlib.h"
#include "docserver_control.h"

namespace {

// Runs once around the whole program. OleInitialize is used rather than plain CoInitialize because
// in-place activation needs the OLE services on this thread. AfxWinInit comes first, before a test
// makes a class library window.
class ClassLibEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(AfxWinInit());
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  }
  void TearDown() override { OleUninitialize(); }
};
::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ClassLibEnvironment);

// The context is the fixture's boxes_ vector, so a box shown at any time between SetUp and the end
// of TearDown is kept for the final check. A null text is stored as an empty string and still
// counts as a box. IDOK lets the caller go on as if the user had confirmed.
int RecordMessageBox(void* context, LPCWSTR text, UINT, UINT) {
  static_cast<std::vector<std::wstring>*>(context)->push_back(text ? text : L"");
  return IDOK;
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The browser's windows: a top-level window and the plug-in window in it.
class BrowserWindows {
 public:
  // The constructor runs for each test, while the window class stays registered for the life of
  // the process. A later RegisterClassW therefore fails with the class already present, and the
  // windows are created from the first registration.
  BrowserWindows() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ContainerItemTestWindow";
    RegisterClassW(&wc);
    top_ = CreateWindowExW(0, wc.lpszClassName, L"browser", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN |
                           WS_VISIBLE, 20, 20, 600, 450, nullptr, nullptr, wc.hInstance, nullptr);
    plugin_ = CreateWindowExW(0, wc.lpszClassName, L"plug-in", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                              0, 0, 560, 400, top_, nullptr, wc.hInstance, nullptr);
  }
  // Destroying the top-level window takes the plug-in child with it, so plugin_ needs no call of
  // its own.
  ~BrowserWindows() { DestroyWindow(top_); }
  HWND plugin() const { return plugin_; }

 private:
  HWND top_ = nullptr;
  HWND plugin_ = nullptr;
};

// A document file in a folder of its own under %TEMP%, gone with the object.
class DocumentFiles {
 public:
  DocumentFiles() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time out of each other's folder.
    folder_ = std::wstring(temp) + L"qzitem" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  ~DocumentFiles() {
    // RemoveDirectoryW works on an empty folder, so the files written by Make have to go first.
    for (const std::wstring& path : files_) DeleteFileW(path.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  const std::wstring& folder() const { return folder_; }
  // Writes the bytes to path (a name in the folder, or a whole path).
  std::wstring Make(const std::wstring& nameOrPath, const char* bytes = "%PDF-1.4 item") {
    // A backslash anywhere marks a whole path: "one.pdf" lands in the folder, while a path with
    // the long-path prefix is used as it stands.
    std::wstring path = nameOrPath.find(L'\\') == std::wstring::npos ? folder_ + nameOrPath : nameOrPath;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An empty string tells the caller that the file could not be created. Such a path is not
    // noted for deletion.
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    DWORD written = 0;
    // The length is taken up to the first zero byte, so the content must be text without embedded
    // zeros. The terminator is not written.
    WriteFile(file, bytes, static_cast<DWORD>(lstrlenA(bytes)), &written, nullptr);
    CloseHandle(file);
    files_.push_back(path);
    return path;
  }

 private:
  std::wstring folder_;
  std::vector<std::wstring> files_;
};

COleDocument* DocumentOf(CInstanceFactory* factory) {
  return DYNAMIC_DOWNCAST(COleDocument, factory->m_pOnlyDoc);
}

std::vector<COleClientItem*> ItemsOf(COleDocument* doc) {
  std::vector<COleClientItem*> items;
  POSITION pos = doc ? doc->GetStartPosition() : nullptr;
  while (COleClientItem* item = doc->GetNextClientItem(pos)) items.push_back(item);
  return items;
}

// Reads the start events in log order, so the last entry is the newest server. A process that has
// ended stays in the list, which is what lets tests wait for its exit and read its calls
// afterwards.
std::vector<DWORD> ServerPids() {
  std::vector<DWORD> pids;
  for (const std::string& line : docserver::ReadLog())
    if (docserver::LineEvent(line) == "Server::Start") pids.push_back(docserver::LinePid(line));
  return pids;
}

bool WaitForExit(DWORD pid) { return docserver::WaitForProcessExit(pid, 15000); }

// GetInterface hands out the item's own interface without adding a reference, so callers must not
// release the result, and it is valid only while the item lives.
IOleInPlaceSite* SiteOf(COleClientItem* item) {
  return static_cast<IOleInPlaceSite*>(static_cast<void*>(item->GetInterface(&IID_IOleInPlaceSite)));
}

class ContainerItem : public ::testing::Test {
 protected:
  // The sink is in place before the factory is made, so that a message box shown during its
  // creation is recorded too.
  void SetUp() override {
    ASSERT_TRUE(docserver::Reset());
    AfxSetMessageBoxSink(RecordMessageBox, &boxes_);
    factory_ = NewFactory();
    ASSERT_NE(factory_, nullptr);
  }

  void TearDown() override {
    // The order matters: removing the container lets go of the server's object, and only then can
    // waiting for the server processes succeed. The sink stays until after that wait, so boxes
    // shown during the removal count as well. It is cleared before boxes_ goes, because it holds
    // that vector's address.
    DeleteFactory(factory_);
    factory_ = nullptr;
    for (DWORD pid : ServerPids()) EXPECT_TRUE(WaitForExit(pid)) << "server " << pid;
    AfxSetMessageBoxSink(nullptr, nullptr);
    EXPECT_TRUE(boxes_.empty());
  }

  // A container as the plug-in makes one for a stream.
  CInstanceFactory* NewFactory() {
    CInstanceFactory* factory = CInstanceFactory::CreateFactory(windows_.plugin());
    if (factory != nullptr) {
      factory->m_bAllowOpenURL = 0;
      factory->SetMimeType(L"application/pdf");
      factory->SetDocumentURL(docserver::WideFromUtf8(kSampleUrl).c_str());
    }
    return factory;
  }

  // As the plug-in removes its container.
  static void DeleteFactory(CInstanceFactory* factory) {
    if (factory == nullptr) return;
    // The frame goes while its factory still exists, since the frame's destruction reports back to
    // the factory and clears m_pFrame there. After DeleteFactory the caller's pointer must not be
    // used.
    factory->DestroyFrame();
    CInstanceFactory::DeleteFactory(factory);
  }

  BOOL Open(const std::wstring& handOver) { return factory_->OpenItemFile(handOver.c_str()); }

  // The server started last.
  DWORD LastServer() {
    std::vector<DWORD> pids = ServerPids();
    // Zero stands for "no server was started", so a test that expects one should have checked that
    // the opening succeeded.
    return pids.empty() ? 0 : pids.back();
  }

  // Calls the server got after the opening's last command (49).
  std::vector<std::string> CallsAfterOpening(DWORD pid) {
    return CallsAfter(ServerCalls(pid), "IOleCommandTarget::Exec * id=49 *");
  }

  HWND FrameWindow() const { return factory_->m_pFrame ? factory_->m_pFrame->m_hWnd : nullptr; }
  HWND ViewWindow() const {
    CView* view = factory_->m_pFrame ? factory_->m_pFrame->GetActiveView() : nullptr;
    return view ? view->m_hWnd : nullptr;
  }

  // Members are destroyed in reverse order, so the windows outlast the files and the recorded
  // boxes. The factory is a plain pointer and has to be removed in TearDown, while the plug-in
  // window that holds its frame still exists.
  BrowserWindows windows_;
  DocumentFiles files_;
  std::vector<std::wstring> boxes_;
  CInstanceFactory* factory_ = nullptr;
};

// --- the hand-over text and the path ------------------------------------------------

TEST_F(ContainerItem, TheHandOverTextSplitsAtItsFirstSeparator) {
  // The pairs with "earlier" show the difference between an empty parameter text and none:
  // "a.pdf|||" has a separator with nothing after it and clears the old text, while "a.pdf" has no
  // separator and leaves "earlier" in place. In "one|||two" the second separator is part of the
  // text.
  const struct {
    const wchar_t* earlier;  // parameter text before the call; null: a fresh frame's
    const wchar_t* handOver;
    const wchar_t* params;
  } cases[] = {
      {nullptr, L"C:\\missing\\a.pdf|||", L""},
      {L"earlier", L"C:\\missing\\a.pdf|||", L""},
      {nullptr, L"C:\\missing\\a.pdf|||one|||two", L"one|||two"},
      {L"earlier", L"C:\\missing\\a.pdf", L"earlier"},
      {nullptr, L"C:\\missing\\a.pdf", L""},
      {nullptr, L"|||after an empty path", L"after an empty path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(docserver::Utf8FromWide(c.handOver));
    CInstanceFactory* factory = NewFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->m_strParams.IsEmpty()) << "a fresh frame has no parameter text";
    if (c.earlier != nullptr) factory->SetParams(c.earlier);
    // The file is missing in all these cases, yet the parameter text is checked afterwards: it has
    // to be stored before the file is looked for, and a failed opening does not take it back.
    EXPECT_FALSE(factory->OpenItemFile(c.handOver)) << "no such file";
    EXPECT_STREQ(factory->m_strParams.GetString(), c.params);
    EXPECT_EQ(factory->m_pItem, nullptr);
    DeleteFactory(factory);
  }
  EXPECT_TRUE(ServerPids().empty());
}

TEST_F(ContainerItem, ThePathLimitIs259Characters) {
  // Existing files named with the long-path prefix, so that only the
  // length decides.
  const std::wstring prefix = L"\\\\?\\" + files_.folder();
  // Fills the name with x up to the wanted total, where 4 is the length of ".pdf". With a prefix
  // of 60 characters, a length of 259 gives 195 x's: 60 + 195 + 4. The length must be at least the
  // prefix plus 4, or the unsigned subtraction wraps.
  auto pathOf = [&](size_t length) {
    return prefix + std::wstring(length - prefix.size() - 4, L'x') + L".pdf";
  };
  // A marker put into the last error before each opening. Finding it again at 261 shows that the
  // path was turned down before any search, whereas 260 still reaches the search and fails there
  // with ERROR_BAD_ARGUMENTS.
  const DWORD kUntouched = 0x2BAD;
  const struct {
    size_t length;
    BOOL opened;
    DWORD lastError;  // after the call: the search's error, or untouched without a search
  } cases[] = {
      {259, TRUE, 0},
      {260, FALSE, ERROR_BAD_ARGUMENTS},
      {261, FALSE, kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::wstring path = files_.Make(pathOf(c.length));
    ASSERT_EQ(path.size(), c.length);
    size_t serversBefore = ServerPids().size();
    SetLastError(kUntouched);
    BOOL opened = Open(path);
    // Read directly after the call, before the checks and log reads below can change the thread's
    // last error.
    DWORD error = GetLastError();
    EXPECT_EQ(opened, c.opened);
    if (c.opened) {
      std::vector<std::string> loads = CallsThrough(ServerCalls(LastServer()), "IPersistFile::Load *");
      ASSERT_FALSE(loads.empty());
      EXPECT_EQ(docserver::LineField("0 0 " + loads.back(), "path"), docserver::QuoteText(path));
    } else {
      EXPECT_EQ(error, c.lastError);
      // Comparing with the count from before the call, because the log still holds the server of
      // the 259 case.
      EXPECT_EQ(ServerPids().size(), serversBefore);
    }
  }
}

// --- items ------------------------------------------------------------------------

TEST_F(ContainerItem, ASecondOpenDeletesTheFirstItem) {
  std::wstring one = files_.Make(L"one.pdf");
  std::wstring two = files_.Make(L"two.pdf", "%PDF-1.4 two");
  ASSERT_TRUE(Open(one + L"|||first|||second"));
  // Kept now, because LastServer() names the other process once the second opening has run.
  const DWORD firstServer = LastServer();
  CAXDocConCntrItem* first = factory_->m_pItem;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_pViewParent, factory_->m_pFrame) << "set after the show verb";
  EXPECT_EQ(ItemsOf(DocumentOf(factory_)), std::vector<COleClientItem*>{first});

  ASSERT_TRUE(Open(two));  // no separator: the parameter text stays
  const DWORD secondServer = LastServer();
  ASSERT_NE(secondServer, firstServer);
  // The new item is not compared with first: that object has been deleted, and the allocator may
  // give its address to the new one. The document's item list, holding just the current item, is
  // the proof that the old one went.
  ASSERT_NE(factory_->m_pItem, nullptr);
  EXPECT_EQ(ItemsOf(DocumentOf(factory_)), std::vector<COleClientItem*>{factory_->m_pItem});
  EXPECT_NE(factory_->m_pItem->m_lpObject, nullptr);

  ASSERT_TRUE(WaitForExit(firstServer));
  // The log is read after the process has ended, so it is complete. Beyond the last opening
  // command the first server may see nothing but its deactivation and release.
  EXPECT_TRUE(CallsMatch(CallsAfterOpening(firstServer), DeactivateAndReleaseCalls()));
  // Both servers must be sent the same text. The first gets it from its own hand-over text, split
  // at the first separator, and the second gets what the factory kept from then.
  for (DWORD pid : {firstServer, secondServer}) {
    std::vector<std::string> params = CallsThrough(ServerCalls(pid), "IOleCommandTarget::Exec * id=50 *");
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(docserver::LineField("0 0 " + params.back(), "in"), "VT_BSTR:\"first|||second\"");
  }
  // The first item had gone before the second server was asked for.
  EXPECT_LT(LogIndexOf(firstServer, "Server::ObjectDestroyed"), LogIndexOf(secondServer, "Server::Start"));
}

// Points the container's server setting elsewhere for the life of the object.
class ServerClsidSetting {
 public:
  // KEY_WOW64_64KEY picks the 64-bit registry view whatever the bitness of this program. The
  // previous value is read before the new one is written, so that the destructor can put it back.
  explicit ServerClsidSetting(const wchar_t* clsid) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    wchar_t value[64] = {};
    // One character is held back from the zeroed buffer. A registry string may be stored without
    // its terminator, and the last zero then still ends the text.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    had_ = RegQueryValueExW(key_, kName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
           ERROR_SUCCESS;
    previous_ = value;
    Write(clsid);
  }
  ~ServerClsidSetting() {
    // A value that was not there before is deleted rather than written back empty, since an empty
    // setting is not the same as a missing one.
    if (had_)
      Write(previous_.c_str());
    else
      RegDeleteValueW(key_, kName);
    RegCloseKey(key_);
  }

 private:
  void Write(const wchar_t* text) {
    RegSetValueExW(key_, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(wchar_t)));
  }
  static constexpr const wchar_t* kName = L"DocumentServerClsid";
  HKEY key_ = nullptr;
  bool had_ = false;
  std::wstring previous_;
};

TEST_F(ContainerItem, AServerThatCannotBeCreatedLeavesTheEmptyItem) {
  std::wstring path = files_.Make(L"doc.pdf");
  {
    // The block ends the changed setting before the second opening, which needs the real server
    // again.
    ServerClsidSetting nowhere(L"{0BAD0000-1111-2222-3333-444455556666}");
    EXPECT_FALSE(Open(path));
    EXPECT_TRUE(ServerPids().empty());
    // The item is made before its server object is asked for, so the failure leaves it in the
    // factory and the document with m_lpObject null. Code that finds an item must therefore not
    // take its object for granted.
    ASSERT_NE(factory_->m_pItem, nullptr);
    EXPECT_EQ(factory_->m_pItem->m_lpObject, nullptr);
    EXPECT_EQ(ItemsOf(DocumentOf(factory_)), std::vector<COleClientItem*>{factory_->m_pItem});
  }
  // The next open deletes the empty item.
  ASSERT_TRUE(Open(path));
  // One start in total: the failed opening added none, and the second added its own.
  EXPECT_EQ(ServerPids().size(), 1u);
  ASSERT_NE(factory_->m_pItem, nullptr);
  EXPECT_NE(factory_->m_pItem->m_lpObject, nullptr);
  EXPECT_EQ(ItemsOf(DocumentOf(factory_)), std::vector<COleClientItem*>{factory_->m_pItem});
}

// A failing Load or show verb: the half-made item goes, the object with it,
// and the wait cursor that the failure ends was never begun, so its count
// stays at zero and the next wait cursor shows and goes as it should.
TEST_F(ContainerItem, AFailedLoadOrShowVerbDeletesTheHalfMadeItem) {
  // Load fails before the object is ever shown, the verb after a Load that worked. Both must end
  // in the same state, with release calls and no deactivation, because the item never became
  // active.
  const struct {
    const char* name;
    bool loadFails;
  } cases[] = {{"Load", true}, {"DoVerb", false}};
  std::wstring path = files_.Make(L"doc.pdf");
  AFX_MODULE_STATE* module = AfxGetModuleState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(docserver::Reset());
    ASSERT_TRUE(c.loadFails ? docserver::SetLoadResult(E_FAIL) : docserver::SetDoVerbResult(E_FAIL));
    ASSERT_EQ(module->m_nWaitCursorCount, 0);
    EXPECT_FALSE(Open(path));
    EXPECT_EQ(factory_->m_pItem, nullptr);
    EXPECT_TRUE(ItemsOf(DocumentOf(factory_)).empty());
    ASSERT_TRUE(WaitForExit(LastServer()));
    std::vector<std::string> calls = ServerCalls(LastServer());
    // The verb is matched by its end line, since whatever the server does inside the verb is
    // logged between its start and end.
    const char* failed = c.loadFails ? "IPersistFile::Load *" : "IOleObject::DoVerb.end *";
    EXPECT_TRUE(CallsMatch(CallsAfter(calls, failed), ReleaseCalls()));

    EXPECT_EQ(module->m_nWaitCursorCount, 0);
    // EndWaitCursor restores the cursor that BeginWaitCursor replaced, so a known one is set
    // first. System cursors are shared, and loading one again gives the same handle, which makes
    // the comparisons valid.
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(arrow);
    factory_->BeginWaitCursor();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    factory_->EndWaitCursor();
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(module->m_nWaitCursorCount, 0);
  }
}

// --- the frame going away ---------------------------------------------------------

// A window inside the view whose WM_DESTROY comes after the frame's.
class DestroyProbe {
 public:
  // WM_DESTROY reaches a parent before its children, so with the view as parent the callback runs
  // after both the frame and the view have handled theirs, while their windows still exist. The
  // object does not destroy its window: it must stay alive until the parent is destroyed, as the
  // window keeps a pointer to it.
  DestroyProbe(HWND parent, std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ContainerItemDestroyProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 1, 1, parent, nullptr,
                                  wc.hInstance, nullptr);
    // Set after creation, so messages sent during CreateWindowExW find a null pointer, which Proc
    // checks for.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  bool destroyed() const { return destroyed_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<DestroyProbe*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_DESTROY && self != nullptr) {
      self->destroyed_ = true;
      self->onDestroy_();
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  std::function<void()> onDestroy_;
  bool destroyed_ = false;
};

TEST_F(ContainerItem, ProgressAfterTheFramesWmDestroyDoesNothing) {
  auto* view = DYNAMIC_DOWNCAST(CAXDocConView, factory_->m_pFrame->GetActiveView());
  ASSERT_NE(view, nullptr);
  // Builds the progress display beforehand at 10 of 100. The later call asks for 60, so a position
  // still at 10 shows that it was ignored and not merely repeated.
  factory_->ShowProgress(10, 100);
  ASSERT_NE(view->m_progress.m_hWnd, nullptr);
  EXPECT_EQ(view->m_progress.m_nPos, 10u);

  bool frameDestroyed = false;
  UINT posAfter = 0;
  // Runs inside DestroyFrame below. Results are stored in locals and checked afterwards, as the
  // view and its progress control no longer exist by then. The frame pointer is tested first
  // because the factory loses it once the frame is deleted.
  DestroyProbe probe(view->m_hWnd, [&] {
    frameDestroyed = factory_->m_pFrame != nullptr && factory_->m_pFrame->IsDestroyed();
    factory_->ShowProgress(60, 100);
    factory_->HideProgress(TRUE);
    posAfter = view->m_progress.m_nPos;
  });
  factory_->DestroyFrame();
  ASSERT_TRUE(probe.destroyed());
  EXPECT_TRUE(frameDestroyed);
  EXPECT_EQ(posAfter, 10u) << "the view of a frame being destroyed is left alone";
  EXPECT_EQ(factory_->m_pFrame, nullptr);
}

// A WM_CLOSE to the frame deletes the document, and the template forgets it:
// the file that arrives afterwards opens nothing.
TEST_F(ContainerItem, AfterWmCloseTheOpenFailsCleanly) {
  std::wstring path = files_.Make(L"doc.pdf");
  HWND frame = FrameWindow();
  ASSERT_NE(frame, nullptr);
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(factory_->m_pFrame, nullptr);
  EXPECT_EQ(factory_->m_pOnlyDoc, nullptr);
  EXPECT_EQ(factory_->GetFirstDocPosition(), nullptr);
  EXPECT_FALSE(Open(path));
  EXPECT_EQ(factory_->m_pItem, nullptr);
  EXPECT_TRUE(ServerPids().empty());
}

// A factory that tells when it is deleted, made as CreateFactory makes one.
class WatchedFactory : public CInstanceFactory {
 public:
  // The flag belongs to the caller and must outlive the factory, since the destructor writes to
  // it. It is set to false here, so it becomes true through deletion alone.
  WatchedFactory(HWND plugin, bool* deleted)
      : CInstanceFactory(kResourceId, RUNTIME_CLASS(CAXDocConDoc), RUNTIME_CLASS(CMainFrame),
                         RUNTIME_CLASS(CAXDocConView), CWnd::FromHandle(plugin)),
        deleted_(deleted) {
    *deleted_ = false;
    // A null path makes a new, empty document together with its frame. If no frame came of it, the
    // constructor stops early, and the caller has to check m_pFrame before using the factory.
    OpenDocumentFile(nullptr, TRUE);
    if (m_pFrame == nullptr) return;
    RECT client;
    ::GetClientRect(plugin, &client);
    m_pFrame->MoveWindow(0, 0, client.right, client.bottom, TRUE);
    // The frame needs this link for its reports to the server: with a null m_pFactory its watches
    // send nothing.
    m_pFrame->m_pFactory = this;
    SetMimeType(L"application/pdf");
    SetDocumentURL(docserver::WideFromUtf8(kSampleUrl).c_str());
  }
  // DeleteFactory takes a CInstanceFactory pointer, so the flag relies on the base class
  // destructor being virtual.
  ~WatchedFactory() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// While Load or the show verb waits in the server, the plug-in removes its
// container (DestroyFrame and DeleteFactory) or the frame gets WM_CLOSE:
// both wait for the call to return, the opening fails, the item and the
// object go, the frame window goes, and the factory is deleted exactly when
// its owner asked for it.
TEST_F(ContainerItem, ADestroyDuringLoadOrShowVerbWaitsForTheCall) {
  const struct {
    const char* name;
    bool duringLoad;
    bool removeContainer;  // else WM_CLOSE to the frame
  } cases[] = {
      {"container removed during Load", true, true},
      {"WM_CLOSE during Load", true, false},
      {"container removed during DoVerb", false, true},
      {"WM_CLOSE during DoVerb", false, false},
  };
  std::wstring path = files_.Make(L"doc.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(docserver::Reset());
    // The hold keeps the server inside the chosen call, which leaves time for the action below to
    // run while the container is still waiting.
    ASSERT_TRUE(c.duringLoad ? docserver::SetLoadHold(true) : docserver::SetDoVerbHold(true));
    bool deleted = false;
    auto* factory = new WatchedFactory(windows_.plugin(), &deleted);
    ASSERT_NE(factory->m_pFrame, nullptr);
    // Taken as a plain handle, because the frame object and perhaps the factory are gone when
    // IsWindow is asked about it after the opening.
    const HWND frame = factory->m_pFrame->m_hWnd;
    bool inCall = false;
    // Starts as TRUE so that the FALSE expected below can come from OpenItemFile alone.
    BOOL opened = TRUE;
    {
      DuringServerCall during(c.duringLoad ? "IPersistFile::Load" : "IOleObject::DoVerb",
                              c.duringLoad ? "* IPersistFile::Load path=*" : "* IOleObject::DoVerb.end *",
                              [&] {
                                // Read before the removal is asked for, and kept in a local so
                                // that it can be checked after the factory has gone.
                                inCall = factory->IsInOutgoingCall();
                                if (c.removeContainer)
                                  DeleteFactory(factory);
                                else
                                  SendMessageW(frame, WM_CLOSE, 0, 0);
                                EXPECT_FALSE(deleted) << "not under the running call";
                                EXPECT_TRUE(IsWindow(frame)) << "not under the running call";
                              });
      // When the container was removed, the factory is deleted by the time this returns. From here
      // on the pointer may be used only where deleted is still false. The locals and the window
      // handle stay usable in all four cases.
      opened = factory->OpenItemFile(path.c_str());
      EXPECT_TRUE(during.ran());
      EXPECT_TRUE(during.nested());
    }
    EXPECT_TRUE(inCall);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(deleted, c.removeContainer);
    // WM_CLOSE ends the frame and document but not the factory, which still belongs to the test.
    // Without a document another opening fails, and the removal asked for now takes effect at
    // once, as no call is running.
    if (!deleted) {
      EXPECT_EQ(factory->m_pFrame, nullptr);
      EXPECT_EQ(factory->m_pItem, nullptr);
      EXPECT_EQ(factory->m_pOnlyDoc, nullptr);
      EXPECT_FALSE(factory->OpenItemFile(path.c_str()));
      DeleteFactory(factory);
      EXPECT_TRUE(deleted);
    }
    ASSERT_TRUE(WaitForExit(LastServer()));
    std::vector<std::string> calls = ServerCalls(LastServer());
    const char* held = c.duringLoad ? "IPersistFile::Load *" : "IOleObject::DoVerb.end *";
    // An object held in Load was never activated and is just released. One held in the show verb
    // is already active when the verb returns, so it has to be deactivated before its release.
    EXPECT_TRUE(CallsMatch(CallsAfter(calls, held),
                           c.duringLoad ? ReleaseCalls() : DeactivateAndReleaseCalls()));
    // A command 49 would cut the list at that call and leave out the release calls after it. Equal
    // sizes mean that it was not found.
    EXPECT_EQ(CallsThrough(calls, "IOleCommandTarget::Exec * id=49 *").size(), calls.size())
        << "no document URL for an opening that stopped";
  }
}

// --- the client item's in-place site -------------------------------------------------

// UI deactivation asks for the misc status; an inside-out object is hidden
// with OLEIVERB_HIDE, any other keeps showing.
TEST_F(ContainerItem, UIDeactivationHidesOnlyInsideOutObjects) {
  const struct {
    DWORD status;
    bool hidden;
  } cases[] = {{0, false}, {OLEMISC_INSIDEOUT, true}};
  std::wstring path = files_.Make(L"doc.pdf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(docserver::Reset());
    ASSERT_TRUE(docserver::SetMiscStatus(c.status));
    ASSERT_TRUE(Open(path));
    // Found before the deactivation, so that the same window can be checked for visibility
    // afterwards.
    HWND shown = FindForeignDescendant(ViewWindow());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(IsWindowVisible(shown));
    factory_->m_pItem->DeactivateUI();

    // Lines with ">" are calls the server makes back into the container, the others are calls it
    // receives. The line for UIDeactivate comes first and its ".end" last, with everything the
    // deactivation sets off nested between them.
    std::vector<std::string> expected = {
        "IOleInPlaceObject::UIDeactivate",
        ">IOleInPlaceFrame::SetActiveObject object=null name=null result=0x00000000",
        "IOleObject::GetMiscStatus aspect=1 result=0x00000000 status=" + docserver::HexText(c.status),
    };
    if (c.hidden) {
      expected.push_back(
          "IOleObject::DoVerb verb=HIDE msg=null site=nonnull index=-1 hwndParent=0x00000000 "
          "rect=(0,0,0,0)");
      expected.push_back("IOleObject::DoVerb.end result=0x00000000");
    }
    // This line carries the result, so it follows the calls the container makes while it handles
    // OnUIDeactivate: the status query and, with OLEMISC_INSIDEOUT, the hide verb.
    expected.push_back(">IOleInPlaceSite::OnUIDeactivate undoable=0 result=0x00000000");
    expected.push_back("IOleInPlaceObject::UIDeactivate.end result=0x00000000");
    EXPECT_TRUE(CallsMatch(CallsAfterOpening(LastServer()), expected));
    EXPECT_EQ(IsWindowVisible(shown) != FALSE, !c.hidden);
    // Giving up the user interface is one step down from UI-active: the item stays active in
    // place, even when its window has been hidden.
    EXPECT_EQ(factory_->m_pItem->GetItemState(), static_cast<UINT>(COleClientItem::activeState));
    factory_->DeleteItem();
    ASSERT_TRUE(WaitForExit(LastServer()));
  }
}

// The items here are never opened, so m_pViewParent is set by hand to stand for an item whose show
// verb has returned.
TEST_F(ContainerItem, ControlBarChangesArmTheLayoutTimerOnlyOnceShown) {
  COleDocument* doc = DocumentOf(factory_);
  HWND frame = FrameWindow();
  const struct {
    bool viewParent;
    BOOL armed;
  } cases[] = {{false, FALSE}, {true, TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewParent);
    auto* item = new CAXDocConCntrItem(doc, factory_);
    if (c.viewParent) item->m_pViewParent = factory_->m_pFrame;
    EXPECT_FALSE(item->OnShowControlBars(factory_->m_pFrame, TRUE)) << "the library's answer";
    // KillTimer succeeds only for a timer that exists, so this both tells whether the timer was
    // armed and removes it before it can fire or affect the next round.
    EXPECT_EQ(KillTimer(frame, CMainFrame::kLayoutTimer), c.armed);
    item->Delete();
  }
}

TEST_F(ContainerItem, EveryWindowContextGetsTheOneFrameHookWithAReference) {
  ASSERT_TRUE(Open(files_.Make(L"doc.pdf")));
  CAXDocConCntrItem* item = factory_->m_pItem;
  COleFrameHook* hook = item->m_pInPlaceFrame;
  ASSERT_NE(hook, nullptr) << "made for the server's window context";
  EXPECT_NE(dynamic_cast<CAXDocContFrameHook*>(hook), nullptr);
  EXPECT_EQ(item->m_pInPlaceDoc, nullptr);
  IOleInPlaceSite* site = SiteOf(item);
  ASSERT_NE(site, nullptr);
  // Taken after the opening, so it includes the references the server already holds. The checks
  // below count from here and not from zero.
  const LONG refs = hook->m_dwRef;
  auto refsNow = [&] { return static_cast<LONG>(hook->m_dwRef); };
  void* frameInterface = hook->GetInterface(&IID_IOleInPlaceFrame);
  IOleInPlaceFrame* frames[2] = {};
  for (int i = 0; i < 2; ++i) {
    // A non-null marker that must never be followed. It shows that GetWindowContext writes null
    // itself when there is no separate document window, and does not merely leave the variable
    // alone.
    IOleInPlaceUIWindow* doc = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position = {}, clip = {};
    OLEINPLACEFRAMEINFO info = {sizeof(info)};
    ASSERT_EQ(site->GetWindowContext(&frames[i], &doc, &position, &clip, &info), S_OK);
    EXPECT_EQ(static_cast<void*>(frames[i]), frameInterface);
    EXPECT_EQ(doc, nullptr);
    // One more reference for each context handed out: refs + 1 in the first round and refs + 2 in
    // the second, both on the same hook.
    EXPECT_EQ(refsNow(), refs + 1 + i);
    EXPECT_EQ(info.hwndFrame, FrameWindow());
    EXPECT_FALSE(info.fMDIApp);
    EXPECT_EQ(info.cAccelEntries, 0u);
    RECT view;
    GetClientRect(ViewWindow(), &view);
    EXPECT_TRUE(EqualRect(&clip, &view));
  }
  EXPECT_EQ(item->m_pInPlaceFrame, hook);
  // The caller owns the references it was given. Returning them must bring the count back to where
  // it started, or the hook would outlive its item.
  for (IOleInPlaceFrame* frame : frames) frame->Release();
  EXPECT_EQ(refsNow(), refs);
}

TEST_F(ContainerItem, ContextHelpNeedsAFrameHook) {
  // An item that was never opened has had no window context asked of it and so has no hook, which
  // the site reports as E_UNEXPECTED.
  auto* fresh = new CAXDocConCntrItem(DocumentOf(factory_), factory_);
  EXPECT_EQ(SiteOf(fresh)->ContextSensitiveHelp(TRUE), E_UNEXPECTED);
  fresh->Delete();

  ASSERT_TRUE(Open(files_.Make(L"doc.pdf")));
  EXPECT_EQ(SiteOf(factory_->m_pItem)->ContextSensitiveHelp(TRUE), S_OK) << "the frame hook's answer";
}

// The site accepts every new position, whatever the item makes of it.
TEST_F(ContainerItem, PositionChangesAreAcceptedEvenWhenTheItemRefuses) {
  RECT moved = {5, 6, 305, 206};
  auto* fresh = new CAXDocConCntrItem(DocumentOf(factory_), factory_);
  // The item's own refusal is checked first, so that the S_OK of the site on the next line is
  // known to come in spite of it.
  EXPECT_FALSE(fresh->OnChangeItemPosition(CRect(moved))) << "nothing active to move";
  EXPECT_EQ(SiteOf(fresh)->OnPosRectChange(&moved), S_OK);
  fresh->Delete();

  ASSERT_TRUE(Open(files_.Make(L"doc.pdf")));
  EXPECT_EQ(SiteOf(factory_->m_pItem)->OnPosRectChange(&moved), S_OK);
  RECT view;
  GetClientRect(ViewWindow(), &view);
  // An active item passes the rectangle on unchanged, 300 by 200 at (5,6), clipped to the view's
  // whole client area. The comparison covers all calls after the opening, so the position must be
  // sent exactly once.
  EXPECT_TRUE(CallsMatch(CallsAfterOpening(LastServer()),
                         {"IOleInPlaceObject::SetObjectRects pos=(5,6,305,206) clip=" +
                          docserver::RectText(&view) + " result=0x00000000"}));
}

}  // namespace
