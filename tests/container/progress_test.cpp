// The owner-drawn progress bar, checked by its pixels: the bar's extent for
// several fractions (horizontal and vertical), the two-colour percentage
// text and its placement, and the paint that shows the same picture on
// screen without erasing first.
#include <gtest/gtest.h>

#include <MyProgressCtrl.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBarGreen = RGB(0x7C, 0xCD, 0x45);
const COLORREF kMagenta = RGB(255, 0, 255);

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Open(420, 260)); }
  void TearDown() override {
    bar.reset();
    host.DestroyWindow();
  }
  // The view's bar is 355 x 22; a vertical one stands 22 x 200.
  void MakeBar(bool vertical) {
    bar.reset(new CMyProgressCtrl);
    const DWORD style = WS_VISIBLE | PBS_SMOOTH | (vertical ? PBS_VERTICAL : 0);
    ASSERT_TRUE(bar->Create(style, vertical ? CRect(10, 10, 32, 210) : CRect(10, 10, 365, 32), &host, 1));
  }
  std::unique_ptr<PixelBuffer> Draw() {
    CRect client;
    bar->GetClientRect(&client);
    std::unique_ptr<PixelBuffer> pixels(new PixelBuffer(client.Width(), client.Height()));
    pixels->Fill(kMagenta);
    CDC dc;
    dc.Attach(pixels->dc());
    bar->DrawControl(&dc, client);
    dc.Detach();
    return pixels;
  }

  HostWindow host;
  std::unique_ptr<CMyProgressCtrl> bar;
};

TEST_F(ProgressTest, StartsWithItsColoursAndNoCounts) {
  CMyProgressCtrl fresh;
  EXPECT_EQ(kBarGreen, fresh.m_crBar);
  EXPECT_EQ(kWhite, fresh.m_crBack);
  EXPECT_EQ(RGB(0, 0, 0), fresh.m_crText);
  EXPECT_EQ(kWhite, fresh.m_crTextOnBar);
  EXPECT_EQ(1, fresh.m_nAlign);
  EXPECT_TRUE(fresh.m_bShowPercent);
  EXPECT_EQ(0u, fresh.m_nRange);
  EXPECT_EQ(0u, fresh.m_nPos);
  EXPECT_EQ(nullptr, fresh.m_font.GetSafeHandle());
}

// Without text, every pixel of the inner area is bar or background. The
// horizontal bar reaches one pixel over the inner area on the left, top and
// bottom (and right when full); the vertical one grows up from the bottom.
TEST_F(ProgressTest, BarCoversTheFractionReceived) {
  struct Case {
    UINT pos, range;
    bool vertical;
    int barEnd;  // horizontal: first column right of the bar; vertical: top row of the bar
  };
  // Horizontal inner width 351 (columns 2..352): end = 3 + trunc(351 f).
  // Vertical inner height 196 (rows 2..197): top = 198 - trunc(196 f).
  const Case cases[] = {
      {0, 1000, false, 3},      {250, 1000, false, 90},   {400, 1000, false, 143},
      {999, 1000, false, 353},  {1000, 1000, false, 354}, {5, 0, false, 3},
      {2000, 1000, false, 705}, {0xFFFFFFFFu, 1, false, 355},
      {0, 1000, true, 198},     {250, 1000, true, 149},   {500, 1000, true, 100},
      {1000, 1000, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << "/" << c.range << (c.vertical ? " vertical" : ""));
    MakeBar(c.vertical);
    bar->m_bShowPercent = FALSE;
    bar->m_nPos = c.pos;
    bar->m_nRange = c.range;
    std::unique_ptr<PixelBuffer> p = Draw();
    int wrong = 0;
    if (!c.vertical) {
      const int end = c.barEnd < 355 ? c.barEnd : 355;
      for (int y = 1; y <= 20; ++y)
        for (int x = 1; x < end; ++x) wrong += p->At(x, y) != kBarGreen;
      for (int y = 2; y <= 19; ++y)
        for (int x = end; x <= 352; ++x) wrong += p->At(x, y) != kWhite;
      for (int x = 0; x < 355; ++x) wrong += (p->At(x, 0) == kBarGreen) + (p->At(x, 21) == kBarGreen);
      for (int y = 0; y < 22; ++y) wrong += p->At(0, y) == kBarGreen;
      EXPECT_EQ(c.barEnd >= 354, p->At(353, 10) == kBarGreen);
    } else {
      for (int x = 2; x <= 19; ++x) {
        for (int y = 2; y < c.barEnd; ++y) wrong += p->At(x, y) != kWhite;
        for (int y = c.barEnd; y <= 197; ++y) wrong += p->At(x, y) != kBarGreen;
      }
      for (int y = 0; y < 200; ++y) wrong += (p->At(1, y) == kBarGreen) + (p->At(20, y) == kBarGreen);
      for (int x = 0; x < 22; ++x) wrong += p->At(x, 198) == kBarGreen;
    }
    EXPECT_EQ(0, wrong);
  }
}

