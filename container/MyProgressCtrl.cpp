#include "MyProgressCtrl.h"

#include <commctrl.h>

#include "cl_string.h"

IMPLEMENT_DYNAMIC(CMyProgressCtrl, CProgressCtrl)

BEGIN_MESSAGE_MAP(CMyProgressCtrl, CProgressCtrl)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// A bar far past its end is clipped anyway; the cap keeps the pixel extent
// of an absurd fraction (received far above the total) inside an int.
const double kMaxBarExtent = 1.0e6;

int BarExtent(int length, double fraction) {
  double extent = length * fraction;
  if (extent > kMaxBarExtent) extent = kMaxBarExtent;
  return static_cast<int>(extent);  // toward zero
}

}  // namespace

CMyProgressCtrl::CMyProgressCtrl()
    : m_crBar(RGB(0x7C, 0xCD, 0x45)),
      m_crBack(RGB(0xFF, 0xFF, 0xFF)),
      m_crText(RGB(0, 0, 0)),
      m_crTextOnBar(RGB(0xFF, 0xFF, 0xFF)),
      m_nAlign(1),
      m_bShowPercent(TRUE),
      m_nRange(0),
      m_nPos(0) {}

CMyProgressCtrl::~CMyProgressCtrl() = default;

BOOL CMyProgressCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CMyProgressCtrl::OnPaint() {
  CPaintDC dc(this);
  // The native range and position are not what the bar shows (the view's
  // byte counts are); they are read as the native control would be.
  int nLower = 0, nUpper = 0;
  GetRange(nLower, nUpper);
  (void)GetPos();

  CRect rcClient;
  GetClientRect(&rcClient);
  CDC memDC;
  CBitmap bitmap;
  if (!memDC.CreateCompatibleDC(&dc) ||
      !bitmap.CreateCompatibleBitmap(&dc, rcClient.Width(), rcClient.Height()))
    return;
  CBitmap* pOldBitmap = memDC.SelectObject(&bitmap);
  DrawControl(&memDC, rcClient);
  dc.BitBlt(rcClient.left, rcClient.top, rcClient.Width(), rcClient.Height(), &memDC, 0, 0, SRCCOPY);
  memDC.SelectObject(pOldBitmap);
  bitmap.DeleteObject();
  memDC.DeleteDC();
}

void CMyProgressCtrl::DrawControl(CDC* pDC, const CRect& rcClient) {
  const BOOL bVertical = (GetStyle() & PBS_VERTICAL) != 0;
  const double fraction =
      m_nRange == 0 ? 0.0 : static_cast<double>(m_nPos) / static_cast<double>(m_nRange);

  CRect rcEdge = rcClient;
  pDC->DrawEdge(&rcEdge, EDGE_RAISED, BF_RECT | BF_FLAT);
  CRect rcInner = rcClient;
  rcInner.DeflateRect(2, 2);
  pDC->FillSolidRect(&rcInner, m_crBack);

  CString text;
  GetWindowText(text);
  if (m_bShowPercent) text.AppendFormat(L"%0.2lf%%", fraction * 100.0);
  pDC->SetBkMode(TRANSPARENT);
  pDC->SetTextColor(m_crText);
  const CSize extent = pDC->GetTextExtent(text);

  int x, y;
  CRect rcBar;
  if (!bVertical) {
    if (m_nAlign == 0)
      x = rcInner.left;
    else if (m_nAlign == 2)
      x = rcInner.right - extent.cx;
    else
      x = rcInner.left + (rcInner.right - extent.cx - rcInner.left) / 2;
    y = rcInner.top + (rcInner.bottom - extent.cy - rcInner.top) / 2;
    rcBar.SetRect(rcInner.left - 1, rcInner.top - 1,
                  rcInner.left + 1 + BarExtent(rcInner.Width(), fraction), rcInner.bottom + 1);
  } else {
    if (m_nAlign == 0)
      y = rcInner.bottom;
    else if (m_nAlign == 2)
      y = rcInner.top + extent.cx;
    else
      y = rcInner.bottom - (rcInner.bottom - extent.cx - rcInner.top) / 2;
    x = rcInner.left + (rcInner.right - extent.cy - rcInner.left) / 2;
    rcBar.SetRect(rcInner.left, rcInner.bottom - BarExtent(rcInner.Height(), fraction),
                  rcInner.right, rcInner.bottom);
  }

  // The text is drawn twice at one place: in m_crText with the bar painted
  // behind it, then in m_crTextOnBar clipped to the bar, so each part of the
  // text contrasts with what is under it.
  pDC->FillSolidRect(&rcBar, m_crBar);
  pDC->SetTextColor(m_crText);
  pDC->ExtTextOut(x, y, ETO_OPAQUE, &rcBar, text, nullptr);
  pDC->SetTextColor(m_crTextOnBar);
  pDC->ExtTextOut(x, y, ETO_CLIPPED, &rcBar, text, nullptr);
}
