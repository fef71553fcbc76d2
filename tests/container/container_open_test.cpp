// The container's opening path end to end: the real module in the stand-in
// browser over the stand-in document server. Each case checks the whole
// ordered list of calls one server received (ServerCallLog.h), with the
// arguments that matter: the frame and view handles, the parameter text,
// the MIME type, the loaded path and its mode, the URL.
//
// Built twice: container_open_test, and container_open_nt52 (with
// CONTAINER_OPEN_NT52_CHILD), which holds only the NT 5.2 case. Wine gives
// that program the version of Windows Server 2003 through its per-program
// setting, which the first program writes before it starts the second.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BrowserPage.h"
#include "DuringServerCall.h"
#include "ServerCallLog.h"
#include "docserver_control.h"

namespace {

std::vector<char> Bytes(const char* text) { return std::vector<char>(text, text + lstrlenA(text)); }

bool WaitForExit(DWORD pid) { return docserver::WaitForProcessExit(pid, 15000); }

// The container's windows as they are now, for the calls expected of an opening.
Opening ShownIn(BrowserPage& page, const std::wstring& path, size_t size) {
  Opening o;
  o.frame = page.Frame();
  o.view = page.View();
  GetClientRect(o.view, &o.viewClient);
  o.path = path;
  o.size = size;
  return o;
}

// The path of the server's Load call, unquoted.
[[maybe_unused]] std::wstring LoadedPath(const std::vector<std::string>& calls) {
  std::vector<std::string> loads = CallsThrough(calls, "IPersistFile::Load *");
  std::wstring path;
  size_t at = loads.empty() ? std::string::npos : loads.back().find("path=\"");
  if (at == std::string::npos) return path;
  at += 5;
  docserver::UnquoteText(loads.back(), &at, &path);
  return path;
}

class ContainerOpen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(page_.Open()); }

  // Streams a document; the opening runs inside the browser's file call.
  void Stream(const std::vector<char>& bytes, const StandinBrowser::StreamOptions& options) {
    ASSERT_EQ(browser_.StreamDocument(bytes, options), NPERR_NO_ERROR);
  }

  // The one server started since the page was made.
  DWORD OnlyServer() {
    std::vector<DWORD> servers = page_.ServerProcesses();
    EXPECT_EQ(servers.size(), 1u);
    return servers.empty() ? 0 : servers[0];
  }

  Opening ShownNow(const std::wstring& path, size_t size) { return ShownIn(page_, path, size); }

  BrowserPage page_;
  StandinBrowser& browser_ = page_.Browser();
};

#ifndef CONTAINER_OPEN_NT52_CHILD

// --- the opening sequence ---------------------------------------------------------

