// Seeded random call sequences through the module's exports, as a browser
// (or a hostile page) might make them: odd MIME types, window records,
// URLs, stream records, write lengths and file names, destroys in any
// order, the plug-in window subclassed again or destroyed first. Mostly
// without a document server (its class is not registered), every 50th
// sequence with the stand-in server.
//
// After every sequence: no message box was opened, no temporary folder and
// no window is left, and the plug-in window's messages still reach the
// browser. The seed is fixed (PLUGIN_RANDOM_SEED overrides it) and printed
// with the failing sequence and its calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BrowserPage.h"
#include "PluginTestSupport.h"

namespace {

// The draws also depend on the plug-in's state: Call() asks for no MIME type when an instance is
// already there. A seed therefore gives the same calls only as long as the plug-in answers the
// same way.
const uint32_t kDefaultSeed = 20261227;
const int kSequences = 1000;
const int kMaxCallsPerSequence = 16;
// The check is index % 50 == 49, so sequences 49, 99 and so on up to 999 run with the server, 20
// of the 1000.
const int kServerEvery = 50;

const wchar_t kSettingsKey[] = L"Software\\Velto Software\\Velto PDF Editor\\BrowserPlugin";
const wchar_t kServerValue[] = L"DocumentServerClsid";
const wchar_t kUnregisteredClass[] = L"{5D1B0C4E-7A39-4F0B-9C55-0E1D2C3B4A59}";
const wchar_t* const kFileNames[] = {L"doc.pdf", L"caps.PPDF", L"ready.ppdf"};

// An empty variable counts as unset. strtoul reads the leading digits only, so "12ab" gives 12,
// and a text without digits gives 0, not the default.
uint32_t Seed() {
  const char* text = std::getenv("PLUGIN_RANDOM_SEED");
  return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// Switches the document server setting between the configured server and a
// class nobody registered; the configured value comes back at the end.
class ServerSetting {
 public:
  ServerSetting() {
    // Opens the key or creates it, in the 64-bit registry view whatever the bitness of the test.
    RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    wchar_t buffer[128] = {};
    // One wchar_t is held back and the buffer starts zeroed, so the text ends in a zero even if
    // the stored value has none.
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    // Only a value of type REG_SZ counts as configured. Without one, the destructor deletes
    // whatever Use() wrote, and Use(true) falls back to the unregistered class.
    had_ = RegQueryValueExW(key_, kServerValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                            &bytes) == ERROR_SUCCESS &&
           type == REG_SZ;
    if (had_) configured_ = buffer;
  }
  ~ServerSetting() {
    if (had_) {
      Write(configured_.c_str());
    } else {
      RegDeleteValueW(key_, kServerValue);
    }
    RegCloseKey(key_);
  }
  void Use(bool server) {
    if (server && had_) {
      Write(configured_.c_str());
    } else {
      Write(kUnregisteredClass);
    }
  }

 private:
  // The size is in bytes and includes the closing zero: the 38 characters of kUnregisteredClass
  // give (38 + 1) * 2 = 78.
  void Write(const wchar_t* value) {
    RegSetValueExW(key_, kServerValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t)));
  }
  HKEY key_ = nullptr;
  bool had_ = false;
  std::wstring configured_;
};

