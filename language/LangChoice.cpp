/*
 * Decides which language the interface uses and where that language's file lies. The product mode
 * in g_langState picks the registry keys; the user's saved choice, the install-time value or the
 * Windows UI language then gives an id, and LanguageTable turns that id into a file name, from
 * which the folder code and the path are built. The mode must be set first: with kLangModeNone the
 * choice is 0 and the install folder is empty. Choosing only returns an id; storing it in
 * g_langState.languageId is left to the set-up code.
 */
#include "LangChoice.h"

#include <cwchar>
#include <initializer_list>
#include <cstdlib>

#include "LangRegister.h"
#include "SettingsPaths.h"

Lang_ModuleState g_langState;

// The English names repeat between the two families, so only the id or the file name identifies a
// row. The array size is fixed by kLanguageRowCount: a surplus row does not compile, while a
// shortfall leaves zeroed rows with null names, so the count has to change together with the rows.
const LanguageRow LanguageTable[kLanguageRowCount] = {
    {49002, L"Arabic", L"lang_ar-AE.xml"},
    {49003, L"Bulgarian", L"lang_bg-BG.xml"},
    {49004, L"Hungarian", L"lang_hu-HU.xml"},
    {49005, L"Catalan", L"lang_ca-ES.xml"},
    {49006, L"Czech", L"lang_cs-CZ.xml"},
    {49007, L"Chinese-Simplified", L"lang_zh-CN.xml"},
    {49008, L"Chinese-Traditional", L"lang_zh-TW.xml"},
    {49009, L"Danish", L"lang_da-DK.xml"},
    {49010, L"Dutch", L"lang_nl-NL.xml"},
    {49011, L"English", L"lang_en-US.xml"},
    {49012, L"Estonian", L"lang_et-EE.xml"},
    {49013, L"Finnish", L"lang_fi-FI.xml"},
    {49014, L"French", L"lang_fr-FR.xml"},
    {49015, L"Galician", L"lang_gl-ES.xml"},
    {49016, L"German", L"lang_de-DE.xml"},
    {49017, L"Greek", L"lang_el-GR.xml"},
    {49018, L"Italian", L"lang_it-IT.xml"},
    {49019, L"Korean", L"lang_ko-KR.xml"},
    {49020, L"Latvian", L"lang_lv-LV.xml"},
    {49021, L"Lithuanian", L"lang_lt-LT.xml"},
    {49022, L"Norwegian", L"lang_nb-NO.xml"},
    {49023, L"Polish", L"lang_pl-PL.xml"},
    {49024, L"Portuguese", L"lang_pt-PT.xml"},
    {49025, L"Portuguese_Brazilian", L"lang_pt-BR.xml"},
    {49026, L"Romanian", L"lang_ro-RO.xml"},
    {49027, L"Russian", L"lang_ru-RU.xml"},
    {49028, L"Slovenian", L"lang_sl-SI.xml"},
    {49029, L"Spanish", L"lang_es-ES.xml"},
    {49030, L"Swedish", L"lang_sv-SE.xml"},
    {49031, L"Turkish", L"lang_tr-TR.xml"},
    {49032, L"Hebrew", L"lang_he-IL.xml"},
    {49033, L"Japanese", L"lang_ja-JP.xml"},
    {49034, L"Thai", L"lang_th-TH.xml"},
    {49035, L"Valencian", L"lang_ca-ES-valencia.xml"},
    {49036, L"Irish", L"lang_ga-IE.xml"},
    {49037, L"Hong Kong", L"lang_zh-HK.xml"},
    {49038, L"Serbian", L"lang_sr-Cyrl-RS.xml"},
    {49039, L"Spanish_Latin American", L"lang_es-419.xml"},
    {49040, L"Hindi", L"lang_hi-IN.xml"},
    {49041, L"Croatian", L"lang_hr-HR.xml"},
    {49042, L"Norwegian_Nynorsk", L"lang_nn-NO.xml"},
    {49043, L"Slovak", L"lang_sk-SK.xml"},
    {49044, L"Ukrainian", L"lang_uk-UA.xml"},
    {49045, L"Vietnamese", L"lang_vi-VN.xml"},
    {49046, L"UK_English", L"lang_en-GB.xml"},
    {49102, L"Arabic", L"mts_lang_ar-AE.xml"},
    {49103, L"Bulgarian", L"mts_lang_bg-BG.xml"},
    {49104, L"Hungarian", L"mts_lang_hu-HU.xml"},
    {49105, L"Catalan", L"mts_lang_ca-ES.xml"},
    {49106, L"Czech", L"mts_lang_cz-CZ.xml"},
    {49107, L"Chinese-Simplified", L"mts_lang_zh-CN.xml"},
    {49108, L"Chinese-Traditional", L"mts_lang_zh-TW.xml"},
    {49109, L"Danish", L"mts_lang_da-DK.xml"},
    {49110, L"Dutch", L"mts_lang_nl-NL.xml"},
    {49111, L"English", L"mts_lang_en-US.xml"},
    {49112, L"Estonian", L"mts_lang_et-EE.xml"},
    {49113, L"Finnish", L"mts_lang_fi-FI.xml"},
    {49114, L"French", L"mts_lang_fr-FR.xml"},
    {49115, L"Galician", L"mts_lang_gl-ES.xml"},
    {49116, L"German", L"mts_lang_de-DE.xml"},
    {49117, L"Greek", L"mts_lang_el-GR.xml"},
    {49118, L"Italian", L"mts_lang_it-IT.xml"},
    {49119, L"Korean", L"mts_lang_ko-KR.xml"},
    {49120, L"Latvian", L"mts_lang_lv-LV.xml"},
    {49121, L"Lithuanian", L"mts_lang_lt-LT.xml"},
    {49122, L"Norwegian", L"mts_lang_nb-NO.xml"},
    {49123, L"Polish", L"mts_lang_pl-PL.xml"},
    {49124, L"Portuguese", L"mts_lang_pt-PT.xml"},
    {49125, L"Portuguese_Brazilian", L"mts_lang_pt-BR.xml"},
    {49126, L"Romanian", L"mts_lang_ro-RO.xml"},
    {49127, L"Russian", L"mts_lang_ru-RU.xml"},
    {49128, L"Slovenian", L"mts_lang_sl-SI.xml"},
    {49129, L"Spanish", L"mts_lang_es-ES.xml"},
    {49130, L"Swedish", L"mts_lang_sv-SE.xml"},
    {49131, L"Turkish", L"mts_lang_tr-TR.xml"},
    {49132, L"Hebrew", L"mts_lang_he-IL.xml"},
    {49133, L"Japanese", L"mts_lang_ja-JP.xml"},
    {49134, L"Thai", L"mts_lang_th-TH.xml"},
    {49135, L"Valencian", L"mts_lang_ca-ES-valencia.xml"},
    {49136, L"Irish", L"mts_lang_ga-IE.xml"},
    {49137, L"Hong Kong", L"mts_lang_zh-HK.xml"},
    {49138, L"Serbian", L"mts_lang_sr-Cyrl-RS.xml"},
    {49139, L"Spanish_Latin American", L"mts_lang_es-419.xml"},
    {49140, L"Hindi", L"mts_lang_hi-IN.xml"},
    {49141, L"Croatian", L"mts_lang_hr-HR.xml"},
    {49142, L"Norwegian_Nynorsk", L"mts_lang_nn-NO.xml"},
    {49143, L"Slovak", L"mts_lang_sk-SK.xml"},
    {49144, L"Ukrainian", L"mts_lang_uk-UA.xml"},
    {49145, L"Vietnamese", L"mts_lang_vi-VN.xml"},
    {49146, L"UK_English", L"mts_lang_en-GB.xml"},
};

