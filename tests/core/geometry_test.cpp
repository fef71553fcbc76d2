// 2-D geometry: rounding of values, ranges and rectangles, checked integers,
// rectangle operations, the affine transform (composition in both orders,
// inversion, application to every shape) and the 3 x 3 matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qz_geometry.h"

namespace {

// Known inputs go through the geometry types of qz_geometry.h, and the answers are compared with
// hand-worked numbers or with a second route through the same API. The AssertionResult helpers do
// the comparing, exactly for integer rectangles and within a tolerance for float shapes, and
// stream the actual value when a check fails. Table-driven tests take a fresh copy of the subject
// for each row, because calls such as Intersect, Union and Concat change the object in place. The
// tests share nothing but constants and helpers, so they can run in any order.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kPi = 3.14159265f;

::testing::AssertionResult SameRect(const QZ_IntRect& r, int left, int top, int right, int bottom) {
  // Arguments come in the integer rectangle's own order: left, top, right, bottom. NearRect below
  // takes left, right, bottom, top, so expected values cannot be moved between the two without
  // reordering.
  if (r.left == left && r.top == top && r.right == right && r.bottom == bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.left << ", " << r.top << ", " << r.right << ", "
                                       << r.bottom << ")";
}

::testing::AssertionResult NearRect(const QZ_RealRect& r, float left, float right, float bottom,
                                    float top) {
  // The comparisons are strict and any NaN difference compares false, so a NaN edge lands in the
  // failure branch instead of passing unnoticed.
  const float eps = 1e-4f;
  if (std::fabs(r.left - left) < eps && std::fabs(r.right - right) < eps &&
      std::fabs(r.bottom - bottom) < eps && std::fabs(r.top - top) < eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.left << ", " << r.right << ", " << r.bottom
                                       << ", " << r.top << ")";
}

::testing::AssertionResult NearTransform(const QZ_Transform& t, const QZ_Transform& u) {
  const float eps = 1e-4f;
  // The tolerance is absolute and applied to each coefficient separately, which suits the small
  // numbers used here. Large translations would need a wider one, since float spacing grows with
  // magnitude.
  if (std::fabs(t.a - u.a) < eps && std::fabs(t.b - u.b) < eps && std::fabs(t.c - u.c) < eps &&
      std::fabs(t.d - u.d) < eps && std::fabs(t.e - u.e) < eps && std::fabs(t.f - u.f) < eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << t.a << ", " << t.b << ", " << t.c << ", " << t.d
                                       << ", " << t.e << ", " << t.f << ")";
}

TEST(Rounding, ValuesRangesAndOverlaps) {
  // Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Values beyond int32
  // saturate at the nearer limit, and NaN becomes 0.
  EXPECT_EQ(QZ_RoundToInt(2.5f), 3);
  EXPECT_EQ(QZ_RoundToInt(-2.5f), -3);
  EXPECT_EQ(QZ_RoundToInt(-0.5f), -1);
  EXPECT_EQ(QZ_RoundToInt(3e9f), INT32_MAX);
  EXPECT_EQ(QZ_RoundToInt(-3e9f), INT32_MIN);
  EXPECT_EQ(QZ_RoundToInt(kNaN), 0);

  struct Range {
    float start, end;
    // The first six rows fit one rule: the length is rounded up, then placed at the floor of start
    // or one higher, whichever leaves the smaller total error. For 0.6 to 2.6 the length is 2;
    // starting at 0 misses by 0.6 + 0.6, starting at 1 by 0.4 + 0.4, so the result is 1 to 3. A
    // NaN start zeroes both ends, even though the other end is 1.
    int32_t s, e;
  } ranges[] = {
      {0.4f, 2.6f, 0, 3},  {0.6f, 2.6f, 1, 3},   {0.5f, 2.5f, 0, 2},  // tie to the floor
      {-1.5f, -0.2f, -2, 0}, {3, 3, 3, 3},        {2.9f, 3.0f, 2, 3},
      {kNaN, 1, 0, 0},
      {-1e10f, 1e10f, INT32_MIN, -1},  // start and length saturate, the end follows
  };
  for (const Range& r : ranges) {
    const QZ_RoundedRange got = QZ_RoundRange(r.start, r.end);
    EXPECT_EQ(got.start, r.s) << r.start << " " << r.end;
    EXPECT_EQ(got.end, r.e) << r.start << " " << r.end;
  }

  struct Overlap {
    float a0, a1, b0, b1;
    // Ranges that merely touch, such as 0 to 10 and 10 to 20, do not count as overlapping. This
    // differs from rectangle intersection, where touching edges leave a zero-width result.
    bool overlaps;
    float low, high;
  } overlaps[] = {
      {0, 10, 5, 15, true, 5, 10},   {5, 15, 0, 10, true, 5, 10}, {0, 10, 2, 3, true, 2, 3},
      {0, 10, 10, 20, false, 0, 0},  {10, 20, 0, 10, false, 0, 0}, {0, 1, 2, 3, false, 0, 0},
  };
  for (const Overlap& o : overlaps) {
    // The sentinel lies outside every range in the table, so a write to the output in a
    // non-overlapping case would show.
    float low = -99, high = -99;
    EXPECT_EQ(QZ_RangeOverlap(o.a0, o.a1, o.b0, o.b1, &low, &high), o.overlaps) << o.a0 << " " << o.b0;
    if (o.overlaps) {
      EXPECT_EQ(low, o.low);
      EXPECT_EQ(high, o.high);
    } else {
      EXPECT_EQ(low, -99) << "outputs untouched";
    }
  }
}

TEST(CheckedInt, SubtractionTracksOverflow) {
  struct Case {
    int32_t x, y;
    // The value wraps modulo 2^32 while state records the direction of the overflow. INT32_MIN -
    // INT32_MAX is -4294967295, which wraps to 1 and is flagged below range. By contrast -1 -
    // INT32_MAX is exactly INT32_MIN, so it fits and state stays 0.
    int32_t value, state;
  } cases[] = {
      {5, 3, 2, 0},
      {INT32_MAX, -1, INT32_MIN, QZ_CheckedInt::kAboveRange},
      {INT32_MIN, 1, INT32_MAX, QZ_CheckedInt::kBelowRange},
      {INT32_MIN, INT32_MAX, 1, QZ_CheckedInt::kBelowRange},
      {INT32_MAX, INT32_MIN, -1, QZ_CheckedInt::kAboveRange},
      {-1, INT32_MAX, INT32_MIN, 0},
      {0, INT32_MIN, INT32_MIN, QZ_CheckedInt::kAboveRange},
      {-5, -7, 2, 0},
  };
  for (const Case& c : cases) {
    QZ_CheckedInt x;
    // Just the value is assigned; the rows expecting state 0 therefore also depend on a new
    // QZ_CheckedInt starting with a clear state.
    x.value = c.x;
    QZ_CheckedInt y;
    y.value = c.y;
    const QZ_CheckedInt r = QZ_CheckedInt::Subtract(x, y);
    EXPECT_EQ(r.value, c.value) << c.x << " - " << c.y;
    EXPECT_EQ(r.state, c.state) << c.x << " - " << c.y;
  }
  // States are sticky and gather.
  QZ_CheckedInt v;
  v.value = INT32_MIN;
  // INT32_MIN - 1 wraps to INT32_MAX, which is why the value after the next step is INT32_MAX - 1.
  v.SubtractInt(1);
  EXPECT_EQ(v.state, QZ_CheckedInt::kBelowRange);
  v.SubtractInt(1);  // a valid step keeps the earlier state
  EXPECT_EQ(v.state, QZ_CheckedInt::kBelowRange);
  EXPECT_EQ(v.value, INT32_MAX - 1);
  // Assigning value directly leaves state alone, so the next overflow adds its flag to the one
  // already set. The two flags must be separate bits for the OR below to hold.
  v.value = INT32_MAX;
  v.SubtractInt(-1);
  EXPECT_EQ(v.state, QZ_CheckedInt::kBelowRange | QZ_CheckedInt::kAboveRange);
}

TEST(IntRect, NormalizeIntersectUnionAndValidity) {
  QZ_IntRect r{10, 20, 0, 5};
  r.Normalize();
  EXPECT_TRUE(SameRect(r, 0, 5, 10, 20));

  struct Case {
    QZ_IntRect a, b;
    // Touching rectangles keep their shared edge as a zero-width rectangle at x = 10, whereas a
    // gap of one collapses the intersection to all zeros. The union spans any gap between the two.
    QZ_IntRect intersection, unionRect;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{10, 10, 0, 0}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}},  // normalised first
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, {0, 0, 20, 10}},  // touching
      {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 0, 0, 0}, {0, 0, 10, 30}},
  };
  for (const Case& c : cases) {
    QZ_IntRect i = c.a;
    i.Intersect(c.b);
    EXPECT_TRUE(SameRect(i, c.intersection.left, c.intersection.top, c.intersection.right,
                         c.intersection.bottom));
    // A second copy is needed because Intersect has already overwritten the first one.
    QZ_IntRect u = c.a;
    u.Union(c.b);
    EXPECT_TRUE(SameRect(u, c.unionRect.left, c.unionRect.top, c.unionRect.right,
                         c.unionRect.bottom));
  }

  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_TRUE((QZ_IntRect{0, 0, 10, 10}.IsValid()));
  EXPECT_TRUE((QZ_IntRect{10, 10, 0, 0}.IsValid()));
  // Validity means that width and height fit in int32, not that the edges are ordered. Here 1 -
  // INT32_MIN is 2^31 + 1, which is too large; with right at -1 the width is exactly INT32_MAX and
  // passes.
  EXPECT_FALSE((QZ_IntRect{INT32_MIN, 0, 1, 0}.IsValid()));
  EXPECT_FALSE((QZ_IntRect{0, -2, 0, INT32_MAX}.IsValid()));
  EXPECT_TRUE((QZ_IntRect{INT32_MIN, 0, -1, 0}.IsValid()));
}

