// The plug-in host through its real exports, driven by the stand-in browser,
// over the recording container.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StandinBrowser.h"

namespace {

std::wstring ModuleDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  return path;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::wstring& s, const std::wstring& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<char> Bytes(const char* text) { return std::vector<char>(text, text + lstrlenA(text)); }

class PluginHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(browser_.Load(ModuleDir() + L"\\npveltopdf_rec.dll"));
    log_ = reinterpret_cast<const wchar_t* (*)()>(
        GetProcAddress(browser_.Module(), "RecordingLog_Text"));
    clear_ = reinterpret_cast<void (*)()>(
        GetProcAddress(browser_.Module(), "RecordingLog_Clear"));
    failCreate_ = reinterpret_cast<void (*)(bool)>(
        GetProcAddress(browser_.Module(), "RecordingLog_FailCreate"));
    ASSERT_TRUE(log_ && clear_ && failCreate_);
    clear_();
    failCreate_(false);
    ASSERT_EQ(browser_.Initialize(), NPERR_NO_ERROR);
    ASSERT_EQ(browser_.GetEntryPoints(), NPERR_NO_ERROR);
  }

  // A browser page with one attached instance.
  void OpenPage(const std::wstring& topClass = L"StandinBrowserTop") {
    ASSERT_TRUE(browser_.CreateWindows(640, 480, topClass));
    ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
    ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  }

  std::vector<std::wstring> Log() { return Lines(log_()); }
  std::wstring LineStarting(const std::wstring& prefix) {
    for (const std::wstring& line : Log())
      if (StartsWith(line, prefix)) return line;
    return L"";
  }
  int CountStarting(const std::wstring& prefix) {
    int n = 0;
    for (const std::wstring& line : Log()) n += StartsWith(line, prefix);
    return n;
  }
  std::wstring ClientRectText() {
    RECT rc;
    GetClientRect(browser_.PluginWindow(), &rc);
    return L"MoveFrame " + std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) +
           L"," + std::to_wstring(rc.right) + L"," + std::to_wstring(rc.bottom);
  }

  StandinBrowser browser_;
  const wchar_t* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  void (*failCreate_)(bool) = nullptr;
};

// --- exports and tables -------------------------------------------------------

TEST_F(PluginHost, ModuleExportsExactlyTheThreeEntryPoints) {
  HMODULE module = browser_.Module();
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
  // The test build adds its recording accessors to the three.
  std::vector<std::string> expected = {"NP_GetEntryPoints", "NP_Initialize",
                                       "NP_Shutdown", "RecordingLog_Clear",
                                       "RecordingLog_FailCreate", "RecordingLog_Text"};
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
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + value.first;
    ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text),
                               &length))
        << value.first;
    EXPECT_STREQ(text, value.second);
  }
}

