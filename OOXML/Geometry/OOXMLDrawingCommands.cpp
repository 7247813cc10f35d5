/*
 * Turns shape path commands into relative drawing calls on a content handler, and VML path text
 * into such commands. ParseVMLPath splits the text into command objects whose points are scaled
 * from the path's coordinate space to the shape's size. Each command's SetContentBufferStream then
 * sends moves, lines, curves and arcs, taking twips in and giving 1/40 point out. The commands
 * share one ShapeDrawState, which holds the pen and the start of the current subpath, so they must
 * be drawn in path order with the same state. Point counts are checked when a command is drawn,
 * not when it is parsed.
 */
#include "OOXML/Geometry/OOXMLDrawingCommands.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Common/NumberFormat.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "OOXML/Base/OOXMLInternalException.h"
#include "OOXML/Base/OOXMLShapeException.h"
#include "OOXML/Geometry/VMLParser.h"

namespace kyv {
namespace OOXML {

// Infinities and NaN become 0, not a limit. The range tests must come before the cast, because
// converting an out-of-range double to an integer is undefined behaviour. The cast itself drops
// the fraction, so callers that want rounding round first.
Int32 SaturateToInt32(double v) noexcept {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<Int32>::max();
  if (v <= -2147483648.0) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(v);
}

// nearbyint follows the current rounding mode; in the default one, halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
Int32 RoundToInt32(double v) noexcept { return SaturateToInt32(std::isfinite(v) ? std::nearbyint(v) : 0.0); }
Int32 TruncateToInt32(double v) noexcept { return SaturateToInt32(std::isfinite(v) ? std::trunc(v) : 0.0); }

namespace {

constexpr const char* kSourceFile = "OOXML/OOXMLDrawingCommands";
constexpr double kPi = 3.141592653589793;

// R2 and T2 of a difference: twice the twips in 1/40 point.
Int32 R2(double v) { return RoundToInt32(2 * v); }
// The fraction is cut before doubling, so the result stays on whole twips: 10.7 gives 20 here,
// while R2 gives 21. The doubling is done in double and saturated, since twice a large Int32 would
// overflow.
Int32 T2(double v) { return SaturateToInt32(2.0 * TruncateToInt32(v)); }

// MinParameters counts single numbers while m_arguments holds points of two numbers each, hence
// the halving here and the doubling below. The commands call this before they send anything, so a
// wrong count throws with nothing of that command drawn.
void CheckArguments(const OOXMLDrawingCommand& command, const char* function) {
  const UInt32 n = command.m_arguments.Size();
  const UInt32 min = command.MinParameters();
  if (n < min / 2)
    throw OOXMLShapeException("m_arguments.size() >= MinParameters() / 2", __LINE__, kSourceFile, function,
                              "Not enough parameters!");
  // Points must come in whole groups. With a minimum of 6, three or six points pass, but four give
  // 8 % 6 = 2 and throw. A minimum of 0 skips the test, which would otherwise divide by zero.
  if (min != 0 && (2 * n) % min != 0)
    throw OOXMLInternalException("m_arguments.size()* 2 % MinParameters() == 0", __LINE__, kSourceFile, function,
                                 "Num of parameters do not meet the requirement!");
}

// fmod keeps the sign of its argument, so negative angles need one more turn: -30 becomes 330. A
// full 360 becomes 0, unlike in IntoClosedTurn.
double IntoTurn(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360;
  return degrees;
}

}  // namespace

// Sends the state's line and fill to the handler. A missing stroke or fill is sent as colour 0
// rather than skipped, so that the handler's former colour does not stay in force.
void ShapeDrawState::ApplyTo(Layout::iBasicContentHandler& handler) const {
  if (stroked) {
    handler.SetLineWidth(SaturateToInt32(2.0 * line_width));
    if (stroke_gradient) handler.SetStrokeGradient(*stroke_gradient);
    else handler.SetStrokeColor(stroke_color);
    // Cap, join and miter limit are sent only when set; at 0 the handler keeps what it has. The
    // dash pattern below is sent even when it is empty.
    if (line_cap != 0) handler.SetLineCap(line_cap);
    if (line_join != 0) handler.SetLineJoin(line_join);
    if (miter_limit > 0) handler.SetMiterLimit(miter_limit);
    handler.SetDashPattern(dash.data(), static_cast<UInt32>(dash.size()));
  } else {
    handler.SetStrokeColor(0);
  }
  // A gradient wins over a plain colour. A shape that is filled but has neither ends up with
  // colour 0, the same as an unfilled one.
  if (filled && fill_gradient) handler.SetFillGradient(*fill_gradient);
  else if (filled && has_fill_color) handler.SetFillColor(fill_color);
  else handler.SetFillColor(0);
}

OOXMLDrawingCommand::~OOXMLDrawingCommand() = default;

void OOXMLDrawingCommand::Offset(double dx, double dy) noexcept {
  for (CommandPoint& p : m_arguments) {
    p.x += dx;
    p.y += dy;
  }
}

// Gives the command's name and then the coordinates as one flat list in brackets; a command
// without points gives empty brackets.
std::string OOXMLDrawingCommand::ToString() const {
  std::string text = GetName();
  text += '(';
  bool first = true;
  for (const CommandPoint& p : m_arguments) {
    if (!first) text += ", ";
    first = false;
    text += FormatDouble(p.x);
    text += ", ";
    text += FormatDouble(p.y);
  }
  text += ')';
  return text;
}

// Each class copies itself under its own type, so a command held through a base pointer keeps its
// kind when cloned. A new command class needs its own Clone for the same reason.
std::shared_ptr<OOXMLDrawingCommand> MoveTo::Clone() const { return std::make_shared<MoveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> LineTo::Clone() const { return std::make_shared<LineTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> CurveTo::Clone() const { return std::make_shared<CurveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> QuadraticBezier::Clone() const {
  return std::make_shared<QuadraticBezier>(*this);
}
std::shared_ptr<OOXMLDrawingCommand> ArcAngleTo::Clone() const {
  return std::make_shared<ArcAngleTo>(*this);
}
std::shared_ptr<OOXMLDrawingCommand> Close::Clone() const { return std::make_shared<Close>(*this); }
std::shared_ptr<OOXMLDrawingCommand> End::Clone() const { return std::make_shared<End>(*this); }
std::shared_ptr<OOXMLDrawingCommand> NoFill::Clone() const { return std::make_shared<NoFill>(*this); }
std::shared_ptr<OOXMLDrawingCommand> NoStroke::Clone() const {
  return std::make_shared<NoStroke>(*this);
}

std::shared_ptr<OOXMLDrawingCommand> RelativeMoveTo::Clone() const { return std::make_shared<RelativeMoveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> RelativeLineTo::Clone() const { return std::make_shared<RelativeLineTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> RelativeCurveTo::Clone() const { return std::make_shared<RelativeCurveTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> ArcTo::Clone() const { return std::make_shared<ArcTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> Arc::Clone() const { return std::make_shared<Arc>(*this); }
std::shared_ptr<OOXMLDrawingCommand> ClockwiseArcTo::Clone() const { return std::make_shared<ClockwiseArcTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> ClockwiseArc::Clone() const { return std::make_shared<ClockwiseArc>(*this); }
std::shared_ptr<OOXMLDrawingCommand> AngleEllipseTo::Clone() const { return std::make_shared<AngleEllipseTo>(*this); }
std::shared_ptr<OOXMLDrawingCommand> AngleEllipse::Clone() const { return std::make_shared<AngleEllipse>(*this); }
std::shared_ptr<OOXMLDrawingCommand> EllipticalQaudrantX::Clone() const { return std::make_shared<EllipticalQaudrantX>(*this); }
std::shared_ptr<OOXMLDrawingCommand> EllipticalQaudrantY::Clone() const { return std::make_shared<EllipticalQaudrantY>(*this); }

// ---- Drawing ----

#define KYV_CHECK_ARGUMENTS() CheckArguments(*this, __PRETTY_FUNCTION__)

// Every point is a move of its own, so with several points the last one sets the subpath start
// that Close returns to.
void MoveTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  // The macro is expanded inside each method so that __PRETTY_FUNCTION__ puts that method's name
  // into the exception.
  KYV_CHECK_ARGUMENTS();
  for (const CommandPoint& p : m_arguments) {
    const Int32 dx = R2(p.x - st.current_x), dy = R2(p.y - st.current_y);
    h.MoveBy(dx, dy);
    // The pen advances by what was sent, not to the exact target, so rounding does not add up. For
    // targets 10.3 and 20.6 from 0, the first step sends 21 and puts the pen at 10.5; the second
    // sends 20 and ends at 20.5. Exact tracking would send 21 twice and end at 21.
    st.current_x += dx / 2.0, st.current_y += dy / 2.0;
    st.start_x = st.current_x, st.start_y = st.current_y;
  }
}

// The subpath start is left alone, so a later Close still returns to the last move.
void LineTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (const CommandPoint& p : m_arguments) {
    const Int32 dx = R2(p.x - st.current_x), dy = R2(p.y - st.current_y);
    h.LineBy(dx, dy);
    st.current_x += dx / 2.0, st.current_y += dy / 2.0;
  }
}

// The points are offsets already, so the pen is not subtracted. Each offset is rounded by itself,
// and the pen follows the rounded value so that a later absolute command starts from where the
// handler really is.
void RelativeMoveTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (const CommandPoint& p : m_arguments) {
    const Int32 dx = R2(p.x), dy = R2(p.y);
    h.MoveBy(dx, dy);
    st.current_x += dx / 2.0, st.current_y += dy / 2.0;
    st.start_x = st.current_x, st.start_y = st.current_y;
  }
}

void RelativeLineTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (const CommandPoint& p : m_arguments) {
    const Int32 dx = R2(p.x), dy = R2(p.y);
    h.LineBy(dx, dy);
    st.current_x += dx / 2.0, st.current_y += dy / 2.0;
  }
}

void CurveTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  // Adding to i keeps the test right for fewer than three points; with unsigned numbers, Size() -
  // 2 would wrap round to a huge value.
  for (UInt32 i = 0; i + 2 < m_arguments.Size(); i += 3) {
    const CommandPoint& a = m_arguments[i];
    const CommandPoint& b = m_arguments[i + 1];
    const CommandPoint& e = m_arguments[i + 2];
    const double cx = st.current_x, cy = st.current_y;
    // Both control points and the end are measured from the start of the segment, not from one
    // another, so the pen moves only after the whole segment is built.
    const Layout::CubicSegment seg{R2(a.x - cx), R2(a.y - cy), R2(b.x - cx), R2(b.y - cy), R2(e.x - cx), R2(e.y - cy)};
    h.CurveBy(seg);
    st.current_x += seg.x / 2.0, st.current_y += seg.y / 2.0;
  }
}

void RelativeCurveTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (UInt32 i = 0; i + 2 < m_arguments.Size(); i += 3) {
    const CommandPoint& a = m_arguments[i];
    const CommandPoint& b = m_arguments[i + 1];
    const CommandPoint& e = m_arguments[i + 2];
    // All three offsets count from the segment's start; the second control point is not relative
    // to the first.
    const Layout::CubicSegment seg{R2(a.x), R2(a.y), R2(b.x), R2(b.y), R2(e.x), R2(e.y)};
    h.CurveBy(seg);
    st.current_x += seg.x / 2.0, st.current_y += seg.y / 2.0;
  }
}

void QuadraticBezier::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (UInt32 i = 0; i + 1 < m_arguments.Size(); i += 2) {
    const CommandPoint& q = m_arguments[i];
    const CommandPoint& e = m_arguments[i + 1];
    const double cx = st.current_x, cy = st.current_y;
    // Offsets are cut to whole twips here, and the pen then takes the exact end point, unlike in
    // the line and cubic commands, where it follows the rounded offset.
    h.QuadCurveBy(Layout::QuadraticSegment{T2(q.x - cx), T2(q.y - cy), T2(e.x - cx), T2(e.y - cy)});
    st.current_x = e.x, st.current_y = e.y;
  }
}

namespace {

// ArcTo, ClockwiseArcTo and ClockwiseArc: truncated segments from box,
// start and end; `move_first` starts the first group with a move.
void DrawBoxArcs(const OOXMLDrawingCommand& command, Layout::iBasicContentHandler& h, ShapeDrawState& st,
                 bool clockwise, bool move_first) {
  const auto& args = command.m_arguments;
  for (UInt32 i = 0; i + 3 < args.Size(); i += 4) {
    const CommandPoint &b1 = args[i], &b2 = args[i + 1], &s = args[i + 2], &e = args[i + 3];
    // The first two points are opposite corners of the ellipse's box. Corners (0, 0) and (200,
    // 100) give radii 100 and 50 round the centre (100, 50).
    const double rx = (b2.x - b1.x) / 2, ry = (b2.y - b1.y) / 2;
    Int32 type = Layout::eEllipticCurveTypeInvalid;
    VMLParser::SetEllipseType(type, b1.x + rx, b1.y + ry, s.x, s.y, e.x, e.y, clockwise);
    // Only a move begins a new subpath. Later groups, and the first one when move_first is off,
    // are joined to the pen by a line, so the subpath start stays where it was.
    if (move_first && i == 0) {
      h.MoveBy(T2(s.x - st.current_x), T2(s.y - st.current_y));
      st.start_x = s.x, st.start_y = s.y;
    } else {
      h.LineBy(T2(s.x - st.current_x), T2(s.y - st.current_y));
    }
    // The arc's end is given relative to its own start, which the move or line above has just
    // reached, not relative to the former pen position.
    h.ArcBy(Layout::ArcSegment{T2(rx), T2(ry), T2(e.x - s.x), T2(e.y - s.y), 0.0, type});
    st.current_x = e.x, st.current_y = e.y;
  }
}

}  // namespace

void ArcTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawBoxArcs(*this, h, st, false, false);
}

void ClockwiseArcTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawBoxArcs(*this, h, st, true, false);
}

void ClockwiseArc::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawBoxArcs(*this, h, st, true, true);
}

