#include "OOXML/DrawingML/DrawingMLToFlow.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "Common/Color32.h"
#include "Filters/ExtBufInputFilter.h"
#include "Image/Image.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/Common/PictureCache.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/DrawingML/DrawingMLDash.h"
#include "OOXML/DrawingML/DrawingMLTables.h"
#include "OOXML/DrawingML/DrawingMLTextWarp.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Charts/FlowGraphicData.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetPatternBitmaps.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEmuPerFwip = 317.5;  // 12700 EMU a point, 40 units a point
constexpr double kEmuPerTwip = 635.0;

std::string_view TokenText(const std::optional<UInt32>& token) {
  return token ? EnumValueText(*token).text : std::string_view();
}

Int32 MarkerStyleOf(std::string_view type) {
  if (type == "triangle") return Layout::eMarkerFilledArrow;
  if (type == "stealth") return Layout::eMarkerPointyArrow;
  if (type == "arrow") return Layout::eMarkerArrow;
  if (type == "diamond") return Layout::eMarkerDiamond;
  if (type == "oval") return Layout::eMarkerCircle;
  return Layout::eMarkerStyleInvalid;
}

double EndFactor(std::string_view size) {
  if (size == "sm") return 2;
  if (size == "lg") return 5;
  return 3;
}

// The lines of a compound outline, as (distance of the line's middle from
// the outline's middle, outward, and width), both in shares of the whole
// width; none for a single line.
std::vector<std::pair<double, double>> CompoundLines(std::string_view compound) {
  if (compound == "dbl") return {{1.0 / 3, 1.0 / 3}, {-1.0 / 3, 1.0 / 3}};
  if (compound == "thickThin") return {{0.25, 0.5}, {-0.375, 0.25}};
  if (compound == "thinThick") return {{0.375, 0.25}, {-0.25, 0.5}};
  if (compound == "tri") return {{0.4, 0.2}, {0, 0.2}, {-0.4, 0.2}};
  return {};
}

// The average colour of a pattern: the cells' share of each colour.
UInt32 PatternAverage(const FlowPatternFill& pattern) {
  const UInt32 fg = pattern.m_foreground.GetARGB(), bg = pattern.m_background.GetARGB();
  double scale = 1.05;
  const PatternBitmap& bitmap = GetPresetPatternBitmap(EnumValueText(pattern.m_preset).text, scale);
  if (bitmap.rows.empty()) return bg;
  UInt32 on = 0, all = 0;
  for (const std::string& row : bitmap.rows)
    for (char c : row) on += c == '*', ++all;
  const double t = all == 0 ? 0 : static_cast<double>(on) / all;
  return Color32(bg).Lerp(Color32(fg), t).Value() | 0xFF000000u;
}

}  // namespace

Layout::BasicContentBuffer MakePlaceholderContent(Int32 width, Int32 height, double rotation) {
  Layout::BasicContentBuffer b;
  b.MoveBy(0, 0);
  const Color32 black(0xFF000000u), white(0xFFFFFFFFu);
  const Int32 w2 = SaturateToInt32(2.0 * width), h2 = SaturateToInt32(2.0 * height);
  b.SetLineWidth(40);
  b.SetStrokeColor(black.Lerp(white, 0.5).Value());
  b.LineBy(w2, 0);
  b.LineBy(0, h2);
  b.LineBy(SaturateToInt32(-2.0 * width), 0);
  b.LineBy(0, SaturateToInt32(-2.0 * height));
  b.ClosePath();
  b.SetStrokeColor(black.Lerp(white, 0.4).Value());
  b.MoveBy(200, 200);
  b.LineBy(400, 0);
  b.LineBy(0, 480);
  b.LineBy(-400, 0);
  b.LineBy(0, -480);
  b.ClosePath();
  b.SetStrokeColor(0xFFFF0000u);
  b.MoveBy(120, 160);
  b.LineBy(160, 160);
  b.MoveBy(0, -160);
  b.LineBy(-160, 160);
  const double turn = std::isfinite(rotation) ? std::fmod(rotation / 360 + 0.5, 1.0) - 0.5 : 0.0;
  b.Rotate(turn * 2 * kPi, RoundToInt32(width), RoundToInt32(height));
  return b;
}

Layout::Gradient GetLayoutGradient(const FlowGradientFillProperties& g, Int32 width, Int32 height) {
  if (!g.IsValid()) throw OOXMLException("IsValid()", __LINE__, "OOXML/DrawingMLToFlow", __func__, "IsValid()");
  const auto color = [](const FlowGradientStop& s) { return s.m_color ? s.m_color->GetARGB() : 0u; };
  const UInt32 first = color(g.m_stops.front()), last = color(g.m_stops.back());
  double angle = std::fmod(static_cast<double>(g.m_angle.value_or(0)), 360.0);
  if (angle < 0) angle += 360;
  const Int32 kind = g.m_kind.value_or(1) == 2 ? Layout::eGradientRadial : Layout::eGradientLinear;
  const Int32 w = std::max(width, 1), h = std::max(height, 1);
  Layout::Gradient out = Layout::Gradient::CreateGradientFromBox(angle, w, h, kind, first, last);
  // The stops in the file's order, the ends held to 0 and 1: stops at one
  // position are a hard step, which sorting by position alone would turn
  // round (two stops at 1 made a blend of the whole length).
  out.m_stops.clear();
  if (g.m_stops.front().m_position > 0) out.m_stops.push_back({0.0, first});
  for (const FlowGradientStop& s : g.m_stops)
    out.m_stops.push_back({std::min(1.0, s.m_position / 100000.0), color(s)});
  if (g.m_stops.back().m_position < 100000 || out.m_stops.size() < 2) out.m_stops.push_back({1.0, last});
  if (kind == Layout::eGradientRadial &&
      (g.m_fill_to_left || g.m_fill_to_top || g.m_fill_to_right || g.m_fill_to_bottom)) {
    // A path gradient starts at the centre of its fill-to rectangle (insets
    // from the box's sides) and reaches the box's farthest corner.
    const auto share = [](const std::optional<Int32>& v) { return std::clamp(v.value_or(0) / 100000.0, -1.0, 2.0); };
    const double cx = (share(g.m_fill_to_left) + 1 - share(g.m_fill_to_right)) / 2 * w;
    const double cy = (share(g.m_fill_to_top) + 1 - share(g.m_fill_to_bottom)) / 2 * h;
    const double rx = std::max(std::fabs(cx), std::fabs(w - cx)), ry = std::max(std::fabs(cy), std::fabs(h - cy));
    out.m_geom[0] = RoundToInt32(cx);
    out.m_geom[1] = RoundToInt32(cy);
    out.m_geom[3] = RoundToInt32(std::min(std::hypot(rx, ry), 2.0e9));
  }
  return out;
}

bool IsLineVisible(const std::optional<FlowOutline>& line) {
  if (!line || line->m_no_fill.value_or(false)) return false;
  if (line->m_width && !(*line->m_width > 0)) return false;
  FlowShapeProperties p;
  p.m_line = line;
  // A colour still unresolved paints; resolution comes before drawing.
  if (p.m_line->m_solid_fill && !p.m_line->m_solid_fill->m_resolved) return true;
  return p.HasVisibleLine();
}

