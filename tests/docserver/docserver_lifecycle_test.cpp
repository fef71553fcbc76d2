// The stand-in server's life: Load results as switched, no activation after a
// failed load, the process ending after the last release, and the watchdog
// that ends a server nobody talks to.
#include "server_session.h"

#include "ContainerSettings.h"

#include <gtest/gtest.h>

namespace {

using docserver::LineField;

class Lifecycle : public DocServerTest {};

// Checks the setup the other tests depend on without starting a server: the container's configured
// class, the class's LocalServer32 entry and the presence of the program it names.
TEST_F(Lifecycle, PrefixPointsTheContainerAtTheStandin) {
  CLSID configured = Settings_DocumentServerClsid();
  EXPECT_TRUE(IsEqualCLSID(configured, docserver::kStandinClsid));
  wchar_t server[MAX_PATH * 2] = {};
  DWORD size = sizeof(server) - sizeof(wchar_t);
  const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + docserver::kStandinClsidText +
                           L"\\LocalServer32";
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, server, &size),
            ERROR_SUCCESS);
  std::wstring path = server;
  // Keeps the subtraction in the next line from wrapping round, as both sizes are unsigned. Only
  // the file name at the end is compared, since the directory depends on the build.
  ASSERT_GT(path.size(), wcslen(docserver::kStandinExeName));
  EXPECT_EQ(path.substr(path.size() - wcslen(docserver::kStandinExeName)), docserver::kStandinExeName);
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Loads repeatedly through one running server, changing the stored result between the calls, so a
// value read just once at startup would fail here.
TEST_F(Lifecycle, LoadResultFollowsTheSwitch) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  ASSERT_EQ(s.Load(), S_OK);  // writes the sample document
  // Moves the cursor past the first load; otherwise the first wait in the loop would find that
  // line instead of its own.
  ASSERT_TRUE(s.log.WaitFor("* IPersistFile::Load *", 2000));
  IPersistFile* persist = nullptr;
  ASSERT_EQ(s.object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
  const std::wstring missing = s.documentPath + L".missing";
  // A configured failure wins over an existing file. With S_OK the file is really opened, so a
  // missing one gives 0x80070002, which differs from the STG_E_FILENOTFOUND (0x80030002) that the
  // last row configures. The successful row after failed ones shows that a failure does not stick.
  const struct {
    bool set;
    HRESULT configured;
    bool existing;
    HRESULT expected;
    const char* reason;
  } cases[] = {
      {true, E_FAIL, true, E_FAIL, "configured"},
      {true, STG_E_ACCESSDENIED, true, STG_E_ACCESSDENIED, "configured"},
      {true, S_OK, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "open"},
      {true, S_OK, true, S_OK, nullptr},
      {true, STG_E_FILENOTFOUND, true, STG_E_FILENOTFOUND, "configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HrText(c.configured));
    if (c.set) {
      ASSERT_TRUE(docserver::SetLoadResult(c.configured));
    }
    const std::wstring& path = c.existing ? s.documentPath : missing;
    EXPECT_EQ(persist->Load(path.c_str(), STGM_READ | STGM_SHARE_DENY_READ | STGM_TRANSACTED), c.expected);
    std::string line;
    ASSERT_TRUE(s.log.WaitFor("* IPersistFile::Load *", 2000, &line));
    EXPECT_EQ(LineField(line, "path"), docserver::QuoteText(path));
    EXPECT_EQ(LineField(line, "mode"), "0x00010030");
    EXPECT_EQ(LineField(line, "result"), HrText(c.expected));
    // A null reason stands for a line without that field, for which LineField returns an empty
    // text.
    EXPECT_EQ(LineField(line, "reason"), c.reason ? c.reason : "");
    EXPECT_EQ(LineField(line, "header"), c.reason ? "" : "\"%PDF-1.4\"");
  }
  persist->Release();
  // A container whose load failed does not activate: the server never touched the site.
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(s.log.Matching("* >IOleInPlaceSite::*").empty());
  s.Finish();
}

TEST_F(Lifecycle, ObjectKeepsItsExtentAndReadsItsMiscStatusAtEachCall) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  SIZEL extent = {};
  EXPECT_EQ(s.object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // The sides are 8.5 and 11 inches at 2540 units each: 8.5 * 2540 = 21590 and 11 * 2540 = 27940.
  EXPECT_EQ(extent.cx, 21590);  // a letter page in HIMETRIC until the container sets one
  EXPECT_EQ(extent.cy, 27940);
  // Equals 600 by 400 pixels at 96 per inch: 600 * 2540 / 96 = 15875, and 400 * 2540 / 96 = 10583
  // rounded down.
  SIZEL set = {15875, 10583};
  EXPECT_EQ(s.object->SetExtent(DVASPECT_CONTENT, &set), S_OK);
  EXPECT_EQ(s.object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 15875);
  EXPECT_EQ(extent.cy, 10583);
  std::string line;
  ASSERT_TRUE(s.log.WaitFor("* IOleObject::SetExtent aspect=1 cx=15875 cy=10583 result=0x00000000", 2000));
  CLSID clsid = {};
  EXPECT_EQ(s.object->GetUserClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, docserver::kStandinClsid));

  const struct {
    bool insideOut;
    DWORD expected;
  } cases[] = {{false, 0}, {true, OLEMISC_INSIDEOUT}, {false, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(docserver::SetInsideOut(c.insideOut));
    // Starts with all bits set, so a call that succeeds without writing the status cannot pass for
    // 0.
    DWORD status = 0xFFFFFFFF;
    EXPECT_EQ(s.object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, c.expected);
    ASSERT_TRUE(s.log.WaitFor("* IOleObject::GetMiscStatus aspect=1 *", 2000, &line));
    EXPECT_EQ(LineField(line, "status"), docserver::HexText(c.expected));
  }
  EXPECT_TRUE(TakeCalls().empty());
  s.Finish();
}

// Holds a class factory and an object separately to show which of them keeps the server alive: it
// must survive a refused second CreateInstance and end once the single object is released, factory
// or not.
TEST_F(Lifecycle, ServerEndsAtTheLastReleaseOfItsOneObject) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(docserver::kStandinClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  docserver::LogCursor log;
  std::string line;
  ASSERT_TRUE(log.WaitFor("* Server::Start *", 5000, &line));
  DWORD pid = docserver::LinePid(line);
  // Wine's class-factory proxy does not pass LockServer on: a lock cannot
  // hold a local server under Wine, only its objects can.
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  EXPECT_TRUE(log.Matching("* IClassFactory::LockServer *").empty());
  IOleObject* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
  // One object per process: every container gets a server of its own.
  IUnknown* second = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)),
            CO_E_SERVER_STOPPING);
  EXPECT_EQ(second, nullptr);
  EXPECT_FALSE(docserver::WaitForProcessExit(pid, 0));
  object->Release();
  // The factory proxy still held does not keep the server.
  EXPECT_TRUE(docserver::WaitForProcessExit(pid, 10000));
  EXPECT_TRUE(log.WaitFor("* Server::ObjectDestroyed", 2000));
  EXPECT_TRUE(log.WaitFor("* Server::Exit reason=released", 2000));
  // Releasing a proxy whose server is gone has to return promptly and not hang; the unsigned
  // difference stays right when the tick count wraps.
  DWORD start = GetTickCount();
  factory->Release();
  EXPECT_LT(GetTickCount() - start, 10000u);
}

TEST_F(Lifecycle, IdleServerEndsItself) {
  // Set before the server starts. The object is held and not called until the process has ended,
  // so the exit can come only from the watchdog and not from a release.
  ASSERT_TRUE(docserver::SetIdleExitMs(1500));
  IOleObject* object = nullptr;
  ASSERT_EQ(CoCreateInstance(docserver::kStandinClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOleObject,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  docserver::LogCursor log;
  std::string line;
  ASSERT_TRUE(log.WaitFor("* Server::Start *", 5000, &line));
  DWORD pid = docserver::LinePid(line);
  ASSERT_TRUE(log.WaitFor("* Server::Watchdog idle_ms=*", 10000));
  EXPECT_TRUE(log.WaitFor("* Server::Exit reason=idle", 2000));
  EXPECT_TRUE(docserver::WaitForProcessExit(pid, 5000));
  // A call to the ended server fails instead of waiting.
  DWORD status = 0;
  // Times the failing call and the Release together, as both involve a server that no longer
  // exists.
  DWORD start = GetTickCount();
  EXPECT_NE(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  object->Release();
  EXPECT_LT(GetTickCount() - start, 10000u);
}

}  // namespace
