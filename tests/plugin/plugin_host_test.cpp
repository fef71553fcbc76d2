// The plug-in host through its real exports, driven by the stand-in browser
// over the real container and the stand-in document server: what the host
// does is seen in the browser's windows and in what the server is asked.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>
#include <docobj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BrowserPage.h"
#include "docserver_control.h"

namespace {

using docserver::LineField;

// Copies the text without its closing null, so the streamed length is the visible length: "%PDF"
// gives 4 bytes. A zero byte inside the text would end it early.
std::vector<char> Bytes(const char* text) { return std::vector<char>(text, text + lstrlenA(text)); }

// Compares at most prefix.size() characters, so a text shorter than the prefix is simply unequal.
// Case counts.
bool StartsWith(const std::wstring& s, const std::wstring& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
// The size test must come first: with a longer suffix the unsigned subtraction would wrap round
// and compare would throw. Case counts, which the check for "\\caps.ppdf" relies on.
bool EndsWith(const std::wstring& s, const std::wstring& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A quoted field of a log line as the text it stands for.
std::wstring TextField(const std::string& line, const std::string& key) {
  // A field can carry a type before its text, as in VT_BSTR:"...", so reading starts at the first
  // quote. A field without a quote, one that can't be unquoted and an empty text all give L""; a
  // test that must tell them apart compares the raw LineField instead.
  std::string token = LineField(line, key);
  size_t pos = token.find('"');
  std::wstring value;
  if (pos == std::string::npos || !docserver::UnquoteText(token, &pos, &value)) return L"";
  return value;
}

class PluginHost : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a module that
  // didn't load.
  void SetUp() override { ASSERT_TRUE(page_.Load()); }

  // A browser page with one attached instance.
  void OpenPage(const std::wstring& topClass = L"StandinBrowserTop") {
    // The windows must exist before SetWindow can hand one over, and New must have made the
    // instance that receives it. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(browser_.CreateWindows(640, 480, topClass));
    ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
    ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  }

  // Streams a document and waits until the server shows it.
  void StreamAndShow(const std::vector<char>& bytes, const StandinBrowser::StreamOptions& options) {
    ASSERT_EQ(browser_.StreamDocument(bytes, options), NPERR_NO_ERROR);
    // The server runs in a process of its own, so success of the stream alone doesn't mean the
    // document is up. The log line of the UI activation is taken as the sign that it is.
    ASSERT_TRUE(page_.WaitForServer("* >IOleInPlaceSite::OnUIActivate *"));
  }

  // The path the server was asked to load by the last Load.
  std::wstring LoadedPath() {
    // The log also keeps the loads of earlier streams, so the last line is the one that counts
    // after a container was replaced. No load at all gives an empty path.
    std::vector<std::string> loads = page_.ServerLines("* IPersistFile::Load *");
    return loads.empty() ? L"" : TextField(loads.back(), "path");
  }

  BrowserPage page_;
  // A reference into page_, so page_ has to stay declared above it: members are initialised in the
  // order of declaration.
  StandinBrowser& browser_ = page_.Browser();
};

// --- exports and tables -------------------------------------------------------

TEST_F(PluginHost, ModuleExportsExactlyTheThreeEntryPoints) {
  HMODULE module = browser_.Module();
  // A loaded module's handle is the address its image is mapped at, so the headers can be read in
  // place. The directory address, AddressOfNames and each entry of the name table are offsets from
  // that same base.
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(reinterpret_cast<BYTE*>(module) +
                                                 dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(
      reinterpret_cast<BYTE*>(module) + dir.VirtualAddress);
  auto* names = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(module) +
                                         exports->AddressOfNames);
  std::vector<std::string> found;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    found.push_back(reinterpret_cast<const char*>(module) + names[i]);
  // The PE format keeps the export name table sorted, so the expected names have to be listed in
  // ascending order for the vectors to compare equal.
  std::vector<std::string> expected = {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"};
  EXPECT_EQ(found, expected);
}

TEST_F(PluginHost, VersionResourceCarriesTheRegistrationValues) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(browser_.Module(), path, MAX_PATH);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

  // Layout of one entry of the Translation block. The length check below therefore also proves
  // that the resource names exactly one language.
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0409);
  EXPECT_EQ(translation->codePage, 1252);

  const std::pair<const wchar_t*, const wchar_t*> values[] = {
      {L"MIMEType", L"application/pdf|application/vnd.fdf|application/vnd.ppdf"},
      {L"FileExtents", L"pdf|fdf|ppdf"},
      {L"FileOpenName", L"Acrobat Portable Document Format (*.pdf)"},
  };
  for (const auto& value : values) {
    wchar_t* text = nullptr;
    // The key repeats the translation checked above in hex: language 0x0409 and code page 1252,
    // which is 0x04E4, give 040904e4. The returned text points into info, so it needs no freeing
    // but is valid only as long as info is.
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + value.first;
    ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text),
                               &length))
        << value.first;
    EXPECT_STREQ(text, value.second);
  }
}

