#include "OOXML/DrawingML/VMLShapeBuilder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLTextWarp.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/Geometry/VMLParser.h"
#include "OOXML/DrawingML/VMLShapeType.h"
#include "PDF/Layout/FlowPathState.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;

bool Is(const ParserBranchBase* e, const char* name) {
  return e != nullptr && e->GetLocalName() == StringRef(name);
}

std::string Trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "t", "true", "on" and "1" are true; absent keeps the default.
bool Flag(const ParserBranchBase* e, const char* name, bool fallback) {
  const std::optional<std::string> v = AttributeText(e, name);
  if (!v || v->empty()) return fallback;
  const std::string t = Lower(Trim(*v));
  return t == "t" || t == "true" || t == "on" || t == "1";
}

// Numbers of a comma list ("21600,21600"); empty items read 0, at most
// `limit` of them.
std::vector<double> Numbers(std::string_view text, size_t limit) {
  std::vector<double> out;
  size_t start = 0;
  while (start <= text.size() && out.size() < limit) {
    size_t end = text.find_first_of(", ", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string item = Trim(text.substr(start, end - start));
    const double v = item.empty() ? 0 : std::strtod(item.c_str(), nullptr);
    out.push_back(std::isfinite(v) ? std::clamp(v, -1.0e9, 1.0e9) : 0.0);
    start = end + 1;
  }
  return out;
}

// Two lengths of a point ("10pt,20pt"), in points.
std::pair<double, double> PointPair(std::string_view text) {
  const size_t comma = text.find(',');
  const std::string_view a = text.substr(0, comma);
  const std::string_view b = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  return {ReadVMLLength(Trim(a)).value_or(0), ReadVMLLength(Trim(b)).value_or(0)};
}

struct Paint {
  bool filled = true;
  std::optional<UInt32> fill;
  bool stroked = true;
  UInt32 stroke = 0xFF000000u;
  double weight = 0.75;  // points
  std::string dash;
};

UInt32 WithOpacity(UInt32 argb, std::optional<double> opacity) {
  if (!opacity) return argb;
  // An opacity that leaves nothing to see is not painted at all; the
  // buffer's colour 0 means none.
  const UInt32 alpha = static_cast<UInt32>(std::lround(std::clamp(*opacity, 0.0, 1.0) * 255));
  return (argb & 0xFFFFFFu) | (alpha << 24);
}

// A line weight written as a bare number counts English Metric Units
// (12700 to the point), as the binary formats store it.
std::optional<double> ReadStrokeWeight(std::string_view text) {
  const std::string t = Trim(text);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (!t.empty() && end != t.c_str() && Trim(end).empty() && std::isfinite(v)) return v / 12700;
  return ReadVMLLength(text);
}

Paint ReadPaint(const ParserBranchBase& shape, bool line_like) {
  Paint p;
  p.filled = Flag(&shape, "filled", !line_like);
  p.fill = ReadVMLColor(AttributeText(&shape, "fillcolor").value_or("white"));
  if (!p.fill) p.fill = 0xFFFFFFFFu;
  p.stroked = Flag(&shape, "stroked", true);
  if (auto c = ReadVMLColor(AttributeText(&shape, "strokecolor").value_or(""))) p.stroke = *c;
  if (auto w = ReadStrokeWeight(AttributeText(&shape, "strokeweight").value_or(""))) p.weight = *w;
  if (const ParserBranchBase* fill = FindChild(&shape, "fill")) {
    p.filled = Flag(fill, "on", p.filled);
    if (auto c = ReadVMLColor(AttributeText(fill, "color").value_or(""))) p.fill = *c;
    if (auto o = ReadVMLFraction(AttributeText(fill, "opacity").value_or(""))) p.fill = WithOpacity(*p.fill, o);
  }
  if (auto o = ReadVMLFraction(AttributeText(&shape, "opacity").value_or(""))) p.fill = WithOpacity(*p.fill, o);
  if (const ParserBranchBase* stroke = FindChild(&shape, "stroke")) {
    p.stroked = Flag(stroke, "on", p.stroked);
    if (auto c = ReadVMLColor(AttributeText(stroke, "color").value_or(""))) p.stroke = *c;
    if (auto w = ReadVMLLength(AttributeText(stroke, "weight").value_or(""))) p.weight = *w;
    p.dash = Lower(Trim(AttributeText(stroke, "dashstyle").value_or("")));
    if (auto o = ReadVMLFraction(AttributeText(stroke, "opacity").value_or(""))) p.stroke = WithOpacity(p.stroke, o);
  }
  p.weight = std::clamp(p.weight, 0.0, 1000.0);
  return p;
}

ShapeDrawState StateOf(const Paint& paint) {
  ShapeDrawState s;
  s.filled = paint.filled && paint.fill && (*paint.fill >> 24) != 0;
  s.has_fill_color = s.filled;
  s.fill_color = paint.fill.value_or(0);
  s.stroked = paint.stroked && paint.weight > 0 && (paint.stroke >> 24) != 0;
  s.stroke_color = paint.stroke;
  s.line_width = std::max(1, RoundToInt32(paint.weight * 20));  // twips
  const Int32 w = std::max(1, 2 * s.line_width);  // 1/40 point
  if (paint.dash == "dash" || paint.dash == "shortdash") s.dash = {3 * w, w};
  else if (paint.dash == "dot" || paint.dash == "shortdot" || paint.dash == "1 1") s.dash = {w, w};
  else if (paint.dash == "dashdot" || paint.dash == "shortdashdot") s.dash = {3 * w, w, w, w};
  else if (paint.dash == "longdash") s.dash = {8 * w, 3 * w};
  return s;
}

// Path text built up piece by piece: letters as given, numbers rounded.
struct PathText {
  std::string text;
  PathText& operator<<(const char* t) {
    text += t;
    return *this;
  }
  PathText& operator<<(double v) {
    text += std::to_string(static_cast<long long>(std::llround(std::clamp(v, -1.0e12, 1.0e12))));
    return *this;
  }
};

// The path text of a preset element in a space of w x h twips.
std::string PresetPath(const ParserBranchBase& shape, double w, double h) {
  PathText p;
  if (Is(&shape, "rect")) {
    p << "m0,0l" << w << ",0," << w << "," << h << ",0," << h << "xe";
  } else if (Is(&shape, "oval")) {
    // The ellipse as four quadrants through the box's side centres.
    p << "m" << w / 2 << ",0qx" << w << "," << h / 2 << "qy" << w / 2 << "," << h << "qx0," << h / 2 << "qy"
      << w / 2 << ",0xe";
  } else if (Is(&shape, "arc")) {
    // From the start angle to the end angle (degrees clockwise from the
    // top) of the ellipse the box holds, clockwise when the start is the
    // smaller; negative angles count from a full turn.
    double s = std::strtod(AttributeText(&shape, "startangle").value_or("0").c_str(), nullptr);
    double e = std::strtod(AttributeText(&shape, "endangle").value_or("90").c_str(), nullptr);
    if (!std::isfinite(s) || !std::isfinite(e)) return {};
    const bool clockwise = s <= e;
    s = s < 0 ? std::fmod(s, 360.0) + 360 : s, e = e < 0 ? std::fmod(e, 360.0) + 360 : e;
    const double a = std::trunc(w / 2), b = std::trunc(h / 2);
    const CommandPoint p1 = VMLParser::CalculateEllipsePointFromAngle(s, 0, true, a, b);
    const CommandPoint p2 = VMLParser::CalculateEllipsePointFromAngle(e, 0, true, a, b);
    p << (clockwise ? "wr" : "ar") << "0,0," << 2 * a << "," << 2 * b << "," << p1.x << "," << p1.y << "," << p2.x << ","
      << p2.y << "e";
  } else if (Is(&shape, "curve")) {
    // A cubic from `from` to `to`, drawn from its points' top-left, which
    // the caller put at the box's.
    const auto from = PointPair(AttributeText(&shape, "from").value_or("0,0"));
    const auto c1 = PointPair(AttributeText(&shape, "control1").value_or("0,0"));
    const auto c2 = PointPair(AttributeText(&shape, "control2").value_or("0,0"));
    const auto to = PointPair(AttributeText(&shape, "to").value_or("0,0"));
    const double x0 = std::min({from.first, c1.first, c2.first, to.first});
    const double y0 = std::min({from.second, c1.second, c2.second, to.second});
    const auto pt = [&](const std::pair<double, double>& q) { p << (q.first - x0) * 20 << "," << (q.second - y0) * 20; };
    p << "m";
    pt(from);
    p << "c";
    pt(c1);
    p << ",";
    pt(c2);
    p << ",";
    pt(to);
    p << "e";
  } else if (Is(&shape, "roundrect")) {
    // arcsize is a fraction of the shorter side (0.2 unless given).
    const double a = std::clamp(ReadVMLFraction(AttributeText(&shape, "arcsize").value_or("")).value_or(0.2), 0.0, 0.5);
    const double r = std::min(w, h) * a;
    p << "m" << r << ",0l" << w - r << ",0qx" << w << "," << r << "l" << w << "," << h - r << "qy" << w - r << ","
      << h << "l" << r << "," << h << "qx0," << h - r << "l0," << r << "qy" << r << ",0xe";
  }
  return p.text;
}

// Commands of `path` (in a coordinate space of `size` from `origin`) into a
// box of w x h twips; empty when the path uses formula values this builder
// does not evaluate.
std::vector<std::shared_ptr<OOXMLDrawingCommand>> PathCommands(const std::string& path, std::pair<double, double> origin,
                                                               std::pair<double, double> size, double w, double h,
                                                               std::vector<std::string>& warnings) {
  if (path.size() > kMaxVMLPathLength) {
    warnings.push_back("A VML path longer than " + std::to_string(kMaxVMLPathLength) + " characters is left out");
    return {};
  }
  const double cw = size.first != 0 ? size.first : 21600, ch = size.second != 0 ? size.second : 21600;
  auto commands = ParseVMLPath(path, cw, ch, w, h);
  if (origin.first != 0 || origin.second != 0) {
    // The space's origin moves points only: not the steps of relative
    // commands, nor an ellipse's size and angles (of its centre, size and
    // angles, only the centre is a point).
    const double dx = -origin.first * w / cw, dy = -origin.second * h / ch;
    for (auto& c : commands) {
      if (!c) continue;
      const std::string_view name = c->GetName();
      if (name == "RelativeMoveTo" || name == "RelativeLineTo" || name == "RelativeCurveTo") continue;
      const bool ellipse = name == "AngleEllipseTo" || name == "AngleEllipse";
      for (UInt32 i = 0; i < c->m_arguments.Size(); ++i) {
        if (ellipse && i % 3 != 0) continue;
        c->m_arguments[i].x += dx;
        c->m_arguments[i].y += dy;
      }
    }
  }
  return commands;
}

// The points of a polyline ("10pt,10pt,20pt,30pt ..."), in twips; false
// unless they are two pairs or more.
bool PolylinePoints(const std::string& points, std::vector<double>& xs, std::vector<double>& ys) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= points.size() && items.size() <= kMaxVMLPathLength / 2) {
    size_t end = points.find_first_of(", ", start);
    if (end == std::string::npos) end = points.size();
    std::string item = Trim(std::string_view(points).substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  if (items.size() < 4 || items.size() % 2 != 0) return false;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    xs.push_back(ReadVMLLength(items[i]).value_or(0) * 20);
    ys.push_back(ReadVMLLength(items[i + 1]).value_or(0) * 20);
  }
  return true;
}

