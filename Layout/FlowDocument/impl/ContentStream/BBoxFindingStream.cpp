/*
 * Measures content instead of drawing it: drawing calls become points that pass through the
 * current transform and widen one integer box, m_bb. The pen, m_pos, stays in untransformed units;
 * lines, curves and arcs advance it, while rectangles, glyphs and pictures are only placed
 * relative to it. FirstMove seeds the box at the pen before anything is merged, so the origin does
 * not slip in. The top of the transform stack holds the full combined matrix, so groups must nest.
 */
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"

#include <algorithm>
#include <cmath>

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// fmod keeps the sign of its argument, so a negative result gets one turn added: -pi/2 becomes
// 3pi/2.
double NormAngle(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a;
}

// Casting a double outside the Int32 range is undefined, so such values saturate first and NaN
// becomes 0.
Int32 ClampToInt(double v) {
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

// Works on edges in 64 bits, since x + width can pass 32. A box at x 0 with width 10 grows to x
// -5, width 15 for a point at -5. An empty box still counts as a point, so it must be seeded
// first.
void Grow(IntBox& bb, Int64 px, Int64 py) {
  const Int64 x0 = std::min<Int64>(bb.x, px);
  const Int64 x1 = std::max<Int64>(static_cast<Int64>(bb.x) + bb.width, px);
  const Int64 y0 = std::min<Int64>(bb.y, py);
  const Int64 y1 = std::max<Int64>(static_cast<Int64>(bb.y) + bb.height, py);
  bb.x = static_cast<Int32>(x0);
  bb.y = static_cast<Int32>(y0);
  bb.width = static_cast<Int32>(std::min<Int64>(x1 - x0, 0x7FFFFFFF));
  bb.height = static_cast<Int32>(std::min<Int64>(y1 - y0, 0x7FFFFFFF));
}

}  // namespace