TEST(RealRect, ConversionContainmentAndIntersection) {
  const QZ_RealRect fromInt(QZ_IntRect{1, 2, 3, 4});
  EXPECT_TRUE(NearRect(fromInt, 1, 3, 2, 4));  // bottom = integer top
  EXPECT_TRUE(NearRect(QZ_RealRect(), 0, 0, 0, 0));

  const QZ_RealRect box(0, 10, 0, 10);
  EXPECT_TRUE(box.Contains(QZ_RealRect(0, 10, 0, 10)));
  EXPECT_TRUE(box.Contains(QZ_RealRect(8, 2, 9, 1)));  // normalised copies
  EXPECT_FALSE(box.Contains(QZ_RealRect(-0.1f, 5, 0, 5)));
  // The edges are inclusive: (10, 0) is a corner of the box and counts as inside.
  EXPECT_TRUE(box.ContainsPoint(10, 0));
  EXPECT_FALSE(box.ContainsPoint(10.01f, 5));
  EXPECT_TRUE(QZ_RealRect(10, 0, 10, 0).ContainsPoint(5, 5));

  struct Case {
    QZ_RealRect other;
    QZ_RealRect expected;
  } cases[] = {
      {{10, 20, 0, 10}, {10, 10, 0, 10}},  // touching: zero width
      {{11, 20, 0, 10}, {0, 0, 0, 0}},
      {{5, 15, -5, 5}, {5, 10, 0, 5}},
      {{15, 5, 5, -5}, {5, 10, 0, 5}},
      {{0, 10, 10, 20}, {0, 10, 10, 10}},  // touching: zero height
  };
  for (const Case& c : cases) {
    QZ_RealRect r = box;
    r.Intersect(c.other);
    EXPECT_TRUE(NearRect(r, c.expected.left, c.expected.right, c.expected.bottom, c.expected.top));
  }
  QZ_RealRect u = box;
  // The argument is flipped on both axes and reads as x 15 to 20, y -3 to -1, so the union takes
  // its right edge from 20 and its bottom from -3.
  u.Union(QZ_RealRect(20, 15, -1, -3));
  EXPECT_TRUE(NearRect(u, 0, 20, -3, 10));

  QZ_RealRect grow(0, 1, 0, 1);
  grow.IncludePoint(-2, 5);
  grow.IncludePoint(3, -1);
  EXPECT_TRUE(NearRect(grow, -2, 3, -1, 5));

  const QZ_RealPoint points[] = {{3, -1}, {-2, 4}, {1, 7}};
  // The old contents must be discarded rather than extended: had the 9s taken part, right would
  // come out as 9 instead of 3. A count of zero resets the rectangle to zeros.
  QZ_RealRect bounds(9, 9, 9, 9);
  bounds.BoundsOfPoints(points, 3);
  EXPECT_TRUE(NearRect(bounds, -2, 3, -1, 7));
  bounds.BoundsOfPoints(points, 0);
  EXPECT_TRUE(NearRect(bounds, 0, 0, 0, 0));
}