// The stroke's arrowheads (v:stroke startarrow, endarrow) on the drawn
// path's ends, sized by their width and length words in line widths.
void AddArrowheads(const ParserBranchBase& shape, const ShapeDrawState& state, Layout::BasicContentBuffer& content) {
  const ParserBranchBase* stroke = FindChild(&shape, "stroke");
  if (stroke == nullptr) return;
  const auto style_of = [](const std::string& type) {
    if (type == "block") return static_cast<Int32>(Layout::eMarkerFilledArrow);
    if (type == "classic") return static_cast<Int32>(Layout::eMarkerPointyArrow);
    if (type == "open") return static_cast<Int32>(Layout::eMarkerArrow);
    if (type == "diamond") return static_cast<Int32>(Layout::eMarkerDiamond);
    if (type == "oval") return static_cast<Int32>(Layout::eMarkerCircle);
    return static_cast<Int32>(Layout::eMarkerStyleInvalid);
  };
  const auto factor = [](const std::string& size) {
    if (size == "narrow" || size == "short") return 2.0;
    if (size == "wide" || size == "long") return 5.0;
    return 3.0;
  };
  const Int32 line = std::max(1, SaturateToInt32(2.0 * state.line_width));
  for (const bool end : {false, true}) {
    const char* prefix = end ? "endarrow" : "startarrow";
    const Int32 style = style_of(Lower(Trim(AttributeText(stroke, prefix).value_or(""))));
    if (style == Layout::eMarkerStyleInvalid) continue;
    const std::string name(prefix);
    const Int32 across = RoundToInt32(factor(Lower(AttributeText(stroke, (name + "width").c_str()).value_or(""))) * line);
    const Int32 along = RoundToInt32(factor(Lower(AttributeText(stroke, (name + "length").c_str()).value_or(""))) * line);
    if (end) content.AddLineEnd(style, across, along, line, state.stroke_color, 0);
    else content.AddLineStart(style, across, along, line, state.stroke_color, 0);
  }
}

// A gradient fill (v:fill type="gradient" or "gradientRadial") over a box
// of w x h twips: from the fill colour to color2 along the fill's angle,
// which turns counter-clockwise from a gradient that rises from the bottom
// edge; a focus reverses (100 %) or mirrors (between) it, and "colors"
// adds stops between the ends. None for other fills.
// A v:fill's angle as the direction its gradient runs, in degrees
// clockwise from left to right (0 to 360).
double GradientDirection(const ParserBranchBase& fill) {
  const std::string angle_text = AttributeText(&fill, "angle").value_or("0");
  char* end = nullptr;
  double angle = std::strtod(angle_text.c_str(), &end);
  if (end == angle_text.c_str() || !std::isfinite(angle)) angle = 0;
  double direction = std::fmod(270.0 - std::fmod(angle, 360.0), 360.0);
  if (direction < 0) direction += 360;
  return direction;
}

