// The window in which the stand-in server shows its document inside the container.
//
// Functions in this file:
//   DocumentWindow_Create       makes the window as a child of the container's window
//   DocumentWindow_SaveBitmap   draws what the window shows into a BMP file
//
// Under Wine the drawing of a child window whose parent belongs to another
// process never reaches the screen, so a picture of the in-place document is
// taken with DocumentWindow_SaveBitmap, which draws exactly what WM_PAINT draws.
//
// The window reads the DocumentInfo it is given on every paint; that record
// must outlive the window (the object destroys the window first).
#pragma once

#include "document_object.h"

namespace standin {

// setParent false: created as WS_CHILD of parent; true: created as a hidden
// pop-up, then moved into parent with SetParent and made a child.
HWND DocumentWindow_Create(HWND parent, const RECT& position, bool setParent,
                           const DocumentInfo* info);

// A 24-bit top-down BMP of the window's client size; *size gets that size.
HRESULT DocumentWindow_SaveBitmap(HWND window, const DocumentInfo* info, const std::wstring& path,
                                  SIZE* size);

}  // namespace standin
