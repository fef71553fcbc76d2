// 2-D geometry value types: an overflow-tracking integer, points, rectangles
// by edges and by origin and size, radius rectangles, parallelograms, the
// affine transform, the 3 x 3 matrix, and the rounding rules that bring
// float results back to integers.
//
// Classes in this file:
//   QZ_CheckedInt          int32 value with a sticky overflow state
//   QZ_IntPoint, QZ_RealPoint
//   QZ_IntRect             left, top, right, bottom; y grows downward
//   QZ_RealRect            left, right, bottom, top; y grows upward
//   QZ_IntBox, QZ_RealBox  x, y, width, height
//   QZ_IntRadiusRect, QZ_RealRadiusRect    a box with a radius per axis
//   QZ_IntParallelogram, QZ_RealParallelogram  origin and two edge vectors
//   QZ_Transform           (a, b, c, d, e, f): (x, y) -> (ax + cy + e, bx + dy + f)
//   QZ_Matrix3, QZ_Vector3
//
// Rules:
// - Plain values, no virtual operations; float arithmetic in single precision.
// - Composition: T then U gives (a a' + b c', a b' + b d', c a' + d c',
//   c b' + d d', e a' + f c' + e', e b' + f d' + f'). An operation with a
//   prepend flag applies its new transform before this one when the flag is
//   set, after it when it is clear.
// - An integer rectangle converts to a float one with top and bottom
//   exchanged (float bottom = integer top); the conversions back do the same.
// - Every float-to-integer conversion saturates at the int32 limits, and a
//   value that is not a number gives 0.
// - A transform is singular when |ad - bc| < 0.0001 (or not a number): the
//   invertibility test and every inversion use that one rule.
#ifndef QZ_GEOMETRY_H
#define QZ_GEOMETRY_H

#include <cstdint>

#include "qz_format.h"  // QZ_RoundToInt

struct QZ_RoundedRange {
  int32_t start;
  int32_t end;
};

// The integer range of length ceil(end - start) whose ends move least;
// ties go to floor(start).
QZ_RoundedRange QZ_RoundRange(float start, float end);
// False when a0 >= b1 or b0 >= a1 (touching ranges do not overlap);
// otherwise *low = max(a0, b0), *high = min(a1, b1).
bool QZ_RangeOverlap(float a0, float a1, float b0, float b1, float* low, float* high);

struct QZ_CheckedInt {
  enum : int32_t { kValid = 0, kBelowRange = 1, kAboveRange = 2 };

  int32_t value = 0;
  int32_t state = kValid;

  // x - y with 32-bit wrap-around; the state gathers both operands' states
  // and the new overflow condition.
  static QZ_CheckedInt Subtract(QZ_CheckedInt x, QZ_CheckedInt y);
  void SubtractInt(int32_t y);
};

struct QZ_IntPoint {
  int32_t x, y;
};

struct QZ_RealPoint {
  float x, y;
};

struct QZ_IntRect {
  int32_t left, top, right, bottom;

  void Normalize();
  void Intersect(const QZ_IntRect& other);  // an empty result is all zero
  void Union(const QZ_IntRect& other);
  // right - left and bottom - top both fit in int32.
  bool IsValid() const;
};

struct QZ_RealRect {
  float left = 0, right = 0, bottom = 0, top = 0;

  QZ_RealRect() = default;
  QZ_RealRect(float l, float r, float b, float t) : left(l), right(r), bottom(b), top(t) {}
  explicit QZ_RealRect(const QZ_IntRect& rect)
      : left(static_cast<float>(rect.left)),
        right(static_cast<float>(rect.right)),
        bottom(static_cast<float>(rect.top)),
        top(static_cast<float>(rect.bottom)) {}

  void Normalize();
  // On normalised copies; edges may touch.
  bool Contains(const QZ_RealRect& rect) const;
  bool ContainsPoint(float x, float y) const;
  // Touching edges leave a rectangle of zero width or height; disjoint ones
  // give all zero.
  void Intersect(const QZ_RealRect& other);
  void Union(const QZ_RealRect& other);
  void IncludePoint(float x, float y);  // no normalisation
  void BoundsOfPoints(const QZ_RealPoint* points, int n);  // n <= 0: all zero
  // The pieces of this rectangle outside other, in the order left, upper,
  // right, lower strip (each only when its condition holds), each
  // intersected with this one; returns how many were written to out.
  int Subtract(const QZ_RealRect& other, QZ_RealRect out[4]);
  // Mode 0: the vertical extents must align and the gap is measured
  // horizontally; mode 1 the other way round. The same result whichever
  // rectangle comes first.
  bool IsAdjacent(const QZ_RealRect& other, float alignTolerance, float gapTolerance,
                  int mode) const;
  QZ_IntRect ToClosestIntRect() const;
  QZ_IntRect ToInnerIntRect() const;
  QZ_IntRect ToOuterIntRect() const;
};

