// Window trees and menus: the font on a tree, the rescale at 96, 120 and 144
// DPI, the OS-version test, and menu texts from standard and extended
// templates with a bounded walk.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LangLocalize.h"
#include "menu_describe.h"

namespace {

// Checks the window and menu helpers one by one, without a language file. The window tests build
// small trees of a class whose procedure remembers fonts and counts font messages, call a helper
// on the tree and read fonts or rectangles back. The menu tests overwrite the texts with "?",
// apply a template from the resources or from memory and compare the description of the menu. The
// last ones feed cut or very deep templates to show where the walk ends. The fixture swaps in
// TestDpi before each test and resets both queries afterwards.
int g_dpi = 96;
int TestDpi() { return g_dpi; }

class WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override { Lang_SetScreenDpiQuery(TestDpi); }
  void TearDown() override {
    Lang_SetScreenDpiQuery(nullptr);
    Lang_SetOsVersionQuery(nullptr);
  }
};

// ---------------------------------------------------------- window helpers

std::map<HWND, int> g_fontChanges;

// DefWindowProc does not store a font, so the procedure keeps it per window and answers WM_GETFONT
// itself; a window that never got one answers null. The messages in the count still go on to the
// default handling.
LRESULT CALLBACK CountingProc(HWND hWnd, UINT msg, WPARAM w, LPARAM l) {
  static std::map<HWND, HFONT> fonts;
  if (msg == WM_FONTCHANGE) ++g_fontChanges[hWnd];
  if (msg == WM_SETFONT) fonts[hWnd] = reinterpret_cast<HFONT>(w);
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(fonts[hWnd]);
  return DefWindowProcW(hWnd, msg, w, l);
}

const wchar_t* CountingClass() {
  // The initialiser of a static runs once, so the class is registered on the first call only;
  // registering the same name again would fail.
  static const wchar_t* name = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LangCountingWnd";
    RegisterClassW(&wc);
    return L"LangCountingWnd";
  }();
  return name;
}

