/*
 * Geometry helpers for elliptical arcs: they find an ellipse's centre from a point and an angle,
 * points on it from an angle, and the curve type that joins two points. The functions share no
 * state, and y grows downward throughout. Angles within a degree of an axis are answered directly
 * from the radii; the others go through the tangent, which gives two opposite candidates or a bare
 * distance, and the quadrant of the angle then picks the side.
 */
#include "OOXML/Geometry/VMLParser.h"

#include <cmath>

#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Base/OOXMLShapeException.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Zones run 1 upper right, 2 upper left, 3 lower left, 4 lower right. Points on a dividing line
// count as right and lower, so the centre itself is in zone 4. NaN is refused first because it
// fails every comparison and would pass for a zone.
Int32 VMLParser::CalculateCoordinateZoneZone(double x, double y, double cx, double cy) {
  if (std::isnan(x) || std::isnan(y))
    throw OOXMLShapeException("!std::isnan(x) && !std::isnan(y)", __LINE__, "OOXML/VMLParser", __func__,
                              "Where is that point?!");
  if (x >= cx) return y < cy ? 1 : 4;
  return y < cy ? 2 : 3;
}

namespace {

// Twips to inches as the ellipse routines take them (close to, not quite,
// 1/1440), and back to twips, rounded to the nearest, ties to even.
constexpr double kInchPerTwip = 0.000694444444444;
// The fraction is dropped before scaling, so 10.9 twips count as 10.
double Inches(double twips) { return std::trunc(twips) * kInchPerTwip; }
double Twips(double inches) { return std::nearbyint(inches * 1440); }

// Within a degree (strictly) of `axis`.
bool Near(double angle, double axis) { return std::fabs(angle - axis) < 1; }

}  // namespace

// Finds the centre of the ellipse that has p at angle a, counted from the right towards the
// bottom.
std::optional<CommandPoint> VMLParser::CalculateEllipseCenter(CommandPoint p, double a, double rx, double ry) {
  if (Near(a, 90)) return CommandPoint{p.x, p.y - ry};
  if (Near(a, 0) || Near(a, 360)) return CommandPoint{p.x - rx, p.y};
  if (Near(a, 180)) return CommandPoint{p.x + rx, p.y};
  if (Near(a, 270)) return CommandPoint{p.x, p.y + ry};
  // Comes after the axis tests, so -0.5 still counts as 0. Written as a negation so that NaN is
  // refused too.
  if (!(a > 0 && a < 360)) return std::nullopt;
  const double g = Inches(p.x), h = Inches(p.y), b = Inches(rx), r = Inches(ry);
  const double t = std::tan(a * 3.14159265358979323846 / 180);
  // Centres on the line through p of slope t: v x^2 - u x + k = 0.
  const double v = b * b * t * t + r * r, u = 2 * b * b * g * t * t + 2 * r * r * g;
  // The roots are g plus and minus b * r / sqrt(v), one centre on each side of p. With p (2880,
  // 2880), a 45 and both radii 1440 they give 3898 and 1862 twips; an angle below 90 needs the
  // centre left of and above p, so (1862, 1862) is returned.
  const double k = b * b * g * g * t * t + r * r * g * g - b * b * r * r;
  const double root = std::sqrt(u * u - 4 * v * k);
  for (const double x : {(u + root) / (2 * v), (u - root) / (2 * v)}) {
    const CommandPoint c{Twips(x), Twips(t * x + h - g * t)};
    const bool fits = a < 90    ? p.x >= c.x && p.y >= c.y
                      : a < 180 ? c.x >= p.x && p.y >= c.y
                      : a < 270 ? c.x >= p.x && c.y >= p.y
                                : p.x >= c.x && c.y >= p.y;
    if (fits) return c;  // NaN candidates fail every comparison
  }
  // Also reached when both radii are under one twip: they truncate to 0 and both roots become NaN.
  return std::nullopt;
}

// The first point lies in the direction of a, the second opposite it.
std::optional<std::pair<CommandPoint, CommandPoint>> VMLParser::CalculateEllipsePoints(CommandPoint c, double a,
                                                                                      double rx, double ry) {
  using Points = std::pair<CommandPoint, CommandPoint>;
  if (Near(a, 90)) return Points{{c.x, c.y + ry}, {c.x, c.y - ry}};
  if (Near(a, 0) || Near(a, 360)) return Points{{c.x + rx, c.y}, {c.x - rx, c.y}};
  if (Near(a, 180)) return Points{{c.x - rx, c.y}, {c.x + rx, c.y}};
  if (Near(a, 270)) return Points{{c.x, c.y - ry}, {c.x, c.y + ry}};
  if (!(a >= 0 && a <= 360)) return std::nullopt;
  const double g = Inches(c.x), h = Inches(c.y), b = Inches(rx), r = Inches(ry);
  const double t = std::tan(a * 3.14159265358979323846 / 180);
  // Horizontal distance from the centre to the ellipse along slope t: radii of 1440 at 45 degrees
  // give about 1018 twips. At 225 degrees the right point fails the quadrant test and the left one
  // comes first.
  const double reach = b * r / std::sqrt(b * b * t * t + r * r);
  const CommandPoint right{Twips(g + reach), Twips(t * reach + h)}, left{Twips(g - reach), Twips(-t * reach + h)};
  const auto fits = [&](const CommandPoint& q) {
    return a < 90    ? q.x >= c.x && q.y >= c.y
           : a < 180 ? q.x <= c.x && q.y >= c.y
           : a < 270 ? q.x <= c.x && q.y <= c.y
                     : q.x >= c.x && q.y <= c.y;
  };
  if (fits(right)) return Points{right, left};
  if (fits(left)) return Points{left, right};
  return std::nullopt;
}

