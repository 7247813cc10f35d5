#include "PDF/Layout/FlowPathState.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

FlowPathState::FlowPathState(ElementBuilder& path_builder, ElementBuilder& mc_builder, ElementWriterImpl* writer,
                             SDF::SDFDoc* doc, Int32* counter)
    : m_builder(path_builder), m_mc_builder(mc_builder), mp_writer(writer), mp_doc(doc), mp_counter(counter) {}

void FlowPathState::MoveTo(double x, double y) {
  m_pending = true;
  m_ops.push_back(Element::e_moveto);
  m_pts.push_back(x);
  m_pts.push_back(y);
  m_cur_x = x;
  m_cur_y = y;
}

void FlowPathState::LineTo(double x, double y) {
  m_pending = true;
  m_ops.push_back(Element::e_lineto);
  m_pts.push_back(x);
  m_pts.push_back(y);
  m_cur_x = x;
  m_cur_y = y;
}

void FlowPathState::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  m_pending = true;
  m_ops.push_back(Element::e_cubicto);
  for (double v : {x1, y1, x2, y2, x3, y3}) m_pts.push_back(v);
  m_cur_x = x3;
  m_cur_y = y3;
}

void FlowPathState::Rect(double x, double y, double w, double h) {
  m_pending = true;
  m_ops.push_back(Element::e_rect);
  for (double v : {x, y, w, h}) m_pts.push_back(v);
}

void SetPatternPaint(GState& gs, bool stroke, SDF::Obj* pattern) {
  GState::ColorSide side;
  side.m_space = ColorSpace::CreatePattern();
  side.m_family = ColorSpace::kPattern;
  side.m_comps = 0;
  PatternRef ref;
  ref.mp_pattern = pattern;
  if (stroke) {
    gs.SetStrokeColorSpace(side, false);
    gs.SetStrokeColor(ref, ContentColor(0, 0, 0, 0));
    if (gs.GetStrokeOpacity() != 1) gs.SetStrokeOpacity(1);
  } else {
    gs.SetFillColorSpace(side, false);
    gs.SetFillColor(ref, ContentColor(0, 0, 0, 0));
    if (gs.GetFillOpacity() != 1) gs.SetFillOpacity(1);
  }
}

void AppendArc(double x0, double y0, double rx, double ry, double rotation, bool large_arc, bool sweep, double x,
               double y, const std::function<void(double, double)>& line,
               const std::function<void(double, double, double, double, double, double)>& curve) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (x0 == x && y0 == y) return;
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation)) {
    line(x, y);
    return;
  }
  // The endpoint form of an elliptical arc brought to its centre form.
  const double cs = std::cos(rotation), sn = std::sin(rotation);
  const double dx2 = (x0 - x) / 2, dy2 = (y0 - y) / 2;
  const double x1p = cs * dx2 + sn * dy2, y1p = -sn * dx2 + cs * dy2;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (x0 + x) / 2, cy = sn * cxp + cs * cyp + (y0 + y) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  const double t1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dt = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  constexpr double kPi = 3.14159265358979323846;
  if (!sweep && dt > 0) dt -= 2 * kPi;
  if (sweep && dt < 0) dt += 2 * kPi;
  if (!std::isfinite(dt) || !std::isfinite(cx) || !std::isfinite(cy)) {
    line(x, y);
    return;
  }
  const Int32 segments = std::max(1, static_cast<Int32>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9)));
  const double step = dt / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double t, double& px, double& py) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    px = cs * ex - sn * ey + cx;
    py = sn * ex + cs * ey + cy;
  };
  auto deriv = [&](double t, double& px, double& py) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    px = cs * ex - sn * ey;
    py = sn * ex + cs * ey;
  };
  double t = t1;
  for (Int32 i = 0; i < segments; ++i) {
    double ax, ay, adx, ady, bx, by, bdx, bdy;
    point(t, ax, ay);
    deriv(t, adx, ady);
    point(t + step, bx, by);
    deriv(t + step, bdx, bdy);
    if (i == segments - 1) {
      bx = x;
      by = y;
    }
    curve(ax + k * adx, ay + k * ady, bx - k * bdx, by - k * bdy, bx, by);
    t += step;
  }
}

