#include "PDF/Render/PageRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Element.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/ElementBBox.h"
#include "PDF/DispCache/HybridReader.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/IElementReader.h"
#include "PDF/GState.h"
#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Image/Image.h"
#include "PDF/Render/Flattening.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/Offscreen.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/SpotColor.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/OCG/VisibilityContext.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"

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
  // Room for the whole path at once: a rectangle is five segments and four
  // points, everything else as the element holds it.
  Int32 rects = 0;
  for (Int32 i = 0; i < op_count; ++i) rects += ops[i] == Element::e_rect;
  path.Reserve(size_t(op_count) + 4 * size_t(rects), size_t(std::max(num_count, 0)) + 4 * size_t(rects));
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

// Appends a glyph outline (font units, y up) to `path`, each point taken
// through `m` into user space. Conic segments become the cubics they equal.
void AppendGlyph(const FT::GlyphOutline& glyph, const Common::Matrix2D& m, PathData& path) {
  const std::vector<UInt8>& ops = glyph.ops;
  const std::vector<double>& pts = glyph.coords;
  const size_t count = pts.size();
  // A conic's four coordinates become a cubic's six; one more close.
  path.Reserve(ops.size() + 1, count + count / 2);
  size_t k = 0;
  double cx = 0, cy = 0;  // current point in user space
  bool open = false;
  auto xf = [&m](double x, double y, double& ox, double& oy) {
    ox = m.a * x + m.c * y + m.h;
    oy = m.b * x + m.d * y + m.v;
  };
  for (UInt8 op : ops) {
    switch (op) {
      case FT::GlyphOutline::kMoveTo:
        if (k + 2 > count) return;
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        path.MoveTo(cx, cy);
        open = true;
        break;
      case FT::GlyphOutline::kLineTo:
        if (k + 2 > count || !open) return;
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        path.LineTo(cx, cy);
        break;
      case FT::GlyphOutline::kCubicTo: {
        if (k + 6 > count || !open) return;
        double x1, y1, x2, y2;
        xf(pts[k], pts[k + 1], x1, y1);
        xf(pts[k + 2], pts[k + 3], x2, y2);
        xf(pts[k + 4], pts[k + 5], cx, cy);
        k += 6;
        path.CurveTo(x1, y1, x2, y2, cx, cy);
        break;
      }
      case FT::GlyphOutline::kConicTo: {
        if (k + 4 > count || !open) return;
        double qx, qy, ex, ey;
        xf(pts[k], pts[k + 1], qx, qy);
        xf(pts[k + 2], pts[k + 3], ex, ey);
        k += 4;
        path.CurveTo(cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                     ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey), ex, ey);
        cx = ex;
        cy = ey;
        break;
      }
      case FT::GlyphOutline::kClose:
        if (open) path.Close();
        open = false;
        break;
      default:
        return;
    }
  }
  if (open) path.Close();
}

// What a run needs of a glyph's points before placing it (see
// GlyphCache::Shape), from the path AppendGlyph makes of it.
void MakeGlyphShape(const FT::GlyphOutline& glyph, GlyphCache::Shape& shape) {
  PathData path;
  AppendGlyph(glyph, Common::Matrix2D(), path);
  if (path.Empty()) return;
  shape.empty = false;
  PathHinter::MeasureSteps(path, shape.steps);
  shape.points = path.Points();
  const std::vector<double>& pts = shape.points;
  auto box_of = [&](size_t from, size_t to, double* b) {
    b[0] = b[2] = pts[from];
    b[1] = b[3] = pts[from + 1];
    for (size_t i = from; i + 1 < to; i += 2) {
      b[0] = std::min(b[0], pts[i]);
      b[1] = std::min(b[1], pts[i + 1]);
      b[2] = std::max(b[2], pts[i]);
      b[3] = std::max(b[3], pts[i + 1]);
    }
  };
  if (pts.size() >= 2) box_of(0, pts.size(), shape.box);
  for (double v : pts) shape.reach = std::max(shape.reach, std::fabs(v));
  // Subpaths of three or four lines: the hinter may take them for
  // rectangles (a fourth line back to the start is left to the close).
  size_t k = 0, start = 0;
  int lines = 0;
  bool open = false, straight = true;
  auto end_subpath = [&]() {
    if (open && straight && (lines == 3 || lines == 4)) {
      double b[4];
      box_of(start, k, b);
      shape.rects.insert(shape.rects.end(), b, b + 4);
    }
    open = false;
  };
  for (UChar op : path.Ops()) {
    switch (op) {
      case PathData::kMoveTo:
        end_subpath();
        open = true;
        straight = true;
        lines = 0;
        start = k;
        k += 2;
        break;
      case PathData::kLineTo:
        ++lines;
        k += 2;
        break;
      case PathData::kCurveTo:
        straight = false;
        k += 6;
        break;
      default:
        end_subpath();
        break;
    }
  }
  end_subpath();
}

// The colour space of an inline image: the abbreviated device names, or
// what the document makes of the object (a resource the reader resolved).
ColorSpace InlineColorSpace(SDF::Obj* cs) {
  if (SDF::Obj::IsName(cs)) {
    const char* n = cs->GetName();
    if (!std::strcmp(n, "G") || !std::strcmp(n, "DeviceGray")) return ColorSpace::CreateDeviceGray();
    if (!std::strcmp(n, "RGB") || !std::strcmp(n, "DeviceRGB")) return ColorSpace::CreateDeviceRGB();
    if (!std::strcmp(n, "CMYK") || !std::strcmp(n, "DeviceCMYK")) return ColorSpace::CreateDeviceCMYK();
  }
  return ColorSpace(cs);
}

Surface::StrokeStyle StrokeStyleOf(const GState& gs) {
  Surface::StrokeStyle style;
  style.width = gs.GetLineWidth();
  style.cap = gs.GetLineCap();
  style.join = gs.GetLineJoin();
  style.miter_limit = gs.GetMiterLimit();
  style.dashes = gs.GetDashes();
  style.dash_phase = gs.GetPhase();
  return style;
}

// Turns or moves a horizontal glyph (font units) into its vertical form,
// about the point half an em across and 0.4 em up.
Common::Matrix2D VerticalFormMatrix(const FT::GlyphOutline& glyph, CIDFont::VerticalForm form, double units) {
  const double cx = 0.5 * units, cy = 0.4 * units;
  if (form == CIDFont::kTurned) return Common::Matrix2D(0, -1, 1, 0, cx - cy, cy + cx);
  // Moved: the outline's box mirrored through the centre, the glyph upright.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (size_t k = 0; k + 1 < glyph.coords.size(); k += 2) {
    const double x = glyph.coords[k], y = glyph.coords[k + 1];
    if (k == 0 || x < x0) x0 = x;
    if (k == 0 || x > x1) x1 = x;
    if (k == 0 || y < y0) y0 = y;
    if (k == 0 || y > y1) y1 = y;
  }
  return Common::Matrix2D(1, 0, 0, 1, 2 * cx - (x0 + x1), 2 * cy - (y0 + y1));
}