TEST_F(PluginHost, EntryPointTableKeepsTheBrowsersSizeAndClassField) {
  NPPluginFuncs table = {};
  // Marker values set before the call: finding 999 and 0x1234 afterwards shows that filling the
  // table left these two fields alone.
  table.size = 999;
  table.javaClass = reinterpret_cast<void*>(0x1234);
  ASSERT_EQ(browser_.GetEntryPointsWith(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.size, 999);
  EXPECT_EQ(table.version, 13);
  EXPECT_EQ(table.javaClass, reinterpret_cast<void*>(0x1234));
  EXPECT_NE(table.newp, nullptr);
  EXPECT_NE(table.getvalue, nullptr);
  EXPECT_NE(table.setvalue, nullptr);
  EXPECT_EQ(browser_.GetEntryPointsWith(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST_F(PluginHost, InitializeAcceptsLongerTablesAndRefusesShortOnes) {
  // 176 bytes is the smallest table accepted here and 175 is one too short. NPAPI keeps the major
  // version in the high byte, so 0x0100 is version 1.0. The last short table is answered with the
  // version error rather than the table error, which pins the order of the checks: version first,
  // then size.
  EXPECT_EQ(browser_.Initialize(176, 0x000D), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.Initialize(240, 0x001B), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.Initialize(175, 0x001B), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser_.Initialize(175, 0x0100), NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(browser_.InitializeWith(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser_.Shutdown(), NPERR_NO_ERROR);
}

TEST_F(PluginHost, GatesAnswerNullRecordsAndMissingInstances) {
  const NPPluginFuncs& f = browser_.PluginFuncs();
  // A record whose pdata is null, as it is before New or after the instance was removed. All rows
  // below share it, so no call may put an instance into it.
  NPP_t empty = {};
  NPStream stream = {};
  uint16_t stype = 0;
  NPSavedData* saved = nullptr;
  int value = 0;
  // One row for each gate that returns a result. The lambdas capture nothing, so they convert to
  // plain function pointers; each takes from the common arguments what its gate needs. The results
  // are widened to long because some gates return an NPError and others a 32-bit count.
  struct Case {
    const char* gate;
    long nullRecord;
    // Expected result for the record without an instance. A negative value skips that call: New
    // has no such case, since making the instance is its job.
    long noInstance;
    long (*call)(const NPPluginFuncs&, NPP, NPStream*, uint16_t*, NPSavedData**, int*);
  } cases[] = {
      {"New", 2, -1, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData**, int*) -> long {
         return npp ? -1 : f.newp(const_cast<char*>("application/pdf"), npp, 1, 0, nullptr, nullptr, nullptr); }},
      {"Destroy", 2, 0, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData** s, int*) -> long {
         return f.destroy(npp, s); }},
      {"SetWindow", 2, 1, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData**, int*) -> long {
         NPWindow w = {}; return f.setwindow(npp, &w); }},
      {"NewStream", 2, 1, [](const NPPluginFuncs& f, NPP npp, NPStream* s, uint16_t* t, NPSavedData**, int*) -> long {
         return f.newstream(npp, const_cast<char*>("application/pdf"), s, 0, t); }},
      {"DestroyStream", 2, 1, [](const NPPluginFuncs& f, NPP npp, NPStream* s, uint16_t*, NPSavedData**, int*) -> long {
         return f.destroystream(npp, s, 0); }},
      {"WriteReady", 0x0FFFFFFF, 0x0FFFFFFF, [](const NPPluginFuncs& f, NPP npp, NPStream* s, uint16_t*, NPSavedData**, int*) -> long {
         // Even without an instance the gate says it is ready for a large block, and Write below
         // claims all 77 bytes. In NPAPI a smaller count would make the browser offer the rest
         // again, and a negative one would end the stream.
         return f.writeready(npp, s); }},
      {"Write", 77, 77, [](const NPPluginFuncs& f, NPP npp, NPStream* s, uint16_t*, NPSavedData**, int*) -> long {
         char data[77] = {}; return f.write(npp, s, 0, 77, data); }},
      {"HandleEvent", 0, 0, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData**, int*) -> long {
         return f.event(npp, nullptr); }},
      {"GetValue", 2, 1, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData**, int* v) -> long {
         return f.getvalue(npp, 1, v); }},
      {"SetValue", 2, 1, [](const NPPluginFuncs& f, NPP npp, NPStream*, uint16_t*, NPSavedData**, int* v) -> long {
         return f.setvalue(npp, 1, v); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(f, nullptr, &stream, &stype, &saved, &value), c.nullRecord) << c.gate;
    if (c.noInstance >= 0) {
      EXPECT_EQ(c.call(f, &empty, &stream, &stype, &saved, &value), c.noInstance) << c.gate;
    }
  }
  // The gates without a result simply return.
  f.asfile(nullptr, &stream, "x");
  // With no result to compare, returning at all is what is tested; the empty server list at the
  // end shows that none of the calls started anything.
  f.asfile(&empty, &stream, "x");
  f.print(nullptr, nullptr);
  f.print(&empty, nullptr);
  f.urlnotify(nullptr, "u", 0, nullptr);
  f.urlnotify(&empty, "u", 0, nullptr);
  EXPECT_EQ(f.setwindow(&empty, nullptr), 1);
  EXPECT_TRUE(page_.ServerProcesses().empty());
}

// --- windows --------------------------------------------------------------------

TEST_F(PluginHost, SetWindowAttachesOnceToTheFirstRealWindow) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_NE(browser_.Instance()->pdata, nullptr);

  // A window record with a null handle is accepted but attaches nothing, while a null record is an
  // error. Neither uses up the instance's one attachment, as the real window further down still
  // attaches.
  NPWindow noHandle = {};
  EXPECT_EQ(browser_.SetWindow(&noHandle), NPERR_NO_ERROR);
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
  EXPECT_EQ(browser_.SetWindow(nullptr), NPERR_GENERIC_ERROR);

  EXPECT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  EXPECT_TRUE(browser_.PluginWindowSubclassed());
  // WS_CLIPCHILDREN keeps painting of the plug-in window from drawing over the container, which is
  // its child.
  EXPECT_TRUE(GetWindowLongW(browser_.PluginWindow(), GWL_STYLE) & WS_CLIPCHILDREN);

  // A different handle later: the instance keeps its first window.
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10,
                               browser_.TopWindow(), nullptr, nullptr, nullptr);
  // Subclassing would replace this procedure, so finding it unchanged after SetWindow shows that
  // the second window was left alone.
  LONG_PTR otherProc = GetWindowLongPtrW(other, GWLP_WNDPROC);
  NPWindow second = {};
  second.window = other;
  EXPECT_EQ(browser_.SetWindow(&second), NPERR_NO_ERROR);
  EXPECT_EQ(GetWindowLongPtrW(other, GWLP_WNDPROC), otherProc);
  DestroyWindow(other);

  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
}

