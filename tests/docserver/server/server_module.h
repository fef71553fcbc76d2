// Process-wide state of the stand-in document server.
//
// Functions in this file:
//   Log, LogHr          append one line to the log (format: docserver_control.h)
//   ConfigDword         a behaviour value, re-read from the registry at every call
//   ObjectCreated / ObjectDestroyed / LockServer   the life-time counts
//   RequestQuit         ends the message loop (the process then exits)
//   HoldDispatching     a configured hold inside a call until the test opens its gate,
//                       serving the loop meanwhile
//
// Everything runs on the server's one STA thread except the watchdog, which
// only reads the time of the last line and ends the process.
#pragma once

#include <windows.h>
#include <string>

namespace standin {

// "<event>[ fields]" without pid and sequence number, which Log adds.
void Log(const std::string& eventAndFields);
std::string Hr(HRESULT hr);

DWORD ConfigDword(const wchar_t* name, DWORD fallback);
DWORD LastActivityTick();

void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
// True once an object was made and every object and lock is gone.
bool Released();
void RequestQuit(const char* reason);
// When behaviour value `name` is 1: logs Server::Hold and waits until the
// test opens the gate of `call` (docserver_protocol.h, kGateEventPrefix),
// dispatching the thread's messages meanwhile, so that the caller of `call`
// waits in its own outgoing call and the server stays responsive.
void HoldDispatching(const wchar_t* name, const char* call);
const char* QuitReason();

// The main thread's id, for posting to its loop.
extern DWORD g_mainThread;

}  // namespace standin
