/*
 * Copies a window's rectangle from the screen into a bitmap, optionally paints a BMP file over
 * part of it, and writes the result as a PNG. The plain entry point forwards to the overlay one
 * with no covered window, so both take the same path: capture, overlay, encode. The overlay is
 * best effort: a BMP that is missing or fails the header checks leaves the bare capture, which is
 * still saved and can still return true.
 */
#include "Screenshot.h"

#include <objbase.h>

#include <cstdint>
#include <vector>

namespace {

// The few GDI+ flat functions needed, taken from gdiplus.dll at run time.
typedef int GpStatus;
// Passed by address to GdiplusStartup, so the order and sizes of the fields must match what the
// library reads.
struct GdiplusStartupInput {
  UINT32 GdiplusVersion;
  void* DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};
typedef GpStatus(WINAPI* StartupFn)(ULONG_PTR*, const GdiplusStartupInput*, void*);
typedef void(WINAPI* ShutdownFn)(ULONG_PTR);
typedef GpStatus(WINAPI* FromHbitmapFn)(HBITMAP, HPALETTE, void**);
typedef GpStatus(WINAPI* SaveFn)(void*, const wchar_t*, const CLSID*, const void*);
typedef GpStatus(WINAPI* DisposeFn)(void*);

// {557CF406-1A04-11D3-9A73-0000F81EF32E}: the PNG encoder.
const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3,
                           {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// An empty result covers a failed open, a short read, an empty file and a file of 64 MiB or more;
// the caller treats them alike.
std::vector<char> ReadBmpFile(const std::wstring& path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  DWORD size = GetFileSize(file, nullptr);
  if (size != INVALID_FILE_SIZE && size < (64u << 20)) {
    bytes.resize(size);
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

}  // namespace

bool SaveWindowScreenshot(HWND window, const std::wstring& pngPath) {
  return SaveWindowScreenshotWithOverlay(window, nullptr, std::wstring(), pngPath);
}

bool SaveWindowScreenshotWithOverlay(HWND window, HWND covered, const std::wstring& bmpPath,
                                     const std::wstring& pngPath) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // Both rectangles are in screen coordinates, so their difference places the picture in the
  // bitmap: a window at (40, 40) and a covered one at (48, 70) give (8, 30).
  RECT coveredRect;
  if (covered && !bmpPath.empty() && GetWindowRect(covered, &coveredRect)) {
    std::vector<char> file = ReadBmpFile(bmpPath);
    // The headers take 14 and 40 bytes, so a file needs at least 55 before either is read.
    auto* header = file.size() > sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)
                       ? reinterpret_cast<const BITMAPFILEHEADER*>(file.data())
                       : nullptr;
    // 0x4D42 is the letters "BM" read as a little-endian word.
    if (header && header->bfType == 0x4D42 && header->bfOffBits < file.size()) {
      auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + sizeof(BITMAPFILEHEADER));
      int w = info->bmiHeader.biWidth;
      // A negative height marks a top-down picture; -480 still means 480 rows.
      int h = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
      // StretchDIBits takes bottom-up and top-down pictures alike.
      StretchDIBits(memory, coveredRect.left - rect.left, coveredRect.top - rect.top, w, h, 0, 0,
                    w, h, file.data() + header->bfOffBits, info, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  // The bitmap must be out of the device context before GDI+ reads it below.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  bool saved = false;
  HMODULE gdiplus = LoadLibraryW(L"gdiplus.dll");
  if (gdiplus) {
    auto startup = reinterpret_cast<StartupFn>(GetProcAddress(gdiplus, "GdiplusStartup"));
    auto shutdown = reinterpret_cast<ShutdownFn>(GetProcAddress(gdiplus, "GdiplusShutdown"));
    auto fromHbitmap = reinterpret_cast<FromHbitmapFn>(
        GetProcAddress(gdiplus, "GdipCreateBitmapFromHBITMAP"));
    auto save = reinterpret_cast<SaveFn>(GetProcAddress(gdiplus, "GdipSaveImageToFile"));
    auto dispose = reinterpret_cast<DisposeFn>(GetProcAddress(gdiplus, "GdipDisposeImage"));
    ULONG_PTR token = 0;
    GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    if (startup && shutdown && fromHbitmap && save && dispose &&
        startup(&token, &input, nullptr) == 0) {
      void* image = nullptr;
      if (fromHbitmap(bitmap, nullptr, &image) == 0 && image) {
        saved = save(image, pngPath.c_str(), &kPngEncoder, nullptr) == 0;
        // Clean-up runs in reverse: the image goes before GDI+ shuts down, and the library is
        // freed last.
        dispose(image);
      }
      shutdown(token);
    }
    FreeLibrary(gdiplus);
  }
  DeleteObject(bitmap);
  return saved;
}
