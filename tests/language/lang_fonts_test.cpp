// The choice of the user-interface font and the life of the fonts made for
// windows.
#include <gtest/gtest.h>

#include <string>

#include "LangChoice.h"
#include "LangLocalize.h"

namespace {

// These globals hold the answers of the query functions below. The queries are plain functions
// without a context argument, so a test sets the variables before calling the code that asks.
LANGID g_ui = 0x0409;
LANGID TestUI() { return g_ui; }
bool g_iconOk = true;
LOGFONTW g_icon = {};
// Fills the font even when it reports failure. The "no icon-title font" row thus offers Gulim and
// still expects Segoe UI, which shows that the return value is respected.
bool TestIconTitle(LOGFONTW& font) {
  font = g_icon;
  return g_iconOk;
}
bool g_win7 = false;
// Version 6.1 is Windows 7 and 10.0 is Windows 10, the two sides of the Meiryo rows.
bool TestVersion(OSVERSIONINFOW& info) {
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  info.dwMajorVersion = g_win7 ? 6 : 10;
  info.dwMinorVersion = g_win7 ? 1 : 0;
  return true;
}

// The face name Meiryo in Japanese script, written with escapes so that it does not depend on the
// source file's encoding.
const wchar_t kMeiryoJapanese[] = L"\u30E1\u30A4\u30EA\u30AA";

// Replaces the queries for the UI language, the icon-title font and the system version, so the
// choice of font does not depend on the machine. TearDown passes null to take the replacements out
// again, and deletes the listed fonts, which are real objects here.
class FontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override {
    Lang_SetUILanguageQuery(TestUI);
    Lang_SetIconTitleFontQuery(TestIconTitle);
    Lang_SetOsVersionQuery(TestVersion);
    Lang_SeedUILanguageMap();
    g_langState.languageFontFound = 0;
    g_langState.languageFont = {};
  }
  void TearDown() override {
    Lang_SetUILanguageQuery(nullptr);
    Lang_SetIconTitleFontQuery(nullptr);
    Lang_SetOsVersionQuery(nullptr);
    Lang_DeleteCreatedFonts();
    g_langState.languageId = kLangBuiltInTexts;
    g_langState.languageFontFound = 0;
  }
};

// The rest of the record stays zero. The name is copied unchecked, so it must fit the 31
// characters of lfFaceName.
LOGFONTW Face(const wchar_t* face, BYTE charset) {
  LOGFONTW f = {};
  wcscpy(f.lfFaceName, face);
  f.lfCharSet = charset;
  return f;
}

// The rows show the order of the choice. A language font wins whatever else is set; otherwise the
// icon-title font is taken if the UI language and the chosen language agree, as with 0x0412 and
// 49019. 0x0012 gives the same result, because both have the primary language 0x12.
TEST_F(FontsTest, ChoiceFollowsTheLanguageFontTheUILanguageAndTheSystem) {
  LOGFONTW gui = {};
  // The expected font of the "japanese, meiryo, later" row is read at run time, since it differs
  // between systems.
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
  struct Case {
    const char* name;
    bool languageFont;
    LANGID ui;
    uint16_t languageId;
    const wchar_t* icon;
    BYTE iconCharset;
    bool iconOk, win7;
    std::wstring face;
    BYTE charset;
  };
  const Case cases[] = {
      {"language font", true, 0x0412, 49019, L"Gulim", 129, true, false, L"Tahoma", 0},
      {"english ui", false, 0x0409, 49001, L"Gulim", 129, true, false, L"Segoe UI", DEFAULT_CHARSET},
      {"korean ui, korean", false, 0x0412, 49019, L"Gulim", 129, true, false, L"Gulim", 129},
      {"korean primary id", false, 0x0012, 49019, L"Gulim", 129, true, false, L"Gulim", 129},
      {"korean ui, japanese", false, 0x0412, 49033, L"Gulim", 129, true, false, L"Segoe UI", DEFAULT_CHARSET},
      {"japanese, meiryo, win7", false, 0x0411, 49033, kMeiryoJapanese, 128, true, true, L"Meiryo UI",
       DEFAULT_CHARSET},
      {"japanese, meiryo, later", false, 0x0411, 49033, kMeiryoJapanese, 128, true, false, gui.lfFaceName,
       gui.lfCharSet},
      {"japanese, other face", false, 0x0411, 49033, L"MS UI Gothic", 128, true, true, L"MS UI Gothic", 128},
      {"no icon-title font", false, 0x0412, 49019, L"Gulim", 129, false, false, L"Segoe UI", DEFAULT_CHARSET},
  };
  for (const Case& c : cases) {
    g_langState.languageFontFound = c.languageFont;
    g_langState.languageFont = Face(L"Tahoma", 0);
    g_ui = c.ui;
    g_langState.languageId = c.languageId;
    g_icon = Face(c.icon, c.iconCharset);
    g_iconOk = c.iconOk;
    g_win7 = c.win7;
    // Neither the name nor 77 is a result named in the table, so a field that was not written
    // would be noticed.
    LOGFONTW font = Face(L"Original", 77);
    font.lfHeight = -13;
    font.lfWeight = 700;
    Lang_ChooseUIFont(font);
    EXPECT_EQ(std::wstring(font.lfFaceName), c.face) << c.name;
    EXPECT_EQ(font.lfCharSet, c.charset) << c.name;
    EXPECT_EQ(font.lfHeight, -13) << c.name;  // only face and character set change
    EXPECT_EQ(font.lfWeight, 700) << c.name;
    // The variant for windows must choose the same face from the same inputs.
    LOGFONTW again = Face(L"Original", 77);
    Lang_ChooseUIFontForWindow(again);
    EXPECT_EQ(std::wstring(again.lfFaceName), c.face) << c.name;
  }
}

