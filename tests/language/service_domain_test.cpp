// Service addresses and the package region: the built-in tables, the region
// from "packagelang", and the overrides from "ServiceDomain.json" decrypted
// by the stand-in crypto module in a temporary install folder. The fixture
// files (working directory) come from make_service_fixtures.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangChoice.h"
#include "ServiceDomain.h"
#include "reg_sandbox.h"
#include "standin_crypto.h"

namespace {

const wchar_t kEditorKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Editor";
const wchar_t kReaderKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Reader";

std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }
std::string B(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }

std::wstring Url(const wchar_t* name) { return W(Svc_GetServiceUrl(CQZ_WideText(name))); }

std::wstring ExeFolder() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  return path.substr(0, path.rfind(L'\\') + 1);
}
std::wstring WorkingFolder() {
  wchar_t dir[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, dir);
  return std::wstring(dir) + L"\\";
}

const std::vector<std::pair<std::wstring, std::wstring>> kUsTable = {
    {L"app crash", L"https://support.veltosoftware.com"},
    {L"app installation/uninstallation", L"https://install.veltosoftware.com"},
    {L"app link service", L"https://link.veltosoftware.com"},
    {L"app startpage", L"https://start.veltosoftware.com"},
    {L"app upgrade service", L"https://upgrade-us.veltosoftware.com"},
    {L"company headquarters", L"https://www.veltosoftware.com"},
    {L"csh", L"https://help.veltosoftware.com"},
    {L"new app upgrade service", L"https://newupgrade-us.veltosoftware.com"},
    {L"secondary company", L"https://www.veltosoftware.com"},
    {L"velto website", L"https://www.veltosoftware.com"},
};
const std::vector<std::pair<std::wstring, std::wstring>> kChinaTable = {
    {L"app crash", L"https://crash.veltosoft.cn"},
    {L"app installation/uninstallation", L"https://vcn-install.veltosoft.cn"},
    {L"app link service", L"https://link.veltosoft.cn"},
    {L"app startpage", L"https://start.veltosoft.cn"},
    {L"app upgrade service", L"https://vcn-upgrade.veltosoft.cn"},
    {L"company headquarters", L"https://corp.veltosoft.cn"},
    {L"csh", L"https://help.veltosoft.cn"},
    {L"new app upgrade service", L"https://vcn-newupgrade.veltosoft.cn"},
    {L"secondary company", L"https://vcn.veltosoft.cn"},
    {L"velto website", L"https://www.veltosoft.cn"},
};

std::vector<std::pair<std::wstring, std::wstring>> MapContents() {
  std::vector<std::pair<std::wstring, std::wstring>> rows;
  for (const auto& entry : g_svcState.serviceMap) rows.emplace_back(W(entry.first), W(entry.second));
  return rows;
}