namespace {

// Appended directly to the settings key with no separator in between, so that key has to end in a
// backslash.
const wchar_t kLanguagesSubkey[] = L"Preferences\\Languages";
const wchar_t kChooseValue[] = L"nChooseLan";

LANGID SystemUILanguage() { return GetUserDefaultUILanguage(); }
// Not null at any time, because the setter replaces null with SystemUILanguage;
// Lang_UserUILanguage therefore calls it without a test.
Lang_UILanguageQuery g_uiLanguageQuery = SystemUILanguage;

CQZ_WideText Concat(std::initializer_list<CQZ_WideSpan> parts) {
  CQZ_WideText text;
  for (const CQZ_WideSpan& part : parts) text += part;
  return text;
}

CQZ_WideSpan Span(const wchar_t* s) { return CQZ_WideSpan{s, QZ_WideLength(s)}; }

// The part of a text before its first occurrence of pattern (all of it when
// the pattern is absent).
CQZ_WideText Before(const CQZ_WideText& text, const wchar_t* pattern) {
  int at = text.Find(pattern);
  return at < 0 ? text : text.Left(at);
}

// The part after the first occurrence of pattern, or fallback when absent.
CQZ_WideText After(const CQZ_WideText& text, const wchar_t* pattern, const CQZ_WideText& fallback) {
  int at = text.Find(pattern);
  return at < 0 ? fallback : text.Mid(at + QZ_WideLength(pattern));
}

// Empty or non-numeric text gives 0, so in the language choice an empty "nChooseLan" reads the
// same as "0".
int ToNumber(const CQZ_WideText& text) { return _wtoi(text.GetString()); }

// Relies on the product modes being the unbroken range 0 to 3. A new product needs a value inside
// the tested range and a case in both key functions.
bool HasProduct(int32_t mode) { return mode >= kLangModeEditor && mode <= kLangModeInkguard; }

// "C:\" is the shortest drive path accepted. "C:folder" and "\folder" fail because they depend on
// the current directory or drive, and "C:/" fails because only a backslash counts. The length test
// comes first in both conditions, so the indexes stay inside the text.
bool IsAbsoluteFolder(const CQZ_WideText& path) {
  const wchar_t* p = path.GetString();
  if (path.GetLength() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
      p[1] == L':' && p[2] == L'\\')
    return true;
  return path.GetLength() >= 3 && p[0] == L'\\' && p[1] == L'\\';
}

// "mts_lang_de-DE.xml" and "lang_de-DE.xml" give "de-DE".
CQZ_WideText CodeOfFileName(const CQZ_WideText& name) {
  CQZ_WideText base = Before(name, L".xml");
  // In "mts_lang_de-DE" the pattern is found at 4, so the code starts at 4 + 5 = 9. A name without
  // "lang_" is returned whole, less its extension.
  return After(base, L"lang_", base);
}

// Language id from the MIME database's text for a UI language (mode 2 only).
uint16_t FromMimeDatabase(LANGID uiLanguage) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\MIME\\Database\\Rfc1766", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return kLangBuiltInTexts;
  // A LANGID has 16 bits, so the name is exactly four hex digits: 0x0409 gives "0409".
  wchar_t name[8];
  swprintf(name, 8, L"%04X", static_cast<unsigned>(uiLanguage));
  // One zeroed unit lies beyond the 520 bytes offered to the registry call, so the text stays
  // terminated even when the stored data has no terminator. Longer data makes the call fail and
  // selects the built-in texts.
  wchar_t buffer[520 / sizeof(wchar_t) + 1] = {};
  DWORD size = 520;
  LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return kLangBuiltInTexts;
  CQZ_WideText text(buffer);
  // Only the part before the semicolon counts: "xx-de;Name" is cut to "xx-de", and its last two
  // letters select 49016. A bare "de" matches as well, which is why two characters are enough.
  int cut = text.Find(L';');
  if (cut > 0) text = text.Left(cut);
  if (text.GetLength() < 2) return kLangBuiltInTexts;
  static const struct {
    const wchar_t* suffix;
    uint16_t id;
  } kSuffixes[] = {{L"de", 49016}, {L"fr", 49014}, {L"es", 49039}, {L"pt", 49025},
                   {L"ru", 49027}, {L"it", 49018}, {L"nl", 49010}, {L"cn", 49007},
                   {L"jp", 49033}, {L"kr", 49019}, {L"pl", 49023}};
  CQZ_WideText last = text.Right(2);
  for (const auto& entry : kSuffixes)
    if (last == entry.suffix) return entry.id;
  return kLangBuiltInTexts;
}

}  // namespace