// Uses predefined window classes, so nothing has to be registered. The two children belong to the
// popup and are destroyed with it.
HWND MakeDialogLike() {
  HWND top = CreateWindowExW(0, L"STATIC", L"top", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
  CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD, 0, 0, 40, 14, top, nullptr, nullptr, nullptr);
  CreateWindowExW(0, L"STATIC", L"s", WS_CHILD, 0, 20, 40, 14, top, nullptr, nullptr, nullptr);
  return top;
}

// GetObjectType returns 0 for a handle that is no longer valid, so this tells whether a font still
// exists.
bool IsFont(HGDIOBJ object) { return GetObjectType(object) == OBJ_FONT; }

TEST_F(FontsTest, AFontMadeForAWindowEndsWithIt) {
  g_ui = 0x0409;
  HWND top = MakeDialogLike();
  Lang_ApplyUIFont(top);
  ASSERT_EQ(g_langState.createdFonts.GetSize(), 1);
  // The raw handle is kept because the CFont in the list is not to be used once the window is
  // gone.
  auto font = static_cast<HGDIOBJ>(static_cast<CFont*>(g_langState.createdFonts[0])->GetSafeHandle());
  ASSERT_TRUE(IsFont(font));
  LOGFONTW record = {};
  GetObjectW(font, sizeof(record), &record);
  EXPECT_EQ(std::wstring(record.lfFaceName), L"Segoe UI");
  for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)), font);
  // Destroying the window must both delete the font and take it off the list.
  DestroyWindow(top);
  EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
  EXPECT_FALSE(IsFont(font));
}

TEST_F(FontsTest, AForgottenListStillEndsTheFontsWithTheirWindows) {
  HWND first = MakeDialogLike();
  HWND second = MakeDialogLike();
  Lang_ApplyUIFont(first);
  Lang_ApplyUIFont(second);
  ASSERT_EQ(g_langState.createdFonts.GetSize(), 2);
  auto f1 = static_cast<HGDIOBJ>(static_cast<CFont*>(g_langState.createdFonts[0])->GetSafeHandle());
  auto f2 = static_cast<HGDIOBJ>(static_cast<CFont*>(g_langState.createdFonts[1])->GetSafeHandle());
  // Empties the list without deleting the fonts, so from here on each font's end depends on its
  // window alone.
  EXPECT_TRUE(Lang_ResetFontList());
  EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
  EXPECT_TRUE(IsFont(f1));
  DestroyWindow(first);
  EXPECT_FALSE(IsFont(f1));
  // The second window still uses its own font, so ending the first must not touch it.
  EXPECT_TRUE(IsFont(f2));
  DestroyWindow(second);
  EXPECT_FALSE(IsFont(f2));
}

TEST_F(FontsTest, DeletingTheListedFontsLeavesNothingForTheWindowToEnd) {
  HWND first = MakeDialogLike();
  HWND second = MakeDialogLike();
  Lang_ApplyUIFont(first);
  Lang_ApplyUIFont(first);  // a second localisation makes a second font
  Lang_ApplyUIFont(second);
  ASSERT_EQ(g_langState.createdFonts.GetSize(), 3);
  // The handles are saved first, because the deletion empties the list through which they are
  // reached.
  std::vector<HGDIOBJ> fonts;
  for (int i = 0; i < 3; ++i)
    fonts.push_back(static_cast<CFont*>(g_langState.createdFonts[i])->GetSafeHandle());
  Lang_DeleteCreatedFonts();
  EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
  for (HGDIOBJ f : fonts) EXPECT_FALSE(IsFont(f));
  DestroyWindow(first);  // nothing left to delete, no second deletion
  DestroyWindow(second);
  EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
  // A null window must not leave a font in the list, as no window would ever end it.
  Lang_ApplyUIFont(nullptr);
  EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
}

}  // namespace
