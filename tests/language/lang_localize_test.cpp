// Dialogs and menus localised from a language file: texts and geometry at
// 96, 120 and 144 DPI, the widening at 120 DPI without a file, menu keys by
// position and by caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangFiles.h"
#include "LangLocalize.h"
#include "menu_describe.h"
#include "classlib.h"
#include "lang_fixture.h"

namespace {

// Runs the localisation calls on live dialogs and menus made from this executable's resources and
// reads the outcome back from them. TestDpi answers for the screen with g_dpi, which the dialog
// tests set for each table row before they create a dialog. Cases with a language file create an
// EditorLanguageSetup, call Lang_Init and check the tree before they localise; the others localise
// with no tree loaded. The fixture clears the shared g_langState after each test, since a leftover
// tree or font would change the next result.
int g_dpi = 96;
int TestDpi() { return g_dpi; }

std::wstring Text(HWND h) {
  wchar_t text[512] = {};
  GetWindowTextW(h, text, 512);
  return text;
}

// Gives left, top, width and height in the parent's client coordinates, the form the tables use.
// MapWindowPoints takes the RECT as two points, so both corners are converted in one call.
std::vector<int> ClientBox(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::vector<int> Size(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Returning FALSE leaves each message to the default dialog handling, so the template alone
// decides what the dialog looks like before it is localised.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HWND MakeDialog() {
  return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200), nullptr, NoDialogProc, 0);
}

class LocalizeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override { Lang_SetScreenDpiQuery(TestDpi); }
  void TearDown() override {
    Lang_SetScreenDpiQuery(nullptr);
    Lang_Unload();
    Lang_DeleteCreatedFonts();
    g_langState.languageFontFound = 0;
    g_langState.languageId = kLangBuiltInTexts;
  }
};

TEST_F(LocalizeTest, DialogTakesTextsAndScaledGeometryFromTheFile) {
  EditorLanguageSetup setup(L"49016");
  Lang_Init(kLangModeEditor, CQZ_WideText(), 1, 1);
  ASSERT_NE(g_langState.languageTree, nullptr);
  struct Case {
    int dpi;
    // Sizes are width and height; first is left, top, width, height. Fractions are cut, not
    // rounded: at 120 DPI the factor is 1.25, so left 10 becomes 12, width 50 becomes 62 and
    // height 14 becomes 17.
    std::vector<int> dialogSize, first, tickSize;
  };
  // Entries (96-DPI pixels): the dialog 300x140 at 0,0 (resize only);
  // "First" 10,0 50x14; "Tick" 0,0 80x20 inside a group (resize only).
  const Case cases[] = {
      {96, {300, 140}, {10, 0, 50, 14}, {80, 20}},
      {120, {375, 175}, {12, 0, 62, 17}, {100, 25}},
      {144, {450, 210}, {15, 0, 75, 21}, {120, 30}},
  };
  for (const Case& c : cases) {
    g_dpi = c.dpi;
    HWND dialog = MakeDialog();
    ASSERT_NE(dialog, nullptr);
    HWND tick = GetDlgItem(dialog, 1002);
    HWND untouched = GetDlgItem(dialog, 1003);
    HWND ok = GetDlgItem(dialog, IDOK);
    // Taken before the call, as these places come from the template and have no fixed pixel
    // numbers to compare with.
    const std::vector<int> tickBefore = ClientBox(tick), untouchedBefore = ClientBox(untouched),
                           okBefore = ClientBox(ok);
    Lang_LocalizeDialog(CQZ_ByteText(), dialog, MAKEINTRESOURCEW(200), 1);
    EXPECT_EQ(Text(dialog), L"Probe \u00fcbersetzt");
    EXPECT_EQ(Size(dialog), c.dialogSize) << c.dpi;
    EXPECT_EQ(Text(GetDlgItem(dialog, 1000)), L"Erste");
    EXPECT_EQ(ClientBox(GetDlgItem(dialog, 1000)), c.first) << c.dpi;
    EXPECT_EQ(Text(GetDlgItem(dialog, 1001)), L"Zweite");
    EXPECT_EQ(Text(tick), L"Haken");
    const std::vector<int> tickAfter = ClientBox(tick);
    EXPECT_EQ(std::vector<int>(tickAfter.begin(), tickAfter.begin() + 2),
              std::vector<int>(tickBefore.begin(), tickBefore.begin() + 2));
    EXPECT_EQ(std::vector<int>(tickAfter.begin() + 2, tickAfter.end()), c.tickSize) << c.dpi;
    // Through a sub-id an entry without "text" gives nothing: no text, no move.
    EXPECT_EQ(Text(untouched), L"Untouched");
    EXPECT_EQ(ClientBox(untouched), untouchedBefore);
    // A negative left: the text applies, the geometry does not.
    EXPECT_EQ(Text(ok), L"Gut");
    EXPECT_EQ(ClientBox(ok), okBefore);
    // The controls got the module's font (a dialog keeps its template's).
    ASSERT_EQ(g_langState.createdFonts.GetSize(), 1);
    const HGDIOBJ font = static_cast<CFont*>(g_langState.createdFonts[0])->GetSafeHandle();
    for (int id : {1000, 1001, 1002, 1003, IDOK})
      EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, id, WM_GETFONT, 0, 0)), font) << id;
    DestroyWindow(dialog);
    // The list must be empty again after each dialog, or the count of one above would fail in the
    // next round.
    EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
  }
}

