// Shared helpers of the view tests (in-process and through the module): the
// expected places of the download display, where a child window sits in its
// parent's client area, and the threads of this process.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <ostream>
#include <set>
#include <string>

namespace viewtest {

// A view's client size and where the bar (355 x 22) and the picture
// (73 x 61) go in it; odd sizes and views narrower than 374 or lower than
// 230 pixels put the windows partly at negative coordinates.
struct LayoutCase {
  int width, height;
  int barX, barY;
  int pictureX, pictureY;
};
inline std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
  return os << c.width << "x" << c.height;
}
const LayoutCase kLayoutCases[] = {
    {640, 480, 133, 190, 284, 125},    // ordinary page
    {1001, 777, 313, 338, 464, 273},   // odd sizes: halves rounded down
    {374, 230, 0, 65, 151, 0},         // the smallest view that holds both
    {373, 229, -1, 64, 150, -1},       // one pixel less: both edges go negative
    {301, 201, -37, 50, 114, -15},     // narrow and low
    {100, 80, -137, -10, 14, -75},     // the bar starts above the view too
    {0, 0, -187, -50, -36, -115},      // an empty view
};
const int kBarWidth = 355, kBarHeight = 22;
const int kPictureWidth = 73, kPictureHeight = 61;

// The window's rectangle in its parent's client coordinates.
inline RECT RectInParent(HWND child) {
  RECT r = {};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline RECT Placed(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

inline ::testing::AssertionResult RectIs(const RECT& actual, const RECT& expected) {
  if (SameRect(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "is " << RectText(actual) << ", expected " << RectText(expected);
}

// The bar and the picture of a view placed as the view's size asks.
inline void ExpectLayout(HWND bar, HWND picture, const LayoutCase& c) {
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(RectIs(RectInParent(bar), Placed(c.barX, c.barY, kBarWidth, kBarHeight))) << "bar";
  EXPECT_TRUE(RectIs(RectInParent(picture), Placed(c.pictureX, c.pictureY, kPictureWidth, kPictureHeight)))
      << "picture";
}

// The ids of the threads of this process that exist now.
inline std::set<DWORD> ProcessThreads() {
  std::set<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}

// Threads that run now and did not run at `before`.
inline std::set<DWORD> NewThreads(const std::set<DWORD>& before) {
  std::set<DWORD> added;
  for (DWORD id : ProcessThreads())
    if (!before.count(id)) added.insert(id);
  return added;
}

// A handle on each thread, so that their end can be seen later.
class ThreadWatch {
 public:
  explicit ThreadWatch(const std::set<DWORD>& ids) {
    for (DWORD id : ids)
      if (HANDLE h = OpenThread(SYNCHRONIZE, FALSE, id)) handles_.insert(h);
  }
  ~ThreadWatch() {
    for (HANDLE h : handles_) CloseHandle(h);
  }
  ThreadWatch(const ThreadWatch&) = delete;
  ThreadWatch& operator=(const ThreadWatch&) = delete;

  size_t Count() const { return handles_.size(); }
  // How many of the watched threads are still running.
  int Running() const {
    int running = 0;
    for (HANDLE h : handles_) running += WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    return running;
  }

 private:
  std::set<HANDLE> handles_;
};

}  // namespace viewtest
