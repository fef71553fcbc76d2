// Temporary folders and whole-file reads and writes for tests.
//
// Classes in this file:
//   TempFolder  a fresh folder under %TEMP%, removed with everything in it
//               when the object ends
// Free functions: ReadWholeFile, WriteWholeFile, IsOpenElsewhere, Pattern.
#ifndef QZ_TESTS_TEMP_FOLDER_H
#define QZ_TESTS_TEMP_FOLDER_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Paths longer than MAX_PATH need the long-path prefix for every call here.
inline std::wstring LongForm(const std::wstring& path) { return L"\\\\?\\" + path; }

class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"qzstreams" + std::to_wstring(GetCurrentProcessId()) + L"_" +
             std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(m_path.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(m_path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& Path() const { return m_path; }
  std::wstring Path(const std::wstring& name) const { return m_path + name; }
  // The same path in the ANSI code page (the folder names are ASCII).
  std::string NarrowPath(const std::wstring& name) const {
    const std::wstring wide = Path(name);
    return std::string(wide.begin(), wide.end());
  }

 private:
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(LongForm(folder + L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(folder + name + L"\\");
        else
          DeleteFileW(LongForm(folder + name).c_str());
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(LongForm(folder).c_str());
  }

  std::wstring m_path;
};

// The whole content of path through a handle of its own (shared for reading
// and writing, so it works while a stream holds the file); empty when the
// file cannot be opened.
inline std::vector<uint8_t> ReadWholeFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    bytes.resize(got);
  }
  CloseHandle(h);
  return bytes;
}

inline bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = bytes.empty() ||
                  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  return ok && put == bytes.size();
}

// True when some handle still holds path: an open that shares nothing fails.
inline bool IsOpenElsewhere(const std::wstring& path) {
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
}

// n bytes that differ from their neighbours and from zero: (i * 7 + seed) % 251 + 1.
inline std::vector<uint8_t> Pattern(size_t n, unsigned seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251 + 1);
  return bytes;
}

#endif  // QZ_TESTS_TEMP_FOLDER_H