Byte ToByte(double v) { return static_cast<Byte>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Elements that put pixels on the page, and so take the paint state.
bool PaintsPixels(Int32 type) {
  return type == Element::e_path || type == Element::e_text || type == Element::e_image ||
         type == Element::e_inline_image || type == Element::e_shading || type == Element::e_form;
}


// Tells a surface it fills glyph outlines (which keep their summed areas)
// while it lives, and that it does not once it is left, however.
class FillingGlyphs {
public:
  FillingGlyphs(Surface& surface, bool glyphs) : m_surface(surface) { m_surface.SetFillingGlyphs(glyphs); }
  FillingGlyphs(const FillingGlyphs&) = delete;
  FillingGlyphs& operator=(const FillingGlyphs&) = delete;
  ~FillingGlyphs() { m_surface.SetFillingGlyphs(false); }

private:
  Surface& m_surface;
};

}  // namespace

struct PageRenderer::TextFont {
  Font font;
  bool outlines = false;  // false for Type 3 fonts and fonts that could not be made
  bool type3 = false;
  double units = 1000;    // font units per em
  // A substitute face draws the text: each glyph is fitted horizontally to
  // the advance the PDF gives its code.
  bool fit_widths = false;
  // Vertical writing: glyphs hang from the pen by their position vectors.
  Type0Font* vertical = nullptr;
};

PageRenderer::PageRenderer(Surface& surface, const Common::Matrix2D& device_mtx,
                           void (*report)(const char*, void*), void* report_data)
    : m_surface(surface), m_device_mtx(device_mtx), m_report(report), m_report_data(report_data) {
  m_clips.Reset(surface.Width(), surface.Height(), surface.AntiAliasing());
  m_surface.SetHinter(&m_hinter);
}

PageRenderer::~PageRenderer() {
  m_surface.SetHinter(nullptr);
  m_surface.SetClipRegion(nullptr);
}

void PageRenderer::Clip(const PathData& path, const Common::Matrix2D& ctm, FillRule rule, bool hint) {
  PathData hinted;
  m_hinter.SetClip(m_clips.Current().get());
  if (hint && m_hinter.HintFill(path, ctm, rule == FillRule::kNonZero, true, hinted))
    m_clips.Intersect(hinted, Common::Matrix2D(), rule);
  else
    m_clips.Intersect(path, ctm, rule);
  m_surface.SetClipRegion(m_clips.Current());
}

void PageRenderer::ClipByPath(const Element& element, const PathData& path) {
  Clip(path, m_device_mtx * element.GetCTM(),
       element.IsClipWindingFill() ? FillRule::kNonZero : FillRule::kEvenOdd, true);
}

void PageRenderer::ClipToFormBox(const Element& form) {
  SDF::Obj* stream = form.GetXObject();
  SDF::Obj* bbox = stream ? stream->FindObj("BBox") : nullptr;
  if (!SDF::Obj::IsArray(bbox) || bbox->Size() < 4) return;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = bbox->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return;
    v[i] = n->GetNumber();
  }
  Common::Matrix2D m;
  SDF::Obj* matrix = stream->FindObj("Matrix");
  if (SDF::Obj::IsArray(matrix) && matrix->Size() >= 6) {
    double e[6];
    for (int i = 0; i < 6; ++i) {
      SDF::Obj* n = matrix->GetAt(i);
      e[i] = SDF::Obj::IsNumber(n) ? n->GetNumber() : (i == 0 || i == 3 ? 1 : 0);
    }
    m = Common::Matrix2D(e[0], e[1], e[2], e[3], e[4], e[5]);
  }
  PathData box;
  box.Rect(std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1]));
  Clip(box, m_device_mtx * form.GetCTM() * m, FillRule::kNonZero, true);
}

void PageRenderer::DropTextClip() {
  m_text_clip.Clear();
  m_text_clip_pending = false;
  m_text_clip_dropped = false;
}

void PageRenderer::EndTextClip() {
  // No outline at all (spaces only) clips everything away.
  if (m_text_clip_pending && !m_text_clip_dropped)
    Clip(m_text_clip, Common::Matrix2D(), FillRule::kNonZero, false);
  DropTextClip();
}

Common::Matrix2D PageRenderer::HintImageMatrix(const Common::Matrix2D& ctm) {
  double c[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int i = 0; i < 4; ++i) ctm.TransformPoint(c[2 * i], c[2 * i + 1]);
  m_hinter.SetClip(m_clips.Current().get());
  if (!m_hinter.HintQuad(c)) return ctm;
  return Common::Matrix2D(c[2] - c[0], c[3] - c[1], c[6] - c[0], c[7] - c[1], c[0], c[1]);
}

const PageRenderer::TextFont* PageRenderer::GetTextFont(SDF::Obj* font_dict) {
  auto found = m_text_fonts.find(font_dict);
  if (found != m_text_fonts.end()) return found->second.get();
  auto entry = std::make_unique<TextFont>();
  try {
    entry->font = Font(font_dict);
    if (entry->font.GetImpl() && entry->font.GetType() != Font::e_Type3) {
      entry->outlines = true;
      const double units = entry->font.GetUnitsPerEm();
      entry->units = units > 0 ? units : 1000;
      FontImpl* impl = entry->font.GetFontImpl();
      if (!impl->IsHorizontalMode()) entry->vertical = dynamic_cast<Type0Font*>(impl);
      entry->fit_widths = !entry->vertical && !impl->IsEmbedded() && impl->GetActiveFace();
      // A CID font without its program and without a way from CIDs to
      // characters cannot be drawn by any substitute: say so.
      if (auto* type0 = dynamic_cast<Type0Font*>(impl)) {
        CIDFont* cid = type0->GetDescendant();
        if (cid && !cid->IsEmbedded() && !cid->HasCollectionSubstitute())
          Report("Text not drawn: the font " + impl->GetName() +
                 " has no usable program and its CIDs map to no characters");
      }
      const std::string substitute = impl->GetSubstituteName();
      if (!substitute.empty()) {
        const std::string& why = impl->GetLoadError();
        Report("Font substituted: " + impl->GetName() + " is drawn with " + substitute +
               (why.empty() ? std::string() : " (" + why + ")"));
      }
    } else if (entry->font.GetImpl()) {
      entry->type3 = true;
    }
  } catch (const Common::Exception&) {
    entry->outlines = false;
  }
  const TextFont* result = entry.get();
  m_text_fonts.emplace(font_dict, std::move(entry));
  return result;
}