TEST_F(PluginHost, AWindowThatCannotBeAttachedRemovesTheInstance) {
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  NPWindow bogus = {};
  // Not null, so it isn't taken for the record without a handle accepted in the test above; the
  // attempt to attach then fails. Afterwards pdata is null, and the record counts as one without
  // an instance.
  bogus.window = reinterpret_cast<void*>(0x4321);  // not a window
  EXPECT_EQ(browser_.SetWindow(&bogus), NPERR_MODULE_LOAD_FAILED_ERROR);
  EXPECT_EQ(browser_.Instance()->pdata, nullptr);
}

TEST_F(PluginHost, SizeChangesMoveTheFrameAndReachTheBrowser) {
  OpenPage();
  StreamAndShow(Bytes("%PDF-1.4 tiny"), {});
  // Creating and showing the page may already have produced size messages, so the count is
  // compared with this start value and not with zero.
  int sizesBefore = browser_.PluginSizeMessages();
  SetWindowPos(browser_.TopWindow(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(StandinBrowser::PumpUntil([&] { return browser_.PluginSizeMessages() > sizesBefore; }, 5000));

  RECT client, frame;
  GetClientRect(browser_.PluginWindow(), &client);
  ASSERT_NE(page_.Frame(), nullptr);
  GetWindowRect(page_.Frame(), &frame);
  // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
  // count of 2 converts the rectangle as its two corner points. The expected right and bottom come
  // from the plug-in window's client area, because 500 by 400 is the outer size of the top window.
  MapWindowPoints(nullptr, browser_.PluginWindow(), reinterpret_cast<POINT*>(&frame), 2);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.right, client.right);
  EXPECT_EQ(frame.bottom, client.bottom);
  // The view passes its new size on to the server.
  std::string rects = "* IOleInPlaceObject::SetObjectRects pos=(0,0," + std::to_string(client.right) +
                      "," + std::to_string(client.bottom) + ")*";
  // The server logs from another process, so the line may arrive after the frame has moved and has
  // to be waited for.
  EXPECT_TRUE(page_.WaitForServer(rects, 5000)) << rects;
}

// --- streams ----------------------------------------------------------------------

TEST_F(PluginHost, AStreamBecomesTheHandOverText) {
  OpenPage();
  std::vector<char> doc(40000, 'x');
  StandinBrowser::StreamOptions options;
  // The escapes are undone and the bytes then read as UTF-8: %20 becomes a space, and the pair
  // %C3%A9 becomes the one character U+00E9. The query part stays in the text.
  options.url = "http://example.test/docs/My%20Report%C3%A9.pdf?x=1";
  options.blockSize = 16000;
  bool barDuringDownload = false;
  // 40000 bytes don't fit into one block of 16000, so this runs while data is still to come. Calls
  // after the last byte don't count, and one sighting of the visible bar is enough to keep the
  // flag set.
  options.afterBlock = [&](int32_t delivered) {
    HWND bar = page_.ProgressBar();
    barDuringDownload |= delivered < 40000 && bar && IsWindowVisible(bar);
  };
  StreamAndShow(doc, options);
  EXPECT_EQ(browser_.LastStreamType(), NP_ASFILE);
  EXPECT_TRUE(barDuringDownload);
  ASSERT_NE(page_.ProgressBar(), nullptr);
  EXPECT_FALSE(IsWindowVisible(page_.ProgressBar())) << "hidden once the file is complete";

  const std::wstring url = L"http://example.test/docs/My Report\u00e9.pdf?x=1";
  std::vector<std::string> params = page_.ServerLines("* IOleCommandTarget::Exec * id=50 *");
  ASSERT_EQ(params.size(), 1u);
  // The parameter text is what follows the path in the hand-over text.
  EXPECT_EQ(TextField(params[0], "in"), url);
  // The same command carries both parts: the decoded URL goes in, and the MIME type travels in the
  // output argument. The file path is not in it and is checked through the server's load.
  EXPECT_EQ(TextField(params[0], "out"), L"application/pdf");
  EXPECT_EQ(LoadedPath(), browser_.LastCacheFile());
  std::string documentUrl;
  // Waited for instead of read from the log at once, so the test doesn't depend on the document
  // URL arriving before the UI activation.
  ASSERT_TRUE(page_.WaitForServer("* IOleCommandTarget::Exec * id=49 *", 5000, &documentUrl));
  EXPECT_EQ(TextField(documentUrl, "in"), url);
}

TEST_F(PluginHost, FileUrlsAndUnknownLengthsShowNoProgress) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.url = "file:///C:/docs/local.pdf";
  StreamAndShow(Bytes("%PDF-1.4 local"), options);
  // Null means that no bar was ever created for this container, unlike a finished download, whose
  // bar exists but is hidden.
  EXPECT_EQ(page_.ProgressBar(), nullptr);

  options.url = "http://example.test/x.pdf";
  options.announceLength = false;
  StreamAndShow(Bytes("%PDF-1.4 remote"), options);
  EXPECT_EQ(page_.ProgressBar(), nullptr);
}

