// The download display through the plug-in module: the stand-in browser
// streams a document in blocks, and the view in the module's container shows
// the bar with the picture from the module's own resource while the blocks
// arrive, centred in the plug-in window, and ends both at the hand-over,
// before the stand-in document server shows the document in the view.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BrowserPage.h"
#include "ViewTestSupport.h"
#include "docserver_control.h"

using namespace viewtest;

namespace {

const int kBlock = 10000;

// A document of four blocks.
std::vector<char> Document() {
  std::vector<char> bytes(4 * kBlock, 'x');
  std::memcpy(bytes.data(), "%PDF-1.4\n", 9);
  return bytes;
}

StandinBrowser::StreamOptions Blocks(const char* url = "http://example.test/docs/progress.pdf") {
  StandinBrowser::StreamOptions options;
  options.url = url;
  options.blockSize = kBlock;
  return options;
}

// The browser resizes its plug-in window; the plug-in's window procedure
// moves the container's frame with it.
void ResizePluginWindow(StandinBrowser& browser, int width, int height) {
  SetWindowPos(browser.PluginWindow(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT ClientOf(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r;
}

bool Visible(HWND window) { return window != nullptr && IsWindowVisible(window); }

// True when something invalidates the window again within the time (the
// picture's drawing thread does after every frame); no message is
// dispatched meanwhile, so no paint takes the invalid area away.
bool InvalidatedWithin(HWND window, DWORD timeoutMs) {
  ValidateRect(window, nullptr);
  const DWORD start = GetTickCount();
  while (!GetUpdateRect(window, nullptr, FALSE)) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0);
  }
  return true;
}

TEST(ProgressThroughTheModule, OnlyStreamsOfKnownLengthFromTheNetworkShowTheDisplay) {
  struct Case {
    const char* name;
    const char* url;
    bool announceLength;
    bool display;
  };
  const Case cases[] = {
      {"http, length known", "http://example.test/docs/a.pdf", true, true},
      {"https, length known", "https://example.test/docs/b.pdf", true, true},
      {"file URL", "file:///C:/docs/local.pdf", true, false},
      {"length unknown", "http://example.test/docs/c.pdf", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserPage page;
    ASSERT_TRUE(page.Open());
    StandinBrowser::StreamOptions options = Blocks(c.url);
    options.announceLength = c.announceLength;
    int blocks = 0, shown = 0, absent = 0;
    options.afterBlock = [&](int32_t) {
      ++blocks;
      shown += Visible(page.ProgressBar()) && Visible(page.Picture());
      absent += page.ProgressBar() == nullptr && page.Picture() == nullptr;
    };
    ASSERT_EQ(NPERR_NO_ERROR, page.Browser().StreamDocument(Document(), options));
    ASSERT_EQ(4, blocks);
    EXPECT_EQ(c.display ? 4 : 0, shown);
    EXPECT_EQ(c.display ? 0 : 4, absent);
    ASSERT_TRUE(page.WaitForServer("* >IOleInPlaceSite::OnUIActivate *"));
    if (c.display) {
      ASSERT_NE(page.ProgressBar(), nullptr);
      ASSERT_NE(page.Picture(), nullptr);
      EXPECT_FALSE(IsWindowVisible(page.ProgressBar()));
      EXPECT_FALSE(IsWindowVisible(page.Picture()));
    } else {
      EXPECT_EQ(page.ProgressBar(), nullptr);
      EXPECT_EQ(page.Picture(), nullptr);
    }
    EXPECT_TRUE(page.EndServers());
  }
}

TEST(ProgressThroughTheModule, DisplayIsCentredInThePluginWindowAndFollowsItsSize) {
  BrowserPage page;
  ASSERT_TRUE(page.Open());
  StandinBrowser& browser = page.Browser();
  // The container made for the stream takes the plug-in window's size.
  const LayoutCase& first = kLayoutCases[0];
  ResizePluginWindow(browser, first.width, first.height);

  StandinBrowser::StreamOptions options = Blocks();
  bool checked = false;
  options.afterBlock = [&](int32_t) {
    if (checked) return;
    checked = true;
    SCOPED_TRACE("first report");
    ASSERT_TRUE(RectIs(ClientOf(page.View()), RECT{0, 0, first.width, first.height}));
    ExpectLayout(page.ProgressBar(), page.Picture(), first);
    for (const LayoutCase& c : kLayoutCases) {
      SCOPED_TRACE(testing::Message() << "plug-in window resized to " << c);
      ResizePluginWindow(browser, c.width, c.height);
      ASSERT_TRUE(RectIs(ClientOf(page.View()), RECT{0, 0, c.width, c.height}));
      ExpectLayout(page.ProgressBar(), page.Picture(), c);
      EXPECT_TRUE(IsWindowVisible(page.ProgressBar()));
    }
    ResizePluginWindow(browser, first.width, first.height);
  };
  ASSERT_EQ(NPERR_NO_ERROR, browser.StreamDocument(Document(), options));
  EXPECT_TRUE(checked);
  ASSERT_TRUE(page.WaitForServer("* >IOleInPlaceSite::OnUIActivate *"));
  EXPECT_TRUE(page.EndServers());
}

TEST(ProgressThroughTheModule, HandOverHidesTheBarAndStopsThePicture) {
  BrowserPage page;
  ASSERT_TRUE(page.Open());
  StandinBrowser& browser = page.Browser();

  const std::set<DWORD> threadsBefore = ProcessThreads();
  std::unique_ptr<ThreadWatch> pictureThread;
  StandinBrowser::StreamOptions options = Blocks();
  options.afterBlock = [&](int32_t delivered) {
    if (pictureThread) {
      EXPECT_EQ(1, pictureThread->Running()) << delivered << " bytes";
      return;
    }
    // The first report starts the picture's drawing thread, which plays
    // the module's picture.
    pictureThread.reset(new ThreadWatch(NewThreads(threadsBefore)));
    EXPECT_EQ(1u, pictureThread->Count());
    EXPECT_EQ(1, pictureThread->Running());
    ASSERT_TRUE(Visible(page.Picture()));
    EXPECT_TRUE(InvalidatedWithin(page.Picture(), 3000)) << "the picture plays";
  };
  ASSERT_EQ(NPERR_NO_ERROR, browser.StreamDocument(Document(), options));
  ASSERT_NE(pictureThread, nullptr);
  // The hand-over happened within the stream's end: the display is gone.
  EXPECT_EQ(0, pictureThread->Running()) << "the picture's thread has ended";
  ASSERT_NE(page.ProgressBar(), nullptr);
  ASSERT_NE(page.Picture(), nullptr);
  EXPECT_FALSE(IsWindowVisible(page.ProgressBar()));
  EXPECT_FALSE(IsWindowVisible(page.Picture()));

  // The document then shows in the view, the display stays hidden.
  ASSERT_TRUE(page.WaitForServer("* >IOleInPlaceSite::OnUIActivate *"));
  EXPECT_NE(page.ServerWindow(), nullptr);
  EXPECT_FALSE(IsWindowVisible(page.ProgressBar()));
  EXPECT_FALSE(IsWindowVisible(page.Picture()));
  EXPECT_TRUE(page.EndServers());
}

}  // namespace
