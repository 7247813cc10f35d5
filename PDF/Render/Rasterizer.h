#pragma once
// The rasteriser's drawing surface: a page buffer in the output's device
// layout and the operations that paint into it with anti-aliasing, on AGG's
// scanline rasteriser. The page renderer hands it what the content reader
// delivers: a path with its fill rule, the CTM, and a device colour.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

class PaintSource;
class SpotPlanes;

enum class FillRule { kNonZero, kEvenOdd };
class PaintState;
struct SoftMask;
// Image resampling filters (ImageSampler.h).
enum class ImageFilter;

// A colour in one of the device families, components 0..1.
struct DeviceColor {
  enum Space { kGray, kRGB, kCMYK };
  Space space = kGray;
  double c[4] = {0, 0, 0, 0};

  static DeviceColor Gray(double g) { return {kGray, {g, 0, 0, 0}}; }
  static DeviceColor RGB(double r, double g, double b) { return {kRGB, {r, g, b, 0}}; }
  static DeviceColor CMYK(double c, double m, double y, double k) { return {kCMYK, {c, m, y, k}}; }
};

// A path in user space: segment kinds with their points.
class PathData {
public:
  enum Op : UChar { kMoveTo, kLineTo, kCurveTo, kClose };

  // In the header: glyph outlines are copied into paths point by point.
  void MoveTo(double x, double y) {
    m_ops.push_back(kMoveTo);
    m_points.push_back(x);
    m_points.push_back(y);
  }
  void LineTo(double x, double y) {
    m_ops.push_back(kLineTo);
    m_points.push_back(x);
    m_points.push_back(y);
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    m_ops.push_back(kCurveTo);
    const size_t at = m_points.size();
    m_points.resize(at + 6);
    double* p = m_points.data() + at;
    p[0] = x1;
    p[1] = y1;
    p[2] = x2;
    p[3] = y2;
    p[4] = x3;
    p[5] = y3;
  }
  void Close() { m_ops.push_back(kClose); }
  void Rect(double x, double y, double w, double h);
  // Appends `path` taken through `m`.
  void AppendTransformed(const PathData& path, const Common::Matrix2D& m);
  bool Empty() const { return m_ops.empty(); }
  // Room for `ops` more segments and `points` more coordinates, grown by at
  // least half so that paths built piece by piece still grow in few steps.
  void Reserve(size_t ops, size_t points) {
    if (m_ops.size() + ops > m_ops.capacity()) m_ops.reserve(std::max(m_ops.size() + ops, m_ops.capacity() * 3 / 2));
    if (m_points.size() + points > m_points.capacity())
      m_points.reserve(std::max(m_points.size() + points, m_points.capacity() * 3 / 2));
  }
  // Empties the path and keeps its storage for the next one.
  void Clear() {
    m_ops.clear();
    m_points.clear();
  }

  const std::vector<UChar>& Ops() const { return m_ops; }
  const std::vector<double>& Points() const { return m_points; }

private:
  std::vector<UChar> m_ops;
  std::vector<double> m_points;
};

class ClipRegion;
class PathHinter;

// The columns each row of a surface's buffer may have been painted in
// since Reset: per row the range [x0, x1), empty while x1 <= x0. What was
// not painted still holds what the buffer held before, so a page that
// starts white can be read back row by row without looking at the rest.
class TouchedRows {
public:
  // Nothing painted on a buffer `width` × `height`.
  void Reset(UInt32 width, UInt32 height) {
    m_width = width;
    m_all = false;
    m_rows.assign(height, Span{width, 0});
  }
  // Columns [x0, x1) of row y, cut to the buffer.
  void Mark(Int64 y, Int64 x0, Int64 x1) {
    if (y < 0 || y >= Int64(m_rows.size())) return;
    x0 = std::max<Int64>(x0, 0);
    x1 = std::min<Int64>(x1, m_width);
    if (x1 <= x0) return;
    Span& s = m_rows[size_t(y)];
    s.x0 = std::min(s.x0, UInt32(x0));
    s.x1 = std::max(s.x1, UInt32(x1));
  }
  // The box [x0, x1) × [y0, y1).
  void MarkBox(Int64 x0, Int64 y0, Int64 x1, Int64 y1) {
    y0 = std::max<Int64>(y0, 0);
    y1 = std::min<Int64>(y1, Int64(m_rows.size()));
    for (Int64 y = y0; y < y1; ++y) Mark(y, x0, x1);
  }
  // Every pixel, for writers that do not say where they write.
  void MarkAll() { m_all = true; }
  // The columns of row y that may have been painted: x1 <= x0 for none.
  void Row(UInt32 y, UInt32& x0, UInt32& x1) const {
    if (m_all || y >= m_rows.size()) {
      x0 = 0;
      x1 = m_width;
      return;
    }
    x0 = m_rows[y].x0;
    x1 = m_rows[y].x1;
  }

private:
  struct Span {
    UInt32 x0, x1;
  };
  std::vector<Span> m_rows;
  UInt32 m_width = 0;
  bool m_all = false;
};