FlowShapeProperties EffectiveShapeProperties(const FlowDrawingObject& object, const GroupFrame* frame,
                                             DrawingContext& ctx) {
  FlowShapeProperties p;
  const FlowShapeProperties& own = object.m_shape_properties;
  const FlowFormatScheme& format = ctx.Theme().m_format;
  if (object.m_style) {
    const FlowStyleReference& fill_ref = object.m_style->m_fill_reference;
    if (fill_ref.m_index && *fill_ref.m_index != 0 && *fill_ref.m_index != 1000) {
      const UInt32 i = *fill_ref.m_index > 1000 ? *fill_ref.m_index - 1000 : *fill_ref.m_index;
      const auto& list = *fill_ref.m_index > 1000 ? format.m_background_fill_styles : format.m_fill_styles;
      if (i - 1 < list.size()) {
        p.m_fill = list[i - 1];
        FlowSolidFill color = fill_ref.m_color.value_or(FlowSolidFill());
        ResolveColor(color, ctx);
        ReplacePlaceholderColor(p.m_fill, color.GetARGB());
      }
    }
    const FlowStyleReference& line_ref = object.m_style->m_line_reference;
    if (line_ref.m_index && *line_ref.m_index != 0 && *line_ref.m_index != 1000) {
      const UInt32 i = *line_ref.m_index > 1000 ? *line_ref.m_index - 1000 : *line_ref.m_index;
      if (i - 1 < format.m_line_styles.size()) {
        p.m_line = format.m_line_styles[i - 1];
        FlowSolidFill color = line_ref.m_color.value_or(FlowSolidFill());
        ResolveColor(color, ctx);
        ReplacePlaceholderColor(*p.m_line, color.GetARGB());
      }
    }
  }
  p.m_xfrm = own.m_xfrm;
  p.m_geometry = own.m_geometry;
  if (own.m_group_fill) {
    // The fill of the nearest enclosing group that states one.
    for (const GroupFrame* g = frame; g != nullptr; g = g->m_parent.get()) {
      if (g->m_properties != nullptr && g->m_properties->m_fill.HasAny()) {
        p.m_fill = g->m_properties->m_fill;
        break;
      }
    }
  }
  p.m_fill.Merge(own.m_fill);
  if (own.m_line) {
    if (p.m_line) {
      p.m_line->Merge(*own.m_line);
      // The shape's own cap and compound hold over its style's.
      if (own.m_line->m_cap) p.m_line->m_cap = own.m_line->m_cap;
      if (own.m_line->m_compound) p.m_line->m_compound = own.m_line->m_compound;
    } else {
      p.m_line = own.m_line;
    }
  }
  // The shape's own effect list, else its style's theme effect.
  p.m_shadow = own.m_shadow;
  if (!p.m_shadow && object.m_style) {
    const std::optional<UInt32>& index = object.m_style->m_effect_reference.m_index;
    if (index && *index >= 1 && *index <= format.m_effect_styles.size()) {
      FlowShadow shadow = format.m_effect_styles[*index - 1];
      // A theme colour in the style takes the reference's colour, as the
      // style fills and lines do.
      if (shadow.m_present && shadow.m_color.m_scheme_color) {
        FlowSolidFill color = object.m_style->m_effect_reference.m_color.value_or(FlowSolidFill());
        ResolveColor(color, ctx);
        shadow.m_color.m_resolved = color.GetARGB();
        shadow.m_color.m_resolved_theme = FlowSolidFill::kPinnedResolution;
      }
      p.m_shadow = std::move(shadow);
    }
  }
  ResolveColors(p.m_fill, ctx);
  if (p.m_line) ResolveColors(*p.m_line, ctx);
  return p;
}

ShapeDrawState MakeShapeDrawState(const FlowShapeProperties& p, Int32 width, Int32 height, DrawingContext& ctx) {
  ShapeDrawState s;
  const FlowFillProperties& fill = p.m_fill;
  if (!fill.m_no_fill.value_or(false)) {
    if (fill.m_solid_fill && fill.m_solid_fill->m_resolved) {
      s.filled = s.has_fill_color = true;
      s.fill_color = fill.m_solid_fill->GetARGB();
    } else if (fill.m_gradient) {
      if (!fill.m_gradient->IsValid()) {
        ctx.Warn("Gradient fill without stops drawn without fill");
      } else {
        s.filled = true;
        s.fill_gradient = GetLayoutGradient(*fill.m_gradient, width, height);
      }
    } else if (fill.m_pattern) {
      s.filled = s.has_fill_color = true;
      s.fill_color = PatternAverage(*fill.m_pattern);
    }
  }
  if (IsLineVisible(p.m_line)) {
    const FlowOutline& line = *p.m_line;
    s.stroked = true;
    const double points = line.m_width.value_or(0.75);
    s.line_width = RoundToInt32(points * 20);
    if (line.m_solid_fill) {
      s.stroke_color = line.m_solid_fill->GetARGB();
    } else if (line.m_gradient && line.m_gradient->IsValid()) {
      s.stroke_gradient = GetLayoutGradient(*line.m_gradient, width, height);
      s.stroke_color = s.stroke_gradient->m_stops.empty() ? 0 : s.stroke_gradient->m_stops.front().argb;
    }
    const std::string_view cap = TokenText(line.m_cap);
    s.line_cap = cap == "rnd" ? Layout::eLineCapRound : cap == "sq" ? Layout::eLineCapSquare : Layout::eLineCapButt;
    if (line.m_bevel.value_or(false)) s.line_join = Layout::eLineJoinBevel;
    if (line.m_miter) {
      s.line_join = Layout::eLineJoinMiter;
      s.miter_limit = std::clamp(line.m_miter->m_limit.value_or(800000) / 100000.0, 1.0, 100.0);
    }
    if (line.m_round.value_or(false) || s.line_join == 0) s.line_join = Layout::eLineJoinRound;
    if (const std::vector<double>* dash = PresetDash(TokenText(line.m_dash))) {
      const double unit = std::max(1.0, 2.0 * s.line_width);
      for (double d : *dash) s.dash.push_back(std::max(1, RoundToInt32(d * unit)));
    }
    if (line.m_head) s.head_end_type = std::string(TokenText(line.m_head->m_type));
    if (line.m_tail) s.tail_end_type = std::string(TokenText(line.m_tail->m_type));
  }
  return s;
}