// A popup style without border or caption makes the client area as large as the window, so the
// children's numbers in the tables are not shifted by a frame.
HWND MakeTop(int x, int y, int w, int h) {
  return CreateWindowExW(0, CountingClass(), L"top", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// For a child window the menu argument carries its id.
HWND MakeChild(HWND parent, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, CountingClass(), L"child", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

RECT ClientRectInParent(HWND hWnd) {
  RECT r;
  GetWindowRect(hWnd, &r);
  MapWindowPoints(nullptr, GetParent(hWnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT ScreenRect(HWND hWnd) {
  RECT r;
  GetWindowRect(hWnd, &r);
  return r;
}

std::vector<int> Box(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

TEST_F(WindowsTest, FontReachesEveryWindowOfTheTree) {
  HWND top = MakeTop(0, 0, 200, 100);
  HWND a = MakeChild(top, 0, 0, 10, 10, 1);
  HWND b = MakeChild(top, 20, 0, 10, 10, 2);
  HWND inner = MakeChild(a, 0, 0, 5, 5, 3);
  HWND deeper = MakeChild(inner, 0, 0, 2, 2, 4);
  CFont font;
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  wcscpy(lf.lfFaceName, L"Tahoma");
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  // Drops counts from before the call, so that exactly one message per window shows that the
  // helper visits none of them twice.
  g_fontChanges.clear();
  Lang_SetFontOnTree(CWnd::FromHandle(top), &font);
  for (HWND h : {top, a, b, inner, deeper}) {
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), static_cast<HFONT>(font));
    EXPECT_EQ(g_fontChanges[h], 1);
  }
  // Starting below the top reaches that window's subtree and its later siblings only.
  Lang_SetFontOnTree(CWnd::FromHandle(a), nullptr);
  for (HWND h : {a, inner, deeper}) EXPECT_EQ(SendMessageW(h, WM_GETFONT, 0, 0), 0);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(top, WM_GETFONT, 0, 0)), static_cast<HFONT>(font));
  Lang_SetFontOnTree(static_cast<CWnd*>(nullptr), &font);  // nothing to do
  DestroyWindow(top);
  // FromHandle makes temporary CWnd objects that MFC normally deletes when its message loop is
  // idle. No such loop runs here, so the test deletes them itself.
  AfxDeleteTempMaps();
}

TEST_F(WindowsTest, ScaleAtTheScreensDpi) {
  struct Case {
    int dpi;
    double scale;
    int keepVertical;
    int topX, topY;
    // Expected values are cut to whole pixels: 10, 50 and 30 times 1.25 give 12, 62 and 37, and 14
    // times 0.8 gives 11. A non-zero keepVertical leaves y and height alone. The DPI decides
    // whether anything is scaled and the factor comes from scale: at 96 DPI nothing moves in spite
    // of 1.25. The top window keeps its corner and changes its size only.
    std::vector<int> top, child, grandchild, sibling;  // x, y, width, height afterwards
  };
  // Before: top 200x100 at the given place; child at 10,20 50x14 holding a
  // grandchild at 4,2 20x6; sibling at 100,40 30x10 (client coordinates).
  const Case cases[] = {
      {96, 1.25, 1, 0, 0, {0, 0, 200, 100}, {10, 20, 50, 14}, {4, 2, 20, 6}, {100, 40, 30, 10}},
      {120, 1.25, 1, 0, 0, {0, 0, 250, 100}, {12, 20, 62, 14}, {5, 2, 25, 6}, {125, 40, 37, 10}},
      {120, 1.25, 1, 40, 30, {40, 30, 250, 100}, {12, 20, 62, 14}, {5, 2, 25, 6}, {125, 40, 37, 10}},
      {144, 1.5, 0, 40, 30, {40, 30, 300, 150}, {15, 30, 75, 21}, {6, 3, 30, 9}, {150, 60, 45, 15}},
      // Shrinking keeps the descendants in their scaled places too.
      {144, 0.8, 0, 100, 100, {100, 100, 160, 80}, {8, 16, 40, 11}, {3, 1, 16, 4}, {80, 32, 24, 8}},
  };
  for (const Case& c : cases) {
    g_dpi = c.dpi;
    HWND top = MakeTop(c.topX, c.topY, 200, 100);
    HWND child = MakeChild(top, 10, 20, 50, 14, 1);
    HWND grandchild = MakeChild(child, 4, 2, 20, 6, 2);
    HWND sibling = MakeChild(top, 100, 40, 30, 10, 3);
    WindowScale scale{c.scale, true, 0, 0};
    Lang_ScaleWindowTree(top, scale, c.keepVertical);
    EXPECT_EQ(Box(ScreenRect(top)), c.top) << c.dpi << " " << c.scale;
    EXPECT_EQ(Box(ClientRectInParent(child)), c.child) << c.dpi << " " << c.scale;
    EXPECT_EQ(Box(ClientRectInParent(grandchild)), c.grandchild) << c.dpi << " " << c.scale;
    EXPECT_EQ(Box(ClientRectInParent(sibling)), c.sibling) << c.dpi << " " << c.scale;
    DestroyWindow(top);
  }
  WindowScale scale{1.25, true, 0, 0};
  // A DPI at which scaling takes place, so that only the bad handle can be what stops the call.
  g_dpi = 120;
  Lang_ScaleWindowTree(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7654)), scale, 1);  // not a window
  EXPECT_EQ(scale.dx, 0);
}

bool g_versionOk;
OSVERSIONINFOW g_version;
bool TestVersion(OSVERSIONINFOW& info) {
  info = g_version;
  return g_versionOk;
}

TEST_F(WindowsTest, WindowsSevenIsNtSixOne) {
  struct Case {
    bool ok;
    DWORD platform, major, minor;
    bool want;
  };
  // The platform, both version numbers and the success of the query must all be right; the last
  // row has the right numbers but a failed query.
  const Case cases[] = {
      {true, VER_PLATFORM_WIN32_NT, 6, 1, true},
      {true, VER_PLATFORM_WIN32_NT, 6, 2, false},
      {true, VER_PLATFORM_WIN32_NT, 6, 0, false},
      {true, VER_PLATFORM_WIN32_NT, 10, 0, false},
      {true, VER_PLATFORM_WIN32_WINDOWS, 6, 1, false},
      {false, VER_PLATFORM_WIN32_NT, 6, 1, false},
  };
  Lang_SetOsVersionQuery(TestVersion);
  for (const Case& c : cases) {
    g_versionOk = c.ok;
    g_version = {};
    g_version.dwPlatformId = c.platform;
    g_version.dwMajorVersion = c.major;
    g_version.dwMinorVersion = c.minor;
    EXPECT_EQ(Lang_IsWindows7(), c.want) << c.major << "." << c.minor;
  }
}

// ------------------------------------------------------------------ menus

// Every item's text becomes "?".
void Scribble(HMENU menu) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    GetMenuItemInfoW(menu, i, TRUE, &info);
    // A separator has no text to overwrite.
    if (info.fType & MFT_SEPARATOR) continue;
    // Goes by position, because an item that opens a submenu has no ordinary command id to find it
    // by.
    Lang_SetMenuItemText(menu, i, L"?", true);
    if (info.hSubMenu) Scribble(info.hSubMenu);
  }
}