void Arc::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (UInt32 i = 0; i + 3 < m_arguments.Size(); i += 4) {
    const CommandPoint &b1 = m_arguments[i], &b2 = m_arguments[i + 1], &s = m_arguments[i + 2],
                       &e = m_arguments[i + 3];
    const double cx = st.current_x, cy = st.current_y;
    // Start and end are both rounded against the same pen position, and the points rebuilt from
    // the rounded offsets pick the arc type. The type thus matches the coordinates that are really
    // sent.
    const Int32 dsx = R2(s.x - cx), dsy = R2(s.y - cy), dex = R2(e.x - cx), dey = R2(e.y - cy);
    const double sx = cx + dsx / 2.0, sy = cy + dsy / 2.0, ex = cx + dex / 2.0, ey = cy + dey / 2.0;
    const double w = b2.x - b1.x, hh = b2.y - b1.y;
    Int32 type = Layout::eEllipticCurveTypeInvalid;
    VMLParser::SetEllipseType(type, b1.x + w / 2, b1.y + hh / 2, sx, sy, ex, ey, false);
    if (i == 0) {
      h.MoveBy(dsx, dsy);
      st.start_x = sx, st.start_y = sy;
    } else {
      h.LineBy(dsx, dsy);
    }
    // The full width in twips equals the radius in 1/40 point: a box 200 twips wide has a radius
    // of 100 twips, which is 200 units. The end offset is subtracted in double, because the
    // difference of two saturated Int32 values can overflow.
    h.ArcBy(Layout::ArcSegment{RoundToInt32(w), RoundToInt32(hh), SaturateToInt32(static_cast<double>(dex) - dsx),
                               SaturateToInt32(static_cast<double>(dey) - dsy), 0.0, type});
    st.current_x = ex, st.current_y = ey;
  }
}