TEST_F(PluginHost, InvalidUtf8InTheUrlLeavesTheUrlPartEmpty) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  // %FF decodes to a byte that can't occur in UTF-8. The whole URL is then dropped, not just the
  // one character, while the document itself still loads from its cache file.
  options.url = "http://example.test/%FF.pdf";
  StreamAndShow(Bytes("%PDF"), options);
  std::vector<std::string> params = page_.ServerLines("* IOleCommandTarget::Exec * id=50 *");
  ASSERT_EQ(params.size(), 1u);
  // Compares the raw field, because TextField would also return an empty text for a field that is
  // missing or unreadable.
  EXPECT_EQ(LineField(params[0], "in"), "VT_BSTR:\"\"");
  EXPECT_EQ(LoadedPath(), browser_.LastCacheFile());
  EXPECT_TRUE(page_.ServerLines("* IOleCommandTarget::Exec * id=49 *").empty())
      << "an empty document URL is not sent";
}

TEST_F(PluginHost, ASecondStreamReplacesTheContainer) {
  OpenPage();
  StandinBrowser::StreamOptions first;
  first.cacheFileName = L"one.pdf";
  StreamAndShow(Bytes("%PDF one"), first);
  // Kept from before the second stream, since Frame() afterwards gives the new container's window.
  HWND firstFrame = page_.Frame();
  StandinBrowser::StreamOptions second;
  second.cacheFileName = L"two.pdf";
  StreamAndShow(Bytes("%PDF two"), second);

  EXPECT_FALSE(IsWindow(firstFrame));
  EXPECT_EQ(page_.FrameCount(), 1);
  EXPECT_TRUE(EndsWith(LoadedPath(), L"\\two.pdf")) << LoadedPath();
  std::vector<DWORD> servers = page_.ServerProcesses();
  // The list keeps servers in the order they started, including those that have ended, so the
  // first entry belongs to the replaced container.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_TRUE(docserver::WaitForProcessExit(servers[0], 10000)) << "the first server ends";
}

