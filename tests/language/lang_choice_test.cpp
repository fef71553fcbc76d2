// The language table, the language choice from the registry and the UI
// language, the install folder and the language-file paths.
#include <gtest/gtest.h>

#include <set>

#include "LangChoice.h"
#include "reg_sandbox.h"

namespace {

// Copies by length, so a null inside the text would show up in a comparison instead of ending it.
std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }

const wchar_t kEditorKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Editor";
const wchar_t kReaderKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Reader";
const wchar_t kInkguardKey[] = L"SOFTWARE\\Velto Software\\Velto Inkguard for Office";
const wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velto Reader_is1";
const wchar_t kMimeKey[] = L"SOFTWARE\\Classes\\MIME\\Database\\Rfc1766";

// Meant for modes 0 to 3; modes 0 and 2 share one key. Any other number gets that key too, unlike
// the tested Lang_ProductKey, which gives an empty key for mode 4.
const wchar_t* ProductKey(int mode) {
  return mode == 1 ? kReaderKey : mode == 3 ? kInkguardKey : kEditorKey;
}
// The user's language key of a mode, in the Continuous branch.
std::wstring LanguageKey(int mode) {
  // Mode 3 has its own fixed path with a version in it and no Continuous part. The other modes
  // append the branch to their product key.
  if (mode == 3)
    return L"SOFTWARE\\Velto Software\\Velto Inkguard for Office 1.0\\Preferences\\Languages";
  return std::wstring(ProductKey(mode)) + L"\\Continuous\\Preferences\\Languages";
}

// The language that the code under test sees instead of the system's. It keeps its value from test
// to test, so a test whose result depends on it sets it first.
LANGID g_uiLanguage = 0x0409;
LANGID TestUILanguage() { return g_uiLanguage; }

