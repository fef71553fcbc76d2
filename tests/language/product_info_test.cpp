// Product information with its cache, and the URL log's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LangChoice.h"
#include "ProductInfo.h"
#include "reg_sandbox.h"

namespace {

const wchar_t kEditorInfo[] = L"SOFTWARE\\Velto Software\\Velto PDF Editor\\Velto Information";
const wchar_t kReaderInfo[] = L"SOFTWARE\\Velto Software\\Velto PDF Reader\\Velto Information";
const wchar_t kVendorKey[] = L"SOFTWARE\\Velto Software";

std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }
std::wstring Info(const wchar_t* name, const wchar_t* defaultText) {
  return W(Prod_GetInfo(CQZ_WideText(name), CQZ_WideText(defaultText)));
}

class ProductInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* key : {kEditorInfo, kReaderInfo})
      for (REGSAM view : {kView64, kView32})
        for (const wchar_t* name : {L"AgentName", L"Empty", L"Other"})
          m_sandbox.Remove(HKEY_LOCAL_MACHINE, key, name, view);
    m_savedMode = g_langState.productMode;
    g_productInfoMap.clear();
  }
  void TearDown() override {
    g_productInfoMap.clear();
    g_langState.productMode = m_savedMode;
  }
  RegSandbox m_sandbox;
  int32_t m_savedMode = kLangModeNone;
};

TEST_F(ProductInfoTest, DefaultsAndTheCache) {
  g_langState.productMode = kLangModeEditor;
  EXPECT_EQ(W(Prod_GetAgentName()), L"velto");
  // Cached under the lower-cased name: another default, and a value stored
  // meanwhile, change nothing.
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorInfo, L"AgentName", L"Stored Agent");
  EXPECT_EQ(Info(L"agentname", L"other default"), L"velto");
  EXPECT_EQ(W(g_productInfoMap[CQZ_WideText(L"agentname")]), L"velto");

  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorInfo, L"Empty", L"");
  EXPECT_EQ(Info(L"Empty", L"fallback"), L"fallback");
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorInfo, L"Other", L"value");
  EXPECT_EQ(Info(L"OTHER", L"fallback"), L"value");
  EXPECT_EQ(Info(L"", L"fallback"), L"");
}

TEST_F(ProductInfoTest, StoredValuesPerProductAndView) {
  g_langState.productMode = kLangModeReader;
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kReaderInfo, L"AgentName", L"Reader Agent", kView32);
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorInfo, L"AgentName", L"Editor Agent");
  ASSERT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kReaderInfo, kView64));
  EXPECT_EQ(W(Prod_GetAgentName()), L"Reader Agent");
  g_productInfoMap.clear();
  g_langState.productMode = kLangModeEditor;
  EXPECT_EQ(W(Prod_GetAgentName()), L"Editor Agent");
  for (int mode : {kLangModeEditorRules, kLangModeInkguard, kLangModeNone}) {
    g_langState.productMode = mode;
    g_productInfoMap.clear();
    EXPECT_EQ(W(Prod_GetAgentName()), L"") << mode;
  }
}

TEST(UrlLog, FileNameFromTheDate) {
  struct Case {
    WORD year, month, day;
    const wchar_t* name;
  };
  const Case cases[] = {{2024, 3, 5, L"20240305.log"},
                        {2026, 12, 27, L"20261227.log"},
                        {999, 1, 9, L"9990109.log"}};
  for (const Case& c : cases) {
    SYSTEMTIME date = {};
    date.wYear = c.year;
    date.wMonth = c.month;
    date.wDay = c.day;
    EXPECT_EQ(W(UrlLog_FileName(date)), c.name);
  }
}

TEST(UrlLog, UserInformationIsStripped) {
  struct Case {
    const wchar_t* url;
    const wchar_t* logged;
  };
  const Case cases[] = {
      {L"https://user:secret@host.test/path", L"https://host.test/path"},
      {L"https://user@host.test", L"https://host.test"},
      {L"ftp://a:b@c@host.test:21/x?y=@z#@", L"ftp://host.test:21/x?y=@z#@"},
      {L"https://host.test/a@b", L"https://host.test/a@b"},
      {L"https://host.test?mail=a@b", L"https://host.test?mail=a@b"},
      {L"mailto:someone@host.test", L"mailto:someone@host.test"},
      {L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(W(UrlLog_StripUserInfo(CQZ_WideText(c.url))), c.logged);
}

// The day's log file under %TEMP%'s long form; removed before and after.
class UrlLogFile : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH], longForm[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetLongPathNameW(temp, longForm, MAX_PATH);
    std::wstring folder = longForm;
    folder.pop_back();  // the final backslash
    m_folder = folder + L"\\VeltoUrllog";
    Clean();
  }
  void TearDown() override { Clean(); }
  std::wstring PathOfToday() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    return m_folder + L"\\" + W(UrlLog_FileName(today));
  }
  std::string Contents() {
    FILE* f = _wfopen(PathOfToday().c_str(), L"rb");
    if (!f) return "<no file>";
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
  }
  bool FolderExists() { return GetFileAttributesW(m_folder.c_str()) != INVALID_FILE_ATTRIBUTES; }
  void Clean() {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((m_folder + L"\\*.log").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do DeleteFileW((m_folder + L"\\" + found.cFileName).c_str());
      while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(m_folder.c_str());
  }
  std::wstring m_folder;
  RegSandbox m_sandbox;
};

TEST_F(UrlLogFile, SwitchedOffWritesNothing) {
  m_sandbox.Remove(HKEY_CURRENT_USER, kVendorKey, L"bEnbaleUrllog");
  UrlLog_Write(CQZ_WideText(L"https://host.test/"), CQZ_WideText(L"open"));
  EXPECT_FALSE(FolderExists());
  m_sandbox.SetDword(HKEY_CURRENT_USER, kVendorKey, L"bEnbaleUrllog", 0);
  UrlLog_Write(CQZ_WideText(L"https://host.test/"), CQZ_WideText(L"open"));
  EXPECT_FALSE(FolderExists());
}

TEST_F(UrlLogFile, RecordsAreAppendedAsJsonMembers) {
  m_sandbox.SetDword(HKEY_CURRENT_USER, kVendorKey, L"bEnbaleUrllog", 1);
  UrlLog_Write(CQZ_WideText(L"https://host.test/a?b=1"), CQZ_WideText(L"open"));
  EXPECT_EQ(Contents(), "{\"url\":\"https://host.test/a?b=1\",\"Feature\":\"open\"}\r\n");
  UrlLog_Write(CQZ_WideText(L"https://me:pw@host.test/p\"q\\r"),
               CQZ_WideText(L"caf\x00e9\tline\nend \x20ac"));
  UrlLog_Write(CQZ_WideText(), CQZ_WideText());
  EXPECT_EQ(Contents(),
            "{\"url\":\"https://host.test/a?b=1\",\"Feature\":\"open\"}\r\n"
            ",{\"url\":\"https://host.test/p\\\"q\\\\r\",\"Feature\":\"caf\xc3\xa9\\tline\\nend "
            "\xe2\x82\xac\"}\r\n"
            ",{\"url\":\"\",\"Feature\":\"\"}\r\n");
  // Any non-zero switch value counts.
  m_sandbox.SetDword(HKEY_CURRENT_USER, kVendorKey, L"bEnbaleUrllog", 0x100);
  UrlLog_Write(CQZ_WideText(L"x"), CQZ_WideText(L"\x0001"));
  EXPECT_NE(Contents().find(",{\"url\":\"x\",\"Feature\":\"\\u0001\"}\r\n"), std::string::npos);
}

}  // namespace
