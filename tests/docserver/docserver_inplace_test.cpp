// In-place activation across processes under Wine: the test container here,
// the stand-in document server in its own process, every call between them
// checked in order and with its arguments.
#include "server_session.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

using docserver::LineField;

class InPlace : public DocServerTest {};

// The handle is logged as hex text and parsed back through 32 bits, which is enough because window
// handles carry no more than 32 significant bits even in 64-bit processes. A missing field gives
// null.
HWND HandleField(const std::string& line, const char* key) {
  return reinterpret_cast<HWND>(
      static_cast<ULONG_PTR>(std::strtoul(LineField(line, key).c_str(), nullptr, 16)));
}

// Runs one whole session per window mode. The waits follow the server's log in order, since each
// moves the cursor past the line it found, so a line logged too early fails the test just like a
// missing one. The modes are told apart by the mode field of the Server::Window line; the other
// expectations are the same for both.
TEST_F(InPlace, FullChoreographyInBothWindowModes) {
  const struct {
    docserver::WindowMode mode;
    const char* logged;
  } cases[] = {{docserver::WindowMode::CreateChild, "child"},
               {docserver::WindowMode::SetParent, "setparent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    // Each pass starts from an empty log and no settings. The mode is set after Reset, which would
    // delete it, and before the server starts.
    ASSERT_TRUE(docserver::Reset());
    ASSERT_TRUE(docserver::SetWindowMode(c.mode));
    ServerSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    std::string line;
    ASSERT_TRUE(s.log.WaitFor("* IOleObject::SetClientSite site=nonnull", 2000));

    // OleRun asks the proxy for IRunnableObject; the stand-in has none, which OleRun accepts.
    EXPECT_EQ(OleRun(s.object), S_OK);
    ASSERT_EQ(s.Load(), S_OK);
    ASSERT_TRUE(s.log.WaitFor("* IPersistFile::Load *", 2000, &line));
    EXPECT_EQ(LineField(line, "path"), docserver::QuoteText(s.documentPath));
    // The mode combines STGM_READ (0), STGM_SHARE_DENY_READ (0x30) and STGM_TRANSACTED (0x10000).
    EXPECT_EQ(LineField(line, "mode"), "0x00010030");
    EXPECT_EQ(LineField(line, "size"), std::to_string(ServerSession::kSampleSize));
    EXPECT_EQ(LineField(line, "header"), "\"%PDF-1.4\"");

    ASSERT_NO_FATAL_FAILURE(s.Activate());
    // What crossed the process boundary arrived intact on the server's side.
    ASSERT_TRUE(s.log.WaitFor("* IOleObject::DoVerb verb=SHOW *", 2000, &line));
    EXPECT_EQ(HandleField(line, "hwndParent"), s.container.viewWindow());
    EXPECT_EQ(LineField(line, "rect"), "(0,0,600,400)");
    ASSERT_TRUE(s.log.WaitFor("* >IOleInPlaceSite::GetWindow result=0x00000000 *", 2000, &line));
    EXPECT_EQ(HandleField(line, "hwnd"), s.container.viewWindow());
    ASSERT_TRUE(s.log.WaitFor("* >IOleInPlaceSite::GetWindowContext result=0x00000000 *", 2000, &line));
    EXPECT_EQ(LineField(line, "frame"), "nonnull");
    // A null document window tells the server that the frame window also serves as the document
    // window.
    EXPECT_EQ(LineField(line, "doc"), "null");
    EXPECT_EQ(LineField(line, "pos"), "(0,0,600,400)");
    EXPECT_EQ(LineField(line, "clip"), "(0,0,600,400)");
    EXPECT_EQ(HandleField(line, "hwndFrame"), s.container.frameWindow());
    EXPECT_EQ(LineField(line, "mdi"), "0");
    ASSERT_TRUE(s.log.WaitFor("* Server::Window *", 2000, &line));
    EXPECT_EQ(LineField(line, "mode"), c.logged);
    EXPECT_EQ(HandleField(line, "parent"), s.container.viewWindow());
    // Without the line argument the Server::Window text stays in line, and its hwnd field is read
    // next.
    ASSERT_TRUE(s.log.WaitFor("* IOleObject::DoVerb.end result=0x00000000", 2000));

    // The server's window is a child of our view, owned by the server's process.
    HWND window = HandleField(line, "hwnd");
    EXPECT_EQ(s.serverWindow, window);
    EXPECT_EQ(GetParent(window), s.container.viewWindow());
    EXPECT_TRUE(IsWindowVisible(window));
    // GetParent also returns the owner of a popup window, so only the style proves a real child,
    // in the SetParent mode too.
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, s.pid);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    EXPECT_STREQ(className, docserver::kDocumentWindowClass);

    // The active object handed to the frame is a working proxy of the server's object.
    ASSERT_NE(s.container.activeObject, nullptr);
    EXPECT_EQ(s.container.activeObjectName, L"Stand-in document");
    HWND fromActive = nullptr;
    EXPECT_EQ(s.container.activeObject->GetWindow(&fromActive), S_OK);
    EXPECT_EQ(fromActive, window);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(s.object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)), S_OK);
    HWND fromObject = nullptr;
    EXPECT_EQ(inPlace->GetWindow(&fromObject), S_OK);
    EXPECT_EQ(fromObject, window);

    // The container resizes the object.
    RECT moved = {5, 6, 305, 206};
    EXPECT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
    RECT placed = {};
    GetWindowRect(window, &placed);
    // GetWindowRect answers in screen coordinates. Mapping both corners as two points into the
    // view's client area makes them comparable with the rectangle passed in, wherever the frame is
    // on the screen.
    MapWindowPoints(nullptr, s.container.viewWindow(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 5);
    EXPECT_EQ(placed.top, 6);
    EXPECT_EQ(placed.right, 305);
    EXPECT_EQ(placed.bottom, 206);
    inPlace->Release();
    EXPECT_TRUE(TakeCalls().empty());

    ASSERT_NO_FATAL_FAILURE(s.Deactivate());
    EXPECT_EQ(s.container.activeObject, nullptr);
    EXPECT_FALSE(IsWindow(window));
    // The server let go of the frame at in-place deactivation.
    EXPECT_TRUE(docserver::PumpUntil(5000, [&] { return s.container.frameRefs() == 1; }));

    // The frame's count is checked before this call and the site's after it: in-place deactivation
    // has to give up the frame, while the object can keep its client site until the session ends.
    // Both counts are polled with a pump because releases from the server arrive as calls to this
    // apartment.
    s.Finish();
    // Every reference the server took on our objects came back.
    EXPECT_TRUE(docserver::PumpUntil(5000, [&] { return s.container.siteRefs() == 1; }));
  }
}