bool DrawShapeGeometry(const FlowShapeProperties& p, Layout::BasicContentBuffer& out, DrawingContext& ctx) {
  const FlowTransform xfrm = p.m_xfrm.value_or(FlowTransform());
  const double cx = static_cast<double>(std::clamp<Int64>(xfrm.m_cx.value_or(0), 0, 2000000000));
  const double cy = static_cast<double>(std::clamp<Int64>(xfrm.m_cy.value_or(0), 0, 2000000000));
  std::unique_ptr<PresetShapeGeometry> geometry;
  std::map<std::string, std::string> adjustments;
  if (p.m_geometry && p.m_geometry->m_custom) {
    geometry = std::make_unique<PresetShapeGeometry>(*p.m_geometry->m_custom);
  } else {
    const std::string name = p.m_geometry && !p.m_geometry->m_preset.empty() ? p.m_geometry->m_preset : "rect";
    CreatePresetGeometry(geometry, name);
    if (!geometry) {
      ctx.Warn("Unknown preset geometry \"" + name + "\" drawn as a rectangle");
      CreatePresetGeometry(geometry, std::string_view("rect"));
    }
    if (p.m_geometry) adjustments = p.m_geometry->m_adjustments;
  }
  if (!geometry) return false;
  geometry->Evaluate(cx, cy, adjustments);
  ShapeDrawState state =
      MakeShapeDrawState(p, RoundToInt32(cx / kEmuPerFwip), RoundToInt32(cy / kEmuPerFwip), ctx);
  if (!state.stroked && !state.filled) return false;
  std::vector<std::string> warnings;
  state.warnings = &warnings;
  // A buffer is transformed about its first pen position, which a move sets.
  out.MoveBy(0, 0);
  const std::vector<std::pair<double, double>> lines =
      state.stroked && p.m_line ? CompoundLines(TokenText(p.m_line->m_compound)) : std::vector<std::pair<double, double>>{};
  if (lines.empty() || cx <= 0 || cy <= 0) {
    geometry->Draw(out, state, true, false);
  } else {
    // A compound line: the fill, then each of its lines stroked along the
    // outline grown or shrunk by that line's distance from the middle.
    ShapeDrawState fill_only = state;
    fill_only.stroked = false;
    fill_only.head_end_type.clear(), fill_only.tail_end_type.clear();
    geometry->Draw(out, fill_only, true, false);
    const double total = state.line_width;  // twips
    for (const auto& [offset, share] : lines) {
      const double d = offset * total;  // twips, outward
      ShapeDrawState one = state;
      one.filled = false;
      one.line_width = std::max(1, RoundToInt32(share * total));
      geometry->Evaluate(std::max(0.0, cx + 2 * d * kEmuPerTwip), std::max(0.0, cy + 2 * d * kEmuPerTwip), adjustments);
      const Int32 shift = RoundToInt32(-2 * d);
      out.MoveBy(shift, shift);
      geometry->Draw(out, one, true, false);
      out.SetStrokeColor(0);
      out.MoveBy(-shift, -shift);
    }
  }
  // Paint the last sub-path with the shape's state before line ends attach.
  out.SetStrokeColor(0);
  if (state.stroked) {
    const Int32 stroke = std::max(1, SaturateToInt32(2.0 * state.line_width));
    const auto end = [&](const std::optional<FlowLineEnd>& e, bool tail) {
      if (!e) return;
      const Int32 style = MarkerStyleOf(TokenText(e->m_type));
      if (style == Layout::eMarkerStyleInvalid) return;
      const Int32 across = RoundToInt32(EndFactor(TokenText(e->m_width)) * stroke);
      const Int32 along = RoundToInt32(EndFactor(TokenText(e->m_length)) * stroke);
      if (tail) out.AddLineEnd(style, across, along, stroke, state.stroke_color, 0);
      else out.AddLineStart(style, across, along, stroke, state.stroke_color, 0);
    };
    end(p.m_line->m_head, false);
    end(p.m_line->m_tail, true);
  }
  for (std::string& w : warnings) ctx.Warn(std::move(w));
  return true;
}

Common::Matrix2D ObjectToParent(const FlowTransform& x) {
  const double cx = static_cast<double>(x.m_cx.value_or(0)), cy = static_cast<double>(x.m_cy.value_or(0));
  const double ox = static_cast<double>(x.m_x.value_or(0)), oy = static_cast<double>(x.m_y.value_or(0));
  // Flip and turn about the box's centre; y grows downward, so a positive
  // angle turns clockwise on the page.
  const Common::Matrix2D to_centre(1, 0, 0, 1, -cx / 2, -cy / 2);
  const Common::Matrix2D flip(x.m_flip_h.value_or(false) ? -1 : 1, 0, 0, x.m_flip_v.value_or(false) ? -1 : 1, 0, 0);
  const double degrees = x.m_rotation.value_or(0);
  const double t = (std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0) * kPi / 180;
  const Common::Matrix2D turn(std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0);
  const Common::Matrix2D back(1, 0, 0, 1, ox + cx / 2, oy + cy / 2);
  return back * turn * flip * to_centre;
}

Common::Matrix2D GroupChildToParent(const FlowTransform& x) {
  const double cx = static_cast<double>(x.m_cx.value_or(0)), cy = static_cast<double>(x.m_cy.value_or(0));
  const double ch_cx = static_cast<double>(x.m_child_cx.value_or(x.m_cx.value_or(0)));
  const double ch_cy = static_cast<double>(x.m_child_cy.value_or(x.m_cy.value_or(0)));
  const double sx = ch_cx != 0 ? cx / ch_cx : 1.0, sy = ch_cy != 0 ? cy / ch_cy : 1.0;
  const Common::Matrix2D from_child(sx, 0, 0, sy, -static_cast<double>(x.m_child_x.value_or(0)) * sx,
                                    -static_cast<double>(x.m_child_y.value_or(0)) * sy);
  return ObjectToParent(x) * from_child;
}

