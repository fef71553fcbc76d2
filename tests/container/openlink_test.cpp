// The open-link preference dialog and the template's question, driven from
// a timer of the modal loop: the stored answers, Cancel, the suppressed
// question, and the dialog localised from a language file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AXDocConDoc.h"
#include "AXDocConView.h"
#include "InstanceFactory.h"
#include "LangFiles.h"
#include "LangLocalize.h"
#include "LangRegister.h"
#include "MainFrame.h"
#include "ModalDriver.h"
#include "RMSOpenTypeDlg.h"
#include "lang_fixture.h"

namespace {

using qztest::ClickButton;
using qztest::IsChecked;
using qztest::ModalDriver;
using qztest::WindowText;

// The screen resolution the localisation code is told, through TestDpi. A test changes it before
// opening the dialog, and SetUp returns it to 96.
int g_dpi = 96;
int TestDpi() { return g_dpi; }

const wchar_t kPrompt[] =
    L"Please choose the Mode for opening the link within a RMS-protected PDF.\r\n"
    L"This setting will change the corresponding setting in Preferences > RMS Setting> Open Settings.";

// Keeps the two stored answers under control: SetUp removes both values, so a test starts as if
// the question had never been answered. StoredType and StoredNoShow read the registry directly and
// thus check what was really written, independently of the dialog's code.
class OpenLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override {
    Lang_SetScreenDpiQuery(TestDpi);
    g_dpi = 96;
    sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue);
    sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue);
  }
  void TearDown() override { Lang_SetScreenDpiQuery(nullptr); }

  // A null type leaves the type value as it is, while the number is written in every case.
  void Store(const wchar_t* openType, DWORD noShowAgain) {
    if (openType) sandbox.SetString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue, openType);
    sandbox.SetDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue, noShowAgain);
  }
  static std::wstring StoredType() {
    return RegSandbox::ReadString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue);
  }
  // Absent, of the wrong kind and present come out as different texts, so a test table can expect
  // "<absent>" as easily as "0" or "1".
  static std::wstring StoredNoShow() {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!RegSandbox::Read(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue, type, data))
      return L"<absent>";
    if (type != REG_DWORD || data.size() != 4) return L"<not a DWORD>";
    return std::to_wstring(*reinterpret_cast<DWORD*>(data.data()));
  }
  // Makes a new factory for each question, so an answer can pass from one call to the next only
  // through the registry. True stands for opening locally, false for the browser.
  static bool Ask() {
    CInstanceFactory factory(CInstanceFactory::kResourceId, RUNTIME_CLASS(CAXDocConDoc), RUNTIME_CLASS(CMainFrame),
                             RUNTIME_CLASS(CAXDocConView), nullptr);
    return factory.AskOpenLinkMode();
  }

  RegSandbox sandbox;
};

// A copy of what the dialog shows, taken while it is open: its windows no longer exist when Ask
// returns.
struct Seen {
  std::wstring title, prompt;
  bool browser = false, local = false, box = false;
};

Seen Look(HWND dialog) {
  Seen seen;
  seen.title = WindowText(dialog);
  seen.prompt = WindowText(GetDlgItem(dialog, IDC_RMS_PROMPT));
  seen.browser = IsChecked(dialog, IDC_RMS_OPEN_IN_BROWSER);
  seen.local = IsChecked(dialog, IDC_RMS_OPEN_IN_LOCAL);
  seen.box = IsChecked(dialog, IDC_RMS_NO_SHOW_AGAIN);
  return seen;
}

