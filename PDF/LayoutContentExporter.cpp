/*
 * Replays the path of a page element on a flow content handler, which takes ARGB colours and
 * integer steps from its pen. ExportPath refuses dashes, pattern colours and special blend modes,
 * sends the fill and line state, and then walks the path's operators with a RelativePen. SideColor
 * works out the colour of the fill or the stroke and passes it through the hook when there is one.
 * A false result can come after commands have already reached the handler, so it does not mean
 * that nothing was sent.
 */
#include "PDF/LayoutContentExporter.h"

#include <cmath>
#include <cstdint>

#include "Layout/FlowDocument/iContentHandler.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {

namespace {

// 0..1 to a byte: rounded to the nearest, ties to even; below 0 is 0.
UInt32 ToByte(double v) {
  // The negated test also turns NaN into 0. An input of 0.5 gives 127.5, which rounds to 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<UInt32>(std::nearbyint(v * 255));
}

// A value that must fit the handler's 32-bit integers, rounded.
bool ToInt(double v, Int32& out) {
  const double r = std::nearbyint(v);
  // Written as a negation so that NaN fails as well.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  out = static_cast<Int32>(r);
  return true;
}

// Integer output points with every command relative to the pen. A step
// too long for the handler's 32-bit integers fails the command.
class RelativePen {
public:
  RelativePen(Layout::iContentHandler& handler, const Common::Matrix2D& m) : m_handler(handler), m_m(m) {}

  // Points are rounded as absolute positions and steps are taken between the rounded values, so
  // errors do not add up: 10.4, 20.8, 31.2 become 10, 21, 31 and steps of 10, 11, 10.
  bool Map(double x, double y, Int32& ox, Int32& oy) const {
    m_m.TransformPoint(x, y);
    return ToInt(x, ox) && ToInt(y, oy);
  }
  bool MoveTo(Int32 x, Int32 y) {
    Int32 dx, dy;
    if (!Step(x, y, dx, dy)) return false;
    m_handler.MoveBy(dx, dy);
    Go(x, y);
    m_start_x = x;
    m_start_y = y;
    return true;
  }
  bool LineTo(Int32 x, Int32 y) {
    Int32 dx, dy;
    if (!Step(x, y, dx, dy)) return false;
    m_handler.LineBy(dx, dy);
    Go(x, y);
    return true;
  }
  bool CubicTo(Int32 x1, Int32 y1, Int32 x2, Int32 y2, Int32 x3, Int32 y3) {
    Layout::CubicSegment seg;
    // Control points and end point are all measured from the pen's place before the curve, not
    // from one another; the pen moves only once the curve is sent.
    if (!Step(x1, y1, seg.c1x, seg.c1y) || !Step(x2, y2, seg.c2x, seg.c2y) || !Step(x3, y3, seg.x, seg.y)) {
      return false;
    }
    m_handler.CurveBy(seg);
    Go(x3, y3);
    return true;
  }
  bool QuadTo(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
    Layout::QuadraticSegment seg;
    if (!Step(x1, y1, seg.cx, seg.cy) || !Step(x2, y2, seg.x, seg.y)) return false;
    m_handler.QuadCurveBy(seg);
    Go(x2, y2);
    return true;
  }
  void Close() {
    m_handler.ClosePath();
    // Closing puts the current point back at the subpath's start, and the next step is measured
    // from there.
    Go(m_start_x, m_start_y);
  }
  bool Home() {
    if (m_x == 0 && m_y == 0) return true;
    Int32 dx, dy;
    if (!Step(0, 0, dx, dy)) return false;
    m_handler.MoveBy(dx, dy);
    Go(0, 0);
    return true;
  }

private:
  bool Step(Int32 x, Int32 y, Int32& dx, Int32& dy) const {
    // The difference of two 32-bit values may need 33 bits: from -2000000000 to 2000000000 is
    // 4000000000, which is refused instead of wrapping.
    const Int64 sx = static_cast<Int64>(x) - m_x;
    const Int64 sy = static_cast<Int64>(y) - m_y;
    if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return false;
    dx = static_cast<Int32>(sx);
    dy = static_cast<Int32>(sy);
    return true;
  }
  void Go(Int32 x, Int32 y) {
    m_x = x;
    m_y = y;
  }