// Sets the product mode and the UI language for one test; the editor and the
// reader use their Continuous branch; every value the choice reads starts
// absent in both views.
class LangFixture : public testing::Test {
 protected:
  void SetUp() override {
    // From here the code under test asks TestUILanguage, which makes the results independent of
    // the machine's own display language.
    Lang_SetUILanguageQuery(TestUILanguage);
    for (const wchar_t* key : {kEditorKey, kReaderKey}) {
      // The branch switch is put in the 64-bit view and removed from the 32-bit one, so that only
      // one value can decide the branch.
      m_sandbox.SetString(HKEY_LOCAL_MACHINE, key, L"bContinue", L"1", kView64);
      m_sandbox.Remove(HKEY_LOCAL_MACHINE, key, L"bContinue", kView32);
    }
    // Clears what an installed product on the test machine might have left. Modes 0 and 2 name the
    // same key, so it is simply cleared twice.
    for (int mode = 0; mode <= 3; ++mode) {
      for (REGSAM view : {kView64, kView32})
        for (const wchar_t* name : {L"nChooseLan", L"installLangid", L"InstallPath"})
          m_sandbox.Remove(HKEY_LOCAL_MACHINE, ProductKey(mode), name, view);
      for (const wchar_t* name : {L"nChooseLan", L"langid"})
        m_sandbox.Remove(HKEY_CURRENT_USER, LanguageKey(mode), name);
    }
    for (REGSAM view : {kView64, kView32})
      m_sandbox.Remove(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", view);
    // Only these two fields are saved and put back. The language code and the language map are not
    // saved; TearDown leaves them empty.
    m_savedState.productMode = g_langState.productMode;
    m_savedState.languageId = g_langState.languageId;
  }
  void TearDown() override {
    Lang_SetUILanguageQuery(nullptr);
    g_langState.productMode = m_savedState.productMode;
    g_langState.languageId = m_savedState.languageId;
    g_langState.languageCode.Empty();
    g_langState.uiLanguageMap.clear();
  }

  // Lives as long as the fixture and holds the common starting state. Several tests add a second
  // sandbox per table row for values that belong to that row.
  RegSandbox m_sandbox;
  struct {
    int32_t productMode;
    uint16_t languageId;
  } m_savedState;
};

TEST(LanguageTable, RowsIdsAndFileNames) {
  // A set drops duplicates, so its final size shows whether the ids are distinct.
  std::set<uint16_t> ids;
  for (int i = 0; i < kLanguageRowCount; ++i) {
    const LanguageRow& row = LanguageTable[i];
    ids.insert(row.id);
    // The table has two blocks of 45 rows: indexes 0 to 44 carry 49002 to 49046, and 45 to 89
    // carry 49102 to 49146. A row of the second block therefore has the id of its twin plus 100,
    // for example 49006 at index 4 and 49106 at index 49.
    EXPECT_EQ(row.id, i < 45 ? 49002 + i : 49102 + (i - 45));
    const std::wstring name = row.fileName;
    // The prefixes are 5 and 9 characters long, which is where the substring lengths come from.
    EXPECT_EQ(name.substr(0, i < 45 ? 5 : 9), i < 45 ? L"lang_" : L"mts_lang_");
    EXPECT_EQ(name.substr(name.size() - 4), L".xml");
    if (i >= 45) {
      const std::wstring twin = LanguageTable[i - 45].fileName;
      EXPECT_STREQ(row.englishName, LanguageTable[i - 45].englishName);
      // The one twin whose name is not just "mts_" plus the first block's name: 49006 has cs-CZ,
      // 49106 has cz-CZ. Code that derived one name from the other would look for the wrong file
      // here.
      if (row.id == 49106)
        EXPECT_EQ(name, L"mts_lang_cz-CZ.xml");
      else
        EXPECT_EQ(name, L"mts_" + twin);
    }
  }
  // Ninety distinct ids also pin the row count, so adding a language means changing this test.
  EXPECT_EQ(ids.size(), 90u);
  EXPECT_EQ(W(Lang_GetLanguageFileName(49006)), L"lang_cs-CZ.xml");
  EXPECT_EQ(W(Lang_GetLanguageFileName(49035)), L"lang_ca-ES-valencia.xml");
  EXPECT_EQ(W(Lang_GetLanguageFileName(49139)), L"mts_lang_es-419.xml");
  EXPECT_EQ(W(Lang_GetLanguageFileName(49046)), L"lang_en-GB.xml");
  // 49001 stands below the first block and 49047 just past its end. Neither has a row, and the
  // answer is an empty name.
  EXPECT_EQ(W(Lang_GetLanguageFileName(49001)), L"");
  EXPECT_EQ(W(Lang_GetLanguageFileName(49047)), L"");
}

TEST_F(LangFixture, DefaultFromUILanguage) {
  struct Case {
    LANGID ui;
    uint16_t expected;
  };
  // The sublanguage matters for some languages: 0x0416 and 0x0816 are both Portuguese but give
  // different ids, and Chinese is spread over three. German 0x0407 and 0x0C07 share one. 0x0405 is
  // Czech and gets 49001 although the table has a Czech row, so a row alone does not make a
  // language a default.
  const Case cases[] = {
      {0x0409, 49001}, {0x0C0A, 49039}, {0x040A, 49039}, {0x0416, 49025}, {0x0816, 49024},
      {0x1004, 49007}, {0x0804, 49007}, {0x0814, 49001}, {0x0404, 49008}, {0x7C04, 49008},
      {0x0406, 49009}, {0x040B, 49013}, {0x0414, 49022}, {0x0415, 49023}, {0x0C04, 49037},
      {0x1404, 49037}, {0x0407, 49016}, {0x0C07, 49016}, {0x040C, 49014}, {0x0410, 49018},
      {0x0411, 49033}, {0x0412, 49019}, {0x0413, 49010}, {0x0419, 49027}, {0x041D, 49030},
      {0x0405, 49001}, {0x0000, 49001},
  };
  // The product mode must make no difference for these languages, and that includes mode 4, which
  // has no product key.
  for (int mode : {0, 1, 2, 3, 4}) {
    g_langState.productMode = mode;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " ui 0x" << std::hex << c.ui);
      g_uiLanguage = c.ui;
      EXPECT_EQ(Lang_DefaultFromUILanguage(), c.expected);
    }
  }
}

