// The test install folder with the generated language files
// (fixtures/make_language_files.py) and the registry set-up that makes the
// editor product choose a language and find that folder.
//
// Classes in this file:
//   EditorLanguageSetup  for its lifetime: the editor's install folder is the
//                        fixture folder and the user's chosen language id is
//                        the given one (undone by its sandbox)
#pragma once

#include <windows.h>

#include <string>

#include "LangChoice.h"
#include "reg_sandbox.h"

// The fixture folder beside the test program, ending in a backslash.
inline std::wstring LanguageFixtureDir() {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  return path.substr(0, path.rfind(L'\\') + 1) + L"langfixtures\\";
}

class EditorLanguageSetup {
 public:
  explicit EditorLanguageSetup(const std::wstring& languageId, const std::wstring& installDir = LanguageFixtureDir()) {
    const std::wstring product = Lang_ProductKey(kLangModeEditor).GetString();
    sandbox.Remove(HKEY_LOCAL_MACHINE, product, L"bContinue", kView64);
    sandbox.Remove(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Velto Software\\Velto PDF Editor", L"bContinue",
                   kView64);
    sandbox.Remove(HKEY_LOCAL_MACHINE, product, L"bContinue", kView32);
    sandbox.SetString(HKEY_LOCAL_MACHINE, product, L"InstallPath", installDir, kView64);
    const std::wstring languages = Lang_LanguageKey(kLangModeEditor).GetString();
    sandbox.SetString(HKEY_CURRENT_USER, languages, L"nChooseLan", L"1");
    SetLanguage(languageId);
  }
  void SetLanguage(const std::wstring& languageId) {
    sandbox.SetString(HKEY_CURRENT_USER, Lang_LanguageKey(kLangModeEditor).GetString(), L"langid", languageId);
  }
  RegSandbox sandbox;
};