TEST_F(PluginHost, AnInstanceWithoutAWindowGetsNoContainer) {
  // SetWindow is never called, so the instance has no window to put a container in.
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_TRUE(page_.ServerProcesses().empty());
  // The failure is the result alone: no modal box on the browser's thread.
  EXPECT_TRUE(browser_.MessageBoxes().empty());
}

TEST_F(PluginHost, OddStreamArgumentsAreHandled) {
  OpenPage();
  const NPPluginFuncs& f = browser_.PluginFuncs();
  NPStream stream = {};  // no URL
  // The container is built as soon as the stream opens, even with neither MIME type nor URL, which
  // is why one frame exists below although no file was ever delivered. A null place for the stream
  // type is accepted too.
  EXPECT_EQ(f.newstream(browser_.Instance(), nullptr, &stream, 0, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(f.write(browser_.Instance(), nullptr, 0, 3, const_cast<char*>("abc")), 3);
  EXPECT_EQ(f.write(browser_.Instance(), &stream, 0, 3, const_cast<char*>("abc")), 3);
  f.asfile(browser_.Instance(), nullptr, nullptr);  // no file: nothing to open
  EXPECT_EQ(page_.FrameCount(), 1);

  // MIME types and URLs with any bytes at all.
  std::string oddType = "application/\x01\xff\x80pdf";
  std::string oddUrl;
  // Zero is left out because it would end the C string. The run contains a percent sign followed
  // by & and ', which are not hex digits, and the one appended after the loop has nothing behind
  // it, so decoding meets both kinds of malformed escape.
  for (int c = 1; c < 256; ++c) oddUrl += static_cast<char>(c);
  oddUrl += "%";
  // The stream only points at the buffer of oddUrl, so the text mustn't be changed or go away
  // before the last call with this stream.
  stream.url = oddUrl.c_str();
  stream.end = 4;
  uint16_t stype = 0;
  EXPECT_EQ(f.newstream(browser_.Instance(), const_cast<char*>(oddType.c_str()), &stream, 0,
                        &stype),
            NPERR_NO_ERROR);
  EXPECT_EQ(f.write(browser_.Instance(), &stream, 0, 4, const_cast<char*>("%PDF")), 4);
  f.asfile(browser_.Instance(), &stream, "C:\\x\\\xe9\xff.pdf");  // no such file
  // Still one frame: the second stream replaced the first one's container rather than adding
  // another.
  EXPECT_EQ(page_.FrameCount(), 1);
  EXPECT_TRUE(page_.ServerProcesses().empty());
}

TEST_F(PluginHost, PrintReachesTheServerWhenItReportsPrintEnabled) {
  OpenPage();
  browser_.Print();  // no container yet: nothing happens
  // Command 6 is OLECMDID_PRINT. The answer is set before the document is streamed, so the server
  // has it by the time Print asks.
  ASSERT_TRUE(docserver::SetQueryStatus(6, OLECMDF_SUPPORTED | OLECMDF_ENABLED));
  StreamAndShow(Bytes("%PDF"), {});
  browser_.Print();
  EXPECT_EQ(page_.ServerLines("* IOleCommandTarget::Exec * id=6 *").size(), 1u);

  ASSERT_TRUE(docserver::SetQueryStatus(6, OLECMDF_SUPPORTED));
  browser_.Print();
  EXPECT_EQ(page_.ServerLines("* IOleCommandTarget::Exec * id=6 *").size(), 1u)
      << "not sent while the server reports print disabled";
  // Three calls of Print but two queries: the first had no container to ask, and each later one
  // asked again, so the server's answer isn't remembered from one print to the next.
  EXPECT_EQ(page_.ServerLines("* IOleCommandTarget::QueryStatus * id=6 *").size(), 2u);
}

TEST_F(PluginHost, DestroyRemovesTheContainerAndEndsTheServer) {
  OpenPage();
  StreamAndShow(Bytes("%PDF"), {});
  HWND frame = page_.Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
  std::vector<DWORD> servers = page_.ServerProcesses();
  ASSERT_EQ(servers.size(), 1u);
  // The OLE steps of taking an embedded object down: deactivate it in place, close it, and take
  // back the client site so that the server keeps no reference to the container. The process ends
  // in its own time after that, hence the longer wait.
  EXPECT_TRUE(page_.WaitForServer("* IOleInPlaceObject::InPlaceDeactivate*", 5000));
  EXPECT_TRUE(page_.WaitForServer("* IOleObject::Close *", 5000));
  EXPECT_TRUE(page_.WaitForServer("* IOleObject::SetClientSite site=null*", 5000));
  EXPECT_TRUE(docserver::WaitForProcessExit(servers[0], 10000));
}

// --- protected documents ------------------------------------------------------------

TEST_F(PluginHost, AProtectedDocumentIsCopiedUnderItsOwnExtension) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.mimeType = "APPLICATION/VND.PPDF";  // the type test ignores case
  options.cacheFileName = L"secret.pdf";
  StreamAndShow(Bytes("%PDF protected"), options);

  std::wstring path = LoadedPath();
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its result with a backslash, so Q7V starts the name of a folder made for the
  // copy. Inside it the file keeps its base name and only the extension changes: secret.pdf
  // becomes secret.ppdf.
  EXPECT_TRUE(StartsWith(path, std::wstring(temp) + L"Q7V")) << path;
  EXPECT_TRUE(EndsWith(path, L"\\secret.ppdf")) << path;
  EXPECT_EQ(ReadWholeFile(path), Bytes("%PDF protected"));

  // Later plain streams of the same instance stay protected.
  options.mimeType = "application/pdf";
  options.cacheFileName = L"second.pdf";
  StreamAndShow(Bytes("%PDF again"), options);
  std::wstring second = LoadedPath();
  EXPECT_TRUE(EndsWith(second, L"\\second.ppdf")) << second;
  EXPECT_FALSE(PathFileExistsW(path.c_str())) << "the earlier copy's folder is gone";

  // Cuts the 11 characters of second.ppdf and leaves the folder with its trailing backslash. A
  // change of cacheFileName above needs a new number here.
  std::wstring folder = second.substr(0, second.size() - 11);
  ASSERT_TRUE(PathFileExistsW(folder.c_str()));
  // Windows refuses to delete a file marked read-only, so the folder can only disappear if the
  // clean-up deals with the attribute.
  SetFileAttributesW(second.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  // The folder is looked for only when the servers are gone, not straight after Destroy.
  ASSERT_TRUE(page_.EndServers());
  EXPECT_FALSE(PathFileExistsW(folder.c_str())) << folder;
}

TEST_F(PluginHost, AProtectedDocumentAlreadyNamedRightIsUsedInPlace) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.mimeType = "application/vnd.ppdf";
  options.cacheFileName = L"ready.ppdf";
  StreamAndShow(Bytes("%PDF"), options);
  EXPECT_EQ(LoadedPath(), browser_.LastCacheFile());

  // The extension test, unlike the one on the MIME type, does respect case: PPDF doesn't count as
  // right, so the document is copied under the lower-case extension.
  options.cacheFileName = L"caps.PPDF";
  StreamAndShow(Bytes("%PDF"), options);
  EXPECT_TRUE(EndsWith(LoadedPath(), L"\\caps.ppdf")) << LoadedPath();
}

TEST_F(PluginHost, APlainDocumentIsNotCopied) {
  OpenPage();
  StreamAndShow(Bytes("%PDF"), {});
  EXPECT_EQ(LoadedPath(), browser_.LastCacheFile());
}

// --- the host window that opens documents itself --------------------------------------

// Sets the host window class setting for the life of the object.
class HostWindowClassSetting {
 public:
  explicit HostWindowClassSetting(const wchar_t* value) {
    // Opens the key or creates it if it isn't there. KEY_WOW64_64KEY picks the 64-bit view of the
    // registry whatever the bitness of the test program.
    RegCreateKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Velto Software\\Velto PDF Editor\\BrowserPlugin", 0,
                    nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    // REG_SZ data is measured in bytes and includes the closing null: ConfiguredHostA has 15
    // characters, so (15 + 1) * 2 = 32 bytes are written.
    RegSetValueExW(key_, L"HostWindowClass", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t)));
  }
  ~HostWindowClassSetting() {
    // Removing the value lets later tests see the default class again; the key itself stays.
    RegDeleteValueW(key_, L"HostWindowClass");
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
};

