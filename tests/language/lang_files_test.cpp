// Language files: the loader (decryption, the "mts_" rule, the language
// test, empty, non-XML, unreadable and oversized files), the set-up entry
// points and the language font, over the generated fixture files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangFiles.h"
#include "LangLookup.h"
#include "classlib.h"
#include "lang_fixture.h"
#include "qz_memory.h"
#include "qz_xml.h"

namespace {

// Copies by length rather than up to the first null character, so an embedded null would show in a
// comparison instead of cutting the text short.
std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }

// String 100 of the tree, or "<no tree>".
std::wstring Hello(const CXML_Node* tree) {
  // A missing tree gets its own marker because a tree without string 100 gives empty text. The
  // "BrowserPlugin" rows expect exactly that empty text, so the two results must stay
  // distinguishable.
  if (tree == nullptr) return L"<no tree>";
  return W(Lang_LookupText(tree, CQZ_ByteText(), CQZ_ByteText("Strings"), CQZ_WideText(L"100"), CQZ_WideText(),
                           CQZ_ByteText("text")));
}

// The tests share the global g_langState, so it is put back to the same start both before and
// after each test. A test that sets productMode or loads a tree therefore does not influence the
// next one.
class FilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override { ResetState(); }
  // Lang_Unload comes first because ResetState does not touch languageTree; without it a tree
  // loaded by a test would stay in the global state. The reset is still needed afterwards, since
  // unloading keeps the language id.
  void TearDown() override {
    Lang_Unload();
    ResetState();
  }
  static void ResetState() {
    g_langState.productMode = kLangModeNone;
    g_langState.languageId = kLangBuiltInTexts;
    g_langState.languageCode.Empty();
    g_langState.languageFont = {};
    g_langState.languageFontFound = 0;
    g_langState.uiLanguageMap.clear();
    // SetSize only drops the entries and deletes no font. That matters here because some tests put
    // a made-up pointer into the list.
    g_langState.createdFonts.SetSize(0);
  }
};

// Each row is one combination of product mode, file and decrypt flag, with the text that string
// 100 must then have. Pairs of rows differ in a single input: the encrypted German file gives
// "Hallo Welt" with the flag at 1 and no tree with 0, while the plain Polish file behaves the
// other way round.
TEST_F(FilesTest, LoaderDecryptsOnlyWhenAskedAndTheNameAllows) {
  struct Case {
    int32_t mode;
    const wchar_t* file;
    int32_t decrypt;
    std::wstring hello;
  };
  const Case cases[] = {
      {kLangModeEditor, L"de-DE\\lang_de-DE.xml", 1, L"Hallo Welt"},
      {kLangModeEditor, L"de-DE\\lang_de-DE.xml", 0, L"<no tree>"},  // cipher text is no XML
      // Never decrypted, and its wrong language attribute is not tested.
      {kLangModeEditor, L"de-DE\\mts_lang_de-DE.xml", 1, L"Hallo mts"},
      {kLangModeEditor, L"de-DE\\mts_lang_de-DE.xml", 0, L"Hallo mts"},
      {kLangModeEditor, L"de-DE\\BrowserPluginlang_de-DE.xml", 0, L""},
      // The root says "de-DE", the name "fr-FR": refused in modes 0 and 2 only.
      {kLangModeEditor, L"fr-FR\\lang_fr-FR.xml", 1, L"<no tree>"},
      {kLangModeEditorRules, L"fr-FR\\lang_fr-FR.xml", 1, L"<no tree>"},
      {kLangModeReader, L"fr-FR\\lang_fr-FR.xml", 1, L"Bonjour"},
      {kLangModeInkguard, L"fr-FR\\lang_fr-FR.xml", 1, L"Bonjour"},
      {kLangModeNone, L"fr-FR\\lang_fr-FR.xml", 1, L"Bonjour"},
      {kLangModeEditor, L"it-IT\\lang_it-IT.xml", 1, L"Ciao"},  // no attribute
      {kLangModeEditor, L"es-ES\\lang_es-ES.xml", 1, L"Hola"},  // empty attribute
      {kLangModeEditor, L"nl-NL\\lang_nl-NL.xml", 1, L"<no tree>"},  // empty file
      {kLangModeEditor, L"pl-PL\\lang_pl-PL.xml", 1, L"<no tree>"},  // plain XML decrypted
      {kLangModeEditor, L"pl-PL\\lang_pl-PL.xml", 0, L"Witaj"},
      {kLangModeEditor, L"ru-RU\\lang_ru-RU.xml", 1, L"<no tree>"},  // no XML at all
      {kLangModeEditor, L"lv-LV\\lang_lv-LV.xml", 1, L"<no tree>"},  // missing
      {kLangModeEditor, L"de-DE", 1, L"<no tree>"},                  // a folder
  };
  for (const Case& c : cases) {
    // The loader takes the mode from the global state and not as an argument, so it has to be set
    // before the call.
    g_langState.productMode = c.mode;
    CXML_Node* tree = Lang_LoadLanguageFile(CQZ_WideText((LanguageFixtureDir() + L"lang\\" + c.file).c_str()), c.decrypt);
    EXPECT_EQ(Hello(tree), c.hello) << c.mode << " " << std::wstring(c.file) << " " << c.decrypt;
    // The returned tree belongs to the caller here, so each round deletes its own.
    if (tree) XML_DeleteNode(tree);
  }
}

