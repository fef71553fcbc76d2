// The user-interface font, the fonts made for windows and their lifetime.
//
// A font made for a window is recorded in g_langState.createdFonts and tied
// to the window through a window subclass: the window's WM_NCDESTROY deletes
// it (and takes it off the list), so that no font outlives its dialog. The
// first font made registers an exit handler that deletes what is left when
// the module ends.
#include "LangLocalize.h"

#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "LangChoice.h"

namespace {

constexpr uint16_t kLangJapanese = 49033;
const wchar_t kMeiryoJapanese[] = L"\u30E1\u30A4\u30EA\u30AA";  // "Meiryo" in Japanese

bool SystemIconTitleFont(LOGFONTW& font) {
  return ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(LOGFONTW), &font, 0) != FALSE;
}

Lang_IconTitleFontQuery g_iconTitleQuery = nullptr;

void TakeFace(LOGFONTW& target, const wchar_t* face, BYTE charset) {
  wcsncpy(target.lfFaceName, face, LF_FACESIZE - 1);
  target.lfFaceName[LF_FACESIZE - 1] = 0;
  target.lfCharSet = charset;
}

// ---- fonts tied to windows

struct FontOwner {
  CFont* font;
  HWND window;
};

std::vector<FontOwner>& Owners() {
  static std::vector<FontOwner> owners;
  return owners;
}

LRESULT CALLBACK FontOwnerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR);

void ForgetRecord(CFont* font) {
  CQZ_PtrArray& list = g_langState.createdFonts;
  for (int32_t i = 0; i < list.GetSize(); ++i) {
    if (list[i] == font) {
      list.RemoveAt(i);
      return;
    }
  }
}

// Unties and deletes the font; its record, if any, stays for the caller.
void DeleteFont(CFont* font) {
  std::vector<FontOwner>& owners = Owners();
  for (size_t i = 0; i < owners.size(); ++i) {
    if (owners[i].font != font) continue;
    ::RemoveWindowSubclass(owners[i].window, FontOwnerProc, reinterpret_cast<UINT_PTR>(font));
    owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  font->DeleteObject();
  delete font;
}

LRESULT CALLBACK FontOwnerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  if (message != WM_NCDESTROY) return ::DefSubclassProc(hWnd, message, wParam, lParam);
  LRESULT result = ::DefSubclassProc(hWnd, message, wParam, lParam);
  CFont* font = reinterpret_cast<CFont*>(id);
  ForgetRecord(font);
  DeleteFont(font);
  return result;
}

void DeleteAllFonts() {
  Lang_DeleteCreatedFonts();
  while (!Owners().empty()) DeleteFont(Owners().back().font);
}

// A new font for the window from the record, recorded and tied to the
// window; null when it cannot be made.
CFont* MakeWindowFont(HWND window, const LOGFONTW& record) {
  static const bool exitHandler = std::atexit(DeleteAllFonts) == 0;
  (void)exitHandler;
  CFont* font = new (std::nothrow) CFont;
  if (font == nullptr) return nullptr;
  if (!font->CreateFontIndirect(&record)) {
    delete font;
    return nullptr;
  }
  Owners().push_back(FontOwner{font, window});
  if (!::SetWindowSubclass(window, FontOwnerProc, reinterpret_cast<UINT_PTR>(font), 0)) {
    Owners().pop_back();
    font->DeleteObject();
    delete font;
    return nullptr;
  }
  g_langState.createdFonts.Add(font);  // a font that cannot be listed still ends with its window
  return font;
}

// The window's own font as a record; the default GUI font's when it has none.
LOGFONTW WindowFontRecord(HWND window) {
  LOGFONTW record = {};
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0));
  if (font == nullptr || ::GetObjectW(font, sizeof(record), &record) == 0)
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(record), &record);
  return record;
}

}  // namespace

void Lang_SetIconTitleFontQuery(Lang_IconTitleFontQuery query) { g_iconTitleQuery = query; }

void Lang_ChooseUIFont(LOGFONTW& font) {
  if (g_langState.languageFontFound) {
    TakeFace(font, g_langState.languageFont.lfFaceName, g_langState.languageFont.lfCharSet);
    return;
  }
  LOGFONTW iconTitle = {};
  if (!Lang_UILanguageMatches() || !(g_iconTitleQuery ? g_iconTitleQuery(iconTitle) : SystemIconTitleFont(iconTitle))) {
    TakeFace(font, L"Segoe UI", DEFAULT_CHARSET);
    return;
  }
  if (g_langState.languageId != kLangJapanese || wcscmp(iconTitle.lfFaceName, kMeiryoJapanese) != 0) {
    TakeFace(font, iconTitle.lfFaceName, iconTitle.lfCharSet);
    return;
  }
  if (Lang_IsWindows7()) {
    TakeFace(font, L"Meiryo UI", DEFAULT_CHARSET);
    return;
  }
  LOGFONTW gui = {};
  if (::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui) != 0)
    TakeFace(font, gui.lfFaceName, gui.lfCharSet);
  else
    TakeFace(font, iconTitle.lfFaceName, iconTitle.lfCharSet);
}

void Lang_ChooseUIFontForWindow(LOGFONTW& font) { Lang_ChooseUIFont(font); }

void Lang_ApplyUIFont(HWND window) {
  if (!::IsWindow(window)) return;
  LOGFONTW record = WindowFontRecord(window);
  Lang_ChooseUIFont(record);
  CFont* font = MakeWindowFont(window, record);
  if (font != nullptr) Lang_SetFontOnTree(window, static_cast<HFONT>(font->GetSafeHandle()));
}

void Lang_DeleteCreatedFonts() {
  CQZ_PtrArray& list = g_langState.createdFonts;
  for (int32_t i = 0; i < list.GetSize(); ++i) DeleteFont(static_cast<CFont*>(list[i]));
  list.SetSize(0);
}

bool Lang_ResetFontList() { return g_langState.createdFonts.SetSize(0); }