void PageRenderer::DrawText(const Element& element) {
  const GState* gs = element.GetGState();
  if (!gs) return;
  const Int32 mode = gs->GetTextRenderMode();
  // 3 is invisible; 7 only adds to the clip.
  if (mode == 3) return;
  const bool clip = mode >= 4 && mode <= 7;
  const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  SDF::Obj* font_dict = gs->GetFontDict();
  if (!font_dict) return;
  const TextFont* tf = GetTextFont(font_dict);
  if (tf->type3) {
    DrawType3Text(element);
    return;
  }
  if (!tf->outlines) {
    Skipped("text in fonts that could not be read");
    // Text that cannot be drawn leaves the text object's clip unknown:
    // it is not applied rather than clipping everything away.
    if (clip) m_text_clip_dropped = true;
    return;
  }
  if (clip) m_text_clip_pending = true;
  const UInt8* data = element.GetTextData();
  const Int32 size = element.GetTextDataSize();
  const double* pos = element.GetCharPositions();
  const Int32 chars = element.GetCharCount();
  const Int32* lengths = element.GetCharCodeLengths();
  if (!data || !pos || chars <= 0) return;

  // Glyph space to text space: font units to the em, the font size and the
  // horizontal scaling. The rise is in the positions already.
  const double em = gs->GetFontSize() / tf->units;
  const double hscale = gs->GetHorizontalScale() / 100.0;
  const Common::Matrix2D& tm = element.GetTextMatrix();
  m_text_path.Clear();
  m_text_glyphs.clear();
  const Common::Matrix2D ctm = m_device_mtx * element.GetCTM();
  // A long run keeps only the glyphs that can reach the clip: what lies
  // off the page would cost memory per glyph and paint nothing. Short runs
  // are kept whole, as they always were.
  const bool cull = chars > kCullRunFrom;
  const kyv::PDF::Rect clip_box = m_surface.GetClip();
  const double ctm_size = std::fabs(ctm.a) + std::fabs(ctm.b) + std::fabs(ctm.c) + std::fabs(ctm.d);
  // Antialiasing, hinting and (for strokes) the pen reach past the outline.
  double cull_margin = 4;
  if (stroke) cull_margin += ctm_size * std::fabs(gs->GetLineWidth()) * std::max(1.0, gs->GetMiterLimit());
  if (!std::isfinite(cull_margin)) cull_margin = std::numeric_limits<double>::infinity();
  size_t dropped = 0;
  auto keep = [&](const FT::GlyphOutline* glyph, const Common::Matrix2D& place) {
    if (!cull) return true;
    if (m_text_glyphs.size() >= kMaxRunGlyphs) {
      ++dropped;
      return false;
    }
    const Common::Matrix2D d = ctm * place;
    const double r = (std::fabs(d.a) + std::fabs(d.b) + std::fabs(d.c) + std::fabs(d.d)) * GlyphReach(*glyph) +
                     cull_margin;
    // Anything not finite is kept: the paths below settle it as before.
    if (!std::isfinite(r) || !std::isfinite(d.h) || !std::isfinite(d.v)) return true;
    return d.h + r >= clip_box.x1 && d.h - r <= clip_box.x2 && d.v + r >= clip_box.y1 && d.v - r <= clip_box.y2;
  };
  Int32 offset = 0;
  for (Int32 i = 0; i < chars && offset < size; ++i) {
    const Int32 n = lengths ? std::max<Int32>(1, std::min<Int32>(lengths[i], 4)) : 1;
    UInt32 code = 0;
    for (Int32 b = 0; b < n; ++b)
      code = (code << 8) | (offset + b < size ? data[offset + b] : 0);
    offset += n;
    const FT::GlyphOutline* glyph = tf->font.GetGlyphOutline(code);
    if (!glyph || !glyph->has_outline || glyph->ops.empty()) continue;
    double x = pos[2 * i], y = pos[2 * i + 1];
    double sx = em * hscale;
    if (tf->vertical) {
      double w1y = -1000, vx = 0, vy = 880;
      tf->vertical->GetVerticalMetrics(code, w1y, vx, vy);
      x -= vx * 0.001 * gs->GetFontSize() * hscale;
      y -= vy * 0.001 * gs->GetFontSize();
      const CIDFont::VerticalForm form = tf->vertical->GetVerticalForm(code);
      if (form != CIDFont::kUpright) {
        const Common::Matrix2D place =
            tm * Common::Matrix2D(sx, 0, 0, em, x, y) * VerticalFormMatrix(*glyph, form, tf->units);
        if (keep(glyph, place)) m_text_glyphs.push_back({glyph, place});
        continue;
      }
    } else if (tf->fit_widths && glyph->advance > 0) {
      // Substitutes rarely share the original's metrics: a wider glyph is
      // narrowed to the PDF's width, a narrower one centred in it, so lines
      // keep their length and glyphs stay off each other.
      const double want = tf->font.GetWidth(code);
      const double have = glyph->advance * 1000.0 / tf->units;
      if (want > 0 && want < have) sx *= want / have;
      else if (want > have) x += (want - have) * 0.001 * gs->GetFontSize() * hscale / 2;
    }
    const Common::Matrix2D place = tm * Common::Matrix2D(sx, 0, 0, em, x, y);
    if (keep(glyph, place)) m_text_glyphs.push_back({glyph, place});
  }
  if (dropped)
    Report("Text capped: a text run with more than " + std::to_string(kMaxRunGlyphs) +
           " glyphs on the page was drawn up to its first " + std::to_string(kMaxRunGlyphs) + "; " +
           std::to_string(dropped) + " glyphs after them were not drawn");
  if (m_text_glyphs.empty()) return;
  // Plain filled text paints glyph coverage made once per size and phase.
  if (mode == 0 && FillGlyphsFromCache(*gs, ctm, *tf)) return;
  if (m_text_path.Empty())
    for (const PlacedGlyph& g : m_text_glyphs) AppendGlyph(*g.glyph, g.mtx, m_text_path);
  if (m_text_path.Empty()) return;

  // One fill (and one stroke) for the whole run, in user space, so the line
  // width of stroked text is the graphics state's.
  if (clip) m_text_clip.AppendTransformed(m_text_path, ctm);
  PaintSides(element, *gs, m_text_path, ctm, FillRule::kNonZero, fill, stroke, true);
}

double PageRenderer::GlyphReach(const FT::GlyphOutline& glyph) {
  auto found = m_glyph_reach.find(&glyph);
  if (found != m_glyph_reach.end()) return found->second;
  double reach = 0;
  for (double v : glyph.coords) reach = std::max(reach, std::fabs(v));
  if (!std::isfinite(reach)) reach = std::numeric_limits<double>::infinity();
  m_glyph_reach.emplace(&glyph, reach);
  return reach;
}