// EnumThreadWindows lists only windows that are not children, so the children are counted from
// inside its callback. EnumChildWindows goes down through all levels by itself: a top window with
// a child that has its own child gives 3. Both callbacks return TRUE, as FALSE would end the
// enumeration early.
int CountThreadWindows() {
  int count = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* n = reinterpret_cast<int*>(param);
        ++*n;
        EnumChildWindows(
            hwnd,
            [](HWND, LPARAM p) -> BOOL {
              ++*reinterpret_cast<int*>(p);
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// A failure is not reported; the name then stands for a missing file, which is one of the inputs
// FileName() makes anyway. CREATE_ALWAYS replaces a file left by a run that broke off.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Converts to the ANSI code page, since the plug-in takes file names as char text. The first call
// counts the closing zero: "doc" gives n = 4 and a string of 3, and the second call puts its
// fourth byte on the string's own terminator. Empty text gives n = 1 and needs no second call.
std::string ToLocal(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

// One sequence of calls on a fresh browser page of the loaded module.
class Sequence {
 public:
  // The browser, the generator and the file list are kept by reference and must outlive the
  // sequence. The list must not be empty, because FileName() draws an index below its size.
  Sequence(StandinBrowser& browser, std::mt19937& random, const std::vector<std::string>& files)
      : browser_(browser), f_(browser.PluginFuncs()), random_(random), files_(files) {}

  // Runs the calls; false when a gate answered outside what it may answer.
  // A page start is the browser's usual beginning: an instance attached to
  // its window with a stream under way.
  bool Run(int calls, bool pageStart) {
    // Gives a width of 400 to 699 and a height of 300 to 499.
    if (!browser_.CreateWindows(400 + Pick(300), 300 + Pick(200))) return Fail("no windows");
    if (pageStart) {
      log_ += " PageStart";
      if (browser_.New("application/pdf") != NPERR_NO_ERROR ||
          browser_.SetWindow() != NPERR_NO_ERROR)
        return Fail("page start");
      type_ = Pick(2) ? "application/pdf" : "application/vnd.ppdf";
      url_ = Url();
      stream_ = NPStream();
      stream_.url = url_.c_str();
      stream_.end = 1000;
      uint16_t stype = 0;
      if (f_.newstream(Npp(), &type_[0], &stream_, 0, &stype) != NPERR_NO_ERROR)
        return Fail("page start stream");
    }
    // Posted messages are handled after each call, as they would be in a browser's loop, so work
    // the plug-in put off meets the next call. A failed call returns without End(); the test stops
    // at that sequence.
    for (int i = 0; i < calls; ++i) {
      if (!Call()) return false;
      qztest::PumpPending();
    }
    return End();
  }

  const std::string& Log() const { return log_; }

 private:
  // Gives 0 to n - 1, for example 1 for a draw of 10 and n = 3. n must be above 0.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  // Puts the reason into the log, which the test prints, and returns false so that callers can
  // return the result directly.
  bool Fail(const std::string& what) {
    log_ += " !" + what;
    return false;
  }
  bool Expect(bool ok, const char* what) { return ok || Fail(what); }
  NPP Npp() { return browser_.Instance(); }
  // A non-null pdata is taken as a sign that the NPP has an instance; Call() uses it to decide
  // whether New may run.
  bool Alive() { return Npp()->pdata != nullptr; }

  std::string MimeType() {
    static const char* known[] = {"application/pdf", "APPLICATION/VND.PPDF", "application/vnd.fdf",
                                  "application/vnd.ppdf", "text/html", ""};
    switch (Pick(4)) {
      case 0: {
        // The prefix has 16 characters and 200 to 599 are added, so lengths run from 216 to 615.
        // Adding 239 gives exactly 255, adding 240 goes one past it.
        std::string type = "application/pdf;";
        type.append(200 + Pick(400), 'x');  // around the limit of 255
        return type;
      }
      case 1: {
        std::string type;
        // Bytes from 1 to 255 in any mix. Zero is left out because it would end the C string
        // early.
        for (int n = Pick(40); n > 0; --n) type += static_cast<char>(1 + Pick(255));
        return type;
      }
      default:
        return known[Pick(6)];
    }
  }

  // Joins up to 11 parts, about a third of them single random bytes. Neighbours can form new
  // escapes: "%2" followed by "a" reads as "%2a", and a lone "%" can end the URL.
  std::string Url() {
    static const char* pieces[] = {"%", "%2", "%20", "%4G", "%FF", "%C3%A9", "%00", "%%",
                                   "|||", "file:///C:/x.pdf", "http://example.test/", "a"};
    std::string url;
    for (int n = Pick(12); n > 0; --n) {
      if (Pick(3) == 0)
        url += static_cast<char>(1 + Pick(255));
      else
        url += pieces[Pick(12)];
    }
    return url;
  }

  // Three of ten draws give a file that the test tried to create. The others are reserved device
  // names, with and without an extension, a missing path, a name beyond the 260 characters of
  // MAX_PATH, bytes outside ASCII and an empty name.
  std::string FileName() {
    switch (Pick(10)) {
      case 0: return "AUX.pdf";
      case 1: return "C:\\docs\\COM1.pdf";
      case 2: return "CON";
      case 3: return "C:\\no\\such\\file.pdf";
      case 4: return std::string(300, 'n') + ".pdf";
      case 5: return "C:\\x\\\xe9\xff.pdf";
      case 6: return "";
      default: return files_[Pick(static_cast<int>(files_.size()))];
    }
  }

  // Fills the caller's record and returns it, or returns null for a call without a record. Two of
  // the eight draws give the real plug-in window, so a good attach stays common among the odd
  // ones.
  NPWindow* WindowRecord(NPWindow* record) {
    *record = NPWindow();
    switch (Pick(8)) {
      case 0: return nullptr;
      case 1: break;  // no handle
      // The lowest bit is set so that the made-up handle is never null; null has its own case
      // above.
      case 2: record->window = reinterpret_cast<void*>(static_cast<uintptr_t>(random_()) | 1); break;
      case 3: record->window = GetDesktopWindow(); break;
      case 4: {
        // This handle was valid a moment ago but its window is gone, which a check for null alone
        // would not notice.
        HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                    nullptr);
        DestroyWindow(gone);
        record->window = gone;
        break;
      }
      case 5: {
        // Needs no clean-up here: as a child of the top window it is destroyed together with it in
        // End().
        HWND other = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                                     browser_.TopWindow(), nullptr, nullptr, nullptr);
        record->window = other;
        break;
      }
      default:
        record->window = browser_.PluginWindow();
        break;
    }
    // Sizes from 0 to 1999, unrelated to the real size of the window.
    record->width = Pick(2000);
    record->height = Pick(2000);
    return record;
  }

  // Makes one of 14 equally likely draws. SetWindow, NewStream and Write have two each. The log
  // entry is added before the plug-in is called in all cases but New, which logs before it checks
  // for an instance, so the log ends with the call that failed.
  bool Call() {
    // The answers SetWindow, NewStream and DestroyStream may give. A 3 or anything above 5 fails
    // the sequence.
    const NPError any[] = {0, 1, 2, 4, 5};
    auto isError = [&](NPError e) {
      for (NPError a : any)
        if (e == a) return true;
      return false;
    };
    switch (Pick(14)) {
      case 0: {
        log_ += " New";
        // A second New on a living instance would overwrite pdata and lose the first instance, so
        // it is skipped, though the log still shows " New".
        if (Alive()) return true;
        return Expect(browser_.New(MimeType().c_str()) == NPERR_NO_ERROR, "New");
      }
      case 1:
      case 2: {
        NPWindow record;
        NPWindow* window = WindowRecord(&record);
        // Logs the handle in decimal; 0 stands both for a null record and for a record without a
        // handle.
        log_ += " SetWindow(" + std::to_string(window ? reinterpret_cast<uintptr_t>(window->window) : 0) + ")";
        return Expect(isError(browser_.SetWindow(window)), "SetWindow result");
      }
      case 3:
      case 4: {
        type_ = MimeType();
        url_ = Url();
        // The record is reused in place, so a new stream can start at the same address with no
        // DestroyStream for the one before. Its url points into url_, which has to stay unchanged
        // until the next NewStream.
        stream_ = NPStream();
        stream_.url = Pick(8) ? url_.c_str() : nullptr;
        const uint32_t ends[] = {0, 1, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
        stream_.end = ends[Pick(5)];
        uint16_t stype = 0;
        log_ += " NewStream(" + std::to_string(type_.size()) + ")";
        NPError e = f_.newstream(Npp(), Pick(10) ? &type_[0] : nullptr, &stream_, 0,
                                 Pick(8) ? &stype : nullptr);
        return Expect(isError(e), "NewStream result");
      }
      case 5:
      case 6: {
        static char block[65536];
        int32_t offset = Pick(2) ? Pick(1 << 20) : 0;
        // Lengths run from 0 to 65536, the whole block but never past it. The offset does not
        // follow from earlier writes, so gaps, repeats and steps back occur.
        int32_t len = Pick(65537);
        log_ += " Write(" + std::to_string(offset) + "," + std::to_string(len) + ")";
        // The full length must come back even with no stream or no instance, since in NPAPI a
        // smaller count makes the browser offer the rest again and a negative one ends the stream.
        return Expect(f_.write(Npp(), Pick(8) ? &stream_ : nullptr, offset, len, block) == len,
                      "Write result");
      }
      case 7: {
        std::string name = FileName();
        log_ += " AsFile(" + name.substr(0, 40) + ")";
        f_.asfile(Npp(), Pick(8) ? &stream_ : nullptr, Pick(10) ? name.c_str() : nullptr);
        return Expect(browser_.MessageBoxes().empty(), "message box");
      }
      case 8: {
        log_ += " DestroyStream";
        // Draws one of the three NPAPI reasons, 0 to 2. The stream may never have been opened or
        // may be closed already.
        return Expect(isError(f_.destroystream(Npp(), &stream_, static_cast<NPReason>(Pick(3)))),
                      "DestroyStream result");
      }
      case 9: {
        log_ += " Misc";
        // These answers are not checked; the calls only have to return. The 64 zeroed bytes give
        // getvalue room to write and setvalue something to read.
        NPPrint print = {};
        f_.print(Npp(), Pick(2) ? &print : nullptr);
        char value[64] = {};
        f_.getvalue(Npp(), static_cast<NPPVariable>(Pick(20)), value);
        f_.setvalue(Npp(), static_cast<NPNVariable>(Pick(20)), value);
        f_.event(Npp(), nullptr);
        f_.writeready(Npp(), &stream_);
        f_.urlnotify(Npp(), url_.c_str(), 0, nullptr);
        return true;
      }
      case 10: {
        log_ += " Size";
        if (Pick(2))
          SendMessageW(browser_.PluginWindow(), WM_SIZE, 0, MAKELPARAM(Pick(800), Pick(600)));
        else
          SetWindowPos(browser_.TopWindow(), nullptr, 0, 0, 200 + Pick(600), 200 + Pick(400),
                       SWP_NOMOVE | SWP_NOZORDER);
        return true;
      }
      case 11: {
        log_ += " SubclassAgain";
        // Done at most once in a sequence, and only while the window exists, as case 12 may have
        // destroyed it.
        if (!subclassed_ && IsWindow(browser_.PluginWindow())) {
          plugintest::SubclassAgain(browser_.PluginWindow());
          subclassed_ = true;
        }
        return true;
      }
      case 12: {
        log_ += " DestroyPluginWindow";
        // Happens in one of four draws, yet the log entry is written each time, so it does not
        // prove that the window is gone.
        if (Pick(4) == 0) DestroyWindow(browser_.PluginWindow());
        return true;
      }
      default: {
        log_ += " Destroy";
        // Must succeed without an instance too: a second Destroy can follow, and End() makes one
        // more in any case.
        return Expect(f_.destroy(Npp(), nullptr) == NPERR_NO_ERROR, "Destroy result");
      }
    }
  }

  bool End() {
    log_ += " | end";
    if (f_.destroy(Npp(), nullptr) != NPERR_NO_ERROR) return Fail("Destroy result");
    // Keeps a leftover pointer from counting as a living instance in Alive().
    Npp()->pdata = nullptr;
    if (IsWindow(browser_.PluginWindow())) {
      // After the destroy, one WM_SIZE must reach the browser's own procedure exactly once. No
      // count would mean that the message was swallowed, two that it was passed on twice.
      int sizes = browser_.PluginSizeMessages();
      SendMessageW(browser_.PluginWindow(), WM_SIZE, 0, MAKELPARAM(10, 10));
      if (browser_.PluginSizeMessages() != sizes + 1) return Fail("WM_SIZE lost");
    }
    DestroyWindow(browser_.TopWindow());
    qztest::PumpPending();
    return Expect(browser_.MessageBoxes().empty(), "message box");
  }

  StandinBrowser& browser_;
  const NPPluginFuncs& f_;
  std::mt19937& random_;
  const std::vector<std::string>& files_;
  std::string log_;
  std::string type_;
  std::string url_;
  // A member rather than a local, because later Write, AsFile and DestroyStream calls hand over
  // the same record.
  NPStream stream_ = {};
  bool subclassed_ = false;
};

TEST(PluginRandomCalls, NoSequenceCrashesHangsLeaksOrShowsABox) {
  const uint32_t seed = Seed();
  std::fprintf(stderr, "plug-in random calls: seed %u, %d sequences\n", seed, kSequences);
  // Declared before the page, so it is destroyed after it and the configured value returns only
  // once the page is gone. A failed ASSERT leaves the function and still runs this destructor.
  ServerSetting setting;
  BrowserPage page;
  ASSERT_TRUE(page.Load());
  StandinBrowser& browser = page.Browser();

  // Regular files to hand over, beside the odd names.
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"PluginRandom\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::vector<std::string> files;
  for (const wchar_t* name : kFileNames) {
    WriteFileBytes(folder + name, "%PDF-1.4 random");
    files.push_back(ToLocal(folder + name));
  }

  // One plain page first: what the first instance and window of the thread
  // make once (COM's and the input method's windows) is not a leak.
  ASSERT_TRUE(browser.CreateWindows(400, 300));
  ASSERT_EQ(browser.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser.SetWindow(), NPERR_NO_ERROR);
  StandinBrowser::StreamOptions options;
  options.deliverFile = false;
  ASSERT_EQ(browser.StreamDocument({'%', 'P', 'D', 'F'}, options), NPERR_NO_ERROR);
  ASSERT_EQ(browser.Destroy(), NPERR_NO_ERROR);
  DestroyWindow(browser.TopWindow());
  qztest::PumpPending();

  // Both counts are compared with this starting point, so folders left by earlier runs do not fail
  // the test.
  const int q7vBefore = plugintest::CountTempFolders(L"Q7V");
  const int windowsBefore = CountThreadWindows();
  // One generator serves all sequences, so replaying sequence 700 means running 0 to 699 before it
  // with the same seed.
  std::mt19937 random(seed);
  for (int index = 0; index < kSequences; ++index) {
    const bool server = index % kServerEvery == kServerEvery - 1;
    setting.Use(server);
    // Printed before the sequence runs, because a crash or a hang would never reach the failure
    // message below.
    std::fprintf(stderr, "[random] sequence %d\n", index);
    Sequence sequence(browser, random, files);
    const int calls = 1 + static_cast<int>(random() % kMaxCallsPerSequence);
    // Server sequences always begin with a page start and skip the draw; about half of the others
    // get one.
    bool ok = sequence.Run(calls, server || random() % 2 == 0);
    std::string where = "seed " + std::to_string(seed) + ", sequence " + std::to_string(index) +
                        (server ? " (with server)" : "") + ":" + sequence.Log();
    ASSERT_TRUE(ok) << where;
    ASSERT_EQ(plugintest::CountTempFolders(L"Q7V"), q7vBefore)
        << "a temporary folder is left; " << where;
    ASSERT_EQ(CountThreadWindows(), windowsBefore) << "a window is left; " << where;
  }
  std::fprintf(stderr, "plug-in random calls: %zu document servers started\n",
               page.ServerProcesses().size());
  // The servers end before the files are deleted, since a file still held open could refuse
  // deletion.
  EXPECT_TRUE(page.EndServers());
  for (const wchar_t* name : kFileNames)
    DeleteFileW((folder + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
