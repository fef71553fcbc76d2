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
// Read once by each server process, at its first line.
inline constexpr wchar_t kValueLogPath[] = L"LogPath";
// REG_DWORD HRESULT returned by IPersistFile::Load; default 0 (S_OK, load the file).
inline constexpr wchar_t kValueLoadResult[] = L"LoadResult";
// REG_DWORD 1: IPersistFile::Load holds before it does its work, dispatching
// the server's messages, until the test opens its gate (see kGateEventPrefix);
// logged "Server::Hold call=IPersistFile::Load" when the hold begins; default 0.
inline constexpr wchar_t kValueHoldLoad[] = L"HoldLoad";
// REG_DWORD HRESULT returned by IOleObject::DoVerb for the verbs that activate
// (PRIMARY, SHOW, UIACTIVATE, INPLACEACTIVATE) without activating; default 0
// (S_OK, activate).
inline constexpr wchar_t kValueDoVerbResult[] = L"DoVerbResult";
// REG_DWORD 1: IOleObject::DoVerb holds as Load does (logged
// "Server::Hold call=IOleObject::DoVerb"); default 0.
inline constexpr wchar_t kValueHoldDoVerb[] = L"HoldDoVerb";
// REG_DWORD "HoldExec.<id>" (decimal command id) 1: IOleCommandTarget::Exec
// of that command holds as Load does (logged "Server::Hold
// call=IOleCommandTarget::Exec"); default 0.
inline constexpr wchar_t kValueHoldExecPrefix[] = L"HoldExec.";
// A hold waits for the named auto-reset event kGateEventPrefix + the call's
// name ("IPersistFile::Load", ...), which the server makes before it logs the
// hold and the test sets once it has done what it does during the call. A
// gate that nobody opens ends the hold after kHoldLimitMs (a hang guard,
// logged "Server::HoldLimit call=<call>").
inline constexpr wchar_t kGateEventPrefix[] = L"StandinDocServerGate.";
inline constexpr DWORD kHoldLimitMs = 30000;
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
