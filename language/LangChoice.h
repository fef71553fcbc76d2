// The language module's process-wide state, the fixed language table, the
// product modes and the choice of the user-interface language from the
// registry and the user's Windows UI language; the installed application's
// folder and the paths of language files.
#pragma once

#include <windows.h>
#include <cstdint>
#include <map>

#include "qz_containers.h"
#include "qz_texts.h"

class CXML_Node;

// Language ids: kLangBuiltInTexts means no language file (the component shows
// its own resources' texts); 49002-49046 are the "lang_" files and
// 49102-49146 the same languages in the "mts_lang_" family (id + 100).
constexpr uint16_t kLangBuiltInTexts = 49001;
constexpr uint16_t kLangArabic = 49002;

// Product modes: which installed product the module serves. Any other value
// (the initial kLangModeNone too) selects no product.
enum : int32_t {
  kLangModeEditor = 0,
  kLangModeReader = 1,
  kLangModeEditorRules = 2,  // the editor, with its own language choice rules
  kLangModeInkguard = 3,
  kLangModeNone = 4,
};

// One set per process, used by the user-interface thread that sets the
// module up.
struct Lang_ModuleState {
  int32_t productMode = kLangModeNone;
  uint16_t languageId = kLangBuiltInTexts;
  CXML_Node* languageTree = nullptr;  // the loaded language file; owned
  CQZ_WideText languageCode;          // code given to the code-based set-up
  CQZ_WideText packageLanguage;       // the installed package's language code
  std::map<int32_t, int32_t> uiLanguageMap;  // Windows UI LANGID -> language id
  CQZ_PtrArray createdFonts;          // CFont objects made by the localisation
  LOGFONTW languageFont = {};
  int32_t languageFontFound = 0;
  HINSTANCE resourceModule = nullptr;  // string table behind the text lookups
};
extern Lang_ModuleState g_langState;

struct LanguageRow {
  uint16_t id;
  const wchar_t* englishName;
  const wchar_t* fileName;
};
constexpr int kLanguageRowCount = 90;
extern const LanguageRow LanguageTable[kLanguageRowCount];
// The first row with this id, or null.
const LanguageRow* Lang_FindRow(uint16_t id);

// The product key (under HKEY_LOCAL_MACHINE) and the language key (under
// HKEY_CURRENT_USER) of a mode; empty for a mode without a product.
CQZ_WideText Lang_ProductKey(int32_t mode);
CQZ_WideText Lang_LanguageKey(int32_t mode);

// The language id that the registry and the UI language select for
// g_langState.productMode (low 16 bits; not checked against the table). May
// write "nChooseLan" = "0" into the user's language key.
uint16_t Lang_ChooseLanguage();
// The language id for the user's Windows UI language.
uint16_t Lang_DefaultFromUILanguage();
// The current product's install folder ending in a backslash, or empty; only
// an absolute path (drive and ":\", or UNC) is given.
CQZ_WideText Lang_GetInstallDir();
// Full path of an id's language file for a component ("BrowserPlugin" for
// the open-link dialog); under the install folder when useInstallDir is
// non-zero, else beside the host process's executable. Empty when the id has
// no row or the folder is unknown.
CQZ_WideText Lang_GetLanguageFilePath(uint16_t id, CQZ_WideText modulePrefix,
                                      int32_t useInstallDir);
CQZ_WideText Lang_GetLanguageFileName(uint16_t id);
// The current language's file name without ".xml".
CQZ_WideText Lang_GetLanguageFileBase();
// False (nothing set) while no language is loaded; else the language the
// registry selects and its code ("de-DE").
bool Lang_GetChosenLanguageCode(uint16_t& id, CQZ_WideText& code);
bool Lang_IsArabic();
// The user's UI LANGID maps to g_langState.languageId in uiLanguageMap.
bool Lang_UILanguageMatches();
// Adds the Korean and Japanese pairs to uiLanguageMap (present keys stay).
void Lang_SeedUILanguageMap();

// Test seam: where the user's UI LANGID comes from (Wine fixes it per
// prefix); null restores GetUserDefaultUILanguage.
using Lang_UILanguageQuery = LANGID (*)();
void Lang_SetUILanguageQuery(Lang_UILanguageQuery query);
LANGID Lang_UserUILanguage();