void ExpectLeftToTheHost(BrowserPage& page, StandinBrowser& browser) {
  // The stream is accepted just as for any other page, so neither the result nor the progress bar
  // shows who opens the document. Only the absence of a server does.
  ASSERT_EQ(browser.StreamDocument(Bytes("%PDF-1.4 host"), {}), NPERR_NO_ERROR);
  // The moment has passed: the file's hand-over hid the progress bar, and a
  // message posted after the stream's end has come back through the loop,
  // behind anything the plug-in posted meanwhile. A server it had started
  // would have logged its start before its activation returned.
  ASSERT_NE(page.ProgressBar(), nullptr);
  EXPECT_FALSE(IsWindowVisible(page.ProgressBar()));
  ASSERT_TRUE(StandinBrowser::PumpThroughPosted());
  EXPECT_TRUE(page.ServerProcesses().empty()) << "the plug-in opens nothing";
}

// Window class names are case-insensitive within a process, so each case
// below uses a class name of its own.
TEST_F(PluginHost, TheDefaultHostWindowOpensDocumentsItself) {
  // No setting is made here, so this is the class name the plug-in falls back on.
  OpenPage(L"VeltoPDFEditorBrowserHost");
  ExpectLeftToTheHost(page_, browser_);
}

TEST_F(PluginHost, TheHostWindowClassIsASetting) {
  // Set after SetUp has loaded the module but before the page opens, so the plug-in must read it
  // later than at load time.
  HostWindowClassSetting setting(L"ConfiguredHostA");
  OpenPage(L"ConfiguredHostA");
  ExpectLeftToTheHost(page_, browser_);
}