std::optional<Layout::Gradient> GradientOf(const ParserBranchBase& shape, const Paint& paint, double w, double h) {
  const ParserBranchBase* fill = FindChild(&shape, "fill");
  if (fill == nullptr || !paint.fill) return std::nullopt;
  const std::string type = Lower(Trim(AttributeText(fill, "type").value_or("")));
  if (type != "gradient" && type != "gradientradial") return std::nullopt;
  UInt32 first = *paint.fill;
  UInt32 second = ReadVMLColor(AttributeText(fill, "color2").value_or("")).value_or(0xFFFFFFFFu);
  const double direction = GradientDirection(*fill);
  const std::string focus_text = Trim(AttributeText(fill, "focus").value_or("0"));
  double focus = std::strtod(focus_text.c_str(), nullptr);
  if (!std::isfinite(focus)) focus = 0;
  if (!focus_text.empty() && focus_text.back() == '%') focus /= 100;
  focus = std::clamp(focus, -1.0, 1.0);
  if (focus < 0) std::swap(first, second), focus = -focus;
  const bool reversed = focus > 0.999;
  if (reversed) std::swap(first, second);
  const Int32 kind = type == "gradientradial" ? Layout::eGradientRadial : Layout::eGradientLinear;
  Layout::Gradient g = Layout::Gradient::CreateGradientFromBox(direction, std::max(1, RoundToInt32(2 * w)),
                                                               std::max(1, RoundToInt32(2 * h)), kind, first, first);
  if (focus > 0.001 && !reversed) {
    // Mirrored: the second colour at the focus, the first at both ends.
    g.InsertStop(focus, second);
  } else {
    g.m_stops.back().argb = second;
    // "0 #a603ab;13763f #0819fb;...": positions as fractions (or 1/65536
    // with "f") and colours.
    const std::string colors = AttributeText(fill, "colors").value_or("");
    size_t start = 0;
    while (start < colors.size() && g.m_stops.size() < 64) {
      size_t stop = colors.find(';', start);
      if (stop == std::string::npos) stop = colors.size();
      const std::string item = Trim(std::string_view(colors).substr(start, stop - start));
      const size_t space = item.find(' ');
      if (space != std::string::npos) {
        const std::optional<double> at = ReadVMLFraction(item.substr(0, space));
        const std::optional<UInt32> c = ReadVMLColor(item.substr(space + 1));
        if (at && c) {
          if (*at <= 0.0) g.m_stops.front().argb = reversed ? g.m_stops.front().argb : *c;
          else if (*at >= 1.0) g.m_stops.back().argb = reversed ? g.m_stops.back().argb : *c;
          else g.InsertStop(reversed ? 1 - *at : *at, *c);
        }
      }
      start = stop + 1;
    }
  }
  return g;
}

// The shape's outline into `scratch` at (0, 0), w x h twips.
// A v:shadow that is on, as an offset (points) and a colour. A perspective
// shadow also maps the copy by its matrix about its origin, a point given in
// fractions of the box from its centre: (xx, xy, yx, yy) scale and shear,
// and (px, py), per EMU, divide by 1 + px x + py y, which makes the far side
// of the copy smaller. (Shape-relative shadows, whose offsets are fractions
// of the box, are no value of the schema's shadow type: they are read as
// single shadows before they reach this.)
struct VMLShadow {
  UInt32 color = 0xFF808080u;
  double dx = 2, dy = 2;
  bool perspective = false;
  double xx = 1, xy = 0, yx = 0, yy = 1;
  double px = 0, py = 0;
  double origin_x = 0, origin_y = 0;
  // A double shadow's second copy, under the first: drawn when its offset
  // is stated.
  bool second = false;
  UInt32 color2 = 0xFFCBCBCBu;
  double dx2 = 0, dy2 = 0;
};

// A signed number with an optional "f" (1/65536) or "%" suffix, as matrix
// and origin terms are written; nullopt when empty or not a number.
std::optional<double> SignedFraction(std::string_view text) {
  const std::string t = Lower(Trim(text));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || !std::isfinite(v)) return std::nullopt;
  if (*end == '%') v /= 100;
  else if (*end == 'f') v /= 65536;
  return v;
}

// The comma-separated items of `text` into `terms` (an empty item keeps
// its value), each held to [-limit, limit].
void ReadTerms(const std::string& text, double* const* terms, size_t count, const double* limits) {
  size_t start = 0;
  for (size_t i = 0; i < count && start <= text.size(); ++i) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (const auto v = SignedFraction(std::string_view(text).substr(start, end - start)))
      *terms[i] = std::clamp(*v, -limits[i], limits[i]);
    start = end + 1;
  }
}

// An offset "x,y" in points; either part may be left out for its default.
void ReadShadowOffset(const std::string& offset, double& dx, double& dy) {
  const size_t comma = offset.find(',');
  if (const auto x = ReadVMLLength(std::string_view(offset).substr(0, comma))) dx = *x;
  if (comma != std::string::npos)
    if (const auto y = ReadVMLLength(std::string_view(offset).substr(comma + 1))) dy = *y;
}

std::optional<VMLShadow> ReadVMLShadow(const ParserBranchBase& shape) {
  const ParserBranchBase* element = FindChild(&shape, "shadow");
  if (element == nullptr || !Flag(element, "on", false)) return std::nullopt;
  const std::string type = Lower(AttributeText(element, "type").value_or("single"));
  VMLShadow out;
  // The relative kinds scale and skew the copy through the same matrix, about
  // an origin in the shape's box.
  if (type == "perspective" || type == "shaperelative" || type == "drawingrelative") {
    out.perspective = true;
    // Empty items keep the identity's values; a hostile scale is bounded.
    double* const terms[6] = {&out.xx, &out.xy, &out.yx, &out.yy, &out.px, &out.py};
    const double limits[6] = {100, 100, 100, 100, 100, 100};
    ReadTerms(AttributeText(element, "matrix").value_or(""), terms, 6, limits);
    double* const origin[2] = {&out.origin_x, &out.origin_y};
    ReadTerms(AttributeText(element, "origin").value_or(""), origin, 2, limits);
  }
  if (const auto color = ReadVMLColor(AttributeText(element, "color").value_or(""))) out.color = *color | 0xFF000000u;
  out.color = WithOpacity(out.color, ReadVMLFraction(AttributeText(element, "opacity").value_or("")));
  ReadShadowOffset(AttributeText(element, "offset").value_or(""), out.dx, out.dy);
  if (const std::optional<std::string> offset2 = AttributeText(element, "offset2"); type == "double" && offset2) {
    out.second = true;
    if (const auto color = ReadVMLColor(AttributeText(element, "color2").value_or("")))
      out.color2 = *color | 0xFF000000u;
    out.color2 = WithOpacity(out.color2, ReadVMLFraction(AttributeText(element, "opacity").value_or("")));
    ReadShadowOffset(*offset2, out.dx2, out.dy2);
    out.second = (out.color2 >> 24) != 0;
  }
  if ((out.color >> 24) == 0) return std::nullopt;
  return out;
}

// Replays a recorded path into `out` through a projective map of its
// points (1/40 point, relative to where the recording starts). Curves map
// their control points; arcs go as cubic pieces first. Everything else is
// passed on as it is.
class ProjectedPath final : public Layout::NullContentStream {
public:
  ProjectedPath(Layout::iBasicContentHandler& out, std::function<std::pair<double, double>(double, double)> map)
      : m_out(out), m_map(std::move(map)) {
    // The pen of `out` stands at the image of the start, in whole units.
    const auto start = m_map(0, 0);
    m_qx = m_ox = std::round(start.first), m_qy = m_oy = std::round(start.second);
  }
  // The mapped pen relative to the image of the start, in whole units.
  std::pair<double, double> MappedPen() const { return {m_qx - m_ox, m_qy - m_oy}; }

