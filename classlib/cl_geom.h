// Points, sizes and rectangles over the Win32 structures.
//
// Classes in this file:
//   CPoint  POINT with arithmetic
//   CSize   SIZE with arithmetic
//   CRect   RECT with queries and the Win32 rectangle calls
//
// Each class is its Win32 structure and nothing more, so a CRect* can be
// passed where an LPRECT is expected. Rectangles are not normalised
// implicitly; Width/Height can be negative.
#pragma once

#include <windows.h>

class CSize : public SIZE {
 public:
  CSize() noexcept { cx = cy = 0; }
  CSize(int x, int y) noexcept { cx = x; cy = y; }
  // Implicit, so a SIZE filled in by a Win32 call can be returned or passed as a CSize.
  CSize(SIZE s) noexcept { cx = s.cx; cy = s.cy; }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
};

// The LPARAM constructor sign-extends each half, because mouse coordinates can be negative: a low
// word of 0xFFFF gives x = -1, not 65535.
class CPoint : public POINT {
 public:
  CPoint() noexcept { x = y = 0; }
  CPoint(int px, int py) noexcept { x = px; y = py; }
  CPoint(POINT p) noexcept { x = p.x; y = p.y; }
  // From the coordinates packed in a message's LPARAM.
  explicit CPoint(LPARAM l) noexcept { x = static_cast<short>(LOWORD(l)); y = static_cast<short>(HIWORD(l)); }
  void Offset(int dx, int dy) { x += dx; y += dy; }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // The difference of two points is a distance: (10, 20) - (4, 5) is the size 6 by 15. Subtracting
  // a SIZE gives a point instead.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

// Right and bottom lie just outside the rectangle: 10, 10, 30, 20 is 20 wide and 10 high.
class CRect : public RECT {
 public:
  CRect() noexcept { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) noexcept { left = l; top = t; right = r; bottom = b; }
  CRect(const RECT& r) noexcept { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
  // A null pointer gives the all-zero rectangle.
  CRect(const RECT* r) noexcept { *this = r ? CRect(*r) : CRect(); }
  CRect(POINT topLeft, SIZE size) noexcept
      : CRect(topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy) {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division drops the half: edges 0 and 5 give 2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Stricter than IsRectEmpty, which accepts any rectangle without positive width and height: 5,
  // 5, 5, 9 is empty but not null.
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // Left and top edges count as inside, right and bottom do not. An unnormalised rectangle
  // contains no point.
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }

  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void CopyRect(const RECT* r) { ::CopyRect(this, r); }
  BOOL EqualRect(const RECT* r) const { return ::EqualRect(this, r); }
  // Each side moves, so the width grows by twice dx: 10, 10, 20, 20 inflated by 2, 3 becomes 8, 7,
  // 22, 23.
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void InflateRect(const RECT* r) { left -= r->left; top -= r->top; right += r->right; bottom += r->bottom; }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  // The argument holds four margins, not a position: 0, 0, 100, 50 deflated by 1, 2, 3, 4 becomes
  // 1, 2, 97, 46.
  void DeflateRect(const RECT* r) { left += r->left; top += r->top; right -= r->right; bottom -= r->bottom; }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  // Swaps reversed edges, as from a drag to the left: 30, 5, 10, 20 becomes 10, 5, 30, 20.
  void NormalizeRect() {
    if (left > right) { LONG t = left; left = right; right = t; }
    if (top > bottom) { LONG t = top; top = bottom; bottom = t; }
  }
  // Without an overlap the result is FALSE and this rectangle becomes empty.
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  // An empty source is ignored, so the union is then the other rectangle.
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }

  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != 0; }
  bool operator!=(const RECT& r) const { return !(*this == r); }
};
