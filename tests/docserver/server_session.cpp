/*
 * Drives a real server process through the steps of a container and checks each with test
 * assertions. Start must come first, as it gets the object and the process id that the other steps
 * use; Load, Activate and Deactivate then work on that object. Finish drops the last reference and
 * waits for the process to end. Recorded container calls are taken after several steps, so an
 * unexpected call is reported close to the step that caused it.
 */
#include "server_session.h"

#include <gtest/gtest.h>
#include <cstdio>

const char ServerSession::kSampleHeader[] = "%PDF-1.4";
namespace {
const char kSample[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}
// The size of the array without its terminating null, which is not written to the file.
const size_t ServerSession::kSampleSize = sizeof(kSample) - 1;

std::string HrText(HRESULT hr) { return docserver::HexText(static_cast<unsigned long>(hr)); }

void DocServerTest::SetUp() {
  // Exactly S_OK is required: S_FALSE would mean that COM was already initialised on this thread,
  // left over from something earlier.
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  ASSERT_TRUE(docserver::Reset());
  // Throws away recorded calls left by an earlier test, so that they are not counted against this
  // one.
  TakeCalls();
}

void DocServerTest::TearDown() {
  TakeCalls();
  OleUninitialize();
}

ServerSession::~ServerSession() {
  // Covers a test that stopped early. It runs before the log is printed, so the server's shut-down
  // lines appear there too.
  if (object) Finish();
  if (!documentPath.empty()) DeleteFileW(documentPath.c_str());
  // The server's side of a failed test is in its log.
  if (::testing::Test::HasFailure()) {
    for (const std::string& line : docserver::ReadLog()) std::printf("  server log: %s\n", line.c_str());
    std::fflush(stdout);
  }
}

void ServerSession::Start() {
  ASSERT_TRUE(container.Create());
  HRESULT hr = CoCreateInstance(docserver::kStandinClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IOleObject, reinterpret_cast<void**>(&object));
  ASSERT_EQ(hr, S_OK) << "is standin_docserver.exe registered in the prefix?";
  ASSERT_NE(object, nullptr);
  container.object = object;
  std::string line;
  // The process id is known only from the server's own log line. Finish needs it to wait for the
  // right process.
  ASSERT_TRUE(log.WaitFor("* Server::Start *", 5000, &line));
  pid = docserver::LinePid(line);
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(object->SetClientSite(container.site()), S_OK);
  EXPECT_TRUE(TakeCalls().empty());
}

HRESULT ServerSession::Load() {
  wchar_t folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  // The process id in the name keeps test programs running at the same time from sharing a file.
  documentPath = std::wstring(folder) + L"standin sample " + std::to_wstring(GetCurrentProcessId()) + L".pdf";
  HANDLE file = CreateFileW(documentPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, kSample, static_cast<DWORD>(kSampleSize), &written, nullptr);
  // The file was opened without sharing, so it must be closed before the server can open it.
  CloseHandle(file);
  IPersistFile* persist = nullptr;
  HRESULT hr = object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr)) return hr;
  // The server's Load only logs this mode; it opens the file with its own access and sharing
  // flags.
  hr = persist->Load(documentPath.c_str(), STGM_READ | STGM_SHARE_DENY_READ | STGM_TRANSACTED);
  persist->Release();
  EXPECT_TRUE(TakeCalls().empty());
  return hr;
}

void ServerSession::Activate() {
  RECT rect = container.viewRect();
  // The listed calls are expected while DoVerb runs, so the verb is passed in as a function and
  // not called beforehand.
  ExpectCallSequence({"Site_GetWindow", "Site_CanInPlaceActivate", "Site_OnInPlaceActivate",
                      "Site_GetWindowContext", "Site_OnUIActivate", "Frame_SetActiveObject",
                      "Frame_SetBorderSpace"},
                     [&] {
                       EXPECT_EQ(object->DoVerb(OLEIVERB_SHOW, nullptr, container.site(), 0,
                                                container.viewWindow(), &rect),
                                 S_OK);
                     },
                     {"Site_QI_IOleInPlaceSite"});
  // The server's window is taken as the first child of the view window, so it can be found only
  // after the activation.
  serverWindow = GetWindow(container.viewWindow(), GW_CHILD);
  EXPECT_NE(serverWindow, nullptr);
}

void ServerSession::Deactivate() {
  IOleInPlaceObject* inPlace = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)), S_OK);
  ExpectCallSequence({"Frame_SetActiveObject", "Site_OnUIDeactivate", "Site_OnInPlaceDeactivate"},
                     [&] { EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK); });
  // A reference kept here would hold the server alive, and the wait in Finish would then run out.
  inPlace->Release();
}

void ServerSession::Finish() {
  if (!object) return;
  EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
  // Cleared before the release, so the container is not left with a pointer to an object that is
  // gone.
  container.object = nullptr;
  object->Release();
  // Makes a second Finish, or the one in the destructor, do nothing.
  object = nullptr;
  EXPECT_TRUE(TakeCalls().empty());
  // The process must be gone first; the log then has to show that it ended because of the release
  // and not through the watchdog.
  EXPECT_TRUE(docserver::WaitForProcessExit(pid, 10000)) << "server " << pid << " did not end";
  EXPECT_TRUE(log.WaitFor("* Server::Exit reason=released", 2000));
}