// Starts from the box of the two end points, then replaces a side with the full ellipse's extreme
// wherever the arc passes through it.
IntBox ArcBoundingBox(double sx, double sy, const ArcSegment& arc) {
  const double ex = sx + arc.dx;
  const double ey = sy + arc.dy;
  double rx = std::fabs(static_cast<double>(arc.rx));
  double ry = std::fabs(static_cast<double>(arc.ry));
  const double phi = arc.rotation;
  const bool large = arc.curve_type == eCWLarge || arc.curve_type == eCCWLarge;
  const bool sweep = arc.curve_type == eCCWLarge || arc.curve_type == eCCWSmall;

  double left = std::min(sx, ex), right = std::max(sx, ex);
  double top = std::min(sy, ey), bottom = std::max(sy, ey);
  auto finish = [&]() {
    IntBox box;
    // Rounds outward: 2.3 gives 2 on the left and 3 on the right. The right-hand offset is just
    // under a half, so a whole 3 stays 3.
    const Int32 l = ClampToInt(std::nearbyint(left - 0.5));
    const Int32 t = ClampToInt(std::nearbyint(top - 0.5));
    const Int32 r = ClampToInt(std::nearbyint(right + 0.499999999999999));
    const Int32 b = ClampToInt(std::nearbyint(bottom + 0.499999999999999));
    box.x = l;
    box.y = t;
    box.width = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(r) - l, 0x7FFFFFFF));
    box.height = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(b) - t, 0x7FFFFFFF));
    Grow(box, ClampToInt(sx), ClampToInt(sy));
    return box;
  };
  // Without a usable radius or rotation the arc is measured as its chord.
  if (rx == 0 || ry == 0 || !std::isfinite(phi)) return finish();

  const double cphi = std::cos(phi), sphi = std::sin(phi);
  const double hx = (sx - ex) / 2, hy = (sy - ey) / 2;
  // Half the chord, turned into the ellipse's own axes.
  const double x1 = cphi * hx + sphi * hy;
  const double y1 = -sphi * hx + cphi * hy;
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double denom = rx2 * y1 * y1 + ry2 * x1 * x1;
  const double radicand = (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / denom;
  // The denominator is 0 when start and end coincide. A large arc is then measured as a whole
  // ellipse above or below the start, with the rotation left out; a small one is just the point.
  if (std::isinf(radicand) || denom == 0) {
    if (large) {
      left = sx - rx;
      right = sx + rx;
      if (sweep) {
        top = sy;
        bottom = sy + 2 * ry;
      } else {
        top = sy - 2 * ry;
        bottom = sy;
      }
    }
    return finish();
  }
  double cx, cy;
  // The radii are too short to span the chord, so they grow in proportion and the centre is its
  // midpoint. Radii of 1 between (0, 0) and (4, 0) become 2, centred on (2, 0).
  if (radicand < 0) {
    const double ratio = rx / ry;
    ry = std::sqrt(y1 * y1 + x1 * x1 / (ratio * ratio));
    rx = ry * ratio;
    cx = (sx + ex) / 2;
    cy = (sy + ey) / 2;
  } else {
    double coef = std::sqrt(radicand);
    // Two ellipses pass through both ends; the flags pick the centre by the sign.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry;
    const double cyp = coef * -ry * x1 / rx;
    cx = cphi * cxp - sphi * cyp + (sx + ex) / 2;
    cy = sphi * cxp + cphi * cyp + (sy + ey) / 2;
  }
  auto point = [&](double t, double& px, double& py) {
    px = cx + rx * std::cos(t) * cphi - ry * std::sin(t) * sphi;
    py = cy + rx * std::cos(t) * sphi + ry * std::sin(t) * cphi;
  };
  // Ellipse parameters at which x (tx) and y (ty) stop changing; the opposite extreme lies half a
  // turn on. Quarter turns are set directly, without the tangent.
  double tx, ty;
  const double phi_n = NormAngle(phi);
  const double pi = kTwoPi / 2;
  if (phi_n == 0 || phi_n == pi) {
    tx = 0;
    ty = pi / 2;
  } else if (phi_n == pi / 2 || phi_n == 3 * pi / 2) {
    tx = pi / 2;
    ty = 0;
  } else {
    tx = -std::atan(ry * std::tan(phi) / rx);
    ty = std::atan(ry / (std::tan(phi) * rx));
  }
  // Angles about the centre; the arc runs from s to e with increasing
  // angle when the sweep flag is set, as the y-down space sees it.
  const double as = NormAngle(std::atan2(sy - cy, sx - cx));
  const double ae = NormAngle(std::atan2(ey - cy, ex - cx));
  // Measures angles from the start in the drawing direction, which also handles arcs crossing
  // angle 0. Sweeping from 0 to pi/2, pi/4 is on the arc and pi is not.
  auto on_arc = [&](double px, double py) {
    const double a = NormAngle(std::atan2(py - cy, px - cx));
    if (sweep) return NormAngle(a - as) <= NormAngle(ae - as);
    return NormAngle(as - a) <= NormAngle(as - ae);
  };
  double p1x, p1y, p2x, p2y;
  point(tx, p1x, p1y);
  point(tx + pi, p2x, p2y);
  if (p1x > p2x) {
    std::swap(p1x, p2x);
    std::swap(p1y, p2y);
  }
  // An extreme off the arc leaves the chord's bound in place.
  if (on_arc(p1x, p1y)) left = p1x;
  if (on_arc(p2x, p2y)) right = p2x;
  point(ty, p1x, p1y);
  point(ty + pi, p2x, p2y);
  if (p1y > p2y) {
    std::swap(p1x, p2x);
    std::swap(p1y, p2y);
  }
  if (on_arc(p1x, p1y)) top = p1y;
  if (on_arc(p2x, p2y)) bottom = p2y;
  return finish();
}

BBoxFindingStream::BBoxFindingStream(bool count_kind8_boxes)
    : PassThroughContentHandler(nullptr), m_count_kind8_boxes(count_kind8_boxes) {}

// Runs its body once. The seed is the pen, not the point being added, so the box covers the pen
// even if the first shape lies at an offset. m_bb gets the transformed position, m_start the raw
// one.
void BBoxFindingStream::FirstMove() {
  if (m_started) return;
  if (m_bb.width != 0 || m_bb.height != 0) KYV_LAYOUT_FAIL("(m_bb.Size() == 0).All()");
  double x = m_pos[0], y = m_pos[1];
  if (!m_transforms.empty()) m_transforms.back().matrix.TransformPoint(x, y);
  m_bb.x = ClampToInt(std::nearbyint(x));
  m_bb.y = ClampToInt(std::nearbyint(y));
  m_start[0] = m_pos[0];
  m_start[1] = m_pos[1];
  m_started = true;
}

// Expects untransformed coordinates; rounding comes after the transform.
void BBoxFindingStream::IncludePoint(double x, double y) {
  FirstMove();
  if (!m_transforms.empty()) m_transforms.back().matrix.TransformPoint(x, y);
  Grow(m_bb, ClampToInt(std::nearbyint(x)), ClampToInt(std::nearbyint(y)));
}

// Under rotation or skew any corner can become the outermost, so all four are added.
void BBoxFindingStream::IncludeBox(double x, double y, double w, double h) {
  IncludePoint(x, y);
  IncludePoint(x + w, y);
  IncludePoint(x, y + h);
  IncludePoint(x + w, y + h);
}