TEST_F(LocalizeTest, WithoutAFileOnlyA120DpiScreenWidensTheDialog) {
  struct Case {
    int dpi;
    int dpiFlag;
    bool widened;
  };
  // Widening needs both 120 DPI and a non-zero flag: 144 DPI with the flag and 120 DPI without it
  // leave the dialog alone.
  const Case cases[] = {{96, 1, false}, {120, 1, true}, {144, 1, false}, {120, 0, false}};
  for (const Case& c : cases) {
    g_dpi = c.dpi;
    HWND dialog = MakeDialog();
    // A known size to start from: a width of 200 becomes 250, while the height of 120 stays.
    SetWindowPos(dialog, nullptr, 0, 0, 200, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND first = GetDlgItem(dialog, 1000);
    const std::vector<int> before = ClientBox(first);
    RECT firstScreen;
    GetWindowRect(first, &firstScreen);
    Lang_LocalizeDialog(CQZ_ByteText(), dialog, MAKEINTRESOURCEW(200), c.dpiFlag);
    EXPECT_EQ(Text(dialog), L"Probe");
    const std::vector<int> after = ClientBox(first);
    if (c.widened) {
      EXPECT_EQ(Size(dialog), (std::vector<int>{250, 120}));
      POINT origin = {0, 0};
      ClientToScreen(dialog, &origin);
      // The left edge is scaled in screen coordinates. With a border 8 wide and the control at
      // client 10, screen left 18 becomes 22, which is client 14 and not the 12 that scaling the
      // client value would give.
      EXPECT_EQ(after[0], static_cast<int>(firstScreen.left * 1.25) - origin.x);  // the dialog sits at 0,0
      EXPECT_EQ(after[1], before[1]);
      EXPECT_EQ(after[2], static_cast<int>(before[2] * 1.25));
      EXPECT_EQ(after[3], before[3]);
    } else {
      EXPECT_EQ(Size(dialog), (std::vector<int>{200, 120})) << c.dpi << " " << c.dpiFlag;
      EXPECT_EQ(after, before);
    }
    DestroyWindow(dialog);
  }
}

TEST_F(LocalizeTest, MenusTakeTheirTextsByPositionKeysOrByCaptions) {
  HINSTANCE exe = GetModuleHandleW(nullptr);
  struct Case {
    bool file;
    int menu;
    std::wstring want;
  };
  // An item for which the file gives no text keeps the resource's: One stays in the first row
  // while Two becomes Zwei.
  const Case cases[] = {
      {true, 300, L"&Datei{\u00d6&ffnen\tStrg+O,-,Zuletzt{One,Zwei},E&xit},&Help{Info}"},
      {true, 128, L"&Datei{&Open\tCtrl+O,Zuletzt{One}},Werkzeuge{Options}"},
      {false, 300, L"&File{&Open\tCtrl+O,-,Recent{One,Two},E&xit},&Help{About}"},
  };
  for (const Case& c : cases) {
    // The setup object ends with this block while the tree stays in g_langState, so the menu call
    // below still finds the translations.
    if (c.file) {
      EditorLanguageSetup setup(L"49016");
      Lang_Init(kLangModeEditor, CQZ_WideText(), 1, 1);
      ASSERT_NE(g_langState.languageTree, nullptr);
    } else {
      Lang_Unload();
    }
    HMENU menu = LoadMenuW(exe, MAKEINTRESOURCEW(c.menu));
    // Texts changed since: the resource's come back first.
    ModifyMenuW(menu, 0, MF_BYPOSITION | MF_STRING | MF_POPUP,
                reinterpret_cast<UINT_PTR>(GetSubMenu(menu, 0)), L"changed");
    Lang_LocalizeMenu(exe, CQZ_ByteText(), menu, MAKEINTRESOURCEW(c.menu));
    EXPECT_EQ(DescribeMenu(menu), c.want) << c.menu;
    DestroyMenu(menu);
  }
  // The form without a module reads the host executable's resources.
  HMENU menu = LoadMenuW(exe, MAKEINTRESOURCEW(300));
  // The last row unloaded the file, so this form too must give the untranslated texts.
  Lang_LocalizeMenu(CQZ_ByteText(), menu, MAKEINTRESOURCEW(300));
  EXPECT_EQ(DescribeMenu(menu), L"&File{&Open\tCtrl+O,-,Recent{One,Two},E&xit},&Help{About}");
  DestroyMenu(menu);
}

}  // namespace
