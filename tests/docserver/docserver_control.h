// Test-side control of the stand-in document server (standin_docserver.exe).
//
// Classes in this file:
//   LogCursor   reads the server's log from a position on, waiting for lines
// Functions in this file:
//   Reset, Set*            the server's behaviour (registry values, docserver_protocol.h)
//   ReadLog, LogPath       the log as it is now
//   RequestCallback        make the running server call the container's frame Exec
//   RequestSnapshot        make the running server draw its document window into a BMP
//   WaitForProcessExit     wait until a server process has ended
//   PumpFor                let the calling apartment dispatch calls while waiting
//
// Registration (made by scripts/prefix-setup.d/20-docserver.sh with
// "standin_docserver.exe /RegServer"; CoCreateInstance under Wine finds only
// the machine's classes, not HKCU's):
//   HKLM\Software\Classes\CLSID\{B3835D69-0A23-46FF-807E-AD7A2AA1F574}
//       (default) = "Stand-in document server"
//       LocalServer32\(default) = "<build>\bin\standin_docserver.exe"
//   HKCU\Software\Velto Software\Velto PDF Editor\BrowserPlugin
//       DocumentServerClsid = "{B3835D69-0A23-46FF-807E-AD7A2AA1F574}"   (the container's setting)
//
// Behaviour values live under HKCU\Software\VeltoTest\StandinDocServer and are
// re-read by the server at the call they govern (see docserver_protocol.h).
// Every test program that starts the server shares these values and the log,
// so its ctest entry must hold the lock "standin_docserver"
// (qz_add_gtest(... RESOURCE_LOCK standin_docserver)).
//
// Log format: UTF-8, one line per event, appended by the server (the file is
// opened, written and closed for every line; a reader sees the line once the
// write returned):
//   <pid> <seq> <event>[ <key>=<value>]*
//   pid    decimal process id of the server that wrote the line
//   seq    decimal, 1-based, counts the lines of that server process
//   event  "Interface::Method" for a call the server received,
//          ">Interface::Method" for a call the server made into its container
//          (written after it returned, with result=<hr> and the outputs),
//          "Server::<what>" for its own life cycle:
//            Server::Start parent=<pid> cmdline="..."
//            Server::ClassRegistered result=<hr> / Server::ClassRevoked result=<hr>
//            Server::ObjectCreated / Server::ObjectDestroyed
//            Server::Window hwnd=<hex> parent=<hex> mode=child|setparent pos=(l,t,r,b)
//            Server::WindowDestroyed hwnd=<hex>
//            Server::FrameKept frame=nonnull|null   (KeepFrameAfterDeactivate)
//            Server::Exit reason=released|idle|noobject
//            Server::Watchdog idle_ms=<n>
//            Server::Paint hwnd=<hex> rect=(l,t,r,b)   each WM_PAINT of the document window
//            Server::Callback / Server::Snapshot     see RequestCallback, RequestSnapshot
//            Server::Hold call=<Interface::Method>   a configured hold begins
//            Server::HoldLimit call=<Interface::Method>   nobody opened its gate in time
//   A received call that makes calls of its own (DoVerb, Close, InPlaceDeactivate,
//   UIDeactivate, SetClientSite) writes its line on entry and a line
//   "<event>.end result=<hr>" when it returns; every other received call writes
//   one line with its arguments, result=<hr> and its outputs.
//   values: decimal numbers; 0x%08X for HRESULTs, flags and window handles;
//   null; quoted texts and VARIANTs as in docserver_text.h; rectangles (l,t,r,b).
// Examples:
//   1234 9 IOleCommandTarget::Exec group=null id=50 opt=0 in=VT_BSTR:"a=1" out=VT_BSTR:"application/pdf" result=0x00000000
//   1234 12 >IOleInPlaceSite::GetWindowContext result=0x00000000 frame=nonnull doc=null pos=(0,0,400,300) clip=(0,0,400,300) hwndFrame=0x00010062 accels=0
//   1234 20 >IOleCommandTarget::Exec id=72 group=null opt=0 in=VT_ARRAY|VT_BSTR:{lb=0,n=3,"u","",null} out=VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null} result=0x00000000 out_after=VT_ARRAY|VT_BSTR:{lb=0,n=2,"","2"}
//
// Waiting always has a timeout and pumps the calling thread's messages, so an
// STA container can serve the server's calls while it waits.
#pragma once