  void MoveBy(Int32 dx, Int32 dy) override {
    m_x += dx, m_y += dy;
    const auto [dqx, dqy] = Step(m_x, m_y);
    m_out.MoveBy(dqx, dqy);
  }
  void LineBy(Int32 dx, Int32 dy) override {
    m_x += dx, m_y += dy;
    const auto [dqx, dqy] = Step(m_x, m_y);
    m_out.LineBy(dqx, dqy);
  }
  void CurveBy(const Layout::CubicSegment& c) override {
    Cubic(m_x + c.c1x, m_y + c.c1y, m_x + c.c2x, m_y + c.c2y, m_x + c.x, m_y + c.y);
  }
  void QuadCurveBy(const Layout::QuadraticSegment& q) override {
    const double cx = m_x + q.cx, cy = m_y + q.cy, ex = m_x + q.x, ey = m_y + q.y;
    Cubic(m_x + 2.0 / 3 * (cx - m_x), m_y + 2.0 / 3 * (cy - m_y), ex + 2.0 / 3 * (cx - ex), ey + 2.0 / 3 * (cy - ey),
          ex, ey);
  }
  void ArcBy(const Layout::ArcSegment& a) override {
    // The recording's y runs down, which turns the sweep round.
    bool large = true, sweep = true;
    if (a.curve_type == 2) sweep = false;
    if (a.curve_type == 3) large = false;
    if (a.curve_type == 4) large = sweep = false;
    const double x0 = m_x, y0 = m_y, x1 = m_x + a.dx, y1 = m_y + a.dy;
    PDF::AppendArc(
        x0, y0, a.rx, a.ry, a.rotation, large, !sweep, x1, y1,
        [this](double x, double y) {
          m_x = x, m_y = y;
          const auto [dqx, dqy] = Step(x, y);
          m_out.LineBy(dqx, dqy);
        },
        [this](double ax, double ay, double bx, double by, double x, double y) { Cubic(ax, ay, bx, by, x, y); });
    m_x = x1, m_y = y1;
  }
  void ClosePath() override { m_out.ClosePath(); }
  void SetLineWidth(Int32 w) override { m_out.SetLineWidth(w); }
  void SetStrokeColor(UInt32 c) override { m_out.SetStrokeColor(c); }
  void SetFillColor(UInt32 c) override { m_out.SetFillColor(c); }
  void SetLineCap(Int32 c) override { m_out.SetLineCap(c); }
  void SetLineCapAlt(Int32 c) override { m_out.SetLineCapAlt(c); }
  void SetLineJoin(Int32 j) override { m_out.SetLineJoin(j); }
  void SetMiterLimit(double l) override { m_out.SetMiterLimit(l); }
  void SetDashPattern(const Int32* d, UInt32 n) override { m_out.SetDashPattern(d, n); }
  void SetFillRule(Int32 r) override { m_out.SetFillRule(r); }
  void SetBlendMode(Int32 m) override { m_out.SetBlendMode(m); }

private:
  // The whole-unit step of the mapped pen to the image of (x, y).
  std::pair<Int32, Int32> Step(double x, double y) {
    const auto [tx, ty] = m_map(x, y);
    const Int32 dx = SaturateToInt32(std::round(tx - m_qx)), dy = SaturateToInt32(std::round(ty - m_qy));
    m_qx += dx, m_qy += dy;
    return {dx, dy};
  }
  void Cubic(double ax, double ay, double bx, double by, double x, double y) {
    const auto [mx, my] = m_map(ax, ay);
    const auto [nx, ny] = m_map(bx, by);
    const double qx = m_qx, qy = m_qy;
    const auto [dqx, dqy] = Step(x, y);
    m_out.CurveBy(Layout::CubicSegment{SaturateToInt32(std::round(mx - qx)), SaturateToInt32(std::round(my - qy)),
                                       SaturateToInt32(std::round(nx - qx)), SaturateToInt32(std::round(ny - qy)), dqx,
                                       dqy});
    m_x = x, m_y = y;
  }

  Layout::iBasicContentHandler& m_out;
  std::function<std::pair<double, double>(double, double)> m_map;
  double m_x = 0, m_y = 0;    // the recording's pen
  double m_qx = 0, m_qy = 0;  // the mapped pen, as written
  double m_ox = 0, m_oy = 0;  // the image of the start
};