void Lang_SetUILanguageQuery(Lang_UILanguageQuery query) {
  g_uiLanguageQuery = query ? query : SystemUILanguage;
}

LANGID Lang_UserUILanguage() { return g_uiLanguageQuery(); }

const LanguageRow* Lang_FindRow(uint16_t id) {
  for (const LanguageRow& row : LanguageTable)
    if (row.id == id) return &row;
  // A normal result, not an exceptional one: ids may come unchecked from the registry, and
  // kLangBuiltInTexts itself has no row. Callers have to test for null.
  return nullptr;
}

CQZ_WideText Lang_ProductKey(int32_t mode) {
  switch (mode) {
    // Both editor modes share one product key, and below one language key; they differ only in the
    // steps of the language choice.
    case kLangModeEditor:
    case kLangModeEditorRules:
      return CQZ_WideText(L"SOFTWARE\\Velto Software\\Velto PDF Editor");
    case kLangModeReader:
      return CQZ_WideText(L"SOFTWARE\\Velto Software\\Velto PDF Reader");
    case kLangModeInkguard:
      return CQZ_WideText(L"SOFTWARE\\Velto Software\\Velto Inkguard for Office");
    default:
      return CQZ_WideText();
  }
}

CQZ_WideText Lang_LanguageKey(int32_t mode) {
  switch (mode) {
    case kLangModeEditor:
    case kLangModeEditorRules:
    case kLangModeReader: {
      // The flag is true for the two editor modes and false for the reader. The key stays in a
      // named local because the span below only points into it.
      std::wstring key = Settings_GetSettingsKey(mode != kLangModeReader);
      return Concat({CQZ_WideSpan{key.c_str(), static_cast<int>(key.size())}, Span(kLanguagesSubkey)});
    }
    case kLangModeInkguard:
      // This is not the product key plus a suffix: its product folder carries "1.0", which the
      // product key lacks, so neither text can be derived from the other.
      return CQZ_WideText(
          L"SOFTWARE\\Velto Software\\Velto Inkguard for Office 1.0\\Preferences\\Languages");
    default:
      return CQZ_WideText();
  }
}