// An inside-out object must be sent the HIDE verb while UIDeactivate is still running, and a plain
// one must stay visible until in-place deactivation. The switch works through OLEMISC_INSIDEOUT,
// which the container sees in the object's misc status.
TEST_F(InPlace, InsideOutObjectIsHiddenFromInsideUIDeactivation) {
  const struct {
    bool insideOut;
    bool visibleAfter;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insideOut ? "inside-out" : "plain");
    ASSERT_TRUE(docserver::Reset());
    ASSERT_TRUE(docserver::SetInsideOut(c.insideOut));
    ServerSession s;
    ASSERT_NO_FATAL_FAILURE(s.Start());
    ASSERT_EQ(s.Load(), S_OK);
    ASSERT_NO_FATAL_FAILURE(s.Activate());

    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(s.object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)), S_OK);
    // Drops the lines of the activation, so the count of HIDE verbs below covers UIDeactivate
    // alone.
    s.log.SkipToEnd();
    ExpectCallSequence({"Frame_SetActiveObject", "Site_OnUIDeactivate"},
                       [&] { EXPECT_EQ(inPlace->UIDeactivate(), S_OK); });
    EXPECT_EQ(s.container.miscStatusSeen & OLEMISC_INSIDEOUT, c.insideOut ? static_cast<DWORD>(OLEMISC_INSIDEOUT) : 0u);
    EXPECT_EQ(IsWindowVisible(s.serverWindow) != FALSE, c.visibleAfter);
    // Matching does not wait, so the HIDE line has to be in the log by the time UIDeactivate has
    // returned.
    EXPECT_EQ(s.log.Matching("* IOleObject::DoVerb verb=HIDE *").size(), c.insideOut ? 1u : 0u);

    // Still in place: the in-place deactivation needs no UI steps any more.
    ExpectCallSequence({"Site_OnInPlaceDeactivate"},
                       [&] { EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK); });
    EXPECT_FALSE(IsWindow(s.serverWindow));
    inPlace->Release();
    s.Finish();
  }
}

// Splits activation in two: the first verb places the window without the OnUIActivate and
// SetActiveObject steps, and the second adds the UI steps without repeating the placement.
TEST_F(InPlace, InPlaceActivateVerbStopsBeforeTheUISteps) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  ASSERT_EQ(s.Load(), S_OK);
  RECT rect = s.container.viewRect();
  ExpectCallSequence({"Site_GetWindow", "Site_CanInPlaceActivate", "Site_OnInPlaceActivate",
                      "Site_GetWindowContext"},
                     [&] {
                       EXPECT_EQ(s.object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, s.container.site(), 0,
                                                  s.container.viewWindow(), &rect),
                                 S_OK);
                     },
                     {"Site_QI_IOleInPlaceSite"});
  EXPECT_EQ(s.container.activeObject, nullptr);
  HWND window = GetWindow(s.container.viewWindow(), GW_CHILD);
  EXPECT_TRUE(IsWindowVisible(window));

  // A second verb UI-activates the object that is already in place.
  ExpectCallSequence({"Site_OnUIActivate", "Frame_SetActiveObject", "Frame_SetBorderSpace"}, [&] {
    EXPECT_EQ(s.object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, s.container.site(), 0,
                               s.container.viewWindow(), &rect),
              S_OK);
  });
  EXPECT_EQ(GetWindow(s.container.viewWindow(), GW_CHILD), window);
  ASSERT_NO_FATAL_FAILURE(s.Deactivate());
  s.Finish();
}