// The file can be opened without sharing: no handle of the loader is left.
bool NobodyHoldsIt(const std::wstring& path) {
  // Share mode 0 makes the open fail while another handle to the file is still open, so success
  // proves that the loader closed its own, on its failure paths too.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Each round creates a file, loads it, compares whether a tree came back, and then checks that the
// file is free and can be deleted. The handle check also runs for the refused files, where an
// early return could most easily forget to close.
TEST_F(FilesTest, FilesOfTwoGibibytesAreRefusedAndHandlesAlwaysClosed) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id in the name keeps two test programs running at the same time out of each
  // other's files.
  const std::wstring folder = std::wstring(temp) + L"qz_langfiles_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  struct Case {
    const wchar_t* name;
    // A value of 0 or more is the length to give the file. 0x80000000 is 2147483648, one more than
    // a signed 32-bit integer can hold.
    LONGLONG size;  // -1: write the content
    const char* content;
    bool tree;
  };
  const Case cases[] = {
      {L"lang_big.xml", 0x80000000LL, nullptr, false},
      {L"lang_just_below.xml", -1, "<Language><Strings/></Language>", true},
      {L"lang_empty.xml", 0, nullptr, false},
      {L"lang_text.xml", -1, "no markup here", false},
  };
  for (const Case& c : cases) {
    const std::wstring path = folder + L"\\" + c.name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Moving the file pointer and setting the end there gives the file its length without writing
    // two gibibytes from the test. With size 0 the same steps leave an empty file.
    if (c.size >= 0) {
      LARGE_INTEGER end;
      end.QuadPart = c.size;
      SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
    } else {
      DWORD written = 0;
      WriteFile(h, c.content, static_cast<DWORD>(strlen(c.content)), &written, nullptr);
    }
    // The handle was opened without sharing, so the loader could not open the file before this
    // close.
    CloseHandle(h);
    // In this mode the language attribute is not tested, so the result depends on the size and
    // content alone.
    g_langState.productMode = kLangModeReader;
    CXML_Node* tree = Lang_LoadLanguageFile(CQZ_WideText(path.c_str()), 0);
    EXPECT_EQ(tree != nullptr, c.tree) << std::wstring(c.name);
    if (tree) XML_DeleteNode(tree);
    EXPECT_TRUE(NobodyHoldsIt(path)) << std::wstring(c.name);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
  }
  // A folder can only be removed when it is empty, which is why each round deletes its file first.
  RemoveDirectoryW(folder.c_str());
}