TEST_F(LangFixture, MimeDatabaseFallbackInModeTwo) {
  const LANGID ui = 0x0436;  // primary language 0x36: in neither list
  // The registry value is named after the language id written as four hexadecimal digits.
  const std::wstring name = L"0436";
  struct Case {
    const wchar_t* stored;  // null: no value
    uint16_t expected;
  };
  // Two letters decide, those before the semicolon or, without one, at the end: "af-de;Afrikaans"
  // counts as "de" and gives 49016, while "de-at" ends in "at" and gives the default 49001. A
  // semicolon in first place does not hide what follows, so ";de" still gives 49016. Upper case
  // does not match, and one letter is too short.
  const Case cases[] = {
      {L"af-de;Afrikaans", 49016}, {L"xx-fr", 49014}, {L"es", 49039},     {L"a-pt;b", 49025},
      {L"ru", 49027},              {L"zz-it", 49018}, {L"nl", 49010},     {L"zh-cn", 49007},
      {L"ja-jp", 49033},           {L"ko-kr", 49019}, {L"pl", 49023},     {L";de", 49016},
      {L"de;fr", 49016},           {L"x-DE", 49001},  {L"d", 49001},      {L"", 49001},
      {L"de-at", 49001},           {nullptr, 49001},
  };
  g_uiLanguage = ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.stored ? CQZ_WideText(c.stored).ToUTF8().GetString()
                                                 : "<absent>"));
    // A sandbox for each row keeps one row's value apart from the next.
    RegSandbox sandbox;
    if (c.stored)
      sandbox.SetString(HKEY_LOCAL_MACHINE, kMimeKey, name, c.stored);
    else
      sandbox.Remove(HKEY_LOCAL_MACHINE, kMimeKey, name);
    g_langState.productMode = 2;
    EXPECT_EQ(Lang_DefaultFromUILanguage(), c.expected);
    // The same stored value has no effect in mode 0, where the answer stays at the default.
    g_langState.productMode = 0;
    EXPECT_EQ(Lang_DefaultFromUILanguage(), 49001);
  }
}

// One registry state of the language choice.
struct ChoiceCase {
  const char* label;
  const wchar_t* userChoose;   // "nChooseLan" in the user's language key; null: absent
  const wchar_t* userLangid;   // "langid" there
  const wchar_t* productChoose;  // "nChooseLan" in the product key
  const wchar_t* installLangid;  // "installLangid" in the product key
  // Mode 2 has its own column because it does not use the install-time language; where the others
  // take that, it follows the UI language.
  uint16_t expected[4];        // per mode 0..3
  // Checked because choosing a language can also write to the registry: a product value of "0" is
  // copied to a user key that has none.
  const wchar_t* userChooseAfter;  // "nChooseLan" in the user's key afterwards; null: absent
};