TEST_F(OpenLinkTest, AnswersAreStoredAndReadBack) {
  EditorLanguageSetup language(L"49020");  // a language without files: the built-in texts
  struct Case {
    const char* name;
    const wchar_t* storedType;  // null: nothing stored
    bool storedAtAll;
    bool wantBrowserAtStart;
    int clickRadio;  // 0: leave
    bool tickBox;
    int end;  // IDOK or IDCANCEL
    std::wstring wantType, wantNoShow;
    bool wantResult;
  };
  // After Cancel the result comes from what was stored before: false for a stored browser, true if
  // nothing is stored, whatever was clicked. The stored type is matched without regard to case:
  // "openinBROWSER" starts with the browser chosen, and clicking the local button and OK then
  // writes "OpenInLocal" and gives true.
  const Case cases[] = {
      {"nothing stored, browser and ticked", nullptr, false, false, IDC_RMS_OPEN_IN_BROWSER, true, IDOK,
       L"OpenInBrowser", L"1", false},
      {"nothing stored, local", nullptr, false, false, 0, false, IDOK, L"OpenInLocal", L"0", true},
      {"browser stored, kept", L"OpenInBrowser", true, true, 0, false, IDOK, L"OpenInBrowser", L"0", false},
      {"browser stored in other case", L"openinBROWSER", true, true, IDC_RMS_OPEN_IN_LOCAL, false, IDOK,
       L"OpenInLocal", L"0", true},
      {"cancel stores nothing", L"OpenInBrowser", true, true, IDC_RMS_OPEN_IN_LOCAL, true, IDCANCEL,
       L"OpenInBrowser", L"0", false},
      {"cancel with nothing stored", nullptr, false, false, IDC_RMS_OPEN_IN_BROWSER, true, IDCANCEL,
       L"<absent>", L"<absent>", true},
  };
  for (const Case& c : cases) {
    // Called again for each row, because the answer stored by the row before would otherwise be
    // the next one's starting point.
    SetUp();
    // Stores 0 so that the question is still asked. In the first cancel row this is also where the
    // expected "0" comes from.
    if (c.storedAtAll) Store(c.storedType, 0);
    Seen seen;
    // Has to exist before Ask, which does not return while the dialog is open. The callback runs
    // inside that modal loop and must end with a click that closes the dialog.
    ModalDriver driver([&](HWND dialog) {
      seen = Look(dialog);
      if (c.clickRadio) ClickButton(dialog, c.clickRadio);
      if (c.tickBox) ClickButton(dialog, IDC_RMS_NO_SHOW_AGAIN);
      ClickButton(dialog, c.end);
    });
    EXPECT_EQ(Ask(), c.wantResult) << c.name;
    // Stops here if no dialog came up, as the checks of seen would then compare default values.
    ASSERT_TRUE(driver.Ran()) << c.name;
    EXPECT_EQ(seen.title, L"Open Link") << c.name;
    EXPECT_EQ(seen.prompt, kPrompt) << c.name;
    EXPECT_EQ(seen.browser, c.wantBrowserAtStart) << c.name;
    EXPECT_EQ(seen.local, !c.wantBrowserAtStart) << c.name;
    EXPECT_FALSE(seen.box) << c.name;
    EXPECT_EQ(StoredType(), c.wantType) << c.name;
    EXPECT_EQ(StoredNoShow(), c.wantNoShow) << c.name;
    EXPECT_EQ(g_langState.languageTree, nullptr) << c.name;  // released with the dialog
  }
}

TEST_F(OpenLinkTest, NoDialogOnceTheQuestionIsSuppressed) {
  EditorLanguageSetup language(L"49020");
  // First the user ticks the box and chooses the browser.
  {
    // The answer is given through the dialog itself, so this shows that a ticked box is enough to
    // silence later questions. The table below then writes the registry values directly.
    ModalDriver driver([](HWND dialog) {
      ClickButton(dialog, IDC_RMS_OPEN_IN_BROWSER);
      ClickButton(dialog, IDC_RMS_NO_SHOW_AGAIN);
      ClickButton(dialog, IDOK);
    });
    EXPECT_FALSE(Ask());
    EXPECT_TRUE(driver.Ran());
  }
  struct Case {
    const wchar_t* type;
    DWORD noShow;
    bool want;
  };
  // Any type other than the browser's, even an unknown one, counts as local.
  const Case cases[] = {
      {L"OpenInBrowser", 1, false},
      {L"OpenInLocal", 1, true},
      {L"anything else", 1, true},
      {L"OpenInBrowser", 2, false},  // the indeterminate check state suppresses it too
  };
  for (const Case& c : cases) {
    Store(c.type, c.noShow);
    // Should a dialog appear, it is cancelled and the test fails.
    ModalDriver driver([](HWND dialog) { ClickButton(dialog, IDCANCEL); });
    EXPECT_EQ(Ask(), c.want) << c.type << " " << c.noShow;
    EXPECT_FALSE(driver.Ran()) << c.type << " " << c.noShow;
  }
}