TEST_F(InPlace, RefusedInPlaceActivationMakesNoWindow) {
  ASSERT_TRUE(docserver::SetBorderSpaceCall(false));
  ServerSession s;
  // S_FALSE is a success code, so a SUCCEEDED test would let activation go on; the server has to
  // compare with S_OK to see the refusal, and DoVerb then returns E_FAIL.
  s.container.options.canInPlaceActivate = S_FALSE;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  ASSERT_EQ(s.Load(), S_OK);
  RECT rect = s.container.viewRect();
  ExpectCallSequence({"Site_GetWindow", "Site_CanInPlaceActivate"},
                     [&] {
                       EXPECT_EQ(s.object->DoVerb(OLEIVERB_SHOW, nullptr, s.container.site(), 0,
                                                  s.container.viewWindow(), &rect),
                                 E_FAIL);
                     },
                     {"Site_QI_IOleInPlaceSite"});
  EXPECT_EQ(GetWindow(s.container.viewWindow(), GW_CHILD), nullptr);
  EXPECT_TRUE(s.log.WaitFor("* >IOleInPlaceSite::CanInPlaceActivate result=0x00000001", 2000));
  s.Finish();
}

// Under Wine a child window of another process paints nothing on the screen;
// the snapshot is how the in-place document is seen.
TEST_F(InPlace, SnapshotShowsTheDocumentAsPainted) {
  ServerSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  ASSERT_EQ(s.Load(), S_OK);
  ASSERT_NO_FATAL_FAILURE(s.Activate());
  ASSERT_TRUE(s.log.WaitFor("* Server::Paint *", 5000));
  wchar_t folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  const std::wstring path = std::wstring(folder) + L"standin snapshot.bmp";
  DeleteFileW(path.c_str());
  ASSERT_TRUE(docserver::RequestSnapshot(path, s.pid));
  std::string line;
  ASSERT_TRUE(s.log.WaitFor("* Server::Snapshot *", 2000, &line));
  EXPECT_EQ(LineField(line, "result"), "0x00000000");
  EXPECT_EQ(LineField(line, "width"), "600");
  EXPECT_EQ(LineField(line, "height"), "400");

  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<unsigned char> bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  DeleteFileW(path.c_str());
  ASSERT_GT(bytes.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER info;
  memcpy(&fileHeader, bytes.data(), sizeof(fileHeader));
  memcpy(&info, bytes.data() + sizeof(fileHeader), sizeof(info));
  // The letters BM, read as a little-endian word: 0x42 is B and 0x4D is M.
  EXPECT_EQ(fileHeader.bfType, 0x4D42);
  ASSERT_EQ(info.biWidth, 600);
  // A negative height marks rows stored from the top down, so row y starts at y * stride without
  // flipping.
  ASSERT_EQ(info.biHeight, -400);
  ASSERT_EQ(info.biBitCount, 24);
  // Bitmap rows are padded to a multiple of 4 bytes: 600 * 3 = 1800, plus 3 is 1803, rounded down
  // to 1800, so no padding is needed here. The file then holds 1800 * 400 = 720000 pixel bytes
  // after the headers.
  const size_t stride = (600 * 3 + 3) & ~3u;
  ASSERT_EQ(bytes.size(), fileHeader.bfOffBits + stride * 400);
  // Pixels are stored as blue, green, red, hence the reversed indexes.
  auto pixel = [&](int x, int y) {
    const unsigned char* p = bytes.data() + fileHeader.bfOffBits + y * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(pixel(590, 4), RGB(0x1F, 0x4E, 0x8C));  // the title band
  EXPECT_EQ(pixel(590, 300), RGB(0xFF, 0xFF, 0xFF));
  // Each of the three document lines (file, size, header) holds dark text.
  for (int top : {72, 104, 136}) {
    // The bands cover rows 72 to 99, 104 to 131 and 136 to 163, so text in one cannot count for
    // another. Of the 600 * 28 = 16800 pixels in a band, more than 100 need a red value below 96,
    // which a blank white band would not have.
    int dark = 0;
    for (int y = top; y < top + 28; ++y)
      for (int x = 0; x < 600; ++x) dark += GetRValue(pixel(x, y)) < 96;
    EXPECT_GT(dark, 100) << "line at " << top;
  }
  ASSERT_NO_FATAL_FAILURE(s.Deactivate());
  s.Finish();
}

}  // namespace
