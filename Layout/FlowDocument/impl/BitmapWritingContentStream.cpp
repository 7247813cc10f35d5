/*
 * Rasterises vector paths and glyph outlines into pixel windows of a BGRA or an alpha sink, with
 * AGG computing coverage and the span blenders here compositing it. Segment calls only append to a
 * pending path in 1/40 point units; pixels change when Flush fills and then strokes that path
 * through Render. The setters for line, colour and fill rule flush before they change a value,
 * because the pending path is drawn as a whole with the state held at that moment. Text bypasses
 * the pending path and is rendered at once.
 */
#include "Layout/FlowDocument/impl/BitmapWritingContentStream.h"
#include "Layout/FlowDocument/impl/AGGVertexStore.h"

#include <agg_basics.h>
#include <agg_bezier_arc.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"

namespace kyv {

namespace {

// Rounded division by 255 without a divide, for products of two bytes (0 to 65025). For 255 × 128
// = 32640: adding 128 gives 32768, adding its high part 128 gives 32896, and the shift yields 128.
inline UInt32 Div255(UInt32 x) { return ((x + 128) + ((x + 128) >> 8)) >> 8; }

// 1/40 point at 1 dot per inch, in pixels.
constexpr double kPixelsPerUnitPerDpi = 0.000347222222222;

}  // namespace

// Source-over on pixels whose colour is premultiplied by alpha; argb itself is not premultiplied,
// so each channel is multiplied by a here. Half-transparent black (alpha 128) at full cover over
// opaque white gives a = 128, na = 127, colour bytes 127 and alpha 128 + 127 = 255, so an opaque
// page stays opaque.
void BlendSpanBGRAScalar(UInt8* p, const UInt8* covers, Int32 count, UInt32 argb) {
  const UInt32 ca = argb >> 24, cr = (argb >> 16) & 0xFF, cg = (argb >> 8) & 0xFF, cb = argb & 0xFF;
  for (Int32 i = 0; i < count; ++i, p += 4) {
    const UInt32 a = Div255(ca * covers[i]);
    if (a == 0) continue;
    const UInt32 na = 255 - a;
    p[0] = static_cast<UInt8>(std::min<UInt32>(Div255(cb * a) + Div255(p[0] * na), 255));
    p[1] = static_cast<UInt8>(std::min<UInt32>(Div255(cg * a) + Div255(p[1] * na), 255));
    p[2] = static_cast<UInt8>(std::min<UInt32>(Div255(cr * a) + Div255(p[2] * na), 255));
    p[3] = static_cast<UInt8>(std::min<UInt32>(a + Div255(p[3] * na), 255));
  }
}

// Same result as the scalar version, two pixels per step in 16-bit lanes. The largest
// intermediate, 65025 + 128 + 254, still fits an unsigned lane, which is why the shifts must be
// logical ones.
void BlendSpanBGRA(UInt8* p, const UInt8* covers, Int32 count, UInt32 argb) {
#if defined(__SSE2__)
  const UInt32 ca = argb >> 24;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i c255 = _mm_set1_epi16(255);
  // The colour as B G R, with the alpha lane computed apart, twice.
  const __m128i colour =
      _mm_set_epi16(0, static_cast<short>((argb >> 16) & 0xFF), static_cast<short>((argb >> 8) & 0xFF),
                    static_cast<short>(argb & 0xFF), 0, static_cast<short>((argb >> 16) & 0xFF),
                    static_cast<short>((argb >> 8) & 0xFF), static_cast<short>(argb & 0xFF));
  // Selects lanes 3 and 7, the alpha bytes of the two pixels. They receive a directly, since the
  // colour vector holds 0 there.
  const __m128i alpha_lane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  auto div255 = [&](__m128i x) {
    const __m128i t = _mm_add_epi16(x, c128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  Int32 i = 0;
  for (; i + 2 <= count; i += 2, p += 8) {
    const UInt32 a0 = Div255(ca * covers[i]), a1 = Div255(ca * covers[i + 1]);
    // Skips only when both pixels are uncovered. If just one is, its na is 255 and its added part
    // 0, so the blend writes the old bytes back unchanged.
    if ((a0 | a1) == 0) continue;
    const __m128i a = _mm_set_epi16(static_cast<short>(a1), static_cast<short>(a1), static_cast<short>(a1),
                                    static_cast<short>(a1), static_cast<short>(a0), static_cast<short>(a0),
                                    static_cast<short>(a0), static_cast<short>(a0));
    const __m128i na = _mm_sub_epi16(c255, a);
    const __m128i old = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i kept = div255(_mm_mullo_epi16(old, na));
    // Colour lanes: c × a / 255; the alpha lane: a itself.
    const __m128i added = _mm_or_si128(_mm_andnot_si128(alpha_lane, div255(_mm_mullo_epi16(colour, a))),
                                       _mm_and_si128(alpha_lane, a));
    const __m128i out = _mm_add_epi16(kept, added);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(out, zero));
  }
  // An odd count leaves one pixel; p has already advanced with i, whereas covers has not and needs
  // the offset.
  if (i < count) BlendSpanBGRAScalar(p, covers + i, count - i, argb);
#else
  BlendSpanBGRAScalar(p, covers, count, argb);
#endif
}

// Accumulates coverage in a one-byte mask: the new value is a plus what the old value keeps of the
// remaining 255 - a. Over 128, a = 128 gives 128 + 64 = 192.
void BlendSpanAlpha(UInt8* m, const UInt8* covers, Int32 count, UInt8 alpha) {
  for (Int32 i = 0; i < count; ++i) {
    const UInt32 a = Div255(UInt32(alpha) * covers[i]);
    m[i] = static_cast<UInt8>(a + Div255(m[i] * (255 - a)));
  }
}

namespace Layout {

using Rasterizer = agg::rasterizer_scanline_aa<>;

// Drawing state kept out of the header together with the AGG types. The path holds untransformed
// units; pixels is applied only while a path is fed to the rasteriser.
struct BitmapWritingContentStream::Render {
  AGGVertexStore path;
  // Set by segments but not by moves, so a path of bare move-tos is discarded without rasterising.
  bool drawable = false;
  agg::trans_affine pixels;
  UInt32 stroke = 0, fill = 0;
  agg::line_cap_e cap = agg::butt_cap;
  agg::line_join_e join = agg::miter_join_revert;
  double miter_limit = 10.0;
  double approximation = 1.0;
  bool even_odd = false;
  bool has_clip = false;
  double clip[4] = {0, 0, 0, 0};
  Rasterizer ras;
  agg::scanline_u8 sl;

  void ApplyClip() {
    if (has_clip) ras.clip_box(clip[0], clip[1], clip[2], clip[3]);
  }
  // Maps to pixels as the last stage, after curves are flattened and strokes widened, so line
  // widths scale with the matrix like the points do.
  template <class Source>
  void Add(Source& source) {
    agg::conv_transform<Source> mapped(source, pixels);
    ras.add_path(mapped);
  }
  // Sweeps the accumulated cells into the sink and leaves the rasteriser empty for the next path.
  // The alpha sink is used only when bgra is null, and then just the alpha byte of argb counts.
  void RenderScanlines(UInt32 argb, iBGRASink* bgra, iAlphaSink* alpha) {
    if (!ras.rewind_scanlines()) {
      ras.reset();
      ApplyClip();
      return;
    }
    // The touched cells with a pixel of room on every side.
    const Int32 x = ras.min_x() - 1, y = ras.min_y() - 1;
    // Cells from 10 to 20 give x = 9 and w = 13, that is pixels 9 to 21.
    const Int32 w = ras.max_x() - x + 2, h = ras.max_y() - y + 2;
    const PixelWindow win = bgra != nullptr ? bgra->GetWindow(x, y, w, h) : alpha->GetWindow(x, y, w, h);
    const Int32 bytes = bgra != nullptr ? 4 : 1;
    // The sink may answer with a smaller window than requested, or none; rows and spans are
    // therefore cut to what it returned.
    if (win.first != nullptr && win.width > 0 && win.height > 0) {
      sl.reset(ras.min_x(), ras.max_x());
      while (ras.sweep_scanline(sl)) {
        const Int32 row = sl.y();
        if (row < win.y || row >= win.y + win.height) continue;
        UInt8* line = win.first + Int64(row - win.y) * win.stride;
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans > 0; --spans, ++span) {
          Int32 sx = span->x, len = span->len;
          const UInt8* covers = span->covers;
          // Left cut: the cover pointer must move along with the start, or coverage would shift
          // sideways. With a window of x 5 and width 4, a span at 3 of length 10 becomes 5 with
          // length 8, and the right cut below reduces it to 4.
          if (sx < win.x) {
            len -= win.x - sx;
            covers += win.x - sx;
            sx = win.x;
          }
          if (sx + len > win.x + win.width) len = win.x + win.width - sx;
          if (len <= 0) continue;
          UInt8* at = line + Int64(sx - win.x) * bytes;
          if (bgra != nullptr) BlendSpanBGRA(at, covers, len, argb);
          else BlendSpanAlpha(at, covers, len, static_cast<UInt8>(argb >> 24));
        }
      }
    }
    ras.reset();
    // Every flush keeps the clip until the next page reset.
    ApplyClip();
  }
};

BitmapWritingContentStream::BitmapWritingContentStream(double dpi, iBGRASink* sink, const RefRect* clip)
    : mp_bgra(sink) {
  Construct(dpi, clip);
}

BitmapWritingContentStream::BitmapWritingContentStream(double dpi, iAlphaSink* sink, const RefRect* clip)
    : mp_alpha(sink) {
  Construct(dpi, clip);
}

// Defaulted here, where Render is a complete type. It does not flush, so a path still pending is
// lost.
BitmapWritingContentStream::~BitmapWritingContentStream() = default;

// A non-finite, zero or negative dpi becomes 72, and larger values stop at 10000. At 72 dpi the
// scale is 0.025, so 40 units make one pixel. Render must exist before ResetPage, which flushes
// through it.
void BitmapWritingContentStream::Construct(double dpi, const RefRect* clip) {
  m_dpi = std::isfinite(dpi) && dpi > 0 ? std::min(dpi, 10000.0) : 72;
  m_render = std::make_unique<Render>();
  const double s = m_dpi * kPixelsPerUnitPerDpi;
  m_render->pixels = agg::trans_affine(s, 0, 0, s, 0, 0);
  ResetPage(clip);
}

void BitmapWritingContentStream::SetPageHandler(std::unique_ptr<iPageHandler> handler) {
  m_page_handler = std::move(handler);
}

// The new matrix applies after the existing mapping, so its offsets h and v are in pixels, not in
// 1/40 point. Stored points are unmapped, hence a path still pending is drawn with the new matrix
// too.
void BitmapWritingContentStream::ApplyTransform(const Common::Matrix2D& m) {
  m_render->pixels *= agg::trans_affine(m.a, m.b, m.c, m.d, m.h, m.v);
}

// Draws what is pending under the old clip and colours first, then returns pen, path, line
// settings and colours to their defaults.
void BitmapWritingContentStream::ResetPage(const RefRect* clip) {
  Flush();
  Render& r = *m_render;
  if (clip != nullptr) {
    const double x0 = clip->x, y0 = clip->y, x1 = double(clip->x) + clip->width, y1 = double(clip->y) + clip->height;
    r.has_clip = true;
    // The clip is in pixels. Sorting the corners accepts negative sizes, and the extra pixel on
    // each side keeps edge coverage from being cut.
    r.clip[0] = std::min(x0, x1) - 1;
    r.clip[1] = std::min(y0, y1) - 1;
    r.clip[2] = std::max(x0, x1) + 1;
    r.clip[3] = std::max(y0, y1) + 1;
  }
  m_pos[0] = m_pos[1] = 0;
  m_segment_count = 0;
  // Flush left a move-to at the old pen position; it is dropped so that the path starts at the
  // origin.
  r.path.remove_all();
  r.drawable = false;
  StartSubpath();
  r.join = agg::miter_join_revert;
  r.cap = agg::butt_cap;
  r.miter_limit = 10.0;
  // Times 72 and the unit constant this equals the scale set in Construct, so curves are
  // subdivided according to output resolution.
  r.approximation = m_dpi / 72;
  r.ras.reset();
  r.ApplyClip();
  r.fill = r.stroke = 0;
  m_text_color = 0;
  m_line_width = 0;
}

// Gives the following segment a starting vertex at the pen. Without it a line after a flush would
// have nothing to start from.
void BitmapWritingContentStream::StartSubpath() {
  m_render->path.move_to(m_pos[0], m_pos[1]);
  m_segment_count = 0;
}

// Draws the pending path and starts an empty one at the same pen position. Since the segment count
// returns to 0, a flush in the middle of a figure splits it, and a later ClosePath closes only the
// part added afterwards.
void BitmapWritingContentStream::Flush() {
  Render& r = *m_render;
  if (r.drawable) {
    // The store can be read only after Finish, as every added vertex withdraws the published
    // arrays.
    r.path.Finish();
    agg::conv_curve<AGGVertexStore> curves(r.path);
    // Points are in 1/40 point: curves flatten finely enough for the pixels.
    curves.approximation_scale(r.approximation * 72 * kPixelsPerUnitPerDpi);
    // Fill goes first so that the stroke lies on top of it. Fully transparent colours are skipped.
    if ((r.fill >> 24) != 0) {
      r.ras.filling_rule(r.even_odd ? agg::fill_even_odd : agg::fill_non_zero);
      r.Add(curves);
      r.RenderScanlines(r.fill, mp_bgra, mp_alpha);
    }
    if (m_line_width > 0 && (r.stroke >> 24) != 0) {
      r.path.rewind(0);
      agg::conv_stroke<agg::conv_curve<AGGVertexStore>> stroke(curves);
      stroke.width(m_line_width);
      stroke.line_cap(r.cap);
      stroke.line_join(r.join);
      stroke.miter_limit(r.miter_limit);
      stroke.approximation_scale(r.approximation * 72 * kPixelsPerUnitPerDpi);
      // A stroke outline may overlap itself; the even-odd rule would leave holes there, so the
      // path's own rule is not used.
      r.ras.filling_rule(agg::fill_non_zero);
      r.Add(stroke);
      r.RenderScanlines(r.stroke, mp_bgra, mp_alpha);
    }
  }
  r.path.remove_all();
  r.drawable = false;
  StartSubpath();
}

void BitmapWritingContentStream::MoveBy(Int32 dx, Int32 dy) {
  m_pos[0] += dx;
  m_pos[1] += dy;
  m_render->path.move_to(m_pos[0], m_pos[1]);
  m_segment_count = 0;
}

// Offsets are relative to the pen. The first segment of a figure records where it began, for
// ClosePath.
void BitmapWritingContentStream::LineBy(Int32 dx, Int32 dy) {
  if (m_segment_count++ == 0) {
    m_subpath_start[0] = m_pos[0];
    m_subpath_start[1] = m_pos[1];
  }
  m_pos[0] += dx;
  m_pos[1] += dy;
  m_render->path.line_to(m_pos[0], m_pos[1]);
  m_render->drawable = true;
}

// Both control points and the end are relative to the segment's start, not to one another.
void BitmapWritingContentStream::CurveBy(const CubicSegment& s) {
  if (m_segment_count++ == 0) {
    m_subpath_start[0] = m_pos[0];
    m_subpath_start[1] = m_pos[1];
  }
  const double x = m_pos[0], y = m_pos[1];
  m_render->path.curve4(x + s.c1x, y + s.c1y, x + s.c2x, y + s.c2y, x + s.x, y + s.y);
  m_pos[0] += s.x;
  m_pos[1] += s.y;
  m_render->drawable = true;
}

void BitmapWritingContentStream::QuadCurveBy(const QuadraticSegment& s) {
  if (m_segment_count++ == 0) {
    m_subpath_start[0] = m_pos[0];
    m_subpath_start[1] = m_pos[1];
  }
  const double x = m_pos[0], y = m_pos[1];
  m_render->path.curve3(x + s.cx, y + s.cy, x + s.x, y + s.y);
  m_pos[0] += s.x;
  m_pos[1] += s.y;
  m_render->drawable = true;
}

void BitmapWritingContentStream::ArcBy(const ArcSegment& s) {
  // Flattened into curves, and the pen follows: rounded boxes are made of
  // arcs, and every later segment starts where the arc ends.
  if (m_segment_count++ == 0) {
    m_subpath_start[0] = m_pos[0];
    m_subpath_start[1] = m_pos[1];
  }
  const double x0 = m_pos[0], y0 = m_pos[1];
  const double x2 = x0 + s.dx, y2 = y0 + s.dy;
  const double rx = std::fabs(double(s.rx)), ry = std::fabs(double(s.ry));
  const bool large = s.curve_type == eCWLarge || s.curve_type == eCCWLarge;
  // Clockwise matches a set sweep flag because y grows downward.
  const bool sweep = s.curve_type == eCWLarge || s.curve_type == eCWSmall;
  // A zero radius or an arc ending where it starts has no usable ellipse; only the straight line
  // below is added then, as also when AGG rejects the radii.
  if (rx > 0 && ry > 0 && std::isfinite(s.rotation) && (x2 != x0 || y2 != y0)) {
    agg::bezier_arc_svg arc(x0, y0, rx, ry, s.rotation, large, sweep, x2, y2);
    if (arc.radii_ok()) m_render->path.join_path(arc);
  }
  // Ends exactly on the target whatever rounding the arc brought, so the path and the pen agree.
  m_render->path.line_to(x2, y2);
  m_pos[0] += s.dx;
  m_pos[1] += s.dy;
  m_render->drawable = true;
}

// Returns the pen to the figure's start. From (100, 100), lines by (40, 0) and (0, 40) and then a
// close leave it at (100, 100) again. The new move-to keeps later segments out of the closed
// polygon.
void BitmapWritingContentStream::ClosePath() {
  if (m_segment_count == 0) return;
  m_render->path.close_polygon();
  m_pos[0] = m_subpath_start[0];
  m_pos[1] = m_subpath_start[1];
  m_render->path.move_to(m_pos[0], m_pos[1]);
  m_segment_count = 0;
}

void BitmapWritingContentStream::SetLineWidth(Int32 width) {
  Flush();
  m_line_width = std::abs(width);
}

void BitmapWritingContentStream::SetStrokeColor(UInt32 argb) {
  // An unchanged colour must not flush, as that would split the open figure for nothing.
  if (argb == m_render->stroke) return;
  Flush();
  m_render->stroke = argb;
}

void BitmapWritingContentStream::SetFillColor(UInt32 argb) {
  if (argb == m_render->fill) return;
  Flush();
  m_render->fill = argb;
}

// Values other than 1 to 3 keep the current cap, though the pending path is flushed all the same.
void BitmapWritingContentStream::SetLineCap(Int32 cap) {
  Flush();
  if (cap == 1) m_render->cap = agg::round_cap;
  if (cap == 2) m_render->cap = agg::butt_cap;
  if (cap == 3) m_render->cap = agg::square_cap;
}

void BitmapWritingContentStream::SetLineJoin(Int32 join) {
  Flush();
  if (join == 1) m_render->join = agg::round_join;
  if (join == 2) m_render->join = agg::miter_join_revert;
  if (join == 3) m_render->join = agg::bevel_join;
}

void BitmapWritingContentStream::SetMiterLimit(double limit) {
  Flush();
  // Limits below 1 or non-finite are ignored; the rest are capped at 10000.
  if (std::isfinite(limit) && limit >= 1) m_render->miter_limit = std::min(limit, 1e4);
}

// Any rule other than eWindingEvenOdd means non-zero.
void BitmapWritingContentStream::SetFillRule(Int32 rule) {
  if ((rule == eWindingEvenOdd) == m_render->even_odd) return;
  Flush();
  m_render->even_odd = rule == eWindingEvenOdd;
}

// Needs no flush, because text never joins the pending path. The size arrives in 1/40 point: 480
// becomes 12 points.
void BitmapWritingContentStream::SetTextStyle(const TextStyleRecord& style) {
  m_font_size = std::clamp(style.size * 0.025, 0.0, 1e5);
  m_text_color = static_cast<UInt32>(style.w6);
  m_h_scale = std::isfinite(style.h_scale) && style.h_scale > 0 ? std::min(style.h_scale, 100.0) : 1;
}

void BitmapWritingContentStream::SetFont(const FontSupport::FontDescription&, const TextMetrics&, void* face) {
  // The cast is unchecked, so face must point to a FreeTypeFace; null makes DrawGlyphs draw
  // nothing.
  mp_face = static_cast<kyv::FT::FreeTypeFace*>(face);
}

// Collects the outlines of the whole run in one path and fills it once, so overlapping glyphs do
// not blend twice. Glyph positions are offsets from the pen, which stays where it is. The flush
// puts earlier paths beneath the text.
void BitmapWritingContentStream::DrawGlyphs(const kyv::FT::cGlyphPos* glyphs, UInt32 count) {
  Flush();
  // The alpha variant draws no text.
  Render& r = *m_render;
  // A style without a text colour leaves text in the fill colour.
  const UInt32 colour = m_text_color != 0 ? m_text_color : r.fill;
  if (mp_bgra == nullptr || mp_face == nullptr || glyphs == nullptr || (colour >> 24) == 0) return;
  agg::path_storage outline;
  {
    // Held while outlines are read from the face; rasterising works on the copied points and runs
    // after release.
    kyv::FT::FreeTypeLockGuard lock;
    const double upem = mp_face->GetUnitsPerEm();
    if (!(upem > 0)) return;
    // Font units to 1/40 point, y turned downward.
    const double k = m_font_size * 40 / upem;
    for (UInt32 i = 0; i < count; ++i) {
      const kyv::FT::GlyphOutline& g = mp_face->GetGlyphOutline(static_cast<UInt32>(glyphs[i].glyph));
      if (!g.has_outline) continue;
      const double ox = double(m_pos[0]) + glyphs[i].x, oy = double(m_pos[1]) + glyphs[i].y;
      auto px = [&](double fx) { return ox + fx * k * m_h_scale; };
      auto py = [&](double fy) { return oy - fy * k; };
      size_t c = 0;
      for (UInt8 op : g.ops) {
        switch (op) {
          case kyv::FT::GlyphOutline::kMoveTo:
            // This break leaves only the switch: an operation short of coordinates is skipped
            // without consuming any.
            if (c + 2 > g.coords.size()) break;
            outline.move_to(px(g.coords[c]), py(g.coords[c + 1]));
            c += 2;
            break;
          case kyv::FT::GlyphOutline::kLineTo:
            if (c + 2 > g.coords.size()) break;
            outline.line_to(px(g.coords[c]), py(g.coords[c + 1]));
            c += 2;
            break;
          case kyv::FT::GlyphOutline::kConicTo:
            if (c + 4 > g.coords.size()) break;
            outline.curve3(px(g.coords[c]), py(g.coords[c + 1]), px(g.coords[c + 2]), py(g.coords[c + 3]));
            c += 4;
            break;
          case kyv::FT::GlyphOutline::kCubicTo:
            if (c + 6 > g.coords.size()) break;
            outline.curve4(px(g.coords[c]), py(g.coords[c + 1]), px(g.coords[c + 2]), py(g.coords[c + 3]),
                           px(g.coords[c + 4]), py(g.coords[c + 5]));
            c += 6;
            break;
          case kyv::FT::GlyphOutline::kClose: outline.close_polygon(); break;
          default: break;
        }
      }
    }
  }
  agg::conv_curve<agg::path_storage> curves(outline);
  curves.approximation_scale(r.approximation * 72 * kPixelsPerUnitPerDpi);
  r.ras.filling_rule(agg::fill_non_zero);
  r.Add(curves);
  r.RenderScanlines(colour, mp_bgra, nullptr);
}

// Flushes before the sink starts its page, so pending work still lands on the previous one. The
// handler is told the size before the sink is.
void BitmapWritingContentStream::BeginPage(Int32 width, Int32 height) {
  Flush();
  const double r = std::floor(std::lround(m_dpi * 64) / 64.0);
  // Adding just under one half makes rounding go up for practically any fraction while whole sizes
  // stay: 100.2 becomes 101 and 100 stays 100.
  const double w = std::nearbyint(width * r * kPixelsPerUnitPerDpi + 0.499999999999999);
  const double h = std::nearbyint(height * r * kPixelsPerUnitPerDpi + 0.499999999999999);
  const Int32 pw = static_cast<Int32>(std::clamp(w, 0.0, 1e6)), ph = static_cast<Int32>(std::clamp(h, 0.0, 1e6));
  if (m_page_handler) m_page_handler->PreparePage(m_page_count, pw, ph);
  ++m_page_count;
  // Fills row by row because the stride can differ from the row's byte width. In BGRA, all bytes
  // 0xFF mean opaque white.
  auto clear = [&](PixelWindow win, Int32 bytes) {
    for (Int32 y = 0; y < win.height; ++y) std::fill_n(win.first + y * win.stride, Int64(win.width) * bytes, 0xFF);
  };
  if (mp_bgra != nullptr) {
    mp_bgra->BeginPage(pw, ph);
    clear(mp_bgra->GetWindow(0, 0, pw, ph), 4);
  }
  if (mp_alpha != nullptr) {
    mp_alpha->BeginPage(pw, ph);
    clear(mp_alpha->GetWindow(0, 0, pw, ph), 1);
  }
  m_pos[0] = m_pos[1] = 0;
  m_render->path.remove_all();
  m_render->drawable = false;
  StartSubpath();
}

}  // namespace Layout
}  // namespace kyv