// An install folder under %TEMP% with plugins\qzCrypto64.dll (the stand-in)
// and, when asked, a service-address file; the product's registry values
// start absent in both views.
class ServiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_install = std::wstring(temp) + L"qzsvc" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(m_install.c_str(), nullptr);
    CreateDirectoryW((m_install + L"plugins").c_str(), nullptr);
    m_module = m_install + L"plugins\\qzCrypto64.dll";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"standin_crypto\\qzCrypto64.dll").c_str(),
                          m_module.c_str(), FALSE));
    for (const wchar_t* key : {kEditorKey, kReaderKey})
      for (REGSAM view : {kView64, kView32})
        for (const wchar_t* name : {L"packagelang", L"InstallPath", L"ServiceDomainKey"})
          m_sandbox.Remove(HKEY_LOCAL_MACHINE, key, name, view);
    m_savedMode = g_langState.productMode;
    g_langState.productMode = kLangModeEditor;
    Svc_Reset();
    // The test's own reference: the library's load finds the same module, so
    // the test configures it and reads its counts.
    m_handle = LoadLibraryW(m_module.c_str());
    ASSERT_NE(m_handle, nullptr);
    m_configure = reinterpret_cast<StandinCryptoConfigureFn>(
        GetProcAddress(m_handle, "StandinCrypto_Configure"));
    m_getCounts = reinterpret_cast<StandinCryptoGetCountsFn>(
        GetProcAddress(m_handle, "StandinCrypto_GetCounts"));
    ASSERT_TRUE(m_configure && m_getCounts);
    m_configure(kStandinCryptoNone);
  }
  void TearDown() override {
    Svc_Reset();
    g_langState.productMode = m_savedMode;
    if (m_handle) FreeLibrary(m_handle);
    DeleteFileW(m_module.c_str());
    DeleteFileW((m_install + L"ServiceDomain.json").c_str());
    RemoveDirectoryW((m_install + L"plugins").c_str());
    RemoveDirectoryW(m_install.c_str());
  }

  void UseInstallFolder(int mode = kLangModeEditor) {
    m_sandbox.SetString(HKEY_LOCAL_MACHINE, mode == kLangModeReader ? kReaderKey : kEditorKey,
                        L"InstallPath", m_install);
  }
  void UseFile(const wchar_t* fixture) {
    ASSERT_TRUE(CopyFileW((WorkingFolder() + fixture + L".enc").c_str(),
                          (m_install + L"ServiceDomain.json").c_str(), FALSE))
        << "fixture missing";
  }
  StandinCryptoCounts Counts() {
    StandinCryptoCounts counts = {};
    m_getCounts(&counts);
    return counts;
  }
  // The library holds no reference of its own once a lookup is over.
  bool ModuleReleasedByLibrary() {
    FreeLibrary(m_handle);
    m_handle = nullptr;
    return GetModuleHandleW(m_module.c_str()) == nullptr;
  }

  RegSandbox m_sandbox;
  std::wstring m_install, m_module;
  HMODULE m_handle = nullptr;
  StandinCryptoConfigureFn m_configure = nullptr;
  StandinCryptoGetCountsFn m_getCounts = nullptr;
  int32_t m_savedMode = kLangModeNone;
};

TEST_F(ServiceFixture, RegionFromPackageLanguage) {
  struct Case {
    const wchar_t* stored;  // "packagelang"; null: absent
    REGSAM view;
    int32_t region;
    const wchar_t* language;
  };
  const Case cases[] = {
      {nullptr, kView64, 5, L"en-US"},      {L"zh-CN", kView64, 0, L"zh-CN"},
      {L"ZH-CN", kView64, 0, L"ZH-CN"},     {L"zh-cn-en", kView64, 0, L"zh-cn-en"},
      {L"ja-JP", kView64, 1, L"ja-JP"},     {L"KO-kr", kView64, 2, L"KO-kr"},
      {L"ml", kView64, 3, L"ml"},           {L"zh-TW", kView64, 4, L"zh-TW"},
      {L"de-DE", kView64, 5, L"en-US"},     {L"EN-us", kView64, 5, L"EN-us"},
      {L"", kView64, 5, L"en-US"},          {L"zh-HK", kView64, 5, L"en-US"},
  };
  for (int mode : {kLangModeEditor, kLangModeReader}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " "
                                      << (c.stored ? CQZ_WideText(c.stored).ToUTF8().GetString()
                                                   : "<absent>"));
      RegSandbox sandbox;
      if (c.stored)
        sandbox.SetString(HKEY_LOCAL_MACHINE, mode == 0 ? kEditorKey : kReaderKey, L"packagelang",
                          c.stored, c.view);
      g_langState.productMode = mode;
      Svc_Reset();
      EXPECT_EQ(Svc_GetRegion(), c.region);
      EXPECT_EQ(W(g_langState.packageLanguage), c.language);
      EXPECT_EQ(Svc_IsChinaPackage(), c.region == 0);
      Svc_Reset();
      EXPECT_EQ(W(Svc_GetPackageLanguage()), c.language);
      EXPECT_EQ(g_svcState.serviceRegion, c.region);
    }
  }
  // The product's key in the 32-bit view only.
  g_langState.productMode = kLangModeReader;
  ASSERT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kReaderKey, kView64));
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kReaderKey, L"packagelang", L"zh-CN", kView32);
  Svc_Reset();
  EXPECT_EQ(Svc_GetRegion(), 0);
  for (int mode : {kLangModeEditorRules, kLangModeInkguard, kLangModeNone}) {
    g_langState.productMode = mode;
    Svc_Reset();
    EXPECT_EQ(Svc_GetRegion(), -1);
    EXPECT_EQ(W(Svc_GetPackageLanguage()), L"");
    EXPECT_FALSE(Svc_IsChinaPackage());
  }
}

