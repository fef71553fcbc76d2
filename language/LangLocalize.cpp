// Dialogs and menus from the language file.
#include "LangLocalize.h"

#include <cmath>

#include "LangChoice.h"
#include "LangLookup.h"

namespace {

// A resource number as "%u", or the name (at most 31 characters).
CQZ_WideText ResourceIdText(LPCWSTR name) {
  // IS_INTRESOURCE also holds for null, so a null name gives "0" rather than the empty text.
  CQZ_WideText text;
  if (IS_INTRESOURCE(name))
    text.Format(L"%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  else if (name != nullptr)
    text = CQZ_WideText(name).Left(31);
  return text;
}

// Longer keys are cut before the lookup, so an "id" in the language file can match only the cut
// form. The cut key is also the prefix for deeper levels.
constexpr int kMaxKeyLength = 255;

bool IsCaptionKeyedMenu(const CQZ_WideText& menuIdText) { return menuIdText == L"128" || menuIdText == L"129"; }

// Command ids whose submenu captions are not read in the caption-keyed menus.
bool IsReservedCommand(UINT id) { return (id >= 0x13C0 && id <= 0x13F0) || (id >= 0x10000 && id <= 0x10030); }

// Walks one menu level and recurses into submenus. A command is looked up by its id, a submenu by
// its caption or by its path of positions: under an empty parent key the submenu at position 2 is
// "|2", and one at position 1 inside it is "|2|1".
void LocalizeMenuLevel(HMENU menu, const CQZ_ByteText& owner, const CQZ_WideText& menuIdText,
                       const CQZ_WideText& parentKey, int depth) {
  if (depth >= LANG_MAX_MENU_LEVELS) return;
  const int count = ::GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_SUBMENU;
    // An item with id 0, as separators usually have, is passed over together with any submenu it
    // has.
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) || info.wID == 0) continue;
    CQZ_WideText key;
    if (info.hSubMenu == nullptr) {
      key.Format(L"%u", info.wID);
    } else if (IsCaptionKeyedMenu(menuIdText) && !IsReservedCommand(info.wID)) {
      // The key is the caption as it stands now, so it must be read before the new text is set
      // below. A tab is spelled as a backslash and "t", because ids in the file are compared
      // without unescaping.
      wchar_t caption[1024] = {};
      ::GetMenuStringW(menu, static_cast<UINT>(position), caption, 1024, MF_BYPOSITION);
      key = caption;
      key.Replace(L"\t", L"\\t");
    } else {
      key.Format(L"%s|%u", parentKey.GetString(), static_cast<unsigned>(position));
    }
    key = key.Left(kMaxKeyLength);
    const CQZ_WideText text = Lang_LookupText(g_langState.languageTree, owner, CQZ_ByteText("Menus"), menuIdText,
                                              key, CQZ_ByteText("text"));
    // An item without a translation keeps its text, but its submenu is still walked.
    if (!text.IsEmpty()) Lang_SetMenuItemText(menu, static_cast<UINT>(position), text.GetString(), true);
    if (info.hSubMenu != nullptr) LocalizeMenuLevel(info.hSubMenu, owner, menuIdText, key, depth + 1);
  }
}

}  // namespace

void Lang_LocalizeDialog(CQZ_ByteText owner, HWND dialog, LPCWSTR templateName, int32_t dpiFlag) {
  if (!::IsWindow(dialog)) return;
  Lang_ApplyUIFont(dialog);
  if (g_langState.languageTree != nullptr) {
    ControlEnumContext context{owner, ResourceIdText(templateName)};
    // EnumChildWindows reaches all descendants but not the dialog itself, hence the separate call
    // for it.
    LocalizeControlEnumProc(dialog, reinterpret_cast<LPARAM>(&context));
    ::EnumChildWindows(dialog, LocalizeControlEnumProc, reinterpret_cast<LPARAM>(&context));
    return;
  }
  // 1.25 is 120 DPI over 96. This scaling serves only dialogs shown without a language tree, since
  // the callback above scales the file's geometry itself.
  if (dpiFlag && std::fabs(Lang_DpiFactor() - 1.25f) < 0.001f) {
    WindowScale scale{1.25, true, 0, 0};
    Lang_ScaleWindowTree(dialog, scale, 1);
  }
}

BOOL CALLBACK LocalizeControlEnumProc(HWND window, LPARAM lParam) {
  const auto* context = reinterpret_cast<const ControlEnumContext*>(lParam);
  CQZ_WideText key;
  // An id of 0 gives the key "0", which the lookup answers from the dialog's own entry. An id of
  // -1 becomes "4294967295".
  key.Format(L"%u", static_cast<unsigned>(::GetDlgCtrlID(window)));
  const CQZ_WideText answer = Lang_LookupText(g_langState.languageTree, context->owner, CQZ_ByteText("Dialogs"),
                                              context->dialogId, key, CQZ_ByteText(kLangAllAttrib));
  CQZ_WideText text;
  int32_t left = -1, top = -1, width = -1, height = -1;
  Lang_SplitAllAttrib(answer, text, left, top, width, height);
  if (!text.IsEmpty()) ::SetWindowTextW(window, text.GetString());
  // -1 marks a value that was missing or refused; a single one leaves the window's geometry alone.
  if (left != -1 && top != -1 && width != -1 && height != -1) {
    const float factor = Lang_DpiFactor();
    // The casts drop the fraction: left 7 at a factor of 1.25 gives 8.75, then 8.
    const int x = static_cast<int>(left * factor);
    const int y = static_cast<int>(top * factor);
    const int cx = static_cast<int>(width * factor);
    const int cy = static_cast<int>(height * factor);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // A position of 0, 0 keeps the window where it is and changes only its size.
    if (x == 0 && y == 0) flags |= SWP_NOMOVE;
    ::SetWindowPos(window, nullptr, x, y, cx, cy, flags);
  }
  return TRUE;
}

void Lang_LocalizeMenu(HINSTANCE module, CQZ_ByteText owner, HMENU menu, LPCWSTR menuName) {
  // The resource texts must come first: caption keys are built from the current captions, and an
  // earlier translation would no longer match them.
  Lang_ApplyMenuResourceTexts(module, menu, menuName);
  if (g_langState.languageTree != nullptr)
    Lang_LocalizeMenuItems(menu, owner, ResourceIdText(menuName), CQZ_WideText());
}

void Lang_LocalizeMenu(CQZ_ByteText owner, HMENU menu, LPCWSTR menuName) {
  Lang_LocalizeMenu(::GetModuleHandleW(nullptr), owner, menu, menuName);
}

void Lang_LocalizeMenuItems(HMENU menu, CQZ_ByteText owner, CQZ_WideText menuIdText, CQZ_WideText parentKey) {
  LocalizeMenuLevel(menu, owner, menuIdText, parentKey, 0);
}
