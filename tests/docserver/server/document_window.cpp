/*
 * Draws the loaded document's summary as white-backed text with GDI, either on screen or into a
 * BMP file. Both routes end in DrawDocument: WM_PAINT reaches it through Paint, and
 * DocumentWindow_SaveBitmap calls it on a memory bitmap, so the two pictures share one layout. The
 * window keeps only a pointer to the caller's DocumentInfo in its user data, so later changes to
 * that record show at the next paint. DocumentWindow_Create registers the window class before it
 * makes the window and stores the pointer last.
 */
#include "document_window.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "server_module.h"

namespace standin {

namespace {

// Moves y down by the given step whatever the font's height, so callers choose a step that fits
// the selected font. Long text is not wrapped.
void DrawLine(HDC dc, int x, int* y, int step, const std::wstring& text) {
  TextOutW(dc, x, *y, text.c_str(), static_cast<int>(text.size()));
  *y += step;
}

// Accepts both separators: "C:\docs/a.doc" gives "a.doc", a path without a separator comes back
// whole, and one that ends in a separator gives an empty name.
std::wstring FileName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Needs no window, only a device context and a rectangle, which lets the bitmap route use it too.
// A null info draws the same as a record that is not loaded.
void DrawDocument(HDC dc, const RECT& client, const DocumentInfo* info) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT band = {client.left, client.top, client.right, client.top + 56};
  HBRUSH bandBrush = CreateSolidBrush(RGB(0x1F, 0x4E, 0x8C));
  FillRect(dc, &band, bandBrush);
  DeleteObject(bandBrush);

  // A negative height asks for 30 pixels of character height, without the internal leading that a
  // positive value would include.
  HFONT title = CreateFontW(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                            ANTIALIASED_QUALITY, 0, L"Tahoma");
  HFONT body = CreateFontW(-22, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                           ANTIALIASED_QUALITY, 0, L"Tahoma");
  // The previous font is kept because a font must not be deleted while it is selected; it goes
  // back in before both are deleted.
  HGDIOBJ old = SelectObject(dc, title);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  // The title starts at 12, inside the 56 pixel band, and its step of 60 puts the first body line
  // at 72, in black on white below the band. Later lines follow at 104, 136 and so on.
  int y = client.top + 12;
  int x = client.left + 16;
  DrawLine(dc, x, &y, 60, L"Stand-in document server");
  SelectObject(dc, body);
  SetTextColor(dc, RGB(0, 0, 0));
  if (info && info->loaded) {
    DrawLine(dc, x, &y, 32, L"File: " + FileName(info->path));
    DrawLine(dc, x, &y, 32, L"Size: " + std::to_wstring(info->size) + L" bytes");
    DrawLine(dc, x, &y, 32, L"Header: " + info->header);
  } else {
    DrawLine(dc, x, &y, 32, L"No document loaded");
  }
  if (info && !info->url.empty()) DrawLine(dc, x, &y, 32, L"URL: " + info->url);
  if (info && !info->mimeType.empty()) DrawLine(dc, x, &y, 32, L"MIME type: " + info->mimeType);
  SelectObject(dc, old);
  DeleteObject(title);
  DeleteObject(body);
}

void Paint(HWND window, const DocumentInfo* info) {
  PAINTSTRUCT ps;
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &ps);
  Log("Server::Paint hwnd=" +
      docserver::HexText(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window))) +
      " rect=" + docserver::RectText(&ps.rcPaint));
  RECT client;
  GetClientRect(window, &client);
  DrawDocument(dc, client, info);
  EndPaint(window, &ps);
}

LRESULT CALLBACK DocumentWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive during creation, before the pointer is stored. DrawDocument
  // accepts that.
  auto* info = reinterpret_cast<const DocumentInfo*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT:
      Paint(window, info);
      return 0;
    case WM_ERASEBKGND:
      // Nonzero means the background is done. DrawDocument fills the whole client area itself, so
      // a separate erase would only add flicker.
      return 1;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The flag is set only on success, so a failed registration is tried again at the next window.
void RegisterDocumentClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DocumentWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = docserver::kDocumentWindowClass;
  registered = RegisterClassW(&wc) != 0;
}

}  // namespace

HWND DocumentWindow_Create(HWND parent, const RECT& position, bool setParent,
                           const DocumentInfo* info) {
  RegisterDocumentClass();
  int width = position.right - position.left, height = position.bottom - position.top;
  HWND window;
  if (!setParent) {
    window = CreateWindowExW(0, docserver::kDocumentWindowClass, L"Stand-in document",
                             WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, position.left,
                             position.top, width, height, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  } else {
    window = CreateWindowExW(WS_EX_TOOLWINDOW, docserver::kDocumentWindowClass,
                             L"Stand-in document", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width,
                             height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) {
      // SetParent does not change the style bits itself, so the pop-up style must be replaced by
      // the child style before the move.
      SetWindowLongPtrW(window, GWL_STYLE, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      SetWindowLongPtrW(window, GWL_EXSTYLE, 0);
      if (!SetParent(window, parent)) {
        DestroyWindow(window);
        return nullptr;
      }
      // The position counts from the new parent's client area, so it is applied after the move.
      // SWP_FRAMECHANGED makes the new styles take effect.
      SetWindowPos(window, nullptr, position.left, position.top, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(info));
  return window;
}

HRESULT DocumentWindow_SaveBitmap(HWND window, const DocumentInfo* info, const std::wstring& path,
                                  SIZE* size) {
  RECT client = {};
  if (!window || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
    return E_UNEXPECTED;
  size->cx = client.right;
  size->cy = client.bottom;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = client.right;
  header.biHeight = -client.bottom;  // top-down rows
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  // Either handle may be the one that failed, so each is freed only if it exists.
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return E_OUTOFMEMORY;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  DrawDocument(memory, client, info);
  // GDI may batch drawing calls; the flush makes sure the pixels are in bits before they are read
  // directly.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 101 needs 303 bytes and gets 304, a
  // width of 100 stays at 300.
  DWORD stride = (static_cast<DWORD>(client.right) * 3 + 3) & ~3u;
  DWORD imageBytes = stride * static_cast<DWORD>(client.bottom);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + imageBytes;
  HRESULT hr = S_OK;
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else {
    DWORD written = 0;
    if (!WriteFile(out, &file, sizeof(file), &written, nullptr) ||
        !WriteFile(out, &header, sizeof(header), &written, nullptr) ||
        !WriteFile(out, bits, imageBytes, &written, nullptr))
      hr = HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return hr;
}

}  // namespace standin