// A zero width or height gives 0, so in the pairwise check below two pieces sharing just an edge
// count as not overlapping.
double Area(const QZ_RealRect& r) { return (r.right - r.left) * (r.top - r.bottom); }

TEST(RealRect, SubtractProducesTheStripsInOrder) {
  // B inside A: four pieces, no overlap, covering A outside B.
  QZ_RealRect a(0, 10, 0, 10);
  QZ_RealRect pieces[4];
  // The left strip takes A's full height, the strip above B runs on to A's right edge, the right
  // strip stops at B's top, and the last fills the space under B. Their areas are 30 + 21 + 28 + 6
  // = 85. ASSERT is used because a wrong count would leave array entries that the following checks
  // must not read as results.
  ASSERT_EQ(a.Subtract(QZ_RealRect(3, 6, 2, 7), pieces), 4);
  EXPECT_TRUE(NearRect(pieces[0], 0, 3, 0, 10));
  EXPECT_TRUE(NearRect(pieces[1], 3, 10, 7, 10));
  EXPECT_TRUE(NearRect(pieces[2], 6, 10, 0, 7));
  EXPECT_TRUE(NearRect(pieces[3], 3, 6, 0, 2));
  double area = 0;
  for (const QZ_RealRect& p : pieces) area += Area(p);
  EXPECT_DOUBLE_EQ(area, 100 - 15);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      QZ_RealRect overlap = pieces[i];
      overlap.Intersect(pieces[j]);
      EXPECT_EQ(Area(overlap), 0) << i << " " << j;
    }

  // Entirely to the right, same bottom and top: one piece, A itself.
  QZ_RealRect b(0, 10, 0, 10);
  ASSERT_EQ(b.Subtract(QZ_RealRect(20, 30, 0, 10), pieces), 1);
  EXPECT_TRUE(NearRect(pieces[0], 0, 10, 0, 10));
  // Starting higher than A's bottom too: a second, all-zero piece.
  ASSERT_EQ(b.Subtract(QZ_RealRect(20, 30, 2, 10), pieces), 2);
  EXPECT_TRUE(NearRect(pieces[0], 0, 10, 0, 10));
  EXPECT_TRUE(NearRect(pieces[1], 0, 0, 0, 0));
  // A rectangle covering A leaves nothing.
  EXPECT_EQ(b.Subtract(QZ_RealRect(-1, 11, -1, 11), pieces), 0);
  // A itself is normalised in place.
  QZ_RealRect flipped(10, 0, 10, 0);
  flipped.Subtract(QZ_RealRect(-1, 11, -1, 11), pieces);
  EXPECT_TRUE(NearRect(flipped, 0, 10, 0, 10));
}