TEST_F(LangFixture, ChoiceForEachMode) {
  const uint16_t kUi = 49016;  // the UI language below is German
  // The user's nChooseLan comes first: a non-zero number selects the user's langid, while zero or
  // text that is no number selects the UI language. If it is absent, a product value of exactly
  // "0" is copied to the user and the UI language is used; "00" does not count. Otherwise
  // installLangid is taken, or 0 if that is absent too, except in mode 2. Ids keep 16 bits, so
  // 114999 becomes 114999 - 65536 = 49463.
  const ChoiceCase cases[] = {
      {"user lacks the value, product \"0\": \"0\" is written", nullptr, L"49027", L"0", L"49018",
       {kUi, kUi, kUi, kUi}, L"0"},
      {"nothing anywhere: the install-time language", nullptr, nullptr, nullptr, L"49018",
       {49018, 49018, kUi, 49018}, nullptr},
      {"nothing at all", nullptr, nullptr, nullptr, nullptr, {0, 0, kUi, 0}, nullptr},
      {"product \"1\" is not copied", nullptr, L"49027", L"1", L"49018",
       {49018, 49018, kUi, 49018}, nullptr},
      {"product \"00\" is not copied", nullptr, nullptr, L"00", L"49018",
       {49018, 49018, kUi, 49018}, nullptr},
      {"user chose a language", L"1", L"49027", L"0", L"49018", {49027, 49027, 49027, 49027}, L"1"},
      {"user chose, any non-zero number", L" -2", L"49018", nullptr, nullptr,
       {49018, 49018, 49018, 49018}, L" -2"},
      {"user follows the UI language", L"0", L"49027", nullptr, L"49018", {kUi, kUi, kUi, kUi},
       L"0"},
      {"not a number follows the UI language", L"abc", L"49027", nullptr, nullptr,
       {kUi, kUi, kUi, kUi}, L"abc"},
      {"user chose without langid", L"1", nullptr, nullptr, L"49018", {0, 0, 0, 0}, L"1"},
      {"the low 16 bits of the id", L"1", L"114999", nullptr, nullptr,
       {49463, 49463, 49463, 49463}, L"1"},
      {"install-time id without a row", nullptr, nullptr, nullptr, L"7", {7, 7, kUi, 7}, nullptr},
  };
  // 0x0407 has to agree with kUi above; both stand for German.
  g_uiLanguage = 0x0407;
  for (const ChoiceCase& c : cases) {
    for (int mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(testing::Message() << c.label << ", mode " << mode);
      RegSandbox sandbox;
      const std::wstring languageKey = LanguageKey(mode);
      // The user's key is named before the call because Lang_ChooseLanguage may itself write
      // nChooseLan there.
      sandbox.Watch(HKEY_CURRENT_USER, languageKey);
      // A null in the table is turned into an explicit removal, so that "absent" does not depend
      // on what the machine's registry holds.
      auto put = [&](HKEY root, const std::wstring& key, const wchar_t* name, const wchar_t* v) {
        if (v)
          sandbox.SetString(root, key, name, v);
        else
          sandbox.Remove(root, key, name);
      };
      put(HKEY_CURRENT_USER, languageKey, L"nChooseLan", c.userChoose);
      put(HKEY_CURRENT_USER, languageKey, L"langid", c.userLangid);
      put(HKEY_LOCAL_MACHINE, ProductKey(mode), L"nChooseLan", c.productChoose);
      put(HKEY_LOCAL_MACHINE, ProductKey(mode), L"installLangid", c.installLangid);
      g_langState.productMode = mode;
      EXPECT_EQ(Lang_ChooseLanguage(), c.expected[mode]);
      // Looks at the registry after the choice. Except in the first row, the user's value must be
      // just what was put there.
      EXPECT_EQ(RegSandbox::ReadString(HKEY_CURRENT_USER, languageKey, L"nChooseLan"),
                c.userChooseAfter ? c.userChooseAfter : L"<absent>");
    }
  }
}

TEST_F(LangFixture, ChoiceReadsTheThirtyTwoBitViewAndTheClassicBranch) {
  // French, whose id 49014 differs from the install-time 49018, so each result shows which source
  // was used.
  g_uiLanguage = 0x040C;
  // The Inkguard product key in the 32-bit view only.
  ASSERT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kInkguardKey, kView64));
  g_langState.productMode = 3;
  // With the value in the 32-bit view alone, getting 49018 proves that this view is read as well.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, L"installLangid", L"49018", kView32);
  EXPECT_EQ(Lang_ChooseLanguage(), 49018);
  // This step has to come second. It leaves "0" in the user's key, and from then on that value
  // would decide before installLangid is looked at.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, L"nChooseLan", L"0", kView32);
  EXPECT_EQ(Lang_ChooseLanguage(), 49014);
  EXPECT_EQ(RegSandbox::ReadString(HKEY_CURRENT_USER, LanguageKey(3), L"nChooseLan"), L"0");

  // The reader in the Classic branch reads its own language key only.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kReaderKey, L"bContinue", L"0", kView64);
  // The Classic path has a version part that the Continuous path lacks.
  const std::wstring classicKey =
      L"SOFTWARE\\Velto Software\\Velto PDF Reader\\Classic\\14.0\\Preferences\\Languages";
  // Both branches get a valid choice with different ids, 49027 here and 49010 in the Continuous
  // key, so the result tells which one was read.
  m_sandbox.SetString(HKEY_CURRENT_USER, classicKey, L"nChooseLan", L"1");
  m_sandbox.SetString(HKEY_CURRENT_USER, classicKey, L"langid", L"49027");
  m_sandbox.SetString(HKEY_CURRENT_USER, LanguageKey(1), L"nChooseLan", L"1");
  m_sandbox.SetString(HKEY_CURRENT_USER, LanguageKey(1), L"langid", L"49010");
  g_langState.productMode = 1;
  EXPECT_EQ(Lang_ChooseLanguage(), 49027);
  // Switching the reader to Classic must not affect mode 0, which still reads its Continuous key.
  g_langState.productMode = 0;
  m_sandbox.SetString(HKEY_CURRENT_USER, LanguageKey(0), L"nChooseLan", L"1");
  m_sandbox.SetString(HKEY_CURRENT_USER, LanguageKey(0), L"langid", L"49010");
  EXPECT_EQ(Lang_ChooseLanguage(), 49010);
}