uint16_t Lang_ChooseLanguage() {
  const int32_t mode = g_langState.productMode;
  // Without a product there is no key to read: every value counts as absent,
  // so the (absent) install-time language gives 0.
  if (!HasProduct(mode)) return 0;
  const CQZ_WideText productKey = Lang_ProductKey(mode);
  const CQZ_WideText languageKey = Lang_LanguageKey(mode);
  // A machine-wide "0" is copied to a user who has no value yet. This has to come before the next
  // test, because the new value moves the choice from "installLangid" to the Windows UI language.
  // If the write fails, the value is still absent and the install-time language applies.
  if (!CReader_LangRegister::RegValueExists(HKEY_CURRENT_USER, languageKey, kChooseValue) &&
      CReader_LangRegister::RegReadString(HKEY_LOCAL_MACHINE, productKey, kChooseValue) == L"0")
    CReader_LangRegister::RegWriteString(HKEY_CURRENT_USER, languageKey.GetString(), kChooseValue,
                                         CQZ_WideText(L"0"));
  int number;
  // Without a user value, the modes other than the editor rules take the install-time id.
  // Otherwise a non-zero "nChooseLan" takes the user's "langid", and zero follows the Windows UI
  // language. The rules mode does not read "installLangid" at all.
  if (mode != kLangModeEditorRules &&
      !CReader_LangRegister::RegValueExists(HKEY_CURRENT_USER, languageKey, kChooseValue)) {
    number = ToNumber(
        CReader_LangRegister::RegReadString(HKEY_LOCAL_MACHINE, productKey, L"installLangid"));
  } else if (ToNumber(CReader_LangRegister::RegReadString(HKEY_CURRENT_USER, languageKey,
                                                          kChooseValue)) != 0) {
    number = ToNumber(CReader_LangRegister::RegReadString(HKEY_CURRENT_USER, languageKey, L"langid"));
  } else {
    number = Lang_DefaultFromUILanguage();
  }
  // A missing or non-numeric id ends as 0. That differs from kLangBuiltInTexts and has no table
  // row, so the file name and path for it come out empty.
  return static_cast<uint16_t>(number);
}

