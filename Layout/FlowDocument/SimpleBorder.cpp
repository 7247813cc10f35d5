/*
 * Describes a border as one to three parallel lines and strokes them through a drawing handler.
 * Line count, offsets, thicknesses, dashes and the total width all derive from the style and one
 * base thickness, in separate switches that must agree with each other. DrawEdge positions and
 * extends a line, StrokeBorderLine sets up the stroke for it, and both leave the handler at the
 * same end point whether or not anything was drawn. The iBorder part works through the accessors
 * alone, while SimpleBorder holds the values and owns its gradient.
 */
#include "Layout/FlowDocument/SimpleBorder.h"

#include "Common/Color32.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

namespace {

// t times a fraction, to the nearest integer with halves to even; saturated
// so that a huge thickness never wraps.
Int32 Scaled(Int32 t, double factor) { return RoundToInt32(static_cast<double>(t) * factor); }

// Relies on Outset being the highest style value: anything above it is treated as a single line. A
// style added after Outset would need this bound moved.
UInt32 EffectiveStyle(UInt32 style) { return style <= Outset ? style : Single; }

}  // namespace

// ---- iBorder ----

bool iBorder::SetProperty(UInt16 id, const PropertyValue& value) {
  // False means the id is not one of a border's properties, and nothing was changed.
  switch (id) {
    case PropertyKey::kStyle:
      SetStyle(PropertyToUInt32(value));
      return true;
    case PropertyKey::kColor:
      SetColor(PropertyToUInt32(value));
      return true;
    case PropertyKey::kThickness:
      SetThickness(PropertyToInt32(value));
      return true;
    case PropertyKey::kOffset:
      SetOffset(PropertyToInt32(value));
      return true;
    case PropertyKey::kGradientColor:
      SetGradientColor(nullptr);
      return true;
    default:
      return false;
  }
}

// Copies through the accessors, so source and target may be different kinds of iBorder.
iBorder& iBorder::CopyFrom(const iBorder& other) {
  if (&other == this) return *this;
  SetThickness(other.GetThickness());
  SetOffset(other.GetOffset());
  SetColor(other.GetColor());
  SetGradientColor(other.GetGradientColor());
  SetStyle(other.GetStyle());
  return *this;
}

// Numbers are compared exactly, without tolerance, and the order of the stops counts.
bool GradientsEqual(const Gradient& a, const Gradient& b) {
  for (int i = 0; i < 4; ++i)
    if (a.m_geom[i] != b.m_geom[i]) return false;
  if (a.m_stops.size() != b.m_stops.size()) return false;
  for (size_t i = 0; i < a.m_stops.size(); ++i) {
    if (a.m_stops[i].position != b.m_stops[i].position || a.m_stops[i].argb != b.m_stops[i].argb) return false;
  }
  return true;
}

bool iBorder::IsEqual(const iBorder& other) const {
  const Gradient* ga = GetGradientColor();
  const Gradient* gb = other.GetGradientColor();
  // Gradients are compared only when both borders have one, and the offset takes no part in the
  // comparison.
  if (ga != nullptr && gb != nullptr && !GradientsEqual(*ga, *gb)) return false;
  return GetColor() == other.GetColor() && GetThickness() == other.GetThickness() &&
         GetStyle() == other.GetStyle();
}

// Without `writeDefaults` a zero value is left out, so a reader must take a missing key as zero.
void iBorder::SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const {
  if (writeDefaults || GetThickness() != 0) writer.Put(StringRef("Thickness"), GetThickness());
  if (writeDefaults || GetOffset() != 0) writer.Put(StringRef("Offset"), GetOffset());
  if (writeDefaults || GetColor() != 0) {
    writer.StartObject(StringRef("Color"));
    Color32(GetColor()).Serialize(writer);
    writer.EndObject();
  }
  if (const Gradient* g = GetGradientColor()) {
    writer.StartObject(StringRef("GradientColor"));
    writer.Put(StringRef("Type"), StringRef(g->m_type == eGradientRadial ? "Radial" : "Linear"));
    writer.Put(StringRef("Start.x"), g->m_geom[0]);
    writer.Put(StringRef("Start.y"), g->m_geom[1]);
    writer.Put(StringRef("Direction.x"), g->m_geom[2]);
    writer.Put(StringRef("Direction.y"), g->m_geom[3]);
    // One "Stop" object is written per stop under the same key, in the order of the list.
    for (const GradientStop& stop : g->m_stops) {
      writer.StartObject(StringRef("Stop"));
      writer.Put(StringRef("location"), stop.position);
      Color32(stop.argb).Serialize(writer);
      writer.EndObject();
    }
    writer.EndObject();
  } else if (writeDefaults) {
    writer.PutNull(StringRef("GradientColor"));
  }
  if (writeDefaults || GetStyle() != 0) writer.Put(StringRef("Style"), GetStyle());
}