bool PageRenderer::FillGlyphsFromCache(const GState& gs, const Common::Matrix2D& ctm, const TextFont& tf) {
  const double units = tf.units;
  // Glyphs larger than this (device pixels to the em) are filled from their
  // outlines: they are few, and their coverage would be large.
  constexpr double kMaxEmPixels = 192;
  if (!m_surface.GetAntiAliasing() || IsPatternSide(gs, true)) return false;
  // Each glyph's matrix to the page, worked out once for the run.
  m_run_keys.resize(m_text_glyphs.size());
  for (size_t i = 0; i < m_text_glyphs.size(); ++i) {
    const Common::Matrix2D& m = m_run_keys[i].m = ctm * m_text_glyphs[i].mtx;
    if (!((std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d)) * units <= kMaxEmPixels)) return false;
  }
  // No mask of an earlier run is held here. The outlines used as keys live
  // as long as their font.
  mp_glyphs->Trim();
  mp_glyphs->Pin(tf.font.GetImpl(), [&] { return std::shared_ptr<const void>(std::make_shared<Font>(tf.font)); });
  const kyv::PDF::Rect box = m_surface.GetClip();
  // What FillPath leaves unpainted, before it asks the hinter.
  const bool blank = box.x2 <= box.x1 || box.y2 <= box.y1 || m_surface.Width() == 0 || m_surface.Height() == 0;
  PathHinter* hinter = m_surface.GetHinter();
  if (hinter) hinter->SetClip(m_surface.GetClipRegion());
  // The glyphs' keys, worked out first: the cache slots they and their
  // shapes are found in are asked for from memory meanwhile.
  for (size_t i = 0; i < m_text_glyphs.size(); ++i) {
    const PlacedGlyph& g = m_text_glyphs[i];
    PlacedKey& k = m_run_keys[i];
    const Common::Matrix2D& m = k.m;
    const double size = (std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d)) * units;
    k.usable = size <= kMaxEmPixels && std::isfinite(m.h) && std::isfinite(m.v) && std::fabs(m.h) <= 1e6 &&
               std::fabs(m.v) <= 1e6;
    if (!k.usable) continue;
    k.key.glyph = g.glyph;
    k.key.a = m.a;
    k.key.b = m.b;
    k.key.c = m.c;
    k.key.d = m.d;
    SplitGlyphOrigin(m.h, k.px, k.key.phase_x);
    SplitGlyphOrigin(m.v, k.py, k.key.phase_y);
    k.hash = GlyphCache::HashOf(k.key);
    mp_glyphs->Prefetch(k.hash, g.glyph);
  }
  // Most runs are settled from their glyphs' boxes: every point finite and
  // nothing the hinter would move. The others are looked at whole.
  const RunShape shape = ShapeOfRun(ctm, hinter);
  if (shape == RunShape::kEmpty) return true;
  if (shape == RunShape::kUnknown) {
    // A run the hinter changes (upright stems snapped to the grid) is
    // filled from its hinted outline, as FillPath would fill it.
    for (const PlacedGlyph& g : m_text_glyphs) AppendGlyph(*g.glyph, g.mtx, m_text_path);
    if (m_text_path.Empty()) return true;
    bool finite = std::isfinite(ctm.a) && std::isfinite(ctm.b) && std::isfinite(ctm.c) && std::isfinite(ctm.d) &&
                  std::isfinite(ctm.h) && std::isfinite(ctm.v);
    // v - v is 0 for every finite v and NaN otherwise: one sum, no branch
    // per point.
    double zero = 0;
    for (double v : m_text_path.Points()) zero += v - v;
    finite = finite && zero == 0;
    if (!finite || blank) return false;
    PathData hinted;
    if (hinter && hinter->HintFill(m_text_path, ctm, true, false, hinted)) {
      DeviceColor color;
      UseAlpha(gs, true);
      if (SideColor(gs, true, color)) {
        m_surface.SetHinter(nullptr);
        {
          const FillingGlyphs filling(m_surface, true);
          m_surface.FillPath(hinted, Common::Matrix2D(), FillRule::kNonZero, color);
        }
        m_surface.SetHinter(hinter);
      }
      UseAlpha(gs, false);
      return true;
    }
  } else if (blank) {
    return false;
  }
  std::vector<Placement>& placed = m_placements;
  placed.clear();
  Int64 x0 = std::numeric_limits<Int64>::max(), y0 = x0;
  Int64 x1 = std::numeric_limits<Int64>::min(), y1 = x1;
  PathData& outline = m_mask_outline;
  for (size_t i = 0; i < m_text_glyphs.size(); ++i) {
    const PlacedGlyph& g = m_text_glyphs[i];
    const PlacedKey& k = m_run_keys[i];
    if (!k.usable) return false;
    const Common::Matrix2D& m = k.m;
    const GlyphCache::Key& key = k.key;
    const Int64 px = k.px, py = k.py;
    const Surface::CoverageMask* mask = mp_glyphs->Find(key, k.hash, [&](Surface::CoverageMask& out) {
      outline.Clear();
      AppendGlyph(*g.glyph,
                  Common::Matrix2D(m.a, m.b, m.c, m.d, double(key.phase_x) / GlyphCache::kPhases,
                                   double(key.phase_y) / GlyphCache::kPhases),
                  outline);
      return m_surface.PathCoverage(outline, out);
    });
    if (!mask) {
      // A glyph that covers no pixel draws nothing; one that could not be
      // made sends the run down the outline path.
      if (g.glyph->ops.empty()) continue;
      return false;
    }
    placed.push_back({mask, px, py});
    x0 = std::min<Int64>(x0, px + mask->x0);
    y0 = std::min<Int64>(y0, py + mask->y0);
    x1 = std::max<Int64>(x1, px + mask->x0 + mask->width);
    y1 = std::max<Int64>(y1, py + mask->y0 + mask->height);
  }
  if (placed.empty()) return true;
  // The run's coverage, cut to the page.
  x0 = std::max<Int64>(x0, 0);
  y0 = std::max<Int64>(y0, 0);
  x1 = std::min<Int64>(x1, m_surface.Width());
  y1 = std::min<Int64>(y1, m_surface.Height());
  if (x1 <= x0 || y1 <= y0) return true;
  if ((x1 - x0) * (y1 - y0) > Surface::kMaxCoverageMask) return false;
  DeviceColor color;
  UseAlpha(gs, true);
  if (SideColor(gs, true, color)) {
    if (m_surface.PaintsCoverageDirectly() && GlyphsApart(placed)) {
      // No pixel under two glyphs: each mask painted where it goes gives
      // what their sum painted at once gives.
      m_surface.FillCoveragesAt(placed.data(), placed.size(), color);
    } else {
      m_text_cover.x0 = static_cast<Int32>(x0);
      m_text_cover.y0 = static_cast<Int32>(y0);
      m_text_cover.width = static_cast<UInt32>(x1 - x0);
      m_text_cover.height = static_cast<UInt32>(y1 - y0);
      m_text_cover.covers.assign(size_t(m_text_cover.width) * m_text_cover.height, 0);
      for (const Placement& p : placed) AddCoverage(*p.mask, p.x, p.y, m_text_cover);
      m_surface.FillCoverage(m_text_cover, color);
    }
  }
  UseAlpha(gs, false);
  return true;
}

bool PageRenderer::GlyphsApart(const std::vector<Placement>& placed) {
  // Pairs are looked at in runs of up to this many glyphs; longer runs are
  // summed.
  constexpr size_t kMaxGlyphs = 64;
  if (placed.size() > kMaxGlyphs) return false;
  for (size_t i = 0; i < placed.size(); ++i) {
    const Placement& a = placed[i];
    const Int64 ax0 = a.x + a.mask->x0, ay0 = a.y + a.mask->y0;
    const Int64 ax1 = ax0 + a.mask->width, ay1 = ay0 + a.mask->height;
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const Placement& b = placed[j];
      const Int64 bx0 = b.x + b.mask->x0, by0 = b.y + b.mask->y0;
      const Int64 x0 = std::max(ax0, bx0), x1 = std::min(ax1, bx0 + Int64(b.mask->width));
      const Int64 y0 = std::max(ay0, by0), y1 = std::min(ay1, by0 + Int64(b.mask->height));
      if (x1 <= x0 || y1 <= y0) continue;
      // The boxes meet: the glyphs are apart when no pixel there is
      // covered by both.
      for (Int64 y = y0; y < y1; ++y) {
        const UChar* ra = a.mask->covers.data() + size_t(y - ay0) * a.mask->width + size_t(x0 - ax0);
        const UChar* rb = b.mask->covers.data() + size_t(y - by0) * b.mask->width + size_t(x0 - bx0);
        for (Int64 k = 0; k < x1 - x0; ++k)
          if (ra[k] && rb[k]) return false;
      }
    }
  }
  return true;
}