TEST_F(PluginHost, AHostWindowClassDifferingInCaseStillOpens) {
  // The setting and the window's class differ only in case. That is no match, so the plug-in
  // treats the page as an ordinary browser and opens the document itself.
  HostWindowClassSetting setting(L"ConfiguredHostB");
  OpenPage(L"configuredhostb");
  StreamAndShow(Bytes("%PDF"), {});
  EXPECT_EQ(LoadedPath(), browser_.LastCacheFile());
}

// --- registered messages --------------------------------------------------------------

TEST_F(PluginHost, RegisteredMessagesPassToTheBrowserOnlyFromItsOwnThread) {
  OpenPage();
  // Windows gives every caller that registers the same text the same message number, so these
  // texts must match the plug-in's to the letter.
  UINT submit = RegisterWindowMessageW(L"Post Message to HTML Submit!");
  UINT post = RegisterWindowMessageW(L"Post Message to HTML!");
  UINT open = RegisterWindowMessageW(L"Post Message to HTML Open URL!");
  const wchar_t* url = L"http://example.test/form";
  const wchar_t* data = L"a=1&b=2";
  VARIANT in;
  in.vt = VT_BSTR;
  // The test owns this string and frees it at the end; the message only lends it to the receiver.
  in.bstrVal = SysAllocString(L"hello page");

  HWND plugin = browser_.PluginWindow();
  // Sent from the window's own thread, SendMessage calls the procedure directly. The local
  // pointers are therefore valid throughout, and the browser's list is complete on return without
  // pumping.
  SendMessageW(plugin, submit, reinterpret_cast<WPARAM>(url), reinterpret_cast<LPARAM>(data));
  SendMessageW(plugin, post, reinterpret_cast<WPARAM>(&in), 0);
  SendMessageW(plugin, open, reinterpret_cast<WPARAM>(url), reinterpret_cast<LPARAM>(L"_blank"));
  ASSERT_EQ(browser_.Messages().size(), 3u);
  EXPECT_EQ(browser_.Messages()[0].name, L"Post Message to HTML Submit!");
  EXPECT_EQ(browser_.Messages()[0].first, url);
  EXPECT_EQ(browser_.Messages()[0].second, data);
  EXPECT_EQ(browser_.Messages()[1].name, L"Post Message to HTML!");
  EXPECT_EQ(browser_.Messages()[1].variantType, VT_BSTR);
  EXPECT_EQ(browser_.Messages()[1].first, L"hello page");
  EXPECT_EQ(browser_.Messages()[2].name, L"Post Message to HTML Open URL!");
  EXPECT_EQ(browser_.Messages()[2].second, L"_blank");

  // The same message sent from another thread does not reach the browser.
  std::atomic<LRESULT> result(-1);
  // Captures the locals by reference, so the thread has to be joined before they go out of scope.
  std::thread other([&] {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(plugin, submit, reinterpret_cast<WPARAM>(url),
                        reinterpret_cast<LPARAM>(data), SMTO_NORMAL, 5000, &answer);
    result = static_cast<LRESULT>(answer);
  });
  // A message from another thread is delivered only while this thread handles messages, so it must
  // pump before it joins; joining first would hold the sender up until its 5000 ms ran out. The
  // start value of -1 tells "no answer yet" from the expected answer 0.
  ASSERT_TRUE(StandinBrowser::PumpUntil([&] { return result != -1; }, 5000));
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(browser_.Messages().size(), 3u);
  SysFreeString(in.bstrVal);
}

}  // namespace