#include "MessagePump.h"
#include "docserver_protocol.h"
#include "docserver_text.h"

#include <windows.h>
#include <string>
#include <vector>

namespace docserver {

// Clears every behaviour value, points the log at LogPath() and empties it.
bool Reset();
// The log file the next server will write: %TEMP%\standin_docserver.log.
std::wstring LogPath();

bool SetLoadResult(HRESULT result);
// Holds (docserver_protocol.h): the call waits inside the server until
// OpenGate(<its name>) or the hang guard. ClearHolds ends every configured
// hold for the calls still to come.
bool SetLoadHold(bool hold);
bool SetDoVerbResult(HRESULT result);
bool SetDoVerbHold(bool hold);
bool SetExecHold(DWORD commandId, bool hold);
bool ClearHolds();
// Lets the held call go on; false when no server holds in that call.
bool OpenGate(const std::string& call);
bool SetMiscStatus(DWORD status);
// Sets or clears OLEMISC_INSIDEOUT in the misc status, keeping the other bits.
bool SetInsideOut(bool insideOut);
bool SetQueryStatus(DWORD commandId, DWORD flags, HRESULT result = S_OK);
bool SetKeepFrameAfterDeactivate(bool keep);
enum class WindowMode : DWORD { CreateChild = 0, SetParent = 1 };
bool SetWindowMode(WindowMode mode);
bool SetBorderSpaceCall(bool call);
bool SetIdleExitMs(DWORD ms);

// Complete lines (ending in a line feed) of the log, in order.
std::vector<std::string> ReadLog();

// Dispatches the thread's messages for up to ms milliseconds, or until
// done() is true (checked after every wake-up and at least every 10 ms).
template <class Done> bool PumpUntil(DWORD ms, Done done);
void PumpFor(DWORD ms);

class LogCursor {
 public:
  // Starts at the beginning of the log.
  LogCursor() = default;
  // The first line at or after the cursor that matches the glob pattern
  // (docserver_text.h, GlobMatch) within timeoutMs; the cursor moves past it.
  // False on timeout, with the cursor left where it was.
  bool WaitFor(const std::string& pattern, DWORD timeoutMs, std::string* line = nullptr);
  // Lines at or after the cursor matching the pattern, without waiting or moving.
  std::vector<std::string> Matching(const std::string& pattern) const;
  // Moves past everything logged so far.
  void SkipToEnd();
  size_t position() const { return position_; }

 private:
  size_t position_ = 0;
};

// Event name, pid and a field of one log line.
std::string LineEvent(const std::string& line);
DWORD LinePid(const std::string& line);
std::string LineField(const std::string& line, const std::string& key);

// Asks the running server (the one with pid, or the only one when pid is 0) to
// call its in-place frame's IOleCommandTarget::Exec with these arguments:
//   commandId, group (nullptr: no group), the input and output VARIANTs as texts
//   (docserver_text.h; "null" passes a null VARIANT pointer).
// Returns when the server took the request (it makes the call afterwards, from
// its own message loop); the call's line ">IOleCommandTarget::Exec ..." (or
// "Server::Callback result=<hr> reason=..." when it could not call) follows.
// False when no server window was found or the request could not be delivered.
bool RequestCallback(DWORD commandId, const std::string& inVariant, const std::string& outVariant,
                     const GUID* group = nullptr, DWORD pid = 0);

// Asks the running server to draw its in-place document window, exactly as
// it paints it, into a 24-bit BMP at bmpPath. Under Wine the drawing of a
// child window of another process's window does not reach the screen, so
// this is the picture of the in-place document. The server has written the
// file when the send returns; its line is
// "Server::Snapshot path=\"...\" result=<hr> width=<n> height=<n>".
bool RequestSnapshot(const std::wstring& bmpPath, DWORD pid = 0);

// The server's control window (pid 0: any); null when none runs.
HWND FindServerWindow(DWORD pid = 0);
// True when the process is gone within timeoutMs (also when it was gone before).
bool WaitForProcessExit(DWORD pid, DWORD timeoutMs);

template <class Done>
bool PumpUntil(DWORD ms, Done done) {
  return qztest::PumpUntil(done, ms);
}

}  // namespace docserver