// A memory manager over the installed one's table that refuses one size.
QZ_SystemMgr* g_realSystem = nullptr;
// The table's functions are lambdas converted to plain function pointers and so cannot capture
// anything. The size to refuse and the real table are globals for that reason, and g_realSystem
// must be set before RefusingTable copies from it.
size_t g_refusedSize = 0;
// Starts from a copy of the real table and replaces the allocation entries. Each replacement
// passes g_realSystem on as the first argument, not the copy it was called through, so the real
// functions see their own table.
QZ_SystemMgr RefusingTable() {
  QZ_SystemMgr table = *g_realSystem;
  // Only an exact match is refused. With g_refusedSize at 4099, a request for 4098 or 4100 bytes
  // still reaches the real allocator.
  table.Alloc = [](QZ_SystemMgr*, size_t size, int flags) -> void* {
    return size == g_refusedSize ? nullptr : g_realSystem->Alloc(g_realSystem, size, flags);
  };
  table.AllocDebug = [](QZ_SystemMgr*, size_t size, int flags, const char* file, int line) -> void* {
    return size == g_refusedSize ? nullptr : g_realSystem->AllocDebug(g_realSystem, size, flags, file, line);
  };
  // Reallocation is never refused; it is forwarded so that blocks stay with the allocator that
  // made them.
  table.Realloc = [](QZ_SystemMgr*, void* p, size_t size, int flags) {
    return g_realSystem->Realloc(g_realSystem, p, size, flags);
  };
  table.ReallocDebug = [](QZ_SystemMgr*, void* p, size_t size, int flags, const char* file, int line) {
    return g_realSystem->ReallocDebug(g_realSystem, p, size, flags, file, line);
  };
  table.Free = [](QZ_SystemMgr*, void* p, int flags) { g_realSystem->Free(g_realSystem, p, flags); };
  table.Hook2 = nullptr;
  return table;
}

// The same file is loaded twice, first with the ordinary memory manager and then with one that
// refuses a block of the file's size. The second load must give no tree and still close the file.
TEST_F(FilesTest, AFileBufferThatCannotBeHadGivesNoTree) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"qz_lang_refused_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
  std::string content = "<Language><Strings/></Language>";
  // The refusal goes by exact size, so the file gets a length that other allocations are unlikely
  // to ask for. Spaces after the root element are still well-formed XML, so the padding does not
  // spoil the file.
  content.resize(4099, ' ');
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
  const CQZ_WideText widePath(path.c_str());
  g_langState.productMode = kLangModeReader;
  // The control load shows that the file itself is good, so a null tree further down can be put
  // down to the refused block.
  CXML_Node* control = Lang_LoadLanguageFile(widePath, 0);
  EXPECT_NE(control, nullptr);
  if (control) XML_DeleteNode(control);

  // Fetched while the ordinary manager is still installed, because the refusing table has to
  // forward to that one and not to itself.
  g_realSystem = QZMem_GetMgr()->system;
  g_refusedSize = content.size();
  // The manager is created from this table's address, so the table stays in scope until after
  // QZ_DestroyMemoryMgr.
  QZ_SystemMgr table = RefusingTable();
  QZ_MemoryMgr* refusing = QZ_CreateMemoryMgr(&table);
  ASSERT_NE(refusing, nullptr);
  QZMem_SetMgr(refusing);
  CXML_Node* tree = Lang_LoadLanguageFile(widePath, 0);
  // The ordinary manager must be back before the refusing one is destroyed; otherwise later
  // allocations, including those of the test framework, could go through a destroyed manager.
  QZMem_ResetMgr();
  QZ_DestroyMemoryMgr(refusing);
  EXPECT_EQ(tree, nullptr);
  EXPECT_TRUE(NobodyHoldsIt(path));
  DeleteFileW(path.c_str());
}

