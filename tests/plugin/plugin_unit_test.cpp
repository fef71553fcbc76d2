// The plug-in host's helpers and the browser-table wrappers, linked in.
#include <gtest/gtest.h>

#include <climits>
#include <windows.h>

#include <string>
#include <thread>

#include <shlobj.h>

#include "DiagLog.h"
#include "MessagePump.h"
#include "cl_app.h"
#include "MFCApp.h"
#include "PluginBase.h"
#include "nsPluginInstance.h"

namespace {

// Copies by length, so a zero inside the text is compared as well instead of ending it.
std::wstring Str(const CString& s) { return std::wstring(s.GetString(), s.GetLength()); }

// --- URL decoding -----------------------------------------------------------

struct DecodeCase {
  const char* url;
  const wchar_t* expected;
};

TEST(DecodeUrl, PercentEscapesAndUtf8) {
  // The expected texts hold only for code page 1252, where the euro sign exists and the Chinese
  // character does not. On another code page the test stops here.
  ASSERT_EQ(GetACP(), 1252u);
  // In "%%41" the first % has no digit behind it and stays; the scan goes on at the second, whose
  // 41 gives "A". In the "a%4Gb" row the expected text is split in two literals, because a hex
  // escape would otherwise take the "b" as one more digit.
  const DecodeCase cases[] = {
      {"http://x.test/a%20b.pdf", L"http://x.test/a b.pdf"},
      {"plain", L"plain"},
      {"", L""},
      {"%C3%A9t%C3%A9", L"\u00e9t\u00e9"},      // in code page 1252
      {"%E2%82%AC", L"\u20ac"},                 // the euro sign is in 1252 too
      {"%E4%B8%AD", L"?"},                      // not in 1252: its default character
      {"ok%FF", L""},                           // invalid UTF-8 empties the whole URL
      {"a%4Gb", L"a\x0004" L"b"},               // one digit, the next character consumed
      {"abc%", L"abc%"},                        // a trailing % is kept
      {"a%zz", L"a%zz"},                        // % without a digit behind it
      {"ab%00cd", L"ab"},                       // %00 ends the URL
      {"x%4", L"x\x0004"},                      // an escape cut by the end of the text
      {"%%41", L"%A"},
      {"%2f%2F", L"//"},
  };
  for (const DecodeCase& c : cases)
    EXPECT_EQ(Str(DecodeUrl(c.url)), c.expected) << c.url;
}

// Received bytes and announced end, computed in 64 bits: past 2 GiB the
// counts are halved together, never negative or wrapped.
TEST(ProgressCounts, LargeStreamsKeepTheirRatio) {
  const struct {
    const char* name;
    int32_t offset, len;
    uint32_t end;
    int received, total;
  } cases[] = {
      {"small", 100, 50, 1000, 150, 1000},
      {"unknown end", 100, 50, 0, 150, 0},
      {"negative len counts 0", 100, -5, 1000, 100, 1000},
      {"up to INT_MAX as is", INT_MAX - 10, 10, 0x7FFFFFFFu, INT_MAX, INT_MAX},
      {"end over 2 GiB", 0x40000000, 0, 0xC0000000u, 0x20000000, 0x60000000},
      {"offset past 2 GiB (wrapped)", static_cast<int32_t>(0x80000000u), 0x10000, 0xC0000000u, 0x40008000,
       0x60000000},
      {"sum past 4 GiB", static_cast<int32_t>(0xFFFFFFF0u), 0x20, 0xFFFFFFFFu, 0x40000004, 0x3FFFFFFF},
  };
  for (const auto& c : cases) {
    // Starts at -1, a value no case expects, so an output that is not written shows up as a
    // failure.
    int received = -1, total = -1;
    ProgressCounts(c.offset, c.len, c.end, &received, &total);
    EXPECT_EQ(received, c.received) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
  }
}

TEST(DecodeUrl, NullUrlIsEmpty) { EXPECT_TRUE(DecodeUrl(nullptr).IsEmpty()); }

// Checks only that decoding returns and never gives more characters than it was handed, since each
// escape or byte can only shrink or keep the length.
TEST(DecodeUrl, AnyBytesGiveSomeResultAndNoFault) {
  // Every byte after every kind of escape start, in both positions.
  for (int first = 1; first < 256; ++first) {
    // A second byte of 0 ends the text after two characters, so the escape is cut short. The
    // others are digits, a non-digit, a new % and bytes that are not valid UTF-8 alone.
    for (int second : {0, int('0'), int('F'), int('g'), int('%'), 0x80, 0xFF}) {
      char url[] = {'%', static_cast<char>(first), static_cast<char>(second), '%', 0};
      CString decoded = DecodeUrl(url);
      EXPECT_LE(decoded.GetLength(), 4);
    }
  }
  // A fixed start value gives the same 2000 texts on every run.
  unsigned seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    char url[64];
    // Lengths run from 1 to 62, so the closing zero always fits into the 64 bytes.
    int length = 1 + (seed % 62);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Uses the upper bits, as the low bits of such a generator repeat after short periods. The +
      // 1 keeps zero, which would end the text, out of it.
      url[i] = static_cast<char>((seed >> 16) % 255 + 1);
    }
    url[length] = 0;
    CString decoded = DecodeUrl(url);
    EXPECT_LE(decoded.GetLength(), length);
  }
}