// The buffer layouts the rasteriser paints into.
enum class SurfaceKind {
  kBGRA,  // 4 bytes B, G, R, A; straight (not premultiplied) alpha
  kCMYK,  // 4 bytes C, M, Y, K; 0 is no ink
};

// Paints into a caller's buffer. Anti-aliasing is on unless switched off.
class Surface {
public:
  Surface(UChar* buffer, UInt32 width, UInt32 height, Int64 stride, SurfaceKind kind);

  void SetAntiAliasing(bool on) { m_anti_alias = on; }
  bool AntiAliasing() const { return m_anti_alias; }
  // A gamma above 0 shapes the anti-aliased edge coverage (coverage^gamma);
  // 0 leaves it linear.
  void SetGamma(double gamma) { m_gamma = gamma; }
  // Device-space clip rectangle (pixels); the default is the whole buffer.
  void SetClip(const kyv::PDF::Rect& device_clip);
  // The device rectangle the whole drawing spans when the buffer is only a
  // part of it (a tile): paths are cut where the whole drawing cuts them,
  // not at the buffer's edges, so that parts put side by side are the
  // drawing made at once. The default is the buffer.
  void SetDrawingExtent(const kyv::PDF::Rect& extent);
  // The clip of the content (see ClipStack); every paint is limited by it
  // as well as by the clip rectangle. Null for none.
  void SetClipRegion(std::shared_ptr<const ClipRegion> region);
  const ClipRegion* GetClipRegion() const { return m_region.get(); }
  // Multiplies covers[0 .. len) of device row y from column x by the
  // coverage of the clip in force (rectangle and region); for paints that
  // make their own spans.
  void ClipCoverage(Int32 y, Int32 x, Int32 len, UChar* covers) const;
  // Snaps fills, strokes and image corners to the pixel grid when set.
  void SetHinter(PathHinter* hinter) { m_hinter = hinter; }
  // Whether the fills that follow are glyph outlines, which keep the
  // summed areas of edges stacked within a pixel as glyph masks do (other
  // renderers draw glyphs so); off unless set.
  void SetFillingGlyphs(bool on) { m_glyph_fills = on; }
  PathHinter* GetHinter() const { return m_hinter; }
  // Separations only: the spot-ink planes beside a CMYK buffer (borrowed;
  // null for none). Every paint applies the planes' pending paint.
  void SetSpotPlanes(SpotPlanes* spots) { m_spots = spots; }
  SpotPlanes* GetSpotPlanes() const { return m_spots; }

  // Overprint on a CMYK surface: the ink channels (bit 0 cyan .. bit 3
  // black) that the next paints in one colour leave as they are. 0 paints
  // every channel; other surfaces ignore it.
  void SetOverprintKeep(UChar channels) { m_keep = static_cast<UChar>(channels & 15); }
  UChar GetOverprintKeep() const { return m_keep; }

