// The parts of the localisation that work on windows and menus alone: the
// system seams, the font on a window tree, the rescale and the menu texts
// from menu templates.
#include <cmath>
#include <cstring>
#include <vector>

#include "LangLocalize.h"

namespace {

int SystemScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi;
}

bool SystemOsVersion(OSVERSIONINFOW& info) {
  info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return ::GetVersionExW(&info) != FALSE;
#pragma GCC diagnostic pop
}

Lang_ScreenDpiQuery g_dpiQuery = nullptr;
Lang_OsVersionQuery g_osVersionQuery = nullptr;

}  // namespace

void Lang_SetScreenDpiQuery(Lang_ScreenDpiQuery query) { g_dpiQuery = query; }
int Lang_ScreenDpi() { return g_dpiQuery ? g_dpiQuery() : SystemScreenDpi(); }
float Lang_DpiFactor() { return static_cast<float>(Lang_ScreenDpi()) / 96.0f; }

void Lang_SetOsVersionQuery(Lang_OsVersionQuery query) { g_osVersionQuery = query; }

bool Lang_IsWindows7() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!(g_osVersionQuery ? g_osVersionQuery(info) : SystemOsVersion(info))) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6 && info.dwMinorVersion == 1;
}

// ------------------------------------------------------------ window trees

void Lang_SetFontOnTree(HWND window, HFONT font) {
  if (window == nullptr) return;
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  ::SendMessageW(window, WM_FONTCHANGE, 0, 0);
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
    Lang_SetFontOnTree(child, font);
}

void Lang_SetFontOnTree(CWnd* window, CFont* font) {
  Lang_SetFontOnTree(window->GetSafeHwnd(), font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr);
}