TEST_F(ServiceFixture, BuiltInTablesPerRegion) {
  EXPECT_EQ(B(Svc_DecodeHostPart(1)), ".veltosoft.cn");
  EXPECT_EQ(B(Svc_DecodeHostPart(0)), "vcn");
  // No install folder: no file, no module.
  EXPECT_EQ(Url(L"velto website"), L"https://www.veltosoftware.com");
  EXPECT_EQ(MapContents(), kUsTable);
  EXPECT_EQ(Url(L"App Crash"), L"https://support.veltosoftware.com");
  EXPECT_EQ(Url(L"VELTO WEBSITE"), L"https://www.veltosoftware.com");
  EXPECT_EQ(Url(L"no such service"), L"");
  EXPECT_EQ(Url(L""), L"");

  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"packagelang", L"zh-cn");
  Svc_Reset();
  EXPECT_EQ(Url(L"csh"), L"https://help.veltosoft.cn");
  EXPECT_EQ(MapContents(), kChinaTable);

  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"packagelang", L"ja-JP");
  Svc_Reset();
  EXPECT_EQ(Url(L"csh"), L"https://help.veltosoftware.com");
  EXPECT_EQ(Counts().creates, 0);
}

TEST_F(ServiceFixture, FileOverridesTheUsEntries) {
  UseInstallFolder();
  UseFile(L"override");
  EXPECT_EQ(Url(L"app crash"), L"https://crash.override.test");
  EXPECT_EQ(Url(L"App Crash"), L"https://crash.override.test");
  // The file's member in capitals is stored as it is and never found.
  EXPECT_EQ(W(g_svcState.serviceMap[CQZ_WideText(L"App Crash")]), L"https://capitals.override.test");
  EXPECT_EQ(Url(L"velto website"), L"https://www.veltosoftware.com");  // a number: skipped
  EXPECT_EQ(Url(L"csh"), L"https://help.veltosoftware.com");           // an object: skipped
  EXPECT_EQ(Url(L"extra service"), L"https://extra.override.test");
  EXPECT_EQ(Url(L"cafe"), L"https://caf\x00e9.override.test");  // through the ANSI code page
  EXPECT_EQ(Url(L"only in cn"), L"");
  EXPECT_EQ(Url(L"app startpage"), L"https://start.veltosoftware.com");

  const StandinCryptoCounts counts = Counts();
  EXPECT_EQ(counts.creates, 1);
  EXPECT_EQ(counts.destroys, 1);
  EXPECT_EQ(counts.decrypts, 2);
  EXPECT_EQ(counts.otherEntries, 0);
  EXPECT_EQ(counts.lastMode, 256);
  EXPECT_EQ(counts.lastReserved, 0);
  EXPECT_STREQ(counts.lastKey, "Wendelrox2Tusqabaaaaaaaaaaaaaaaa");
  EXPECT_TRUE(ModuleReleasedByLibrary());
}

TEST_F(ServiceFixture, FileOverridesTheChinaEntriesForTheChinaPackage) {
  g_langState.productMode = kLangModeReader;
  UseInstallFolder(kLangModeReader);
  UseFile(L"override");
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kReaderKey, L"packagelang", L"zh-CN");
  EXPECT_EQ(Url(L"app crash"), L"https://cn-crash.override.test");
  EXPECT_EQ(Url(L"only in cn"), L"https://cn.override.test");
  EXPECT_EQ(Url(L"extra service"), L"");
  EXPECT_EQ(Url(L"csh"), L"https://help.veltosoft.cn");
  // The file is read once: later lookups only search the table.
  Url(L"csh");
  EXPECT_EQ(Counts().decrypts, 2);
  EXPECT_EQ(Counts().creates, 1);
}