PageRenderer::RunShape PageRenderer::ShapeOfRun(const Common::Matrix2D& ctm, const PathHinter* hinter) {
  bool drawn = false, known = true;
  const double ctm_size = std::fabs(ctm.a) + std::fabs(ctm.b) + std::fabs(ctm.c) + std::fabs(ctm.d);
  const double ctm_move = std::fabs(ctm.h) + std::fabs(ctm.v);
  m_run_shapes.clear();
  PathHinter::ComplexityFloor floor;
  for (size_t i = 0; i < m_text_glyphs.size(); ++i) {
    const PlacedGlyph& g = m_text_glyphs[i];
    const GlyphCache::Shape& shape =
        mp_glyphs->FindShape(g.glyph, [&](GlyphCache::Shape& out) { MakeGlyphShape(*g.glyph, out); });
    if (shape.empty) continue;
    drawn = true;
    if (!known) continue;
    // Bounds on the size of the glyph's points in user space and on the
    // page: below them every point is finite, and the arithmetic that
    // places a point errs by far less than the margin.
    const Common::Matrix2D& u = g.mtx;
    const double user = (std::fabs(u.a) + std::fabs(u.b) + std::fabs(u.c) + std::fabs(u.d)) * shape.reach +
                        std::fabs(u.h) + std::fabs(u.v);
    const double device = ctm_size * user + ctm_move;
    if (!(user < 1e300) || !(device < 1e300)) {
      known = false;
      continue;
    }
    if (!hinter) continue;
    // Set field by field: the part is filled in whole below, and zeroing
    // it first cost as much as the rest.
    RunShapePart part;
    part.shape = &shape;
    part.m = m_run_keys[i].m;  // ctm * u
    part.margin = device * 1e-12 + 1e-9;
    PathHinter::PlaceShape(part.m, shape.box, part.margin, part.placed);
    floor.Add(shape.steps, part.m, part.margin, part.placed);
    m_run_shapes.push_back(part);
  }
  if (!drawn) return RunShape::kEmpty;
  if (!known) return RunShape::kUnknown;
  // A run complex enough is left alone by the hinter, whatever lies under
  // it; most runs of body text are.
  if (!hinter || floor.Refused()) return RunShape::kKept;
  double run[4] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const RunShapePart& part : m_run_shapes) {
    const GlyphCache::Shape& shape = *part.shape;
    if (!hinter->KeepsShape(part.m, part.margin, shape.points.data(), shape.points.size() / 2, part.placed,
                            shape.rects.data(), shape.rects.size() / 4, &shape.axes))
      return RunShape::kUnknown;
    run[0] = std::min(run[0], part.placed[0]);
    run[1] = std::min(run[1], part.placed[1]);
    run[2] = std::max(run[2], part.placed[2]);
    run[3] = std::max(run[3], part.placed[3]);
  }
  if (PathHinter::SnapsEdges(run[2] - run[0], run[3] - run[1])) return RunShape::kUnknown;
  return RunShape::kKept;
}