namespace {

Common::Matrix2D EmuToFwips(const Common::Matrix2D& m) {
  const Common::Matrix2D in(kEmuPerFwip, 0, 0, kEmuPerFwip, 0, 0);
  const Common::Matrix2D out(1 / kEmuPerFwip, 0, 0, 1 / kEmuPerFwip, 0, 0);
  return out * m * in;
}

// A map that content buffers can apply: finite, with a place within reach
// of any page and a scale that keeps coordinates in Int32. Objects placed
// or scaled beyond are skipped rather than overflowing. A group may use
// child units far coarser than EMU (a scale of hundreds), so the scale is
// bounded by what it makes of the object's box (cx, cy in EMU) when that
// is given.
bool Finite(const Common::Matrix2D& m, double cx = -1, double cy = -1) {
  const auto within = [](double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; };
  if (!within(m.h, 1e9) || !within(m.v, 1e9)) return false;
  if (!(cx >= 0 && cy >= 0))
    return within(m.a, 100) && within(m.b, 100) && within(m.c, 100) && within(m.d, 100);
  constexpr double kScale = 1e6;
  if (!within(m.a, kScale) || !within(m.b, kScale) || !within(m.c, kScale) || !within(m.d, kScale)) return false;
  const double w = cx / kEmuPerFwip, h = cy / kEmuPerFwip;
  return within(std::fabs(m.a) * w + std::fabs(m.c) * h, 1e9) && within(std::fabs(m.b) * w + std::fabs(m.d) * h, 1e9);
}

// Where the pen of a recording ends, relative to where it starts; every
// other operation is ignored.
class PenEnd final : public Layout::NullContentStream {
public:
  Int64 x = 0, y = 0;
  void MoveBy(Int32 dx, Int32 dy) override { x += dx, y += dy; }
  void LineBy(Int32 dx, Int32 dy) override { x += dx, y += dy; }
  void CurveBy(const Layout::CubicSegment& s) override { x += s.x, y += s.y; }
  void QuadCurveBy(const Layout::QuadraticSegment& s) override { x += s.x, y += s.y; }
  void ArcBy(const Layout::ArcSegment& s) override { x += s.dx, y += s.dy; }
  void Rect(Int32, Int32, Int32, Int32) override {}
};

// Moves the recording's pen back to where it started, as placed content
// must leave it.
void ReturnPen(Layout::BasicContentBuffer& content) {
  PenEnd end;
  content.ReplayInto(end);
  if (end.x != 0 || end.y != 0)
    content.MoveBy(SaturateToInt32(-static_cast<double>(end.x)), SaturateToInt32(-static_cast<double>(end.y)));
}

// A floating box at `box` on the page holding fixed content of its size;
// the content goes into the sink it gives.
Layout::iContentHandler& AddContentBox(const Layout::IntBox& box, Layout::iContentNode& parent) {
  Layout::SimpleFloatingBox* f = parent.AddFloatingBox();
  f->SetSpaceFillingMode(Layout::SpaceFillingNone);
  f->SetXPosition(box.x);
  f->SetYPosition(box.y);
  f->SetWidth(std::max(1, box.width));
  f->SetHeight(std::max(1, box.height));
  Layout::SimpleFixedContentElement* e = f->AddFixedContentElement();
  e->SetFrameSide(2, std::max(1, box.width));
  e->SetFrameSide(3, std::max(1, box.height));
  return e->GetContentSink();
}

// How the recorded content reaches its box: replayed as drawing, or its
// elements added whole (text in transform groups, which a replay of drawing
// elements alone would drop; no box then for no elements).
enum class Placing { kReplay, kWhole };

// The recorded content in a floating box at its own bounding box.
void PlaceContent(Layout::BasicContentBuffer& content, Layout::iContentNode& parent, Placing how = Placing::kReplay) {
  const Layout::IntBox box = content.GetBBox();
  content.Translate(SaturateToInt32(-static_cast<double>(box.x)), SaturateToInt32(-static_cast<double>(box.y)));
  ReturnPen(content);
  if (how == Placing::kReplay) {
    content.ReplayInto(AddContentBox(box, parent));
    return;
  }
  const Layout::ElementView elements = content.Elements();
  if (elements.count != 0) AddContentBox(box, parent).AddElements(elements.data, elements.count);
}

// An image fill (a pattern's tiles or a picture) clipped to the geometry,
// under the outline: `clip` holds the geometry and `outline` the rest, both
// in page units; `picture` is placed with its centre at (cx, cy).
void PlaceImageFilledContent(Layout::BasicContentBuffer& clip, Layout::BasicContentBuffer* outline,
                             Layout::ImageFill picture, double cx, double cy, Layout::iContentNode& parent) {
  Layout::IntBox box = clip.GetBBox();
  if (outline != nullptr && outline->GetElementCount() != 0) {
    const Layout::IntBox o = outline->GetBBox();
    const Int64 x0 = std::min(box.x, o.x), y0 = std::min(box.y, o.y);
    const Int64 x1 = std::max<Int64>(Int64{box.x} + box.width, Int64{o.x} + o.width);
    const Int64 y1 = std::max<Int64>(Int64{box.y} + box.height, Int64{o.y} + o.height);
    box = Layout::IntBox{static_cast<Int32>(x0), static_cast<Int32>(y0), SaturateToInt32(static_cast<double>(x1 - x0)),
                         SaturateToInt32(static_cast<double>(y1 - y0))};
  }
  const Int32 dx = SaturateToInt32(-static_cast<double>(box.x)), dy = SaturateToInt32(-static_cast<double>(box.y));
  clip.Translate(dx, dy);
  ReturnPen(clip);
  Layout::iContentHandler& sink = AddContentBox(box, parent);
  const Layout::ElementView path = clip.Elements();
  sink.SetClipPath(path.data, path.count);
  const Int32 px = RoundToInt32(cx - box.x - std::fabs(static_cast<double>(picture.width)) * std::max(1, picture.tiles_x) / 2);
  const Int32 py = RoundToInt32(cy - box.y - std::fabs(static_cast<double>(picture.height)) * std::max(1, picture.tiles_y) / 2);
  sink.MoveBy(px, py);
  sink.DrawPicture(picture);
  sink.MoveBy(-px, -py);
  sink.SetClipPath(nullptr, 0);
  if (outline != nullptr && outline->GetElementCount() != 0) {
    outline->Translate(dx, dy);
    ReturnPen(*outline);
    outline->ReplayInto(sink);
  }
}

// A graphic frame's chart in the frame's box (upright: charts do not
// turn); the placeholder frame when the chart cannot be read.
void DrawChartObject(const FlowDrawingObject& object, const Common::Matrix2D& to_page, DrawingContext& ctx,
                     Layout::iContentNode& parent) {
  const FlowTransform x = object.m_shape_properties.m_xfrm.value_or(FlowTransform());
  const double cx = static_cast<double>(x.m_cx.value_or(0)), cy = static_cast<double>(x.m_cy.value_or(0));
  const Common::Matrix2D m = EmuToFwips(to_page * ObjectToParent(x));
  if (!Finite(m, cx, cy)) return;
  // The box's corner on the page, and its sides scaled as the enclosing
  // groups scale them.
  const double x0 = m.h, y0 = m.v;
  const double w = cx / kEmuPerFwip * std::hypot(m.a, m.b), h = cy / kEmuPerFwip * std::hypot(m.c, m.d);
  if (!std::isfinite(w) || !std::isfinite(h) || !(w >= 1 && h >= 1)) return;
  if (DrawChartFrame(object.m_chart_id, SaturateToInt32(x0), SaturateToInt32(y0), SaturateToInt32(w),
                     SaturateToInt32(h), parent, ctx))
    return;
  Layout::BasicContentBuffer placeholder =
      MakePlaceholderContent(RoundToInt32(cx / kEmuPerTwip), RoundToInt32(cy / kEmuPerTwip), 0);
  placeholder.Transform(m);
  PlaceContent(placeholder, parent);
}

// The placeholder frame of a picture whose image is missing.
void DrawMissingPicture(const FlowDrawingObject& object, const Common::Matrix2D& to_page, DrawingContext& ctx,
                        Layout::iContentNode& parent) {
  const FlowTransform x = object.m_shape_properties.m_xfrm.value_or(FlowTransform());
  const double cx = static_cast<double>(x.m_cx.value_or(0)), cy = static_cast<double>(x.m_cy.value_or(0));
  ctx.Warn("Picture \"" + object.m_non_visual.m_name + "\" has no image part; a placeholder stands in");
  Layout::BasicContentBuffer placeholder =
      MakePlaceholderContent(RoundToInt32(cx / kEmuPerTwip), RoundToInt32(cy / kEmuPerTwip), 0);
  const Common::Matrix2D m = EmuToFwips(to_page * ObjectToParent(x));
  if (!Finite(m, cx, cy)) return;
  placeholder.Transform(m);
  PlaceContent(placeholder, parent);
}

// The picture with its colour effects (grey scale, duotone), made once per
// picture and effects; the picture as it is when it has none or when its
// format is not one that is decoded for recolouring (metafiles): it is drawn
// uncoloured then, not lost.
const std::string& PictureWithEffects(const FlowBlipFill& blip, const std::string& bytes, DrawingContext& ctx) {
  const std::optional<FlowSolidFill>& dark = blip.m_duotone_first;
  const std::optional<FlowSolidFill>& light = blip.m_duotone_second;
  const bool duotone = dark && light && dark->m_resolved && light->m_resolved;
  const std::optional<FlowSolidFill>& from = blip.m_change_from;
  const std::optional<FlowSolidFill>& to = blip.m_change_to;
  // A change to the same colour changes nothing and is left out.
  const bool change = from && to && from->m_resolved && to->m_resolved && from->GetARGB() != to->GetARGB();
  const bool luminance = blip.m_brightness || blip.m_contrast;
  if (!duotone && !blip.m_grayscale && !change && !luminance && !blip.m_bilevel_threshold) return bytes;
  // One mapping of each kind, in the order colour change, duotone,
  // luminance, bi-level, greyscale; each sees the one before.
  const ChangeColorMapping swap(change ? from->GetARGB() : 0, change ? to->GetARGB() : 0);
  const DuotoneMapping two(duotone ? dark->GetARGB() : 0, duotone ? light->GetARGB() : 0);
  const LuminanceMapping lum(blip.m_brightness.value_or(0), blip.m_contrast.value_or(0));
  const BiLevelMapping bilevel(blip.m_bilevel_threshold.value_or(0.5f));
  const GrayscaleMapping grey;
  std::vector<const iColorMapping*> effects;
  if (change) effects.push_back(&swap);
  if (duotone) effects.push_back(&two);
  if (luminance) effects.push_back(&lum);
  if (blip.m_bilevel_threshold) effects.push_back(&bilevel);
  if (blip.m_grayscale) effects.push_back(&grey);
  std::string described;
  for (const iColorMapping* e : effects) {
    if (!described.empty()) described += " and ";
    described += e->Describe();
  }
  std::string name = described;
  name += ' ';
  name += std::to_string(std::hash<std::string_view>()(bytes));
  name += ' ';
  name += std::to_string(bytes.size());
  auto& stored = ctx.images[name];
  if (!stored) {
    std::vector<UInt8> out;
    if (ConvertPictureWithEffects(reinterpret_cast<const UInt8*>(bytes.data()), bytes.size(), effects.data(),
                                  static_cast<UInt32>(effects.size()), out)) {
      stored = std::make_shared<const std::string>(out.begin(), out.end());
    } else {
      stored = std::make_shared<const std::string>();
      ctx.Warn("The effect " + described + " of picture " + blip.m_picture_id +
               " is not applied: its format is not recoloured");
    }
  }
  return stored->empty() ? bytes : *stored;
}

// The image fill of a pattern (its tiles, made once per colour pair) or of a
// picture fill, sized to the shape and turned with it; none for other fills.
std::optional<Layout::ImageFill> MakeImageFill(const FlowShapeProperties& p, const Common::Matrix2D& to_box,
                                               DrawingContext& ctx,
                                               std::optional<std::pair<double, double>>* grid_centre = nullptr) {
  const FlowTransform xfrm = p.m_xfrm.value_or(FlowTransform());
  const double sx = std::hypot(to_box.a, to_box.b), sy = std::hypot(to_box.c, to_box.d);
  const double w = static_cast<double>(xfrm.m_cx.value_or(0)) * sx / kEmuPerFwip;
  const double h = static_cast<double>(xfrm.m_cy.value_or(0)) * sy / kEmuPerFwip;
  if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  Layout::ImageFill fill;
  const double det = to_box.a * to_box.d - to_box.b * to_box.c;
  // A mirrored map turns by the angle of its other diagonal and flips the
  // image across.
  const double degrees = std::atan2(det < 0 ? -to_box.b : to_box.b, det < 0 ? -to_box.a : to_box.a) * 180 / kPi;
  if (std::fabs(degrees) > 1e-9) {
    fill.flags |= Layout::ImageFill::kRotation;
    fill.rotation = degrees;
  }
  if (p.m_fill.m_pattern && p.m_fill.m_pattern->HasColors()) {
    const FlowPatternFill& pattern = *p.m_fill.m_pattern;
    double scale = 1.05;
    const PatternBitmap& bitmap = GetPresetPatternBitmap(EnumValueText(pattern.m_preset).text, scale);
    if (bitmap.rows.empty()) return std::nullopt;
    const UInt32 fg = pattern.m_foreground.m_resolved ? pattern.m_foreground.GetARGB() : 0;
    const UInt32 bg = pattern.m_background.m_resolved ? pattern.m_background.GetARGB() : 0xFFFFFF;
    const std::string name = PatternResourceName(pattern.m_preset, fg, bg);
    auto& stored = ctx.images[name];
    if (!stored) stored = std::make_shared<const std::string>(PatternTilePng(bitmap, fg, bg));
    fill.data = reinterpret_cast<const UInt8*>(stored->data());
    fill.length = static_cast<UInt32>(stored->size());
    fill.width = std::max(1, RoundToInt32(bitmap.width * scale * 30));
    fill.height = std::max(1, RoundToInt32(static_cast<double>(bitmap.rows.size()) * scale * 30));
    fill.flags |= Layout::ImageFill::kTiles;
    fill.tiles_x = std::min(kMaxPatternTiles, std::max(2, static_cast<Int32>(std::ceil(w / fill.width))));
    fill.tiles_y = std::min(kMaxPatternTiles, std::max(2, static_cast<Int32>(std::ceil(h / fill.height))));
    return fill;
  }
  if (p.m_fill.m_blip) {
    const std::string* bytes = ctx.FindPart(p.m_fill.m_blip->m_picture_id);
    if (bytes == nullptr) {
      ctx.Warn("Picture fill " + p.m_fill.m_blip->m_picture_id + " has no image part; drawn without fill");
      return std::nullopt;
    }
    const std::string& picture = PictureWithEffects(*p.m_fill.m_blip, *bytes, ctx);
    fill.data = reinterpret_cast<const UInt8*>(picture.data());
    fill.length = static_cast<UInt32>(picture.size());
    fill.width = RoundToInt32(det < 0 ? -w : w);
    fill.height = RoundToInt32(h);
    if (p.m_fill.m_blip->m_source_rect) {
      const RelativeRect& r = *p.m_fill.m_blip->m_source_rect;
      fill.flags |= Layout::ImageFill::kCrop;
      fill.crop[0] = static_cast<float>(r.left / 100000.0), fill.crop[1] = static_cast<float>(r.top / 100000.0);
      fill.crop[2] = static_cast<float>(r.right / 100000.0), fill.crop[3] = static_cast<float>(r.bottom / 100000.0);
    }
    if (p.m_fill.m_blip->m_fixed_alpha) {
      fill.flags |= Layout::ImageFill::kOpacity;
      fill.opacity = std::clamp(*p.m_fill.m_blip->m_fixed_alpha / 100000.0, 0.0, 1.0);
    }
    if (p.m_fill.m_blip->m_tile && grid_centre != nullptr) {
      // Tiles at the picture's own size (96 dpi) times the tile's scale,
      // from the aligned, offset phase; a picture whose size does not read
      // stays stretched.
      Int32 pw = 0, ph = 0;
      double turn = 0;
      const TileInfo& t = *p.m_fill.m_blip->m_tile;
      if (Img::Image::GetImageSize(std::make_unique<Filters::ExtBufInputFilter>(fill.data, fill.length), pw, ph, turn, 0) &&
          pw > 0 && ph > 0) {
        if (const auto tiling = ComputePictureTiling(t, EnumToToken(t.alignment).ToStdString(),
                                                     EnumToToken(t.flip).ToStdString(), pw / 96.0, ph / 96.0,
                                                     std::fabs(w) / 2880, h / 2880)) {
          fill.flags &= ~static_cast<UInt32>(Layout::ImageFill::kCrop);
          fill.flags |= Layout::ImageFill::kTiles;
          fill.width = det < 0 ? -tiling->tile_width : tiling->tile_width;
          fill.height = tiling->tile_height;
          fill.tiles_x = tiling->columns, fill.tiles_y = tiling->rows;
          if (tiling->flip_x) fill.flags |= Layout::ImageFill::kFlipHorizontal;
          if (tiling->flip_y) fill.flags |= Layout::ImageFill::kFlipVertical;
          // Where the grid's centre falls, in the shape's own units.
          const double ex = sx > 0 ? kEmuPerFwip / sx : kEmuPerFwip, ey = sy > 0 ? kEmuPerFwip / sy : kEmuPerFwip;
          *grid_centre = std::make_pair((tiling->phase_x + tiling->columns * tiling->tile_width / 2.0) * ex,
                                        (tiling->phase_y + tiling->rows * tiling->tile_height / 2.0) * ey);
        }
      }
    }
    return fill;
  }
  return std::nullopt;
}

// A shape's outer shadow under it: its geometry in the shadow's colour,
// moved by the shadow's distance and direction on the page (scaled about
// the shape's top-left corner). Filled shapes cast their area, others
// their outline; a blur is drawn as the crisp shadow at its colour.
void DrawShapeShadow(const FlowShapeProperties& p, const Common::Matrix2D& m, DrawingContext& ctx,
                     Layout::iContentNode& parent) {
  if (!p.m_shadow || !p.m_shadow->m_present) return;
  const FlowShadow& shadow = *p.m_shadow;
  FlowSolidFill color = shadow.m_color;
  ResolveColor(color, ctx);
  if (!color.m_resolved || (color.GetARGB() >> 24) == 0) return;
  // A blurred shadow is drawn crisp, lighter by how much of its reach the
  // blur takes, so that it does not stand darker than the soft one.
  if (shadow.m_blur > 0) {
    const double share = std::max(0.35, shadow.m_distance / (shadow.m_distance + shadow.m_blur));
    color.AddColorModifier(kModifierAlphaMod, static_cast<UInt32>(std::lround(share * 100000)));
  }
  const bool filled = !p.m_fill.m_no_fill.value_or(false) && p.m_fill.HasAny();
  FlowShapeProperties cast = p;
  cast.m_fill = FlowFillProperties();
  if (filled) {
    cast.m_fill.SetSolid(color);
    cast.m_line.reset();
  } else {
    if (!p.HasVisibleLine()) return;
    cast.m_fill.SetNoFill();
    cast.m_line->m_gradient.reset();
    cast.m_line->m_solid_fill = color;
  }
  Layout::BasicContentBuffer content;
  if (!DrawShapeGeometry(cast, content, ctx)) return;
  const double t = shadow.m_direction * kPi / 180;
  const double dx = shadow.m_distance * std::cos(t) / kEmuPerFwip, dy = shadow.m_distance * std::sin(t) / kEmuPerFwip;
  // The scale works about the shape's top-left corner as the page shows it.
  const double ox = m.h, oy = m.v;
  const Common::Matrix2D scaled(m.a * shadow.m_scale_x, m.b * shadow.m_scale_y, m.c * shadow.m_scale_x,
                                m.d * shadow.m_scale_y, ox + dx, oy + dy);
  const FlowTransform box = p.m_xfrm.value_or(FlowTransform());
  if (!Finite(scaled, static_cast<double>(box.m_cx.value_or(0)), static_cast<double>(box.m_cy.value_or(0)))) return;
  content.Transform(scaled);
  PlaceContent(content, parent);
}

// The rectangle a shape's geometry keeps its text in (l, t, r, b in EMU of
// the shape's box): the preset's or custom geometry's text rectangle, the
// whole box when it states none or one that does not fit.
std::array<double, 4> TextRectangle(const FlowShapeProperties& p, double cx, double cy) {
  if (p.m_geometry && p.m_geometry->m_custom) {
    PresetShapeGeometry geometry(*p.m_geometry->m_custom);
    return GeometryTextRectangle(geometry, {}, cx, cy);
  }
  const std::string name = p.m_geometry && !p.m_geometry->m_preset.empty() ? p.m_geometry->m_preset : "rect";
  return PresetTextRectangle(name, p.m_geometry ? p.m_geometry->m_adjustments : std::map<std::string, std::string>{}, cx, cy);
}

// A shape's text in its box on the page: the centre and sides of the
// geometry's text rectangle as the shape's map gives them, upright.
void DrawShapeText(const FlowDrawingObject& object, const FlowShapeProperties& p, const FlowTransform& xfrm,
                   const Common::Matrix2D& to_box, DrawingContext& ctx, Layout::iContentNode& parent) {
  if (!object.m_text_body || !object.m_text_body->HasText()) return;
  const double cx = static_cast<double>(xfrm.m_cx.value_or(0)), cy = static_cast<double>(xfrm.m_cy.value_or(0));
  const std::array<double, 4> rect = TextRectangle(p, cx, cy);
  if (IsDrawnTextWarp(object.m_text_body->m_warp)) {
    // WordArt fills the text rectangle inside the insets, in the shape's
    // map; a horizontal mirror is undone so the letters read forwards.
    const FlowTextBody& body = *object.m_text_body;
    const double l = rect[0] + static_cast<double>(body.m_insets[0]), t = rect[1] + static_cast<double>(body.m_insets[1]);
    const double r = rect[2] - static_cast<double>(body.m_insets[2]), b = rect[3] - static_cast<double>(body.m_insets[3]);
    Common::Matrix2D place(1, 0, 0, 1, r > l ? l : rect[0], b > t ? t : rect[1]);
    if (to_box.a * to_box.d - to_box.b * to_box.c < 0) place = Common::Matrix2D(-1, 0, 0, 1, r > l ? r : rect[2], place.v);
    Layout::BasicContentBuffer content;
    if (DrawWarpedText(body, r > l ? r - l : rect[2] - rect[0], b > t ? b - t : rect[3] - rect[1],
                       EmuToFwips(to_box) * Common::Matrix2D(1 / kEmuPerFwip, 0, 0, 1 / kEmuPerFwip, 0, 0) * place,
                       ctx, content)) {
      // Whole: the letters' text sits in transform groups.
      PlaceContent(content, parent, Placing::kWhole);
      return;
    }
  }
  const double rw = rect[2] - rect[0], rh = rect[3] - rect[1];
  const double mx = (rect[0] + rect[2]) / 2, my = (rect[1] + rect[3]) / 2;
  const double w = rw * std::hypot(to_box.a, to_box.b) / kEmuPerFwip;
  const double h = rh * std::hypot(to_box.c, to_box.d) / kEmuPerFwip;
  const double centre_x = (to_box.a * mx + to_box.c * my + to_box.h) / kEmuPerFwip;
  const double centre_y = (to_box.b * mx + to_box.d * my + to_box.v) / kEmuPerFwip;
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(centre_x) || !std::isfinite(centre_y)) return;
  // The text turns with its shape but is never mirrored: a vertical flip
  // turns it half round, a horizontal one leaves it.
  const double det = to_box.a * to_box.d - to_box.b * to_box.c;
  double degrees = std::atan2(det < 0 ? -to_box.b : to_box.b, det < 0 ? -to_box.a : to_box.a) * 180 / kPi;
  double box_w = w, box_h = h;
  const TextFlow flow = TextFlowOf(object.m_text_body->m_vertical);
  if (flow == TextFlow::kTurn90 || flow == TextFlow::kTurn270) {
    // Vertical text runs along the box's height: laid out across a box of
    // swapped sides, turned a quarter.
    std::swap(box_w, box_h);
    degrees += flow == TextFlow::kTurn270 ? 270 : 90;
  }
  const Int32 bx = SaturateToInt32(centre_x - box_w / 2), by = SaturateToInt32(centre_y - box_h / 2);
  if (flow == TextFlow::kStacked)
    TextBodyToFlow(StackLetters(*object.m_text_body), bx, by, SaturateToInt32(box_w), SaturateToInt32(box_h), parent,
                   ctx, degrees);
  else
    TextBodyToFlow(*object.m_text_body, bx, by, SaturateToInt32(box_w), SaturateToInt32(box_h), parent, ctx, degrees);
}