uint16_t Lang_DefaultFromUILanguage() {
  const LANGID ui = Lang_UserUILanguage();
  // Full LANGIDs go first because the language-only switch below would answer some of them
  // differently: 0x0404 would become Simplified Chinese (4) and 0x0816 Brazilian Portuguese (22).
  // The values for Danish, Finnish, Norwegian and Polish have no case below, so they are matched
  // only here.
  switch (ui) {
    case 0x0404:
    case 0x7C04:
      return 49008;
    case 0x0406:
      return 49009;
    case 0x040B:
      return 49013;
    case 0x0414:
      return 49022;
    case 0x0415:
      return 49023;
    case 0x0816:
      return 49024;
    case 0x0C04:
    case 0x1404:
      return 49037;
    default:
      break;
  }
  uint16_t id = kLangBuiltInTexts;
  // The low ten bits are the primary language without its region: 0x0C07 gives 7, so Austrian
  // German gets the German row. Spanish of any region gets 49039, and Portuguese other than 0x0816
  // gets 49025. English (9) has no case and keeps the built-in texts.
  switch (ui & 0x3FF) {
    case 4: id = 49007; break;
    case 7: id = 49016; break;
    case 10: id = 49039; break;
    case 12: id = 49014; break;
    case 16: id = 49018; break;
    case 17: id = 49033; break;
    case 18: id = 49019; break;
    case 19: id = 49010; break;
    case 22: id = 49025; break;
    case 25: id = 49027; break;
    case 29: id = 49030; break;
    default: break;
  }
  // The registry lookup runs only in the rules mode and only for languages that both switches left
  // undecided, so it cannot override a result from them.
  if (id == kLangBuiltInTexts && g_langState.productMode == kLangModeEditorRules)
    id = FromMimeDatabase(ui);
  return id;
}