bool DrawOne(const ParserBranchBase& shape, double w, double h,
             const std::map<std::string, const ParserBranchBase*>& shape_types, Layout::BasicContentBuffer& scratch,
             std::vector<std::string>& warnings) {
  std::vector<std::shared_ptr<OOXMLDrawingCommand>> commands;
  if (Is(&shape, "line")) {
    // The ends relative to the box's top-left, which the caller put at the
    // nearer corner.
    const auto from = PointPair(AttributeText(&shape, "from").value_or("0,0"));
    const auto to = PointPair(AttributeText(&shape, "to").value_or("0,0"));
    const double x0 = std::min(from.first, to.first), y0 = std::min(from.second, to.second);
    PathText p;
    p << "m" << (from.first - x0) * 20 << "," << (from.second - y0) * 20 << "l" << (to.first - x0) * 20 << ","
      << (to.second - y0) * 20 << "e";
    commands = ParseVMLPath(p.text, 1, 1, 1, 1);
  } else if (Is(&shape, "polyline")) {
    const std::string points = AttributeText(&shape, "points").value_or("");
    if (points.size() > kMaxVMLPathLength) {
      warnings.push_back("A VML polyline with too many points is left out");
      return false;
    }
    // Points are lengths in the shape's space; drawn from the smallest
    // coordinates, which are the box's top-left.
    std::vector<double> xs, ys;
    if (!PolylinePoints(points, xs, ys)) {
      warnings.push_back("A VML polyline whose points are not pairs is left out");
      return false;
    }
    const double x0 = *std::min_element(xs.begin(), xs.end()), y0 = *std::min_element(ys.begin(), ys.end());
    PathText path;
    path << "m";
    for (size_t i = 0; i < xs.size(); ++i) {
      if (i == 1) path << "l";
      else if (i > 1) path << ",";
      path << xs[i] - x0 << "," << ys[i] - y0;
    }
    path << "e";
    commands = ParseVMLPath(path.text, 1, 1, 1, 1);
  } else if (Is(&shape, "shape")) {
    std::string path = AttributeText(&shape, "path").value_or("");
    const ParserBranchBase* type = nullptr;
    if (const std::optional<std::string> ref = AttributeText(&shape, "type")) {
      const std::string id = !ref->empty() && ref->front() == '#' ? ref->substr(1) : *ref;
      const auto it = shape_types.find(id);
      if (it != shape_types.end()) type = it->second;
    }
    if (path.empty() && type != nullptr) path = AttributeText(type, "path").value_or("");
    // The text-box type, defined once a document, is a rectangle.
    if (path.empty() && type == nullptr && AttributeText(&shape, "type").value_or("").find("_t202") != std::string::npos)
      path = "m,l,21600r21600,l21600,xe";
    if (path.empty()) return false;
    if (path.find('@') != std::string::npos) {
      // References to the type's formulas, evaluated for this shape.
      VMLShapeType formulas;
      formulas.Bind(type, shape);
      const Paint paint = ReadPaint(shape, false);
      formulas.m_filled = paint.filled, formulas.m_stroked = paint.stroked;
      formulas.m_shape_width = RoundToInt32(w), formulas.m_shape_height = RoundToInt32(h);
      formulas.m_line_width = RoundToInt32(paint.weight * 20);
      path = formulas.ResolvePath(path);
    }
    const ParserBranchBase* space = AttributeText(&shape, "coordsize") || type == nullptr ? &shape : type;
    const std::vector<double> size = Numbers(AttributeText(space, "coordsize").value_or("21600,21600"), 2);
    const std::vector<double> origin = Numbers(AttributeText(space, "coordorigin").value_or("0,0"), 2);
    commands = PathCommands(path, {origin.size() > 0 ? origin[0] : 0, origin.size() > 1 ? origin[1] : 0},
                            {size.size() > 0 ? size[0] : 21600, size.size() > 1 ? size[1] : 21600}, w, h, warnings);
  } else {
    const std::string path = PresetPath(shape, w, h);
    if (!path.empty()) commands = ParseVMLPath(path, 1, 1, 1, 1);
  }
  if (commands.empty()) return false;
  // A line has nothing to fill; a polyline fills the area it closes.
  const Paint paint = ReadPaint(shape, Is(&shape, "line"));
  ShapeDrawState state = StateOf(paint);
  if (state.filled) state.fill_gradient = GradientOf(shape, paint, w, h);
  if (!state.filled && !state.stroked) return false;
  state.warnings = &warnings;
  scratch.MoveBy(0, 0);
  if (const std::optional<VMLShadow> shadow = ReadVMLShadow(shape)) {
    // The shadow first, under the shape: its area, or its outline when it
    // has no fill, moved by the offset.
    ShapeDrawState cast = state;
    cast.fill_gradient.reset();
    cast.stroke_gradient.reset();
    cast.fill_color = cast.stroke_color = shadow->color;
    if (cast.filled) cast.stroked = false;
    const Int32 dx = SaturateToInt32(shadow->dx * 40), dy = SaturateToInt32(shadow->dy * 40);
    // A copy in `color` moved by (x, y), the pen back where it was.
    const auto cast_at = [&](UInt32 color, Int32 x, Int32 y) {
      ShapeDrawState copy = cast;
      copy.fill_color = copy.stroke_color = color;
      scratch.MoveBy(x, y);
      copy.ApplyTo(scratch);
      for (auto& c : commands)
        if (c) c->SetContentBufferStream(scratch, copy);
      scratch.SetStrokeColor(0);
      scratch.MoveBy(SaturateToInt32(-2 * copy.current_x - x), SaturateToInt32(-2 * copy.current_y - y));
    };
    if (shadow->second && !shadow->perspective)
      cast_at(shadow->color2, SaturateToInt32(shadow->dx2 * 40), SaturateToInt32(shadow->dy2 * 40));
    if (!shadow->perspective) {
      cast_at(shadow->color, dx, dy);
    } else {
      // The copy drawn at the box, then mapped about the origin point (1/40
      // point: the box is 2w x 2h) and moved by the offset.
      Layout::BasicContentBuffer copy;
      copy.MoveBy(0, 0);
      cast.ApplyTo(copy);
      for (auto& c : commands)
        if (c) c->SetContentBufferStream(copy, cast);
      copy.SetStrokeColor(0);
      copy.MoveBy(SaturateToInt32(-2 * cast.current_x), SaturateToInt32(-2 * cast.current_y));
      const double ox = w + shadow->origin_x * 2 * w, oy = h + shadow->origin_y * 2 * h;
      const double sx = dx, sy = dy;
      // The perspective terms per unit of the copy (12700 / 40 EMU).
      constexpr double kEmuPerUnit = 12700.0 / 40;
      const double pu = shadow->px * kEmuPerUnit, pv = shadow->py * kEmuPerUnit;
      if (pu == 0 && pv == 0) {
        const double h_shift = ox - (shadow->xx * ox + shadow->xy * oy) + sx;
        const double v_shift = oy - (shadow->yx * ox + shadow->yy * oy) + sy;
        if (std::isfinite(h_shift) && std::isfinite(v_shift)) {
          copy.Transform(Common::Matrix2D(shadow->xx, shadow->yx, shadow->xy, shadow->yy, h_shift, v_shift));
          // The pen came back to the box's corner, which the map moves: back again.
          copy.MoveBy(SaturateToInt32(-h_shift), SaturateToInt32(-v_shift));
          copy.ReplayInto(scratch);
        }
      } else {
        // Points past the horizon (a divisor near or under 0) are held at
        // a tenth, so the copy stays bounded.
        const VMLShadow m = *shadow;
        const auto map = [m, ox, oy, sx, sy, pu, pv](double x, double y) {
          const double u = x - ox, v = y - oy;
          const double d = std::max(0.1, 1 + pu * u + pv * v);
          const double tx = ox + (m.xx * u + m.xy * v) / d + sx, ty = oy + (m.yx * u + m.yy * v) / d + sy;
          return std::make_pair(std::isfinite(tx) ? std::clamp(tx, -1e9, 1e9) : 0.0,
                                std::isfinite(ty) ? std::clamp(ty, -1e9, 1e9) : 0.0);
        };
        // The mapped copy starts at the image of the box's corner and comes
        // back to the corner.
        const auto start = map(0, 0);
        const Int32 sx0 = SaturateToInt32(std::round(start.first)), sy0 = SaturateToInt32(std::round(start.second));
        Layout::BasicContentBuffer mapped;
        mapped.MoveBy(sx0, sy0);
        ProjectedPath projected(mapped, map);
        copy.ReplayInto(projected);
        const auto [ex, ey] = projected.MappedPen();
        mapped.MoveBy(SaturateToInt32(-ex - sx0), SaturateToInt32(-ey - sy0));
        mapped.ReplayInto(scratch);
      }
    }
  }
  state.ApplyTo(scratch);
  for (auto& c : commands) {
    // A command that fails drops the whole shape, never half of it.
    if (c) c->SetContentBufferStream(scratch, state);
  }
  // Paint the last sub-path, and leave the pen where it started, as placed
  // content must.
  scratch.SetStrokeColor(0);
  if (state.stroked) AddArrowheads(shape, state, scratch);
  scratch.MoveBy(SaturateToInt32(-2 * state.current_x), SaturateToInt32(-2 * state.current_y));
  return true;
}

}  // namespace

std::optional<double> ReadVMLLength(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || !std::isfinite(v)) return std::nullopt;
  const std::string unit = Lower(Trim(end));
  double points = v;
  if (unit == "in") points = v * 72;
  else if (unit == "cm") points = v * 72 / 2.54;
  else if (unit == "mm") points = v * 72 / 25.4;
  else if (unit == "px" || unit.empty()) points = v * 0.75;
  else if (unit == "pc") points = v * 12;
  else if (unit == "emu") points = v / 12700;
  return std::isfinite(points) ? std::clamp(points, -14400.0, 14400.0) : 0.0;
}

std::optional<std::vector<std::pair<Int64, Int64>>> ReadVMLWrapCoords(std::string_view text) {
  std::vector<double> values;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of(" ,", start), text.size());
    const std::string piece = Trim(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    char* stop = nullptr;
    const double v = std::strtod(piece.c_str(), &stop);
    if (stop == piece.c_str() || *stop != '\0' || !std::isfinite(v)) return std::nullopt;
    // Far outside the shape is as good as the page's edge.
    values.push_back(std::clamp(v, -2160000.0, 2160000.0));
    if (values.size() > 20000) return std::nullopt;
  }
  if (values.empty() || values.size() % 2 != 0) return std::nullopt;
  std::vector<std::pair<Int64, Int64>> points;
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    points.emplace_back(static_cast<Int64>(values[i]), static_cast<Int64>(values[i + 1]));
  return points;
}

std::map<std::string, std::string> ReadVMLStyle(std::string_view style) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < style.size() && out.size() < 256) {
    size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view item = style.substr(start, end - start);
    const size_t colon = item.find(':');
    if (colon != std::string_view::npos) out[Trim(item.substr(0, colon))] = Trim(item.substr(colon + 1));
    start = end + 1;
  }
  return out;
}