TEST_F(PluginHost, EntryPointTableKeepsTheBrowsersSizeAndClassField) {
  NPPluginFuncs table = {};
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
  EXPECT_EQ(browser_.Initialize(176, 0x000D), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.Initialize(240, 0x001B), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.Initialize(175, 0x001B), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser_.Initialize(175, 0x0100), NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(browser_.InitializeWith(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(browser_.Shutdown(), NPERR_NO_ERROR);
}

TEST_F(PluginHost, GatesAnswerNullRecordsAndMissingInstances) {
  const NPPluginFuncs& f = browser_.PluginFuncs();
  NPP_t empty = {};
  NPStream stream = {};
  uint16_t stype = 0;
  NPSavedData* saved = nullptr;
  int value = 0;
  struct Case {
    const char* gate;
    long nullRecord;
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
  f.asfile(&empty, &stream, "x");
  f.print(nullptr, nullptr);
  f.print(&empty, nullptr);
  f.urlnotify(nullptr, "u", 0, nullptr);
  f.urlnotify(&empty, "u", 0, nullptr);
  EXPECT_EQ(f.setwindow(&empty, nullptr), 1);
  EXPECT_EQ(Log().size(), 0u);
}

// --- windows --------------------------------------------------------------------

TEST_F(PluginHost, SetWindowAttachesOnceToTheFirstRealWindow) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_NE(browser_.Instance()->pdata, nullptr);

  NPWindow noHandle = {};
  EXPECT_EQ(browser_.SetWindow(&noHandle), NPERR_NO_ERROR);
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
  EXPECT_EQ(browser_.SetWindow(nullptr), NPERR_GENERIC_ERROR);

  EXPECT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  EXPECT_TRUE(browser_.PluginWindowSubclassed());
  EXPECT_TRUE(GetWindowLongW(browser_.PluginWindow(), GWL_STYLE) & WS_CLIPCHILDREN);

  // A different handle later: the instance keeps its first window.
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10,
                               browser_.TopWindow(), nullptr, nullptr, nullptr);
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
  bogus.window = reinterpret_cast<void*>(0x4321);  // not a window
  EXPECT_EQ(browser_.SetWindow(&bogus), NPERR_MODULE_LOAD_FAILED_ERROR);
  EXPECT_EQ(browser_.Instance()->pdata, nullptr);
}

TEST_F(PluginHost, SizeChangesMoveTheFrameAndReachTheBrowser) {
  OpenPage();
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF-1.4 tiny"), {}), NPERR_NO_ERROR);
  clear_();
  int sizesBefore = browser_.PluginSizeMessages();
  SetWindowPos(browser_.TopWindow(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  StandinBrowser::Pump(20);
  EXPECT_EQ(LineStarting(L"MoveFrame"), ClientRectText());
  EXPECT_GT(browser_.PluginSizeMessages(), sizesBefore);
  RECT client, frame;
  GetClientRect(browser_.PluginWindow(), &client);
  HWND frameWnd = FindWindowExW(browser_.PluginWindow(), nullptr,
                                L"RecordingContainerFrame", nullptr);
  ASSERT_NE(frameWnd, nullptr);
  GetClientRect(frameWnd, &frame);
  EXPECT_EQ(frame.right, client.right);
  EXPECT_EQ(frame.bottom, client.bottom);
}

// --- streams ----------------------------------------------------------------------

TEST_F(PluginHost, AStreamBecomesTheHandOverText) {
  OpenPage();
  std::vector<char> doc(40000, 'x');
  StandinBrowser::StreamOptions options;
  options.url = "http://example.test/docs/My%20Report%C3%A9.pdf?x=1";
  options.blockSize = 16000;
  ASSERT_EQ(browser_.StreamDocument(doc, options), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.LastStreamType(), NP_ASFILE);

  std::vector<std::wstring> log = Log();
  const std::wstring url = L"http://example.test/docs/My Report\u00e9.pdf?x=1";
  std::vector<std::wstring> expected = {
      L"CreateFactory ",  // followed by the window handle
      L"SetMimeType application/pdf allowOpenURL=0",
      ClientRectText(),
      L"ShowProgress 16000/40000",
      L"ShowProgress 32000/40000",
      L"ShowProgress 40000/40000",
      L"HideProgress 1",
      L"SetDocumentURL " + url,
      L"OpenItemFile " + browser_.LastCacheFile() + L"|||" + url,
  };
  ASSERT_EQ(log.size(), expected.size()) << log_();
  EXPECT_TRUE(StartsWith(log[0], expected[0]));
  for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]);
}

TEST_F(PluginHost, FileUrlsAndUnknownLengthsReportAsTheyShould) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.url = "file:///C:/docs/local.pdf";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF-1.4 local"), options), NPERR_NO_ERROR);
  EXPECT_EQ(CountStarting(L"ShowProgress"), 0);

  clear_();
  options.url = "http://example.test/x.pdf";
  options.announceLength = false;
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF-1.4 remote"), options), NPERR_NO_ERROR);
  EXPECT_EQ(LineStarting(L"ShowProgress"), L"ShowProgress 15/0");
}

TEST_F(PluginHost, InvalidUtf8InTheUrlLeavesTheUrlPartEmpty) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.url = "http://example.test/%FF.pdf";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), options), NPERR_NO_ERROR);
  EXPECT_EQ(LineStarting(L"OpenItemFile"),
            L"OpenItemFile " + browser_.LastCacheFile() + L"|||");
  EXPECT_EQ(LineStarting(L"SetDocumentURL"), L"SetDocumentURL ");
}

TEST_F(PluginHost, ASecondStreamReplacesTheContainer) {
  OpenPage();
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF one"), {}), NPERR_NO_ERROR);
  clear_();
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF two"), {}), NPERR_NO_ERROR);
  std::vector<std::wstring> log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(StartsWith(log[0], L"CreateFactory"));
  EXPECT_EQ(log[1], L"DestroyFrame");
  EXPECT_EQ(log[2], L"Delete");
  int frames = 0;
  for (HWND w = FindWindowExW(browser_.PluginWindow(), nullptr,
                              L"RecordingContainerFrame", nullptr);
       w; w = FindWindowExW(browser_.PluginWindow(), w, L"RecordingContainerFrame", nullptr))
    ++frames;
  EXPECT_EQ(frames, 1);
}