TEST(RealRect, AdjacencyIsTheSameWhicheverComesFirst) {
  struct Case {
    QZ_RealRect a, b;
    // Both limits are inclusive: a gap of exactly 3 passes with gap 3 and fails with 2.9. The
    // align limit covers the difference in side length as well as the distance between centres.
    // Containment skips it: the last true row passes with align 0 although the heights are 10 and
    // 1.
    float align, gap;
    // Mode 0 looks for side-by-side neighbours and compares heights and vertical centres; mode 1
    // looks for stacked ones and compares widths and horizontal centres.
    int mode;
    bool adjacent;
  } cases[] = {
      {{0, 10, 0, 5}, {13, 20, 0, 5}, 0, 3, 0, true},
      {{0, 10, 0, 5}, {13, 20, 0, 5}, 0, 2.9f, 0, false},
      {{0, 10, 0, 5}, {10, 20, 0, 5}, 0, 0, 0, true},      // touching
      {{0, 10, 0, 5}, {5, 20, 0, 5}, 0, 0, 0, true},       // overlapping
      {{0, 10, 0, 5}, {13, 20, 1, 6}, 0.5f, 3, 0, false},  // centres 1 apart
      {{0, 10, 0, 5}, {13, 20, 1, 6}, 1, 3, 0, true},
      {{0, 10, 0, 5}, {13, 20, 0, 8}, 1, 3, 0, false},     // lengths 3 apart, centres 1.5
      {{0, 10, 0, 5}, {13, 20, 0, 5}, 0, 3, 1, false},     // mode 1: widths differ
      {{0, 10, 0, 5}, {0, 10, 8, 12}, 0, 3, 1, true},      // vertical gap 3
      {{0, 10, 0, 5}, {0, 10, 8, 12}, 0, 2, 1, false},
      {{0, 10, 0, 10}, {2, 3, 2, 3}, 0, 0, 0, true},       // containment
      {{0, 10, 0, 5}, {13, 20, 0, 5}, 0, 3, 2, false},     // bad mode
      {{0, 10, 0, 5}, {13, 20, 0, 5}, -1, 3, 0, false},    // negative tolerance
      {{10, 0, 0, 5}, {13, 20, 0, 5}, 0, 3, 0, false},     // left >= right as stored
      {{0, 10, 5, 5}, {13, 20, 0, 5}, 0, 3, 0, false},     // zero height
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IsAdjacent(c.b, c.align, c.gap, c.mode), c.adjacent)
        << c.a.left << " " << c.b.left << " mode " << c.mode << " gap " << c.gap;
    EXPECT_EQ(c.b.IsAdjacent(c.a, c.align, c.gap, c.mode), c.adjacent)
        << "swapped: " << c.a.left << " " << c.b.left << " mode " << c.mode << " gap " << c.gap;
  }
}

TEST(RealRect, ConversionsToIntegerRectangles) {
  const QZ_RealRect r(-0.5f, 10.2f, 0.7f, 9.9f);
  EXPECT_TRUE(SameRect(r.ToOuterIntRect(), -1, 0, 11, 10));
  // Inner rounding goes the other way from outer: left and bottom up, right and top down. So -0.5
  // to 10.2 becomes 0 to 10, and 0.7 to 9.9 becomes 1 to 9.
  EXPECT_TRUE(SameRect(r.ToInnerIntRect(), 0, 1, 10, 9));
  // Each axis is rounded as a pair, as in QZ_RoundRange, not edge by edge. The next check reuses
  // two rows of that table: 0.4 to 2.6 gives 0 to 3, and 0.6 to 2.6 gives 1 to 3.
  EXPECT_TRUE(SameRect(r.ToClosestIntRect(), -1, 0, 10, 10));
  EXPECT_TRUE(SameRect(QZ_RealRect(0.4f, 2.6f, 0.6f, 2.6f).ToClosestIntRect(), 0, 1, 3, 3));
  // Flipped edges are rounded as stored (left down, right up), then normalised.
  EXPECT_TRUE(SameRect(QZ_RealRect(10.2f, -0.5f, 9.9f, 0.7f).ToOuterIntRect(), 0, 1, 10, 9));
  // Saturation and values that are not a number.
  EXPECT_TRUE(SameRect(QZ_RealRect(-3e9f, 3e9f, -1e30f, 1e30f).ToOuterIntRect(), INT32_MIN,
                       INT32_MIN, INT32_MAX, INT32_MAX));
  EXPECT_TRUE(SameRect(QZ_RealRect(-3e9f, 3e9f, -1e30f, 1e30f).ToInnerIntRect(), INT32_MIN,
                       INT32_MIN, INT32_MAX, INT32_MAX));
  // A NaN edge turns into 0 by itself and the valid edge of 5 survives, unlike QZ_RoundRange,
  // which zeroes the pair.
  EXPECT_TRUE(SameRect(QZ_RealRect(kNaN, 5, kNaN, 5).ToOuterIntRect(), 0, 0, 5, 5));
  EXPECT_TRUE(SameRect(QZ_RealRect(kNaN, 5, kNaN, 5).ToInnerIntRect(), 0, 0, 5, 5));
  EXPECT_TRUE(SameRect(QZ_RealRect(kNaN, kNaN, kNaN, kNaN).ToClosestIntRect(), 0, 0, 0, 0));
}