// The room all lines and their gaps take together. Double is line, gap, line at t each, so 3t; a
// thin-thick pair with small gap is 0.25t + 0.25t + t = 1.5t, or 30 for t = 20. These factors must
// match the offsets and thicknesses given by SimpleBorder.
Int32 iBorder::GetEffectiveWidth(const iBorder& border) {
  const Int32 t = border.GetThickness();
  switch (EffectiveStyle(border.GetStyle())) {
    case Double:
    case ThinThickThinMediumGap:
      return Scaled(t, 3.0);
    case Triple:
      return Scaled(t, 5.0);
    case ThinThickSmallGap:
    case ThickThinSmallGap:
      return Scaled(t, 1.5);
    case ThinThickThinSmallGap:
    case ThinThickMediumGap:
    case ThickThinMediumGap:
      return Scaled(t, 2.0);
    default:
      return t;
  }
}

// The styles whose two lines differ in thickness, so that swapping the sides gives a different
// picture. It takes the raw style; values beyond the known ones are simply not in the list.
bool iBorder::IsAsymmetricStyle(UInt32 style) {
  return style == ThinThickSmallGap || style == ThickThinSmallGap || style == ThinThickMediumGap ||
         style == ThickThinMediumGap;
}

bool iBorder::AreJoinable(const iBorder& a, const iBorder& b) {
  // Maps each mirrored pair to one member, so a thin-thick border joins a thick-thin one with the
  // same gap. Colour, offset and gradient do not matter for joining.
  auto canonical = [](UInt32 s) {
    if (s == ThinThickSmallGap) return static_cast<UInt32>(ThickThinSmallGap);
    if (s == ThinThickMediumGap) return static_cast<UInt32>(ThickThinMediumGap);
    return s;
  };
  return a.GetThickness() == b.GetThickness() && canonical(a.GetStyle()) == canonical(b.GetStyle());
}

// ---- SimpleBorder ----

SimpleBorder::SimpleBorder(const SimpleBorder& other)
    : iBorder(),
      m_thickness(other.m_thickness),
      m_offset(other.m_offset),
      m_color(other.m_color),
      m_gradient(other.m_gradient ? std::make_unique<Gradient>(*other.m_gradient) : nullptr),
      m_style(other.m_style) {}

// The gradient is copied, not shared, so two borders never own the same one.
SimpleBorder& SimpleBorder::operator=(const SimpleBorder& other) {
  if (&other != this) {
    m_thickness = other.m_thickness;
    m_offset = other.m_offset;
    m_color = other.m_color;
    m_gradient = other.m_gradient ? std::make_unique<Gradient>(*other.m_gradient) : nullptr;
    m_style = other.m_style;
  }
  return *this;
}

SimpleBorder& SimpleBorder::SetThickness(Int32 thickness) {
  m_thickness = thickness;
  return *this;
}
SimpleBorder& SimpleBorder::SetOffset(Int32 offset) {
  m_offset = offset;
  return *this;
}
SimpleBorder& SimpleBorder::SetColor(UInt32 argb) {
  m_color = argb;
  return *this;
}
// The border keeps its own copy, and null removes it. Handing in the gradient the border already
// holds changes nothing.
SimpleBorder& SimpleBorder::SetGradientColor(const Gradient* gradient) {
  if (gradient == m_gradient.get()) return *this;
  m_gradient = gradient != nullptr ? std::make_unique<Gradient>(*gradient) : nullptr;
  return *this;
}
SimpleBorder& SimpleBorder::SetStyle(UInt32 style) {
  m_style = style;
  return *this;
}