// The result is relative to the top left corner of the ellipse's bounding box, so the centre is
// (rx, ry). Mode 0 counts the angle from the top, any other mode from the right.
CommandPoint VMLParser::CalculateEllipsePointFromAngle(double angle, Int32 mode, bool clockwise, double rx, double ry) {
  if (!(angle >= 0))
    throw OOXMLException("(angle >= 0)", __LINE__, "OOXML/VMLParser", __func__, "Negative angle is not accepted!", 0);
  // An ellipse of no size is its centre.
  if (rx == 0 && ry == 0) return {rx, ry};
  const CommandPoint top{rx, 0}, right{2 * rx, ry}, bottom{rx, 2 * ry}, left{0, ry};
  // The axis points in the order the angle reaches them from 0.
  const CommandPoint* axes[4];
  if (mode == 0) {
    axes[0] = &top, axes[1] = clockwise ? &right : &left, axes[2] = &bottom, axes[3] = clockwise ? &left : &right;
  } else {
    axes[0] = &right, axes[1] = clockwise ? &bottom : &top, axes[2] = &left, axes[3] = clockwise ? &top : &bottom;
  }
  // k % 4 brings 360 back to the starting axis, so 359.5 gives axes[0].
  for (int k = 0; k <= 4; ++k)
    if (std::fabs(angle - 90.0 * k) < 1) return *axes[k % 4];
  const double t = std::tan((mode == 0 ? 90 - angle : angle) * kPi / 180);
  const double d = rx * rx * t * t + ry * ry;
  if (d == 0) return {rx, ry};
  // Only distances from the centre; the tables below supply the signs. Mode 0, clockwise, 45
  // degrees and radii of 100 give 70.7 each way, hence (170.7, 29.3).
  const double x0 = rx * ry / std::sqrt(d), y0 = std::fabs(x0 * t);
  // The quarter reached: which half across and which down.
  const int quarter = angle <= 90 ? 0 : angle <= 180 ? 1 : angle <= 270 ? 2 : 3;
  // Indexed by mode, direction (0 is clockwise) and quarter; the order must match the axes above.
  static const bool kRight[2][2][4] = {{{true, true, false, false}, {false, false, true, true}},
                                       {{true, false, false, true}, {true, false, false, true}}};
  static const bool kUpper[2][2][4] = {{{true, false, false, true}, {true, false, false, true}},
                                       {{false, false, true, true}, {true, true, false, false}}};
  const int m = mode == 0 ? 0 : 1, c = clockwise ? 0 : 1;
  return {kRight[m][c][quarter] ? rx + x0 : rx - x0, kUpper[m][c][quarter] ? ry - y0 : ry + y0};
}

void VMLParser::SetEllipseType(Int32& type, double cx, double cy, double sx, double sy, double ex, double ey,
                               bool clockwise) {
  const Int32 s = CalculateCoordinateZoneZone(sx, sy, cx, cy);
  const Int32 e = CalculateCoordinateZoneZone(ex, ey, cx, cy);
  // Steepness of the line from the centre, 0 to 90 degrees. A point on the centre gives 0 / 0,
  // hence the NaN test further down.
  const double a = std::fabs(std::atan((sy - cy) / (sx - cx)) * 180 / kPi);
  const double b = std::fabs(std::atan((ey - cy) / (ex - cx)) * 180 / kPi);
  // True when the end has the larger y, which is the lower point on the page.
  const bool up = ey > sy;
  const auto pair = [&](Int32 p, Int32 q) { return s == p && e == q; };
  if (pair(1, 1) || pair(1, 4) || pair(4, 4) || pair(4, 1)) {
    type = clockwise ? (up ? 4 : 2) : (up ? 1 : 3);
  } else if (pair(2, 2) || pair(2, 3) || pair(3, 3) || pair(3, 2)) {
    type = clockwise ? (up ? 2 : 4) : (up ? 3 : 1);
  } else if (pair(1, 2) || pair(3, 4)) {
    type = clockwise ? 2 : 3;
  } else if (pair(4, 3) || pair(2, 1)) {
    type = clockwise ? 4 : 1;
  } else if (!std::isnan(a) && !std::isnan(b)) {
    // Diagonal zones do not settle the way round, so the steeper of the two lines decides. The
    // else branch is left with zones 2 and 4 in either order.
    if (pair(1, 3) || pair(3, 1)) type = clockwise ? (b > a ? 4 : 2) : (b > a ? 1 : 3);
    else type = clockwise ? (b > a ? 2 : 4) : (b > a ? 3 : 1);
  }
  // When no rule applied, type still holds what the caller passed in, so this throws only if that
  // was the invalid value.
  if (type == Layout::eEllipticCurveTypeInvalid)
    throw OOXMLShapeException("type != EllipticCurveType::eEllipticCurveTypeInvalid", __LINE__, "OOXML/VMLParser",
                              "kyv::OOXML::VMLParser::SetEllipseType", "Invalid type!");
}

}  // namespace OOXML
}  // namespace kyv