void FlowPathState::ArcTo(double rx, double ry, double rotation, bool large_arc, bool sweep, double x, double y) {
  AppendArc(m_cur_x, m_cur_y, rx, ry, rotation, large_arc, sweep, x, y, [this](double px, double py) { LineTo(px, py); },
            [this](double a, double b, double c, double d, double e, double f) { CurveTo(a, b, c, d, e, f); });
}

Int32 FlowPathState::PdfLineCap(Int32 flow_code) noexcept {
  switch (flow_code) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return -1;
  }
}

Int32 FlowPathState::PdfLineJoin(Int32 flow_code) noexcept { return PdfLineCap(flow_code); }

Int32 FlowPathState::PdfBlendMode(Int32 flow_code) noexcept {
  switch (flow_code) {
    case 2: return GState::e_bl_multiply;
    case 3: return GState::e_bl_screen;
    case 4: return GState::e_bl_overlay;
    case 5: return GState::e_bl_darken;
    case 6: return GState::e_bl_lighten;
    case 7: return GState::e_bl_color_dodge;
    case 8: return GState::e_bl_color_burn;
    case 9: return GState::e_bl_hard_light;
    default: return -1;
  }
}

void FlowPathState::SetColor(bool stroke, UInt32 argb) {
  ElementBuilderImpl& b = m_builder.GetImpl();
  const double r = ((argb >> 16) & 0xFF) / 255.0, g = ((argb >> 8) & 0xFF) / 255.0, bl = (argb & 0xFF) / 255.0;
  if ((argb & 0xFFFFFF) != 0) {
    const double rgb[3] = {r, g, bl};
    b.SetDeviceColor(stroke, ColorSpace::kDeviceRGB, rgb, 3);
  } else {
    const double gray = 0;
    b.SetDeviceColor(stroke, ColorSpace::kDeviceGray, &gray, 1);
  }
  const double alpha = (argb >> 24) / 255.0;
  GState& gs = b.CurrentGState();
  if (stroke) {
    if (gs.GetStrokeOpacity() != alpha) gs.SetStrokeOpacity(alpha);
  } else if (gs.GetFillOpacity() != alpha) {
    gs.SetFillOpacity(alpha);
  }
}