TEST_F(LangFixture, ModeWithoutProductReadsAndWritesNothing) {
  g_langState.productMode = 4;
  m_sandbox.SetString(HKEY_CURRENT_USER, L"Software", L"nChooseLan", L"1");
  // 0 means that no language was chosen. The empty product and language keys below go with it.
  EXPECT_EQ(Lang_ChooseLanguage(), 0);
  EXPECT_EQ(W(Lang_ProductKey(4)), L"");
  EXPECT_EQ(W(Lang_LanguageKey(4)), L"");
  EXPECT_EQ(W(Lang_GetInstallDir()), L"");
  // 49016 has a table row, so the path is empty here for lack of an install folder and not because
  // of the id.
  EXPECT_EQ(W(Lang_GetLanguageFilePath(49016, CQZ_WideText(L"BrowserPlugin"), 1)), L"");
}

TEST_F(LangFixture, InstallDir) {
  struct Case {
    const char* label;
    int mode;
    const wchar_t* installPath;      // null: absent
    const wchar_t* installLocation;  // the reader's uninstall entry
    const wchar_t* expected;
  };
  // Only a path starting with a drive and a separator, or with two backslashes, is taken as
  // absolute; others give an empty result. A backslash is appended unless the path already ends in
  // a slash of either kind, and slashes inside it stay as they are. Mode 1 alone falls back to the
  // uninstall entry, and only when its own path is empty or absent.
  const Case cases[] = {
      {"no separator: a backslash is added", 0, L"C:\\Velto\\Editor", nullptr,
       L"C:\\Velto\\Editor\\"},
      {"ends in a backslash", 2, L"C:\\Velto\\Editor\\", nullptr, L"C:\\Velto\\Editor\\"},
      {"ends in a slash", 3, L"C:\\Velto/Ink/", nullptr, L"C:\\Velto/Ink/"},
      {"drive root", 0, L"D:\\", nullptr, L"D:\\"},
      {"UNC path", 0, L"\\\\server\\share\\Velto", nullptr, L"\\\\server\\share\\Velto\\"},
      {"one character: not absolute", 0, L"C", nullptr, L""},
      {"drive without root: not absolute", 0, L"C:Velto", nullptr, L""},
      {"relative path", 0, L"Velto\\Editor", nullptr, L""},
      {"rooted without drive", 0, L"\\Velto\\Editor", nullptr, L""},
      {"absent", 0, nullptr, nullptr, L""},
      {"reader: the uninstall entry when empty", 1, L"", L"E:\\Reader", L"E:\\Reader\\"},
      {"reader: the uninstall entry when absent", 1, nullptr, L"E:\\Reader\\", L"E:\\Reader\\"},
      {"reader: its own path first", 1, L"F:\\Own", L"E:\\Reader", L"F:\\Own\\"},
      {"editor: never the uninstall entry", 0, nullptr, L"E:\\Reader", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegSandbox sandbox;
    // Nothing needs removing for a null, since SetUp has already taken both values out.
    if (c.installPath)
      sandbox.SetString(HKEY_LOCAL_MACHINE, ProductKey(c.mode), L"InstallPath", c.installPath);
    if (c.installLocation)
      sandbox.SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", c.installLocation);
    g_langState.productMode = c.mode;
    EXPECT_EQ(W(Lang_GetInstallDir()), c.expected);
  }
  // A product key in the 32-bit view only.
  ASSERT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kInkguardKey, kView64));
  // The folder is also found when the product's key exists in the 32-bit view alone.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, L"InstallPath", L"G:\\Ink", kView32);
  g_langState.productMode = 3;
  EXPECT_EQ(W(Lang_GetInstallDir()), L"G:\\Ink\\");
}

