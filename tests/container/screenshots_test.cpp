// Pictures of the download display for people to look at, saved as PNG files
// in the build folder: the bar at 40 % with the picture above it, laid out
// as the view centres them, and the picture's six frames side by side.
#include <gtest/gtest.h>

#include <MyProgressCtrl.h>
#include <PictureEx.h>
#include <Screenshot.h>

#include <commctrl.h>

#include <string>

#include "ControlsTestSupport.h"

namespace {

// Puts the progress bar and the animated picture into real windows, forces them to paint and saves
// what the windows then show. OLE is started first, because the frames are IPicture objects, and
// pending messages are pumped before a window is captured. The first test waits until the picture
// has drawn its first frame; the second renders the frames itself into a strip and hands that to a
// static control. The subclass adds no behaviour: it makes the frame list and the pixel reader
// public for these two uses.
class PictureFrames : public CPictureEx {
 public:
  using CPictureEx::m_frames;
  using CPictureEx::SurfacePixel;
};

// Away from the screen's corner, where other tests' windows open.
const int kScreenX = 760, kScreenY = 600;

// SWP_NOZORDER makes the call ignore the null insert-after window. Width and height are those of
// the whole window, including any frame.
void MoveToShowPlace(CWnd& window, int width, int height) {
  window.SetWindowPos(nullptr, kScreenX, kScreenY, width, height, SWP_NOZORDER);
  window.UpdateWindow();
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(ControlScreenshots, DownloadDisplayAtFortyPercent) {
  OleInitialize(nullptr);
  HostWindow view;
  ASSERT_TRUE(view.Open(420, 260, L"download display"));
  MoveToShowPlace(view, 420, 260);
  CRect c;
  view.GetClientRect(&c);

  CMyProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_VISIBLE | PBS_SMOOTH, CRect(), &view, 1));
  // The bar was created with an empty rectangle and gets its size here. It starts 50 pixels above
  // the middle, and the picture below ends 54 above it (-115 + 61), which leaves 4 pixels between
  // them.
  bar.SetWindowPos(nullptr, (c.left + c.right) / 2 - 187, c.bottom / 2 - 50, 355, 22, SWP_FRAMECHANGED);
  bar.m_nRange = 1000;
  bar.m_nPos = 400;
  bar.Invalidate(TRUE);

  PictureFrames picture;
  ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, c, &view, 100));
  picture.SetWindowPos(nullptr, (c.left + c.right) / 2 - 36, c.bottom / 2 - 115, 73, 61, SWP_FRAMECHANGED);
  ASSERT_TRUE(picture.LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  picture.Display();
  // The first frame's leading dot, then the paint that shows it.
  EXPECT_TRUE(PumpUntil([&] { return picture.SurfacePixel(36, 11) == RGB(0x7C, 0xCD, 0x45); }));
  ::RedrawWindow(view.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpPending();

  const std::wstring display = BuildFolder() + L"container_download_display.png";
  const std::wstring progress = BuildFolder() + L"container_progress_40.png";
  // Files left by an earlier run go first, so the existence checks below prove that this run wrote
  // them.
  DeleteFileW(display.c_str());
  DeleteFileW(progress.c_str());
  EXPECT_TRUE(SaveWindowScreenshot(view.m_hWnd, display));
  EXPECT_TRUE(SaveWindowScreenshot(bar.m_hWnd, progress));
  EXPECT_TRUE(FileExists(display));
  EXPECT_TRUE(FileExists(progress));
  // The picture object outlives the OleUninitialize below, so it is cleared while OLE and its
  // window still exist.
  picture.ClearPicture();
  view.DestroyWindow();
  OleUninitialize();
}

TEST(ControlScreenshots, PictureFramesSideBySide) {
  OleInitialize(nullptr);
  HostWindow host;
  ASSERT_TRUE(host.Open(100, 100, L"picture frames"));
  PictureFrames picture;
  ASSERT_TRUE(picture.Create(L"", WS_CHILD, CRect(0, 0, 73, 61), &host, 100));
  ASSERT_TRUE(picture.LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  // The strip's width and the loop below are fixed at six frames, so another count must stop the
  // test here.
  ASSERT_EQ(6, picture.FrameCount());

  // 6 * 73 + 7 * 6 = 480 by 61 + 12 = 73 pixels. The last cell runs from 401 to 474, which leaves
  // the same gap of 6 at the right edge.
  const int gap = 6, width = 6 * 73 + 7 * gap, height = 61 + 2 * gap;
  PixelBuffer strip(width, height);
  strip.Fill(RGB(0xE0, 0xE0, 0xE0));
  for (int i = 0; i < 6; ++i) {
    const RECT cell = {gap + i * (73 + gap), gap, gap + i * (73 + gap) + 73, gap + 61};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(strip.dc(), &cell, white);
    DeleteObject(white);
    IPicture* frame = picture.m_frames[i].picture;
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    frame->get_Width(&hmWidth);
    frame->get_Height(&hmHeight);
    RECT bounds = {0, 0, 0, 0};
    // OLE pictures measure upwards from the bottom, so the source starts at hmHeight and runs by
    // -hmHeight; otherwise the frame would come out upside down.
    frame->Render(strip.dc(), cell.left, cell.top, 73, 61, 0, hmHeight, hmWidth, -hmHeight, &bounds);
  }

  CStatic shown;
  ASSERT_TRUE(shown.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(0, 0, width, height), &host));
  // A bitmap selected into a context cannot be shown: the control gets a copy.
  HBITMAP copy = static_cast<HBITMAP>(CopyImage(strip.bitmap(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(nullptr, copy);
  shown.SetBitmap(copy);
  MoveToShowPlace(host, width, height);
  ::RedrawWindow(host.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpPending();

  const std::wstring path = BuildFolder() + L"container_picture_frames.png";
  DeleteFileW(path.c_str());
  EXPECT_TRUE(SaveWindowScreenshot(host.m_hWnd, path));
  EXPECT_TRUE(FileExists(path));
  // The control lets go of the copy before it is deleted.
  shown.SetBitmap(nullptr);
  DeleteObject(copy);
  host.DestroyWindow();
  OleUninitialize();
}

}  // namespace