TEST(Transform, CompositionInBothOrders) {
  const QZ_Transform t(2, 0, 0, 3, 5, 5);
  // A point maps to x' = a x + c y + e and y' = b x + d y + f. With p = (7, -4), t then u gives
  // (19, -7) and then (8, 21); u then t gives (5, 9) and then (15, 32), so a swapped order cannot
  // pass.
  const QZ_Transform u(0, 1, -1, 0, 1, 2);  // a quarter turn, then (1, 2)
  const QZ_RealPoint p{7, -4};
  // Append: t first, then u.
  QZ_Transform appended = t;
  appended.Concat(u, false);
  const QZ_RealPoint tp = t.TransformPoint(p);
  const QZ_RealPoint expectAppend = u.TransformPoint(tp);
  EXPECT_FLOAT_EQ(appended.TransformPoint(p).x, expectAppend.x);
  EXPECT_FLOAT_EQ(appended.TransformPoint(p).y, expectAppend.y);
  // Prepend: u first, then t.
  QZ_Transform prepended = t;
  prepended.Concat(u, true);
  const QZ_RealPoint expectPrepend = t.TransformPoint(u.TransformPoint(p));
  EXPECT_FLOAT_EQ(prepended.TransformPoint(p).x, expectPrepend.x);
  EXPECT_FLOAT_EQ(prepended.TransformPoint(p).y, expectPrepend.y);
  // The formula itself.
  EXPECT_TRUE(NearTransform(appended, QZ_Transform(0, 2, -3, 0, -5 + 1, 5 + 2)));
  // With itself.
  QZ_Transform twice = t;
  // The argument is the object being changed. Concat must read its coefficients before overwriting
  // them, or later terms would use half-updated values. The expected offsets are 5 * 2 + 5 = 15
  // and 5 * 3 + 5 = 20.
  twice.Concat(twice, false);
  EXPECT_TRUE(NearTransform(twice, QZ_Transform(4, 0, 0, 9, 15, 20)));
  QZ_Transform values = t;
  values.ConcatValues(0, 1, -1, 0, 1, 2, true);
  EXPECT_TRUE(NearTransform(values, prepended));
}

TEST(Transform, TranslateScaleRotateAndShearMatchTheirComposition) {
  // No coefficient is zero, so a term dropped or misplaced by one of the shortcut methods changes
  // the result.
  const QZ_Transform base(1, 0.5f, -0.25f, 2, 3, -4);
  struct Step {
    const char* what;
    void (*apply)(QZ_Transform&, bool);
    // The same operation written as a plain matrix. Rotation is (cos, sin, -sin, cos), and shear
    // puts the tangent of its first angle in b, so an angle of pi / 4 gives 1.
    QZ_Transform equivalent;
  } steps[] = {
      {"translate", [](QZ_Transform& t, bool p) { t.Translate(2, -3, p); }, {1, 0, 0, 1, 2, -3}},
      {"scale", [](QZ_Transform& t, bool p) { t.Scale(2, 3, p); }, {2, 0, 0, 3, 0, 0}},
      {"rotate", [](QZ_Transform& t, bool p) { t.Rotate(kPi / 2, p); }, {0, 1, -1, 0, 0, 0}},
      {"shear", [](QZ_Transform& t, bool p) { t.Shear(kPi / 4, 0, p); }, {1, 1, 0, 1, 0, 0}},
  };
  for (const Step& s : steps) {
    for (bool prepend : {false, true}) {
      QZ_Transform direct = base;
      s.apply(direct, prepend);
      QZ_Transform composed = base;
      composed.Concat(s.equivalent, prepend);
      EXPECT_TRUE(NearTransform(direct, composed)) << s.what << " prepend " << prepend;
    }
  }
  QZ_Transform scaled(1, 0, 0, 1, 5, 5);
  // An appended scale also multiplies the existing offset, 5 becoming 10 and 15. A prepended one
  // acts before the shift and leaves it at 5.
  scaled.Scale(2, 3, false);
  EXPECT_TRUE(NearTransform(scaled, QZ_Transform(2, 0, 0, 3, 10, 15)));
  QZ_Transform scaledFirst(1, 0, 0, 1, 5, 5);
  scaledFirst.Scale(2, 3, true);
  EXPECT_TRUE(NearTransform(scaledFirst, QZ_Transform(2, 0, 0, 3, 5, 5)));
}

