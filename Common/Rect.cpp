/*
 * Does the geometry of rectangles whose two corners may be stored in either order. Operations that
 * need the low and high ends work on normalised copies or take min and max as they go, while
 * Normalize, Inflate, SnapToIntegers and IsNear write the ordered corners back. The conversion to
 * pixels passes through RoundToEven and ClampToInt32, so that extreme coordinates still give
 * defined integers.
 */
#include "Common/Rect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Common/ApproxEqual.h"

namespace kyv {
namespace PDF {

namespace {

// Nearest integer with ties to even, kept inside the 32-bit range: a huge or
// NaN coordinate from a damaged file must not make the conversion undefined.
Int64 RoundToEven(double t) {
  // Ties go to even under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(t);
  // Only NaN differs from itself.
  if (!(r == r)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62, far beyond any use
  // Must come before the cast, which is undefined for a double outside the Int64 range; infinities
  // end here too.
  if (r > kLimit) return Int64(1) << 62;
  if (r < -kLimit) return -(Int64(1) << 62);
  return static_cast<Int64>(r);
}

Int32 ClampToInt32(Int64 value) {
  if (value > std::numeric_limits<Int32>::max()) return std::numeric_limits<Int32>::max();
  if (value < std::numeric_limits<Int32>::min()) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(value);
}

Rect Normalized(const Rect& r) {
  Rect copy = r;
  copy.Normalize();
  return copy;
}

}  // namespace

double Rect::Width() const {
  return std::fabs(x2 - x1);
}

double Rect::Height() const {
  return std::fabs(y2 - y1);
}

void Rect::Normalize() {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

void Rect::Inflate(double dx, double dy) {
  double lx = std::min(x1, x2), hx = std::max(x1, x2);
  double ly = std::min(y1, y2), hy = std::max(y1, y2);
  x1 = lx - dx;
  x2 = hx + dx;
  y1 = ly - dy;
  y2 = hy + dy;
}

bool Rect::IntersectRect(const Rect& r1, const Rect& r2) {
  Rect a = Normalized(r1);
  Rect b = Normalized(r2);
  // Touching edges still pass this test and are sorted out below; the spans 0 to 2 and 1 to 3 pass
  // and leave 1 to 2.
  bool overlap = !(b.x1 > a.x2 || a.x1 > b.x2 || b.y1 > a.y2 || a.y1 > b.y2);
  if (overlap) {
    x1 = std::max(a.x1, b.x1);
    x2 = std::min(a.x2, b.x2);
    y1 = std::max(a.y1, b.y1);
    y2 = std::min(a.y2, b.y2);
    // Rectangles that only share an edge have no area in common.
    overlap = !(x1 == x2 || y1 == y2);
  }
  // Also wipes the coordinates already written for a pair that only touches.
  if (!overlap) Set(0, 0, 0, 0);
  return overlap;
}

// A zero rectangle is not treated as empty but as a point at the origin: (0, 0, 0, 0) joined with
// (5, 5, 9, 9) gives (0, 0, 9, 9).
void Rect::Union(const Rect& r) {
  x1 = std::min(x1, r.x1);
  y1 = std::min(y1, r.y1);
  x2 = std::max(x2, r.x2);
  y2 = std::max(y2, r.y2);
}

bool Rect::Contains(const Rect& r) const {
  Rect outer = Normalized(*this);
  Rect inner = Normalized(r);
  return inner.x1 >= outer.x1 && inner.x2 <= outer.x2 && inner.y1 >= outer.y1 &&
         inner.y2 <= outer.y2;
}

bool Rect::Contains(double x, double y) const {
  return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) &&
         y <= std::max(y1, y2);
}

namespace {

// One axis of IncludePoint. An inverted axis (first > second) stays inverted:
// the end that the point passes moves.
void IncludeOnAxis(double& first, double& second, double value) {
  // For the inverted axis (5, 1), the value 7 moves first to 7, the value 0 moves second to 0, and
  // 3 changes nothing.
  if (first <= second) {
    if (value > second)
      second = value;
    else if (value < first)
      first = value;
  } else {
    if (value < second)
      second = value;
    else if (value > first)
      first = value;
  }
}

}  // namespace

void Rect::IncludePoint(double x, double y) {
  IncludeOnAxis(x1, x2, x);
  IncludeOnAxis(y1, y2, y);
}

void Rect::MoveTo(const Point& p) {
  // The signed extents are taken before x1 and y1 are overwritten; a width of -3 moved to x = 10
  // gives x2 = 7.
  double width = x2 - x1;
  double height = y2 - y1;
  x1 = p.x;
  x2 = p.x + width;
  y1 = p.y;
  y2 = p.y + height;
}

void Rect::TransformCorners(const Common::Matrix2D& m) {
  m.TransformPoint(x1, y1);
  m.TransformPoint(x2, y2);
}

Rect Rect::GetTransformedBBox(const Common::Matrix2D& m) const {
  if (m.IsIdentity()) return *this;
  // Under rotation or skew any corner may become an extreme. A unit square turned by 45 degrees
  // has a box about 1.414 wide and high, which the two stored corners alone would span in one
  // direction only.
  Point corners[4] = {m.TransformedPoint(Point(x1, y1)), m.TransformedPoint(Point(x1, y2)),
                      m.TransformedPoint(Point(x2, y1)), m.TransformedPoint(Point(x2, y2))};
  // Starting from a mapped corner keeps the origin out of the box. The box has no attached array,
  // unlike the copy returned for the identity.
  Rect box(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
  for (int i = 1; i < 4; ++i) {
    box.x1 = std::min(box.x1, corners[i].x);
    box.y1 = std::min(box.y1, corners[i].y);
    box.x2 = std::max(box.x2, corners[i].x);
    box.y2 = std::max(box.y2, corners[i].y);
  }
  return box;
}

void Rect::SnapToIntegers() {
  // The order must be settled first because the low and high corners round differently: 1.2 to 3.4
  // becomes 1 to 4, and -3.4 to -1.2 becomes -3 to -2.
  Normalize();
  x1 = x1 >= 0 ? std::floor(x1) : std::ceil(x1);
  y1 = y1 >= 0 ? std::floor(y1) : std::ceil(y1);
  x2 = x2 >= 0 ? std::ceil(x2) : std::floor(x2);
  y2 = y2 >= 0 ? std::ceil(y2) : std::floor(y2);
}

Common::SimpleIntRect Rect::GetIntRect() const {
  double lx = std::min(x1, x2), hx = std::max(x1, x2);
  double ly = std::min(y1, y2), hy = std::max(y1, y2);
  // The left edge is R(2*lx - 1) / 2, truncated: ⌊lx - 0.25⌋ for lx >= 0.25.
  Int64 x = RoundToEven(2 * lx - 1) / 2;
  // For ly = 3.2, R(5.4) is 5 and the division gives 2; for ly = 3.3, R(5.6) is 6 and gives 3.
  Int64 y = RoundToEven(2 * ly - 1) / 2;
  Common::SimpleIntRect result;
  result.x = ClampToInt32(x);
  result.y = ClampToInt32(y);
  // The span 1 to 3 gives x = 0 and a width of R(3.5) - 0 = 4. The subtraction uses the clamped x,
  // so the width fits the stored edge, and it cannot overflow because R stays within 2^62.
  result.width = ClampToInt32(RoundToEven(hx + 0.5) - result.x);
  result.height = ClampToInt32(RoundToEven(hy + 0.5) - result.y);
  return result;
}

bool Rect::ApproxEquals(const Rect& r1, const Rect& r2) {
  Rect a = Normalized(r1);
  Rect b = Normalized(r2);
  return Common::ApproxEqual(a.x1, b.x1) && Common::ApproxEqual(a.y1, b.y1) &&
         Common::ApproxEqual(a.x2, b.x2) && Common::ApproxEqual(a.y2, b.y2);
}

bool Rect::IsNear(Rect& r) {
  constexpr double kNear = 0.006;
  Normalize();
  r.Normalize();
  return std::fabs(x1 - r.x1) < kNear && std::fabs(y1 - r.y1) < kNear &&
         std::fabs(x2 - r.x2) < kNear && std::fabs(y2 - r.y2) < kNear;
}

}  // namespace PDF
}  // namespace kyv