// A shape that grows to its text (spAutoFit) and whose saved height is
// well short of its text's: the height the text needs, the top kept.
// Office saves the grown size, so only a stale one (a generated file, an
// edit elsewhere) is changed; the estimate is rough, hence the margin.
// The box is measured on the page: a group's child units (`to_page`) may
// be far from EMU.
void GrowToText(const FlowDrawingObject& object, FlowShapeProperties& p, const Common::Matrix2D& to_page) {
  if (!object.m_text_body || !object.m_text_body->m_shape_autofit || !p.m_xfrm) return;
  const FlowTextBody& body = *object.m_text_body;
  if (!body.HasText() || TextFlowOf(body.m_vertical) != TextFlow::kUpright) return;
  FlowTransform& xfrm = *p.m_xfrm;
  if (!xfrm.m_cx || !xfrm.m_cy || *xfrm.m_cx <= 0) return;
  const double sx = std::hypot(to_page.a, to_page.b), sy = std::hypot(to_page.c, to_page.d);
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0) return;
  const double width = std::min(static_cast<double>(*xfrm.m_cx) * sx / kEmuPerFwip, 2.0e9);
  const double needed = EstimateTextBodyHeight(body, RoundToInt32(width)) * kEmuPerFwip / sy;
  if (needed > static_cast<double>(*xfrm.m_cy) * 1.25)
    xfrm.m_cy = static_cast<Int64>(std::min(needed, 2.0e9));
}