CQZ_WideText Lang_GetInstallDir() {
  const int32_t mode = g_langState.productMode;
  if (!HasProduct(mode)) return CQZ_WideText();
  CQZ_WideText dir =
      CReader_LangRegister::RegReadString(HKEY_LOCAL_MACHINE, Lang_ProductKey(mode), L"InstallPath");
  // Only the reader has this second source, used when its product key names no folder.
  if (dir.IsEmpty() && mode == kLangModeReader)
    dir = CReader_LangRegister::RegReadString(
        HKEY_LOCAL_MACHINE,
        CQZ_WideText(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velto Reader_is1"),
        L"InstallLocation");
  // The separator lets callers append "lang\" directly: "C:\App" becomes "C:\App\". It is added
  // before the absolute test, so "C:" turns into "C:\" and passes.
  if (dir.GetLength() > 1) {
    wchar_t last = dir.GetString()[dir.GetLength() - 1];
    if (last != L'\\' && last != L'/') dir += L'\\';
  }
  // A relative folder would resolve against the host's current directory.
  if (!IsAbsoluteFolder(dir)) return CQZ_WideText();
  return dir;
}

CQZ_WideText Lang_GetLanguageFileName(uint16_t id) {
  const LanguageRow* row = Lang_FindRow(id);
  return row ? CQZ_WideText(row->fileName) : CQZ_WideText();
}

CQZ_WideText Lang_GetLanguageFilePath(uint16_t id, CQZ_WideText modulePrefix,
                                      int32_t useInstallDir) {
  const CQZ_WideText name = Lang_GetLanguageFileName(id);
  if (name.IsEmpty()) return CQZ_WideText();
  const CQZ_WideText code = CodeOfFileName(name);
  // Id 49016 with prefix "BrowserPlugin" gives "lang\de-DE\BrowserPluginlang_de-DE.xml"; no
  // separator is put between prefix and name. A prefix of one character is ignored. Id 49116 uses
  // the same "de-DE" folder, since the code drops the family prefix.
  CQZ_WideText relative(L"lang\\");
  if (!code.IsEmpty()) {
    relative += code;
    relative += L'\\';
  }
  if (modulePrefix.GetLength() > 1) relative += modulePrefix;
  relative += name;
  if (useInstallDir) {
    CQZ_WideText dir = Lang_GetInstallDir();
    // Returning the relative part alone would make the file resolve against the current directory.
    if (dir.IsEmpty()) return CQZ_WideText();
    dir += relative;
    return dir;
  }
  wchar_t exe[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so it is refused instead of being used to
  // find a wrong folder.
  if (length == 0 || length >= MAX_PATH) return CQZ_WideText();
  wchar_t* slash = wcsrchr(exe, L'\\');
  if (!slash) return CQZ_WideText();
  // The count includes the backslash, so the relative part can follow directly.
  CQZ_WideText path(exe, static_cast<int>(slash + 1 - exe));
  path += relative;
  return path;
}

CQZ_WideText Lang_GetLanguageFileBase() {
  // A code from the code-based set-up wins over the id. The built-in texts need their own answer
  // below because their id has no row; another id without a row gives an empty text.
  if (g_langState.languageCode.GetLength() > 1)
    return Concat({Span(L"lang_"), g_langState.languageCode.AsSpan()});
  if (g_langState.languageId == kLangBuiltInTexts) return CQZ_WideText(L"lang_en-US");
  return Before(Lang_GetLanguageFileName(g_langState.languageId), L".xml");
}

bool Lang_GetChosenLanguageCode(uint16_t& id, CQZ_WideText& code) {
  if (g_langState.languageId == kLangBuiltInTexts) return false;
  // The registry is read again on each call, so the result can differ from the loaded
  // g_langState.languageId, for example after the user has saved a new choice.
  id = Lang_ChooseLanguage();
  CQZ_WideText name = Lang_GetLanguageFileName(id);
  // An id without a row is still returned unchanged; only the code falls back to "en-US".
  if (name.IsEmpty()) name = L"lang_en-US.xml";
  const CQZ_WideText base = Before(name, L".xml");
  const CQZ_WideText fallback(L"en-US");
  code = base.Find(L"mts") >= 0 ? After(base, L"mts_lang_", fallback)
                                : After(base, L"lang_", fallback);
  return true;
}

bool Lang_IsArabic() { return g_langState.languageId == kLangArabic; }

bool Lang_UILanguageMatches() {
  // Uses find because operator[] would insert a 0 entry for each unknown LANGID.
  auto found = g_langState.uiLanguageMap.find(Lang_UserUILanguage());
  return found != g_langState.uiLanguageMap.end() && found->second == g_langState.languageId;
}

void Lang_SeedUILanguageMap() {
  // Each language is entered twice, as the bare primary language (18, 17) and as the full LANGID
  // (1042 = 0x0412, 1041 = 0x0411), so a query in either form matches.
  static const std::pair<int32_t, int32_t> kPairs[] = {
      {18, 49019}, {1042, 49019}, {17, 49033}, {1041, 49033}};
  for (const auto& pair : kPairs) g_langState.uiLanguageMap.insert(pair);
}
