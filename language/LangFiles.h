// Language files: the loader, the language font and the module's set-up
// and unload entry points.
//
// A language file is plain XML or the RC4 cipher text of the whole XML text
// (no header) under the key kLanguageFileKey. Whether a file is decrypted
// depends on the caller and the name only: with decrypt set and a name
// without "mts_". Layout: an optional "language" attribute on the root; the
// sections "Strings", "Dialogs" and "Menus" under the root or under an owner
// element; the first "Font" child of the root with its first "PreFont"
// ("FaceName", "Charset").
//
// The set-up calls replace g_langState.languageTree (releasing the previous
// tree); Lang_Unload releases it. User-interface thread only.
#pragma once

#include <windows.h>
#include <cstdint>

#include "qz_texts.h"

class CXML_Node;

// The RC4 key of encrypted language files: these bytes, without a terminator.
extern const char kLanguageFileKey[];
extern const int32_t kLanguageFileKeyLength;

struct FontEnumResult {
  bool found = false;
  LOGFONTW logFont = {};
};

// Chooses the language of the product mode (Lang_ChooseLanguage) and, with
// load set, loads its file for the component named by modulePrefix.
void Lang_Init(int32_t productMode, CQZ_WideText modulePrefix, int32_t useInstallDir, int32_t load);
// Set-up from a language code ("de-DE") under the install folder. A code may
// hold only ASCII letters, digits and "-"; any other code is refused like a
// missing file.
void Lang_InitWithCode(int32_t productMode, CQZ_WideText code);
// Makes the id current and loads its file without consulting the registry.
void Lang_ReloadLanguageFile(uint16_t languageId, CQZ_WideText modulePrefix, int32_t useInstallDir);
// Releases the language tree; the language id and the fonts stay.
void Lang_Unload();

// The file's tree (release it with XML_DeleteNode), or null: missing,
// unreadable, empty, 2 GiB or more, not XML, or failing the language test.
CXML_Node* Lang_LoadLanguageFile(CQZ_WideText path, int32_t decrypt);
// The language file's font, confirmed installed (the record then is the
// installed face's); false leaves the record untouched without a tree or
// "Font"/"PreFont", else with the file's face name and character set.
bool Lang_LoadLanguageFont(LOGFONTW& font);
// Replaces the record by the installed TrueType face that matches it.
bool Lang_FindInstalledFont(LOGFONTW& font);
int CALLBACK FontExistsEnumProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);