const wchar_t kMenu300[] = L"&File{&Open\tCtrl+O,-,Recent{One,Two},E&xit},&Help{About}";
const wchar_t kMenu310[] = L"&File{&Open,-,Recent{One},E&xit},Plain";

TEST_F(WindowsTest, MenuTextsComeBackFromTheResourceInBothFormats) {
  HINSTANCE exe = GetModuleHandleW(nullptr);
  struct Case {
    LPCWSTR name;
    const wchar_t* want;
  };
  const Case cases[] = {
      {MAKEINTRESOURCEW(300), kMenu300},
      {MAKEINTRESOURCEW(310), kMenu310},
      {L"NAMED_MENU", L"Alone"},
  };
  for (const Case& c : cases) {
    HMENU menu = LoadMenuW(exe, c.name);
    ASSERT_NE(menu, nullptr);
    // Compared before and after scribbling, so that the match at the end can only come from the
    // texts being restored.
    ASSERT_EQ(DescribeMenu(menu), c.want);
    Scribble(menu);
    ASSERT_NE(DescribeMenu(menu), c.want);
    Lang_ApplyMenuResourceTexts(exe, menu, c.name);
    EXPECT_EQ(DescribeMenu(menu), c.want);
    DestroyMenu(menu);
  }
  // A missing resource changes nothing.
  HMENU menu = LoadMenuW(exe, MAKEINTRESOURCEW(300));
  Scribble(menu);
  const std::wstring scribbled = DescribeMenu(menu);
  Lang_ApplyMenuResourceTexts(exe, menu, MAKEINTRESOURCEW(399));
  EXPECT_EQ(DescribeMenu(menu), scribbled);
  DestroyMenu(menu);
}

TEST_F(WindowsTest, SettingATextKeepsTheItemsType) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_CHECKED, 7, L"old");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_OWNERDRAW, 8, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x5151)));
  // An owner-drawn item holds the program's own data, here 0x5151, where others have a text.
  // Writing a text would replace it, so the call refuses and leaves type and data as they were.
  EXPECT_FALSE(Lang_SetMenuItemText(menu, 8, L"text", false));
  MENUITEMINFOW owner = {};
  owner.cbSize = sizeof(owner);
  owner.fMask = MIIM_DATA | MIIM_FTYPE;
  GetMenuItemInfoW(menu, 8, FALSE, &owner);
  EXPECT_EQ(owner.dwItemData, 0x5151u);
  EXPECT_TRUE(owner.fType & MFT_OWNERDRAW);
  DeleteMenu(menu, 8, MF_BYCOMMAND);
  EXPECT_TRUE(Lang_SetMenuItemText(menu, 7, L"new", false));
  // Position 1 is the separator: the call reports success, yet the item stays a separator. An id
  // that is not in the menu gives false.
  EXPECT_TRUE(Lang_SetMenuItemText(menu, 1, L"ignored", true));
  EXPECT_FALSE(Lang_SetMenuItemText(menu, 99, L"none", false));
  EXPECT_EQ(DescribeMenu(menu), L"new,-");
  EXPECT_EQ(GetMenuState(menu, 7, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  DestroyMenu(menu);
}

// A standard menu template built in memory.
struct TemplateBuilder {
  // The two header words: version 0 and no extra bytes before the first item.
  std::vector<uint16_t> words{0, 0};
  // An item is its flags, an id unless it opens a submenu, and the text with a closing zero;
  // "Open" with an id takes 1 + 1 + 4 + 1 = 7 words. MF_END marks the last item of its level, and
  // a submenu's items follow right after it.
  void Item(uint16_t flags, uint16_t id, const wchar_t* text) {
    words.push_back(flags);
    if (!(flags & MF_POPUP)) words.push_back(id);
    for (const wchar_t* p = text; *p; ++p) words.push_back(static_cast<uint16_t>(*p));
    words.push_back(0);
  }
  uint32_t Size() const { return static_cast<uint32_t>(words.size() * 2); }
};

// A copy of the bytes that ends at a page boundary followed by an
// inaccessible page, so that any read past the end faults.
class GuardedCopy {
 public:
  // The last page is the inaccessible one and the data ends just before it. For 100 bytes that is
  // two pages with the data starting at offset 3996. For 0 bytes there is only the inaccessible
  // page, so even the first byte faults. An odd size gives an odd start address, so words may be
  // unaligned.
  GuardedCopy(const void* data, uint32_t size) : m_size(size) {
    const uint32_t pages = (size + 4095) / 4096 + 1;
    m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(m_base + (pages - 1) * 4096, 4096, PAGE_NOACCESS, &old);
    m_data = m_base + (pages - 1) * 4096 - size;
    std::memcpy(m_data, data, size);
  }
  // MEM_RELEASE needs a size of 0 and the address VirtualAlloc returned, which is why the base is
  // kept beside the data pointer.
  ~GuardedCopy() { VirtualFree(m_base, 0, MEM_RELEASE); }
  const void* Data() const { return m_data; }
  uint32_t Size() const { return m_size; }

 private:
  uint8_t* m_base;
  uint8_t* m_data;
  uint32_t m_size;
};

TEST_F(WindowsTest, StandardWalkStopsAfterTheLastPopupsEnd) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 101, L"?");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"?");
  AppendMenuW(bar, MF_STRING, 102, L"?");
  TemplateBuilder t;
  t.Item(MF_POPUP | MF_END, 0, L"File");
  t.Item(MF_END, 101, L"Open");
  // Past the end of the template: never read.
  t.Item(MF_END, 101, L"AFTER");
  t.Item(MF_END, 102, L"AFTER");
  // The size covers the two AFTER items as well, so it is not what ends the walk. File closes the
  // top level and Open closes the submenu; item 102 therefore keeps its "?".
  Lang_ApplyMenuTemplateTexts(bar, t.words.data(), t.Size());
  EXPECT_EQ(DescribeMenu(bar), L"File{Open},?");
  DestroyMenu(bar);
}