std::wstring ExeFolder() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  // Keeps the trailing backslash, so a relative path can be appended directly. Without a backslash
  // rfind gives npos, npos + 1 wraps to 0 and the result is empty.
  return path.substr(0, path.rfind(L'\\') + 1);
}

TEST_F(LangFixture, LanguageFilePaths) {
  // Stored without a trailing backslash; the expected paths below have one, so the folder must
  // have passed through the same completion as in InstallDir.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"InstallPath", L"C:\\Velto");
  g_langState.productMode = 0;
  struct Case {
    uint16_t id;
    const wchar_t* prefix;
    const wchar_t* relative;  // null: no path
  };
  // The folder is named after the language code in the file name, without "lang_" or "mts_lang_",
  // so 49106 leads to cz-CZ. The prefix goes directly before the file name, but only from two
  // characters on: "ab" is used and "X" is dropped. Ids without a row, such as 49001 and 12345,
  // give no path at all.
  const Case cases[] = {
      {49016, L"BrowserPlugin", L"lang\\de-DE\\BrowserPluginlang_de-DE.xml"},
      {49016, L"X", L"lang\\de-DE\\lang_de-DE.xml"},
      {49016, L"", L"lang\\de-DE\\lang_de-DE.xml"},
      {49106, L"", L"lang\\cz-CZ\\mts_lang_cz-CZ.xml"},
      {49006, L"BrowserPlugin", L"lang\\cs-CZ\\BrowserPluginlang_cs-CZ.xml"},
      {49135, L"ab", L"lang\\ca-ES-valencia\\abmts_lang_ca-ES-valencia.xml"},
      {49001, L"BrowserPlugin", nullptr},
      {12345, L"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id);
    const CQZ_WideText prefix(c.prefix);
    // The last argument selects the root: 1 is the install folder, 0 the folder of the running
    // executable, here the test program.
    EXPECT_EQ(W(Lang_GetLanguageFilePath(c.id, prefix, 1)),
              c.relative ? L"C:\\Velto\\" + std::wstring(c.relative) : L"");
    EXPECT_EQ(W(Lang_GetLanguageFilePath(c.id, prefix, 0)),
              c.relative ? ExeFolder() + c.relative : L"");
  }
  // No install folder: nothing under it, the executable's folder still works.
  m_sandbox.Remove(HKEY_LOCAL_MACHINE, kEditorKey, L"InstallPath");
  EXPECT_EQ(W(Lang_GetLanguageFilePath(49016, CQZ_WideText(L"BrowserPlugin"), 1)), L"");
  EXPECT_EQ(W(Lang_GetLanguageFilePath(49016, CQZ_WideText(L"BrowserPlugin"), 0)),
            ExeFolder() + L"lang\\de-DE\\BrowserPluginlang_de-DE.xml");
}

TEST_F(LangFixture, FileBaseAndChosenCode) {
  struct BaseCase {
    const wchar_t* code;
    uint16_t id;
    const wchar_t* expected;
  };
  // A language code that is set wins over the id: "fr-FR" with 49016 gives lang_fr-FR. With an
  // empty code the name comes from the id's table row, without ".xml". 49001 has no row but still
  // gives lang_en-US, while another id without a row, 500, gives an empty name.
  const BaseCase bases[] = {{L"fr-FR", 49016, L"lang_fr-FR"}, {L"x", 49001, L"lang_en-US"},
                            {L"", 49001, L"lang_en-US"},      {L"", 49106, L"mts_lang_cz-CZ"},
                            {L"", 49016, L"lang_de-DE"},      {L"", 500, L""}};
  for (const BaseCase& c : bases) {
    g_langState.languageCode = c.code;
    g_langState.languageId = c.id;
    EXPECT_EQ(W(Lang_GetLanguageFileBase()), c.expected) << c.id;
  }
  g_langState.languageCode.Empty();

  // Nothing loaded: false, outputs untouched.
  g_langState.languageId = 49001;
  // Marker values that no successful call in this test returns, so any write to the outputs would
  // be noticed.
  uint16_t id = 1;
  CQZ_WideText code(L"keep");
  EXPECT_FALSE(Lang_GetChosenLanguageCode(id, code));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(W(code), L"keep");

  struct CodeCase {
    const wchar_t* langid;
    uint16_t id;
    const wchar_t* code;
  };
  // The id comes back as stored even when it has no row: 12345 is returned with the code en-US.
  // Twins share a code, 49016 and 49116 both giving de-DE, apart from the cz-CZ exception.
  const CodeCase codes[] = {{L"49116", 49116, L"de-DE"}, {L"49016", 49016, L"de-DE"},
                            {L"49106", 49106, L"cz-CZ"}, {L"12345", 12345, L"en-US"},
                            {L"49135", 49135, L"ca-ES-valencia"}};
  g_langState.productMode = 0;
  // Any id but 49001 would not do as well as a proof by itself: this one differs from each langid
  // in the table, so the result must come from the registry.
  g_langState.languageId = 49002;
  const std::wstring languageKey = LanguageKey(0);
  for (const CodeCase& c : codes) {
    RegSandbox sandbox;
    sandbox.SetString(HKEY_CURRENT_USER, languageKey, L"nChooseLan", L"1");
    sandbox.SetString(HKEY_CURRENT_USER, languageKey, L"langid", c.langid);
    EXPECT_TRUE(Lang_GetChosenLanguageCode(id, code));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(W(code), c.code);
  }
}

TEST_F(LangFixture, UILanguageMapAndArabic) {
  Lang_SeedUILanguageMap();
  // The second call must change nothing, which the exact comparison below confirms.
  Lang_SeedUILanguageMap();
  EXPECT_EQ(g_langState.uiLanguageMap,
            (std::map<int32_t, int32_t>{{17, 49033}, {18, 49019}, {1041, 49033}, {1042, 49019}}));
  // A key present already keeps its value.
  g_langState.uiLanguageMap.clear();
  // 49011 is not the value that seeding would store, so it shows whether the entry was
  // overwritten.
  g_langState.uiLanguageMap[1041] = 49011;
  Lang_SeedUILanguageMap();
  EXPECT_EQ(g_langState.uiLanguageMap[1041], 49011);
  // One entry was there before and seeding adds the three missing ones.
  EXPECT_EQ(g_langState.uiLanguageMap.size(), 4u);

  struct Case {
    LANGID ui;
    uint16_t languageId;
    bool matches;
  };
  // The map still holds 49011 for 1041 from the step above, which is why that pair matches. 17 and
  // 18 are the primary language numbers of 1041 and 1042 (0x411 and 0x412), so the bare 18 matches
  // as well. 0x0409 has no entry and does not match, not even with the default 49001.
  const Case cases[] = {{1042, 49019, true},  {1042, 49033, false}, {1041, 49011, true},
                        {0x0409, 49001, false}, {18, 49019, true}};
  for (const Case& c : cases) {
    g_uiLanguage = c.ui;
    g_langState.languageId = c.languageId;
    EXPECT_EQ(Lang_UILanguageMatches(), c.matches) << c.ui;
  }
  g_langState.languageId = 49002;
  EXPECT_TRUE(Lang_IsArabic());
  // The twin 49102 does not count as Arabic here, so the test is not simply one for the language
  // of the row.
  g_langState.languageId = 49102;
  EXPECT_FALSE(Lang_IsArabic());
}

}  // namespace
