// The network-adapter probes against adapter keys made under a scratch key
// of the current user (a fresh prefix has none of the machine's): matching
// identifiers, the physical-adapter bit, the "PCI" prefix, missing keys and
// values, and identifiers too long for the connection path.
#include <gtest/gtest.h>

#include <string>

#include "qz_platform.h"

namespace {

const char kClassPath[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}";
const char kNetworkPath[] =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

class NetProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scratch = "Software\\QZ NetProbe Test " + std::to_string(GetCurrentProcessId());
    RegDeleteTreeA(HKEY_CURRENT_USER, m_scratch.c_str());
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &m_root, nullptr),
              ERROR_SUCCESS);
    m_previous = QZ_SetNetProbeRegistryRoot(m_root);
  }
  void TearDown() override {
    QZ_SetNetProbeRegistryRoot(m_previous);
    if (m_root) RegCloseKey(m_root);
    RegDeleteTreeA(HKEY_CURRENT_USER, m_scratch.c_str());
  }

  // Creates root\parent\child and sets a value on it; a null name only makes
  // the key. The child is created from its parent: the ANSI registry calls
  // take paths of fewer than 260 characters.
  void Put(const std::string& parent, const std::string& child, const char* name, DWORD type,
           const void* data, DWORD size) {
    HKEY parentKey = nullptr, key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(m_root, parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &parentKey, nullptr),
              ERROR_SUCCESS)
        << parent;
    const LONG created = RegCreateKeyExA(parentKey, child.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &key, nullptr);
    RegCloseKey(parentKey);
    ASSERT_EQ(created, ERROR_SUCCESS) << child;
    if (name) {
      EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  void PutString(const std::string& parent, const std::string& child, const char* name,
                 const std::string& value) {
    Put(parent, child, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
  }
  void PutDword(const std::string& parent, const std::string& child, const char* name,
                DWORD value) {
    Put(parent, child, name, REG_DWORD, &value, sizeof(value));
  }
  void Adapter(const char* subkey, const char* instanceId, const DWORD* characteristics) {
    if (instanceId)
      PutString(kClassPath, subkey, "NetCfgInstanceId", instanceId);
    else
      Put(kClassPath, subkey, nullptr, 0, nullptr, 0);
    if (characteristics) PutDword(kClassPath, subkey, "Characteristics", *characteristics);
  }
  void Connection(const std::string& instanceId, const char* pnpId) {
    const std::string child = instanceId + "\\Connection";
    if (pnpId)
      PutString(kNetworkPath, child, "PnpInstanceID", pnpId);
    else
      Put(kNetworkPath, child, nullptr, 0, nullptr, 0);
  }

  std::string m_scratch;
  HKEY m_root = nullptr;
  HKEY m_previous = nullptr;
};

TEST_F(NetProbeTest, WithoutTheKeysBothProbesAnswerFalse) {
  EXPECT_FALSE(QZ_IsPhysicalNetAdapter("{A}"));
  EXPECT_FALSE(QZ_IsPciNetAdapter("{A}"));
  EXPECT_FALSE(QZ_IsPhysicalNetAdapter(nullptr));
  EXPECT_FALSE(QZ_IsPciNetAdapter(nullptr));
}

TEST_F(NetProbeTest, APhysicalAdapterHasItsIdentifierAndTheBit) {
  const DWORD physical = 0x84, virtualOnly = 0x81, none = 0;
  Adapter("0000", nullptr, &physical);  // no identifier: skipped
  Adapter("0001", "{B-VIRTUAL}", &virtualOnly);
  Adapter("0002", "{C-NO-BITS}", &none);
  Adapter("0003", "{D-NO-VALUE}", nullptr);
  Adapter("0004", "{E-PHYSICAL}", &physical);
  // "Characteristics" stored as a string is not a readable DWORD.
  PutString(kClassPath, "0005", "NetCfgInstanceId", "{F-STRING}");
  PutString(kClassPath, "0005", "Characteristics", "4");
  // The identifier as a DWORD is not a string value.
  PutDword(kClassPath, "0006", "NetCfgInstanceId", 4);
  PutDword(kClassPath, "0006", "Characteristics", 4);
  struct Case {
    const char* id;
    bool physical;
  } cases[] = {
      {"{E-PHYSICAL}", true},   {"{e-physical}", false},  // exact bytes
      {"{E-PHYSICAL} ", false}, {"{E-PHYSICAL", false},
      {"{B-VIRTUAL}", false},   {"{C-NO-BITS}", false},
      {"{D-NO-VALUE}", false},  {"{F-STRING}", false},
      {"", false},              {"{UNKNOWN}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(QZ_IsPhysicalNetAdapter(c.id), c.physical) << c.id;
}

TEST_F(NetProbeTest, APciAdapterConnectionStartsWithPci) {
  Connection("{PCI}", "PCI\\VEN_8086&DEV_100E\\3&267A616A&0&18");
  Connection("{USB}", "USB\\VID_0B95&PID_1790\\1");
  Connection("{LOWER}", "pci\\ven_8086");
  Connection("{SHORT}", "PC");
  Connection("{EXACT}", "PCI");
  Connection("{NONE}", nullptr);  // no "PnpInstanceID"
  Connection("{50%s%n}", "PCI\\PERCENT");  // the identifier is data, not a format
  Put(kNetworkPath, "{NO-CONNECTION}", nullptr, 0, nullptr, 0);
  struct Case {
    const char* id;
    bool pci;
  } cases[] = {
      {"{PCI}", true},   {"{USB}", false},  {"{LOWER}", false},         {"{SHORT}", false},
      {"{EXACT}", true}, {"{NONE}", false}, {"{NO-CONNECTION}", false}, {"{50%s%n}", true},
      {"{MISSING}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(QZ_IsPciNetAdapter(c.id), c.pci) << c.id;
}

TEST_F(NetProbeTest, AnIdentifierTooLongForThePathFailsCleanly) {
  // "<id>\Connection" must fit in 260 bytes with its terminator: 248
  // characters of identifier fit, 249 do not (though such a key may exist).
  const std::string fits(248, 'A'), tooLong(249, 'B');
  Connection(fits, "PCI\\LONGEST");
  Connection(tooLong, "PCI\\TOO-LONG");
  EXPECT_TRUE(QZ_IsPciNetAdapter(fits.c_str()));
  EXPECT_FALSE(QZ_IsPciNetAdapter(tooLong.c_str()));
  const std::string huge(100000, 'C');
  EXPECT_FALSE(QZ_IsPciNetAdapter(huge.c_str()));
  EXPECT_FALSE(QZ_IsPhysicalNetAdapter(huge.c_str()));
}

TEST(NetProbeRoot, TheDefaultRootIsTheMachinesKey) {
  HKEY previous = QZ_SetNetProbeRegistryRoot(HKEY_CURRENT_USER);
  EXPECT_EQ(previous, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(QZ_SetNetProbeRegistryRoot(previous), HKEY_CURRENT_USER);
  // The machine of a test run has no such adapter.
  EXPECT_FALSE(QZ_IsPhysicalNetAdapter("{00000000-0000-0000-0000-000000000000}"));
  EXPECT_FALSE(QZ_IsPciNetAdapter("{00000000-0000-0000-0000-000000000000}"));
}

}  // namespace