void DrawObject(const FlowDrawingObject& object, const std::shared_ptr<const GroupFrame>& frame, DrawingContext& ctx,
                Layout::iContentNode& parent) {
  if (object.m_non_visual.m_hidden) return;
  const Common::Matrix2D to_page = frame ? frame->m_to_page : Common::Matrix2D();
  switch (object.m_kind) {
    case FlowDrawingObject::kGroup: {
      if (frame && frame->m_depth + 1 >= kMaxGroupDepth) {
        ctx.Warn("Group nested deeper than " + std::to_string(kMaxGroupDepth) + " levels skipped");
        return;
      }
      auto inner = std::make_shared<GroupFrame>();
      inner->m_to_page = to_page * GroupChildToParent(object.m_shape_properties.m_xfrm.value_or(FlowTransform()));
      inner->m_properties = &object.m_shape_properties;
      inner->m_parent = frame;
      inner->m_depth = frame ? frame->m_depth + 1 : 1;
      for (const auto& child : object.m_children) {
        try {
          if (child) DrawObject(*child, inner, ctx, parent);
        } catch (const Common::Exception& e) {
          ctx.Warn("Drawing object \"" + child->m_non_visual.m_name + "\" skipped: " + e.GetMessage());
        }
      }
      return;
    }
    case FlowDrawingObject::kPicture: {
      // A picture is drawn as its geometry (its box when it states none)
      // filled with the image: clipped, turned, flipped and cropped with it,
      // under its outline.
      if (!object.m_picture || ctx.FindPart(object.m_picture->m_picture_id) == nullptr) {
        DrawMissingPicture(object, to_page, ctx, parent);
        return;
      }
      FlowDrawingObject shape = object;
      shape.m_kind = FlowDrawingObject::kShape;
      shape.m_shape_properties.m_fill = FlowFillProperties();
      shape.m_shape_properties.m_fill.SetBlipFill(*object.m_picture);
      shape.m_picture.reset();
      DrawObject(shape, frame, ctx, parent);
      return;
    }
    case FlowDrawingObject::kGraphicFrame:
      if (object.m_table) DrawTableToFlow(object, to_page, ctx, parent);
      if (!object.m_table && !object.m_chart_id.empty()) DrawChartObject(object, to_page, ctx, parent);
      return;
    case FlowDrawingObject::kShape:
    case FlowDrawingObject::kConnector: {
      FlowShapeProperties p = EffectiveShapeProperties(object, frame.get(), ctx);
      if (object.m_kind == FlowDrawingObject::kConnector) p.m_fill.SetNoFill();
      GrowToText(object, p, to_page);
      FlowTransform xfrm = p.m_xfrm.value_or(FlowTransform());
      // A group whose child units are coarser than EMU (an upright scale
      // above 1) would have the geometry drawn at that coarse grid and
      // stretched; the box is drawn at its size on the page instead.
      Common::Matrix2D outer = to_page;
      if (frame && outer.b == 0 && outer.c == 0 && outer.a > 1 && outer.d > 1 &&
          (xfrm.m_rotation.value_or(0) == 0 || std::fabs(outer.a - outer.d) <= 1e-9 * outer.a)) {
        const auto scaled = [](std::optional<Int64> v, double f, double shift) {
          const double r = static_cast<double>(v.value_or(0)) * f + shift;
          return static_cast<Int64>(std::llround(std::clamp(r, -9.0e15, 9.0e15)));
        };
        xfrm.m_x = scaled(xfrm.m_x, outer.a, outer.h), xfrm.m_y = scaled(xfrm.m_y, outer.d, outer.v);
        xfrm.m_cx = scaled(xfrm.m_cx, outer.a, 0), xfrm.m_cy = scaled(xfrm.m_cy, outer.d, 0);
        p.m_xfrm = xfrm;
        outer = Common::Matrix2D();
      }
      const Common::Matrix2D to_box = outer * ObjectToParent(xfrm);
      const Common::Matrix2D m = EmuToFwips(to_box);
      if (!Finite(m, static_cast<double>(xfrm.m_cx.value_or(0)), static_cast<double>(xfrm.m_cy.value_or(0)))) {
        ctx.Warn("Drawing object \"" + object.m_non_visual.m_name + "\" lies or reaches too far off the page; skipped");
        return;
      }
      DrawShapeShadow(p, m, ctx, parent);
      // A pattern or picture fill is an image clipped to the geometry.
      std::optional<Layout::ImageFill> image;
      std::optional<std::pair<double, double>> grid_centre;
      if (!p.m_fill.m_no_fill.value_or(false)) image = MakeImageFill(p, to_box, ctx, &grid_centre);
      if (image) {
        FlowShapeProperties geometry_only = p;
        geometry_only.m_fill = FlowFillProperties();
        geometry_only.m_fill.SetSolid(FlowSolidFill{});
        geometry_only.m_fill.m_solid_fill->m_resolved = 0xFF000000u;
        geometry_only.m_line.reset();
        Layout::BasicContentBuffer clip;
        if (!DrawShapeGeometry(geometry_only, clip, ctx)) {
          DrawShapeText(object, p, xfrm, to_box, ctx, parent);
          return;
        }
        clip.Transform(m);
        FlowShapeProperties outline_only = p;
        outline_only.m_fill.SetNoFill();
        Layout::BasicContentBuffer outline;
        const bool has_outline = DrawShapeGeometry(outline_only, outline, ctx);
        if (has_outline) outline.Transform(m);
        double cx = static_cast<double>(xfrm.m_cx.value_or(0)) / 2, cy = static_cast<double>(xfrm.m_cy.value_or(0)) / 2;
        if (grid_centre) cx = grid_centre->first, cy = grid_centre->second;
        const double centre_x = (to_box.a * cx + to_box.c * cy + to_box.h) / kEmuPerFwip;
        const double centre_y = (to_box.b * cx + to_box.d * cy + to_box.v) / kEmuPerFwip;
        PlaceImageFilledContent(clip, has_outline ? &outline : nullptr, *image, centre_x, centre_y, parent);
        DrawShapeText(object, p, xfrm, to_box, ctx, parent);
        return;
      }
      Layout::BasicContentBuffer content;
      if (DrawShapeGeometry(p, content, ctx)) {
        content.Transform(m);
        PlaceContent(content, parent);
      }
      // A shape without fill or outline still shows its text.
      DrawShapeText(object, p, xfrm, to_box, ctx, parent);
      return;
    }
  }
}

}  // namespace