namespace {

// The angle ellipses: the point at `degrees` counted from +x toward the top
// of the page.
CommandPoint AngleEllipsePoint(const CommandPoint& centre, const CommandPoint& radii, double degrees) {
  const double t = degrees * kPi / 180;
  // The sine is subtracted because y runs downward. Centre (100, 100) with radii 50 and 30 at 90
  // degrees gives (100, 70), above the centre.
  return {centre.x + radii.x * std::cos(t), centre.y - radii.y * std::sin(t)};
}

// Brings an angle into 0 to 360 with 360 itself kept, so an end at 360 stays apart from a start at
// 0: -90 gives 270 and 450 gives 90. An angle of 720 gives 0.
double IntoClosedTurn(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // Cutting to within two turns first keeps the loops below to two passes at most, however large
  // the angle is.
  degrees = std::fmod(degrees, 720.0);
  while (degrees < 0) degrees += 360;
  while (degrees > 360) degrees -= 360;
  return degrees;
}

void DrawAngleEllipses(const OOXMLDrawingCommand& command, Layout::iBasicContentHandler& h, ShapeDrawState& st,
                       bool sweep, bool move) {
  const auto& args = command.m_arguments;
  for (UInt32 i = 0; i + 2 < args.Size(); i += 3) {
    const CommandPoint &m = args[i], &r = args[i + 1], &a = args[i + 2];
    // Angles are in 1/65536 degree, so 5898240 is 90 degrees. With sweep set, the second number is
    // added to the start; otherwise it is the end angle itself.
    double st_d = a.x / 65536, end_d = sweep ? st_d + a.y / 65536 : a.y / 65536;
    // The direction must be taken before the angles are wrapped. From 0 with a sweep of -90 the
    // end is -90 and the flag is true; after wrapping, the end is 270 and the comparison would
    // turn round.
    const bool flag = st_d - end_d > 0;
    st_d = IntoClosedTurn(st_d), end_d = IntoClosedTurn(end_d);
    const CommandPoint s = AngleEllipsePoint(m, r, st_d), e = AngleEllipsePoint(m, r, end_d);
    Int32 type = Layout::eEllipticCurveTypeInvalid;
    VMLParser::SetEllipseType(type, m.x, m.y, s.x, s.y, e.x, e.y, flag);
    // The choice holds for every group here, whereas DrawBoxArcs moves at most for its first
    // group.
    if (move) {
      h.MoveBy(T2(s.x - st.current_x), T2(s.y - st.current_y));
      st.start_x = s.x, st.start_y = s.y;
    } else {
      h.LineBy(T2(s.x - st.current_x), T2(s.y - st.current_y));
    }
    h.ArcBy(Layout::ArcSegment{T2(r.x), T2(r.y), T2(e.x - s.x), T2(e.y - s.y), 0.0, type});
    st.current_x = e.x, st.current_y = e.y;
  }
}

// A chain of quarter ellipses alternates between starting along x and along
// y; each quarter takes the turn of its own direction, so a straight piece
// in the chain never leaves the next one without a type.
void DrawQuadrants(const OOXMLDrawingCommand& command, Layout::iBasicContentHandler& h, ShapeDrawState& st,
                   bool x_first) {
  bool along_x = x_first;
  for (const CommandPoint& p : command.m_arguments) {
    const double dx = p.x - st.current_x, dy = p.y - st.current_y;
    // With no extent along one axis, the quarter ellipse would have a zero radius, so it is drawn
    // as a line. It still counts as a link of the chain and switches the axis below.
    if (dy == 0 || dx == 0) {
      h.LineBy(T2(dx), T2(dy));
    } else {
      // The turn depends on the starting axis and on whether dx and dy have the same sign.
      // Starting along x, a step of (10, 10) gives eCCWSmall; the same step again, now along y,
      // gives eCWSmall.
      const bool same = (dx > 0) == (dy > 0);
      const Int32 type = along_x == same ? Layout::eCCWSmall : Layout::eCWSmall;
      h.ArcBy(Layout::ArcSegment{T2(std::fabs(dx)), T2(std::fabs(dy)), T2(dx), T2(dy), 0.0, type});
    }
    st.current_x = p.x, st.current_y = p.y;
    along_x = !along_x;
  }
}

}  // namespace

void AngleEllipseTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawAngleEllipses(*this, h, st, false, false);
}

void AngleEllipse::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawAngleEllipses(*this, h, st, true, true);
}

void EllipticalQaudrantX::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawQuadrants(*this, h, st, true);
}

void EllipticalQaudrantY::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  DrawQuadrants(*this, h, st, false);
}

void ArcAngleTo::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  for (UInt32 i = 0; i + 1 < m_arguments.Size(); i += 2) {
    // Two points make one arc, and the numbers are not in x, y order: vertical radius and start
    // angle, then sweep and horizontal radius. Angles are in 1/60000 degree, so a sweep of 5400000
    // is 90 degrees.
    const double v_r = m_arguments[i].x, start = m_arguments[i].y;
    const double sweep = m_arguments[i + 1].x, h_r = m_arguments[i + 1].y;
    double st_d = start / 60000, end_d = st_d + sweep / 60000;
    // Taken before wrapping, since wrapping loses the sign of the sweep. The flag is true for a
    // sweep of zero or more, the opposite sense to the one in DrawAngleEllipses.
    const bool flag = st_d - end_d <= 0;
    st_d = IntoTurn(st_d), end_d = IntoTurn(end_d);
    // The centre of the ellipse the pen lies on at the start angle, then the
    // end point and the one opposite it. An arc whose ellipse cannot be
    // found is left out, rather than drawn round a made-up centre.
    const double px = st.current_x, py = st.current_y;
    const std::optional<CommandPoint> centre = VMLParser::CalculateEllipseCenter({px, py}, st_d, h_r, v_r);
    const std::optional<std::pair<CommandPoint, CommandPoint>> ends =
        centre ? VMLParser::CalculateEllipsePoints(*centre, end_d, h_r, v_r) : std::nullopt;
    // The pen stays where it was, so the next arc or command carries on from the same point.
    if (!ends) continue;
    const double cx = centre->x, cy = centre->y;
    const double ex = ends->first.x, ey = ends->first.y, ox = ends->second.x, oy = ends->second.y;
    // A centre that falls on the pen or on the end point leaves no ellipse to follow, so the two
    // points are joined by a line.
    if ((cx == px && cy == py) || (cx == ex && cy == ey)) {
      h.LineBy(T2(ex - px), T2(ey - py));
    } else if (std::fabs(px - ex) < 1e-5 && std::fabs(py - ey) < 1e-5) {
      // The end meets the pen, as after a full turn: start 0 with sweep 21600000 ends at 360,
      // which wraps to 0. One arc would have a zero end offset, so two halves are drawn through
      // the opposite point. The small tolerance absorbs the error of the trigonometry.
      Int32 first = Layout::eEllipticCurveTypeInvalid, second = Layout::eEllipticCurveTypeInvalid;
      VMLParser::SetEllipseType(first, cx, cy, px, py, ox, oy, flag);
      VMLParser::SetEllipseType(second, cx, cy, ox, oy, ex, ey, flag);
      h.ArcBy(Layout::ArcSegment{T2(h_r), T2(v_r), T2(ox - px), T2(oy - py), 0.0, first});
      h.ArcBy(Layout::ArcSegment{T2(h_r), T2(v_r), T2(ex - ox), T2(ey - oy), 0.0, second});
    } else {
      Int32 type = Layout::eEllipticCurveTypeInvalid;
      VMLParser::SetEllipseType(type, cx, cy, px, py, ex, ey, flag);
      h.ArcBy(Layout::ArcSegment{T2(h_r), T2(v_r), T2(ex - px), T2(ey - py), 0.0, type});
    }
    st.current_x = ex, st.current_y = ey;
  }
}

