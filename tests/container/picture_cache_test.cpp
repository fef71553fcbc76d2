// The animated picture's resource, decoded once per module: a later load of
// it ends in the same state as the decoding load and shares its frames'
// pictures; controls sharing them animate at once, and a control keeps
// drawing after the others that shared its frames are gone.
#include <gtest/gtest.h>

#include <PictureEx.h>

#include <memory>
#include <vector>

#include "ControlsTestSupport.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBarGreen = RGB(0x7C, 0xCD, 0x45);
// The lead dot of the resource's first frame (the dot at the top).
const POINT kFirstLeadDot = {36, 11};

::testing::Environment* const g_oleEnvironment = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

// The using-declarations sit in a public section, so they re-export the control's protected
// members and the tests can read its state directly.
class PictureProbe : public CPictureEx {
 public:
  using CPictureEx::m_bMemDCReady;
  using CPictureEx::m_frames;
  using CPictureEx::m_hMemDC;
  using CPictureEx::m_hThread;
  using CPictureEx::m_nColorTableSize;
  using CPictureEx::m_nDataSize;
  using CPictureEx::m_nOffset;
  using CPictureEx::SurfacePixel;
};

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Open(400, 240)); }
  // The controls are child windows of host, so their objects go first. Destroying host first would
  // take the child windows away while the C++ objects still exist.
  void TearDown() override {
    pictures.clear();
    host.DestroyWindow();
  }
  // The vector owns the control. The returned pointer survives later growth of the vector, because
  // only the unique_ptr moves, and ends when that entry is reset or cleared.
  PictureProbe* NewPicture() {
    pictures.emplace_back(new PictureProbe);
    // The size already counts the new control: the first gets x = 10 and the fourth x = 10 + 90 *
    // 3 = 280, ending at 360, inside the 400-wide host.
    const int x = 10 + 90 * static_cast<int>(pictures.size() - 1);
    EXPECT_TRUE(pictures.back()->Create(L"", WS_CHILD | WS_VISIBLE, CRect(x, 10, x + 80, 80), &host,
                                        100 + static_cast<UINT>(pictures.size())));
    return pictures.back().get();
  }
  static bool LoadRing(CPictureEx* picture) {
    return picture->LoadFromResource(MAKEINTRESOURCEW(151), L"GIF") != FALSE;
  }

  HostWindow host;
  std::vector<std::unique_ptr<PictureProbe>> pictures;
};

// The frame's picture rendered alone on white.
COLORREF RenderedPixel(IPicture* p, POINT at) {
  PixelBuffer frame(73, 61);
  frame.Fill(kWhite);
  OLE_XSIZE_HIMETRIC hmWidth = 0;
  OLE_YSIZE_HIMETRIC hmHeight = 0;
  p->get_Width(&hmWidth);
  p->get_Height(&hmHeight);
  RECT bounds = {0, 0, 0, 0};
  // HIMETRIC y runs upwards, so the source starts at hmHeight with a negative height to come out
  // upright. A failed Render returns 0, which is black and so matches neither kWhite nor
  // kBarGreen.
  if (FAILED(p->Render(frame.dc(), 0, 0, 73, 61, 0, hmHeight, hmWidth, -hmHeight, &bounds))) return 0;
  return frame.At(at.x, at.y);
}