TEST_F(WindowsTest, TruncatedTemplatesAreNeverReadPastTheirSize) {
  HINSTANCE exe = GetModuleHandleW(nullptr);
  for (int name : {300, 310}) {
    HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(4));
    ASSERT_NE(res, nullptr);
    const void* data = LockResource(LoadResource(exe, res));
    const uint32_t size = SizeofResource(exe, res);
    // Tries each length from nothing to the whole template, odd ones included. For a shortened one
    // the test asks only that no read touches the inaccessible page; the texts are compared at
    // full size alone.
    for (uint32_t cut = 0; cut <= size; ++cut) {
      HMENU menu = LoadMenuW(exe, MAKEINTRESOURCEW(name));
      Scribble(menu);
      GuardedCopy copy(data, cut);
      Lang_ApplyMenuTemplateTexts(menu, copy.Data(), copy.Size());
      if (cut == size) EXPECT_EQ(DescribeMenu(menu), name == 300 ? kMenu300 : kMenu310);
      DestroyMenu(menu);
    }
  }
  // A null template must be turned down even though the size says there is something to read.
  Lang_ApplyMenuTemplateTexts(nullptr, nullptr, 100);
}

TEST_F(WindowsTest, NestingDeeperThanTheLevelCapStopsTheWalk) {
  const int depth = 40;
  std::vector<HMENU> menus{CreateMenu()};
  TemplateBuilder t;
  for (int i = 0; i < depth; ++i) {
    HMENU sub = CreatePopupMenu();
    AppendMenuW(menus.back(), MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"?");
    menus.push_back(sub);
    // Each level holds one submenu item, so each carries MF_END. The menus form a chain in which
    // menus[i] opens menus[i + 1], and item i is named P followed by i.
    t.Item(MF_POPUP | MF_END, 0, (L"P" + std::to_wstring(i)).c_str());
  }
  AppendMenuW(menus.back(), MF_STRING, 500, L"?");
  t.Item(MF_END, 500, L"Leaf");
  GuardedCopy copy(t.words.data(), t.Size());
  Lang_ApplyMenuTemplateTexts(menus.front(), copy.Data(), copy.Size());
  for (int i = 0; i < depth; ++i) {
    wchar_t text[16] = {};
    GetMenuStringW(menus[i], 0, text, 16, MF_BYPOSITION);
    // Item i lies on level i: those below LANG_MAX_MENU_LEVELS get their names, the deeper ones
    // keep "?". The depth of 40 has to stay above the cap, or the leaf check below would fail.
    EXPECT_EQ(std::wstring(text), i < LANG_MAX_MENU_LEVELS ? L"P" + std::to_wstring(i) : L"?") << i;
  }
  wchar_t leaf[16] = {};
  GetMenuStringW(menus.back(), 500, leaf, 16, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(leaf), L"?");
  // Destroying the first menu also destroys the submenus attached to it.
  DestroyMenu(menus.front());
}

}  // namespace
