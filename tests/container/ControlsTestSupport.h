// Shared helpers of the control tests: a host window, a message pump with a
// deadline, 32-bit pixel buffers and the test program's own paths.
#pragma once

#include <windows.h>

#include <classlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagePump.h"

using qztest::PumpPending;
using qztest::PumpUntil;

// OLE for the whole test program (the pictures load through it); a program
// registers it once with ::testing::AddGlobalTestEnvironment.
class OleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

// A visible top-level window at the screen's top-left that parents the controls.
class HostWindow : public CWnd {
 public:
  bool Open(int width, int height, const wchar_t* title = L"controls test") {
    LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    if (!CreateEx(0, cls, title, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, nullptr,
                  nullptr))
      return false;
    UpdateWindow();
    return true;
  }
};

// A top-down 32-bit DIB selected into its own memory context.
class PixelBuffer {
 public:
  PixelBuffer(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~PixelBuffer() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void Fill(COLORREF colour) {
    GdiFlush();
    for (int i = 0; i < width_ * height_; ++i) bits_[i] = ToBits(colour);
  }
  // The pixel as a COLORREF (0x00BBGGRR).
  COLORREF At(int x, int y) const {
    GdiFlush();
    const DWORD v = bits_[y * width_ + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }

 private:
  static DWORD ToBits(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD* bits_ = nullptr;
};

inline int Luma(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; }

// The folder of this test program (build/bin), with a trailing backslash.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The build folder (the parent of build/bin), where screenshots go.
inline std::wstring BuildFolder() {
  std::wstring bin = ProgramFolder();
  bin.pop_back();
  return bin.substr(0, bin.find_last_of(L"\\/") + 1);
}

// The bytes of a resource of this program.
inline std::vector<BYTE> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const BYTE* p = static_cast<const BYTE*>(LockResource(loaded));
  return p ? std::vector<BYTE>(p, p + SizeofResource(module, found)) : std::vector<BYTE>();
}