// Runs the whole set-up from the registry: the fixture writes the language id, Lang_Init reads it
// and loads the file. A missing file falls back to kLangBuiltInTexts, whereas a file that exists
// but gives no tree keeps the chosen id.
TEST_F(FilesTest, SetUpChoosesTheLanguageAndLoadsItsFile) {
  struct Case {
    const wchar_t* langid;
    const wchar_t* prefix;
    uint16_t wantId;
    std::wstring hello;       // string 100, "<no tree>" without a tree
    std::wstring dialog152;   // the open-link dialog's title in the tree
    bool fontFound;
  };
  const Case cases[] = {
      {L"49016", L"", 49016, L"Hallo Welt", L"", true},
      {L"49016", L"BrowserPlugin", 49016, L"", L"Link \u00f6ffnen", false},
      {L"49016", L"X", 49016, L"Hallo Welt", L"", true},  // one character: no prefix, decrypted
      {L"49116", L"", 49116, L"Hallo mts", L"", true},    // the second family, never decrypted
      {L"49020", L"", kLangBuiltInTexts, L"<no tree>", L"", false},  // no file
      {L"49023", L"", 49023, L"<no tree>", L"", false},   // a file that gives no tree keeps the id
      {L"12345", L"", 12345, L"<no tree>", L"", false},   // no table row
  };
  for (const Case& c : cases) {
    EditorLanguageSetup setup(c.langid);
    // This is not a real font, so Lang_Init has to empty the list without using its entries;
    // deleting this one would access an invalid address.
    g_langState.createdFonts.Add(reinterpret_cast<void*>(0x1234));
    Lang_Init(kLangModeEditor, CQZ_WideText(c.prefix), 1, 1);
    const CXML_Node* tree = g_langState.languageTree;
    EXPECT_EQ(g_langState.productMode, kLangModeEditor);
    EXPECT_EQ(g_langState.languageId, c.wantId) << c.langid << " " << c.prefix;
    EXPECT_EQ(Hello(tree), c.hello) << c.langid << " " << c.prefix;
    // An empty dialog152 means that the title is not compared, not that it must be empty.
    if (!c.dialog152.empty())
      EXPECT_EQ(W(Lang_LookupText(tree, CQZ_ByteText(), CQZ_ByteText("Dialogs"), CQZ_WideText(L"152"),
                                  CQZ_WideText(L"0"), CQZ_ByteText("text"))),
                c.dialog152);
    // Also holds for the rows without a tree, so filling the map does not depend on a language
    // file being loaded.
    EXPECT_EQ(g_langState.uiLanguageMap.size(), 4u);
    EXPECT_EQ(g_langState.createdFonts.GetSize(), 0);
    EXPECT_EQ(g_langState.languageFontFound != 0, c.fontFound) << c.langid << " " << c.prefix;
    if (c.fontFound) EXPECT_EQ(std::wstring(g_langState.languageFont.lfFaceName), L"DejaVu Sans");
    Lang_Unload();
    EXPECT_EQ(g_langState.languageTree, nullptr);
    EXPECT_EQ(g_langState.languageId, c.wantId);  // the id stays
  }
}

TEST_F(FilesTest, SetUpWithoutLoadOnlySetsTheMode) {
  EditorLanguageSetup setup(L"49016");
  Lang_Init(kLangModeEditor, CQZ_WideText(), 1, 1);
  ASSERT_NE(g_langState.languageTree, nullptr);
  const CXML_Node* tree = g_langState.languageTree;
  // The last argument is 0 here, so the mode changes while the tree keeps its address and the id
  // its value.
  Lang_Init(kLangModeInkguard, CQZ_WideText(), 1, 0);
  EXPECT_EQ(g_langState.productMode, kLangModeInkguard);
  EXPECT_EQ(g_langState.languageTree, tree);
  EXPECT_EQ(g_langState.languageId, 49016);
  // Loading again replaces the tree.
  Lang_Init(kLangModeEditor, CQZ_WideText(), 1, 1);
  // The new pointer is not compared with the old one, because the freed address may be handed out
  // again for the new tree.
  EXPECT_NE(g_langState.languageTree, nullptr);
  // The reload takes the given id and consults no registry.
  setup.SetLanguage(L"49014");
  // The registry now names 49014, so ending at 49018 shows that the argument decided.
  Lang_ReloadLanguageFile(49018, CQZ_WideText(), 1);
  EXPECT_EQ(g_langState.languageId, 49018);
  EXPECT_EQ(Hello(g_langState.languageTree), L"Ciao");
  Lang_ReloadLanguageFile(49020, CQZ_WideText(), 1);
  EXPECT_EQ(g_langState.languageId, kLangBuiltInTexts);
  EXPECT_EQ(g_langState.languageTree, nullptr);
}

