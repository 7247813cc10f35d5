// Pattern colours and the sh operator for the page renderer.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/IElementReader.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/PageRenderer.h"

#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Render/TilingPattern.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Hands all the collected lines to the callback in a single call, ending them with a line break
// when there is none. An empty string or a null callback reports nothing.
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

// Works in three steps: finds the device area the paint can reach, builds a PaintSource for that
// area, then sends it through one of paint_with, StrokePath or FillPath. A null `stroke` means
// fill geometry, while `fill` separately picks which pattern and overprint flag of the state
// apply.
void PageRenderer::PaintPattern(const Element& element, const PathData& path, const Common::Matrix2D& ctm,
                                FillRule rule, const Surface::StrokeStyle* stroke, bool fill,
                                const std::function<void(PaintSource&)>* paint_with) {
  const GState* state = element.GetGState();
  if (!state) return;
  // The reader opens the pattern on a state of its own; keep ours intact.
  const GState gs = *state;
  const PatternRef& ref = fill ? gs.GetFillPattern() : gs.GetStrokePattern();
  // A pattern space without a pattern paints nothing.
  if (!ref.mp_pattern) return;
  // Declared outside the try so that lines gathered before an exception survive and go out in the
  // same report as the exception's own.
  std::string errors;
  try {
    PatternColor pattern(ref.mp_pattern, ref.m_tag);
    const Common::Matrix2D base = m_reader ? m_reader->GetPatternBaseMatrix(gs, fill) : Common::Matrix2D();
    // Pattern space goes through the pattern's own matrix first, then the base matrix, then the
    // device matrix. The `ctm` argument places only the path and has no part here.
    const Common::Matrix2D mtx = m_device_mtx * base * pattern.GetMatrix();
    double grow = 2;
    if (stroke) {
      const double scale = std::sqrt(std::fabs(ctm.Determinant()));
      // The margin covers how far miter tips can reach. With width 4, miter limit 10 and a ctm
      // that doubles lengths, grow is 2 + 4 * 10 * 2 = 82. A scale that is not finite adds
      // nothing.
      grow += std::fabs(stroke->width) * std::max(1.0, stroke->miter_limit) * (std::isfinite(scale) ? scale : 0);
    }
    kyv::PDF::Rect area = m_surface.GetClip();
    if (!stroke || std::isfinite(grow)) area = DeviceBox(path, ctm, grow, area);
    // Written as a negated test so that a NaN edge also counts as empty and ends here.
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
        setup.spots = m_surface.GetSpotPlanes();
        paint = MakeShadingPaint(shading.Get(), setup, errors);
        ShadingOverprint(gs, fill, shading.Get());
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
        setup.spots = m_surface.GetSpotPlanes();
        IElementReader& reader = *m_reader;
        // The cells draw the same images over and over: decode them once.
        std::shared_ptr<DecodedImageCache> cache = m_image_cache ? m_image_cache : std::make_shared<DecodedImageCache>();
        setup.blends = setup.kind == SurfaceKind::kCMYK && !setup.spots && CellsMayBlend(pattern.GetSDFObj());
        // Draws one cell into `target`: opens the pattern on the shared reader, runs a nested
        // renderer over its content and closes it again. PatternBegin and End must stay paired,
        // since the next cell uses the same reader.
        auto draw = [&](Surface& target, const Common::Matrix2D& cell_mtx, InkAlpha* ink_alpha) {
          // The cell's content starts in pattern space; cell_mtx takes it
          // to the tile.
          reader.PatternBegin(gs, fill, true);
          PageRenderer nested(target, cell_mtx, m_report, m_report_data);
          nested.m_smooth = m_smooth;
          nested.m_cells_left = m_cells_left;
          nested.m_image_cache = cache;
          nested.mp_reader = &reader;
          nested.m_offscreen_bytes = m_offscreen_bytes;
          // What the page keeps and holds is counted for the whole page.
          nested.m_kept_group_bytes = m_kept_group_bytes;
          // Created before it is shared, so that shadings held while one cell is drawn are found
          // again by later cells and by the page.
          if (!m_held_shadings) m_held_shadings = std::make_shared<HeldShadings>();
          nested.m_held_shadings = m_held_shadings;
          // The cell's own transparency composites within the tile.
          target.SetPaint(&nested.m_paint);
          nested.m_paint.ink_alpha = ink_alpha;
          // Declared after `nested` and so destroyed before it: the target lets go of the paint
          // state while its owner still exists, also when drawing throws.
          struct Unset {
            Surface& s;
            ~Unset() { s.SetPaint(nullptr); }
          } unset{target};
          try {
            nested.DrawLevel(reader);
          } catch (...) {
            // The pattern is closed before the exception travels on, or the reader would be left
            // inside the cell's content.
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
    // Tiling cells overprint (or not) each paint of their own.
    if (pattern.GetType() != PatternColor::e_shading) m_surface.SetOverprintKeep(0);
    if (paint) {
      if (paint_with)
        (*paint_with)(*paint);
      else if (stroke)
        m_surface.StrokePath(path, ctm, *stroke, *paint);
      else
        m_surface.FillPath(path, ctm, rule, *paint);
    }
  } catch (const Common::Exception& e) {
    errors += std::string("Pattern not drawn: ") + e.GetMessage() + "\n";
  } catch (const std::bad_alloc&) {
    errors += "Pattern not drawn: out of memory\n";
  }
  if (!errors.empty()) NoteReport();
  ReportLines(errors, m_report, m_report_data);
}

// Sets how the next paint treats the inks the shading leaves out, so it has to run before that
// paint. A process mask is worked out only when the state and the renderer both overprint, no
// knockout is in force and the surface is CMYK. Otherwise 0 is stored, which clears the mask of an
// earlier paint.
void PageRenderer::ShadingOverprint(const GState& gs, bool fill, Shd::ShadingImpl& shading) {
  const bool overprint = fill ? gs.GetFillOverprint() : gs.GetStrokeOverprint();
  // Separations: spot planes the shading does not name keep their ink.
  if (SpotPlanes* spots = m_surface.GetSpotPlanes()) spots->SetNextPaintOther(overprint);
  UChar keep = 0;
  if (overprint && m_overprint && !m_knockout && m_surface.Kind() == SurfaceKind::kCMYK) {
    try {
      keep = ProcessOverprintKeep(shading.GetBaseColorSpace());
    } catch (const Common::Exception&) {
      keep = 0;
    }
  }
  m_surface.SetOverprintKeep(keep);
}

// Reserving the full count matters: HeldShading hands out pointers into `shadings`, and they stay
// valid because HoldShading stops at the same count, so push_back never reallocates.
PageRenderer::HeldShadings::HeldShadings() {
  shadings.reserve(kMaxShadings);
  objs.reserve(kMaxShadings);
}

const Shading* PageRenderer::HeldShading(SDF::Obj* obj) const {
  if (!m_held_shadings || !obj) return nullptr;
  const HeldShadings& held = *m_held_shadings;
  for (size_t i = 0; i < held.objs.size(); ++i)
    if (held.objs[i] == obj) return &held.shadings[i];
  return nullptr;
}

void PageRenderer::HoldShading(const Shading& shading, SDF::Obj* obj) {
  // Function-based, axial and radial shadings are held up to a few
  // megabytes together (a sampled function may hold a hundred); meshes are
  // made again each time, as before.
  if (shading.IsNull() || shading.GetType() > 2) return;
  if (!m_held_shadings) m_held_shadings = std::make_shared<HeldShadings>();
  HeldShadings& held = *m_held_shadings;
  if (held.shadings.size() >= HeldShadings::kMaxShadings) return;
  for (const Shading& s : held.shadings)
    if (s.GetImpl() == shading.GetImpl()) return;
  const size_t bytes = shading.Get().HeldBytes();
  // held.bytes never exceeds kMaxBytes, so the subtraction cannot wrap, and comparing with what is
  // left avoids adding a huge `bytes` to the total.
  if (bytes > HeldShadings::kMaxBytes - held.bytes) return;
  held.bytes += bytes;
  held.shadings.push_back(shading);
  held.objs.push_back(obj);
}

void PageRenderer::DrawShadingElement(const Element& element) {
  SDF::Obj* obj = element.GetXObject();
  if (!obj) return;
  std::string errors;
  try {
    // The clip in force is the shape: its box bounds the area and its mask
    // the pixels.
    const Shading* held = HeldShading(obj);
    // On a hit this stays an empty Shading and the store's copy is used. On a miss it owns the new
    // one, so drawing works even when HoldShading declines to keep it.
    const Shading made = held ? Shading() : Shading(obj);
    if (!held) HoldShading(made, obj);
    const Shading& shading = held ? *held : made;
    // The sh operator follows the fill side of the state, hence `true`.
    if (const GState* gs = element.GetGState()) ShadingOverprint(*gs, true, shading.Get());
    if (m_kept_groups && !m_surface.GetSpotPlanes())
      DrawKeptShading(shading, m_device_mtx * element.GetCTM(), errors);
    else
      DrawShading(m_surface, shading, m_device_mtx * element.GetCTM(), errors);
  } catch (const Common::Exception& e) {
    errors += std::string("Shading not drawn: ") + e.GetMessage() + "\n";
  }
  if (!errors.empty()) NoteReport();
  ReportLines(errors, m_report, m_report_data);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