TEST(Transform, RotateAtTurnsAboutThePointInBothForms) {
  // Append: this (a shift by (5, 0)) first, then a quarter turn about (1, 1).
  QZ_Transform after(1, 0, 0, 1, 5, 0);
  after.RotateAt(kPi / 2, 1, 1, false);
  QZ_RealPoint q = after.TransformPoint(-4, 1);  // shifted onto (1, 1), the fixed point
  EXPECT_NEAR(q.x, 1, 1e-5);
  EXPECT_NEAR(q.y, 1, 1e-5);
  q = after.TransformPoint(-3, 1);  // shifted onto (2, 1), turned to (1, 2)
  EXPECT_NEAR(q.x, 1, 1e-5);
  EXPECT_NEAR(q.y, 2, 1e-5);
  // Prepend: the turn about (1, 1) first, then the shift.
  QZ_Transform before(1, 0, 0, 1, 5, 0);
  before.RotateAt(kPi / 2, 1, 1, true);
  // The centre stays put under the turn and is then shifted by 5 to (6, 1). The point (2, 1) first
  // turns to (1, 2) and ends at (6, 2).
  q = before.TransformPoint(1, 1);
  EXPECT_NEAR(q.x, 6, 1e-5);
  EXPECT_NEAR(q.y, 1, 1e-5);
  q = before.TransformPoint(2, 1);
  EXPECT_NEAR(q.x, 6, 1e-5);
  EXPECT_NEAR(q.y, 2, 1e-5);
}