TEST_F(PluginHost, NoContainerMeansNoStreamWork) {
  OpenPage();
  failCreate_(true);
  uint16_t stype = 0;
  NPStream stream = {};
  stream.url = "http://example.test/a.pdf";
  EXPECT_EQ(browser_.PluginFuncs().newstream(browser_.Instance(),
                                             const_cast<char*>("application/pdf"),
                                             &stream, 0, &stype),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(stype, NP_ASFILE);
  browser_.PluginFuncs().write(browser_.Instance(), &stream, 0, 4, const_cast<char*>("%PDF"));
  browser_.PluginFuncs().asfile(browser_.Instance(), &stream, "C:\\nothing.pdf");
  EXPECT_EQ(CountStarting(L"ShowProgress"), 0);
  EXPECT_EQ(CountStarting(L"OpenItemFile"), 0);
  failCreate_(false);
}

TEST_F(PluginHost, OddStreamArgumentsAreHandled) {
  OpenPage();
  const NPPluginFuncs& f = browser_.PluginFuncs();
  NPStream stream = {};  // no URL
  EXPECT_EQ(f.newstream(browser_.Instance(), nullptr, &stream, 0, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(LineStarting(L"SetMimeType"), L"SetMimeType  allowOpenURL=0");
  EXPECT_EQ(f.write(browser_.Instance(), nullptr, 0, 3, const_cast<char*>("abc")), 3);
  EXPECT_EQ(f.write(browser_.Instance(), &stream, 0, 3, const_cast<char*>("abc")), 3);
  f.asfile(browser_.Instance(), nullptr, nullptr);
  EXPECT_EQ(LineStarting(L"OpenItemFile"), L"OpenItemFile |||");
  clear_();

  // MIME types and URLs with any bytes at all.
  std::string oddType = "application/\x01\xff\x80pdf";
  std::string oddUrl;
  for (int c = 1; c < 256; ++c) oddUrl += static_cast<char>(c);
  oddUrl += "%";
  stream.url = oddUrl.c_str();
  uint16_t stype = 0;
  EXPECT_EQ(f.newstream(browser_.Instance(), const_cast<char*>(oddType.c_str()), &stream, 0,
                        &stype),
            NPERR_NO_ERROR);
  f.asfile(browser_.Instance(), &stream, "C:\\x\\\xe9\xff.pdf");
  EXPECT_EQ(CountStarting(L"OpenItemFile"), 1);
}

TEST_F(PluginHost, AnInstanceWithoutAWindowGetsNoContainer) {
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  EXPECT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_INVALID_INSTANCE_ERROR);
}

TEST_F(PluginHost, PrintReachesTheContainer) {
  OpenPage();
  browser_.Print();
  EXPECT_EQ(CountStarting(L"PrintDocument"), 0);  // no container yet
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  browser_.Print();
  EXPECT_EQ(CountStarting(L"PrintDocument"), 1);
}

TEST_F(PluginHost, DestroyRemovesTheContainerAndGivesTheWindowBack) {
  OpenPage();
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  clear_();
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  std::vector<std::wstring> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], L"DestroyFrame");
  EXPECT_EQ(log[1], L"Delete");
  EXPECT_FALSE(browser_.PluginWindowSubclassed());
  EXPECT_EQ(FindWindowExW(browser_.PluginWindow(), nullptr, L"RecordingContainerFrame", nullptr),
            nullptr);
}

// --- protected documents ------------------------------------------------------------

std::wstring HandOverPath(const std::wstring& line) {
  const std::wstring prefix = L"OpenItemFile ";
  size_t sep = line.find(L"|||");
  return line.substr(prefix.size(), sep - prefix.size());
}

TEST_F(PluginHost, AProtectedDocumentIsCopiedUnderItsOwnExtension) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.mimeType = "APPLICATION/VND.PPDF";  // the type test ignores case
  options.cacheFileName = L"secret.pdf";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF protected"), options), NPERR_NO_ERROR);

  std::wstring path = HandOverPath(LineStarting(L"OpenItemFile"));
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  EXPECT_TRUE(StartsWith(path, std::wstring(temp) + L"Q7V")) << path;
  EXPECT_TRUE(path.size() > 12 && path.compare(path.size() - 12, 12, L"\\secret.ppdf") == 0)
      << path;
  EXPECT_EQ(ReadWholeFile(path), Bytes("%PDF protected"));

  // Later plain streams of the same instance stay protected.
  clear_();
  options.mimeType = "application/pdf";
  options.cacheFileName = L"second.pdf";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF again"), options), NPERR_NO_ERROR);
  std::wstring second = HandOverPath(LineStarting(L"OpenItemFile"));
  EXPECT_TRUE(second.size() > 12 && second.compare(second.size() - 12, 12, L"\\second.ppdf") == 0)
      << second;
  EXPECT_FALSE(PathFileExistsW(path.c_str())) << "the earlier copy's folder is gone";

  std::wstring folder = second.substr(0, second.size() - 11);
  ASSERT_TRUE(PathFileExistsW(folder.c_str()));
  SetFileAttributesW(second.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_FALSE(PathFileExistsW(folder.c_str())) << folder;
}

