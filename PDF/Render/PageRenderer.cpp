#include "PDF/Render/PageRenderer.h"

#include <algorithm>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/Page.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Builds the rasteriser's path from the reader's operator codes and numbers;
// a truncated list stops the path where its numbers end.
PathData ToPathData(const Element& element) {
  PathData path;
  const UInt8* ops = element.GetPathTypes();
  const double* pts = element.GetPathPoints();
  const Int32 op_count = element.GetPathTypesCount();
  const Int32 num_count = element.GetPointCount();
  if (!ops || !pts) return path;
  Int32 k = 0;
  for (Int32 i = 0; i < op_count; ++i) {
    switch (ops[i]) {
      case Element::e_moveto:
        if (k + 2 > num_count) return path;
        path.MoveTo(pts[k], pts[k + 1]);
        k += 2;
        break;
      case Element::e_lineto:
        if (k + 2 > num_count) return path;
        path.LineTo(pts[k], pts[k + 1]);
        k += 2;
        break;
      case Element::e_cubicto:
        if (k + 6 > num_count) return path;
        path.CurveTo(pts[k], pts[k + 1], pts[k + 2], pts[k + 3], pts[k + 4], pts[k + 5]);
        k += 6;
        break;
      case Element::e_rect:
        if (k + 4 > num_count) return path;
        path.Rect(pts[k], pts[k + 1], pts[k + 2], pts[k + 3]);
        k += 4;
        break;
      case Element::e_closepath:
        path.Close();
        break;
      default:
        break;
    }
  }
  return path;
}

}  // namespace

PageRenderer::PageRenderer(Surface& surface, const Common::Matrix2D& device_mtx,
                           void (*report)(const char*, void*), void* report_data)
    : m_surface(surface), m_device_mtx(device_mtx), m_report(report), m_report_data(report_data) {}

void PageRenderer::Skipped(const char* what) {
  if (m_skipped.find(what) != std::string::npos) return;
  if (!m_skipped.empty()) m_skipped += ", ";
  m_skipped += what;
}

bool PageRenderer::SideColor(const GState& gs, bool fill, DeviceColor& out) {
  const GState::ColorSide& side = fill ? gs.GetFill() : gs.GetStroke();
  const ContentColor& c = side.m_color;
  switch (side.m_family) {
    case ColorSpace::kDeviceGray:
      out = DeviceColor::Gray(c.Get(0));
      return true;
    case ColorSpace::kDeviceRGB:
      out = DeviceColor::RGB(c.Get(0), c.Get(1), c.Get(2));
      return true;
    case ColorSpace::kDeviceCMYK:
      out = DeviceColor::CMYK(c.Get(0), c.Get(1), c.Get(2), c.Get(3));
      // Ink stays ink on a CMYK page; on an RGB page it goes through the
      // colour subsystem, which knows the CMYK profile.
      if (m_surface.Kind() == SurfaceKind::kCMYK || side.m_space.IsNull()) return true;
      break;
    case ColorSpace::kPattern:
      Skipped("patterns");
      return false;
    default:
      break;
  }
  if (!side.m_space.IsNull()) {
    // Every other space converts through the colour subsystem into the
    // family the page is drawn in.
    try {
      ColorPoint in;
      const Int32 count = std::max<Int32>(1, std::min(side.m_comps, ContentColor::kMaxComps));
      in.SetNumComps(count);
      for (Int32 i = 0; i < count; ++i) in.Set(i, c.Get(i));
      ColorPoint converted;
      if (m_surface.Kind() == SurfaceKind::kCMYK) {
        side.m_space.Convert2CMYK(in, converted);
        out = DeviceColor::CMYK(converted.Get(0), converted.Get(1), converted.Get(2), converted.Get(3));
      } else {
        side.m_space.Convert2RGB(in, converted);
        out = DeviceColor::RGB(converted.Get(0), converted.Get(1), converted.Get(2));
      }
      return true;
    } catch (const Common::Exception&) {
    }
  }
  // Without a usable space, calibrated colour is read as the device colour
  // of its component count.
  if (side.m_comps == 1) {
    out = DeviceColor::Gray(c.Get(0));
    return true;
  }
  if (side.m_comps == 3) {
    out = DeviceColor::RGB(c.Get(0), c.Get(1), c.Get(2));
    return true;
  }
  if (side.m_comps == 4) {
    out = DeviceColor::CMYK(c.Get(0), c.Get(1), c.Get(2), c.Get(3));
    return true;
  }
  Skipped("colours whose space could not be read");
  return false;
}

void PageRenderer::DrawPath(const Element& element) {
  const bool fill = element.IsFilled();
  const bool stroke = element.IsStroked();
  if (!fill && !stroke) return;
  const GState* gs = element.GetGState();
  if (!gs) return;
  const PathData path = ToPathData(element);
  if (path.Empty()) return;
  const Common::Matrix2D ctm = m_device_mtx * element.GetCTM();
  DeviceColor color;
  if (fill && SideColor(*gs, true, color))
    m_surface.FillPath(path, ctm, element.IsWindingFill() ? FillRule::kNonZero : FillRule::kEvenOdd,
                       color);
  if (stroke && SideColor(*gs, false, color)) {
    Surface::StrokeStyle style;
    style.width = gs->GetLineWidth();
    style.cap = gs->GetLineCap();
    style.join = gs->GetLineJoin();
    style.miter_limit = gs->GetMiterLimit();
    style.dashes = gs->GetDashes();
    style.dash_phase = gs->GetPhase();
    m_surface.StrokePath(path, ctm, style, color);
  }
}

void PageRenderer::DrawLevel(ElementReaderImpl& reader) {
  while (Element* element = reader.Next()) {
    if (!element->IsOCVisible()) continue;
    switch (element->GetType()) {
      case Element::e_path:
        DrawPath(*element);
        break;
      case Element::e_form:
        if (reader.GetDepth() < ElementReaderImpl::kMaxDepth) {
          reader.FormBegin();
          DrawLevel(reader);
          reader.End();
        }
        break;
      case Element::e_text:
        Skipped("text");
        break;
      case Element::e_image:
      case Element::e_inline_image:
        Skipped("images");
        break;
      case Element::e_shading:
        Skipped("shadings");
        break;
      default:
        break;
    }
  }
}

void PageRenderer::DrawPage(const Page& page, const PageSetup&) {
  ElementReaderImpl reader;
  reader.Begin(page.GetSDFObj());
  DrawLevel(reader);
  reader.End();
  if (!m_skipped.empty() && m_report) {
    const std::string text = "Not drawn yet: " + m_skipped + "\n";
    m_report(text.c_str(), m_report_data);
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