struct QZ_IntBox {
  int32_t x, y, width, height;
};

struct QZ_RealBox {
  float x, y, width, height;
};

struct QZ_IntRadiusRect {
  int32_t x, y, width, height, radiusX, radiusY;
};

struct QZ_RealRadiusRect {
  float x, y, width, height, radiusX, radiusY;
};

struct QZ_IntParallelogram {
  int32_t originX, originY, edge1X, edge1Y, edge2X, edge2Y;
};

struct QZ_RealParallelogram {
  float originX, originY, edge1X, edge1Y, edge2X, edge2Y;
};

struct QZ_Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  QZ_Transform() = default;
  QZ_Transform(float a, float b, float c, float d, float e, float f)
      : a(a), b(b), c(c), d(d), e(e), f(f) {}

  void Set(float a, float b, float c, float d, float e, float f);
  void Assign(const QZ_Transform& other) { *this = other; }
  void Concat(const QZ_Transform& other, bool prepend);  // other may be this
  void ConcatValues(float a, float b, float c, float d, float e, float f, bool prepend);
  // The inverse of other (the identity when other is singular).
  void ConcatInverse(const QZ_Transform& other, bool prepend);
  // Unchanged when source is singular; source may be this.
  void SetInverseOf(const QZ_Transform& source);
  void Translate(float x, float y, bool prepend);
  void Scale(float sx, float sy, bool prepend);
  void Rotate(float angle, bool prepend);  // radians
  // Rotation about (x, y): before this transform with prepend set, after it
  // with prepend clear.
  void RotateAt(float angle, float x, float y, bool prepend);
  void Shear(float alpha, float beta, bool prepend);
  // Maps source onto destination along each axis (factor 1 for a source
  // thinner than 0.001).
  void MatchRect(const QZ_RealRect& destination, const QZ_RealRect& source);

  float AbsDeterminant() const;
  bool IsInvertible() const;
  bool IsRotated90() const;
  bool IsAxisScale() const;
  float XScale() const;
  float YScale() const;

  // Integer forms convert to float and round every result with QZ_RoundToInt.
  QZ_RealPoint TransformPoint(float x, float y) const;
  QZ_RealPoint TransformPoint(QZ_RealPoint p) const { return TransformPoint(p.x, p.y); }
  QZ_IntPoint TransformPoint(QZ_IntPoint p) const;
  void TransformPoints(QZ_RealPoint* points, int n) const;
  void TransformPoints(QZ_IntPoint* points, int n) const;
  QZ_RealPoint TransformVector(float x, float y) const;
  QZ_RealPoint TransformVector(QZ_RealPoint v) const { return TransformVector(v.x, v.y); }
  QZ_IntPoint TransformVector(QZ_IntPoint v) const;
  float TransformXDistance(float v) const;
  int32_t TransformXDistance(int32_t v) const;
  float TransformYDistance(float v) const;
  int32_t TransformYDistance(int32_t v) const;
  float TransformDistance(float v) const;  // (XScale + YScale) * v / 2
  float TransformDistance(float dx, float dy) const;
  int32_t TransformDistance(int32_t dx, int32_t dy) const;
  QZ_RealRect TransformRect(const QZ_RealRect& rect) const;
  // The result's top is the larger y; it is not normalised.
  QZ_IntRect TransformRect(const QZ_IntRect& rect) const;
  QZ_RealBox TransformBox(const QZ_RealBox& box) const;
  QZ_IntBox TransformBox(const QZ_IntBox& box) const;
  QZ_RealRadiusRect TransformRadiusRect(const QZ_RealRadiusRect& rect) const;
  QZ_IntRadiusRect TransformRadiusRect(const QZ_IntRadiusRect& rect) const;
  QZ_RealParallelogram TransformParallelogram(const QZ_RealParallelogram& p) const;
  QZ_IntParallelogram TransformParallelogram(const QZ_IntParallelogram& p) const;
  QZ_RealParallelogram UnitParallelogram() const;  // (e, f, a, b, c, d)
  QZ_RealRect UnitRect() const;
  QZ_RealBox UnitBox() const;
};

struct QZ_Vector3 {
  float x, y, z;
};

struct QZ_Matrix3 {
  float m[9];  // row by row

  // All zero when |determinant| < 1e-7.
  QZ_Matrix3 Inverse() const;
  QZ_Matrix3 Multiply(const QZ_Matrix3& other) const;  // this x other
  QZ_Vector3 TransformVector3(const QZ_Vector3& v) const;
};

#endif  // QZ_GEOMETRY_H
