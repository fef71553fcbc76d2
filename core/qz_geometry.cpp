// 2-D geometry (qz_geometry.h).
#include "qz_geometry.h"

#include <algorithm>
#include <cmath>

#include "qz_system.h"  // QZ_Tan

namespace {

// A float that is already integral (floor, ceil) as int32, saturated; not a
// number gives 0.
int32_t SaturateToInt(float v) {
  // The range checks come before the cast because converting an out-of-range float to int32 is
  // undefined. 2147483648.0f is used as the bound since INT32_MAX has no exact float form.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t SaturateToInt(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

int32_t Floor(float v) { return SaturateToInt(std::floor(v)); }
int32_t Ceil(float v) { return SaturateToInt(std::ceil(v)); }

// The negated comparison is what makes a NaN determinant count as singular. The limit is absolute:
// a uniform scale of 0.005 has determinant 0.000025 and is treated as singular.
bool IsSingular(float det) { return !(std::fabs(det) >= 0.0001f); }  // NaN too

// Composition with t applied first, then u.
QZ_Transform Compose(const QZ_Transform& t, const QZ_Transform& u) {
  // This is the product of t and u as row-vector matrices with rows (a, b), (c, d) and (e, f). The
  // translation of t passes through u before u's own is added.
  return QZ_Transform(t.a * u.a + t.b * u.c, t.a * u.b + t.b * u.d, t.c * u.a + t.d * u.c,
                      t.c * u.b + t.d * u.d, t.e * u.a + t.f * u.c + u.e,
                      t.e * u.b + t.f * u.d + u.f);
}

// The smallest and largest x and y of n points.
struct Extent {
  float minX, maxX, minY, maxY;
};

// Needs at least one point, as p[0] seeds all four values. A NaN coordinate in a later point is
// ignored, while one in the first point stays in the result.
Extent ExtentOf(const QZ_RealPoint* p, int n) {
  Extent r{p[0].x, p[0].x, p[0].y, p[0].y};
  for (int i = 1; i < n; ++i) {
    r.minX = std::min(r.minX, p[i].x);
    r.maxX = std::max(r.maxX, p[i].x);
    r.minY = std::min(r.minY, p[i].y);
    r.maxY = std::max(r.maxY, p[i].y);
  }
  return r;
}

// The transformed corners of x0..x1 by y0..y1.
Extent CornerExtent(const QZ_Transform& t, float x0, float x1, float y0, float y1) {
  // All four corners are needed, because under rotation, shear or mirroring any of them can become
  // the extreme one.
  const QZ_RealPoint corners[4] = {t.TransformPoint(x0, y0), t.TransformPoint(x1, y0),
                                   t.TransformPoint(x0, y1), t.TransformPoint(x1, y1)};
  return ExtentOf(corners, 4);
}

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

QZ_RoundedRange QZ_RoundRange(float start, float end) {
  // The length is fixed first, rounded up; only the start is then chosen, between floor and
  // ceiling. For 1.75 to 3.5 the length 1.75 becomes 2. Starting at 1 gives an error of 0.5 +
  // 0.75, starting at 2 gives 0.5 + 0.25, so the result is 2 to 4. A tie takes the floor.
  const int32_t n = Ceil(end - start);
  const float length = static_cast<float>(n);
  const float low = std::floor(start);
  const float high = std::ceil(start);
  const float lowError = std::fabs(end - low - length) + std::fabs(start - low);
  const float highError = std::fabs(end - high - length) + std::fabs(start - high);
  const int32_t s = highError < lowError ? SaturateToInt(high) : SaturateToInt(low);
  // Added in 64 bits, since a saturated start plus the length may pass INT32_MAX.
  return QZ_RoundedRange{s, SaturateToInt(static_cast<int64_t>(s) + n)};
}

bool QZ_RangeOverlap(float a0, float a1, float b0, float b1, float* low, float* high) {
  // Ranges that only touch do not overlap, and the outputs are then left untouched. Either output
  // pointer may be null.
  if (a0 >= b1 || b0 >= a1) return false;
  if (low) *low = std::max(a0, b0);
  if (high) *high = std::min(a1, b1);
  return true;
}

// ---- QZ_CheckedInt

QZ_CheckedInt QZ_CheckedInt::Subtract(QZ_CheckedInt x, QZ_CheckedInt y) {
  QZ_CheckedInt r;
  // Unsigned arithmetic wraps with a defined result, where signed overflow would be undefined.
  const uint32_t wrapped = static_cast<uint32_t>(x.value) - static_cast<uint32_t>(y.value);
  r.value = static_cast<int32_t>(wrapped);
  // Range errors are sticky: a result inherits those of both operands.
  r.state = x.state | y.state;
  const bool signsDiffer = (x.value < 0) != (y.value < 0);
  // A difference can only overflow when the operands' signs differ, and it did so when the
  // result's sign is not that of x. INT32_MIN - 1 wraps to INT32_MAX, a non-negative value, so the
  // true result lay below the range.
  if (signsDiffer && (r.value < 0) != (x.value < 0))
    r.state |= r.value >= 0 ? kBelowRange : kAboveRange;
  return r;
}

void QZ_CheckedInt::SubtractInt(int32_t y) {
  QZ_CheckedInt other;
  other.value = y;
  *this = Subtract(*this, other);
}

// ---- QZ_IntRect

void QZ_IntRect::Normalize() {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
}

void QZ_IntRect::Intersect(const QZ_IntRect& other) {
  // The argument is copied so that it can be normalized without changing the caller's rectangle.
  QZ_IntRect o = other;
  Normalize();
  o.Normalize();
  left = std::max(left, o.left);
  top = std::max(top, o.top);
  right = std::min(right, o.right);
  bottom = std::min(bottom, o.bottom);
  // Only a real gap resets the rectangle to zeros. Rectangles sharing an edge keep a result of
  // zero width or height at that edge.
  if (right < left || bottom < top) *this = QZ_IntRect{0, 0, 0, 0};
}

// Empty rectangles get no special treatment: a union with {0, 0, 0, 0} stretches the result to the
// origin.
void QZ_IntRect::Union(const QZ_IntRect& other) {
  QZ_IntRect o = other;
  Normalize();
  o.Normalize();
  left = std::min(left, o.left);
  top = std::min(top, o.top);
  right = std::max(right, o.right);
  bottom = std::max(bottom, o.bottom);
}

// Valid means that width and height each fit in int32. Reversed edges are acceptable, but left =
// INT32_MIN with right = 1 is not, as the width would be 2^31 + 1.
bool QZ_IntRect::IsValid() const {
  QZ_CheckedInt width;
  width.value = right;
  width.SubtractInt(left);
  QZ_CheckedInt height;
  height.value = bottom;
  height.SubtractInt(top);
  return width.state == QZ_CheckedInt::kValid && height.state == QZ_CheckedInt::kValid;
}

// ---- QZ_RealRect

void QZ_RealRect::Normalize() {
  // Here top is the larger y, the opposite of QZ_IntRect, whose Normalize puts the smaller value
  // in top.
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
}

bool QZ_RealRect::Contains(const QZ_RealRect& rect) const {
  QZ_RealRect a = *this;
  QZ_RealRect b = rect;
  a.Normalize();
  b.Normalize();
  // Shared edges count as inside, so a rectangle contains itself.
  return b.left >= a.left && b.right <= a.right && b.bottom >= a.bottom && b.top <= a.top;
}

bool QZ_RealRect::ContainsPoint(float x, float y) const {
  QZ_RealRect a = *this;
  a.Normalize();
  return a.left <= x && x <= a.right && a.bottom <= y && y <= a.top;
}

void QZ_RealRect::Intersect(const QZ_RealRect& other) {
  QZ_RealRect o = other;
  Normalize();
  o.Normalize();
  left = std::max(left, o.left);
  right = std::min(right, o.right);
  bottom = std::max(bottom, o.bottom);
  top = std::min(top, o.top);
  // As with the integer form, rectangles that merely touch keep their zero-width or zero-height
  // overlap.
  if (left > right || bottom > top) *this = QZ_RealRect();
}

void QZ_RealRect::Union(const QZ_RealRect& other) {
  QZ_RealRect o = other;
  Normalize();
  o.Normalize();
  left = std::min(left, o.left);
  right = std::max(right, o.right);
  bottom = std::min(bottom, o.bottom);
  top = std::max(top, o.top);
}

// Expects normalized edges, as it does not order them itself. A NaN coordinate fails both of its
// comparisons and changes nothing.
void QZ_RealRect::IncludePoint(float x, float y) {
  if (x < left) left = x;
  if (x > right) right = x;
  if (y < bottom) bottom = y;
  if (y > top) top = y;
}

void QZ_RealRect::BoundsOfPoints(const QZ_RealPoint* points, int n) {
  if (!points || n <= 0) {
    *this = QZ_RealRect();
    return;
  }
  const Extent r = ExtentOf(points, n);
  *this = QZ_RealRect(r.minX, r.maxX, r.minY, r.maxY);
}

// Cuts this rectangle into up to four non-overlapping pieces around other and normalizes it in
// place on the way. For 0..10 by 0..10 minus x 3..6, y 4..7 the pieces are x 0..3 at full height,
// x 3..10 above y 7, x 6..10 below y 7, and x 3..6 below y 4. Their areas 30, 21, 28 and 12 add up
// to 100 - 9.
int QZ_RealRect::Subtract(const QZ_RealRect& other, QZ_RealRect out[4]) {
  Normalize();
  QZ_RealRect b = other;
  b.Normalize();
  const QZ_RealRect& a = *this;
  QZ_RealRect pieces[4];
  int count = 0;
  if (b.left > a.left) pieces[count++] = QZ_RealRect(a.left, b.left, a.bottom, a.top);
  if (a.right > b.left && a.top > b.top)
    pieces[count++] = QZ_RealRect(b.left, a.right, b.top, a.top);
  if (b.top > a.bottom && a.right > b.right)
    pieces[count++] = QZ_RealRect(b.right, a.right, a.bottom, b.top);
  if (b.bottom > a.bottom) pieces[count++] = QZ_RealRect(b.left, b.right, a.bottom, b.bottom);
  for (int i = 0; i < count; ++i) {
    // The pieces were built from the edges of b, which may stick out of a, so each is clipped. A
    // piece wholly outside becomes the default rectangle and still counts in the returned number.
    pieces[i].Intersect(a);
    out[i] = pieces[i];
  }
  return count;
}

bool QZ_RealRect::IsAdjacent(const QZ_RealRect& other, float alignTolerance, float gapTolerance,
                             int mode) const {
  // Empty rectangles are refused, and so are ones with reversed edges, since this test runs before
  // normalizing.
  if (left >= right || bottom >= top || other.left >= other.right || other.bottom >= other.top)
    return false;
  if (alignTolerance < 0 || gapTolerance < 0 || (mode != 0 && mode != 1)) return false;
  QZ_RealRect a = *this;
  QZ_RealRect b = other;
  a.Normalize();
  b.Normalize();
  // Containment is accepted before the tolerances are looked at.
  if (a.Contains(b) || b.Contains(a)) return true;
  // The compared extents, and the ranges along which the gap is measured.
  const float a0 = mode == 0 ? a.bottom : a.left, a1 = mode == 0 ? a.top : a.right;
  // Mode 0 tests neighbours side by side: the vertical extents must line up and the gap is
  // horizontal. Mode 1 swaps the two axes for stacked rectangles.
  const float b0 = mode == 0 ? b.bottom : b.left, b1 = mode == 0 ? b.top : b.right;
  const float g0 = mode == 0 ? a.left : a.bottom, g1 = mode == 0 ? a.right : a.top;
  const float h0 = mode == 0 ? b.left : b.bottom, h1 = mode == 0 ? b.right : b.top;
  // Centres may differ by the tolerance and lengths by twice that. Extents 0..10 and 1..11 have
  // centres 5 and 6, so they pass with a tolerance of 1.
  if (std::fabs((a0 + a1) / 2 - (b0 + b1) / 2) > alignTolerance) return false;
  if (std::fabs((a1 - a0) - (b1 - b0)) > 2 * alignTolerance) return false;
  float gap = 0;
  if (g1 < h0)
    gap = h0 - g1;
  else if (h1 < g0)
    gap = g0 - h1;
  // Overlapping or touching ranges leave the gap at 0, which passes for every accepted tolerance.
  return gap <= gapTolerance;
}

QZ_IntRect QZ_RealRect::ToClosestIntRect() const {
  // Each axis is rounded on its own, and its length is the real length rounded up, wherever the
  // start lands.
  const QZ_RoundedRange x = QZ_RoundRange(left, right);
  const QZ_RoundedRange y = QZ_RoundRange(bottom, top);
  QZ_IntRect r{x.start, y.start, x.end, y.end};
  r.Normalize();
  return r;
}

QZ_IntRect QZ_RealRect::ToInnerIntRect() const {
  // The lower edges round up and the upper ones down: 0.2 to 3.7 becomes 1 to 3.
  QZ_IntRect r{Ceil(left), Ceil(bottom), Floor(right), Floor(top)};
  r.Normalize();
  return r;
}

QZ_IntRect QZ_RealRect::ToOuterIntRect() const {
  // The edges round outwards, so 0.2 to 3.7 becomes 0 to 4 and covers the real rectangle within
  // the int32 range.
  QZ_IntRect r{Floor(left), Floor(bottom), Ceil(right), Ceil(top)};
  r.Normalize();
  return r;
}

// ---- QZ_Transform

void QZ_Transform::Set(float na, float nb, float nc, float nd, float ne, float nf) {
  *this = QZ_Transform(na, nb, nc, nd, ne, nf);
}

// With prepend, other acts on points before this transform does; otherwise it acts after it.
void QZ_Transform::Concat(const QZ_Transform& other, bool prepend) {
  const QZ_Transform o = other;  // other may be this
  *this = prepend ? Compose(o, *this) : Compose(*this, o);
}

void QZ_Transform::ConcatValues(float na, float nb, float nc, float nd, float ne, float nf,
                                bool prepend) {
  Concat(QZ_Transform(na, nb, nc, nd, ne, nf), prepend);
}

void QZ_Transform::ConcatInverse(const QZ_Transform& other, bool prepend) {
  QZ_Transform inverse;
  // For a singular other, SetInverseOf changes nothing, so the default-constructed transform is
  // what gets concatenated.
  inverse.SetInverseOf(other);
  Concat(inverse, prepend);
}

void QZ_Transform::SetInverseOf(const QZ_Transform& source) {
  const QZ_Transform s = source;  // source may be this
  const float det = s.a * s.d - s.b * s.c;
  // A singular source leaves this transform as it was. Callers that need to know can ask the
  // source's IsInvertible first.
  if (IsSingular(det)) return;
  *this = QZ_Transform(s.d / det, -s.b / det, -s.c / det, s.a / det, (s.c * s.f - s.d * s.e) / det,
                       (s.b * s.e - s.a * s.f) / det);
}

void QZ_Transform::Translate(float x, float y, bool prepend) {
  // A prepended shift is measured in source coordinates and so goes through the matrix. With a = 2
  // and b = 0, prepending (5, 0) adds 10 to e, while appending it adds 5.
  if (prepend) {
    e += a * x + c * y;
    f += b * x + d * y;
  } else {
    e += x;
    f += y;
  }
}

void QZ_Transform::Scale(float sx, float sy, bool prepend) {
  // Prepending scales the input axes, so the translation stays. Appending scales the output
  // coordinates, including e and f.
  if (prepend) {
    a *= sx;
    b *= sx;
    c *= sy;
    d *= sy;
  } else {
    a *= sx;
    c *= sx;
    e *= sx;
    b *= sy;
    d *= sy;
    f *= sy;
  }
}

// The angle is in radians. The point (1, 0) goes to (cosine, sine), so a positive angle turns the
// x axis towards the y axis.
void QZ_Transform::Rotate(float angle, bool prepend) {
  const float cosine = std::cos(angle);
  const float sine = std::sin(angle);
  ConcatValues(cosine, sine, -sine, cosine, 0, 0, prepend);
}

void QZ_Transform::RotateAt(float angle, float x, float y, bool prepend) {
  if (prepend) {
    // Prepended in turn, so applied in the reverse order: -p, rotation, +p.
    Translate(x, y, true);
    Rotate(angle, true);
    Translate(-x, -y, true);
  } else {
    // Appended steps take effect in call order: the centre moves to the origin, the rotation
    // happens there, and the centre moves back. The point (x, y) itself stays fixed.
    Translate(-x, -y, false);
    Rotate(angle, false);
    Translate(x, y, false);
  }
}

void QZ_Transform::Shear(float alpha, float beta, bool prepend) {
  // The output y gains QZ_Tan(alpha) times x, and the output x gains QZ_Tan(beta) times y.
  ConcatValues(1, QZ_Tan(alpha), QZ_Tan(beta), 1, 0, 0, prepend);
}

void QZ_Transform::MatchRect(const QZ_RealRect& destination, const QZ_RealRect& source) {
  const float sw = source.left - source.right;
  const float sh = source.bottom - source.top;
  // A source side shorter than 0.001 gets scale 1 instead of a division by nearly zero. Both
  // differences are signed, so reversed edges produce a mirroring scale.
  a = std::fabs(sw) < 0.001f ? 1 : (destination.left - destination.right) / sw;
  d = std::fabs(sh) < 0.001f ? 1 : (destination.bottom - destination.top) / sh;
  b = c = 0;
  // Uses the scale just computed, so a has to be set first. Source 0..2 onto destination 10..20
  // gives a = 5 and e = 10, which sends 2 to 20.
  e = destination.left - a * source.left;
  f = destination.bottom - d * source.bottom;
}

float QZ_Transform::AbsDeterminant() const { return std::fabs(a * d - b * c); }
bool QZ_Transform::IsInvertible() const { return !IsSingular(a * d - b * c); }
// True when the off-diagonal values outweigh the diagonal ones a thousandfold, which tolerates
// rounding noise from a sine or cosine. The comparison is strict, so an all-zero matrix gives
// false.
bool QZ_Transform::IsRotated90() const {
  return std::fabs(b) > std::fabs(1000 * a) && std::fabs(c) > std::fabs(1000 * d);
}
// The counterpart of IsRotated90, for transforms with practically no rotation or shear. Signs are
// ignored, so mirrored scales qualify.
bool QZ_Transform::IsAxisScale() const {
  return std::fabs(a) > std::fabs(1000 * b) && std::fabs(d) > std::fabs(1000 * c);
}
// The length of the image of the unit x vector. The shortcuts for a zero component skip the square
// root and give an exact result.
float QZ_Transform::XScale() const {
  if (b == 0) return std::fabs(a);
  if (a == 0) return std::fabs(b);
  return Length(a, b);
}
float QZ_Transform::YScale() const {
  if (c == 0) return std::fabs(d);
  if (d == 0) return std::fabs(c);
  return Length(c, d);
}

QZ_RealPoint QZ_Transform::TransformPoint(float x, float y) const {
  return QZ_RealPoint{a * x + c * y + e, b * x + d * y + f};
}

QZ_IntPoint QZ_Transform::TransformPoint(QZ_IntPoint p) const {
  // The calculation runs in single precision, so coordinates beyond 2^24 may already lose low bits
  // before the result is rounded.
  const QZ_RealPoint r = TransformPoint(static_cast<float>(p.x), static_cast<float>(p.y));
  return QZ_IntPoint{QZ_RoundToInt(r.x), QZ_RoundToInt(r.y)};
}

void QZ_Transform::TransformPoints(QZ_RealPoint* points, int n) const {
  for (int i = 0; points && i < n; ++i) points[i] = TransformPoint(points[i]);
}

void QZ_Transform::TransformPoints(QZ_IntPoint* points, int n) const {
  // The points are replaced in place; a null array or a count of zero or less does nothing.
  for (int i = 0; points && i < n; ++i) points[i] = TransformPoint(points[i]);
}

QZ_RealPoint QZ_Transform::TransformVector(float x, float y) const {
  // Leaves out e and f, because a direction or size does not change when the plane is shifted.
  return QZ_RealPoint{a * x + c * y, b * x + d * y};
}

QZ_IntPoint QZ_Transform::TransformVector(QZ_IntPoint v) const {
  const QZ_RealPoint r = TransformVector(static_cast<float>(v.x), static_cast<float>(v.y));
  return QZ_IntPoint{QZ_RoundToInt(r.x), QZ_RoundToInt(r.y)};
}

// The length of the transformed vector (v, 0). It is never negative, whatever the sign of v.
float QZ_Transform::TransformXDistance(float v) const { return Length(v * a, v * b); }
int32_t QZ_Transform::TransformXDistance(int32_t v) const {
  return QZ_RoundToInt(TransformXDistance(static_cast<float>(v)));
}
float QZ_Transform::TransformYDistance(float v) const { return Length(v * c, v * d); }
int32_t QZ_Transform::TransformYDistance(int32_t v) const {
  return QZ_RoundToInt(TransformYDistance(static_cast<float>(v)));
}
// Uses the mean of the two axis scales, as a distance without direction has no exact image under
// uneven scaling. Scales 2 and 4 turn 10 into 30. Unlike the axis forms, this keeps the sign of v.
float QZ_Transform::TransformDistance(float v) const { return (XScale() + YScale()) * v * 0.5f; }
float QZ_Transform::TransformDistance(float dx, float dy) const {
  const QZ_RealPoint v = TransformVector(dx, dy);
  return Length(v.x, v.y);
}
int32_t QZ_Transform::TransformDistance(int32_t dx, int32_t dy) const {
  return QZ_RoundToInt(TransformDistance(static_cast<float>(dx), static_cast<float>(dy)));
}

// The result is the upright bounding box, so rotation enlarges it: a unit square turned by 45
// degrees gives sides of about 1.414.
QZ_RealRect QZ_Transform::TransformRect(const QZ_RealRect& rect) const {
  const Extent r = CornerExtent(*this, rect.left, rect.right, rect.bottom, rect.top);
  return QZ_RealRect(r.minX, r.maxX, r.minY, r.maxY);
}

QZ_IntRect QZ_Transform::TransformRect(const QZ_IntRect& rect) const {
  const Extent r = CornerExtent(*this, static_cast<float>(rect.left), static_cast<float>(rect.right),
                                static_cast<float>(rect.top), static_cast<float>(rect.bottom));
  // The largest y goes second and the smallest last, the reverse of the vertical order
  // QZ_IntRect::Normalize leaves.
  return QZ_IntRect{QZ_RoundToInt(r.minX), QZ_RoundToInt(r.maxY), QZ_RoundToInt(r.maxX),
                    QZ_RoundToInt(r.minY)};
}

QZ_RealBox QZ_Transform::TransformBox(const QZ_RealBox& box) const {
  const Extent r = CornerExtent(*this, box.x, box.x + box.width, box.y, box.y + box.height);
  // Width and height come out non-negative, even for a mirroring transform or a box of negative
  // size.
  return QZ_RealBox{r.minX, r.minY, r.maxX - r.minX, r.maxY - r.minY};
}

QZ_IntBox QZ_Transform::TransformBox(const QZ_IntBox& box) const {
  // The far edges in 64 bits: x + width may pass the int32 range.
  const float x1 = static_cast<float>(static_cast<int64_t>(box.x) + box.width);
  const float y1 = static_cast<float>(static_cast<int64_t>(box.y) + box.height);
  const Extent r =
      CornerExtent(*this, static_cast<float>(box.x), x1, static_cast<float>(box.y), y1);
  // The size is rounded from the real difference, not from the rounded edges. Edges 0.4 and 1.6
  // give x = 0 and width 1, although 1.6 alone would round to 2.
  return QZ_IntBox{QZ_RoundToInt(r.minX), QZ_RoundToInt(r.minY), QZ_RoundToInt(r.maxX - r.minX),
                   QZ_RoundToInt(r.maxY - r.minY)};
}

namespace {

// The radius rectangle and parallelogram forms of both number types; the
// transform's overloads of the matching type do the work.
template <class Radius, class Box>
Radius TransformRadius(const QZ_Transform& t, const Radius& rect) {
  // The Box type selects the real or the integer TransformBox, and the type of the radii selects
  // the matching distance overloads.
  const Box box = t.TransformBox(Box{rect.x, rect.y, rect.width, rect.height});
  return Radius{box.x, box.y, box.width, box.height, t.TransformXDistance(rect.radiusX),
                t.TransformYDistance(rect.radiusY)};
}

template <class Shape, class Point>
Shape TransformShape(const QZ_Transform& t, const Shape& p) {
  // Only the origin is transformed as a point. The edges are vectors relative to it, so the
  // translation enters just once.
  const Point o = t.TransformPoint(Point{p.originX, p.originY});
  const Point e1 = t.TransformVector(Point{p.edge1X, p.edge1Y});
  const Point e2 = t.TransformVector(Point{p.edge2X, p.edge2Y});
  return Shape{o.x, o.y, e1.x, e1.y, e2.x, e2.y};
}

}  // namespace

QZ_RealRadiusRect QZ_Transform::TransformRadiusRect(const QZ_RealRadiusRect& rect) const {
  return TransformRadius<QZ_RealRadiusRect, QZ_RealBox>(*this, rect);
}

QZ_IntRadiusRect QZ_Transform::TransformRadiusRect(const QZ_IntRadiusRect& rect) const {
  return TransformRadius<QZ_IntRadiusRect, QZ_IntBox>(*this, rect);
}

QZ_RealParallelogram QZ_Transform::TransformParallelogram(const QZ_RealParallelogram& p) const {
  return TransformShape<QZ_RealParallelogram, QZ_RealPoint>(*this, p);
}

QZ_IntParallelogram QZ_Transform::TransformParallelogram(const QZ_IntParallelogram& p) const {
  return TransformShape<QZ_IntParallelogram, QZ_IntPoint>(*this, p);
}

QZ_RealParallelogram QZ_Transform::UnitParallelogram() const {
  // The result reads the matrix out directly: origin (e, f), first edge (a, b), second edge (c,
  // d).
  return TransformParallelogram(QZ_RealParallelogram{0, 0, 1, 0, 0, 1});
}

QZ_RealRect QZ_Transform::UnitRect() const { return TransformRect(QZ_RealRect(0, 1, 0, 1)); }

QZ_RealBox QZ_Transform::UnitBox() const { return TransformBox(QZ_RealBox{0, 0, 1, 1}); }

// ---- QZ_Matrix3

QZ_Matrix3 QZ_Matrix3::Inverse() const {
  const float* p = m;
  // Cofactors of the first row give the determinant.
  const float c0 = p[4] * p[8] - p[5] * p[7];
  // The sign of this cofactor is already folded into the order of its terms, so the determinant
  // below is a plain sum.
  const float c1 = p[5] * p[6] - p[3] * p[8];
  const float c2 = p[3] * p[7] - p[4] * p[6];
  const float det = p[0] * c0 + p[1] * c1 + p[2] * c2;
  QZ_Matrix3 r{};
  // A singular matrix, or one with a NaN determinant, yields all zeros and not the identity. The
  // limit of 1e-7 is much smaller than the one used for QZ_Transform.
  if (!(std::fabs(det) >= 1e-7f)) return r;
  // The inverse is the transposed cofactor matrix over the determinant, so c0, c1 and c2 fill the
  // first column: elements 0, 3 and 6.
  r.m[0] = c0 / det;
  r.m[1] = (p[2] * p[7] - p[1] * p[8]) / det;
  r.m[2] = (p[1] * p[5] - p[2] * p[4]) / det;
  r.m[3] = c1 / det;
  r.m[4] = (p[0] * p[8] - p[2] * p[6]) / det;
  r.m[5] = (p[2] * p[3] - p[0] * p[5]) / det;
  r.m[6] = c2 / det;
  r.m[7] = (p[1] * p[6] - p[0] * p[7]) / det;
  r.m[8] = (p[0] * p[4] - p[1] * p[3]) / det;
  return r;
}

// Elements are stored row by row. With the column vectors of TransformVector3, the product applies
// other first and then this matrix. The result is built in a separate matrix, so other may be this
// one.
QZ_Matrix3 QZ_Matrix3::Multiply(const QZ_Matrix3& other) const {
  QZ_Matrix3 r{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      r.m[row * 3 + col] = m[row * 3] * other.m[col] + m[row * 3 + 1] * other.m[3 + col] +
                           m[row * 3 + 2] * other.m[6 + col];
  return r;
}

// Each output component is one matrix row times v as a column. QZ_Transform works the other way
// round, with its translation in the last row.
QZ_Vector3 QZ_Matrix3::TransformVector3(const QZ_Vector3& v) const {
  return QZ_Vector3{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                    m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