void PageRenderer::DrawType3Text(const Element& element) {
  if (!mp_reader) return;
  const Int32 size = element.GetTextDataSize();
  const Int32 chars = element.GetCharCount();
  if (!element.GetTextData() || !element.GetCharPositions() || chars <= 0 || size <= 0) return;
  // The glyphs' levels reuse the reader's state: the run is copied first.
  const std::vector<UInt8> data(element.GetTextData(), element.GetTextData() + size);
  const std::vector<double> pos(element.GetCharPositions(), element.GetCharPositions() + 2 * chars);
  // Glyphs of glyphs: a few levels serve real fonts (a glyph built from
  // another font's glyphs); more only multiply work.
  constexpr Int32 kMaxType3Depth = 4;
  constexpr Int64 kMaxType3Glyphs = 250000;
  if (m_type3_depth >= kMaxType3Depth || m_type3_glyphs >= kMaxType3Glyphs) {
    if (!m_type3_limit_told)
      Report(m_type3_depth >= kMaxType3Depth ? "Type 3 glyphs not drawn: glyphs nested too deeply"
                                             : "Type 3 glyphs not drawn: too many glyphs on the page");
    m_type3_limit_told = true;
    return;
  }
  // Fonts whose glyphs all draw nothing carry invisible text.
  if (auto* type3 = dynamic_cast<Type3Font*>(GetTextFont(element.GetGState()->GetFontDict())->font.GetImpl()))
    if (type3->AreAllGlyphsEmpty()) return;
  SDF::Obj* resources = mp_reader->GetCurrentResources();
  struct DepthGuard {
    Int32& depth;
    explicit DepthGuard(Int32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(m_type3_depth);
  for (Int32 i = 0; i < chars && i < size && m_type3_glyphs < kMaxType3Glyphs; ++i, ++m_type3_glyphs) {
    const UInt32 code = data[static_cast<size_t>(i)];
    try {
      mp_reader->Type3FontBegin(code, pos[2 * i], pos[2 * i + 1], resources);
    } catch (const Common::Exception& e) {
      Report("Type 3 glyph not drawn: " + std::string(e.GetMessage()));
      continue;
    }
    // What a glyph procedure leaves of the clip ends with the glyph.
    const size_t clip_depth = m_clips.Depth();
    m_clips.Save();
    try {
      DrawLevel(*mp_reader);
    } catch (const Common::Exception& e) {
      Report("Type 3 glyph not drawn: " + std::string(e.GetMessage()));
    }
    mp_reader->End();
    m_clips.RestoreTo(clip_depth);
    m_surface.SetClipRegion(m_clips.Current());
  }
}

void PageRenderer::Skipped(const char* what) {
  if (m_skipped.find(what) != std::string::npos) return;
  if (!m_skipped.empty()) m_skipped += ", ";
  m_skipped += what;
}

UChar PageRenderer::OverprintKeep(const GState& gs, bool fill) const {
  // Content that knocks out (a knockout group's) paints whole colours.
  if (!m_overprint || m_knockout || m_surface.Kind() != SurfaceKind::kCMYK) return 0;
  if (!(fill ? gs.GetFillOverprint() : gs.GetStrokeOverprint())) return 0;
  const GState::ColorSide& side = fill ? gs.GetFill() : gs.GetStroke();
  if (side.m_family == ColorSpace::kDeviceCMYK) {
    // In the nonzero mode a component of 0 leaves its channel.
    if (gs.GetOverprintMode() != 1) return 0;
    UChar keep = 0;
    for (int i = 0; i < 4; ++i)
      if (side.m_color.Get(i) == 0) keep |= static_cast<UChar>(1 << i);
    return keep;
  }
  // Process colorants set their own channels and leave the others; a spot
  // colorant goes through its alternate and sets them all.
  if (side.m_family == ColorSpace::kSeparation || side.m_family == ColorSpace::kDeviceN)
    return ProcessOverprintKeep(side.m_space);
  return 0;
}

bool PageRenderer::SideColor(const GState& gs, bool fill, DeviceColor& out) {
  m_surface.SetOverprintKeep(OverprintKeep(gs, fill));
  const GState::ColorSide& side = fill ? gs.GetFill() : gs.GetStroke();
  const ContentColor& c = side.m_color;
  if (SpotPlanes* spots = m_surface.GetSpotPlanes()) {
    // Separations: spot inks go to their planes, the rest knocks them out.
    double comps[ContentColor::kMaxComps];
    const Int32 count = std::max<Int32>(1, std::min(side.m_comps, ContentColor::kMaxComps));
    for (Int32 i = 0; i < count; ++i) comps[i] = c.Get(i);
    double cmyk[4];
    const bool overprint = fill ? gs.GetFillOverprint() : gs.GetStrokeOverprint();
    switch (PrepareSpotColor(*spots, side.m_space, comps, count, overprint, cmyk)) {
      case SpotPlanes::kNothing:
        return false;
      case SpotPlanes::kSpot:
        out = DeviceColor::CMYK(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
        return true;
      case SpotPlanes::kNotSpot:
        break;
    }
  }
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
    const Int32 count = std::max<Int32>(1, std::min(side.m_comps, ContentColor::kMaxComps));
    const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
    double comps[ContentColor::kMaxComps];
    for (Int32 i = 0; i < count; ++i) comps[i] = c.Get(i);
    // Runs repeat a few colours, and a profile transform per run is costly:
    // a conversion is a function of the space and the components alone.
    for (const ConvertedColor& seen : m_converted) {
      if (seen.space.GetImpl() == side.m_space.GetImpl() && seen.cmyk == cmyk && seen.count == count &&
          std::memcmp(seen.comps, comps, sizeof(double) * size_t(count)) == 0) {
        out = seen.out;
        return true;
      }
    }
    try {
      ColorPoint in;
      in.SetNumComps(count);
      for (Int32 i = 0; i < count; ++i) in.Set(i, comps[i]);
      ColorPoint converted;
      if (cmyk) {
        side.m_space.Convert2CMYK(in, converted);
        out = DeviceColor::CMYK(converted.Get(0), converted.Get(1), converted.Get(2), converted.Get(3));
      } else {
        side.m_space.Convert2RGB(in, converted);
        out = DeviceColor::RGB(converted.Get(0), converted.Get(1), converted.Get(2));
      }
      ConvertedColor& slot = m_converted[m_converted_next];
      m_converted_next = (m_converted_next + 1) % m_converted.size();
      slot.space = side.m_space;
      slot.cmyk = cmyk;
      slot.count = count;
      std::memcpy(slot.comps, comps, sizeof(double) * size_t(count));
      slot.out = out;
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
  const bool clip = element.IsClippingPath();
  if (!fill && !stroke && !clip) return;
  const GState* gs = element.GetGState();
  if (!gs) return;
  const PathData path = ToPathData(element);
  if (path.Empty()) {
    // An empty clipping path leaves nothing visible.
    if (clip) ClipByPath(element, path);
    return;
  }
  const Common::Matrix2D ctm = m_device_mtx * element.GetCTM();
  PaintSides(element, *gs, path, ctm, element.IsWindingFill() ? FillRule::kNonZero : FillRule::kEvenOdd, fill,
             stroke);
  // The clip applies from the next operation on.
  if (clip) ClipByPath(element, path);
}

void PageRenderer::PaintSides(const Element& element, const GState& gs, const PathData& path,
                              const Common::Matrix2D& ctm, FillRule rule, bool fill, bool stroke, bool glyphs) {
  DeviceColor color;
  Surface::StrokeStyle style = StrokeStyleOf(gs);
  style.glyph_outline = glyphs;
  UseAlpha(gs, true);
  // A stroke that is see-through, blends or is masked knocks the fill out
  // under it, as if both were drawn in a knockout group: it shows what lies
  // beneath the path, not the fill.
  const Int32 blend = gs.GetBlendMode();
  const bool knockout = fill && stroke &&
                        ((blend != 0 && blend != kBlendNormal) ||
                         (gs.GetFillOpacity() > 0 && gs.GetStrokeOpacity() < 1) || gs.GetSoftMask());
  // Glyph outlines filled in one colour keep the summed areas their masks
  // have.
  if (fill && IsPatternSide(gs, true)) {
    PaintPattern(element, path, ctm, rule, nullptr, true);
  } else if (fill && SideColor(gs, true, color)) {
    const FillingGlyphs filling(m_surface, glyphs);
    if (knockout)
      m_surface.FillPathOutsideStroke(path, ctm, rule, color, style);
    else
      m_surface.FillPath(path, ctm, rule, color);
  }
  UseAlpha(gs, false);
  if (!stroke) return;
  if (IsPatternSide(gs, false))
    PaintPattern(element, path, ctm, FillRule::kNonZero, &style, false);
  else if (SideColor(gs, false, color))
    m_surface.StrokePath(path, ctm, style, color);
}

namespace {
// Reports made on this thread, by every renderer.
thread_local UInt64 t_reports = 0;
}  // namespace

UInt64 PageRenderer::ReportsMade() { return t_reports; }
void PageRenderer::NoteReport() { ++t_reports; }

void PageRenderer::Report(const std::string& text) {
  ++t_reports;
  if (m_report) m_report((text + "\n").c_str(), m_report_data);
}

namespace {

bool IsDeviceFamily(int type) {
  return type == ColorSpace::kDeviceGray || type == ColorSpace::kDeviceRGB || type == ColorSpace::kDeviceCMYK;
}

// An image's device colours, and the base colours of an indexed image over
// a device space, go through the default space the content's resources
// name for that family. The indexed space read from the file is shared by
// every use of it, so the one with the default base is a copy of its own.
// Returns `cs` itself when no default applies.
ColorSpace WithDefaultSpace(const Element& element, const ColorSpace& cs) {
  const auto* builder = dynamic_cast<const ElementBuilderImpl*>(&element);
  if (!builder || cs.IsNull()) return cs;
  const int type = cs.GetType();
  if (IsDeviceFamily(type)) {
    const ColorSpace space = builder->GetDefaultSpace(type);
    return space.IsNull() ? cs : space;
  }
  if (type != ColorSpace::kIndexed) return cs;
  const ColorSpace base = cs.GetBaseColorSpace();
  if (base.IsNull() || !IsDeviceFamily(base.GetType())) return cs;
  const ColorSpace space = builder->GetDefaultSpace(base.GetType());
  SDF::Obj* obj = cs.GetSDFObj();
  if (space.IsNull() || space.GetComponentNum() != base.GetComponentNum() || !obj) return cs;
  std::unique_ptr<Color::ColorSpaceImpl> copy(Color::ColorSpaceImpl::Create(obj));
  if (!copy) return cs;
  copy->SetBaseColorSpace(space);
  return ColorSpace::MakeDetached(copy.release());
}

}  // namespace

void PageRenderer::DrawImage(const Element& element) {
  const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
  const Common::Matrix2D ctm = m_device_mtx * element.GetCTM();
  // Only an image mask in a colour overprints (its colour sets the keep).
  m_surface.SetOverprintKeep(0);
  try {
    ImageRowSetup setup;
    std::unique_ptr<Filters::Filter> source;
    bool lazy = false;
    SDF::Obj* smask_obj = nullptr;
    SDF::Obj* mask_obj = nullptr;
    bool interpolate = false;
    bool own_colours = false;
    if (element.GetType() == Element::e_image) {
      SDF::Obj* stream = element.GetXObject();
      if (!stream) return;
      Image image(stream);
      setup = ImageRowSetup::FromImage(image);
      // Decoded images are kept by image object in their own colours: an
      // image drawn through a default space is decoded for this draw.
      if (!setup.is_mask) {
        const ColorSpace shown = WithDefaultSpace(element, setup.cs);
        own_colours = shown.GetImpl() != setup.cs.GetImpl();
        setup.cs = shown;
      }
      // Within a pattern's cells the image renderer opens the data only
      // when the image is not decoded already.
      lazy = m_image_cache && !setup.is_mask && !own_colours && !m_surface.GetSpotPlanes();
      if (!lazy) source = image.GetImageData();
      if (!setup.is_mask) smask_obj = image.GetSoftMask();
      if (!setup.is_mask && image.GetMask() && image.GetMask()->IsStream()) mask_obj = image.GetMask();
      interpolate = image.IsImageInterpolate();
    } else {
      setup.width = element.GetImageWidth();
      setup.height = element.GetImageHeight();
      setup.bpc = element.GetBitsPerComponent();
      setup.is_mask = element.IsImageMask();
      setup.cs = setup.is_mask ? ColorSpace::CreateDeviceGray()
                               : WithDefaultSpace(element, InlineColorSpace(element.GetImageColorSpaceObj()));
      setup.comps = setup.cs.IsNull() ? 1 : setup.cs.GetComponentNum();
      setup.decode = element.GetDecodeArray();
      interpolate = element.IsImageInterpolate();
      const UInt8* data = element.GetImageData();
      const Int32 size = element.GetImageDataSize();
      if (!data || size <= 0) return;
      source = std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size));
    }
    if (setup.width <= 0 || setup.height <= 0 || (!source && !lazy)) return;
    if (setup.is_mask) {
      // A stencil paints the fill colour where its samples mark.
      const GState* gs = element.GetGState();
      DeviceColor color;
      if (!gs) return;
      if (IsPatternSide(*gs, true)) {
        // The pattern paints through the stencil's coverage.
        ImageDrawRequest request;
        request.setup = std::move(setup);
        request.source = std::move(source);
        request.interpolate = interpolate;
        request.ctm = HintImageMatrix(ctm);
        request.opacity = gs->GetFillOpacity();
        PathData square;
        square.Rect(0, 0, 1, 1);
        const std::function<void(PaintSource&)> paint_with = [&](PaintSource& paint) {
          request.stencil_paint = &paint;
          ImageRenderer renderer(m_surface, [this](const std::string& text) { Report(text); });
          renderer.SetSmoothing(m_smooth);
          renderer.Draw(request);
        };
        PaintPattern(element, square, request.ctm, FillRule::kNonZero, nullptr, true, &paint_with);
        return;
      }
      if (!SideColor(*gs, true, color)) return;
      if (cmyk) {
        double k[4];
        ToCMYK(color, k);
        setup.stencil_fill = {ToByte(k[0]), ToByte(k[1]), ToByte(k[2]), ToByte(k[3])};
      } else {
        double rgb[3];
        ToRGB(color, rgb);
        // R, G, B: the converter orders it for the BGRA layout.
        setup.stencil_fill = {ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2])};
      }
    }
    ImageDrawRequest request;
    request.setup = std::move(setup);
    request.source = std::move(source);
    request.open_on_demand = lazy;
    request.keep_decoded = !own_colours;
    if (element.GetType() == Element::e_image) request.image_stream = element.GetXObject();
    request.soft_mask = smask_obj && smask_obj->IsStream() ? smask_obj : nullptr;
    request.stencil_mask = mask_obj;
    request.interpolate = interpolate;
    request.ctm = HintImageMatrix(ctm);
    // The fill opacity (ca) applies to images as a constant alpha.
    const GState* gs = element.GetGState();
    request.opacity = gs ? gs->GetFillOpacity() : 1.0;
    // An image knocks the spot inks out unless it overprints; a stencil's
    // fill colour has told the planes already.
    if (SpotPlanes* spots = m_surface.GetSpotPlanes(); spots && !request.setup.is_mask)
      spots->SetNextPaintOther(gs && gs->GetFillOverprint());
    if (DrawSpotImage(m_surface, m_clips.Current(), request, gs && gs->GetFillOverprint(), m_smooth,
                      [this](const std::string& text) { Report(text); }))
      return;
    ImageRenderer renderer(m_surface, [this](const std::string& text) { Report(text); });
    renderer.SetSmoothing(m_smooth);
    renderer.SetCache(m_image_cache.get());
    renderer.Draw(request);
  } catch (const Common::Exception& e) {
    Report("Image not drawn: " + std::string(e.GetMessage()));
  }
}