TEST_F(FilesTest, SetUpFromACode) {
  EditorLanguageSetup setup(L"49016");
  g_langState.productMode = kLangModeEditor;
  struct Case {
    const wchar_t* code;
    // Chosen to differ from wantId wherever the id should change: "de-DE" starts at 49001 and ends
    // at 49016, while the refused codes start at 49016 and end at 49001.
    uint16_t idBefore;
    uint16_t wantId;
    std::wstring hello;
    // The value "before" means that languageCode was not written; in these rows only a load that
    // gives a tree stores its code.
    std::wstring wantCode;
  };
  const Case cases[] = {
      {L"de-DE", 49001, 49016, L"Hallo Welt", L"de-DE"},
      // No table row is named lang_cz-CZ.xml: the id stays.
      {L"cz-CZ", 49030, 49030, L"Ahoj", L"cz-CZ"},
      {L"cz-CZ", 49030, 49030, L"Ahoj", L"cz-CZ"},
      // A missing file releases the old tree as well.
      {L"lv-LV", 49016, 49001, L"<no tree>", L"before"},
      // A file that gives no tree replaces the old one; the id stays.
      {L"pl-PL", 49016, 49016, L"<no tree>", L"before"},
      // Codes that could leave the language folder are refused.
      {L"..\\de-DE", 49016, 49001, L"<no tree>", L"before"},
      {L"de-DE\\..\\de-DE", 49016, 49001, L"<no tree>", L"before"},
      {L"de/DE", 49016, 49001, L"<no tree>", L"before"},
      {L"de DE", 49016, 49001, L"<no tree>", L"before"},
      {L"", 49016, 49001, L"<no tree>", L"before"},
  };
  for (const Case& c : cases) {
    Lang_InitWithCode(kLangModeEditor, CQZ_WideText(L"de-DE"));  // a tree to replace
    ASSERT_NE(g_langState.languageTree, nullptr);
    // The load above has already set the id and the code for "de-DE", so both are overwritten to
    // make visible whether the second call changes them.
    g_langState.languageId = c.idBefore;
    g_langState.languageCode = L"before";
    g_langState.createdFonts.Add(reinterpret_cast<void*>(0x1234));
    Lang_InitWithCode(kLangModeEditor, CQZ_WideText(c.code));
    EXPECT_EQ(g_langState.languageId, c.wantId) << c.code;
    EXPECT_EQ(Hello(g_langState.languageTree), c.hello) << c.code;
    EXPECT_EQ(W(g_langState.languageCode), c.wantCode) << c.code;
    EXPECT_GT(g_langState.createdFonts.GetSize(), 0);  // the list is left alone
    // Drops the made-up pointer without anything trying to delete it.
    g_langState.createdFonts.SetSize(0);
  }
  // Unlike Lang_Init, set-up from a code does not fill this map, which ResetState left empty.
  EXPECT_TRUE(g_langState.uiLanguageMap.empty());
}