TEST_F(ServiceFixture, FileLayouts) {
  struct Case {
    const wchar_t* fixture;
    const wchar_t* csh;
    const wchar_t* crash;
  };
  const wchar_t* kCsh = L"https://help.veltosoftware.com";
  const wchar_t* kCrash = L"https://support.veltosoftware.com";
  const Case cases[] = {
      {L"no_active", kCsh, kCrash},
      {L"empty_name_section", L"https://empty-name.override.test", kCrash},
      {L"active_not_string", L"https://empty-name.override.test", kCrash},
      {L"null_section", kCsh, kCrash},
      {L"us_not_object", kCsh, kCrash},
      {L"not_object", kCsh, kCrash},
      {L"not_json", kCsh, kCrash},
  };
  UseInstallFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(CQZ_WideText(c.fixture).ToUTF8().GetString());
    UseFile(c.fixture);
    Svc_Reset();
    m_configure(kStandinCryptoNone);
    EXPECT_EQ(Url(L"csh"), c.csh);
    EXPECT_EQ(Url(L"app crash"), c.crash);
    EXPECT_EQ(g_svcState.serviceMap.size(), 10u);
    EXPECT_EQ(Counts().destroys, 1);
  }
}

TEST_F(ServiceFixture, CryptoModuleFailures) {
  struct Case {
    const char* label;
    int failure;
    int decrypts, destroys;
    bool applied;
  };
  const Case cases[] = {
      {"create fails", kStandinCryptoCreateFails, 0, 0, false},
      {"size query fails", kStandinCryptoSizeQueryFails, 1, 1, false},
      {"second call fails", kStandinCryptoSecondCallFails, 2, 1, false},
      {"length over-reported", kStandinCryptoLengthOverReported, 2, 1, true},
  };
  UseInstallFolder();
  UseFile(L"override");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!m_handle) m_handle = LoadLibraryW(m_module.c_str());
    m_getCounts = reinterpret_cast<StandinCryptoGetCountsFn>(
        GetProcAddress(m_handle, "StandinCrypto_GetCounts"));
    m_configure = reinterpret_cast<StandinCryptoConfigureFn>(
        GetProcAddress(m_handle, "StandinCrypto_Configure"));
    m_configure(c.failure);
    Svc_Reset();
    EXPECT_EQ(Url(L"app crash"),
              c.applied ? L"https://crash.override.test" : L"https://support.veltosoftware.com");
    EXPECT_EQ(g_svcState.serviceMap.size(), c.applied ? 13u : 10u);
    const StandinCryptoCounts counts = Counts();
    EXPECT_EQ(counts.creates, 1);
    EXPECT_EQ(counts.decrypts, c.decrypts);
    EXPECT_EQ(counts.destroys, c.destroys);
    EXPECT_TRUE(ModuleReleasedByLibrary());
  }
}

TEST_F(ServiceFixture, KeySetting) {
  UseInstallFolder();
  UseFile(L"override");
  struct Case {
    const wchar_t* setting;  // null: absent
    const char* keySent;
    bool applied;
  };
  const Case cases[] = {
      {L"Wendelrox2Tusqab", "Wendelrox2Tusqabaaaaaaaaaaaaaaaa", true},
      {L"wrong", "wrongaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {L"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef", false},
      {L"", "Wendelrox2Tusqabaaaaaaaaaaaaaaaa", true},
  };
  for (const Case& c : cases) {
    RegSandbox sandbox;
    sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"ServiceDomainKey", c.setting);
    m_configure(kStandinCryptoNone);
    Svc_Reset();
    EXPECT_EQ(Url(L"app crash"),
              c.applied ? L"https://crash.override.test" : L"https://support.veltosoftware.com");
    EXPECT_STREQ(Counts().lastKey, c.keySent);
  }
}

TEST_F(ServiceFixture, NothingIsLoadedWithoutServicesOrInstallFolder) {
  UseFile(L"override");
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"InstallPath", m_install);
  for (int mode : {kLangModeEditorRules, kLangModeInkguard, kLangModeNone}) {
    g_langState.productMode = mode;
    Svc_Reset();
    EXPECT_EQ(Url(L"app crash"), L"");
    EXPECT_TRUE(g_svcState.serviceMap.empty());
  }
  EXPECT_EQ(Counts().creates, 0);

  // A relative install folder is no folder.
  g_langState.productMode = kLangModeEditor;
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"InstallPath", L"qzsvc-relative");
  Svc_Reset();
  EXPECT_EQ(Url(L"app crash"), L"https://support.veltosoftware.com");
  // An install folder without the module.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  m_sandbox.SetString(HKEY_LOCAL_MACHINE, kEditorKey, L"InstallPath", temp);
  Svc_Reset();
  EXPECT_EQ(Url(L"app crash"), L"https://support.veltosoftware.com");
  EXPECT_EQ(Counts().creates, 0);
}

}  // namespace
