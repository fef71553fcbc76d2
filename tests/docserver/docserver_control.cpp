/*
 * Steers a document server in another process and reads back what it did. Setters store values
 * under one HKCU key, OpenGate signals a named event, and the Request functions send WM_COPYDATA
 * to the server's control window. Answers come through a log file that ReadLog reads whole and
 * LogCursor walks line by line. Reset has to come before the setters, because it deletes the key
 * with the values in it, and before a cursor is used, because it empties the file whose lines the
 * cursor counts. Waits for log lines and process exit pump messages meanwhile.
 */
#include "docserver_control.h"

#include <ole2.h>
#include <oleidl.h>

namespace docserver {

namespace {

bool WriteDword(const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kControlKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool ReadDword(const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value);
  return RegGetValueW(HKEY_CURRENT_USER, kControlKeyPath, name, RRF_RT_REG_DWORD, nullptr, value,
                      &size) == ERROR_SUCCESS;
}

bool WriteText(const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kControlKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The byte count includes the terminating null, as REG_SZ requires: a text of 3 characters is
  // stored as (3 + 1) * 2 = 8 bytes.
  LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Passed through the one LPARAM of EnumWindows: pid goes in as the filter, where 0 accepts every
// process, and found comes back with the matches.
struct WindowSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// Returns TRUE after a match too, so the enumeration runs to its end and the caller can tell one
// window from several.
BOOL CALLBACK CollectServerWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  wchar_t name[64];
  if (!GetClassNameW(window, name, 64) || lstrcmpW(name, kControlWindowClass) != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (search->pid == 0 || search->pid == pid) search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::wstring LogPath() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  std::wstring path(folder, n);
  return path + L"standin_docserver.log";
}

bool Reset() {
  RegDeleteTreeW(HKEY_CURRENT_USER, kControlKeyPath);
  std::wstring path = LogPath();
  if (!WriteText(kValueLogPath, path)) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool SetLoadResult(HRESULT result) { return WriteDword(kValueLoadResult, static_cast<DWORD>(result)); }
bool SetLoadHold(bool hold) { return WriteDword(kValueHoldLoad, hold ? 1 : 0); }
bool SetDoVerbResult(HRESULT result) { return WriteDword(kValueDoVerbResult, static_cast<DWORD>(result)); }
bool SetDoVerbHold(bool hold) { return WriteDword(kValueHoldDoVerb, hold ? 1 : 0); }
bool SetExecHold(DWORD commandId, bool hold) {
  return WriteDword((std::wstring(kValueHoldExecPrefix) + std::to_wstring(commandId)).c_str(),
                    hold ? 1 : 0);
}

bool ClearHolds() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kControlKeyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return true;  // nothing configured
  // The names are gathered first and deleted afterwards, since deleting a value while enumerating
  // shifts the indexes and would skip entries.
  std::vector<std::wstring> holds;
  const std::wstring execPrefix = kValueHoldExecPrefix;
  for (DWORD i = 0;; ++i) {
    wchar_t name[128];
    DWORD length = 128;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring value(name, length);
    // rfind with position 0 matches only at the start of the name, which catches the exec holds of
    // every command id.
    if (value == kValueHoldLoad || value == kValueHoldDoVerb || value.rfind(execPrefix, 0) == 0)
      holds.push_back(value);
  }
  bool cleared = true;
  // The delete stands left of && so that it runs for each name even after an earlier one failed.
  for (const std::wstring& value : holds)
    cleared = RegDeleteValueW(key, value.c_str()) == ERROR_SUCCESS && cleared;
  RegCloseKey(key);
  return cleared;
}

// Only an event that exists already is opened, never created, so the result is false when no
// process has made the gate. Widening byte by byte suits ASCII names such as IOleObject::DoVerb.
bool OpenGate(const std::string& call) {
  std::wstring name = kGateEventPrefix + std::wstring(call.begin(), call.end());
  HANDLE gate = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (!gate) return false;
  bool opened = SetEvent(gate) != FALSE;
  CloseHandle(gate);
  return opened;
}
bool SetMiscStatus(DWORD status) { return WriteDword(kValueMiscStatus, status); }

bool SetInsideOut(bool insideOut) {
  DWORD status = 0;
  // When no value is stored the read fails and status stays 0. With 0x01 stored, true writes 0x81
  // and false writes 0x01 again.
  ReadDword(kValueMiscStatus, &status);
  status = insideOut ? (status | OLEMISC_INSIDEOUT) : (status & ~static_cast<DWORD>(OLEMISC_INSIDEOUT));
  return WriteDword(kValueMiscStatus, status);
}

bool SetQueryStatus(DWORD commandId, DWORD flags, HRESULT result) {
  std::wstring id = std::to_wstring(commandId);
  return WriteDword((std::wstring(kValueQueryStatusPrefix) + id).c_str(), flags) &&
         WriteDword((std::wstring(kValueQueryStatusResultPrefix) + id).c_str(),
                    static_cast<DWORD>(result));
}

bool SetKeepFrameAfterDeactivate(bool keep) { return WriteDword(kValueKeepFrame, keep ? 1 : 0); }
bool SetWindowMode(WindowMode mode) { return WriteDword(kValueWindowMode, static_cast<DWORD>(mode)); }
bool SetBorderSpaceCall(bool call) { return WriteDword(kValueBorderSpace, call ? 1 : 0); }
bool SetIdleExitMs(DWORD ms) { return WriteDword(kValueIdleExitMs, ms); }

std::vector<std::string> ReadLog() {
  std::vector<std::string> lines;
  HANDLE file = CreateFileW(LogPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string content;
  char buffer[8192];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(file);
  size_t start = 0;
  // Text after the last line feed is left out, because the server may still be writing it; a later
  // read returns it whole. For "a\r\nb\nc" the result is "a" and "b".
  for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    size_t stop = end > start && content[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(content.substr(start, stop - start));
  }
  return lines;
}

void PumpFor(DWORD ms) { qztest::PumpFor(ms); }

// Each round reads the whole log again and scans from position_. Lines passed over on the way to a
// match are gone for later waits: from position 3, a match at index 7 moves the cursor to 8, so
// expected lines must be awaited in log order.
bool LogCursor::WaitFor(const std::string& pattern, DWORD timeoutMs, std::string* line) {
  bool found = false;
  PumpUntil(timeoutMs, [&] {
    std::vector<std::string> lines = ReadLog();
    for (size_t i = position_; i < lines.size(); ++i) {
      if (GlobMatch(lines[i], pattern)) {
        if (line) *line = lines[i];
        position_ = i + 1;
        found = true;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> LogCursor::Matching(const std::string& pattern) const {
  std::vector<std::string> lines = ReadLog(), matching;
  for (size_t i = position_; i < lines.size(); ++i)
    if (GlobMatch(lines[i], pattern)) matching.push_back(lines[i]);
  return matching;
}

void LogCursor::SkipToEnd() { position_ = ReadLog().size(); }

std::string LineEvent(const std::string& line) {
  std::vector<std::string> fields = SplitFields(line);
  return fields.size() >= 3 ? fields[2] : std::string();
}

DWORD LinePid(const std::string& line) {
  return static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
}

std::string LineField(const std::string& line, const std::string& key) {
  std::string value;
  return FindField(line, key, &value) ? value : std::string();
}

HWND FindServerWindow(DWORD pid) {
  WindowSearch search{pid, {}};
  EnumWindows(CollectServerWindow, reinterpret_cast<LPARAM>(&search));
  // With pid 0 the answer is null unless exactly one server window exists, so a request cannot
  // reach an arbitrary server. With a given pid the first match is enough.
  return search.found.size() == 1 || (pid && !search.found.empty()) ? search.found.front() : nullptr;
}

bool RequestCallback(DWORD commandId, const std::string& inVariant, const std::string& outVariant,
                     const GUID* group, DWORD pid) {
  HWND server = FindServerWindow(pid);
  if (!server) return false;
  std::string groupText = "null";
  if (group) {
    wchar_t text[40];
    StringFromGUID2(*group, text, 40);
    groupText = Utf8FromWide(text);
  }
  std::string request = "id=" + std::to_string(commandId) + " group=" + groupText +
                        " in=" + inVariant + " out=" + outVariant;
  COPYDATASTRUCT data = {kCopyDataCallback, static_cast<DWORD>(request.size()),
                         const_cast<char*>(request.data())};
  // Tells an accepted request from a delivered one: the send may succeed while the server answers
  // something other than TRUE, and that counts as failure.
  DWORD_PTR answer = 0;
  // The server only queues the request here: it makes the call from its own
  // loop, so this send never waits on the calling apartment.
  return SendMessageTimeoutW(server, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 5000, &answer) != 0 &&
         answer == TRUE;
}

bool RequestSnapshot(const std::wstring& bmpPath, DWORD pid) {
  HWND server = FindServerWindow(pid);
  if (!server) return false;
  std::string path = Utf8FromWide(bmpPath);
  COPYDATASTRUCT data = {kCopyDataSnapshot, static_cast<DWORD>(path.size()),
                         const_cast<char*>(path.data())};
  DWORD_PTR answer = 0;
  // The server draws in its own process and calls nothing in ours: a plain send.
  return SendMessageTimeoutW(server, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 10000, &answer) != 0 &&
         answer == TRUE;
}

bool WaitForProcessExit(DWORD pid, DWORD timeoutMs) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // OpenProcess reports ERROR_INVALID_PARAMETER for a pid that no process has, which means it is
  // already gone. Another error, such as denied access, proves nothing and gives false.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  // Polls with a zero timeout inside the pump, since one long blocking wait would keep this
  // apartment from serving calls the server makes while closing.
  bool gone = PumpUntil(timeoutMs, [&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; });
  CloseHandle(process);
  return gone;
}

}  // namespace docserver