TEST(ContainerOpenCases, OpensAPlainAndAProtectedDocumentInOrder) {
  const struct {
    const char* mimeType;
    const wchar_t* cacheName;
    bool copied;  // a protected document is loaded from its ".ppdf" copy
    const wchar_t* loadedName;
  } cases[] = {
      {"application/pdf", L"plain.pdf", false, L"plain.pdf"},
      {"application/vnd.ppdf", L"secret.pdf", true, L"secret.ppdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mimeType);
    BrowserPage page;
    ASSERT_TRUE(page.Open());
    StandinBrowser::StreamOptions options;
    options.mimeType = c.mimeType;
    options.cacheFileName = c.cacheName;
    std::vector<char> doc = Bytes("%PDF-1.4 opening");
    ASSERT_EQ(page.Browser().StreamDocument(doc, options), NPERR_NO_ERROR);

    std::vector<DWORD> servers = page.ServerProcesses();
    ASSERT_EQ(servers.size(), 1u);
    std::vector<std::string> calls = ServerCalls(servers[0]);
    std::wstring loaded = LoadedPath(calls);
    if (c.copied) {
      EXPECT_NE(loaded, page.Browser().LastCacheFile());
      EXPECT_EQ(ReadWholeFile(loaded), doc);
    } else {
      EXPECT_EQ(loaded, page.Browser().LastCacheFile());
    }
    EXPECT_EQ(loaded.substr(loaded.find_last_of(L'\\') + 1), c.loadedName);

    Opening o = ShownIn(page, loaded, doc.size());
    o.mimeType = c.mimeType;
    EXPECT_TRUE(CallsMatch(calls, OpeningCalls(o)));
    // The server's document window shows in the view.
    HWND shown = page.ServerWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(GetParent(shown), o.view);
    EXPECT_TRUE(IsWindowVisible(shown));
  }
}

TEST_F(ContainerOpen, DestroyDeactivatesClosesAndReleasesTheServer) {
  std::vector<char> doc = Bytes("%PDF-1.4 destroy");
  Stream(doc, {});
  const DWORD server = OnlyServer();
  const HWND frame = page_.Frame();
  Opening o = ShownNow(browser_.LastCacheFile(), doc.size());

  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(page_.FrameCount(), 0);
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
  ASSERT_TRUE(WaitForExit(server));
  std::vector<std::string> calls = ServerCalls(server);
  EXPECT_TRUE(CallsMatch(CallsThrough(calls, "IOleCommandTarget::Exec * id=49 *"), OpeningCalls(o)));
  EXPECT_TRUE(CallsMatch(CallsAfter(calls, "IOleCommandTarget::Exec * id=49 *"),
                         DeactivateAndReleaseCalls()));
}

// A failing Load, or a failing show verb, ends the opening: the half-made
// item goes, which releases the object, and the server ends.
TEST(ContainerOpenCases, AFailedLoadOrShowVerbReleasesTheServer) {
  const struct {
    const char* name;
    bool loadFails;
    const char* lastOpeningCall;
    const char* failure;
  } cases[] = {
      {"Load", true, "IOleCommandTarget::Exec * id=50 *",
       "IPersistFile::Load path=* mode=0x00010030 result=0x80004005 reason=configured"},
      {"DoVerb", false, "IOleObject::DoVerb verb=SHOW *",
       "IOleObject::DoVerb.end result=0x80004005 reason=configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserPage page;
    ASSERT_TRUE(page.Open());
    ASSERT_TRUE(c.loadFails ? docserver::SetLoadResult(E_FAIL) : docserver::SetDoVerbResult(E_FAIL));
    std::vector<char> doc = Bytes("%PDF-1.4 failing");
    ASSERT_EQ(page.Browser().StreamDocument(doc, {}), NPERR_NO_ERROR);
    std::vector<DWORD> servers = page.ServerProcesses();
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_TRUE(WaitForExit(servers[0])) << "the server ends while the page stays";

    Opening o = ShownIn(page, page.Browser().LastCacheFile(), doc.size());
    std::vector<std::string> expected = CallsThrough(OpeningCalls(o), c.lastOpeningCall);
    expected.push_back(c.failure);
    std::vector<std::string> release = ReleaseCalls();
    expected.insert(expected.end(), release.begin(), release.end());
    EXPECT_TRUE(CallsMatch(ServerCalls(servers[0]), expected));
    EXPECT_EQ(page.FrameCount(), 1);
    EXPECT_EQ(page.ServerWindow(), nullptr);
  }
}

TEST_F(ContainerOpen, AMissingFileStartsNoServer) {
  StandinBrowser::StreamOptions options;
  options.deliverFile = false;
  Stream(Bytes("%PDF"), options);
  const std::string missing[] = {
      "C:\\no-such-folder\\doc.pdf",
      "C:\\windows\\no-such-document.pdf",
      "",
  };
  for (const std::string& path : missing) {
    SCOPED_TRACE(path);
    NPStream stream = {};
    stream.url = kSampleUrl;
    browser_.PluginFuncs().asfile(browser_.Instance(), &stream, path.c_str());
    EXPECT_TRUE(page_.ServerProcesses().empty());
    EXPECT_EQ(page_.FrameCount(), 1) << "the container stays for the next file";
  }
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(page_.FrameCount(), 0);
}

TEST_F(ContainerOpen, ASecondStreamReplacesTheFirstContainer) {
  StandinBrowser::StreamOptions first;
  first.cacheFileName = L"one.pdf";
  std::vector<char> one = Bytes("%PDF one");
  Stream(one, first);
  const HWND firstFrame = page_.Frame();
  Opening firstOpening = ShownNow(browser_.LastCacheFile(), one.size());

  StandinBrowser::StreamOptions second;
  second.cacheFileName = L"two.pdf";
  std::vector<char> two = Bytes("%PDF second");
  Stream(two, second);
  Opening secondOpening = ShownNow(browser_.LastCacheFile(), two.size());

  EXPECT_FALSE(IsWindow(firstFrame));
  EXPECT_EQ(page_.FrameCount(), 1);
  EXPECT_NE(secondOpening.frame, firstFrame);
  std::vector<DWORD> servers = page_.ServerProcesses();
  ASSERT_EQ(servers.size(), 2u);
  ASSERT_TRUE(WaitForExit(servers[0]));

  std::vector<std::string> firstCalls = ServerCalls(servers[0]);
  EXPECT_TRUE(CallsMatch(CallsThrough(firstCalls, "IOleCommandTarget::Exec * id=49 *"),
                         OpeningCalls(firstOpening)));
  EXPECT_TRUE(CallsMatch(CallsAfter(firstCalls, "IOleCommandTarget::Exec * id=49 *"),
                         DeactivateAndReleaseCalls()));
  EXPECT_TRUE(CallsMatch(ServerCalls(servers[1]), OpeningCalls(secondOpening)));

  // The first server had let go of its object before the second one started.
  EXPECT_LT(LogIndexOf(servers[0], "Server::ObjectDestroyed"), LogIndexOf(servers[1], "Server::Start"));
}

// A frame closed by WM_CLOSE takes its document along; the file that
// arrives afterwards finds no document and opens nothing.
TEST_F(ContainerOpen, AFileAfterTheFrameWasClosedOpensNothing) {
  StandinBrowser::StreamOptions options;
  options.deliverFile = false;
  Stream(Bytes("%PDF"), options);
  const HWND frame = page_.Frame();
  ASSERT_NE(frame, nullptr);
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(frame));

  std::wstring path = browser_.CacheFolder() + L"closed.pdf";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  NPStream stream = {};
  stream.url = kSampleUrl;
  std::string local(path.begin(), path.end());
  browser_.PluginFuncs().asfile(browser_.Instance(), &stream, local.c_str());
  EXPECT_TRUE(page_.ServerProcesses().empty());
  EXPECT_EQ(page_.FrameCount(), 0);
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  DeleteFileW(path.c_str());
}

// --- a destroy while the container waits in a call to the server ----------------------

// While Load or the show verb waits, the browser destroys the instance or
// the frame is closed: nothing is freed under the running call, the opening
// stops there, the object is released, the server ends and no container
// window is left.
TEST(ContainerOpenCases, ADestroyDuringLoadOrShowVerbStopsTheOpening) {
  const struct {
    const char* name;
    bool duringLoad;
    bool npDestroy;  // else WM_CLOSE to the frame
  } cases[] = {
      {"NPP_Destroy during Load", true, true},
      {"WM_CLOSE during Load", true, false},
      {"NPP_Destroy during DoVerb", false, true},
      {"WM_CLOSE during DoVerb", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserPage page;
    ASSERT_TRUE(page.Open());
    StandinBrowser& browser = page.Browser();
    ASSERT_TRUE(c.duringLoad ? docserver::SetLoadHold(true) : docserver::SetDoVerbHold(true));
    std::vector<char> doc = Bytes("%PDF-1.4 re-entered");
    // The container is made by the stream: its windows are taken while it arrives.
    Opening o;
    StandinBrowser::StreamOptions options;
    options.afterBlock = [&](int32_t) { o = ShownIn(page, L"", doc.size()); };
    HWND& frame = o.frame;
    const char* call = c.duringLoad ? "IPersistFile::Load" : "IOleObject::DoVerb";
    {
      DuringServerCall during(
          call, c.duringLoad ? "* IPersistFile::Load path=*" : "* IOleObject::DoVerb.end *", [&] {
            if (c.npDestroy)
              EXPECT_EQ(browser.Destroy(), NPERR_NO_ERROR);
            else
              SendMessageW(frame, WM_CLOSE, 0, 0);
          });
      // After NPP_Destroy the browser's closing stream call finds no instance.
      browser.StreamDocument(doc, options);
      EXPECT_TRUE(during.ran());
      EXPECT_TRUE(during.nested());
    }
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(page.FrameCount(), 0);
    std::vector<DWORD> servers = page.ServerProcesses();
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_TRUE(WaitForExit(servers[0]));

    o.path = browser.LastCacheFile();
    std::vector<std::string> calls = ServerCalls(servers[0]);
    // The opening up to the end of the held call, the hold logged where it
    // began (Load logs its line when done, the show verb on entry), then the
    // release of the object as it stands.
    std::vector<std::string> expected =
        CallsThrough(OpeningCalls(o), c.duringLoad ? "IPersistFile::Load *" : "IOleObject::DoVerb.end *");
    const std::string hold = std::string("Server::Hold call=") + call;
    size_t verb = CallsThrough(expected, "IOleObject::DoVerb verb=SHOW *").size();
    expected.insert(c.duringLoad ? expected.end() - 1 : expected.begin() + verb, hold);
    std::vector<std::string> release = c.duringLoad ? ReleaseCalls() : DeactivateAndReleaseCalls();
    expected.insert(expected.end(), release.begin(), release.end());
    EXPECT_TRUE(CallsMatch(calls, expected));

    if (!c.npDestroy) {
      EXPECT_EQ(browser.Destroy(), NPERR_NO_ERROR) << "the instance outlives its frame";
    }
  }
}

// While the server takes a visibility report (command 52 from the frame's
// timer), the browser destroys the instance or the frame is closed: the frame
// goes only when the report has returned, the timer's work stops there (the
// frame object is gone), the object is released and the server ends.
TEST(ContainerOpenCases, ADestroyDuringAVisibilityReportEndsTheFrameAfterIt) {
  for (bool npDestroy : {true, false}) {
    SCOPED_TRACE(npDestroy ? "NPP_Destroy" : "WM_CLOSE");
    BrowserPage page;
    ASSERT_TRUE(page.Open());
    StandinBrowser& browser = page.Browser();
    ASSERT_EQ(browser.StreamDocument(Bytes("%PDF-1.4 shown"), {}), NPERR_NO_ERROR);
    // The first tick reports a visible frame and an enabled browser window.
    ASSERT_TRUE(page.WaitForServer("* IOleCommandTarget::Exec * id=52 * in=VT_I4:1 *"));
    ASSERT_TRUE(page.WaitForServer("* IOleCommandTarget::Exec * id=52 * in=VT_I4:1 *"));
    ASSERT_TRUE(docserver::SetExecHold(52, true));
    HWND frame = page.Frame();
    ASSERT_NE(frame, nullptr);
    {
      DuringServerCall during("IOleCommandTarget::Exec", "* IOleCommandTarget::Exec * id=52 * in=VT_I4:0 *",
                              [&] {
                                if (npDestroy)
                                  EXPECT_EQ(browser.Destroy(), NPERR_NO_ERROR);
                                else
                                  SendMessageW(frame, WM_CLOSE, 0, 0);
                                EXPECT_TRUE(IsWindow(frame)) << "nothing goes under the running call";
                              });
      ShowWindow(frame, SW_HIDE);  // the next tick reports it
      EXPECT_TRUE(StandinBrowser::PumpUntil([&] { return during.ran() && !IsWindow(frame); }, 15000));
      EXPECT_TRUE(during.nested());
    }
    EXPECT_EQ(page.FrameCount(), 0);
    std::vector<DWORD> servers = page.ServerProcesses();
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_TRUE(WaitForExit(servers[0]));
    EXPECT_EQ(page.ServerLines("* IOleCommandTarget::Exec * id=52 * in=VT_I4:0 *").size(), 1u);
    if (!npDestroy) {
      EXPECT_EQ(browser.Destroy(), NPERR_NO_ERROR) << "the instance outlives its frame";
    }
  }
}

// --- module unload --------------------------------------------------------------------

TEST_F(ContainerOpen, UnloadingTheModuleUnregistersItsWindowClasses) {
  StandinBrowser::StreamOptions options;
  options.deliverFile = false;
  Stream(Bytes("%PDF"), options);
  HMODULE module = browser_.Module();
  wchar_t frameClass[128] = {}, viewClass[128] = {};
  ASSERT_TRUE(GetClassNameW(page_.Frame(), frameClass, 128));
  ASSERT_TRUE(GetClassNameW(page_.View(), viewClass, 128));
  for (const wchar_t* name : {frameClass, viewClass}) {
    WNDCLASSEXW info = {sizeof(info)};
    EXPECT_TRUE(GetClassInfoExW(module, name, &info)) << docserver::Utf8FromWide(name);
  }
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  browser_.Unload();
  for (const wchar_t* name : {frameClass, viewClass}) {
    WNDCLASSEXW info = {sizeof(info)};
    EXPECT_FALSE(GetClassInfoExW(module, name, &info)) << docserver::Utf8FromWide(name);
    EXPECT_FALSE(GetClassInfoExW(nullptr, name, &info)) << docserver::Utf8FromWide(name);
  }
}

// --- NT 5.2 ------------------------------------------------------------------------------

// Wine's per-program Windows version, set for the life of the object.
class Win2003ForProgram {
 public:
  explicit Win2003ForProgram(const std::wstring& exeName)
      : key_(L"Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    const wchar_t version[] = L"win2003";
    set_ = RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                          sizeof(version)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~Win2003ForProgram() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  bool set() const { return set_; }

 private:
  std::wstring key_;
  bool set_ = false;
};

TEST(ContainerOpenNt52, CommandFiftyOneIsNotSentOnNt52) {
  const std::wstring exe = L"container_open_nt52.exe";
  Win2003ForProgram version(exe);
  ASSERT_TRUE(version.set());
  std::wstring command = L"\"" + ProgramFolder() + exe + L"\" --gtest_color=no";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  CloseHandle(process.hThread);
  DWORD waited = WaitForSingleObject(process.hProcess, 40000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u) << "container_open_nt52 failed (its output is above)";

  // What the program's server was sent, read here as well.
  std::vector<std::string> log = docserver::ReadLog();
  auto count = [&](const char* pattern) {
    size_t n = 0;
    for (const std::string& line : log) n += docserver::GlobMatch(line, pattern) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count("* Server::Start *"), 1u);
  EXPECT_EQ(count("* IOleCommandTarget::* id=51 *"), 0u);
  EXPECT_EQ(count("* IOleCommandTarget::Exec * id=50 *"), 1u);
  EXPECT_EQ(count("* IOleCommandTarget::Exec * id=49 *"), 1u);
}

#else  // CONTAINER_OPEN_NT52_CHILD

TEST_F(ContainerOpen, OpensWithoutTheFrameWindowCommand) {
  OSVERSIONINFOW info = {sizeof(info)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
  ASSERT_EQ(info.dwMajorVersion, 5u) << "run by container_open_test, which sets the version";
  ASSERT_EQ(info.dwMinorVersion, 2u);

  std::vector<char> doc = Bytes("%PDF-1.4 nt52");
  Stream(doc, {});
  Opening o = ShownNow(browser_.LastCacheFile(), doc.size());
  o.frameWindowCommand = false;
  const DWORD server = OnlyServer();
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  ASSERT_TRUE(WaitForExit(server));
  std::vector<std::string> calls = ServerCalls(server);
  EXPECT_TRUE(CallsMatch(CallsThrough(calls, "IOleCommandTarget::Exec * id=49 *"), OpeningCalls(o)));
  EXPECT_TRUE(CallsMatch(CallsAfter(calls, "IOleCommandTarget::Exec * id=49 *"),
                         DeactivateAndReleaseCalls()));
}

#endif  // CONTAINER_OPEN_NT52_CHILD

}  // namespace