// The text, placed by its own extent in the drawing context's font, reads
// black over the empty part and white over the bar (smoothed glyph edges
// blend with what is under them); nothing else in the inner area differs
// from bar or background.
TEST_F(ProgressTest, PercentageTextInTwoColours) {
  struct Case {
    const char* name;
    UINT pos, range;
    int align;
    const wchar_t* windowText;
    BOOL showPercent;
    const wchar_t* text;  // what should be written
    int barEnd;
    bool textOnBar, textOffBar;
  };
  const Case cases[] = {
      {"0 % centred", 0, 1000, 1, L"", TRUE, L"0.00%", 3, false, true},
      {"100 % all light", 1000, 1000, 1, L"", TRUE, L"100.00%", 354, true, false},
      {"50 % split at the bar's end", 500, 1000, 1, L"", TRUE, L"50.00%", 178, true, true},
      {"42.37 % two decimals", 4237, 10000, 1, L"", TRUE, L"42.37%", 151, false, true},
      {"aligned to the end", 0, 1000, 2, L"", TRUE, L"0.00%", 3, false, true},
      {"aligned to the start", 1000, 1000, 0, L"", TRUE, L"100.00%", 354, true, false},
      {"window text before the percentage", 0, 1000, 1, L"Got ", TRUE, L"Got 0.00%", 3, false, true},
      {"window text only", 0, 1000, 1, L"Only", FALSE, L"Only", 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBar(false);
    bar->SetWindowText(c.windowText);
    bar->m_nAlign = c.align;
    bar->m_bShowPercent = c.showPercent;
    bar->m_nPos = c.pos;
    bar->m_nRange = c.range;
    std::unique_ptr<PixelBuffer> p = Draw();

    SIZE extent = {};
    GetTextExtentPoint32W(p->dc(), c.text, static_cast<int>(wcslen(c.text)), &extent);
    const int left = c.align == 0 ? 2 : c.align == 2 ? 353 - extent.cx : 2 + (351 - extent.cx) / 2;
    const int top = 2 + (18 - extent.cy) / 2;
    const int barLuma = Luma(kBarGreen);
    int onBar = 0, offBar = 0, wrong = 0;
    for (int y = 2; y <= 19; ++y) {
      for (int x = 2; x <= 352; ++x) {
        const bool inBar = x < c.barEnd;
        const COLORREF under = inBar ? kBarGreen : kWhite;
        const COLORREF pixel = p->At(x, y);
        if (pixel == under) continue;
        const bool inText = x >= left && x < left + extent.cx && y >= top && y < top + extent.cy;
        if (!inText)
          ++wrong;
        else if (inBar)
          Luma(pixel) > barLuma ? ++onBar : ++wrong;
        else if (GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel))
          offBar += Luma(pixel) < 128;  // black text, smoothed into the white
        else
          ++wrong;
      }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(c.textOnBar, onBar > 0);
    EXPECT_EQ(c.textOffBar, offBar > 0);
  }
}

TEST_F(ProgressTest, NoTextWithoutPercentageAndWindowText) {
  MakeBar(false);
  bar->m_bShowPercent = FALSE;
  bar->m_nPos = 500;
  bar->m_nRange = 1000;
  std::unique_ptr<PixelBuffer> p = Draw();
  int other = 0;
  for (int y = 2; y <= 19; ++y)
    for (int x = 2; x <= 352; ++x) other += p->At(x, y) != (x < 178 ? kBarGreen : kWhite);
  EXPECT_EQ(0, other);
}

// The window shows what DrawControl draws, and erasing draws nothing.
TEST_F(ProgressTest, PaintShowsTheDrawingWithoutErasing) {
  MakeBar(false);
  bar->m_nPos = 400;
  bar->m_nRange = 1000;
  bar->SetPos(40);
  bar->Invalidate(TRUE);
  bar->UpdateWindow();
  std::unique_ptr<PixelBuffer> expected = Draw();

  PixelBuffer shown(355, 22);
  HDC windowDC = GetDC(bar->m_hWnd);
  BitBlt(shown.dc(), 0, 0, 355, 22, windowDC, 0, 0, SRCCOPY);
  ReleaseDC(bar->m_hWnd, windowDC);
  int different = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 355; ++x) different += shown.At(x, y) != expected->At(x, y);
  EXPECT_EQ(0, different);

  PixelBuffer erased(355, 22);
  erased.Fill(kMagenta);
  EXPECT_EQ(TRUE, bar->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(erased.dc())));
  EXPECT_EQ(kMagenta, erased.At(100, 10));
}

}  // namespace
