// Registry changes of a test that are undone when the test ends.
//
// Classes in this file:
//   RegSandbox  sets and removes values in a chosen view of the registry;
//               its destructor puts every value back as it was and deletes
//               every key that did not exist before (also keys that the code
//               under test created below a key the sandbox touched)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Registry views: KEY_WOW64_64KEY (native) and KEY_WOW64_32KEY. HKCU's
// software keys are shared by both.
constexpr REGSAM kView64 = KEY_WOW64_64KEY;
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

class RegSandbox {
 public:
  RegSandbox() = default;
  RegSandbox(const RegSandbox&) = delete;
  RegSandbox& operator=(const RegSandbox&) = delete;
  ~RegSandbox() {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) RestoreValue(*it);
    for (auto it = m_newKeys.rbegin(); it != m_newKeys.rend(); ++it) DeleteTree(*it);
  }

  void SetString(HKEY root, const std::wstring& key, const std::wstring& name,
                 const std::wstring& text, REGSAM view = kView64) {
    SetRaw(root, key, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)), view);
  }
  void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value,
                REGSAM view = kView64) {
    SetRaw(root, key, name, REG_DWORD, &value, sizeof(value), view);
  }
  void SetRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
              const void* data, DWORD size, REGSAM view = kView64) {
    Remember(root, key, name, view);
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &handle,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
      RegCloseKey(handle);
    }
  }
  // The value is absent for the test (the key may exist or not).
  void Remove(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view = kView64) {
    Remember(root, key, name, view);
    DeleteValue(root, key, name, view);
  }
  // Keys below key that the code under test creates are removed afterwards.
  void Watch(HKEY root, const std::wstring& key, REGSAM view = kView64) {
    NoteMissingKey(root, key, view);
  }

  static bool KeyExists(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
      return false;
    RegCloseKey(handle);
    return true;
  }
  // Type and bytes of a value; false when it cannot be read.
  static bool Read(HKEY root, const std::wstring& key, const std::wstring& name, DWORD& type,
                   std::vector<BYTE>& data, REGSAM view = kView64) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
      return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
      data.assign(size, 0);
      rc = RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &size);
      data.resize(size);
    }
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
  }
  static std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name,
                                 REGSAM view = kView64) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Read(root, key, name, type, data, view)) return L"<absent>";
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2)
        .c_str();
  }

 private:
  struct SavedValue {
    HKEY root;
    std::wstring key, name;
    REGSAM view;
    bool existed;
    DWORD type;
    std::vector<BYTE> data;
  };
  struct NewKey {
    HKEY root;
    std::wstring key;
    REGSAM view;
  };

  void Remember(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    NoteMissingKey(root, key, view);
    SavedValue saved{root, key, name, view, false, 0, {}};
    saved.existed = Read(root, key, name, saved.type, saved.data, view);
    m_values.push_back(saved);
  }
  // Records the outermost missing key on the way to key.
  void NoteMissingKey(HKEY root, const std::wstring& key, REGSAM view) {
    size_t at = 0;
    while (at != std::wstring::npos) {
      at = key.find(L'\\', at + 1);
      std::wstring prefix = key.substr(0, at);
      if (!KeyExists(root, prefix, view)) {
        for (const NewKey& k : m_newKeys)
          if (k.root == root && k.view == view && k.key == prefix) return;
        m_newKeys.push_back({root, prefix, view});
        return;
      }
    }
  }
  static void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | view, &handle) != ERROR_SUCCESS)
      return;
    RegDeleteValueW(handle, name.c_str());
    RegCloseKey(handle);
  }
  static void RestoreValue(const SavedValue& v) {
    if (!v.existed) {
      DeleteValue(v.root, v.key, v.name, v.view);
      return;
    }
    HKEY handle = nullptr;
    if (RegCreateKeyExW(v.root, v.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | v.view, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExW(handle, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size()));
    RegCloseKey(handle);
  }
  static void DeleteTree(const NewKey& k) {
    size_t cut = k.key.rfind(L'\\');
    std::wstring parent = cut == std::wstring::npos ? L"" : k.key.substr(0, cut);
    std::wstring child = cut == std::wstring::npos ? k.key : k.key.substr(cut + 1);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(k.root, parent.c_str(), 0, KEY_ALL_ACCESS | k.view, &handle) !=
        ERROR_SUCCESS)
      return;
    RegDeleteTreeW(handle, child.c_str());
    RegCloseKey(handle);
  }

  std::vector<SavedValue> m_values;
  std::vector<NewKey> m_newKeys;
};