// The closing zero is counted in the length: "a%41" gives the bytes a, A and 0, so 3. The
// comparison names that length, because a plain C string comparison would stop before the zero and
// miss it. A null URL returns 0 and leaves the output as it was.
TEST(PercentDecode, AppendsOneZeroByte) {
  CQZ_ByteText out;
  ASSERT_EQ(PercentDecode("a%41", out), 1);
  ASSERT_EQ(out.GetLength(), 3);
  EXPECT_EQ(std::string(out.GetString(), 3), std::string("aA\0", 3));

  CQZ_ByteText untouched("keep", -1);
  EXPECT_EQ(PercentDecode(nullptr, untouched), 0);
  EXPECT_STREQ(untouched.GetString(), "keep");
}

// --- protected names --------------------------------------------------------

TEST(NewProtectedName, GivesTheBaseNameTheProtectedExtension) {
  struct Case {
    const char* file;
    const wchar_t* expected;
  } cases[] = {
      {"C:\\cache\\doc.pdf", L"doc.ppdf"},
      {"C:\\cache\\doc.ppdf", L""},       // already right: used in place
      {"C:\\cache\\doc.PPDF", L"doc.ppdf"},  // the test is case-sensitive
      {"C:\\cache\\noext", L"noext.ppdf"},
      {"doc.tmp.pdf", L"doc.tmp.ppdf"},
      {"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(NewProtectedName(c.file, ".ppdf")), c.expected) << c.file;
  EXPECT_TRUE(NewProtectedName(nullptr, ".ppdf").IsEmpty());
}

// A folder name of 300 characters is over the Windows limits of 255 for one name and 260 for a
// plain path. The answer has to be empty, not a name cut short.
TEST(NewProtectedName, UnsplittablePathGivesNothing) {
  std::string longDir = "C:\\" + std::string(300, 'd') + "\\doc.pdf";
  EXPECT_TRUE(NewProtectedName(longDir.c_str(), ".ppdf").IsEmpty());
}

// --- the application object -------------------------------------------------

TEST(CMFCAppApp, StartUpNamesTheLogButAsksTheShellOnlyWhenAsked) {
  CMFCAppApp app;
  // InitInstance() has to run before the log's name and location are read below.
  EXPECT_TRUE(app.InitInstance());
  EXPECT_STREQ(DiagLog_FileName(), L"CalvaneCtrlLog.txt");
  std::wstring location = DiagLog_Location();
  wchar_t desktop[MAX_PATH] = {};
  // The expected path comes from the same kind of shell lookup, so the test also holds where the
  // desktop folder was moved. FALSE asks the shell not to create the folder.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE));
  EXPECT_EQ(location, std::wstring(desktop) + L"\\CalvaneCtrlLog.txt");
}

// --- temporary folders ------------------------------------------------------

std::wstring TempDir() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

// Hides the Windows function of the same name, which is why the call inside needs the leading
// "::". The ASSERT leaves only this helper; the calling test goes on.
void WriteFile(const std::wstring& path, const char* text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written;
  ::WriteFile(f, text, lstrlenA(text), &written, nullptr);
  CloseHandle(f);
}

// True for files and folders alike. Whatever keeps the attributes from being read counts as "not
// there".
bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Callers append file names directly, so the path must end in a backslash. The Q7V prefix right
// behind the temporary path is what plugintest::CountTempFolders(L"Q7V") is given in the random
// test.
TEST(MakeTempFolder, MakesAFreshQ7VFolder) {
  std::wstring first = Str(MakeTempFolder());
  std::wstring second = Str(MakeTempFolder());
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.back(), L'\\');
  std::wstring temp = TempDir();
  EXPECT_EQ(first.compare(0, temp.size(), temp), 0) << first;
  EXPECT_EQ(first.compare(temp.size(), 3, L"Q7V"), 0) << first;
  DWORD attributes = GetFileAttributesW(first.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  RemoveDirectoryW(first.c_str());
  RemoveDirectoryW(second.c_str());
}

// Windows refuses to delete a read-only file and to remove a folder that is not empty, so the
// attribute must be cleared and the contents removed first. One read-only file lies in the root
// and one in a subfolder, to show that both levels are handled.
TEST(DeleteFolderTree, RemovesReadOnlyFilesAndSubfolders) {
  std::wstring root = Str(MakeTempFolder());
  ASSERT_FALSE(root.empty());
  WriteFile(root + L"doc.ppdf", "%PDF");
  SetFileAttributesW((root + L"doc.ppdf").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW((root + L"sub").c_str(), nullptr);
  WriteFile(root + L"sub\\inner.txt", "x");
  SetFileAttributesW((root + L"sub\\inner.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  DeleteFolderTree(CString(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

// The link points to a second folder outside the tree. Entering it would delete files that do not
// belong to the temporary folder, so the link itself has to go while its target keeps
// precious.txt.
TEST(DeleteFolderTree, RemovesLinksWithoutEnteringThem) {
  std::wstring root = Str(MakeTempFolder());
  std::wstring outside = Str(MakeTempFolder());
  ASSERT_FALSE(root.empty());
  ASSERT_FALSE(outside.empty());
  WriteFile(outside + L"precious.txt", "keep me");

  std::wstring link = root + L"link";
  // Drops the closing backslash, so that the link's target is the plain folder name.
  std::wstring target = outside.substr(0, outside.size() - 1);
  // Making a symbolic link can need a privilege the test user lacks. Both folders are then removed
  // before the skip, because GTEST_SKIP leaves the test at once.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    DeleteFolderTree(CString(root.c_str()));
    DeleteFolderTree(CString(outside.c_str()));
    GTEST_SKIP() << "no directory links here (error " << GetLastError() << ")";
  }
  DeleteFolderTree(CString(root.c_str()));
  EXPECT_FALSE(Exists(root));
  EXPECT_TRUE(Exists(outside + L"precious.txt"));
  DeleteFolderTree(CString(outside.c_str()));
}

// --- the browser table and its wrappers --------------------------------------

int g_notifyCalls = 0;
// The counters show whether a wrapper really reached the table's function or answered by itself.
int g_writeCalls = 0;
NPError RecordGetURLNotify(NPP, const char*, const char*, void*) {
  ++g_notifyCalls;
  return NPERR_NO_ERROR;
}
int32_t RecordWrite(NPP, NPStream*, int32_t len, void*) {
  ++g_writeCalls;
  return len;
}
// Any non-null function will do here: the test only checks that this entry is not carried over.
void* NotJava() { return reinterpret_cast<void*>(1); }

// The size is only what the table claims, not its real size, so a test can offer 175 where 176 is
// needed. Entries not set here stay null.
NPNetscapeFuncs TableOf(uint16_t size, uint16_t version) {
  NPNetscapeFuncs table = {};
  table.size = size;
  table.version = version;
  table.geturlnotify = RecordGetURLNotify;
  table.write = RecordWrite;
  table.getJavaEnv = NotJava;
  return table;
}

// The high byte of the version is the major number: 0x0100 is refused as major 1, while 0x000D and
// 0x001B are minor 13 and 27. The size must be at least 176, and with both wrong the version error
// wins.
TEST(NpInitialize, ChecksTheTableInOrderAndCopiesIt) {
  struct Case {
    uint16_t size;
    uint16_t version;
    NPError expected;
  } cases[] = {
      {176, 0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {175, 0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR},  // version before size
      {175, 0x000D, NPERR_INVALID_FUNCTABLE_ERROR},
      {0, 0x001B, NPERR_INVALID_FUNCTABLE_ERROR},
  };
  // Clears what an earlier test may have left, as the loop expects a size of 0 after each refusal.
  g_browserFuncs = NPNetscapeFuncs();
  for (const Case& c : cases) {
    NPNetscapeFuncs table = TableOf(c.size, c.version);
    EXPECT_EQ(NP_Initialize(&table), c.expected) << c.size << " " << c.version;
    EXPECT_EQ(g_browserFuncs.size, 0) << "a refused table leaves no copy";
  }
  EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

  NPNetscapeFuncs table = TableOf(176, 0x000D);
  ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  EXPECT_EQ(g_browserFuncs.size, 176);
  EXPECT_EQ(g_browserFuncs.version, 0x000D);
  EXPECT_EQ(g_browserFuncs.write, &RecordWrite);
  // The Java entries stay null in the copy, although the offered table has a non-null getJavaEnv.
  EXPECT_EQ(g_browserFuncs.getJavaEnv, nullptr);
  EXPECT_EQ(g_browserFuncs.getJavaPeer, nullptr);
}

// The wrappers go by the minor version: NPN_Write needs 8 and NPN_GetURLNotify needs 9. Below that
// they return -1 or the version error without calling into the table.
TEST(BrowserWrappers, OlderBrowsersGetTheFallback) {
  NPNetscapeFuncs table = TableOf(176, 8);
  ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  g_notifyCalls = g_writeCalls = 0;
  EXPECT_EQ(NPN_GetURLNotify(nullptr, "u", nullptr, nullptr),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(g_notifyCalls, 0);
  EXPECT_EQ(NPN_Write(nullptr, nullptr, 5, nullptr), 5);
  EXPECT_EQ(g_writeCalls, 1);

  table = TableOf(176, 7);
  // NP_Initialize copies the table, so a changed local table has no effect on the wrappers until
  // it is handed over again.
  ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  EXPECT_EQ(NPN_Write(nullptr, nullptr, 5, nullptr), -1);
  // Still 1 from the call with version 8, so the refused write did not reach the browser's
  // function.
  EXPECT_EQ(g_writeCalls, 1);

  table = TableOf(176, 9);
  ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  EXPECT_EQ(NPN_GetURLNotify(nullptr, "u", nullptr, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(g_notifyCalls, 1);
}

// Version 27 is 0x001B, so the high byte gives major 0 and the low byte minor 27. The plug-in
// reports 0.13 for itself.
TEST(BrowserWrappers, VersionReportsBothSides) {
  NPNetscapeFuncs table = TableOf(176, 27);
  ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  int pluginMajor = -1, pluginMinor = -1, browserMajor = -1, browserMinor = -1;
  NPN_Version(&pluginMajor, &pluginMinor, &browserMajor, &browserMinor);
  EXPECT_EQ(pluginMajor, 0);
  EXPECT_EQ(pluginMinor, 13);
  EXPECT_EQ(browserMajor, 0);
  EXPECT_EQ(browserMinor, 27);
}

// --- window procedures of two plug-in windows --------------------------------

int g_procACalls = 0, g_procBCalls = 0;
// The comma counts the call and returns 0xA. DefWindowProcW would answer 0 to this private
// message, so the value proves which procedure handled it; ProcB does the same with 0xB.
LRESULT CALLBACK ProcA(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 7) return ++g_procACalls, 0xA;
  return DefWindowProcW(h, m, w, l);
}
LRESULT CALLBACK ProcB(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 7) return ++g_procBCalls, 0xB;
  return DefWindowProcW(h, m, w, l);
}

// When a second test uses the same class name, RegisterClassW fails and its result is ignored; the
// class registered first, with the same procedure, still serves.
HWND MakeWindow(const wchar_t* cls, WNDPROC proc) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = cls;
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Both instances share one static procedure, so each must find the former procedure of its own
// window. With one common slot, the message to window a would end in ProcB and return 0xB.
TEST(SubclassedWindowProc, EachWindowKeepsItsOwnPreviousProcedure) {
  HWND a = MakeWindow(L"PluginTestA", ProcA);
  HWND b = MakeWindow(L"PluginTestB", ProcB);
  NPP_t nppA = {}, nppB = {};
  nsPluginInstance first(&nppA), second(&nppB);
  NPWindow wa = {}, wb = {};
  wa.window = a;
  wb.window = b;
  ASSERT_TRUE(first.AttachWindow(&wa));
  ASSERT_TRUE(second.AttachWindow(&wb));
  EXPECT_EQ(GetWindowLongPtrW(a, GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(&nsPluginInstance::SubclassedWindowProc));
  EXPECT_TRUE(GetWindowLongW(a, GWL_STYLE) & WS_CLIPCHILDREN);

  EXPECT_EQ(SendMessageW(a, WM_USER + 7, 0, 0), 0xA);
  EXPECT_EQ(SendMessageW(b, WM_USER + 7, 0, 0), 0xB);
  EXPECT_EQ(g_procACalls, 1);
  EXPECT_EQ(g_procBCalls, 1);

  // Detaching must put back exactly the procedure found at the attach, or the window would keep
  // calling into an instance that is gone.
  first.DetachWindow();
  second.DetachWindow();
  EXPECT_EQ(GetWindowLongPtrW(a, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ProcA));
  EXPECT_EQ(GetWindowLongPtrW(b, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ProcB));
  DestroyWindow(a);
  DestroyWindow(b);
}

// At the second attach the window already has SubclassedWindowProc. Were that taken as the
// procedure to pass messages on to, it would call itself without end. One message must reach ProcA
// once.
TEST(SubclassedWindowProc, SecondInstanceOnOneWindowDoesNotLoop) {
  HWND a = MakeWindow(L"PluginTestA", ProcA);
  NPP_t npp1 = {}, npp2 = {};
  nsPluginInstance first(&npp1), second(&npp2);
  NPWindow w = {};
  w.window = a;
  ASSERT_TRUE(first.AttachWindow(&w));
  ASSERT_TRUE(second.AttachWindow(&w));
  // The counter is shared with the test above, which leaves it at 1.
  g_procACalls = 0;
  EXPECT_EQ(SendMessageW(a, WM_USER + 7, 0, 0), 0xA);
  EXPECT_EQ(g_procACalls, 1);
  // Detached in the reverse order of attaching; the original procedure must be back only after
  // both are gone.
  second.DetachWindow();
  first.DetachWindow();
  EXPECT_EQ(GetWindowLongPtrW(a, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ProcA));
  DestroyWindow(a);
}

// A null record and a record with a null handle are separate cases; both leave the instance
// unattached.
TEST(AttachWindow, RefusesMissingWindows) {
  NPP_t npp = {};
  nsPluginInstance instance(&npp);
  NPWindow none = {};
  EXPECT_FALSE(instance.AttachWindow(nullptr));
  EXPECT_FALSE(instance.AttachWindow(&none));
  EXPECT_FALSE(instance.IsAttached());
}

// The window lives on a second thread. That thread signals once the window exists, then waits
// until the checks are over and destroys it itself, because DestroyWindow works only on the thread
// that created the window.
TEST(AttachWindow, RefusesAWindowOfAnotherThread) {
  HWND foreign = nullptr;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    foreign = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(done, 10000);
    DestroyWindow(foreign);
  });
  WaitForSingleObject(made, 10000);
  ASSERT_NE(foreign, nullptr);
  LONG_PTR proc = GetWindowLongPtrW(foreign, GWLP_WNDPROC);
  NPP_t npp = {};
  nsPluginInstance instance(&npp);
  NPWindow w = {};
  w.window = foreign;
  EXPECT_FALSE(instance.AttachWindow(&w));
  // A refusal must also leave no trace: the window still has the procedure it had before.
  EXPECT_EQ(GetWindowLongPtrW(foreign, GWLP_WNDPROC), proc);
  SetEvent(done);
  owner.join();
  CloseHandle(made);
  CloseHandle(done);
}

// --- the class library's temporary wrappers --------------------------------------

bool NoTemporaries() {
  AFX_THREAD_STATE* state = AfxGetThreadState();
  return state->m_temporaryWindows.empty() && state->m_temporaryDCs.empty() &&
         state->m_temporaryGdiObjects.empty();
}

TEST(TemporaryWrappers, GoWhenEachCallEndsAndAtIdleTime) {
  // Frees what earlier tests left on this thread, so that only this test's calls are measured.
  AfxDeleteTempMaps();
  NPPluginFuncs f = {};
  // The size is filled in before the call, as NPAPI expects, so that the plug-in can tell how
  // large the caller's table is.
  f.size = sizeof(f);
  ASSERT_EQ(NP_GetEntryPoints(&f), NPERR_NO_ERROR);
  HWND top = CreateWindowExW(0, L"STATIC", L"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             500, 400, nullptr, nullptr, nullptr, nullptr);
  HWND plugin = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 480, 360, top,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(plugin, nullptr);
  NPP_t npp = {};
  ASSERT_EQ(f.newp(const_cast<char*>("application/pdf"), &npp, NP_EMBED, 0, nullptr, nullptr,
                   nullptr),
            NPERR_NO_ERROR);
  NPWindow window = {};
  window.window = plugin;
  ASSERT_EQ(f.setwindow(&npp, &window), NPERR_NO_ERROR);

  NPStream stream = {};
  stream.url = "http://example.test/doc.pdf";
  stream.end = 1000;
  uint16_t stype = 0;
  ASSERT_EQ(f.newstream(&npp, const_cast<char*>("application/pdf"), &stream, 0, &stype),
            NPERR_NO_ERROR);
  EXPECT_TRUE(NoTemporaries()) << "the container's parent window object is its own";

  char block[400] = {};
  // The two writes bring 800 of the announced 1000 bytes, so the stream is still unfinished during
  // the repaints.
  for (int32_t offset : {0, 400}) {
    EXPECT_EQ(f.write(&npp, &stream, offset, 400, block), 400);
    EXPECT_TRUE(NoTemporaries()) << "after the write at " << offset;
    // The progress bar repaints from the browser's loop, outside any call.
    RedrawWindow(plugin, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  // Makes sure there is something to free; otherwise the wait on the next line would succeed at
  // once and prove nothing.
  EXPECT_FALSE(NoTemporaries()) << "the repaint made temporaries";
  EXPECT_TRUE(qztest::PumpUntil(NoTemporaries, 5000)) << "freed at the frame's idle time";

  // Repaints again so that destroy meets fresh temporaries and has to free them itself, with no
  // idle time in between.
  RedrawWindow(plugin, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ASSERT_EQ(f.destroy(&npp, nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(NoTemporaries());
  // Takes the plug-in window with it, as that is its child.
  DestroyWindow(top);
}

}  // namespace