void PageRenderer::DrawLevel(IElementReader& reader) {
  m_reader = &reader;
  struct Depth {
    Int32& depth;
    explicit Depth(Int32& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(m_level_depth);
  bool stepped = false;
  while (true) {
    // Cancelled: the element in hand is finished, nothing after it.
    if (stepped && m_cancel && m_cancel->load(std::memory_order_relaxed)) break;
    Element* element = reader.Next();
    if (!element) break;
    stepped = true;
    Int32 z_id = -1;
    if (m_flattener && m_level_depth == 1) {
      z_id = m_flattener->NextZId();
      if (element->IsOCVisible() && (PaintsPixels(element->GetType()) || element->GetType() == Element::e_form))
        FlattenBefore(*element);
      else
        z_id = -1;
    }
    struct Recorded {
      Flattener* flattener;
      const Surface& surface;
      Int32 z;
      ~Recorded() {
        if (z >= 0) flattener->After(surface, z);
      }
    } recorded{m_flattener, m_surface, z_id};
    // Saves, restores and text-object bounds keep the clip in step with the
    // graphics state, visible or not.
    switch (element->GetType()) {
      case Element::e_group_begin:
        m_clips.Save();
        continue;
      case Element::e_group_end:
        m_clips.Restore();
        m_surface.SetClipRegion(m_clips.Current());
        continue;
      case Element::e_text_begin:
        DropTextClip();
        continue;
      case Element::e_text_end:
        EndTextClip();
        continue;
      default:
        break;
    }
    if (!element->IsOCVisible()) {
      // Hidden content still clips.
      if (element->GetType() == Element::e_path && element->IsClippingPath())
        ClipByPath(*element, ToPathData(*element));
      continue;
    }
    const bool paints = PaintsPixels(element->GetType());
    if (paints) PreparePaint(reader, *element);
    const bool knockout = paints && m_knockout && m_knockout_box[2] <= m_knockout_box[0];
    if (knockout) KnockoutBegin(*element);
    switch (element->GetType()) {
      case Element::e_path:
        DrawPath(*element);
        break;
      case Element::e_form:
        if (reader.GetDepth() < ElementReaderImpl::kMaxDepth) {
          // The form draws inside its box, and what it leaves of the clip
          // (an unbalanced save, an unfinished text object) ends with it.
          const size_t depth = m_clips.Depth();
          m_clips.Save();
          ClipToFormBox(*element);
          if (!DrawGroup(reader, *element)) {
            reader.FormBegin();
            DrawLevel(reader);
            reader.End();
          }
          DropTextClip();
          m_clips.RestoreTo(depth);
          m_surface.SetClipRegion(m_clips.Current());
        }
        break;
      case Element::e_text:
        DrawText(*element);
        break;
      case Element::e_image:
      case Element::e_inline_image:
        DrawImage(*element);
        break;
      case Element::e_shading:
        DrawShadingElement(*element);
        break;
      default:
        break;
    }
    if (knockout) KnockoutEnd();
  }
}

void PageRenderer::FlattenBefore(const Element& element) {
  Int64 box[4] = {0, 0, m_surface.Width(), m_surface.Height()};
  // Only the element's box can change; an element whose box is unknown may
  // change any pixel.
  Rect r;
  bool known = false;
  try {
    known = GetElementBBox(element, r);
  } catch (const Common::Exception&) {
    known = false;
  }
  if (known) {
    const Rect area = TransformRect(m_device_mtx, r);
    if (!DeviceBounds(Rect(area.x1 - 2, area.y1 - 2, area.x2 + 2, area.y2 + 2), m_surface, box, false))
      box[0] = box[1] = box[2] = box[3] = 0;
  }
  m_flattener->Before(m_surface, box);
}

void PageRenderer::SetBandMargins(double left, double bottom, double right, double top) {
  m_bands.clear();
  const auto whole = [](double v) { return std::isfinite(v) && v > 0 ? static_cast<Int64>(std::min(v, 1e9)) : 0; };
  const Int64 w = m_surface.Width(), h = m_surface.Height();
  const Int64 l = whole(left), b = whole(bottom), r = whole(right), t = whole(top);
  if (l + r >= w) return;
  // The left and right bands run the page's height, the bottom and top
  // ones between them; together they leave the middle undrawn.
  if (l > 0) m_bands.push_back({0, 0, l, h});
  if (r > 0) m_bands.push_back({w - r, 0, w, h});
  if (b > 0) m_bands.push_back({l, std::max<Int64>(h - b, 0), w - r, h});
  if (t > 0) m_bands.push_back({l, 0, w - r, std::min(t, h)});
}

namespace {

// The document's default optional-content configuration, which decides the
// layers a page shows; null when the document has none or it is unreadable.
std::unique_ptr<OCG::VisibilityContext> DefaultVisibility(SDF::Obj* page,
                                                          void (*report)(const char*, void*),
                                                          void* report_data) {
  try {
    SDF::SDFDoc* doc = page ? page->GetDoc() : nullptr;
    if (!doc || !IMPL_KYV_PDFDocHasOptionalContent(doc)) return nullptr;
    return std::make_unique<OCG::VisibilityContext>(IMPL_KYV_PDFDocGetOCConfigDict(doc));
  } catch (const Common::Exception& e) {
    if (report) {
      const std::string text = "Optional content ignored: " + std::string(e.GetMessage()) + "\n";
      report(text.c_str(), report_data);
    }
    return nullptr;
  }
}

}  // namespace

void PageRenderer::DrawTop(IElementReader& reader) {
  // Whatever way the content is left, the text object's collected outlines,
  // the clip and the paint state go with it: the surface composites through
  // this renderer only while it draws.
  struct Cleanup {
    PageRenderer& r;
    ~Cleanup() {
      r.mp_reader = nullptr;
      r.DropTextClip();
      r.m_clips.Reset(r.m_surface.Width(), r.m_surface.Height(), r.m_surface.AntiAliasing());
      r.m_surface.SetClipRegion(nullptr);
      r.m_surface.SetPaint(nullptr);
      r.m_surface.SetOverprintKeep(0);
    }
  } cleanup{*this};
  m_surface.SetPaint(&m_paint);
  mp_reader = &reader;
  if (m_flattener) m_flattener->BeginPage(m_surface.Width(), m_surface.Height());
  if (!m_bands.empty()) {
    // Band mode: everything is drawn through the bands alone.
    PathData bands;
    for (const std::array<Int64, 4>& b : m_bands)
      bands.Rect(double(b[0]), double(b[1]), double(b[2] - b[0]), double(b[3] - b[1]));
    m_clips.Intersect(bands, Common::Matrix2D(), FillRule::kNonZero);
    m_surface.SetClipRegion(m_clips.Current());
  }
  DrawLevel(reader);
}

void PageRenderer::SetDispCache(std::shared_ptr<DispCache> cache) {
  m_disp_cache = std::move(cache);
  m_image_cache = m_disp_cache ? m_disp_cache->GetImages() : nullptr;
}

std::unique_ptr<IPDFElementReader> PageRenderer::MakeReader() const {
  if (m_disp_cache) {
    auto reader = std::make_unique<HybridReader>(m_disp_cache);
    // Drawing never waits on a background recording.
    reader->SetReplayOnlyFinished(true);
    return reader;
  }
  return std::make_unique<ElementReaderImpl>();
}

void PageRenderer::DrawPage(const Page& page, const PageSetup& setup) {
  m_overprint = setup.overprint;
  // Soft masks are kept for the page: content that switches between masks
  // draws each once.
  if (!m_mask_shelf) m_mask_shelf = std::make_shared<MaskShelf>();
  if (m_disp_cache) {
    // The page's number decides which idle lists are discarded first.
    try {
      SDF::Obj* obj = page.GetSDFObj();
      SDF::SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
      Int32 number = -1;
      if (doc && doc->GetImpl() && doc->GetImpl()->GetPageObj(obj, number)) m_disp_cache->SetCurrentPage(number);
    } catch (const Common::Exception&) {
    }
  }
  // A page's shadings are painted from ramps kept for the page.
  const ShadingRampScope ramps;
  std::unique_ptr<IPDFElementReader> reader = MakeReader();
  std::unique_ptr<OCG::VisibilityContext> visibility =
      DefaultVisibility(page.GetSDFObj(), m_report, m_report_data);
  if (!DrawInkPage(page.GetSDFObj(), visibility.get())) {
    reader->Begin(page.GetSDFObj(), visibility.get());
    DrawTop(*reader);
    reader->End();
  }
  if (!m_skipped.empty() && m_report) {
    const std::string text = "Not drawn yet: " + m_skipped + "\n";
    m_report(text.c_str(), m_report_data);
  }
}

void PageRenderer::DrawForm(SDF::Obj* form, OCG::VisibilityContext* oc) {
  const ShadingRampScope ramps;
  std::unique_ptr<IPDFElementReader> reader = MakeReader();
  reader->Begin(form, nullptr, oc, true);
  DrawTop(*reader);
  // An appearance is drawn on its own, so what its content got wrong (a
  // form that draws itself, a bad operator) is told to the caller.
  if (reader->GetErrorCount() > 0 && m_report && !reader->GetErrors().empty()) {
    const std::string text = "Appearance content: " + reader->GetErrors().front() + "\n";
    m_report(text.c_str(), m_report_data);
  }
  reader->End();
  if (!m_skipped.empty() && m_report) {
    const std::string text = "Not drawn yet: " + m_skipped + "\n";
    m_report(text.c_str(), m_report_data);
  }
}

void PageRenderer::DrawContent(const std::string& content, SDF::SDFDoc* doc) {
  ElementReaderImpl reader;
  reader.BeginContent(
      std::make_unique<Filters::ExtBufInputFilter>(content.data(), static_cast<UInt32>(content.size())),
      nullptr, doc);
  DrawTop(reader);
  reader.End();
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