  Layout::iContentHandler& m_handler;
  Common::Matrix2D m_m;
  Int32 m_x = 0, m_y = 0, m_start_x = 0, m_start_y = 0;
};

}  // namespace

LayoutContentExporter::LayoutContentExporter(Layout::iContentHandler& handler, iLayoutColorHook* hook)
    : m_handler(handler), mp_hook(hook) {}

ColorPoint LayoutContentExporter::MapColor(const ColorPoint& rgb) const {
  return mp_hook ? mp_hook->Map(rgb) : rgb;
}

bool LayoutContentExporter::SideColor(const GState& state, bool fill, UInt32& argb) const {
  const GState::ColorSide& side = fill ? state.GetFill() : state.GetStroke();
  if (side.m_family == ColorSpace::kPattern) return false;
  ColorPoint rgb;
  if (side.m_family == ColorSpace::kDeviceRGB || side.m_space.IsNull()) {
    rgb.Set(side.m_color.Get(0), side.m_color.Get(1), side.m_color.Get(2), 0);
  } else {
    const Int32 n = side.m_color.GetNumComps();
    ColorPoint in;
    // The point is enlarged before the loop writes components by index.
    if (n > 4) in.SetNumComps(n);
    for (Int32 i = 0; i < n; ++i) in[i] = side.m_color.Get(i);
    side.m_space.Convert2RGB(in, rgb);
  }
  // The hook runs after the conversion, so it receives RGB whatever the source space was.
  rgb = MapColor(rgb);
  const double alpha = fill ? state.GetFillOpacity() : state.GetStrokeOpacity();
  // Opaque red gives 0xFFFF0000; at opacity 0.5 it gives 0x80FF0000.
  argb = ToByte(alpha) << 24 | ToByte(rgb[0]) << 16 | ToByte(rgb[1]) << 8 | ToByte(rgb[2]);
  return true;
}