TEST_F(PictureCacheTest, LaterLoadsEndAsTheDecodingLoadAndShareItsPictures) {
  PictureProbe* first = NewPicture();
  ASSERT_TRUE(LoadRing(first));
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    PictureProbe* later = NewPicture();
    ASSERT_TRUE(LoadRing(later));
    EXPECT_TRUE(later->IsGifData());
    // An assertion rather than an expectation, since the loop below indexes both frame lists.
    ASSERT_EQ(first->FrameCount(), later->FrameCount());
    EXPECT_EQ(6, later->FrameCount());
    EXPECT_EQ(first->GetPictureSize().cx, later->GetPictureSize().cx);
    EXPECT_EQ(first->GetPictureSize().cy, later->GetPictureSize().cy);
    EXPECT_EQ(first->GetBackgroundColor(), later->GetBackgroundColor());
    EXPECT_EQ(first->m_nColorTableSize, later->m_nColorTableSize);
    EXPECT_EQ(first->m_nDataSize, later->m_nDataSize);
    EXPECT_EQ(first->m_nOffset, later->m_nOffset);
    EXPECT_TRUE(later->m_bMemDCReady);
    // Display has not been called, so this white comes from the load itself.
    EXPECT_EQ(kWhite, later->SurfacePixel(0, 0));
    CRect client;
    later->GetClientRect(&client);
    // The window was created 80 x 70, so 73 x 61 shows that this load resized it too.
    EXPECT_EQ(73, client.Width());
    EXPECT_EQ(61, client.Height());
    for (int i = 0; i < 6; ++i) {
      const CPictureEx::GifFrame& a = first->m_frames[i];
      const CPictureEx::GifFrame& b = later->m_frames[i];
      // Compares the interface pointers: an equal but separately decoded picture would fail here.
      EXPECT_EQ(a.picture, b.picture) << i;
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.top, b.top);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(a.delay, b.delay);
      EXPECT_EQ(a.disposal, b.disposal);
    }
  }
}

TEST_F(PictureCacheTest, ControlsSharingTheFramesAnimateAtOnce) {
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(LoadRing(NewPicture()));
  for (auto& picture : pictures) picture->Display();
  for (auto& picture : pictures) ASSERT_NE(nullptr, picture->m_hThread);
  // Each drawing thread draws the first frame into its own surface.
  std::vector<bool> seen(pictures.size(), false);
  EXPECT_TRUE(PumpUntil([&] {
    bool all = true;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // A sighting is latched per control, because the lead dot moves on with the next frame and
      // the threads need not show frame 0 at the same moment. Six frames of 20 hundredths make a
      // 1.2 s cycle, so the 10 s limit spans several.
      if (pictures[i]->SurfacePixel(kFirstLeadDot.x, kFirstLeadDot.y) == kBarGreen) seen[i] = true;
      all = all && seen[i];
    }
    return all;
  }, 10000));
  for (auto& picture : pictures) EXPECT_TRUE(picture->IsRunning());
  for (auto& picture : pictures) picture->ClearPicture();
  for (auto& picture : pictures) {
    EXPECT_EQ(nullptr, picture->m_hThread);
    EXPECT_EQ(0, picture->FrameCount());
  }
}

TEST_F(PictureCacheTest, AControlKeepsItsFramesWhenTheOthersAreGone) {
  PictureProbe* kept = NewPicture();
  ASSERT_TRUE(LoadRing(kept));
  PictureProbe* other = NewPicture();
  ASSERT_TRUE(LoadRing(other));
  other->ClearPicture();
  // Destroys the control but leaves an empty entry, so the vector's size stays 2 and the next
  // control gets x = 190. The pointer other dangles from here on.
  pictures.back().reset();
  ASSERT_EQ(6, kept->FrameCount());
  EXPECT_EQ(kBarGreen, RenderedPixel(kept->m_frames[0].picture, kFirstLeadDot));
  // A control loaded after both still gets the frames.
  PictureProbe* after = NewPicture();
  ASSERT_TRUE(LoadRing(after));
  EXPECT_EQ(kept->m_frames[0].picture, after->m_frames[0].picture);
  // Now the control that decoded the frames lets go as well, and the later one must still be able
  // to render them.
  kept->ClearPicture();
  EXPECT_EQ(kBarGreen, RenderedPixel(after->m_frames[0].picture, kFirstLeadDot));
}

TEST_F(PictureCacheTest, ALoadWithoutAWindowFailsAsTheDecodingLoadDoes) {
  ASSERT_TRUE(LoadRing(NewPicture()));  // decoded before
  // Create is never called, so there is no window to size or draw for. The earlier decoding must
  // not turn this load into a success or leave frames behind.
  PictureProbe windowless;
  EXPECT_FALSE(LoadRing(&windowless));
  EXPECT_FALSE(windowless.IsGifData());
  EXPECT_EQ(0, windowless.FrameCount());
  EXPECT_FALSE(windowless.m_bMemDCReady);
  EXPECT_FALSE(windowless.Display());
}

}  // namespace
