#include "Screenshot.h"

#include <objbase.h>

#include <cstdint>

namespace {

// The few GDI+ flat functions needed, taken from gdiplus.dll at run time.
typedef int GpStatus;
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

}  // namespace

bool SaveWindowScreenshot(HWND window, const std::wstring& pngPath) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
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
        dispose(image);
      }
      shutdown(token);
    }
    FreeLibrary(gdiplus);
  }
  DeleteObject(bitmap);
  return saved;
}