// Bounds the `line` argument of the other methods; a style given more lines here needs matching
// cases in GetLineOffset and GetLineThickness.
UInt32 SimpleBorder::GetLineCount() const {
  switch (EffectiveStyle(m_style)) {
    case Double:
    case SlantDashDot:
    case ThinThickSmallGap:
    case ThickThinSmallGap:
    case ThinThickMediumGap:
    case ThickThinMediumGap:
      return 2;
    case Triple:
    case ThinThickThinSmallGap:
    case ThinThickThinMediumGap:
      return 3;
    default:
      return 1;
  }
}

// Distance of a line's centre from the border's centre, positive for the first line and negative
// for the last. For ThinThickSmallGap with t = 80 the thin line sits at 50 and the thick one at
// -20; with thicknesses 20 and 80 they cover 40 to 60 and -60 to 20, leaving a gap of 20 in a
// total of 120.
Int32 SimpleBorder::GetLineOffset(UInt32 line) const {
  if (line >= GetLineCount()) return 0;
  const Int32 t = m_thickness;
  const bool first = line == 0;
  switch (EffectiveStyle(m_style)) {
    case Double:
      return first ? t : -t;
    case Triple:
      return line == 0 ? Scaled(t, 2.0) : line == 1 ? 0 : Scaled(t, -2.0);
    case SlantDashDot:
      // Halved before negating, so both lines stay equally far from the centre: t = 5 gives 2 and
      // -2.
      return first ? t / 2 : -(t / 2);
    case ThinThickSmallGap:
      return first ? Scaled(t, 0.625) : Scaled(t, -0.25);
    case ThickThinSmallGap:
      return first ? Scaled(t, 0.25) : Scaled(t, -0.625);
    case ThinThickThinSmallGap:
      return line == 0 ? Scaled(t, 0.875) : line == 1 ? 0 : Scaled(t, -0.875);
    case ThinThickMediumGap:
      return first ? Scaled(t, 0.75) : Scaled(t, -0.5);
    case ThickThinMediumGap:
      return first ? Scaled(t, 0.5) : Scaled(t, -0.75);
    case ThinThickThinMediumGap:
      return line == 0 ? Scaled(t, 1.25) : line == 1 ? 0 : Scaled(t, -1.25);
    default:
      return 0;
  }
}

// The full thickness goes to the thick line, and the thin ones are a quarter of it in the small
// gap styles and half in the medium ones. `line` is not checked here, so compare it with
// GetLineCount first.
Int32 SimpleBorder::GetLineThickness(UInt32 line) const {
  const Int32 t = m_thickness;
  switch (EffectiveStyle(m_style)) {
    case ThinThickSmallGap:
      return line == 0 ? Scaled(t, 0.25) : t;
    case ThickThinSmallGap:
      return line == 0 ? t : Scaled(t, 0.25);
    case ThinThickThinSmallGap:
      return line == 1 ? t : Scaled(t, 0.25);
    case ThinThickMediumGap:
      return line == 0 ? Scaled(t, 0.5) : t;
    case ThickThinMediumGap:
      return line == 0 ? t : Scaled(t, 0.5);
    case ThinThickThinMediumGap:
      return line == 1 ? t : Scaled(t, 0.5);
    default:
      return t;
  }
}

UInt32 SimpleBorder::GetLineColor(Int32 side) const {
  const UInt32 style = EffectiveStyle(m_style);
  // Inset and Outset get their relief from colour alone: each darkens two of the four sides, and
  // the pairs are opposite. The other two sides keep the border's colour.
  const bool darken = (style == Inset && (side == 2 || side == 3)) || (style == Outset && (side == 0 || side == 1));
  if (!darken) return m_color;
  return Color32(m_color).Lerp(Color32(0xFF000000u), 0.5).Value();
}