void DrawingObjectToFlow(const FlowDrawingObject& object, Layout::iContentNode& parent, DrawingContext& ctx,
                         std::optional<std::pair<Int64, Int64>> extent) {
  try {
    if (!extent) {
      DrawObject(object, nullptr, ctx, parent);
      return;
    }
    // The anchor's size replaces the object's; an object without a size of
    // its own takes it rather than failing.
    FlowDrawingObject sized = object;
    FlowTransform& x = sized.m_shape_properties.m_xfrm ? *sized.m_shape_properties.m_xfrm
                                                       : sized.m_shape_properties.m_xfrm.emplace();
    if (sized.m_kind == FlowDrawingObject::kGroup && !x.m_child_cx && x.m_cx) x.m_child_cx = x.m_cx, x.m_child_cy = x.m_cy;
    x.m_cx = std::max<Int64>(0, extent->first);
    x.m_cy = std::max<Int64>(0, extent->second);
    DrawObject(sized, nullptr, ctx, parent);
  } catch (const Common::Exception& e) {
    ctx.Warn("Drawing object \"" + object.m_non_visual.m_name + "\" skipped: " + e.GetMessage());
  }
}

void DrawingObjectsToFlow(const std::vector<std::shared_ptr<const FlowDrawingObject>>& objects,
                          Layout::iContentNode& parent, DrawingContext& ctx) {
  for (const auto& object : objects) {
    if (!object) continue;
    try {
      DrawObject(*object, nullptr, ctx, parent);
    } catch (const Common::Exception& e) {
      ctx.Warn("Drawing object \"" + object->m_non_visual.m_name + "\" skipped: " + e.GetMessage());
    } catch (const std::exception& e) {
      ctx.Warn("Drawing object \"" + object->m_non_visual.m_name + "\" skipped: " + e.what());
    }
  }
}

