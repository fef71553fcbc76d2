// The installed application's settings key and per-user folders.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "cl_string.h"

#include "SettingsPaths.h"
#include "reg_sandbox.h"

namespace {

const wchar_t kEditorKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Editor";
const wchar_t kReaderKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Reader";

// How "bContinue" is stored in one view.
struct Stored {
  enum Kind { kAbsent, kText, kDword } kind;
  std::wstring text;
};
const Stored kAbsent{Stored::kAbsent, L""};
Stored Text(const std::wstring& t) { return {Stored::kText, t}; }

void Store(RegSandbox& sandbox, const wchar_t* key, const Stored& s, REGSAM view) {
  if (s.kind == Stored::kAbsent)
    sandbox.Remove(HKEY_LOCAL_MACHINE, key, L"bContinue", view);
  else if (s.kind == Stored::kText)
    sandbox.SetString(HKEY_LOCAL_MACHINE, key, L"bContinue", s.text, view);
  else
    sandbox.SetDword(HKEY_LOCAL_MACHINE, key, L"bContinue", 1, view);
}

TEST(SettingsPaths, BranchFromBContinueInBothViews) {
  struct Case {
    const char* label;
    Stored native, wow;  // the WOW6432Node key is the 32-bit view's product key
    bool continuous;
  };
  const Case cases[] = {
      {"missing in both views", kAbsent, kAbsent, true},
      {"\"1\"", Text(L"1"), kAbsent, true},
      {"\"0\"", Text(L"0"), kAbsent, false},
      {"\"01\"", Text(L"01"), kAbsent, false},
      {"\"1 \"", Text(L"1 "), kAbsent, false},
      {"yes", Text(L"yes"), kAbsent, false},
      {"empty native, \"1\" under WOW6432Node", Text(L""), Text(L"1"), true},
      {"empty native, \"0\" under WOW6432Node", Text(L""), Text(L"0"), false},
      {"missing native, \"0\" under WOW6432Node", kAbsent, Text(L"0"), false},
      {"native \"1\" is not overridden", Text(L"1"), Text(L"0"), true},
      {"native \"0\" is not overridden", Text(L"0"), Text(L"1"), false},
      {"DWORD 1 reads as U+0001", Stored{Stored::kDword, L""}, kAbsent, false},
      {"native over 511 bytes: unreadable", Text(L"0" + std::wstring(300, L' ')), kAbsent, true},
      {"WOW6432Node over 511 bytes: its default", kAbsent, Text(L"0" + std::wstring(300, L' ')),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegSandbox sandbox;
    for (const wchar_t* key : {kEditorKey, kReaderKey}) {
      Store(sandbox, key, c.native, kView64);
      Store(sandbox, key, c.wow, kView32);
    }
    EXPECT_EQ(Settings_IsContinuousLayout(true), c.continuous);
    EXPECT_EQ(Settings_IsContinuousLayout(false), c.continuous);
    EXPECT_EQ(Settings_GetSettingsKey(true),
              c.continuous ? L"SOFTWARE\\Velto Software\\Velto PDF Editor\\Continuous\\"
                           : L"SOFTWARE\\Velto Software\\Velto PDF Editor\\Classic\\14.0\\");
    EXPECT_EQ(Settings_GetSettingsKey(false),
              c.continuous ? L"SOFTWARE\\Velto Software\\Velto PDF Reader\\Continuous\\"
                           : L"SOFTWARE\\Velto Software\\Velto PDF Reader\\Classic\\14.0\\");
    EXPECT_EQ(Settings_GetProductSubkey(false),
              c.continuous ? L"Velto PDF Reader\\Continuous" : L"Velto PDF Reader\\Classic\\14.0");
  }
}

TEST(SettingsPaths, ProductsAreReadSeparately) {
  RegSandbox sandbox;
  Store(sandbox, kEditorKey, Text(L"0"), kView64);
  Store(sandbox, kReaderKey, Text(L"1"), kView64);
  EXPECT_FALSE(Settings_IsContinuousLayout(true));
  EXPECT_TRUE(Settings_IsContinuousLayout(false));
}

TEST(SettingsPaths, ReadRegistryText) {
  struct Case {
    const char* label;
    DWORD type;
    std::wstring units;  // stored as they are
    std::wstring expected;
  };
  const Case cases[] = {
      {"text", REG_SZ, std::wstring(L"abc\0", 4), L"abc"},
      {"without terminator", REG_SZ, L"abcd", L"abcd"},
      {"up to the first zero unit", REG_BINARY, std::wstring(L"ab\0c", 4), L"ab"},
      {"255 units and terminator: 512 bytes, unreadable", REG_SZ,
       std::wstring(255, L'x') + L'\0', L"<default>"},
      {"255 units of binary data: 510 bytes", REG_BINARY, std::wstring(255, L'y'),
       std::wstring(255, L'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegSandbox sandbox;
    sandbox.SetRaw(HKEY_CURRENT_USER, kEditorKey, L"QzText", c.type, c.units.data(),
                   DWORD(c.units.size() * sizeof(wchar_t)));
    EXPECT_EQ(Settings_ReadRegistryText(HKEY_CURRENT_USER, kEditorKey, L"QzText", L"<default>"),
              c.expected);
  }
  {
    // 511 bytes: 255 units and one byte; the odd byte is not part of the text.
    RegSandbox sandbox;
    std::vector<BYTE> bytes(511, 'z');
    for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 0;
    sandbox.SetRaw(HKEY_CURRENT_USER, kEditorKey, L"QzText", REG_BINARY, bytes.data(), 511);
    EXPECT_EQ(Settings_ReadRegistryText(HKEY_CURRENT_USER, kEditorKey, L"QzText", L"<default>"),
              std::wstring(255, L'z'));
  }
  EXPECT_EQ(Settings_ReadRegistryText(HKEY_CURRENT_USER, L"Software\\QzNoSuchKey", L"v", L"d"),
            L"d");
  EXPECT_EQ(Settings_ReadRegistryText(HKEY_CURRENT_USER, kEditorKey, L"QzNoSuchValue", L"d"), L"d");
}

std::wstring AppData() {
  wchar_t folder[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE));
  return folder;
}
bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
void RemoveFolderTree(const std::wstring& path) {
  std::wstring from = path + L'\0';
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

// Removes the vendor folder afterwards when the test made it.
class VendorFolder {
 public:
  VendorFolder() : m_path(AppData() + L"\\Velto Software"), m_existed(IsFolder(m_path)) {}
  ~VendorFolder() {
    if (!m_existed) RemoveFolderTree(m_path);
  }
  const std::wstring& Path() const { return m_path; }
  bool Existed() const { return m_existed; }

 private:
  std::wstring m_path;
  bool m_existed;
};

TEST(SettingsPaths, UserFoldersAreMadeUnderApplicationData) {
  VendorFolder vendor;
  ASSERT_FALSE(vendor.Existed()) << "the prefix already holds " << CStringA(vendor.Path().c_str());
  RegSandbox sandbox;
  Store(sandbox, kReaderKey, Text(L"0"), kView64);
  Store(sandbox, kEditorKey, kAbsent, kView64);
  Store(sandbox, kEditorKey, kAbsent, kView32);

  EXPECT_EQ(Settings_GetUserSettingsFolder(false), vendor.Path() + L"\\Classic\\");
  EXPECT_TRUE(IsFolder(vendor.Path() + L"\\Classic"));
  EXPECT_EQ(Settings_GetUserDataFolder(false), vendor.Path() + L"\\Classic\\Velto PDF Reader\\");
  EXPECT_TRUE(IsFolder(vendor.Path() + L"\\Classic\\Velto PDF Reader"));
  EXPECT_EQ(Settings_GetUserDataFolder(true), vendor.Path() + L"\\Continuous\\Velto PDF Editor\\");
  EXPECT_TRUE(IsFolder(vendor.Path() + L"\\Continuous\\Velto PDF Editor"));
  // Existing folders are kept as they are.
  EXPECT_EQ(Settings_GetUserDataFolder(true), vendor.Path() + L"\\Continuous\\Velto PDF Editor\\");
}

BOOL NoAppData(wchar_t*) { return FALSE; }

TEST(SettingsPaths, WithoutApplicationDataNothingIsMade) {
  VendorFolder vendor;
  wchar_t temp[MAX_PATH], previous[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  GetCurrentDirectoryW(MAX_PATH, previous);
  const std::wstring scratch = std::wstring(temp) + L"qzsettings" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.c_str()));
  Settings_SetAppDataQuery(NoAppData);
  EXPECT_EQ(Settings_GetUserSettingsFolder(true), L"");
  EXPECT_EQ(Settings_GetUserDataFolder(true), L"");
  EXPECT_EQ(Settings_GetUserDataFolder(false), L"");
  Settings_SetAppDataQuery(nullptr);
  EXPECT_FALSE(IsFolder(scratch + L"\\Velto PDF Editor"));
  EXPECT_FALSE(IsFolder(scratch + L"\\Velto PDF Reader"));
  EXPECT_EQ(IsFolder(vendor.Path()), vendor.Existed());
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(RemoveDirectoryW(scratch.c_str())) << "something was made in the current folder";
}

}  // namespace