// Dash lengths are multiples of the thickness: DashDot with t = 10 gives 90, 30, 30, 30. A count
// of 0 means a solid line. The result is cut to `capacity`, and the longest pattern has six
// entries, which is also the size of the local array; a longer one needs both it and the callers'
// buffers enlarged.
UInt32 SimpleBorder::GetDashPattern(Int32* buffer, UInt32 capacity, UInt32 line) const {
  const Int32 t = m_thickness;
  Int32 pattern[6];
  UInt32 count = 0;
  auto add = [&](double f) { pattern[count++] = Scaled(t, f); };
  switch (EffectiveStyle(m_style)) {
    case Hair: add(1); break;
    case Dashed: add(3); break;
    case Dotted: add(2); break;
    case DashDot: add(9), add(3), add(3), add(3); break;
    case DashDotDot: add(9), add(3), add(3), add(3), add(3), add(3); break;
    case SlantDashDot:
      // The two lines have different dashes but the same period of 18 thicknesses, so the slant
      // looks the same along the whole edge.
      if (line == 0)
        add(10), add(2), add(4), add(2);
      else
        add(11), add(1), add(5), add(1);
      break;
    case DashSmallGap: add(4), add(1); break;
    default: break;
  }
  if (count > capacity) count = capacity;
  for (UInt32 i = 0; i < count; ++i) buffer[i] = pattern[i];
  return count;
}

void SimpleBorder::StrokeBorderLine(Int32 dx, Int32 dy, iDrawingContentHandler& handler, UInt32 line,
                                    Int32 side) const {
  // A border without thickness or a line it does not have is passed over with a move of the same
  // distance, so the drawing position ends where a stroke would have left it.
  if (m_thickness > 0 && line < GetLineCount()) {
    handler.SetLineWidth(GetLineThickness(line));
    handler.SetStrokeColor(GetLineColor(side));
    Int32 dash[6];
    const UInt32 n = GetDashPattern(dash, 6, line);
    // Passed on even when it is empty, so a solid line does not rely on the pattern set for an
    // earlier one.
    handler.SetDashPattern(dash, n);
    if (m_gradient) handler.SetStrokeGradient(*m_gradient);
    handler.LineBy(dx, dy);
  } else {
    handler.MoveBy(dx, dy);
  }
}

// Draws one line of an edge, lengthened at both ends, and leaves the handler exactly `length`
// steps further on. The direction is not normalised: distances are multiplied by it, so (2, 0)
// would double them. A zero direction is an error.
void SimpleBorder::DrawEdge(const SimpleBorder& border, Int32 dirX, Int32 dirY, Int32 length,
                            double startExtension, double endExtension, iDrawingContentHandler& handler,
                            UInt32 line, Int32 side) {
  const double lengthSq = static_cast<double>(dirX) * dirX + static_cast<double>(dirY) * dirY;
  if (!(lengthSq > 0.0)) KYV_LAYOUT_FAIL("dir.LengthSq() > 0.0");
  // Products saturate: a hostile length times a direction must not wrap.
  auto step = [&](double n, Int32 d) { return RoundToInt32(n * d); };
  if (border.m_thickness > 0 && line < border.GetLineCount()) {
    const Int32 l = RoundToInt32(startExtension);
    if (startExtension != 0) handler.MoveBy(step(-static_cast<double>(l), dirX), step(-static_cast<double>(l), dirY));
    // The sum of the extensions is rounded, not the end one alone. Start 5 and end 3 with length
    // 100 move back 5, draw 108 and move back 3, a net 100.
    const Int32 r = RoundToInt32(startExtension + endExtension);
    const double total = static_cast<double>(length) + r;
    border.StrokeBorderLine(step(total, dirX), step(total, dirY), handler, line, side);
    if (endExtension != 0) {
      // Computed from the rounded values already used, so the three steps add up to `length`
      // without a rounding error. When the end extension is 0, l equals r and no move is needed.
      const double back = static_cast<double>(l) - r;
      handler.MoveBy(step(back, dirX), step(back, dirY));
    }
  } else {
    // Nothing to draw: the extensions cancel out in the net distance, so a single move is enough.
    handler.MoveBy(step(length, dirX), step(length, dirY));
  }
}

}  // namespace Layout
}  // namespace kyv
