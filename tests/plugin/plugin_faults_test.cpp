// Faults found by random calls through the module's exports, each driven
// through the real module by the stand-in browser: windows subclassed again
// by the browser, device names as cache files, very long MIME types, and
// streams for instances without a usable window.
//
// The tests run in this order on purpose: the one where our procedure must
// stay in a window's chain pins the module for the rest of the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BrowserPage.h"
#include "PluginTestSupport.h"

namespace {

using plugintest::BrowserSubclassCalls;
using plugintest::CountTempFolders;
using plugintest::SubclassAgain;
using plugintest::WindowProcOf;

const wchar_t kModuleName[] = L"npveltopdf.dll";

std::vector<char> Bytes(const char* text) { return std::vector<char>(text, text + lstrlenA(text)); }

class PluginFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(page_.Load()); }

  // A stream that builds the container but hands over no file.
  void StreamWithoutFile() {
    StandinBrowser::StreamOptions options;
    options.deliverFile = false;
    ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF-1.4 partial"), options), NPERR_NO_ERROR);
    ASSERT_EQ(page_.FrameCount(), 1);
  }

  // A WM_SIZE sent to the plug-in window reaches the browser's procedure.
  void ExpectSizeReachesTheBrowser(const char* when) {
    int sizes = browser_.PluginSizeMessages();
    int calls = BrowserSubclassCalls();
    SendMessageW(browser_.PluginWindow(), WM_SIZE, 0, MAKELPARAM(320, 240));
    EXPECT_EQ(browser_.PluginSizeMessages(), sizes + 1) << when;
    EXPECT_GT(BrowserSubclassCalls(), calls) << when;
  }

  BrowserPage page_;
  StandinBrowser& browser_ = page_.Browser();
};

// --- the browser subclasses its plug-in window again ----------------------------

TEST_F(PluginFaults, OurProcedureAboveTheBrowsersIsRemovedAndTheModuleUnloads) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  HWND plugin = browser_.PluginWindow();
  SubclassAgain(plugin);
  WNDPROC browsers = WindowProcOf(plugin);
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  EXPECT_NE(WindowProcOf(plugin), browsers);
  StreamWithoutFile();

  ASSERT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(WindowProcOf(plugin), browsers);
  EXPECT_EQ(GetWindowLongPtrW(plugin, GWLP_USERDATA), 0);
  ExpectSizeReachesTheBrowser("after destroy");

  ASSERT_EQ(browser_.Shutdown(), NPERR_NO_ERROR);
  browser_.Unload();
  EXPECT_EQ(GetModuleHandleW(kModuleName), nullptr) << "nothing holds the module";
  ExpectSizeReachesTheBrowser("after unload");
}

