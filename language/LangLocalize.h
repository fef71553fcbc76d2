// Localisation of windows: the user-interface font, dialogs (texts and
// geometry from the "Dialogs" section, scaled from 96 DPI to the screen),
// menus (texts from the RT_MENU resource, then from the "Menus" section) and
// the fonts the module makes.
//
// Fonts: every font made for a window is recorded in g_langState.createdFonts
// and belongs to that window: it is deleted when the window is destroyed, by
// Lang_DeleteCreatedFonts, or when the module ends, whichever comes first.
// Lang_ResetFontList (and the set-up) only forget the list; the window still
// ends its fonts.
//
// Everything here runs on the user-interface thread that owns the windows.
#pragma once

#include <windows.h>
#include <cstdint>

#include "classlib.h"
#include "qz_texts.h"

struct ControlEnumContext {
  CQZ_ByteText owner;     // empty: the sections directly under the root
  CQZ_WideText dialogId;  // the template number as "%u", or its name
};

struct WindowScale {
  double scale;
  bool topLevel;
  int32_t dx;  // the shift that scaling the parent's (the top-level window's) position made
  int32_t dy;
};

// ---- seams for what the system fixes: screen DPI, OS version, icon-title font

// LOGPIXELSY of the screen; null restores the device query.
using Lang_ScreenDpiQuery = int (*)();
void Lang_SetScreenDpiQuery(Lang_ScreenDpiQuery query);
int Lang_ScreenDpi();
// The screen's DPI divided by 96, in single precision.
float Lang_DpiFactor();

// Fills the version record; false when the system cannot tell. Null restores
// GetVersionExW.
using Lang_OsVersionQuery = bool (*)(OSVERSIONINFOW& info);
void Lang_SetOsVersionQuery(Lang_OsVersionQuery query);
// Platform NT, version 6.1.
bool Lang_IsWindows7();

// The icon-title font (SPI_GETICONTITLELOGFONT); null restores the system query.
using Lang_IconTitleFontQuery = bool (*)(LOGFONTW& font);
void Lang_SetIconTitleFontQuery(Lang_IconTitleFontQuery query);

// ---- fonts

// Replaces the record's face name and character set by the UI font's.
void Lang_ChooseUIFont(LOGFONTW& font);
void Lang_ChooseUIFontForWindow(LOGFONTW& font);
// The font part of Lang_LocalizeDialog alone.
void Lang_ApplyUIFont(HWND window);
// WM_SETFONT (redraw) and WM_FONTCHANGE to the window and, recursively, to
// its first child and that child's following siblings.
void Lang_SetFontOnTree(CWnd* window, CFont* font);
void Lang_SetFontOnTree(HWND window, HFONT font);
void Lang_DeleteCreatedFonts();
bool Lang_ResetFontList();

// ---- dialogs

// templateName: a resource number (up to 0xFFFF, MAKEINTRESOURCE) or a name.
void Lang_LocalizeDialog(CQZ_ByteText owner, HWND dialog, LPCWSTR templateName, int32_t dpiFlag);
// lParam: a ControlEnumContext. Always TRUE.
BOOL CALLBACK LocalizeControlEnumProc(HWND window, LPARAM lParam);
// Scales the window, its descendants and (below the top level) its following
// siblings; nothing at a screen factor of 1. keepVertical: only horizontal
// positions and widths change.
void Lang_ScaleWindowTree(HWND window, WindowScale& scale, int32_t keepVertical);

// ---- menus

// menuName: a resource number (MAKEINTRESOURCE) or a name of at most 31
// characters. The first form reads the resource from module, the second
// from the host process's executable.
void Lang_LocalizeMenu(HINSTANCE module, CQZ_ByteText owner, HMENU menu, LPCWSTR menuName);
void Lang_LocalizeMenu(CQZ_ByteText owner, HMENU menu, LPCWSTR menuName);
void Lang_LocalizeMenuItems(HMENU menu, CQZ_ByteText owner, CQZ_WideText menuIdText,
                            CQZ_WideText parentKey);
// Resets the item texts of menu from the RT_MENU resource menuName of module.
void Lang_ApplyMenuResourceTexts(HINSTANCE module, HMENU menu, LPCWSTR menuName);
// The same from a menu template in memory (standard or extended); the walk
// reads nothing outside the size bytes and follows at most
// LANG_MAX_MENU_LEVELS nested levels.
enum : int { LANG_MAX_MENU_LEVELS = 32 };
void Lang_ApplyMenuTemplateTexts(HMENU menu, const void* data, uint32_t size);
// Sets an item's text, keeping its type; item is a command id or, with
// byPosition, a position. The result of SetMenuItemInfoW; FALSE, with
// nothing changed, for a missing, bitmap or owner-drawn item.
BOOL Lang_SetMenuItemText(HMENU menu, UINT item, const wchar_t* text, bool byPosition);
