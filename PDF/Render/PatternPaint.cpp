// Pattern colours and the sh operator for the page renderer.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/TilingPattern.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

void ReportLines(const std::string& errors, void (*report)(const char*, void*), void* data) {
  if (errors.empty() || !report) return;
  std::string text = errors;
  if (text.back() != '\n') text += '\n';
  report(text.c_str(), data);
}

}  // namespace

bool PageRenderer::IsPatternSide(const GState& gs, bool fill) const {
  return (fill ? gs.GetFill() : gs.GetStroke()).m_family == ColorSpace::kPattern;
}

void PageRenderer::PaintPattern(const Element& element, const PathData& path, const Common::Matrix2D& ctm,
                                FillRule rule, const Surface::StrokeStyle* stroke, bool fill) {
  const GState* state = element.GetGState();
  if (!state) return;
  // The reader opens the pattern on a state of its own; keep ours intact.
  const GState gs = *state;
  const PatternRef& ref = fill ? gs.GetFillPattern() : gs.GetStrokePattern();
  // A pattern space without a pattern paints nothing.
  if (!ref.mp_pattern) return;
  std::string errors;
  try {
    PatternColor pattern(ref.mp_pattern, ref.m_tag);
    const Common::Matrix2D base = m_reader ? m_reader->GetPatternBaseMatrix(gs, fill) : Common::Matrix2D();
    const Common::Matrix2D mtx = m_device_mtx * base * pattern.GetMatrix();
    double grow = 2;
    if (stroke) {
      const double scale = std::sqrt(std::fabs(ctm.Determinant()));
      grow += std::fabs(stroke->width) * std::max(1.0, stroke->miter_limit) * (std::isfinite(scale) ? scale : 0);
    }
    kyv::PDF::Rect area = m_surface.GetClip();
    if (!stroke || std::isfinite(grow)) area = DeviceBox(path, ctm, grow, area);
    if (!(area.x2 > area.x1 && area.y2 > area.y1)) return;

    std::unique_ptr<PaintSource> paint;
    switch (pattern.GetType()) {
      case PatternColor::e_shading: {
        const Shading shading = pattern.GetShading();
        ShadingPaintSetup setup;
        setup.mtx = mtx;
        setup.area = area;
        setup.kind = m_surface.Kind();
        setup.anti_alias = m_surface.GetAntiAliasing();
        setup.use_background = true;
        paint = MakeShadingPaint(shading.Get(), setup, errors);
        break;
      }
      case PatternColor::e_colored_tiling_pattern:
      case PatternColor::e_uncolored_tiling_pattern: {
        if (!m_reader) return;
        TilingSetup setup;
        setup.mtx = mtx;
        setup.area = area;
        setup.kind = m_surface.Kind();
        setup.anti_alias = m_surface.GetAntiAliasing();
        setup.device_width = m_surface.Width();
        setup.device_height = m_surface.Height();
        ElementReaderImpl& reader = *m_reader;
        auto draw = [&](Surface& target, const Common::Matrix2D& cell_mtx) {
          // The cell's content starts in pattern space; cell_mtx takes it
          // to the tile.
          reader.PatternBegin(gs, fill, true);
          PageRenderer nested(target, cell_mtx, m_report, m_report_data);
          nested.m_smooth = m_smooth;
          nested.m_cells_left = m_cells_left;
          nested.mp_reader = &reader;
          nested.m_offscreen_bytes = m_offscreen_bytes;
          // The cell's own transparency composites within the tile.
          target.SetPaint(&nested.m_paint);
          struct Unset {
            Surface& s;
            ~Unset() { s.SetPaint(nullptr); }
          } unset{target};
          try {
            nested.DrawLevel(reader);
          } catch (...) {
            reader.End();
            m_reader = &reader;
            throw;
          }
          reader.End();
          m_reader = &reader;
          if (!nested.m_skipped.empty()) Skipped(nested.m_skipped.c_str());
        };
        paint = MakeTilingPaint(pattern, setup, draw, *m_cells_left);
        break;
      }
      default:
        return;
    }
    if (paint) {
      if (stroke)
        m_surface.StrokePath(path, ctm, *stroke, *paint);
      else
        m_surface.FillPath(path, ctm, rule, *paint);
    }
  } catch (const Common::Exception& e) {
    errors += std::string("Pattern not drawn: ") + e.GetMessage() + "\n";
  } catch (const std::bad_alloc&) {
    errors += "Pattern not drawn: out of memory\n";
  }
  ReportLines(errors, m_report, m_report_data);
}

void PageRenderer::DropClosedClips(const Element& element) {
  if (!m_reader) return;
  const auto* built = dynamic_cast<const ElementBuilderImpl*>(&element);
  const Int32 depth = m_reader->GetDepth();
  const Int32 stack = built ? built->GetStackDepth() : 0;
  std::erase_if(m_sh_clips, [&](const ShadingClip& c) {
    return c.reader_depth > depth || (c.reader_depth == depth && c.stack_depth > stack);
  });
}

