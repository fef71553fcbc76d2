// Saves what the screen shows of a window as a PNG file. The screen is
// read rather than the window asked to paint itself, so child windows of
// other processes (an out-of-process server's view) are in the picture.
#pragma once

#include <windows.h>

#include <string>

bool SaveWindowScreenshot(HWND window, const std::wstring& pngPath);

// The same with a picture (a BMP file) laid over the area of `covered`, a
// window inside `window`. Wine does not show the drawing of a child window
// that belongs to another process, so an out-of-process server's window is
// put into the picture from the server's own snapshot of it.
bool SaveWindowScreenshotWithOverlay(HWND window, HWND covered, const std::wstring& bmpPath,
                                     const std::wstring& pngPath);