TEST_F(OpenLinkTest, DialogIsLocalisedFromTheComponentsLanguageFile) {
  EditorLanguageSetup language(L"49016");
  struct Case {
    int dpi;
    std::vector<int> browserBox;
  };
  // The entry of control 1000: 39, 56, 150 by 15 at 96 DPI.
  const Case cases[] = {{96, {39, 56, 150, 15}}, {120, {48, 70, 187, 18}}, {144, {58, 84, 225, 22}}};
  // The expected boxes are scaled by dpi / 96 with the fraction dropped. At 120 DPI, 39 gives
  // 48.75 and so 48, 150 gives 187.5 and so 187, and 15 gives 18.75 and so 18. At 144 DPI, 39
  // becomes 58 and 15 becomes 22.
  for (const Case& c : cases) {
    g_dpi = c.dpi;
    Seen seen;
    std::vector<int> box;
    std::wstring local, noShow, ok, cancel;
    ModalDriver driver([&](HWND dialog) {
      seen = Look(dialog);
      RECT r;
      GetWindowRect(GetDlgItem(dialog, IDC_RMS_OPEN_IN_BROWSER), &r);
      // Converts from screen to dialog client coordinates. The rectangle is passed as its two
      // corner points, hence the count of 2.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      box = {r.left, r.top, r.right - r.left, r.bottom - r.top};
      local = WindowText(GetDlgItem(dialog, IDC_RMS_OPEN_IN_LOCAL));
      noShow = WindowText(GetDlgItem(dialog, IDC_RMS_NO_SHOW_AGAIN));
      ok = WindowText(GetDlgItem(dialog, IDOK));
      cancel = WindowText(GetDlgItem(dialog, IDCANCEL));
      // Cancel stores nothing, so the question comes up again at the next resolution and Ask
      // returns true, the answer for an empty store.
      ClickButton(dialog, IDCANCEL);
    });
    EXPECT_TRUE(Ask());
    ASSERT_TRUE(driver.Ran());
    EXPECT_EQ(seen.title, L"Link \u00f6ffnen");
    EXPECT_EQ(seen.prompt,
              L"Bitte w\u00e4hlen Sie, wie Links ge\u00f6ffnet werden.\r\nDiese Einstellung gilt auch in den "
              L"Einstellungen.");
    EXPECT_EQ(local, L"In Velto PDF Editor \u00f6ffnen");
    EXPECT_EQ(noShow, L"Nicht mehr anzeigen.");
    EXPECT_EQ(ok, L"OK");
    EXPECT_EQ(cancel, L"Abbrechen");
    EXPECT_EQ(box, c.browserBox) << c.dpi;
    EXPECT_EQ(g_langState.languageTree, nullptr);
    EXPECT_EQ(g_langState.languageId, 49016);
  }
}

// The plug-in module carries the dialog's extended template as given.
TEST(OpenLinkResource, ModuleHoldsDialog152) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  // Keeps the test program's folder with its last backslash; the module is expected beside it.
  path = path.substr(0, path.rfind(L'\\') + 1) + L"npveltopdf.dll";
  // Loaded as data, so none of the module's code runs and its other dependencies are not needed.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Resource type 5 is RT_DIALOG.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDD_RMS_OPEN_TYPE), MAKEINTRESOURCEW(5));
  ASSERT_NE(resource, nullptr);
  // The pointer leads into the loaded module and needs no release of its own, but it is valid only
  // until FreeLibrary.
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module, resource)));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[0], 1);       // version
  EXPECT_EQ(words[1], 0xFFFF);  // extended template
  DWORD style = 0;
  // In an extended template the help id and the extended style fill words 2 to 5, so the style
  // starts at word 6. The item count follows at word 8, then x, y, width and height in dialog
  // units.
  memcpy(&style, words + 6, 4);
  EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS));
  EXPECT_EQ(words[8], 6);  // controls
  EXPECT_EQ(std::vector<WORD>(words + 9, words + 13), (std::vector<WORD>{0, 0, 311, 103}));
  EXPECT_EQ(words[13], 0);  // no menu
  EXPECT_EQ(words[14], 0);  // the dialog class
  const wchar_t* title = reinterpret_cast<const wchar_t*>(words + 15);
  EXPECT_EQ(std::wstring(title), L"Open Link");
  // The title has variable length and the font follows its terminating zero directly. With the 9
  // characters of "Open Link" that is word 15 + 9 + 1 = 25.
  const WORD* font = words + 15 + wcslen(title) + 1;
  EXPECT_EQ(font[0], 9);    // points
  EXPECT_EQ(font[1], 400);  // weight
  // One word holds two byte fields: italic in the low byte and the character set in the high byte.
  EXPECT_EQ(font[2] & 0xFF, 0);       // not italic
  EXPECT_EQ(font[2] >> 8, DEFAULT_CHARSET);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(font + 3)), L"Segoe UI");
  FreeLibrary(module);
}

}  // namespace