TEST_F(FilesTest, LanguageFontIsTheFirstPreFontAndMustBeInstalled) {
  struct Case {
    const wchar_t* langid;
    bool found;
    std::wstring face;
    BYTE charset;
  };
  const Case cases[] = {
      {L"49016", true, L"DejaVu Sans", 0},
      // Not installed, no "Charset": the record keeps the name and DEFAULT_CHARSET.
      {L"49033", false, L"No Such Face Installed", DEFAULT_CHARSET},
      // A face name longer than a LOGFONT holds is cut to 31 characters.
      {L"49030", false, std::wstring(31, L'T'), 0},
  };
  for (const Case& c : cases) {
    EditorLanguageSetup setup(c.langid);
    g_langState.languageFont = {};
    // A marker value that no row expects, so a character set the load failed to write would show.
    // For 49033 it must turn into DEFAULT_CHARSET although the file names none.
    g_langState.languageFont.lfCharSet = 77;
    Lang_Init(kLangModeEditor, CQZ_WideText(), 1, 1);
    ASSERT_NE(g_langState.languageTree, nullptr) << c.langid;
    EXPECT_EQ(g_langState.languageFontFound != 0, c.found) << c.langid;
    EXPECT_EQ(std::wstring(g_langState.languageFont.lfFaceName), c.face) << c.langid;
    EXPECT_EQ(g_langState.languageFont.lfCharSet, c.charset) << c.langid;
  }
  // Without a tree nothing is read.
  Lang_Unload();
  LOGFONTW untouched = {};
  untouched.lfCharSet = 9;
  // The marker 9 must survive, which shows that the record is not cleared before the missing tree
  // is noticed.
  EXPECT_FALSE(Lang_LoadLanguageFont(untouched));
  EXPECT_EQ(untouched.lfCharSet, 9);
}

struct FaceKinds {
  std::wstring rasterOnly, verticalTrueType;
};

// Gets the vector through the LPARAM and records each reported face with its type flags. A face
// can be reported several times, and returning nonzero keeps the enumeration going.
int CALLBACK CollectFaces(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto* kinds = reinterpret_cast<std::vector<std::pair<std::wstring, DWORD>>*>(data);
  kinds->emplace_back(font->lfFaceName, type);
  return 1;
}

// Wine's raster "MS Sans Serif", added for this process only when present.
const wchar_t kRasterFontFile[] = L"Z:\\usr\\share\\wine\\fonts\\sserife.fon";

// Picks example faces from what this system really has, then asks Lang_FindInstalledFont about
// them. A kind that is absent leaves its string empty and is skipped.
TEST_F(FilesTest, OnlyHorizontalTrueTypeFacesCountAsInstalled) {
  const bool rasterAdded = AddFontResourceExW(kRasterFontFile, FR_PRIVATE, nullptr) > 0;
  std::vector<std::pair<std::wstring, DWORD>> faces;
  HDC screen = GetDC(nullptr);
  LOGFONTW all = {};
  // DEFAULT_CHARSET together with an empty face name makes the enumeration cover the faces of all
  // character sets.
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(screen, &all, CollectFaces, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, screen);
  // Searches the whole list, since one face name may have several entries; a single TrueType entry
  // is enough to keep it from counting as rasterOnly.
  auto hasTrueType = [&](const std::wstring& face) {
    for (const auto& f : faces)
      if (f.first == face && (f.second & TRUETYPE_FONTTYPE)) return true;
    return false;
  };
  FaceKinds kinds;
  for (const auto& f : faces) {
    if (kinds.rasterOnly.empty() && !hasTrueType(f.first)) kinds.rasterOnly = f.first;
    // Windows puts "@" before the names of faces meant for vertical writing.
    if (kinds.verticalTrueType.empty() && f.first[0] == L'@' && (f.second & TRUETYPE_FONTTYPE))
      kinds.verticalTrueType = f.first;
  }
  LOGFONTW font = {};
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font.lfFaceName, L"DejaVu Sans");
  EXPECT_TRUE(Lang_FindInstalledFont(font));
  EXPECT_EQ(std::wstring(font.lfFaceName), L"DejaVu Sans");
  for (const std::wstring& face : {kinds.rasterOnly, kinds.verticalTrueType}) {
    if (face.empty()) continue;  // this system has no such face
    LOGFONTW probe = {};
    probe.lfCharSet = DEFAULT_CHARSET;
    // Copying at most 31 characters into the zeroed record keeps its terminating null.
    wcsncpy(probe.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    EXPECT_FALSE(Lang_FindInstalledFont(probe)) << face;
  }
  if (rasterAdded) {
    // Once the raster font was added, the enumeration must have found a face without TrueType, so
    // the loop above cannot have passed merely by skipping it.
    EXPECT_FALSE(kinds.rasterOnly.empty());
    RemoveFontResourceExW(kRasterFontFile, FR_PRIVATE, nullptr);
  }
}

}  // namespace
