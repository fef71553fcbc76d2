// The download progress bar of the container view.
//
// Classes in this file:
//   CMyProgressCtrl  a progress control that paints itself: a filled bar for
//                    the fraction received and, over it, the percentage in
//                    two colours (one over the bar, one over the empty part)
//
// The fraction is m_nPos / m_nRange, two byte counts the view writes directly
// before it invalidates the control; the native range and position are not
// drawn. Painting builds the whole control in a memory bitmap and copies it in
// one block, and background erasing is suppressed, so the bar does not flicker
// while the view invalidates it on every received block.
//
// Invariants:
//   - m_nRange 0 draws as 0.00 % (the view never paints with a zero total,
//     but a paint before its first report must not divide by zero).
//   - m_font is never selected by the drawing; it only owns a font somebody
//     attached, which the control deletes when it is destroyed.
#pragma once

#include <windows.h>

#include "cl_ctrls.h"
#include "cl_gdi.h"

class CMyProgressCtrl : public CProgressCtrl {
  DECLARE_DYNAMIC(CMyProgressCtrl)
 public:
  CMyProgressCtrl();
  ~CMyProgressCtrl() override;

  COLORREF m_crBar;        // filled bar
  COLORREF m_crBack;       // empty area
  COLORREF m_crText;       // text over the empty area
  COLORREF m_crTextOnBar;  // text over the filled bar
  int m_nAlign;            // 0 start, 2 end, anything else centre (along the bar)
  BOOL m_bShowPercent;     // append "NN.NN%" to the window text
  CFont m_font;
  UINT m_nRange;           // total count, written by the view
  UINT m_nPos;             // received count, written by the view

  // Draws the control as its paint shows it into pDC, for a client
  // rectangle rcClient (the memory context of OnPaint, or a caller's own).
  void DrawControl(CDC* pDC, const CRect& rcClient);

 protected:
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnPaint();

  DECLARE_MESSAGE_MAP()
};