  // Fills `path` transformed by `ctm` (user to device pixels) with `color`.
  void FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                const DeviceColor& color);

  // Coverage in device pixels: `width` × `height` bytes, the first at
  // (x0, y0).
  struct CoverageMask {
    Int32 x0 = 0, y0 = 0;
    UInt32 width = 0, height = 0;
    std::vector<UChar> covers;
  };
  // Masks larger than this many pixels are not made.
  static constexpr Int64 kMaxCoverageMask = Int64(1) << 22;
  // The coverage of `device_path` (device pixels) filled nonzero, with this
  // surface's anti-aliasing and gamma and no clip; false when it covers
  // nothing or its box is larger than kMaxCoverageMask.
  bool PathCoverage(const PathData& device_path, CoverageMask& out) const;
  // Paints `color` through `mask` as FillPath paints a path's coverage:
  // through the clip, the paint state, the spot planes and overprint. The
  // mask's bytes are used up (the clip is applied to them in place).
  void FillCoverage(CoverageMask& mask, const DeviceColor& color);
  // Whether FillCoverageAt can paint here: one colour straight onto the
  // page (no paint state, spot planes or overprint in force).
  bool PaintsCoverageDirectly() const;
  // Paints `color` through `mask` moved by (dx, dy), as FillCoverage would,
  // leaving the mask as it is; only where PaintsCoverageDirectly.
  void FillCoverageAt(const CoverageMask& mask, Int64 dx, Int64 dy, const DeviceColor& color);
  // A mask and where it goes.
  struct PlacedMask {
    const CoverageMask* mask;
    Int64 x, y;
  };
  // FillCoverageAt for each of `count` masks in turn, in one colour.
  void FillCoveragesAt(const PlacedMask* placed, size_t count, const DeviceColor& color);

  // The outline of a stroke, as the graphics state gives it.
  struct StrokeStyle {
    double width = 1;   // in user space; 0 is the thinnest line the device shows
    Int32 cap = 0;      // 0 butt, 1 round, 2 projecting square
    Int32 join = 0;     // 0 miter, 1 round, 2 bevel
    double miter_limit = 10;
    std::vector<double> dashes;  // on, off, ... in user space; empty for a solid line
    double dash_phase = 0;
    bool glyph_outline = false;  // the outline of text: never widened
  };
  // How thin lines are drawn. A zero-width line is 0.35 device pixels
  // times `hairline_scale` wide (a dot of no length wider), or 1.4 pixels
  // on the pixel grid with `grid_fit`; with `stroke_adjust` other lines
  // thinner than a pixel are drawn one pixel wide. Below 72 dpi
  // (`page_scale` under 1) both shrink with its square root.
  struct ThinLines {
    double hairline_scale = 1;
    bool grid_fit = false;
    bool stroke_adjust = true;
    double page_scale = 1;  // device pixels per point
  };
  void SetThinLines(const ThinLines& thin) { m_thin = thin; }
  const ThinLines& GetThinLines() const { return m_thin; }
  // Strokes `path` in user space and fills the outline through `ctm`.
  void StrokePath(const PathData& path, const Common::Matrix2D& ctm, const StrokeStyle& style,
                  const DeviceColor& color);
  // Fills `path` only where its own stroke with `style` does not reach:
  // the fill of a path both filled and stroked whose stroke is see-through
  // (or blends), so that the stroke shows the backdrop, not the fill.
  void FillPathOutsideStroke(const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                             const DeviceColor& color, const StrokeStyle& style);

  // Pixels of an image: colour bytes in the surface's order (B, G, R for a
  // BGRA surface, C, M, Y, K for a CMYK one) then one alpha byte; a soft
  // mask has one byte per pixel.
  // Opaque pixels of `pixel_bytes` bytes that differ only in the bytes
  // `varies` marks (bit c for byte c), which all hold one value: `pixel`
  // with those bytes set (a gray in the surface's layout).
  struct GrayPixels {
    UChar pixel[8] = {};
    UInt32 pixel_bytes = 0;
    UInt32 varies = 0;
  };
  struct ImageView {
    // Set for a view of one byte per pixel standing for such pixels
    // (pixel_bytes is then 1).
    const GrayPixels* gray = nullptr;
    // Set for a view of one bit per pixel (the most significant bit of
    // each byte first): the one-byte pixels a 0 and a 1 stand for
    // (pixel_bytes is 1), or with `gray`, the value of its varying bytes.
    const UChar* bit_values = nullptr;
    const UChar* pixels = nullptr;
    UInt32 width = 0;
    UInt32 height = 0;
    UInt64 stride = 0;
    UInt32 pixel_bytes = 0;
    // The part of the image the pixels hold, in the unit square (v up, so
    // v1 is the top edge); the whole square unless only a window of the
    // image was decoded. Samples outside it repeat its edge.
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  };
  // Draws the unit square mapped by `ctm` (image space to device pixels),
  // the image's first row at its top. Each device pixel whose centre falls in
  // the square samples the image (bilinear when `smooth`, else the nearest
  // pixel), multiplies its alpha by `soft_mask`'s (sampled over the same
  // square; may be null) and by `opacity` (0..1), and blends it in. The work
  // is bounded by the clip.
  void DrawImage(const ImageView& image, const ImageView* soft_mask, const Common::Matrix2D& ctm,
                 bool smooth, double opacity = 1);
  // How an image is resampled and composited.
  struct ImageDrawParams {
    ImageFilter filter{};       // for the image's pixels
    ImageFilter mask_filter{};  // for the soft mask's, at its own size
    double opacity = 1;         // constant alpha, 0..1
  };
  // The same with a filter per view. Rotated and skewed images get
  // anti-aliased edges (when anti-aliasing is on); axis-aligned ones are
  // snapped to whole device pixels so that abutting images leave no seam.
  void DrawImage(const ImageView& image, const ImageView* soft_mask, const Common::Matrix2D& ctm,
                 const ImageDrawParams& params);

  // A stencil (one coverage byte per pixel, 255 paints) over the unit square
  // mapped by `ctm`, painting `paint` through its coverage: sampled with
  // `params.mask_filter`, edged like DrawImage, times `params.opacity`.
  void DrawStencil(const ImageView& stencil, const Common::Matrix2D& ctm, const ImageDrawParams& params,
                   PaintSource& paint);
  // The same with a per-pixel paint in place of one colour: the paint's
  // alpha multiplies the coverage.
  void FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule, PaintSource& paint);
  void StrokePath(const PathData& path, const Common::Matrix2D& ctm, const StrokeStyle& style,
                  PaintSource& paint);

  UInt32 Width() const { return m_width; }
  UInt32 Height() const { return m_height; }
  SurfaceKind Kind() const { return m_kind; }

  // Transparency: while a paint state is set (borrowed; null for none) every
  // paint goes through its constant alpha, blend mode and soft mask.
  void SetPaint(const PaintState* paint) { m_paint = paint; }
  const PaintState* GetPaint() const { return m_paint; }
  bool GetAntiAliasing() const { return m_anti_alias; }
  double GetGamma() const { return m_gamma; }
  kyv::PDF::Rect GetClip() const { return kyv::PDF::Rect(m_clip[0], m_clip[1], m_clip[2], m_clip[3]); }
  // The rectangle SetClip last gave (before the clip region's box cuts it).
  kyv::PDF::Rect GetBaseClip() const {
    return kyv::PDF::Rect(m_base_clip[0], m_base_clip[1], m_base_clip[2], m_base_clip[3]);
  }
  // The pixels, for writers of their own: the whole buffer counts as
  // painted from then on.
  UChar* GetBuffer() const {
    if (m_touched) m_touched->MarkAll();
    return m_buffer;
  }
  Int64 GetStride() const { return m_stride; }
  // Where paints go is recorded here (borrowed; null for nowhere).
  void SetTouchedRows(TouchedRows* touched) { m_touched = touched; }
  // Composites a transparency group's pixels (straight-alpha BGRA, or CMYK
  // on a CMYK surface), whose first pixel lies at device (x0, y0), with the
  // constant alpha, blend mode and soft mask of `paint`. With
  // `over_backdrop` the group was drawn over a copy of this surface's pixels
  // and is mixed back in proportion to the alpha (a non-isolated group
  // composited in Normal mode). On a CMYK surface, `group_alpha` (one byte
  // a pixel, `width` a row) gives the group's own alpha, if it has one.
  // In separations, `group_spots` are the group's own spot planes (made by
  // SpotPlanes::Window over the same box), blended into this surface's.
  void CompositeGroup(const UChar* group, UInt32 width, UInt32 height, Int64 stride, Int64 x0,
                      Int64 y0, const PaintState& paint, bool over_backdrop,
                      const UChar* group_alpha = nullptr, const SpotPlanes* group_spots = nullptr);

