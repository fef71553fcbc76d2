// Names shared by the stand-in document server and the test code that drives it.
//
// Constants in this file:
//   kStandinClsid / kStandinClsidText   the server's class identifier
//   kControlKeyPath and kValue*         behaviour values read by the server (HKCU)
//   kControlWindowClass                 the server's hidden control window
//   kCopyDataCallback, kCopyDataSnapshot   WM_COPYDATA tags of the requests
//
// The server re-reads every behaviour value at the call it governs, so a test
// may change one while the server runs; values that are missing take the
// defaults named beside them.
#pragma once

#include <windows.h>

namespace docserver {

// {B3835D69-0A23-46FF-807E-AD7A2AA1F574}
inline constexpr CLSID kStandinClsid = {
    0xB3835D69, 0x0A23, 0x46FF, {0x80, 0x7E, 0xAD, 0x7A, 0x2A, 0xA1, 0xF5, 0x74}};
inline constexpr wchar_t kStandinClsidText[] = L"{B3835D69-0A23-46FF-807E-AD7A2AA1F574}";
inline constexpr wchar_t kStandinExeName[] = L"standin_docserver.exe";

// HKEY_CURRENT_USER\Software\VeltoTest\StandinDocServer
inline constexpr wchar_t kControlKeyPath[] = L"Software\\VeltoTest\\StandinDocServer";
// REG_SZ: full path of the log file; default %TEMP%\standin_docserver.log.
inline constexpr wchar_t kValueLogPath[] = L"LogPath";
// REG_DWORD HRESULT returned by IPersistFile::Load; default 0 (S_OK, load the file).
inline constexpr wchar_t kValueLoadResult[] = L"LoadResult";
// REG_DWORD ms that IPersistFile::Load waits, dispatching the server's messages,
// before it does its work (logged "Server::Delay call=IPersistFile::Load ms=<n>"
// when the wait begins); default 0.
inline constexpr wchar_t kValueLoadDelayMs[] = L"LoadDelayMs";
// REG_DWORD HRESULT returned by IOleObject::DoVerb for the verbs that activate
// (PRIMARY, SHOW, UIACTIVATE, INPLACEACTIVATE) without activating; default 0
// (S_OK, activate).
inline constexpr wchar_t kValueDoVerbResult[] = L"DoVerbResult";
// REG_DWORD ms that IOleObject::DoVerb waits as Load does (logged
// "Server::Delay call=IOleObject::DoVerb ms=<n>"); default 0.
inline constexpr wchar_t kValueDoVerbDelayMs[] = L"DoVerbDelayMs";
// REG_DWORD "ExecDelayMs.<id>" (decimal command id): ms that
// IOleCommandTarget::Exec of that command waits as Load does (logged
// "Server::Delay call=IOleCommandTarget::Exec ms=<n>"); default 0.
inline constexpr wchar_t kValueExecDelayPrefix[] = L"ExecDelayMs.";
// REG_DWORD answer of IOleObject::GetMiscStatus; default 0.
inline constexpr wchar_t kValueMiscStatus[] = L"MiscStatus";
// REG_DWORD "QueryStatus.<id>" (decimal id): OLECMDF flags; default
// OLECMDF_SUPPORTED | OLECMDF_ENABLED. "QueryStatusResult.<id>": the HRESULT; default 0.
inline constexpr wchar_t kValueQueryStatusPrefix[] = L"QueryStatus.";
inline constexpr wchar_t kValueQueryStatusResultPrefix[] = L"QueryStatusResult.";
// REG_DWORD 1: keep the in-place frame after in-place deactivation (to call a
// stale frame hook later); default 0: release it there.
inline constexpr wchar_t kValueKeepFrame[] = L"KeepFrameAfterDeactivate";
// REG_DWORD 0: create the document window as a child of the site's window;
// 1: create it as a hidden pop-up and move it into the site's window with SetParent.
inline constexpr wchar_t kValueWindowMode[] = L"WindowMode";
// REG_DWORD 1: call IOleInPlaceFrame::SetBorderSpace(null) on UI activation; default 1.
inline constexpr wchar_t kValueBorderSpace[] = L"SetBorderSpace";
// REG_DWORD ms without any call after which the server logs Server::Watchdog and
// exits; default 60000; 0 never.
inline constexpr wchar_t kValueIdleExitMs[] = L"IdleExitMs";

// The server's hidden top-level control window; its title is
// "standin_docserver pid=<pid> parent=<pid>".
inline constexpr wchar_t kControlWindowClass[] = L"StandinDocServerControl";
// Class of the window that shows the document inside the container.
inline constexpr wchar_t kDocumentWindowClass[] = L"StandinDocServerDocument";

// COPYDATASTRUCT.dwData of a callback request; lpData holds the request text
// in UTF-8 (see docserver_control.h, RequestCallback).
inline constexpr ULONG_PTR kCopyDataCallback = 0x53445331;  // "SDS1"
// COPYDATASTRUCT.dwData of a snapshot request; lpData holds the BMP path in UTF-8.
inline constexpr ULONG_PTR kCopyDataSnapshot = 0x53445332;  // "SDS2"

}  // namespace docserver