TEST_F(PluginFaults, AProcedureAboveOursLeavesOursPassingMessagesOnAfterDestroyAndUnload) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  HWND plugin = browser_.PluginWindow();
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  SubclassAgain(plugin);
  StreamWithoutFile();

  ASSERT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(WindowProcOf(plugin), &plugintest::BrowserSubclassProc);
  EXPECT_EQ(GetWindowLongPtrW(plugin, GWLP_USERDATA), 0)
      << "the window no longer names the deleted instance";
  EXPECT_EQ(page_.FrameCount(), 0);
  ExpectSizeReachesTheBrowser("after destroy");

  // A new instance on the same window is served by the procedure already in
  // its chain (subclassing again would make the chain call itself).
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  StreamWithoutFile();
  SetWindowPos(browser_.TopWindow(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  RECT client, frame;
  GetClientRect(plugin, &client);
  GetWindowRect(page_.Frame(), &frame);
  MapWindowPoints(nullptr, plugin, reinterpret_cast<POINT*>(&frame), 2);
  EXPECT_EQ(frame.right, client.right);
  EXPECT_EQ(frame.bottom, client.bottom);
  ASSERT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
  EXPECT_EQ(page_.FrameCount(), 0);

  ASSERT_EQ(browser_.Shutdown(), NPERR_NO_ERROR);
  browser_.Unload();
  EXPECT_NE(GetModuleHandleW(kModuleName), nullptr)
      << "the module stays loaded while its procedure is in a chain";
  ExpectSizeReachesTheBrowser("after unload");
}

// --- cache files that are not regular disk files ----------------------------------

TEST_F(PluginFaults, DeviceNamesPipesAndFoldersAreRefusedLikeMissingFiles) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  char folder[MAX_PATH + 1];
  GetTempPathA(MAX_PATH, folder);
  const std::string names[] = {
      "AUX.pdf", "C:\\docs\\COM1.pdf", "CON", "nul.pdf", "\\\\.\\pipe\\velto-no-such-pipe",
      "\\\\?\\GLOBALROOT\\Device\\Null", folder,
  };
  const int q7vBefore = CountTempFolders(L"Q7V");
  const NPPluginFuncs& f = browser_.PluginFuncs();
  for (const char* type : {"application/pdf", "application/vnd.ppdf"}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::string(type) + " " + name);
      NPStream stream = {};
      stream.url = "http://example.test/device.pdf";
      stream.end = 100;
      uint16_t stype = 0;
      ASSERT_EQ(f.newstream(browser_.Instance(), const_cast<char*>(type), &stream, 0, &stype),
                NPERR_NO_ERROR);
      EXPECT_EQ(f.write(browser_.Instance(), &stream, 0, 50, const_cast<char*>("%PDF")), 50);
      f.asfile(browser_.Instance(), &stream, name.c_str());
      f.destroystream(browser_.Instance(), &stream, 0);
      ASSERT_NE(page_.ProgressBar(), nullptr);
      EXPECT_FALSE(IsWindowVisible(page_.ProgressBar())) << "the download is over";
    }
  }
  EXPECT_TRUE(page_.ServerProcesses().empty()) << "nothing was handed to a server";
  EXPECT_EQ(CountTempFolders(L"Q7V"), q7vBefore) << "nothing was copied";

  // A regular file is still handed over.
  StandinBrowser::StreamOptions options;
  ASSERT_EQ(browser_.StreamDocument(Bytes("%PDF-1.4 real"), options), NPERR_NO_ERROR);
  EXPECT_TRUE(page_.WaitForServer("* IPersistFile::Load *"));
}

// --- MIME types ---------------------------------------------------------------------

TEST_F(PluginFaults, AMimeTypeLongerThan255CharactersIsRefusedAndBuildsNothing) {
  ASSERT_TRUE(browser_.CreateWindows(640, 480));
  ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
  ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
  const NPPluginFuncs& f = browser_.PluginFuncs();
  auto typeOf = [](size_t length) {
    std::string type = "application/pdf;x=";
    type.append(length - type.size(), 'a');
    return type;
  };
  struct Case {
    size_t length;
    NPError result;
    int frames;  // container frames afterwards
  } cases[] = {
      {100000, NPERR_GENERIC_ERROR, 0},
      {256, NPERR_GENERIC_ERROR, 0},
      {255, NPERR_NO_ERROR, 1},
      {70000, NPERR_GENERIC_ERROR, 1},  // the container of the last good stream stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string type = typeOf(c.length);
    NPStream stream = {};
    stream.url = "http://example.test/long.pdf";
    uint16_t stype = 0;
    EXPECT_EQ(f.newstream(browser_.Instance(), &type[0], &stream, 0, &stype), c.result);
    EXPECT_EQ(page_.FrameCount(), c.frames);
  }
}

// --- no usable window: the result alone, no modal box -----------------------------

TEST_F(PluginFaults, AStreamWithoutAUsableWindowAnswersAnErrorAndShowsNoBox) {
  enum Window { kNone, kNullHandle, kDestroyed };
  for (Window window : {kNone, kNullHandle, kDestroyed}) {
    SCOPED_TRACE(window);
    ASSERT_TRUE(browser_.CreateWindows(640, 480));
    ASSERT_EQ(browser_.New("application/pdf"), NPERR_NO_ERROR);
    NPWindow empty = {};
    if (window == kNullHandle) ASSERT_EQ(browser_.SetWindow(&empty), NPERR_NO_ERROR);
    if (window == kDestroyed) {
      ASSERT_EQ(browser_.SetWindow(), NPERR_NO_ERROR);
      DestroyWindow(browser_.PluginWindow());
    }
    EXPECT_EQ(browser_.StreamDocument(Bytes("%PDF"), {}), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_TRUE(browser_.MessageBoxes().empty());
    EXPECT_EQ(browser_.Destroy(), NPERR_NO_ERROR);
    DestroyWindow(browser_.TopWindow());
  }
  EXPECT_TRUE(page_.ServerProcesses().empty());
}

}  // namespace