// Closing is drawn as a line back to the subpath start. A gap of a quarter twip or less rounds to
// 0 and sends nothing, but the pen is still put exactly on the start.
void Close::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  const Int32 dx = R2(st.start_x - st.current_x), dy = R2(st.start_y - st.current_y);
  if (dx != 0 || dy != 0) h.LineBy(dx, dy);
  st.current_x = st.start_x, st.current_y = st.start_y;
}

// Sends the state's line and fill again, which undoes a NoFill or NoStroke given earlier in the
// path. Cap, join, miter limit and dash are not repeated. Unlike in ApplyTo, a filled state with
// neither colour nor gradient leaves the handler's fill as it is.
void End::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState& st) {
  KYV_CHECK_ARGUMENTS();
  if (st.stroked) {
    h.SetLineWidth(SaturateToInt32(2.0 * st.line_width));
    h.SetStrokeColor(st.stroke_color);
    if (st.stroke_gradient) h.SetStrokeGradient(*st.stroke_gradient);
  } else {
    h.SetStrokeColor(0);
  }
  if (st.filled) {
    if (st.has_fill_color) h.SetFillColor(st.fill_color);
    if (st.fill_gradient) h.SetFillGradient(*st.fill_gradient);
  } else {
    h.SetFillColor(0);
  }
}