std::optional<UInt32> ReadVMLColor(std::string_view text) {
  std::string t = Lower(Trim(text));
  // "black [3213]": the colour, then the scheme index it came from.
  if (const size_t bracket = t.find('['); bracket != std::string::npos) t = Trim(std::string_view(t).substr(0, bracket));
  if (t.empty() || t == "none") return std::nullopt;
  if (t.front() == '#') {
    const std::string hex = t.substr(1);
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    if (hex.size() == 3) {
      UInt32 v = 0;
      for (char c : hex) {
        const UInt32 d = static_cast<UInt32>(std::strtoul(std::string(1, c).c_str(), nullptr, 16));
        v = (v << 8) | (d * 17);
      }
      return 0xFF000000u | v;
    }
    if (hex.size() == 6) return 0xFF000000u | static_cast<UInt32>(std::strtoul(hex.c_str(), nullptr, 16));
    return std::nullopt;
  }
  static const std::pair<const char*, UInt32> kNames[] = {
      {"black", 0x000000},   {"white", 0xFFFFFF},  {"red", 0xFF0000},    {"green", 0x008000},   {"lime", 0x00FF00},
      {"blue", 0x0000FF},    {"yellow", 0xFFFF00}, {"aqua", 0x00FFFF},   {"cyan", 0x00FFFF},    {"fuchsia", 0xFF00FF},
      {"magenta", 0xFF00FF}, {"gray", 0x808080},   {"grey", 0x808080},   {"silver", 0xC0C0C0},  {"maroon", 0x800000},
      {"olive", 0x808000},   {"navy", 0x000080},   {"purple", 0x800080}, {"teal", 0x008080},    {"orange", 0xFFA500},
      {"window", 0xFFFFFF},  {"windowtext", 0x000000}, {"buttonface", 0xF0F0F0}, {"infobackground", 0xFFFFE1},
      {"darkgray", 0xA9A9A9}, {"lightgray", 0xD3D3D3}, {"darkblue", 0x00008B}, {"darkred", 0x8B0000},
      {"darkgreen", 0x006400}};
  for (const auto& [name, rgb] : kNames)
    if (t == name) return 0xFF000000u | rgb;
  return std::nullopt;
}

std::optional<double> ReadVMLFraction(std::string_view text) {
  const std::optional<double> v = SignedFraction(text);
  if (!v) return std::nullopt;
  return std::clamp(*v, 0.0, 1.0);
}

std::optional<std::array<double, 4>> VMLPointsBox(const ParserBranchBase& shape) {
  std::vector<double> xs, ys;  // twips
  if (Is(&shape, "line")) {
    const auto from = PointPair(AttributeText(&shape, "from").value_or("0,0"));
    const auto to = PointPair(AttributeText(&shape, "to").value_or("0,0"));
    xs = {from.first * 20, to.first * 20}, ys = {from.second * 20, to.second * 20};
  } else if (Is(&shape, "curve")) {
    for (const char* name : {"from", "control1", "control2", "to"}) {
      const auto q = PointPair(AttributeText(&shape, name).value_or("0,0"));
      xs.push_back(q.first * 20), ys.push_back(q.second * 20);
    }
  } else if (!Is(&shape, "polyline") || !PolylinePoints(AttributeText(&shape, "points").value_or(""), xs, ys)) {
    return std::nullopt;
  }
  const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
  const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
  return std::array<double, 4>{*x0 / 20, *y0 / 20, (*x1 - *x0) / 20, (*y1 - *y0) / 20};
}

std::optional<VMLTextPath> ReadVMLTextPath(const ParserBranchBase& shape,
                                           const std::map<std::string, const ParserBranchBase*>& shape_types) {
  const ParserBranchBase* path = FindChild(&shape, "textpath");
  if (path == nullptr) return std::nullopt;
  bool on = Flag(path, "on", false);
  if (!on) {
    if (const std::optional<std::string> ref = AttributeText(&shape, "type")) {
      const std::string id = !ref->empty() && ref->front() == '#' ? ref->substr(1) : *ref;
      const auto it = shape_types.find(id);
      // A document defines a shape type once, in the first drawing that
      // uses it; the WordArt type keeps its text path on elsewhere too.
      if (it != shape_types.end()) on = Flag(FindChild(it->second, "textpath"), "on", false);
      else on = id.size() >= 5 && id.compare(id.size() - 5, 5, "_t136") == 0;
    }
  }
  VMLTextPath out;
  out.text = AttributeText(path, "string").value_or("");
  if (!on || Trim(out.text).empty()) return std::nullopt;
  if (out.text.size() > 4096) out.text.resize(4096);
  for (const char c : out.text) out.characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const auto style = ReadVMLStyle(AttributeText(path, "style").value_or(""));
  if (const auto it = style.find("font-family"); it != style.end()) {
    std::string f = it->second;
    f.erase(std::remove(f.begin(), f.end(), '"'), f.end());
    f.erase(std::remove(f.begin(), f.end(), '\''), f.end());
    out.font_family = Trim(f);
  }
  bool fit = Flag(path, "fitshape", false);
  if (!fit)
    if (const std::optional<std::string> ref = AttributeText(&shape, "type")) {
      const auto it = shape_types.find(!ref->empty() && ref->front() == '#' ? ref->substr(1) : *ref);
      if (it != shape_types.end()) fit = Flag(FindChild(it->second, "textpath"), "fitshape", false);
    }
  out.fit_shape = fit;
  if (const auto it = style.find("font-weight"); it != style.end()) out.bold = it->second == "bold";
  if (const auto it = style.find("font-style"); it != style.end()) out.italic = it->second == "italic";
  const Paint paint = ReadPaint(shape, false);
  if (paint.filled && paint.fill && (*paint.fill >> 24) != 0) out.color = *paint.fill;
  else if (paint.stroked) out.color = paint.stroke;
  // Text over a gradient is painted by it, its middle colour standing in
  // where shading cannot: white running to grey must not vanish.
  if (const ParserBranchBase* fill = FindChild(&shape, "fill"); fill != nullptr && paint.filled) {
    const std::string type = Lower(AttributeText(fill, "type").value_or(""));
    const std::optional<UInt32> second = ReadVMLColor(AttributeText(fill, "color2").value_or(""));
    if (type.rfind("gradient", 0) == 0 && second) {
      UInt32 mixed = 0xFF000000u;
      for (const int shift : {16, 8, 0})
        mixed |= ((((out.color >> shift) & 0xFF) + ((*second >> shift) & 0xFF)) / 2) << shift;
      if (const std::optional<Layout::Gradient> g = GradientOf(shape, paint, 100, 100); g && g->m_stops.size() > 1) {
        for (const Layout::GradientStop& stop : g->m_stops)
          out.gradient.emplace_back(std::clamp(stop.position, 0.0, 1.0), stop.argb | 0xFF000000u);
        out.gradient_radial = g->m_type == Layout::eGradientRadial;
        out.gradient_angle = out.gradient_radial ? 0 : GradientDirection(*fill);
      }
      out.color = mixed;
    }
  }
  if (const std::optional<VMLShadow> shadow = ReadVMLShadow(shape)) {
    out.shadow_color = shadow->color;
    out.shadow_dx = shadow->dx, out.shadow_dy = shadow->dy;
  }
  if (paint.stroked && paint.weight > 0 && (paint.stroke >> 24) != 0)
    out.outline_color = paint.stroke | 0xFF000000u, out.outline_width = paint.weight;
  // A see-through fill shows as its colour over the paper.
  if (const UInt32 alpha = out.color >> 24; alpha != 0xFF) {
    UInt32 seen = 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
      const UInt32 c = (out.color >> shift) & 0xFF;
      seen |= ((c * alpha + 0xFF * (0xFF - alpha) + 127) / 255) << shift;
    }
    out.color = seen;
  }
  return out;
}

