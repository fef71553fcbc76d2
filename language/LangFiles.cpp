/*
 * Loads a language's XML file into a node tree and keeps it, with its id and font, in g_langState.
 * An id or code becomes a path; the file is read whole, decrypted where needed, parsed and checked
 * against its name, and the font is then taken from the tree. g_langState owns one tree at a time,
 * so the old one must be released before its pointer is replaced. A missing file sets the id back
 * to the built-in texts.
 */
#include "LangFiles.h"

#include <cstdlib>
#include <cwchar>

#include "LangChoice.h"
#include "LangLookup.h"
#include "qz_crypt.h"
#include "qz_memory.h"
#include "qz_xml.h"

const char kLanguageFileKey[] = "Qorvan Sealkey Tongue Sheet";
// The terminating zero is not part of the key; counting it would change the RC4 key stream and
// make the files unreadable.
const int32_t kLanguageFileKeyLength = static_cast<int32_t>(sizeof(kLanguageFileKey) - 1);

namespace {

void ReleaseTree() {
  if (g_langState.languageTree != nullptr) XML_DeleteNode(g_langState.languageTree);
  // Clearing the pointer makes a repeated release do nothing.
  g_langState.languageTree = nullptr;
}

bool FileExists(const CQZ_WideText& path) {
  const DWORD attributes = ::GetFileAttributesW(path.GetString());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The whole file into a buffer from the global manager; null when it cannot
// be opened or read, is empty, or is 2 GiB or more. The handle is closed on
// every path.
uint8_t* ReadWholeFile(const CQZ_WideText& path, int32_t& size) {
  // The sharing flags let other processes write or delete the file while it is open, so its size
  // may change between the query and the reads.
  HANDLE file = ::CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  uint8_t* buffer = nullptr;
  LARGE_INTEGER length = {};
  // The upper limit keeps the size within the int32_t handed to the decryption and the parser.
  if (::GetFileSizeEx(file, &length) && length.QuadPart > 0 && length.QuadPart < 0x80000000LL) {
    const DWORD wanted = static_cast<DWORD>(length.QuadPart);
    buffer = static_cast<uint8_t*>(QZMem_Alloc(wanted, 1, QZMEM_NONFATAL));
    DWORD total = 0;
    while (buffer != nullptr && total < wanted) {
      DWORD got = 0;
      // A successful read of 0 bytes means the end of the file; without this test a shrunken file
      // would loop forever.
      if (!::ReadFile(file, buffer + total, wanted - total, &got, nullptr) || got == 0) break;
      total += got;
    }
    if (buffer != nullptr && total != wanted) {
      // A read that stops early (the file shrank, or an error) gives no tree.
      QZMem_Free(buffer, 0);
      buffer = nullptr;
    }
    size = static_cast<int32_t>(total);
  }
  ::CloseHandle(file);
  return buffer;
}

CQZ_WideText FileNameOf(const CQZ_WideText& path) {
  const wchar_t* chars = path.GetString();
  const wchar_t* slash = wcsrchr(chars, L'\\');
  return slash ? CQZ_WideText(slash + 1) : path;
}

// The code becomes both a folder and a file name. Allowing only letters, digits and hyphens keeps
// out backslashes, colons and dots, so it cannot name a place outside the "lang" folder;
// "sr-Cyrl-RS" and "es-419" pass.
bool IsValidCode(const CQZ_WideText& code) {
  if (code.IsEmpty()) return false;
  for (int i = 0; i < code.GetLength(); ++i) {
    const wchar_t c = code.GetString()[i];
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-';
    if (!ok) return false;
  }
  return true;
}

// Step 3 of the set-up: the file of the current id for the component.
void LoadCurrentLanguageFile(const CQZ_WideText& modulePrefix, int32_t useInstallDir) {
  // Callers run ReleaseTree first, since the assignment below overwrites the pointer. An empty
  // path leaves the id as set and no tree loaded.
  const CQZ_WideText path = Lang_GetLanguageFilePath(g_langState.languageId, modulePrefix, useInstallDir);
  if (path.IsEmpty()) return;
  if (!FileExists(path)) g_langState.languageId = kLangBuiltInTexts;
  // Only files without a component prefix are decrypted. The limit of 2 matches the path builder,
  // which ignores shorter prefixes.
  g_langState.languageTree = Lang_LoadLanguageFile(path, modulePrefix.GetLength() < 2);
}

}  // namespace

CXML_Node* Lang_LoadLanguageFile(CQZ_WideText path, int32_t decrypt) {
  int32_t size = 0;
  uint8_t* buffer = ReadWholeFile(path, size);
  if (buffer == nullptr) return nullptr;
  const CQZ_WideText name = FileNameOf(path);
  if (decrypt && name.Find(L"mts_") < 0) QZCrypt_RC4(buffer, size, reinterpret_cast<const uint8_t*>(kLanguageFileKey), kLanguageFileKeyLength);
  CXML_Node* root = CXML_Node::ParseBuffer(buffer, size, false, nullptr, nullptr, false, false);
  const int32_t mode = g_langState.productMode;
  // In the editor modes the root's "language" must occur in the file name: "fr-FR" inside
  // "lang_de-DE.xml" discards the tree. A file without the attribute is accepted.
  if ((mode == kLangModeEditor || mode == kLangModeEditorRules) && decrypt && root != nullptr &&
      name.Find(L"lang_") == 0) {
    const CQZ_WideText language = Lang_GetAttrText(root, CQZ_ByteText("language"));
    if (!language.IsEmpty() && name.Find(language.GetString()) < 0) {
      XML_DeleteNode(root);
      root = nullptr;
    }
  }
  QZMem_Free(buffer, 0);
  return root;
}

void Lang_Init(int32_t productMode, CQZ_WideText modulePrefix, int32_t useInstallDir, int32_t load) {
  // Stored even when nothing is loaded, because the language choice and the folder lookup read it.
  g_langState.productMode = productMode;
  if (!load) return;
  const uint16_t id = Lang_ChooseLanguage();
  ReleaseTree();
  g_langState.languageId = id;
  LoadCurrentLanguageFile(modulePrefix, useInstallDir);
  Lang_SeedUILanguageMap();
  g_langState.createdFonts.SetSize(0);
  // Comes after loading because the font description is read from the new tree.
  g_langState.languageFontFound = Lang_LoadLanguageFont(g_langState.languageFont);
}

void Lang_InitWithCode(int32_t productMode, CQZ_WideText code) {
  g_langState.productMode = productMode;
  CQZ_WideText name(L"lang_");
  name += code;
  name += L".xml";
  CQZ_WideText path;
  if (IsValidCode(code)) {
    path = Lang_GetInstallDir();
    if (!path.IsEmpty()) {
      path += L"lang\\";
      path += code;
      path += L'\\';
      path += name;
    }
  }
  if (path.IsEmpty() || !FileExists(path)) {
    // No file: the built-in texts, and no tree that would disagree with them.
    g_langState.languageId = kLangBuiltInTexts;
    ReleaseTree();
  } else {
    CXML_Node* tree = Lang_LoadLanguageFile(path, 1);
    ReleaseTree();
    g_langState.languageTree = tree;
    if (tree != nullptr) {
      g_langState.languageCode = code;
      // The name has the "lang_" form, so "de-DE" finds 49016 and not the "mts_lang_" row 49116.
      for (const LanguageRow& row : LanguageTable) {
        if (name == row.fileName) {
          g_langState.languageId = row.id;
          break;
        }
      }
    }
  }
  g_langState.languageFontFound = Lang_LoadLanguageFont(g_langState.languageFont);
}

void Lang_ReloadLanguageFile(uint16_t languageId, CQZ_WideText modulePrefix, int32_t useInstallDir) {
  // Only the tree and the id change here; the font found by an earlier set-up stays.
  ReleaseTree();
  g_langState.languageId = languageId;
  LoadCurrentLanguageFile(modulePrefix, useInstallDir);
}

void Lang_Unload() { ReleaseTree(); }

bool Lang_LoadLanguageFont(LOGFONTW& font) {
  if (g_langState.languageTree == nullptr) return false;
  const CXML_Node* fontNode = Lang_FindChildByTag(g_langState.languageTree, CQZ_ByteText("Font"));
  const CXML_Node* preFont = Lang_FindChildByTag(fontNode, CQZ_ByteText("PreFont"));
  if (preFont == nullptr) return false;
  const CQZ_WideText charset = Lang_GetAttrText(preFont, CQZ_ByteText("Charset"));
  // The attribute is a decimal number cut to one byte. DEFAULT_CHARSET lets the font search accept
  // any character set.
  font.lfCharSet = charset.IsEmpty() ? DEFAULT_CHARSET : static_cast<BYTE>(_wtoi(charset.GetString()));
  const CQZ_WideText face = Lang_GetAttrText(preFont, CQZ_ByteText("FaceName"));
  wcsncpy(font.lfFaceName, face.GetString(), LF_FACESIZE - 1);
  // wcsncpy adds no terminator when the name fills all 31 characters. The charset and face stay
  // changed in the caller's font even if the search then fails.
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  return Lang_FindInstalledFont(font);
}

bool Lang_FindInstalledFont(LOGFONTW& font) {
  // The enumeration finishes before its call returns, so the callback can write to this local
  // through the LPARAM.
  FontEnumResult result;
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return false;
  ::EnumFontFamiliesExW(screen, &font, reinterpret_cast<FONTENUMPROCW>(FontExistsEnumProc),
                        reinterpret_cast<LPARAM>(&result), 0);
  ::ReleaseDC(nullptr, screen);
  if (!result.found) return false;
  // Replaced only on success, with the full description of the installed font instead of the
  // requested name and charset.
  font = result.logFont;
  return true;
}

int CALLBACK FontExistsEnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM data) {
  auto* result = reinterpret_cast<FontEnumResult*>(data);
  // Returning 1 continues the enumeration and 0 ends it, so the first TrueType match wins. Names
  // starting with "@" are the vertical-writing variants and are passed over.
  if ((fontType & TRUETYPE_FONTTYPE) == 0 || font->lfFaceName[0] == L'@') return 1;
  result->found = true;
  result->logFont = *font;
  return 0;
}