// Only the handler is changed. The draw state keeps its fill, which is what lets a later End bring
// it back; NoStroke works the same way for the line.
void NoFill::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState&) {
  KYV_CHECK_ARGUMENTS();
  h.SetFillColor(0);
}

void NoStroke::SetContentBufferStream(Layout::iBasicContentHandler& h, ShapeDrawState&) {
  KYV_CHECK_ARGUMENTS();
  h.SetLineWidth(0);
  h.SetStrokeColor(0);
}

#undef KYV_CHECK_ARGUMENTS

// ---- VML path text ----

std::vector<std::shared_ptr<OOXMLDrawingCommand>> ParseVMLPath(std::string_view text, double coord_width,
                                                                double coord_height, double width,
                                                                double height) {
  std::vector<std::shared_ptr<OOXMLDrawingCommand>> out;
  // With a coordinate width of 21600 and a shape width of 1440, an x of 10800 becomes 720. A
  // coordinate size of 0 leaves the values unscaled instead of dividing by zero.
  const double sx = coord_width != 0 ? width / coord_width : 1.0;
  const double sy = coord_height != 0 ? height / coord_height : 1.0;
  struct Letters {
    const char* word;
    int kind;  // index of the maker below
  };
  // The first entry that matches wins. No single letter here begins one of the two-letter words,
  // so the order is free now; a new word that starts with one of the single letters would have to
  // stand before it.
  static const Letters kWords[] = {{"nf", 0},  {"ns", 1},  {"at", 2},  {"ar", 3},  {"wa", 4},  {"wr", 5},
                                   {"ae", 6},  {"al", 7},  {"qx", 8},  {"qy", 9},  {"qb", 10}, {"m", 11},
                                   {"l", 12},  {"c", 13},  {"x", 14},  {"e", 15},  {"t", 16},  {"r", 17},
                                   {"v", 18}};
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == ',') {
      ++i;
      continue;
    }
    int kind = -1;
    for (const Letters& l : kWords) {
      const std::string_view w(l.word);
      if (text.substr(i, w.size()) == w) {
        kind = l.kind;
        i += w.size();
        break;
      }
    }
    // Anything that is not a known word ends the parsing, and the commands read so far are
    // returned: "m0,0 l10,10 h5" gives a move and a line.
    if (kind < 0) break;
    // The values up to the next letter; an empty field between commas is 0.
    std::vector<double> values;
    bool field_open = true;
    bool any = false;
    std::string number;
    // Closes the current field with exactly one value, so that later values keep their places:
    // "m,5" gives 0 and 5. A number too large for a double is taken as 0.
    const auto end_field = [&]() {
      if (!number.empty()) {
        char* end = nullptr;
        const double v = std::strtod(number.c_str(), &end);
        values.push_back(std::isfinite(v) ? v : 0.0);
      } else {
        values.push_back(0.0);
      }
      number.clear();
    };
    while (i < text.size()) {
      const char c = text[i];
      if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '+') {
        number += c;
        any = true;
        ++i;
      } else if (c == ',') {
        end_field();
        any = true;
        ++i;
      } else if (c == ' ') {
        // A space ends a number but never makes an empty field, so repeated spaces add no values.
        if (!number.empty()) end_field();
        ++i;
      } else {
        break;
      }
    }
    // The last field has no separator behind it. A pending number is closed here, and a comma at
    // the very end stands for one more 0: "m10," gives 10 and 0. The index i - 1 is valid because
    // the command word has already been passed.
    if (!number.empty() || (any && field_open && !values.empty() && text[i - 1] == ',')) end_field();
    (void)field_open;
    std::shared_ptr<OOXMLDrawingCommand> command;
    // The case numbers are the kinds in kWords and must be kept in step with it. Only 18 reaches
    // the default now; a kind added to the table without a case would silently become a
    // RelativeCurveTo.
    switch (kind) {
      case 0: command = std::make_shared<NoFill>(); break;
      case 1: command = std::make_shared<NoStroke>(); break;
      case 2: command = std::make_shared<ArcTo>(); break;
      case 3: command = std::make_shared<Arc>(); break;
      case 4: command = std::make_shared<ClockwiseArcTo>(); break;
      case 5: command = std::make_shared<ClockwiseArc>(); break;
      case 6: command = std::make_shared<AngleEllipseTo>(); break;
      case 7: command = std::make_shared<AngleEllipse>(); break;
      case 8: command = std::make_shared<EllipticalQaudrantX>(); break;
      case 9: command = std::make_shared<EllipticalQaudrantY>(); break;
      case 10: command = std::make_shared<QuadraticBezier>(); break;
      case 11: command = std::make_shared<MoveTo>(); break;
      case 12: command = std::make_shared<LineTo>(); break;
      case 13: command = std::make_shared<CurveTo>(); break;
      case 14: command = std::make_shared<Close>(); break;
      case 15: command = std::make_shared<End>(); break;
      case 16: command = std::make_shared<RelativeMoveTo>(); break;
      case 17: command = std::make_shared<RelativeLineTo>(); break;
      default: command = std::make_shared<RelativeCurveTo>(); break;
    }
    const bool angles = kind == 6 || kind == 7;
    // Values are taken in pairs and an odd one at the end is dropped: "m10,20,30" gives the single
    // point (10, 20).
    for (size_t k = 0; k + 1 < values.size(); k += 2) {
      // For the angle ellipses every third pair holds angles, which must not be scaled with the
      // shape. The values at 4 and 5 are the first such pair, those at 10 and 11 the next; the
      // centre and radii before them are scaled.
      const bool angle_pair = angles && (k / 2) % 3 == 2;
      const double x = angle_pair ? values[k] : values[k] * sx;
      const double y = angle_pair ? values[k + 1] : values[k + 1] * sy;
      command->m_arguments.PushBack({x, y});
    }
    out.push_back(std::move(command));
  }
  return out;
}
}  // namespace OOXML
}  // namespace kyv