double FitVMLTextPath(const VMLTextPath& text, double w, double h) {
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return 1;
  // Without a face, a letter is taken as 0.6 of its size wide.
  const std::optional<TextLineMeasure> line = MeasureTextLine(text.font_family, text.bold, text.italic, text.text);
  const double advance = line ? line->advance : 0.6 * static_cast<double>(std::max<size_t>(1, text.characters));
  const double line_height = line ? line->line_height : 1.25;
  return std::clamp(std::min(text.fit_shape ? h / line_height : h * 0.8, w / advance), 1.0, 1584.0);
}

bool DrawFittedVMLTextPath(const VMLTextPath& text, Int32 w, Int32 h, DrawingContext& ctx,
                           Layout::BasicContentBuffer& out) {
  if (!text.fit_shape || text.gradient.size() > 1 || text.shadow_color || text.outline_color || w <= 0 || h <= 0)
    return false;
  FlowTextBody body;
  body.m_warp = "textPlain";
  FlowDmlParagraph& para = body.m_paragraphs.emplace_back();
  FlowDmlRun& run = para.runs.emplace_back();
  run.text = text.text;
  FlowDmlRunProperties& props = run.properties.emplace();
  if (!text.font_family.empty()) props.latin = text.font_family;
  props.bold = text.bold, props.italic = text.italic;
  props.fill.emplace().m_srgb_color = text.color | 0xFF000000u;
  // The box in EMU; page units are 1/40 point.
  constexpr double kEmuPerUnit = 12700.0 / 40;
  return DrawWarpedText(body, w * kEmuPerUnit, h * kEmuPerUnit,
                        Common::Matrix2D(1 / kEmuPerUnit, 0, 0, 1 / kEmuPerUnit, 0, 0), ctx, out);
}

std::string VMLTextPathContent(const VMLTextPath& text, double points) {
  const auto escaped = [](const std::string& s) {
    std::string e;
    for (const char c : s) {
      if (c == '&') e += "&amp;";
      else if (c == '<') e += "&lt;";
      else if (c == '>') e += "&gt;";
      else if (c == '"') e += "&quot;";
      else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') e += c;
    }
    return e;
  };
  char color[8];
  std::snprintf(color, sizeof color, "%06X", static_cast<unsigned>(text.color & 0xFFFFFFu));
  const long half_points = std::lround(std::clamp(points, 1.0, 1584.0) * 2);
  std::string rpr = "<w:rPr>";
  if (!text.font_family.empty())
    rpr += "<w:rFonts w:ascii=\"" + escaped(text.font_family) + "\" w:hAnsi=\"" + escaped(text.font_family) + "\"/>";
  if (text.bold) rpr += "<w:b/>";
  if (text.italic) rpr += "<w:i/>";
  rpr += std::string("<w:color w:val=\"") + color + "\"/><w:sz w:val=\"" + std::to_string(half_points) + "\"/>";
  const auto hex = [](UInt32 argb) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%06X", static_cast<unsigned>(argb & 0xFFFFFFu));
    return std::string(buffer);
  };
  if (text.shadow_color && (*text.shadow_color >> 24) != 0 && (text.shadow_dx != 0 || text.shadow_dy != 0)) {
    // The shape's shadow falls from its letters. Word's colour alpha is a
    // transparency.
    const double dx = std::clamp(text.shadow_dx, -1000.0, 1000.0), dy = std::clamp(text.shadow_dy, -1000.0, 1000.0);
    double dir = std::atan2(dy, dx) * 180 / 3.14159265358979323846;
    if (dir < 0) dir += 360;
    const long transparency = std::lround((1 - ((*text.shadow_color >> 24) & 0xFF) / 255.0) * 100000);
    rpr += "<w14:shadow w14:blurRad=\"0\" w14:dist=\"" + std::to_string(std::lround(std::hypot(dx, dy) * 12700)) +
           "\" w14:dir=\"" + std::to_string(std::lround(dir * 60000)) + "\"><w14:srgbClr w14:val=\"" +
           hex(*text.shadow_color) + "\"><w14:alpha w14:val=\"" + std::to_string(transparency) +
           "\"/></w14:srgbClr></w14:shadow>";
  }
  if (text.outline_color) {
    const long emu = std::lround(std::clamp(text.outline_width, 0.0, 100.0) * 12700);
    rpr += "<w14:textOutline w14:w=\"" + std::to_string(emu) + "\"><w14:solidFill><w14:srgbClr w14:val=\"" +
           hex(*text.outline_color) + "\"/></w14:solidFill></w14:textOutline>";
  }
  if (text.gradient.size() > 1) {
    rpr += "<w14:textFill><w14:gradFill><w14:gsLst>";
    for (const auto& [at, argb] : text.gradient)
      rpr += "<w14:gs w14:pos=\"" + std::to_string(std::lround(std::clamp(at, 0.0, 1.0) * 100000)) +
             "\"><w14:srgbClr w14:val=\"" + hex(argb) + "\"/></w14:gs>";
    rpr += "</w14:gsLst>";
    if (text.gradient_radial)
      rpr += "<w14:path w14:path=\"circle\"><w14:fillToRect w14:l=\"50000\" w14:t=\"50000\" w14:r=\"50000\" "
             "w14:b=\"50000\"/></w14:path>";
    else
      rpr += "<w14:lin w14:ang=\"" + std::to_string(std::lround(std::fmod(text.gradient_angle, 360.0) * 60000)) +
             "\" w14:scaled=\"0\"/>";
    rpr += "</w14:gradFill></w14:textFill>";
  }
  rpr += "</w:rPr>";
  return "<w:txbxContent xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:p><w:pPr>"
         "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"center\"/></w:pPr><w:r>" +
         rpr + "<w:t xml:space=\"preserve\">" + escaped(text.text) + "</w:t></w:r></w:p></w:txbxContent>";
}

bool IsVMLImageData(const ParserBranchBase* e) {
  return e != nullptr && (e->GetLocalName() == StringRef("imagedata") || e->GetLocalName() == StringRef("imageData"));
}

const ParserBranchBase* VMLImageData(const ParserBranchBase* shape) {
  if (shape == nullptr) return nullptr;
  for (const ParserBranchBase* c : shape->GetChildren())
    if (IsVMLImageData(c)) return c;
  return nullptr;
}

bool IsVMLGeometryShape(const ParserBranchBase& e) {
  return Is(&e, "rect") || Is(&e, "roundrect") || Is(&e, "oval") || Is(&e, "line") || Is(&e, "polyline") ||
         Is(&e, "arc") || Is(&e, "curve") || Is(&e, "shape") || Is(&e, "group");
}

std::map<std::string, const ParserBranchBase*> CollectVMLShapeTypes(const ParserBranchBase& root) {
  std::map<std::string, const ParserBranchBase*> out;
  for (XML::DescendantIterator it(const_cast<ParserBranchBase*>(&root)); !it.AtEnd(); it.Next()) {
    const ParserBranchBase* e = it.Current();
    if (!Is(e, "shapetype")) continue;
    if (const std::optional<std::string> id = AttributeText(e, "id")) out.emplace(*id, e);
    if (out.size() >= 4096) break;
  }
  return out;
}

