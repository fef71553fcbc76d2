// Registry probes of the machine's network adapters.
#include <cstring>

#include "qz_format.h"
#include "qz_platform.h"

namespace {

// Answers two questions about a network adapter named by its identifier: whether it is marked as
// physical, and whether its device identifier begins with PCI. The first probe walks the subkeys
// of the adapter class key until one matches; the second builds the path of the adapter's
// connection key and opens it directly. Both start from one replaceable root key and give up with
// false when a read fails, so false means "no" or "could not tell".
const char kAdapterClassKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}";
const char kNetworkKey[] =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr DWORD kPhysicalAdapter = 0x4;
constexpr int kValueBytes = 260;
constexpr DWORD kKeyNameBytes = 1024;

HKEY g_root = HKEY_LOCAL_MACHINE;

// Closes the key when it leaves scope.
class OpenKey {
 public:
  OpenKey(HKEY parent, const char* path) {
    // A failed open is stored as null, so get() doubles as the success test and the destructor has
    // nothing to close.
    if (RegOpenKeyExA(parent, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
  }
  ~OpenKey() {
    if (m_key) RegCloseKey(m_key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return m_key; }

 private:
  HKEY m_key;
};

// A string value read into kValueBytes bytes and terminated after what was
// read (the registry does not promise a stored terminator).
bool ReadString(HKEY key, const char* name, char (&out)[kValueBytes + 1]) {
  DWORD type = 0;
  // One byte less than out holds, so a value that fills all 260 bytes still leaves out[260] for
  // the terminator. A longer value makes the query fail.
  DWORD size = kValueBytes;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  out[size] = 0;
  return true;
}

bool ReadDword(HKEY key, const char* name, DWORD* out) {
  DWORD type = 0;
  DWORD size = sizeof(*out);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(*out);
}

}  // namespace

HKEY QZ_SetNetProbeRegistryRoot(HKEY root) {
  HKEY previous = g_root;
  g_root = root;
  return previous;
}

bool QZ_IsPhysicalNetAdapter(const char* instanceId) {
  if (!instanceId) return false;
  OpenKey adapters(g_root, kAdapterClassKey);
  if (!adapters.get()) return false;
  char name[kKeyNameBytes];
  for (DWORD index = 0;; ++index) {
    // The call overwrites nameSize with the length of the name it returned, so it is reset on each
    // turn; otherwise a short name would shrink the room for the next one.
    DWORD nameSize = kKeyNameBytes;
    // The normal end of the enumeration and a real error leave by the same path.
    if (RegEnumKeyExA(adapters.get(), index, name, &nameSize, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
      return false;
    OpenKey adapter(adapters.get(), name);
    char id[kValueBytes + 1];
    DWORD characteristics = 0;
    // The order matters: id is compared only after it was read. A matching subkey without the
    // physical bit does not end the search; the loop goes on to the next one.
    if (adapter.get() && ReadString(adapter.get(), "NetCfgInstanceId", id) &&
        std::strcmp(id, instanceId) == 0 &&
        ReadDword(adapter.get(), "Characteristics", &characteristics) &&
        (characteristics & kPhysicalAdapter) != 0)
      return true;
  }
}

bool QZ_IsPciNetAdapter(const char* instanceId) {
  if (!instanceId) return false;
  OpenKey network(g_root, kNetworkKey);
  if (!network.get()) return false;
  // An identifier too long for the path fails here instead of overrunning.
  char path[kValueBytes];
  const int length = QZ_FormatToBuffer(path, sizeof(path), "%s\\Connection", instanceId);
  if (length < 0 || length >= kValueBytes) return false;
  OpenKey connection(network.get(), path);
  char pnpId[kValueBytes + 1];
  // Three characters are compared, with case: "PCI\VEN_1" passes and "USB\VID_1" does not.
  return connection.get() && ReadString(connection.get(), "PnpInstanceID", pnpId) &&
         std::strncmp(pnpId, "PCI", 3) == 0;
}