private:
  UChar* m_buffer;
  UInt32 m_width;
  UInt32 m_height;
  Int64 m_stride;
  SurfaceKind m_kind;
  bool m_anti_alias = true;
  bool m_glyph_fills = false;
  double m_gamma = 0;
  double m_clip[4];
  const PaintState* m_paint = nullptr;
  // The rectangle SetClip gave; m_clip is it cut to the clip region's box.
  double m_base_clip[4];
  std::shared_ptr<const ClipRegion> m_region;
  PathHinter* m_hinter = nullptr;
  SpotPlanes* m_spots = nullptr;
  UChar m_keep = 0;
  ThinLines m_thin;
  TouchedRows* m_touched = nullptr;
  // The drawing's extent (SetDrawingExtent).
  double m_extent[4];
  void UpdateClipBox();
  // The clip box the rasteriser cuts paths to: the clip, with the sides it
  // shares with the buffer moved out to the drawing's extent (nothing is
  // painted beyond the buffer).
  void CutBox(double box[4]) const;
  void Touch(Int64 x0, Int64 y0, Int64 x1, Int64 y1) const {
    if (m_touched) m_touched->MarkBox(x0, y0, x1, y1);
  }
};

// How many straight segments a cubic curve from (x0, y0) through (x1, y1) and
// (x2, y2) to (x3, y3) is flattened into, `scale` device pixels to a unit:
// from the length of its control polygon, 1 to 256.
int CurveSegmentCount(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                      double scale);

// Colour conversions between the device families, used where the page's
// colour and the buffer's layout differ and no colour management applies.
void ToRGB(const DeviceColor& color, double rgb[3]);
void ToCMYK(const DeviceColor& color, double cmyk[4]);
double ToGray(const DeviceColor& color);

// Times this thread's kept stroke memory (a stroker's vertex lists, a
// stroke path's vertex blocks) was let go after a stroke too large to keep
// it for, for tests.
unsigned long long StrokeMemoryLetGoForTesting();

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
