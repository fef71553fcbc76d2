// One stand-in server session for a test: the server object in a TestContainer,
// with the steps a container takes, each checked against its expected calls.
//
// Classes in this file:
//   ServerSession   start, load, activate, deactivate and end one server
//
// Invariants: object is null before Start and after Finish; pid is the
// server process of this session once Start succeeded. Finish (or the
// destructor) releases everything the session holds and waits for the
// server process to end, so no server outlives its test.
#pragma once

#include "docserver_control.h"
#include "test_container.h"

#include <string>

class ServerSession {
 public:
  ServerSession() = default;
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // The container windows, CoCreateInstance (exactly S_OK), the server's pid
  // from its log, SetClientSite. No container call is expected.
  void Start();
  // Writes the sample document (kSampleHeader, kSampleSize bytes) and loads it
  // with the container's mode; returns Load's result.
  HRESULT Load();
  // DoVerb(SHOW) with every call of a full in-place activation expected in order.
  void Activate();
  // IOleInPlaceObject::InPlaceDeactivate with the deactivation calls expected.
  void Deactivate();
  // Close, SetClientSite(null), the last release; the server must end within 10 s.
  void Finish();

  TestContainer container;
  IOleObject* object = nullptr;
  DWORD pid = 0;
  docserver::LogCursor log;
  std::wstring documentPath;
  HWND serverWindow = nullptr;

  static const char kSampleHeader[];
  static const size_t kSampleSize;
};

// The STA that every test needs: OleInitialize in SetUp, a fresh behaviour
// set and log.
class DocServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// 0x%08X text of an HRESULT, as the log writes it.
std::string HrText(HRESULT hr);