void PageRenderer::NoteClip(const Element& element) {
  if (!element.IsClippingPath() || !m_reader) return;
  const auto* built = dynamic_cast<const ElementBuilderImpl*>(&element);
  if (!built) return;
  DropClosedClips(element);
  ShadingClip c;
  c.path = PathOf(element);
  if (c.path.Empty()) return;
  c.ctm = m_device_mtx * element.GetCTM();
  c.box = DeviceBox(c.path, c.ctm, 1, kyv::PDF::Rect(-1e9, -1e9, 1e9, 1e9));
  c.rule = element.IsClipWindingFill() ? FillRule::kNonZero : FillRule::kEvenOdd;
  c.stack_depth = built->GetStackDepth();
  c.reader_depth = m_reader->GetDepth();
  // Without seeing Q, "q A W n ... Q q B W n" looks like two clips at one
  // level: take the later as replacing the earlier, the common case.
  std::erase_if(m_sh_clips, [&](const ShadingClip& o) {
    return o.reader_depth == c.reader_depth && o.stack_depth >= c.stack_depth;
  });
  // A bounded list: the oldest go first.
  if (m_sh_clips.size() >= 64) m_sh_clips.erase(m_sh_clips.begin());
  m_sh_clips.push_back(std::move(c));
}

void PageRenderer::NoteForm(const Element& element) {
  if (!m_reader) return;
  const Int32 depth = m_reader->GetDepth();
  while (!m_form_boxes.empty() && m_form_boxes.back().first >= depth) m_form_boxes.pop_back();
  SDF::Obj* form = element.GetXObject();
  if (!form) return;
  try {
    SDF::Obj* bbox = form->FindObj("BBox");
    if (!SDF::Obj::IsArray(bbox) || bbox->Size() < 4) return;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* n = bbox->GetAt(i);
      if (!SDF::Obj::IsNumber(n)) return;
      v[i] = n->GetNumber();
    }
    Common::Matrix2D matrix;
    SDF::Obj* m = form->FindObj("Matrix");
    if (SDF::Obj::IsArray(m) && m->Size() >= 6) {
      double k[6];
      for (int i = 0; i < 6; ++i) {
        SDF::Obj* n = m->GetAt(i);
        k[i] = SDF::Obj::IsNumber(n) ? n->GetNumber() : (i == 0 || i == 3 ? 1 : 0);
      }
      matrix = Common::Matrix2D(k[0], k[1], k[2], k[3], k[4], k[5]);
    }
    PathData box;
    box.Rect(v[0], v[1], v[2] - v[0], v[3] - v[1]);
    const kyv::PDF::Rect device =
        DeviceBox(box, m_device_mtx * element.GetCTM() * matrix, 1, kyv::PDF::Rect(-1e9, -1e9, 1e9, 1e9));
    m_form_boxes.emplace_back(depth, device);
  } catch (const Common::Exception&) {
  }
}

void PageRenderer::DrawShadingElement(const Element& element) {
  SDF::Obj* obj = element.GetXObject();
  if (!obj) return;
  std::string errors;
  // Within the BBoxes of the forms around it.
  const kyv::PDF::Rect saved_clip = m_surface.GetClip();
  kyv::PDF::Rect clip = saved_clip;
  if (m_reader) {
    const Int32 depth = m_reader->GetDepth();
    while (!m_form_boxes.empty() && m_form_boxes.back().first >= depth) m_form_boxes.pop_back();
  }
  for (const auto& [depth, box] : m_form_boxes) {
    clip = kyv::PDF::Rect(std::max(clip.x1, box.x1), std::max(clip.y1, box.y1), std::min(clip.x2, box.x2),
                          std::min(clip.y2, box.y2));
  }
  if (!(clip.x2 > clip.x1 && clip.y2 > clip.y1)) return;
  m_surface.SetClip(clip);
  try {
    const Shading shading(obj);
    // The smallest open clipping path is the shape; the others limit the
    // area by their boxes.
    DropClosedClips(element);
    const ShadingClip* smallest = nullptr;
    for (const ShadingClip& c : m_sh_clips) {
      clip = kyv::PDF::Rect(std::max(clip.x1, c.box.x1), std::max(clip.y1, c.box.y1), std::min(clip.x2, c.box.x2),
                            std::min(clip.y2, c.box.y2));
      if (!smallest || (c.box.x2 - c.box.x1) * (c.box.y2 - c.box.y1) <
                           (smallest->box.x2 - smallest->box.x1) * (smallest->box.y2 - smallest->box.y1))
        smallest = &c;
    }
    if (!(clip.x2 > clip.x1 && clip.y2 > clip.y1)) {
      m_surface.SetClip(saved_clip);
      return;
    }
    m_surface.SetClip(clip);
    if (smallest)
      DrawShading(m_surface, shading, m_device_mtx * element.GetCTM(), errors, &smallest->path, smallest->ctm,
                  smallest->rule);
    else
      DrawShading(m_surface, shading, m_device_mtx * element.GetCTM(), errors);
  } catch (const Common::Exception& e) {
    errors += std::string("Shading not drawn: ") + e.GetMessage() + "\n";
  }
  m_surface.SetClip(saved_clip);
  ReportLines(errors, m_report, m_report_data);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