TEST_F(PluginHost, AProtectedDocumentAlreadyNamedRightIsUsedInPlace) {
  OpenPage();
  StandinBrowser::StreamOptions options;
  options.mimeType = "application/vnd.ppdf";
  options.cacheFileName = L"ready.ppdf";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), options), NPERR_NO_ERROR);
  EXPECT_EQ(HandOverPath(LineStarting(L"OpenItemFile")), browser_.LastCacheFile());

  clear_();
  options.cacheFileName = L"caps.PPDF";
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), options), NPERR_NO_ERROR);
  std::wstring path = HandOverPath(LineStarting(L"OpenItemFile"));
  EXPECT_TRUE(path.size() > 10 && path.compare(path.size() - 10, 10, L"\\caps.ppdf") == 0) << path;
}

TEST_F(PluginHost, APlainDocumentIsNotCopied) {
  OpenPage();
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  EXPECT_EQ(HandOverPath(LineStarting(L"OpenItemFile")), browser_.LastCacheFile());
}

// --- the host window that opens documents itself --------------------------------------

TEST_F(PluginHost, TheConfiguredHostWindowOpensDocumentsItself) {
  OpenPage(L"VeltoPDFEditorBrowserHost");
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  EXPECT_EQ(CountStarting(L"HideProgress 1"), 1);
  EXPECT_EQ(CountStarting(L"SetDocumentURL"), 0);
  EXPECT_EQ(CountStarting(L"OpenItemFile"), 0);
}

// Sets the host window class setting for the life of the object.
class HostWindowClassSetting {
 public:
  explicit HostWindowClassSetting(const wchar_t* value) {
    RegCreateKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Velto Software\\Velto PDF Editor\\BrowserPlugin", 0,
                    nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    RegSetValueExW(key_, L"HostWindowClass", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t)));
  }
  ~HostWindowClassSetting() {
    RegDeleteValueW(key_, L"HostWindowClass");
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
};

// Window class names are case-insensitive within a process, so each case
// below uses a class name of its own.
TEST_F(PluginHost, TheHostWindowClassIsASetting) {
  HostWindowClassSetting setting(L"ConfiguredHostA");
  OpenPage(L"ConfiguredHostA");
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  EXPECT_EQ(CountStarting(L"HideProgress 1"), 1);
  EXPECT_EQ(CountStarting(L"OpenItemFile"), 0);
}

TEST_F(PluginHost, AHostWindowClassDifferingInCaseStillOpens) {
  HostWindowClassSetting setting(L"ConfiguredHostB");
  OpenPage(L"configuredhostb");
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_NO_ERROR);
  EXPECT_EQ(CountStarting(L"OpenItemFile"), 1);
}

// --- registered messages --------------------------------------------------------------

TEST_F(PluginHost, RegisteredMessagesPassToTheBrowserOnlyFromItsOwnThread) {
  OpenPage();
  UINT submit = RegisterWindowMessageW(L"Post Message to HTML Submit!");
  UINT post = RegisterWindowMessageW(L"Post Message to HTML!");
  UINT open = RegisterWindowMessageW(L"Post Message to HTML Open URL!");
  const wchar_t* url = L"http://example.test/form";
  const wchar_t* data = L"a=1&b=2";
  VARIANT in;
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString(L"hello page");

  HWND plugin = browser_.PluginWindow();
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
  std::thread other([&] {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(plugin, submit, reinterpret_cast<WPARAM>(url),
                        reinterpret_cast<LPARAM>(data), SMTO_NORMAL, 5000, &answer);
    result = static_cast<LRESULT>(answer);
  });
  ASSERT_TRUE(StandinBrowser::PumpUntil([&] { return result != -1; }, 5000));
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(browser_.Messages().size(), 3u);
  SysFreeString(in.bstrVal);
}

}  // namespace