void Lang_ScaleWindowTree(HWND window, WindowScale& scale, int32_t keepVertical) {
  // Siblings are walked in a loop, children by recursion.
  for (; window != nullptr; window = ::GetWindow(window, GW_HWNDNEXT)) {
    if (!::IsWindow(window) || std::fabs(Lang_DpiFactor() - 1.0f) < 0.0001f) return;
    RECT rect;
    ::GetWindowRect(window, &rect);
    const double horizontal = scale.scale;
    const double vertical = keepVertical ? 1.0 : scale.scale;
    const int left = static_cast<int>(rect.left * horizontal);
    const int top = static_cast<int>(rect.top * vertical);
    const int width = static_cast<int>((rect.right - rect.left) * horizontal);
    const int height = static_cast<int>((rect.bottom - rect.top) * vertical);
    // The scaled screen positions of a window's children are taken back by
    // the shift that scaling the window's own position made (negative when it
    // shrinks): the top-level window stays where it is, and every other
    // window is placed relative to its parent's new place.
    if (scale.topLevel) {
      scale.dx = left - rect.left;
      scale.dy = top - rect.top;
    }
    WindowScale inner{scale.scale, false, left - rect.left, top - rect.top};
    Lang_ScaleWindowTree(::GetWindow(window, GW_CHILD), inner, keepVertical);
    if (scale.topLevel) {
      ::SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    POINT origin = {left, top};
    ::ScreenToClient(::GetParent(window), &origin);
    ::SetWindowPos(window, nullptr, origin.x - scale.dx, origin.y - scale.dy, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// ------------------------------------------------------------------- menus

BOOL Lang_SetMenuItemText(HMENU menu, UINT item, const wchar_t* text, bool byPosition) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_TYPE;
  if (!::GetMenuItemInfoW(menu, item, byPosition, &info)) return FALSE;
  // A bitmap's handle and an owner-drawn item's data travel in the text
  // field: such items keep them.
  if ((info.fType & (MFT_BITMAP | MFT_OWNERDRAW)) != 0) return FALSE;
  info.fMask = MIIM_TYPE;
  info.dwTypeData = const_cast<wchar_t*>(text ? text : L"");
  info.cch = static_cast<UINT>(wcslen(info.dwTypeData));
  return ::SetMenuItemInfoW(menu, item, byPosition, &info);
}

namespace {

// Reads the menu template within its size; every read is checked.
class TemplateReader {
 public:
  TemplateReader(const void* data, uint32_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  bool Word(uint16_t& value) { return Read(&value, 2); }
  bool Dword(uint32_t& value) { return Read(&value, 4); }
  bool Skip(uint32_t count) {
    if (m_size - m_pos < count) return false;
    m_pos += count;
    return true;
  }
  bool AlignDword() { return Skip((4 - m_pos % 4) % 4); }
  // A NUL-terminated UTF-16 text; at most 1023 characters are kept. False
  // when the terminator lies outside the template.
  bool Text(std::wstring& text) {
    text.clear();
    for (;;) {
      uint16_t unit;
      if (!Word(unit)) return false;
      if (unit == 0) return true;
      if (text.size() < 1023) text += static_cast<wchar_t>(unit);
    }
  }
  bool AtEnd() const { return m_pos >= m_size; }

 private:
  bool Read(void* out, uint32_t count) {
    if (m_size - m_pos < count) return false;
    std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
  }
  const uint8_t* m_data;
  uint32_t m_size;
  uint32_t m_pos = 0;
};

struct MenuLevel {
  HMENU menu;
  UINT position;
  bool lastInParent;  // the popup of this level was the last item of its parent
};

// Ends the current level after its last item, and every enclosing level
// whose popup was itself last; false when no level is left.
bool EndLevel(std::vector<MenuLevel>& levels) {
  while (!levels.empty()) {
    const bool last = levels.back().lastInParent;
    levels.pop_back();
    if (!last) break;
  }
  return !levels.empty();
}

void WalkStandardTemplate(HMENU menu, TemplateReader& reader) {
  std::vector<MenuLevel> levels{{menu, 0, true}};
  std::wstring text;
  while (!reader.AtEnd()) {
    uint16_t flags = 0, id = 0;
    if (!reader.Word(flags)) return;
    const bool popup = (flags & MF_POPUP) != 0;
    if (!popup && !reader.Word(id)) return;
    if (!reader.Text(text)) return;
    MenuLevel& level = levels.back();
    const UINT position = level.position++;
    if (popup) {
      Lang_SetMenuItemText(level.menu, position, text.c_str(), true);
      if (levels.size() >= static_cast<size_t>(LANG_MAX_MENU_LEVELS)) return;
      HMENU sub = level.menu ? ::GetSubMenu(level.menu, static_cast<int>(position)) : nullptr;
      levels.push_back(MenuLevel{sub, 0, (flags & MF_END) != 0});
      continue;
    }
    Lang_SetMenuItemText(level.menu, id, text.c_str(), false);
    if ((flags & MF_END) != 0 && !EndLevel(levels)) return;
  }
}

// Extended templates: every item's text is set by its command id on the
// given menu; the levels only track where the template ends.
void WalkExtendedTemplate(HMENU menu, TemplateReader& reader) {
  std::vector<MenuLevel> levels{{menu, 0, true}};
  std::wstring text;
  while (!reader.AtEnd()) {
    uint32_t type = 0, state = 0, id = 0;
    uint16_t resInfo = 0;
    if (!reader.AlignDword() || !reader.Dword(type) || !reader.Dword(state) || !reader.Dword(id) ||
        !reader.Word(resInfo) || !reader.Text(text))
      return;
    const bool popup = (resInfo & 0x01) != 0;
    if (popup && (!reader.AlignDword() || !reader.Dword(state)))  // the popup's help id
      return;
    if (id != 0 && (type & MFT_SEPARATOR) == 0) Lang_SetMenuItemText(menu, id, text.c_str(), false);
    if (popup) {
      if (levels.size() >= static_cast<size_t>(LANG_MAX_MENU_LEVELS)) return;
      levels.push_back(MenuLevel{nullptr, 0, (resInfo & 0x80) != 0});
      continue;
    }
    if ((resInfo & 0x80) != 0 && !EndLevel(levels)) return;
  }
}

}  // namespace

void Lang_ApplyMenuTemplateTexts(HMENU menu, const void* data, uint32_t size) {
  if (data == nullptr) return;
  TemplateReader reader(data, size);
  uint16_t version = 0, offset = 0;
  if (!reader.Word(version) || !reader.Word(offset) || !reader.Skip(offset)) return;
  if (version == 0)
    WalkStandardTemplate(menu, reader);
  else
    WalkExtendedTemplate(menu, reader);
}

void Lang_ApplyMenuResourceTexts(HINSTANCE module, HMENU menu, LPCWSTR menuName) {
  HRSRC resource = ::FindResourceW(module, menuName, MAKEINTRESOURCEW(4) /* RT_MENU */);
  if (resource == nullptr) return;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return;
  Lang_ApplyMenuTemplateTexts(menu, data, ::SizeofResource(module, resource));
}
