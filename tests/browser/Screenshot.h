// Saves what the screen shows of a window as a PNG file. The screen is
// read rather than the window asked to paint itself, so child windows of
// other processes (an out-of-process server's view) are in the picture.
#pragma once

#include <windows.h>

#include <string>

bool SaveWindowScreenshot(HWND window, const std::wstring& pngPath);