TEST(Transform, InversionAndTheSingularityRule) {
  const QZ_Transform t(2, 1, -1, 3, 4, -5);
  QZ_Transform inverse;
  inverse.SetInverseOf(t);
  QZ_Transform round = t;
  round.Concat(inverse, false);
  EXPECT_TRUE(NearTransform(round, QZ_Transform()));
  QZ_Transform self = t;
  // Source and destination are the same object, so the inverse has to be computed from the old
  // coefficients before they are replaced.
  self.SetInverseOf(self);
  EXPECT_TRUE(NearTransform(self, inverse));

  struct Case {
    QZ_Transform source;
    // The cut-off on the absolute determinant lies between 0.00009 and 0.00011, so small but
    // regular scales can be refused. A NaN determinant is refused as well.
    bool invertible;
  } cases[] = {
      {{2, 4, 1, 2, 0, 0}, false},            // a d = b c
      {{0.009f, 0, 0, 0.01f, 0, 0}, false},   // |det| 0.00009
      {{0.011f, 0, 0, 0.01f, 0, 0}, true},    // |det| 0.00011
      {{kNaN, 0, 0, 1, 0, 0}, false},
      {{0, 1, -1, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.source.IsInvertible(), c.invertible) << c.source.a;
    // A recognisable starting value shows that a refused inversion leaves the target unchanged
    // instead of resetting it.
    QZ_Transform target(1, 2, 3, 4, 5, 6);
    target.SetInverseOf(c.source);
    if (!c.invertible) EXPECT_TRUE(NearTransform(target, QZ_Transform(1, 2, 3, 4, 5, 6)));
    if (c.invertible) {
      QZ_Transform back = c.source;
      // Prepending applies the inverse first and the source second. The round trip at the top of
      // the test runs in the opposite order, so both sides of the inverse are covered.
      back.Concat(target, true);
      EXPECT_TRUE(NearTransform(back, QZ_Transform())) << c.source.a;
    }
    // ConcatInverse of a singular transform composes the identity.
    QZ_Transform concat(1, 2, 3, 4, 5, 6);
    concat.ConcatInverse(c.source, false);
    if (!c.invertible) EXPECT_TRUE(NearTransform(concat, QZ_Transform(1, 2, 3, 4, 5, 6)));
  }
  QZ_Transform undone = t;
  undone.ConcatInverse(t, false);
  EXPECT_TRUE(NearTransform(undone, QZ_Transform()));
  EXPECT_FLOAT_EQ(t.AbsDeterminant(), 7);
  EXPECT_FLOAT_EQ(QZ_Transform(1, 2, 3, 4, 0, 0).AbsDeterminant(), 2);
}

TEST(Transform, ScalesAndClassification) {
  EXPECT_FLOAT_EQ(QZ_Transform(-3, 0, 0, 2, 0, 0).XScale(), 3);
  EXPECT_FLOAT_EQ(QZ_Transform(0, -4, 0, 2, 0, 0).XScale(), 4);
  // XScale is the length of (a, b), here 3-4-5, and YScale the length of (c, d), so the sign of a
  // flip is lost.
  EXPECT_FLOAT_EQ(QZ_Transform(3, 4, 0, 2, 0, 0).XScale(), 5);
  EXPECT_FLOAT_EQ(QZ_Transform(1, 0, 0, -2, 0, 0).YScale(), 2);
  EXPECT_FLOAT_EQ(QZ_Transform(1, 0, -6, 0, 0, 0).YScale(), 6);
  EXPECT_FLOAT_EQ(QZ_Transform(1, 0, 6, 8, 0, 0).YScale(), 10);
  EXPECT_TRUE(QZ_Transform(0, 1, -1, 0, 0, 0).IsRotated90());
  EXPECT_FALSE(QZ_Transform(0.01f, 1, -1, 0, 0, 0).IsRotated90());
  EXPECT_TRUE(QZ_Transform(2, 0, 0, 3, 0, 0).IsAxisScale());
  EXPECT_FALSE(QZ_Transform(2, 0.01f, 0, 3, 0, 0).IsAxisScale());

  QZ_Transform match;
  // The destination comes first and the source second. The scales are 20 / 10 = 2 and 20 / 5 = 4,
  // and the offsets carry the source corner onto (10, 5).
  match.MatchRect(QZ_RealRect(10, 30, 5, 25), QZ_RealRect(0, 10, 0, 5));
  EXPECT_TRUE(NearTransform(match, QZ_Transform(2, 0, 0, 4, 10, 5)));
  // A source width of 0.0005 or a height of 0 is too thin to divide by, so the scale falls back to
  // 1 and just the corner is matched: 10 - 3 = 7 and 5 - 1 = 4.
  match.MatchRect(QZ_RealRect(10, 30, 5, 25), QZ_RealRect(3, 3.0005f, 1, 1));
  EXPECT_TRUE(NearTransform(match, QZ_Transform(1, 0, 0, 1, 7, 4)));
}

TEST(Transform, AppliesToEveryShape) {
  const QZ_Transform t(2, 0, 0, -1, 10, 20);  // y flips
  const QZ_RealPoint p = t.TransformPoint(1.5f, 2);
  EXPECT_FLOAT_EQ(p.x, 13);
  EXPECT_FLOAT_EQ(p.y, 18);
  const QZ_IntPoint ip = QZ_Transform(1.5f, 0, 0, 1.5f, 0, 0).TransformPoint(QZ_IntPoint{1, -1});
  EXPECT_EQ(ip.x, 2);   // 1.5 rounds away from zero
  EXPECT_EQ(ip.y, -2);
  QZ_IntPoint ipoints[] = {{1, 1}, {2, 3}};
  t.TransformPoints(ipoints, 2);
  EXPECT_EQ(ipoints[1].x, 14);
  EXPECT_EQ(ipoints[1].y, 17);
  QZ_RealPoint rpoints[] = {{0, 0}};
  t.TransformPoints(rpoints, 1);
  EXPECT_FLOAT_EQ(rpoints[0].x, 10);
  // Vectors ignore the translation, so (1, 1) gives (2, -1) and not (12, 19).
  const QZ_RealPoint v = t.TransformVector(1, 1);
  EXPECT_FLOAT_EQ(v.x, 2);
  EXPECT_FLOAT_EQ(v.y, -1);

  const QZ_Transform turn(0, 1, -1, 0, 0, 0);
  EXPECT_FLOAT_EQ(t.TransformXDistance(3.0f), 6);
  // Distances use the magnitude of the scale: d is -1, yet the result is positive.
  EXPECT_FLOAT_EQ(t.TransformYDistance(3.0f), 3);
  EXPECT_EQ(QZ_Transform(1.25f, 0, 0, 1, 0, 0).TransformXDistance(2), 3);  // 2.5 rounds up
  EXPECT_FLOAT_EQ(t.TransformDistance(2.0f), 3);                         // (2 + 1) * 2 / 2
  EXPECT_FLOAT_EQ(turn.TransformDistance(3.0f, 4.0f), 5);
  EXPECT_EQ(t.TransformDistance(3, 4), 7);  // (6, -4): 7.21

  EXPECT_TRUE(NearRect(t.TransformRect(QZ_RealRect(0, 1, 0, 2)), 10, 12, 18, 20));
  // Integer rectangle: the result's top is the larger y, not normalised.
  const QZ_IntRect ir = t.TransformRect(QZ_IntRect{0, 0, 1, 2});
  EXPECT_TRUE(SameRect(ir, 10, 20, 12, 18));

  // The box spans x 1 to 4 and y 2 to 6. The turn maps x to -y and y to x, giving x -6 to -2 and y
  // 1 to 4, so width and height change places.
  const QZ_RealBox rb = turn.TransformBox(QZ_RealBox{1, 2, 3, 4});
  EXPECT_FLOAT_EQ(rb.x, -6);
  EXPECT_FLOAT_EQ(rb.y, 1);
  EXPECT_FLOAT_EQ(rb.width, 4);
  EXPECT_FLOAT_EQ(rb.height, 3);
  const QZ_IntBox ib = turn.TransformBox(QZ_IntBox{1, 2, 3, 4});
  EXPECT_EQ(ib.x, -6);
  EXPECT_EQ(ib.y, 1);
  EXPECT_EQ(ib.width, 4);
  EXPECT_EQ(ib.height, 3);
  // x + width past the int32 range is summed wide, then saturated on the way back.
  const QZ_IntBox wide = QZ_Transform().TransformBox(QZ_IntBox{INT32_MAX - 10, 0, 100, 1});
  // Both edges, 2^31 - 11 and 2^31 + 89, round to 2^31 as floats, so the expected width is 0. The
  // LL suffix keeps the sum from overflowing int.
  EXPECT_EQ(wide.width, QZ_RoundToInt(static_cast<float>(INT32_MAX - 10 + 100LL) -
                                      static_cast<float>(INT32_MAX - 10)));
  EXPECT_EQ(wide.x, INT32_MAX);  // 2^31 - 11 is 2^31 as a float

  const QZ_RealRadiusRect rr = t.TransformRadiusRect(QZ_RealRadiusRect{0, 0, 1, 1, 2, 2});
  EXPECT_FLOAT_EQ(rr.radiusX, 4);
  EXPECT_FLOAT_EQ(rr.radiusY, 2);
  EXPECT_FLOAT_EQ(rr.y, 19);
  const QZ_IntRadiusRect irr = t.TransformRadiusRect(QZ_IntRadiusRect{0, 0, 1, 1, 2, 3});
  EXPECT_EQ(irr.radiusX, 4);
  EXPECT_EQ(irr.radiusY, 3);
  EXPECT_EQ(irr.width, 2);

  // The origin is transformed as a point and the two edges as vectors. Adding the offset to an
  // edge would make edge2Y 19 instead of -1.
  const QZ_RealParallelogram rp = t.TransformParallelogram(QZ_RealParallelogram{1, 1, 1, 0, 0, 1});
  EXPECT_FLOAT_EQ(rp.originX, 12);
  EXPECT_FLOAT_EQ(rp.originY, 19);
  EXPECT_FLOAT_EQ(rp.edge1X, 2);
  EXPECT_FLOAT_EQ(rp.edge2Y, -1);
  const QZ_IntParallelogram ipg = t.TransformParallelogram(QZ_IntParallelogram{1, 1, 1, 0, 0, 1});
  EXPECT_EQ(ipg.originX, 12);
  EXPECT_EQ(ipg.edge2Y, -1);

  const QZ_Transform g(1, 2, 3, 4, 5, 6);
  const QZ_RealParallelogram unit = g.UnitParallelogram();
  EXPECT_FLOAT_EQ(unit.originX, 5);
  EXPECT_FLOAT_EQ(unit.originY, 6);
  EXPECT_FLOAT_EQ(unit.edge1X, 1);
  EXPECT_FLOAT_EQ(unit.edge1Y, 2);
  EXPECT_FLOAT_EQ(unit.edge2X, 3);
  EXPECT_FLOAT_EQ(unit.edge2Y, 4);
  // The unit square's corners land on (5, 6), (6, 8), (8, 10) and (9, 12), and the rectangle is
  // their bounding box.
  EXPECT_TRUE(NearRect(g.UnitRect(), 5, 9, 6, 12));
  const QZ_RealBox ub = g.UnitBox();
  EXPECT_FLOAT_EQ(ub.x, 5);
  EXPECT_FLOAT_EQ(ub.width, 4);
  EXPECT_FLOAT_EQ(ub.height, 6);
}

TEST(Matrix3, InverseMultiplyAndVectors) {
  const QZ_Matrix3 m{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
  const QZ_Matrix3 inverse = m.Inverse();
  const QZ_Matrix3 product = m.Multiply(inverse);
  // Indices 0, 4 and 8 are the diagonal, the ones divisible by 4. Multiplying in both orders
  // checks the inverse from each side.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product.m[i], i % 4 == 0 ? 1 : 0, 1e-5) << i;
  const QZ_Matrix3 other = inverse.Multiply(m);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(other.m[i], i % 4 == 0 ? 1 : 0, 1e-5) << i;

  // The second row is twice the first, so the determinant is 0 and the inverse comes back as all
  // zeros. A caller has to recognise that result, as no failure is signalled separately.
  const QZ_Matrix3 singular{{1, 2, 3, 2, 4, 6, 0, 1, 1}};
  const QZ_Matrix3 zero = singular.Inverse();
  for (float x : zero.m) EXPECT_EQ(x, 0);
  const QZ_Matrix3 tiny{{1e-3f, 0, 0, 0, 1e-3f, 0, 0, 0, 1e-3f}};  // det 1e-9
  for (float x : tiny.Inverse().m) EXPECT_EQ(x, 0);

  const QZ_Matrix3 a{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const QZ_Matrix3 b{{9, 8, 7, 6, 5, 4, 3, 2, 1}};
  // Rows of a meet columns of b: the first entry is 1 * 9 + 2 * 6 + 3 * 3 = 30. The reverse
  // product would start with 90.
  const float expected[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
  const QZ_Matrix3 ab = a.Multiply(b);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(ab.m[i], expected[i]) << i;
  // The vector is a column on the right: the first row gives 1 - 3 = -2. Treating it as a row on
  // the left would give 1 - 7 = -6.
  const QZ_Vector3 v = a.TransformVector3(QZ_Vector3{1, 0, -1});
  EXPECT_FLOAT_EQ(v.x, -2);
  EXPECT_FLOAT_EQ(v.y, -2);
  EXPECT_FLOAT_EQ(v.z, -2);
}

}  // namespace