double ReducePhase(double a, double p) {
  if (!(p > 0) || !std::isfinite(a) || !std::isfinite(p)) return 0;
  bool odd = false;
  if (std::fabs(a) > p) {
    const double k = std::trunc(std::fabs(a) / p);
    odd = std::fmod(k, 2.0) != 0;
    a = (a < 0 ? -1 : 1) * (std::fabs(a) - k * p);
  }
  if (a > 0) a -= p, odd = !odd;
  if (odd) a -= p;
  return a;
}

std::optional<PictureTiling> ComputePictureTiling(const TileInfo& tile, const std::string& alignment,
                                                  const std::string& flip, double image_w, double image_h,
                                                  double shape_w, double shape_h) {
  constexpr double kUnitsPerInch = 2880;
  const double tw0 = image_w * tile.horizontal_scale, th0 = image_h * tile.vertical_scale;
  if (!std::isfinite(tw0) || !std::isfinite(th0) || std::fabs(tw0) < 0.000694444 || std::fabs(th0) < 0.000694444)
    return std::nullopt;
  PictureTiling out;
  out.tile_width = std::max(1, RoundToInt32(std::fabs(tw0) * kUnitsPerInch));
  out.tile_height = std::max(1, RoundToInt32(std::fabs(th0) * kUnitsPerInch));
  const double tw = out.tile_width / kUnitsPerInch, th = out.tile_height / kUnitsPerInch;
  const double mid_x = (shape_w - tw) / 2, mid_y = (shape_h - th) / 2;
  double ax = mid_x, ay = mid_y;
  if (alignment == "tl") ax = 0, ay = 0;
  else if (alignment == "t") ay = 0;
  else if (alignment == "tr") ax = shape_w, ay = 0;
  else if (alignment == "l") ax = 0;
  else if (alignment == "r") ax = shape_w;
  else if (alignment == "bl") ax = 0, ay = shape_h;
  else if (alignment == "b") ay = shape_h;
  else if (alignment == "br") ax = shape_w, ay = shape_h;
  const double px = ReducePhase(ax + tile.horizontal_offset, tw), py = ReducePhase(ay + tile.vertical_offset, th);
  // A hostile scale cannot ask for more tiles than the page can show.
  constexpr double kMaxTiles = 4096;
  out.columns = static_cast<Int32>(std::clamp(std::ceil((shape_w - px) / tw), 1.0, kMaxTiles));
  out.rows = static_cast<Int32>(std::clamp(std::ceil((shape_h - py) / th), 1.0, kMaxTiles));
  out.phase_x = px * kUnitsPerInch, out.phase_y = py * kUnitsPerInch;
  out.flip_x = flip == "x" || flip == "xy";
  out.flip_y = flip == "y" || flip == "xy";
  return out;
}

}  // namespace OOXML
}  // namespace kyv