void FlowPathState::Flush() {
  if (!m_pending) {
    m_pts.clear();
    m_ops.clear();
    GState& gs = m_builder.GetImpl().CurrentGState();
    if (gs.GetSoftMask() != nullptr) gs.SetSoftMask(nullptr);
    return;
  }
  m_pending = false;
  // Close after the last drawing operation, so that trailing moves follow.
  if (m_close) {
    size_t at = m_ops.size();
    while (at > 0 && m_ops[at - 1] == Element::e_moveto) --at;
    if (at > 0) m_ops.insert(m_ops.begin() + static_cast<std::ptrdiff_t>(at), Element::e_closepath);
    m_close = false;
  }
  std::vector<double> pts;
  std::vector<UInt8> ops;
  pts.swap(m_pts);
  ops.swap(m_ops);
  bool drawable = false;
  for (UInt8 op : ops) drawable = drawable || op != Element::e_moveto;
  if (!drawable || mp_writer == nullptr) return;

  if (mp_structure != nullptr) {
    if (mp_structure->tag == "Table" || mp_structure->tag == "TR") {
      mp_writer->WriteElement(m_mc_builder.CreateMarkedContentBegin("Artifact", nullptr));
    } else {
      const Int32 n = (*mp_counter)++;
      SDF::Obj* props = new SDF::Dict();
      props->PutNumber("MCID", n);
      mp_structure->mcids.push_back(n);
      mp_writer->WriteElement(m_mc_builder.CreateMarkedContentBegin("Div", props));
    }
  }

  ElementBuilderImpl& b = m_builder.GetImpl();
  m_builder.CreatePath(pts.data(), static_cast<Int32>(pts.size()), ops.data(), static_cast<Int32>(ops.size()));
  bool stroke = (m_stroke >> 24) != 0;
  bool fill = (m_fill >> 24) != 0;
  if (stroke) SetColor(true, m_stroke);
  if (fill) SetColor(false, m_fill);
  GState& gs = b.CurrentGState();
  auto set_gradient = [&](const FlowGradient& gradient, const double* origin, bool stroke_side) {
    if (mp_doc == nullptr) return;
    const PatternColor pattern = WriteGradientPattern(mp_doc, origin[0], origin[1], gradient, false);
    SetPatternPaint(gs, stroke_side, pattern.GetSDFObj());
  };
  if (m_fill_gradient) {
    set_gradient(*m_fill_gradient, m_fill_origin, false);
    fill = true;
  }
  if (m_stroke_gradient) {
    set_gradient(*m_stroke_gradient, m_stroke_origin, true);
    stroke = true;
  }
  // Translucent gradient stops become a soft mask of the path.
  auto translucent = [](const std::optional<FlowGradient>& g) {
    if (!g) return false;
    for (const GradientStop& stop : g->stops)
      if ((stop.argb >> 24) != 0xFF) return true;
    return false;
  };
  if ((translucent(m_fill_gradient) || translucent(m_stroke_gradient)) && mp_doc != nullptr) {
    const bool stroking = m_stroke_gradient.has_value() || (m_stroke >> 24) != 0;
    const double* origin = m_fill_gradient ? m_fill_origin : m_stroke_origin;
    SDF::Obj* mask = m_builder.CreateLuminosityMask(
        mp_doc, m_fill_gradient ? &*m_fill_gradient : nullptr, m_stroke_gradient ? &*m_stroke_gradient : nullptr,
        stroking, m_line_width, b, origin[0], origin[1]);
    gs.SetSoftMask(mask);
  } else if (gs.GetSoftMask() != nullptr) {
    gs.SetSoftMask(nullptr);
  }
  if (m_miter_limit != 0) gs.SetMiterLimit(m_miter_limit);
  if (const Int32 join = PdfLineJoin(m_line_join); join >= 0) gs.SetLineJoin(join);
  if (const Int32 cap = PdfLineCap(m_line_cap); cap >= 0) gs.SetLineCap(cap);
  const Int32 blend = PdfBlendMode(m_blend_mode);
  gs.SetBlendMode(blend >= 0 ? blend : static_cast<Int32>(GState::e_bl_normal));
  gs.SetDashPattern(m_dashes, 0);
  gs.SetLineWidth(m_line_width);
  b.PaintPath(stroke, fill, true);
  if (stroke || fill) mp_writer->WriteElement(b);
  b.NullifyCurrentElement();
  if (mp_structure != nullptr) mp_writer->WriteElement(m_mc_builder.CreateMarkedContentEnd());
}

FlowStructureElement FlowStructureElement::Create(SDF::SDFDoc& doc, const char* tag) {
  FlowStructureElement e;
  e.dict = doc.CreateIndirectDict();
  e.dict->PutName("S", tag);
  e.k = e.dict->FindObj("K");
  return e;
}

void FlowStructureElement::AppendMarkedContentIds(const FlowStructureContext& context, FlowStructureElement& e) {
  for (Int32 id : context.mcids) {
    if (e.k == nullptr) {
      e.k = e.dict->FindObj("K");
      if (e.k == nullptr || !e.k->IsArray()) e.k = e.dict->PutArray("K");
    }
    e.k->PushBackNumber(id);
  }
}

FlowStructureElement FlowStructureElement::GetKid(const FlowStructureElement& e, Int32 n) {
  FlowStructureElement kid;
  if (e.k == nullptr) return kid;
  if (e.k->IsArray() && n >= 0 && n < e.k->Size()) {
    kid.dict = e.k->GetAt(n);
  } else if (n == 0) {
    kid.dict = e.k;
  }
  if (kid.dict != nullptr && kid.dict->IsDict()) kid.k = kid.dict->FindObj("K");
  return kid;
}

}  // namespace PDF
}  // namespace kyv