bool LayoutContentExporter::ExportPath(const Element& element, const Common::Matrix2D& t) {
  const GState* state = element.GetGState();
  if (!state) return false;
  m_dashes = state->GetDashes();
  if (!m_dashes.empty()) return false;
  if (state->GetBlendMode() != GState::e_bl_normal && state->GetBlendMode() != GState::e_bl_compatible) return false;

  const bool filled = element.IsFilled();
  const bool stroked = element.IsStroked();
  bool translucent_fill = false;
  if (filled) {
    UInt32 argb = 0;
    if (!SideColor(*state, true, argb)) return false;
    m_handler.SetFillColor(argb);
    const UInt32 alpha = argb >> 24;
    if (alpha != 0) {
      const Int32 mode = element.IsWindingFill() ? 1 : 2;
      // The rule is sent only when it differs from the last one sent, so m_fill_mode has to match
      // the handler's state. A fully transparent fill leaves both alone.
      if (mode != m_fill_mode) {
        m_handler.SetFillRule(mode);
        m_fill_mode = mode;
      }
    }
    translucent_fill = alpha >= 1 && alpha <= 254;
  } else {
    m_handler.SetFillColor(0);
  }

  if (stroked) {
    UInt32 argb = 0;
    if (!SideColor(*state, false, argb)) return false;
    static const Int32 kJoins[] = {2, 1, 3};
    static const Int32 kCaps[] = {2, 1, 3};
    // Values 0, 1 and 2 become 2, 1 and 3, and a value outside that range is treated like 0.
    // Handler join 2 is the one that uses a miter limit.
    const Int32 join = state->GetLineJoin() >= 0 && state->GetLineJoin() <= 2 ? kJoins[state->GetLineJoin()] : 2;
    m_handler.SetLineJoin(join);
    if (join == 2) m_handler.SetMiterLimit(state->GetMiterLimit());
    const Int32 cap = state->GetLineCap() >= 0 && state->GetLineCap() <= 2 ? kCaps[state->GetLineCap()] : 2;
    m_handler.SetLineCap(cap);
    m_handler.SetStrokeColor(argb);
    Int32 width = 0;
    // The handler counts in 1/40 point: a width of 1.5 becomes 60.
    if (!ToInt(state->GetLineWidth() * 40, width)) return false;
    m_handler.SetLineWidth(width);
    const UInt32 alpha = argb >> 24;
    // A stroke overlaps the edge of its own fill, where two partly transparent paints would both
    // show. Alpha 0 or 255 on either side passes.
    if (translucent_fill && state->GetLineWidth() > 0 && alpha >= 1 && alpha <= 254) return false;
  } else {
    m_handler.SetLineWidth(0);
    m_handler.SetStrokeColor(0);
  }
  // Nothing to paint counts as success: the cleared colours and width were sent, but no path.
  if (!filled && !stroked) return true;

  RelativePen pen(m_handler, t * state->GetCTM());
  const UInt8* ops = element.GetPathTypes();
  const Int32 op_count = element.GetPathTypesCount();
  const double* pts = element.GetPathPoints();
  const Int32 pt_count = element.GetPointCount();
  Int32 at = 0;
  // The count is of single coordinates, not pairs, so a move needs 2 and a cubic curve 6.
  auto take = [&](Int32 n) { return at + n <= pt_count; };
  for (Int32 i = 0; i < op_count; ++i) {
    Int32 x[3], y[3];
    switch (ops[i]) {
      case Element::e_moveto:
        if (!take(2) || !pen.Map(pts[at], pts[at + 1], x[0], y[0])) return false;
        if (!pen.MoveTo(x[0], y[0])) return false;
        at += 2;
        break;
      case Element::e_lineto:
        if (!take(2) || !pen.Map(pts[at], pts[at + 1], x[0], y[0])) return false;
        if (!pen.LineTo(x[0], y[0])) return false;
        at += 2;
        break;
      case Element::e_cubicto:
        if (!take(6)) return false;
        for (int k = 0; k < 3; ++k) {
          if (!pen.Map(pts[at + 2 * k], pts[at + 2 * k + 1], x[k], y[k])) return false;
        }
        if (!pen.CubicTo(x[0], y[0], x[1], y[1], x[2], y[2])) return false;
        at += 6;
        break;
      case 4:  // two-point curve
        if (!take(4)) return false;
        for (int k = 0; k < 2; ++k) {
          if (!pen.Map(pts[at + 2 * k], pts[at + 2 * k + 1], x[k], y[k])) return false;
        }
        if (!pen.QuadTo(x[0], y[0], x[1], y[1])) return false;
        at += 4;
        break;
      case Element::e_rect: {
        if (!take(4)) return false;
        // The third and fourth values are width and height: 10, 20, 30, 40 gives the corners (10,
        // 20) and (40, 60) before mapping.
        if (!pen.Map(pts[at], pts[at + 1], x[0], y[0]) ||
            !pen.Map(pts[at] + pts[at + 2], pts[at + 1] + pts[at + 3], x[1], y[1])) {
          return false;
        }
        // An axis-aligned rectangle in output space through the two corners.
        if (!pen.MoveTo(x[0], y[0]) || !pen.LineTo(x[1], y[0]) || !pen.LineTo(x[1], y[1]) ||
            !pen.LineTo(x[0], y[1])) {
          return false;
        }
        pen.Close();
        at += 4;
        break;
      }
      case Element::e_closepath:
        pen.Close();
        break;
      case 7:
        if (!take(2)) return false;
        // Nothing is drawn for this operator, but its two coordinates must be passed over or later
        // operators would read the wrong points.
        at += 2;
        break;
      default:
        return false;
    }
  }
  // Each RelativePen starts at (0, 0), so the handler's pen is moved back there for the next path.
  return pen.Home();
}

}  // namespace PDF
}  // namespace kyv