void BBoxFindingStream::MoveBy(Int32 dx, Int32 dy) {
  // Wrapping, not undefined, on content that moves past 32 bits.
  m_pos[0] = static_cast<Int32>(static_cast<UInt32>(m_pos[0]) + static_cast<UInt32>(dx));
  m_pos[1] = static_cast<Int32>(static_cast<UInt32>(m_pos[1]) + static_cast<UInt32>(dy));
}

void BBoxFindingStream::LineBy(Int32 dx, Int32 dy) {
  IncludePoint(m_pos[0], m_pos[1]);
  MoveBy(dx, dy);
  IncludePoint(m_pos[0], m_pos[1]);
}

void BBoxFindingStream::CurveBy(const CubicSegment& s) {
  IncludePoint(m_pos[0], m_pos[1]);
  // The midpoint of the two control points stands for the bulge: controls at (0, 30) and (20, 30)
  // from a pen at the origin add (10, 30).
  IncludePoint(m_pos[0] + (static_cast<Int64>(s.c1x) + s.c2x) / 2,
               m_pos[1] + (static_cast<Int64>(s.c1y) + s.c2y) / 2);
  MoveBy(s.x, s.y);
  IncludePoint(m_pos[0], m_pos[1]);
}

void BBoxFindingStream::QuadCurveBy(const QuadraticSegment& s) {
  IncludePoint(m_pos[0], m_pos[1]);
  // A quadratic curve stays inside the triangle of its ends and control point, so these three
  // points enclose it, sometimes with room to spare.
  IncludePoint(static_cast<double>(m_pos[0]) + s.cx, static_cast<double>(m_pos[1]) + s.cy);
  MoveBy(s.x, s.y);
  IncludePoint(m_pos[0], m_pos[1]);
}

void BBoxFindingStream::ArcBy(const ArcSegment& s) {
  // The arc is measured from its start, so this must come before MoveBy.
  const IntBox box = ArcBoundingBox(m_pos[0], m_pos[1], s);
  IncludeBox(box.x, box.y, box.width, box.height);
  MoveBy(s.dx, s.dy);
}

void BBoxFindingStream::Rect(Int32 x, Int32 y, Int32 width, Int32 height) {
  IncludeBox(static_cast<double>(m_pos[0]) + x, static_cast<double>(m_pos[1]) + y, width, height);
}

void BBoxFindingStream::SetTextStyle(const TextStyleRecord&) {}

// Adds glyph positions, not outlines; an empty run still adds the pen.
void BBoxFindingStream::DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) {
  // The shaper placed the glyphs at their scaled advances already: the
  // run's horizontal scale widens each glyph, not their offsets again.
  IncludePoint(m_pos[0], m_pos[1]);
  for (UInt32 i = 0; i < count; ++i)
    IncludePoint(static_cast<double>(m_pos[0]) + glyphs[i].x, static_cast<double>(m_pos[1]) + glyphs[i].y);
}

// Kinds that are not counted still seed the box at the pen.
void BBoxFindingStream::OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) {
  if (kind == 1 || kind == 2 || (kind == 8 && m_count_kind8_boxes)) {
    Rect(x, y, width, height);
  } else {
    FirstMove();
  }
}

void BBoxFindingStream::DrawPicture(const ImageFill& p) {
  // Only the magnitude of the tile count matters: -2 tiles of width 50 measure 100.
  const double w = std::fabs(static_cast<double>(p.tiles_x)) * p.width;
  const double h = std::fabs(static_cast<double>(p.tiles_y)) * p.height;
  IncludeBox(m_pos[0], m_pos[1], w, h);
}

// Applies the matrix about the pen by wrapping it in translations, then combines it with the
// enclosing group's, so points need only the top entry.
void BBoxFindingStream::BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) {
  const Common::Matrix2D about =
      Common::Matrix2D(1, 0, 0, 1, m_pos[0], m_pos[1]) * matrix * Common::Matrix2D(1, 0, 0, 1, -static_cast<double>(m_pos[0]), -static_cast<double>(m_pos[1]));
  const Common::Matrix2D combined = m_transforms.empty() ? about : m_transforms.back().matrix * about;
  m_transforms.push_back(TransformEntry{name.ToStdString(), combined});
}

// The name is not compared with the entry removed, and an end without a begin does nothing.
void BBoxFindingStream::EndTransformGroup(StringRef) {
  if (!m_transforms.empty()) m_transforms.pop_back();
}

}  // namespace Layout
}  // namespace kyv