namespace {

// A group's map from its coordinate space to its box of w x h: scale and
// origin. A space of no size is taken as the box itself.
struct GroupSpace {
  double sx = 1, sy = 1, ox = 0, oy = 0;
};

GroupSpace SpaceOf(const ParserBranchBase& group, double w, double h) {
  const std::vector<double> size = Numbers(AttributeText(&group, "coordsize").value_or("1000,1000"), 2);
  const std::vector<double> origin = Numbers(AttributeText(&group, "coordorigin").value_or("0,0"), 2);
  const double cw = size.size() > 0 && size[0] != 0 ? size[0] : w, ch = size.size() > 1 && size[1] != 0 ? size[1] : h;
  GroupSpace g;
  g.sx = cw != 0 ? w / cw : 1, g.sy = ch != 0 ? h / ch : 1;
  g.ox = origin.size() > 0 ? origin[0] : 0, g.oy = origin.size() > 1 ? origin[1] : 0;
  return g;
}

// A child's box in its group's box, in the units of w and h; false when it
// does not compute.
bool ChildBox(const ParserBranchBase& child, const GroupSpace& g, double box[4]) {
  const auto style = ReadVMLStyle(AttributeText(&child, "style").value_or(""));
  const auto number = [&style](const char* key) {
    const auto it = style.find(key);
    if (it == style.end()) return 0.0;
    const double v = std::strtod(it->second.c_str(), nullptr);
    return std::isfinite(v) ? std::clamp(v, -1.0e9, 1.0e9) : 0.0;
  };
  box[0] = (number("left") - g.ox) * g.sx, box[1] = (number("top") - g.oy) * g.sy;
  box[2] = number("width") * g.sx, box[3] = number("height") * g.sy;
  return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

void CollectMembers(const ParserBranchBase& group, double x, double y, double w, double h, UInt32 depth,
                    std::vector<VMLGroupMember>& out) {
  if (depth >= kMaxVMLGroupDepth || out.size() >= 100000) return;
  const GroupSpace g = SpaceOf(group, w, h);
  for (const ParserBranchBase* child : group.GetChildren()) {
    if (child == nullptr || (!IsVMLGeometryShape(*child) && !Is(child, "image"))) continue;
    double box[4];
    if (!ChildBox(*child, g, box)) continue;
    if (Is(child, "group")) CollectMembers(*child, x + box[0], y + box[1], box[2], box[3], depth + 1, out);
    else out.push_back(VMLGroupMember{child, x + box[0], y + box[1], box[2], box[3]});
  }
}

// The style's flips and rotation (clockwise degrees) about the box's
// centre, applied to content drawn from the box's top-left.
void ApplyStyleTransform(const ParserBranchBase& shape, double w, double h, Layout::BasicContentBuffer& content) {
  const auto style = ReadVMLStyle(AttributeText(&shape, "style").value_or(""));
  double degrees = 0;
  if (const auto it = style.find("rotation"); it != style.end()) {
    // Degrees, or 1/65536 degree with an "fd" suffix.
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end != it->second.c_str() && std::isfinite(v)) degrees = std::string_view(end) == "fd" ? v / 65536 : v;
  }
  const auto flip = style.find("flip");
  const bool flip_x = flip != style.end() && flip->second.find('x') != std::string::npos;
  const bool flip_y = flip != style.end() && flip->second.find('y') != std::string::npos;
  degrees = std::fmod(degrees, 360.0);
  if (std::fabs(degrees) < 1e-9 && !flip_x && !flip_y) return;
  const double t = degrees * 3.141592653589793 / 180, c = std::cos(t), s = std::sin(t);
  const double cx = w, cy = h;  // the centre in 1/40 point: half of 2 * twips
  const double fx = flip_x ? -1 : 1, fy = flip_y ? -1 : 1;
  // p' = centre + R * F * (p - centre)
  const double a = c * fx, b = s * fx, cc = -s * fy, d = c * fy;
  const double h_shift = cx - (a * cx + cc * cy), v_shift = cy - (b * cx + d * cy);
  content.Transform(Common::Matrix2D(a, b, cc, d, h_shift, v_shift));
  // The pen came back to the origin, which the map moves: back again.
  content.MoveBy(SaturateToInt32(-h_shift), SaturateToInt32(-v_shift));
}

}  // namespace

bool DrawVMLShape(const ParserBranchBase& shape, Int32 width, Int32 height,
                  const std::map<std::string, const ParserBranchBase*>& shape_types, Layout::BasicContentBuffer& out,
                  std::vector<std::string>& warnings, UInt32 depth) {
  if (depth >= kMaxVMLGroupDepth) {
    warnings.push_back("VML groups nested deeper than " + std::to_string(kMaxVMLGroupDepth) + " levels are left out");
    return false;
  }
  const double w = std::max(0, width) / 2.0, h = std::max(0, height) / 2.0;  // twips
  if (!Is(&shape, "group")) {
    Layout::BasicContentBuffer scratch;
    try {
      if (!DrawOne(shape, w, h, shape_types, scratch, warnings)) return false;
    } catch (const Common::Exception& e) {
      warnings.push_back("A VML " + shape.GetLocalName().ToStdString() + " is left out: " + e.GetMessage());
      return false;
    }
    ApplyStyleTransform(shape, w, h, scratch);
    scratch.ReplayInto(out);
    return true;
  }
  // Children are placed by their style in the group's coordinate space.
  const GroupSpace g = SpaceOf(shape, w, h);
  bool any = false;
  Layout::BasicContentBuffer group;
  group.MoveBy(0, 0);
  for (const ParserBranchBase* child : shape.GetChildren()) {
    if (child == nullptr || !IsVMLGeometryShape(*child)) continue;
    double box[4];
    if (!ChildBox(*child, g, box)) continue;
    const double cx = box[0], cy = box[1], cw2 = box[2], ch2 = box[3];  // twips
    Layout::BasicContentBuffer part;
    if (!DrawVMLShape(*child, SaturateToInt32(cw2 * 2), SaturateToInt32(ch2 * 2), shape_types, part, warnings, depth + 1))
      continue;
    part.Translate(SaturateToInt32(cx * 2), SaturateToInt32(cy * 2));
    // Placed content leaves the pen where it found it.
    part.MoveBy(SaturateToInt32(-cx * 2), SaturateToInt32(-cy * 2));
    part.ReplayInto(group);
    any = true;
  }
  if (any) {
    ApplyStyleTransform(shape, w, h, group);
    group.ReplayInto(out);
  }
  return any;
}

std::vector<VMLGroupMember> LayoutVMLGroup(const ParserBranchBase& group, double width, double height) {
  std::vector<VMLGroupMember> out;
  CollectMembers(group, 0, 0, width, height, 0, out);
  return out;
}

std::optional<std::array<double, 4>> VMLTextBoxRectangle(
    const ParserBranchBase& shape, const std::map<std::string, const ParserBranchBase*>& shape_types, double width,
    double height) {
  const ParserBranchBase* type = nullptr;
  if (const std::optional<std::string> ref = AttributeText(&shape, "type")) {
    const auto it = shape_types.find(!ref->empty() && ref->front() == '#' ? ref->substr(1) : *ref);
    if (it != shape_types.end()) type = it->second;
  }
  std::optional<std::string> text;
  if (const ParserBranchBase* path = FindChild(&shape, "path")) text = AttributeText(path, "textboxrect");
  if ((!text || text->empty()) && type != nullptr) text = AttributeText(FindChild(type, "path"), "textboxrect");
  const Int32 w = RoundToInt32(width / 2), h = RoundToInt32(height / 2);  // twips
  if (!text || text->empty() || w <= 0 || h <= 0) return std::nullopt;
  VMLShapeType formulas;
  formulas.Bind(type, shape);
  formulas.m_shape_width = w, formulas.m_shape_height = h;
  // An empty coordinate space has no text rectangle; the shape's box serves.
  if (formulas.m_coord_width <= 0 || formulas.m_coord_height <= 0) return std::nullopt;
  const std::array<Int32, 4> r =
      TextBoxRectangles(*text, formulas, formulas.m_coord_width, formulas.m_coord_height, w, h).front();
  return std::array<double, 4>{r[0] * 2.0, r[1] * 2.0, (r[2] - r[0]) * 2.0, (r[3] - r[1]) * 2.0};
}

}  // namespace OOXML
}  // namespace kyv
