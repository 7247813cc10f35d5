/*
 * Records drawn paths, rectangles and pictures in one AGG path and rasterises them into cells. The
 * drawing overrides move a shared integer pen and append vertices, while the last entry of
 * m_groups holds the current stroke and fill state and the box of the subpath in progress.
 * Finishing a subpath closes it and pushes a copy of that group, so state carries over and earlier
 * groups stay fixed. RasterizeInto then fills and strokes the finished groups, first dispatching
 * the constructor's elements if nothing has been recorded yet.
 */
#include "Layout/FlowDocument/impl/ContentStream/BoundingPolyFinder.h"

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

#include "Common/LongLineClip.h"
#include "Layout/FlowDocument/impl/ContentStream/FloatRaster.h"
#include "Common/WideScanline.h"

namespace kyv {
namespace Layout {

struct BoundingPolyFinder::Outline {
  agg::path_storage path;
};

namespace {

constexpr double kTiny = 1e-30;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Ties go to even in the default rounding mode, so 2.5 gives 2. NaN becomes 0, and the clamp comes
// before the cast because casting an out-of-range double is undefined.
Int32 ClampRound(double v) {
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

// Works on edges in 64 bits, because x + width can exceed Int32. A box {10, 10, 0, 0} grown by (4,
// 25) becomes {4, 10, 6, 15}.
void GrowBox(IntBox& b, Int32 x, Int32 y) {
  const Int64 x0 = std::min<Int64>(b.x, x), y0 = std::min<Int64>(b.y, y);
  const Int64 x1 = std::max<Int64>(static_cast<Int64>(b.x) + b.width, x);
  const Int64 y1 = std::max<Int64>(static_cast<Int64>(b.y) + b.height, y);
  b.x = static_cast<Int32>(x0);
  b.y = static_cast<Int32>(y0);
  b.width = static_cast<Int32>(std::min<Int64>(x1 - x0, 0x7FFFFFFF));
  b.height = static_cast<Int32>(std::min<Int64>(y1 - y0, 0x7FFFFFFF));
}

IntBox Join(const IntBox& a, const IntBox& b) {
  IntBox r = a;
  GrowBox(r, b.x, b.y);
  GrowBox(r, static_cast<Int32>(std::min<Int64>(static_cast<Int64>(b.x) + b.width, 0x7FFFFFFF)),
          static_cast<Int32>(std::min<Int64>(static_cast<Int64>(b.y) + b.height, 0x7FFFFFFF)));
  return r;
}

// The rasteriser's scanlines become occupied cells.
void Sweep(agg::rasterizer_scanline_aa<Common::LongLineClip<agg::rasterizer_sl_clip_dbl>>& ras, FloatRaster& raster) {
  if (!ras.rewind_scanlines()) return;
  Common::WithScanline(ras, [&](auto& sl) {
    while (ras.sweep_scanline(sl)) {
      const Int32 y = sl.y();
      auto span = sl.begin();
      for (unsigned n = sl.num_spans(); n != 0; --n, ++span) {
        raster.MarkSpan(y, span->x, span->x + span->len);
      }
    }
  });
}

}  // namespace

// The elements are pointed to, not copied, and may be read as late as RasterizeInto, so the caller
// must keep them alive. One group exists from the start because other methods use m_groups.back()
// unchecked.
BoundingPolyFinder::BoundingPolyFinder(const uStreamContent* els, UInt32 count)
    : m_elements(els), m_element_count(count), m_outline(std::make_unique<Outline>()) {
  m_groups.emplace_back();
}

BoundingPolyFinder::~BoundingPolyFinder() = default;

// The top of the stack already holds the product of all enclosing transforms. It shapes the group
// boxes; path vertices are recorded in plain pen coordinates.
void BoundingPolyFinder::MapPoint(double& x, double& y) const {
  if (!m_transforms.empty()) m_transforms.back().TransformPoint(x, y);
}

void BoundingPolyFinder::GrowGroupBox(double x, double y) {
  MapPoint(x, y);
  GrowBox(m_groups.back().box, ClampRound(x), ClampRound(y));
}

// start_new_path puts a stop command after the previous subpath; without it, add_path from an
// earlier first_vertex would run on into this one. The box restarts at the mapped pen with size 0.
void BoundingPolyFinder::StartSubpath() {
  agg::path_storage& path = m_outline->path;
  if (path.total_vertices() != 0) path.start_new_path();
  Group& g = m_groups.back();
  g.first_vertex = path.total_vertices();
  path.move_to(m_pos[0], m_pos[1]);
  double x = m_pos[0], y = m_pos[1];
  MapPoint(x, y);
  g.box = IntBox{ClampRound(x), ClampRound(y), 0, 0};
  m_open = true;
}

// The copy keeps line and fill state for the next subpath; its first_vertex and box are stale
// until StartSubpath or AddRect replaces them.
void BoundingPolyFinder::FinishSubpath() {
  if (!m_open) return;
  agg::path_storage& path = m_outline->path;
  double lx, ly;
  if (path.total_vertices() != 0 && agg::is_vertex(path.last_vertex(&lx, &ly))) path.close_polygon();
  Group copy = m_groups.back();
  m_groups.push_back(copy);
  m_open = false;
}

void BoundingPolyFinder::MoveBy(Int32 dx, Int32 dy) {
  FinishSubpath();
  // Unsigned addition makes the pen wrap on overflow, where signed addition would be undefined.
  m_pos[0] = static_cast<Int32>(static_cast<UInt32>(m_pos[0]) + static_cast<UInt32>(dx));
  m_pos[1] = static_cast<Int32>(static_cast<UInt32>(m_pos[1]) + static_cast<UInt32>(dy));
  double x = m_pos[0], y = m_pos[1];
  MapPoint(x, y);
  m_groups.back().box.x = ClampRound(x);
  m_groups.back().box.y = ClampRound(y);
}

void BoundingPolyFinder::LineBy(Int32 dx, Int32 dy) {
  if (!m_open) StartSubpath();
  ++m_draw_calls;
  m_pos[0] = static_cast<Int32>(static_cast<UInt32>(m_pos[0]) + static_cast<UInt32>(dx));
  m_pos[1] = static_cast<Int32>(static_cast<UInt32>(m_pos[1]) + static_cast<UInt32>(dy));
  m_outline->path.line_to(m_pos[0], m_pos[1]);
  GrowGroupBox(m_pos[0], m_pos[1]);
}

void BoundingPolyFinder::QuadCurveBy(const QuadraticSegment& s) {
  if (!m_open) StartSubpath();
  m_draw_calls += 2;
  const double x0 = m_pos[0], y0 = m_pos[1];
  m_outline->path.curve3(x0 + s.cx, y0 + s.cy, x0 + s.x, y0 + s.y);
  // The box takes the control points too, so that it covers the outline.
  GrowGroupBox(x0 + s.cx, y0 + s.cy);
  m_pos[0] = ClampRound(x0 + s.x);
  m_pos[1] = ClampRound(y0 + s.y);
  GrowGroupBox(m_pos[0], m_pos[1]);
}

void BoundingPolyFinder::CurveBy(const CubicSegment& s) {
  if (!m_open) StartSubpath();
  ++m_draw_calls;
  const double x0 = m_pos[0], y0 = m_pos[1];
  m_outline->path.curve4(x0 + s.c1x, y0 + s.c1y, x0 + s.c2x, y0 + s.c2y, x0 + s.x, y0 + s.y);
  GrowGroupBox(x0 + s.c1x, y0 + s.c1y);
  GrowGroupBox(x0 + s.c2x, y0 + s.c2y);
  m_pos[0] = ClampRound(x0 + s.x);
  m_pos[1] = ClampRound(y0 + s.y);
  GrowGroupBox(m_pos[0], m_pos[1]);
}

// A radius near zero, or radii AGG rejects as too small to span the end points, gives a straight
// line. When start and end coincide or the rotation is not finite, just the last line_to runs.
void BoundingPolyFinder::ArcBy(const ArcSegment& s) {
  if (!m_open) StartSubpath();
  ++m_draw_calls;
  agg::path_storage& path = m_outline->path;
  const double x0 = m_pos[0], y0 = m_pos[1];
  const double x2 = x0 + s.dx, y2 = y0 + s.dy;
  const double rx = std::fabs(static_cast<double>(s.rx)), ry = std::fabs(static_cast<double>(s.ry));
  if (rx < kTiny || ry < kTiny) {
    path.line_to(x2, y2);
  } else if (std::hypot(x2 - x0, y2 - y0) >= kTiny && std::isfinite(s.rotation)) {
    // The large flag follows eCWSmall and eCCWSmall, not the types with Large in their names;
    // sweep follows the two eCW types.
    const bool large = s.curve_type == eCWSmall || s.curve_type == eCCWSmall;
    const bool sweep = s.curve_type == eCWLarge || s.curve_type == eCWSmall;
    agg::bezier_arc_svg arc(x0, y0, rx, ry, s.rotation, large, sweep, x2, y2);
    if (arc.radii_ok()) {
      path.join_path(arc);
      // The arc's own points count for the box.
      double x, y;
      // join_path has read the arc to its end, hence the rewind. The points include Bezier control
      // points, so the box can be larger than the arc.
      arc.rewind(0);
      for (unsigned cmd = arc.vertex(&x, &y); !agg::is_stop(cmd); cmd = arc.vertex(&x, &y)) GrowGroupBox(x, y);
    } else {
      path.line_to(x2, y2);
    }
  }
  path.line_to(x2, y2);
  m_pos[0] = ClampRound(x2);
  m_pos[1] = ClampRound(y2);
  GrowGroupBox(m_pos[0], m_pos[1]);
}

void BoundingPolyFinder::ClosePath() { FinishSubpath(); }

// Finishing first matters in all four setters here: the recorded subpath keeps the old value and
// the fresh copy gets the new one.
void BoundingPolyFinder::SetLineWidth(Int32 width) {
  FinishSubpath();
  m_groups.back().line_width = width;
}

void BoundingPolyFinder::SetLineJoin(Int32 join) {
  FinishSubpath();
  m_groups.back().line_join = join;
}

void BoundingPolyFinder::SetStrokeColor(UInt32 argb) {
  FinishSubpath();
  // Visible means a non-zero alpha byte: 0x00FF0000 is invisible, 0x01000000 is visible.
  m_groups.back().stroke_visible = argb > 0xFFFFFFu;
}

void BoundingPolyFinder::SetFillColor(UInt32 argb) {
  FinishSubpath();
  m_groups.back().fill_visible = argb > 0xFFFFFFu;
}

// The offsets are from the pen, which does not move. A box with one zero side is kept if the other
// is positive. Setting m_open by hand lets FinishSubpath close the outline.
void BoundingPolyFinder::AddRect(Int32 x, Int32 y, Int32 w, Int32 h) {
  if (!(w > 0 || h > 0)) return;
  ++m_draw_calls;
  FinishSubpath();
  agg::path_storage& path = m_outline->path;
  if (path.total_vertices() != 0) path.start_new_path();
  Group& g = m_groups.back();
  g.first_vertex = path.total_vertices();
  const double x0 = static_cast<double>(m_pos[0]) + x, y0 = static_cast<double>(m_pos[1]) + y;
  double cx[4] = {x0, x0 + w, x0 + w, x0};
  double cy[4] = {y0, y0, y0 + h, y0 + h};
  double mx = cx[0], my = cy[0];
  MapPoint(mx, my);
  g.box = IntBox{ClampRound(mx), ClampRound(my), 0, 0};
  for (int i = 1; i < 4; ++i) GrowGroupBox(cx[i], cy[i]);
  g.fill_visible = true;
  path.move_to(x0, y0);
  path.line_to(x0 + w, y0);
  path.line_to(x0 + w, y0 + h);
  path.line_to(x0, y0 + h);
  path.line_to(x0, y0);
  m_open = true;
  FinishSubpath();
}

void BoundingPolyFinder::OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) {
  if (kind == 1) AddRect(x, y, width, height);
}

// A rotated picture is replaced by the upright rectangle around it, turned about its centre. 200
// by 100 at 90 degrees has half extents 50 and 100, giving a start of (50, -50) and a size of 100
// by 200.
void BoundingPolyFinder::DrawPicture(const ImageFill& p) {
  const double r = (p.flags & ImageFill::kRotation) ? p.rotation : 0.0;
  if (r == 0 || !std::isfinite(r)) {
    AddRect(0, 0, p.width, p.height);
    return;
  }
  const double t = (std::fmod(r / 360 + 0.5, 1) - 0.5) * kTwoPi;
  const double hw = p.width / 2.0, hh = p.height / 2.0;
  const double c = std::cos(t), s = std::sin(t);
  const double ex = std::max(std::fabs(c * hw + s * hh), std::fabs(c * hw - s * hh));
  const double ey = std::max(std::fabs(s * hw - c * hh), std::fabs(s * hw + c * hh));
  const Int32 x = ClampRound(hw - ex), y = ClampRound(hh - ey);
  AddRect(x, y, ClampRound(std::nearbyint(hw + ex) - x), ClampRound(std::nearbyint(hh + ey) - y));
}

void BoundingPolyFinder::SetFont(const FontSupport::FontDescription&, const TextMetrics& metrics, void*) {
  m_metrics = metrics;
}

// The matrix is centred on the pen as it stands now; moves inside the group do not shift that
// centre. Multiplying by the enclosing entry keeps the top complete for MapPoint.
void BoundingPolyFinder::BeginTransformGroup(StringRef, const Common::Matrix2D& matrix) {
  const Common::Matrix2D about = Common::Matrix2D(1, 0, 0, 1, m_pos[0], m_pos[1]) * matrix *
                                 Common::Matrix2D(1, 0, 0, 1, -static_cast<double>(m_pos[0]), -static_cast<double>(m_pos[1]));
  m_transforms.push_back(m_transforms.empty() ? about : m_transforms.back() * about);
}

void BoundingPolyFinder::EndTransformGroup(StringRef) {
  if (!m_transforms.empty()) m_transforms.pop_back();
}

// A rectangle or picture has cleared m_open again by the time its call returns, so it does not end
// the walk; a path segment does.
const uStreamContent* BoundingPolyFinder::SkipToDrawing(const uStreamContent* els, UInt32 count, UInt32& rest) {
  UInt32 index = 0;
  while (index < count) {
    const UInt32 n = DispatchElement(els + index, count - index);
    index += n;
    if (m_open) break;
  }
  rest = count - index;
  return els + index;
}

std::vector<BoundingPolyFinder::Vertex> BoundingPolyFinder::Vertices() const {
  std::vector<Vertex> out;
  agg::path_storage& path = m_outline->path;
  for (unsigned i = 0; i < path.total_vertices(); ++i) {
    Vertex v;
    v.cmd = path.vertex(i, &v.x, &v.y);
    out.push_back(v);
  }
  return out;
}

IntBox BoundingPolyFinder::RasterizeInto(FloatRaster& raster, double dx, double dy, double sx, double sy) {
  FinishSubpath();
  // Once an outline has been recorded, by hand or by an earlier call, the elements are not
  // dispatched again.
  if (m_groups.size() == 1 && m_outline->path.total_vertices() == 0 && m_element_count != 0) {
    AddElements(m_elements, m_element_count);
    FinishSubpath();
  }
  // AGG applies the left factor first: with dx 20 and sx 0.05, x 100 becomes 6.
  agg::trans_affine mtx = agg::trans_affine_translation(dx, dy) * agg::trans_affine_scaling(sx, sy);
  IntBox result{ClampRound(dx), ClampRound(dy), 0, 0};
  bool first = true;
  agg::path_storage& path = m_outline->path;
  // Clipping in doubles before the conversion to the rasteriser's fixed
  // point: outlines far outside the raster must not overflow it.
  agg::rasterizer_scanline_aa<Common::LongLineClip<agg::rasterizer_sl_clip_dbl>> ras;
  ras.clip_box(0, 0, raster.Width(), raster.Height());
  bool added = false;
  // Every group but the last has been finished; the last is the fresh copy.
  for (size_t gi = 0; gi + 1 < m_groups.size(); ++gi) {
    const Group& g = m_groups[gi];
    IntBox box = g.box;
    box.x = ClampRound(box.x + dx);
    box.y = ClampRound(box.y + dy);
    // The first box replaces the empty default at (dx, dy), which would otherwise stretch the
    // result.
    result = first ? box : Join(result, box);
    first = false;
    if (g.first_vertex >= path.total_vertices()) continue;
    if (gi > 0 && m_groups[gi - 1].first_vertex == g.first_vertex) continue;  // no vertices of its own
    // Curves are flattened in raster space, where the tolerance means cells.
    agg::conv_transform<agg::path_storage> placed(path, mtx);
    agg::conv_curve<agg::conv_transform<agg::path_storage>> shape(placed);
    if (g.fill_visible) {
      ras.reset();
      ras.add_path(shape, g.first_vertex);
      Sweep(ras, raster);
      added = true;
    }
    if (g.stroke_visible && g.line_width > 0) {
      agg::conv_stroke<agg::conv_curve<agg::conv_transform<agg::path_storage>>> stroke(shape);
      // The path is already in raster space, so the line width is scaled too: 40 at sx 0.05 gives
      // 2 cells.
      const double half = sx * g.line_width * 0.5;
      stroke.width(2 * half);
      if (g.line_join == eLineJoinMiter) {
        stroke.line_join(agg::miter_join);
        stroke.miter_limit(10);
      }
      ras.reset();
      ras.add_path(stroke, g.first_vertex);
      Sweep(ras, raster);
      added = true;
    }
  }
  if (added && raster.Touched()) {
    // One cell is taken off each side before dividing back to offset space: cells 3 to 13 at sx
    // 0.05 give x 80 and width 160. The max prevents a negative size for narrow shapes. Both
    // scales must be non-zero.
    const Int32 x0 = raster.MinX() + 1, y0 = raster.MinY() + 1;
    const Int32 x1 = std::max(raster.MaxX() - 1, x0), y1 = std::max(raster.MaxY() - 1, y0);
    IntBox touched{ClampRound(x0 / sx), ClampRound(y0 / sy), ClampRound((x1 - x0) / sx), ClampRound((y1 - y0) / sy)};
    result = first ? touched : Join(result, touched);
  }
  return result;
}

}  // namespace Layout
}  // namespace kyv
