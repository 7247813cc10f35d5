#include "PDF/Render/TilingPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/SpotPlanes.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// std::floor without a call where the value is well within 64-bit integers
// (truncation then a step down for negative fractions is exact there).
inline double FloorOf(double v) {
  if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
  const double t = static_cast<double>(static_cast<Int64>(v));
  return t > v ? t - 1 : t;
}

// A drawn tile (or cell buffer): colour bytes in the surface's order and a
// straight alpha, read back through the inverse of its placement.
class TilePaint : public PaintSource {
public:
  TilePaint(Int32 w, Int32 h, const Common::Matrix2D& device_to_tile, bool wrap)
      : m_w(w), m_h(h), m_inv(device_to_tile), m_wrap(wrap) {
    m_pixels.assign(size_t(w) * size_t(h) * 5, 0);
  }

  UChar* Pixel(Int32 x, Int32 y) { return &m_pixels[(size_t(y) * size_t(m_w) + size_t(x)) * 5]; }
  const UChar* Pixel(Int32 x, Int32 y) const { return &m_pixels[(size_t(y) * size_t(m_w) + size_t(x)) * 5]; }
  Int32 Width() const { return m_w; }
  Int32 Height() const { return m_h; }

  void SetSpots(std::unique_ptr<SpotPlanes> spots) { m_spots = std::move(spots); }
  const SpotPlanes* Spots() const override { return m_spots.get(); }
  bool SpotPixel(Int32 x, Int32 y, UInt32& sx, UInt32& sy) const override {
    double u = x + 0.5, v = y + 0.5;
    m_inv.TransformPoint(u, v);
    if (m_wrap) {
      u -= std::floor(u / m_w) * m_w;
      v -= std::floor(v / m_h) * m_h;
    }
    if (!(u >= 0 && v >= 0 && u < m_w && v < m_h)) return false;
    sx = UInt32(std::min(static_cast<Int32>(u), m_w - 1));
    sy = UInt32(std::min(static_cast<Int32>(v), m_h - 1));
    return true;
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    double u = x + 0.5, v = y + 0.5;
    m_inv.TransformPoint(u, v);
    if (m_inv.b == 0) {
      RowSpan(u, v, len, colour, alpha);
      return;
    }
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      double pu = u + i * m_inv.a, pv = v + i * m_inv.b;
      if (m_wrap) {
        pu -= std::floor(pu / m_w) * m_w;
        pv -= std::floor(pv / m_h) * m_h;
      }
      if (!(pu >= 0 && pv >= 0 && pu < m_w && pv < m_h)) {
        alpha[i] = 0;
        continue;
      }
      const Int32 tx = std::min(static_cast<Int32>(pu), m_w - 1), ty = std::min(static_cast<Int32>(pv), m_h - 1);
      const UChar* p = Pixel(tx, ty);
      std::memcpy(colour, p, 4);
      alpha[i] = p[4];
    }
  }

  bool SpanInPlace(Int32 x, Int32 y, Int32 len, const UChar*& colour, const UChar*& alpha) override {
    if (m_inv.b != 0 || len <= 0) return false;
    double u = x + 0.5, v = y + 0.5;
    m_inv.TransformPoint(u, v);
    // Only columns Span has already seen are kept.
    Int32 ty;
    if (!(u == m_columns_u && len == m_columns_len) || !TileRow(v, ty)) return false;
    const UChar* kept = KeptRow(ty, len);
    if (!kept) return false;
    colour = kept;
    alpha = kept + size_t(len) * 4;
    return true;
  }

private:
  // The tile row of the point v (its row when the span stays on one tile
  // row); false when v falls outside the tile.
  bool TileRow(double v, Int32& ty) const {
    double pv = v + 0.0;
    if (m_wrap) pv -= std::floor(pv / m_h) * m_h;
    if (!(pv >= 0 && pv < m_h)) return false;
    ty = std::min(static_cast<Int32>(pv), m_h - 1);
    return true;
  }

  // Tile row `ty` under the columns held by Columns, `len` points: its
  // colours then its alphas, made now unless kept already; null when the
  // rows of that length would pass kMaxKeptRowBytes.
  const UChar* KeptRow(Int32 ty, Int32 len) {
    if (UInt64(m_h) * UInt64(len) * 5 > kMaxKeptRowBytes) return nullptr;
    const size_t n = size_t(len);
    if (m_kept_rows.size() != size_t(m_h) * n * 5) {
      // Colour bytes under alpha 0 are never read.
      m_kept_rows.assign(size_t(m_h) * n * 5, 0);
      m_kept_row_generation.assign(size_t(m_h), 0);
    }
    UChar* kept = &m_kept_rows[size_t(ty) * n * 5];
    if (m_kept_row_generation[size_t(ty)] != m_kept_generation) {
      ExpandRow(ty, m_columns.data(), len, kept, kept + n * 4);
      m_kept_row_generation[size_t(ty)] = m_kept_generation;
    }
    return kept;
  }

  void ExpandRow(Int32 ty, const Int32* columns, Int32 len, UChar* colour, UChar* alpha) const {
    const UChar* row = &m_pixels[size_t(ty) * size_t(m_w) * 5];
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      const Int32 c = columns[i];
      if (c < 0) {
        alpha[i] = 0;
        continue;
      }
      const UChar* p = row + size_t(c) * 5;
      std::memcpy(colour, p, 4);
      alpha[i] = p[4];
    }
  }

  // Span's work when the span stays on one tile row: the row is found once,
  // and the tile columns come from Columns. The same arithmetic as Span's,
  // so the same pixels. An upright fill asks for the same columns row after
  // row: from the second such span on, each tile row's pixels are kept
  // (KeptRow) and handed out in place (SpanInPlace) or copied.
  void RowSpan(double u, double v, Int32 len, UChar* colour, UChar* alpha) {
    Int32 ty;
    if (!TileRow(v, ty)) {
      std::fill(alpha, alpha + len, UChar(0));
      return;
    }
    const bool repeated = u == m_columns_u && len == m_columns_len;
    const Int32* columns = Columns(u, len);
    if (!repeated) {
      if (++m_kept_generation == 0) {
        std::fill(m_kept_row_generation.begin(), m_kept_row_generation.end(), 0u);
        m_kept_generation = 1;
      }
    } else if (len > 0) {
      if (const UChar* kept = KeptRow(ty, len)) {
        std::memcpy(colour, kept, size_t(len) * 4);
        std::memcpy(alpha, kept + size_t(len) * 4, size_t(len));
        return;
      }
    }
    ExpandRow(ty, columns, len, colour, alpha);
  }

  // The tile column of each point u + i × a of a row span, -1 where it
  // falls outside the tile: the wrap divides only near a tile edge. Kept
  // for the next span starting at the same u (an upright fill starts every
  // row there).
  const Int32* Columns(double u, Int32 len) {
    if (u == m_columns_u && len == m_columns_len) return m_columns.data();
    m_columns.resize(size_t(std::max(len, 0)));
    m_columns_u = u;
    m_columns_len = len;
    Int32* out = m_columns.data();
    const Int32 w = m_w;
    const double step = m_inv.a, wd = w;
    const bool wrap = m_wrap;
    // Within [lo, hi] the wrap's quotient is surely `q`: far enough from
    // its ends that the rounded division cannot fall on another integer.
    double q = 0, lo = 1, hi = 0;
    for (Int32 i = 0; i < len; ++i) {
      double pu = u + i * step;
      if (wrap) {
        if (!(pu >= lo && pu <= hi)) {
          q = FloorOf(pu / wd);
          const double margin = 1e-9 * (std::fabs(pu) + wd);
          lo = q * wd + margin;
          hi = (q + 1) * wd - margin;
        }
        pu -= q * wd;
      }
      out[i] = pu >= 0 && pu < wd ? std::min(static_cast<Int32>(pu), w - 1) : -1;
    }
    return out;
  }

  Int32 m_w, m_h;
  Common::Matrix2D m_inv;
  bool m_wrap;
  std::vector<UChar> m_pixels;
  std::unique_ptr<SpotPlanes> m_spots;
  std::vector<Int32> m_columns;
  double m_columns_u = 0;
  Int32 m_columns_len = -1;
  // Tile rows as RowSpan gave them for the columns above: colours, then
  // alphas, per tile row; a row is current when its generation is.
  static constexpr UInt64 kMaxKeptRowBytes = UInt64(4) << 20;
  std::vector<UChar> m_kept_rows;
  std::vector<UInt32> m_kept_row_generation;
  UInt32 m_kept_generation = 1;
};

struct Cell {
  Common::Matrix2D mtx;     // pattern space to buffer pixels
  kyv::PDF::Rect clip;      // buffer pixels
};

// Draws the cells into a buffer of the surface kind and copies the result,
// with its alpha, into the paint. A CMYK buffer has no alpha: the cells are
// drawn over no ink and over full ink, and the difference gives it.
void DrawCells(TilePaint& paint, Int32 w, Int32 h, SurfaceKind kind, bool anti_alias,
               const std::vector<Cell>& cells, const TileCellDrawer& draw, const SpotPlanes* page_spots,
               bool blends) {
  const size_t bytes = size_t(w) * size_t(h) * 4;
  const Int64 stride = Int64(w) * 4;
  std::vector<UChar> first(bytes, 0);
  // Separations: the cells' spot inks go to planes of the tile's own, kept
  // from the pass over no ink (the other pass needs planes as well, so that
  // it paints the same process colours).
  std::unique_ptr<SpotPlanes> spots, scratch_spots;
  if (page_spots && kind == SurfaceKind::kCMYK) {
    spots = page_spots->Blank(UInt32(w), UInt32(h));
    scratch_spots = page_spots->Blank(UInt32(w), UInt32(h));
  }
  auto run = [&](std::vector<UChar>& buffer, InkAlpha* ink_alpha) {
    Surface target(buffer.data(), UInt32(w), UInt32(h), stride, kind);
    target.SetAntiAliasing(anti_alias);
    target.SetSpotPlanes(&buffer == &first ? spots.get() : scratch_spots.get());
    for (const Cell& cell : cells) {
      // Whole-pixel cell edges: neighbouring cells then share each edge
      // pixel instead of both covering it in part, which would show a seam.
      target.SetClip(kyv::PDF::Rect(std::round(cell.clip.x1), std::round(cell.clip.y1), std::round(cell.clip.x2),
                                    std::round(cell.clip.y2)));
      draw(target, cell.mtx, ink_alpha);
    }
  };
  if (kind == SurfaceKind::kCMYK && blends && !page_spots) {
    // Blended over full ink, a cell would darken its own alpha away: drawn
    // once over nothing, it keeps its alpha as it paints, with straight inks.
    InkAlpha plane;
    plane.buffer = first.data();
    plane.stride = stride;
    plane.width = UInt32(w);
    plane.height = UInt32(h);
    plane.alpha.assign(size_t(w) * size_t(h), 0);
    run(first, &plane);
    for (Int32 y = 0; y < h; ++y)
      for (Int32 x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        UChar* d = paint.Pixel(x, y);
        d[4] = plane.alpha[i];
        if (d[4] != 0) std::copy(&first[i * 4], &first[i * 4] + 4, d);
      }
    return;
  }
  run(first, nullptr);
  paint.SetSpots(std::move(spots));
  if (kind == SurfaceKind::kBGRA) {
    for (Int32 y = 0; y < h; ++y)
      for (Int32 x = 0; x < w; ++x) {
        const UChar* s = &first[(size_t(y) * size_t(w) + size_t(x)) * 4];
        UChar* d = paint.Pixel(x, y);
        std::copy(s, s + 3, d);
        d[4] = s[3];
      }
    return;
  }
  std::vector<UChar> second(bytes, 255);
  run(second, nullptr);
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x) {
      const size_t k = (size_t(y) * size_t(w) + size_t(x)) * 4;
      int diff = 0;
      for (int c = 0; c < 4; ++c) diff = std::max(diff, second[k + c] - first[k + c]);
      const int a = 255 - std::clamp(diff, 0, 255);
      UChar* d = paint.Pixel(x, y);
      d[4] = static_cast<UChar>(a);
      if (a == 0) continue;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<UChar>(std::min(255, (first[k + c] * 255 + a / 2) / a));
    }
}

// How a tile covers one pattern axis: `cells` periods of the pattern in
// `size` tile pixels, drawn `drawn` pixels wide. Cells a pixel or more
// across are drawn at device resolution, enough of them for a tile a few
// pixels wide. Smaller cells would need a number of draws that grows with
// the square of the shrink, and a device pixel shows only their average:
// one period is drawn kAveragedPeriodPixels wide and averaged into one tile
// pixel, so the draws stay those of one period.
struct TileAxis {
  double cells;
  double size;
  double drawn;
  bool averaged;
};

constexpr double kAveragedPeriodPixels = 16;

TileAxis PlanAxis(double step) {
  if (step < 1) return {1, 1, kAveragedPeriodPixels, true};
  const double k = step < 4 ? std::ceil(4 / step) : 1;
  // Each period a whole number of pixels: with periods ending mid-pixel,
  // the pixel two cells share is covered in part by one of them only (each
  // cell's clip is whole pixels) and shows as a light seam every period.
  const double size = k * std::max(1.0, std::round(step));
  return {k, size, size, false};
}

// Averages `drawn` into `tile`, whose size divides it, block by block:
// coverage as the mean alpha, colours and spot tints as the alpha-weighted
// mean, so that half-covered pixels weigh half.
void AverageInto(const TilePaint& drawn, TilePaint& tile) {
  const Int32 bw = drawn.Width() / tile.Width(), bh = drawn.Height() / tile.Height();
  const UInt64 n = UInt64(bw) * UInt64(bh);
  const SpotPlanes* drawn_spots = drawn.Spots();
  std::unique_ptr<SpotPlanes> spots;
  if (drawn_spots) spots = drawn_spots->Blank(UInt32(tile.Width()), UInt32(tile.Height()));
  const size_t inks = spots ? spots->Count() : 0;
  std::vector<UInt64> sums(4 + inks);
  for (Int32 ty = 0; ty < tile.Height(); ++ty)
    for (Int32 tx = 0; tx < tile.Width(); ++tx) {
      std::fill(sums.begin(), sums.end(), UInt64(0));
      UInt64 alpha = 0;
      for (Int32 y = ty * bh; y < (ty + 1) * bh; ++y)
        for (Int32 x = tx * bw; x < (tx + 1) * bw; ++x) {
          const UChar* p = drawn.Pixel(x, y);
          const UInt64 a = p[4];
          alpha += a;
          for (int c = 0; c < 4; ++c) sums[size_t(c)] += a * p[c];
          for (size_t k = 0; k < inks; ++k) sums[4 + k] += a * drawn_spots->At(k, UInt32(x), UInt32(y));
        }
      UChar* d = tile.Pixel(tx, ty);
      d[4] = static_cast<UChar>((alpha + n / 2) / n);
      if (alpha == 0) continue;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<UChar>((sums[size_t(c)] + alpha / 2) / alpha);
      for (size_t k = 0; k < inks; ++k)
        spots->Plane(k)[size_t(ty) * size_t(tile.Width()) + size_t(tx)] =
            static_cast<UChar>((sums[4 + k] + alpha / 2) / alpha);
    }
  tile.SetSpots(std::move(spots));
}

void TakeCells(UInt64 count, UInt64& cells_left) {
  if (count >= kMaxPatternCells || count > cells_left)
    KYV_THROW("total_pattern_cells < kMaxPatternCells", "too many cells in pattern");
  cells_left -= count;
}

}  // namespace

std::unique_ptr<PaintSource> MakeTilingPaint(const PatternColor& pattern, const TilingSetup& setup,
                                             const TileCellDrawer& draw, UInt64& cells_left) {
  kyv::PDF::Rect box = pattern.GetBBox();
  box.Normalize();
  const double xstep = std::fabs(pattern.GetXStep()), ystep = std::fabs(pattern.GetYStep());
  const double bw = box.x2 - box.x1, bh = box.y2 - box.y1;
  if (!(bw > 0 && bh > 0 && xstep > 0 && ystep > 0) || !std::isfinite(bw * bh * xstep * ystep)) return nullptr;
  const Common::Matrix2D& m = setup.mtx;
  const double det = m.Determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return nullptr;
  kyv::PDF::Rect area = setup.area;
  area.Normalize();
  if (!(area.x2 > area.x1 && area.y2 > area.y1)) return nullptr;

  // Device pixels per pattern unit along each pattern axis.
  const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
  const double x_step = xstep * sx, y_step = ystep * sy;
  if (!(x_step >= 0.01 && y_step >= 0.01)) return nullptr;

  // Along each pattern axis the tile holds k cells, enough that it is a few
  // pixels wide, and a whole number of pixels per period so that the joins
  // fall on pixel edges: the residual scale is carried by the tile's
  // placement. Along an axis whose cells are under a pixel, one period is
  // drawn a few pixels wide and averaged into a single tile pixel (TileAxis).
  const TileAxis ax = PlanAxis(x_step), ay = PlanAxis(y_step);
  const double kx = ax.cells, ky = ay.cells, tw = ax.size, th = ay.size;
  const bool tiled = (ax.averaged || kx * x_step <= std::max<double>(setup.device_width, 64)) &&
                     (ay.averaged || ky * y_step <= std::max<double>(setup.device_height, 64)) &&
                     tw * th <= double(kMaxTilePixels) && ax.drawn * ay.drawn <= double(kMaxTilePixels);
  if (tiled) {
    const double tsx = tw / (kx * xstep), tsy = th / (ky * ystep);
    const Common::Matrix2D to_tile(tsx, 0, 0, tsy, 0, 0);
    // Device = mtx × to_tile⁻¹ × tile.
    const Common::Matrix2D tile_to_device = m * to_tile.Inverse();
    // Pattern space to the pixels drawn, which are the tile's own along an
    // axis that is not averaged.
    const double dw = ax.drawn, dh = ay.drawn;
    const double dsx = dw / (kx * xstep), dsy = dh / (ky * ystep);
    const Common::Matrix2D to_drawn(dsx, 0, 0, dsy, 0, 0);
    // Cells whose box reaches into one period [0, kx·xstep) × [0, ky·ystep).
    const double i0 = std::floor(-box.x2 / xstep), i1 = std::ceil((kx * xstep - box.x1) / xstep);
    const double j0 = std::floor(-box.y2 / ystep), j1 = std::ceil((ky * ystep - box.y1) / ystep);
    const double count = (i1 - i0 + 1) * (j1 - j0 + 1);
    if (!(count < double(kMaxPatternCells))) TakeCells(kMaxPatternCells, cells_left);
    std::vector<Cell> cells;
    for (double j = j0; j <= j1; ++j)
      for (double i = i0; i <= i1; ++i) {
        const double ox = i * xstep, oy = j * ystep;
        kyv::PDF::Rect clip((box.x1 + ox) * dsx, (box.y1 + oy) * dsy, (box.x2 + ox) * dsx, (box.y2 + oy) * dsy);
        if (clip.x2 <= 0 || clip.y2 <= 0 || clip.x1 >= dw || clip.y1 >= dh) continue;
        Common::Matrix2D cell_mtx = to_drawn;
        cell_mtx.Translate(ox, oy);
        cells.push_back({cell_mtx, clip});
      }
    TakeCells(cells.size(), cells_left);
    auto paint = std::make_unique<TilePaint>(static_cast<Int32>(tw), static_cast<Int32>(th),
                                             tile_to_device.Inverse(), true);
    // The cells drawn are a pixel or more across either way (an averaged
    // period is drawn large): anti-aliased as the page is.
    if (!ax.averaged && !ay.averaged) {
      DrawCells(*paint, static_cast<Int32>(tw), static_cast<Int32>(th), setup.kind, setup.anti_alias, cells, draw,
                setup.spots, setup.blends);
      return paint;
    }
    TilePaint drawn(static_cast<Int32>(dw), static_cast<Int32>(dh), Common::Matrix2D(), true);
    DrawCells(drawn, static_cast<Int32>(dw), static_cast<Int32>(dh), setup.kind, setup.anti_alias, cells, draw,
              setup.spots, setup.blends);
    AverageInto(drawn, *paint);
    return paint;
  }

  // Cell by cell over the painted area.
  const double ax0 = std::floor(area.x1), ay0 = std::floor(area.y1);
  const double aw = std::ceil(area.x2) - ax0, ah = std::ceil(area.y2) - ay0;
  if (!(aw >= 1 && ah >= 1)) return nullptr;
  if (aw * ah > double(kMaxTilePixels) * 4)
    KYV_THROW("area <= kMaxTilePixels", "pattern area too large");
  const Common::Matrix2D inv = m.Inverse();
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  const double cx[4] = {area.x1, area.x2, area.x2, area.x1}, cy[4] = {area.y1, area.y1, area.y2, area.y2};
  for (int k = 0; k < 4; ++k) {
    double px = cx[k], py = cy[k];
    inv.TransformPoint(px, py);
    lx = std::min(lx, px);
    hx = std::max(hx, px);
    ly = std::min(ly, py);
    hy = std::max(hy, py);
  }
  const double i0 = std::floor((lx - box.x2) / xstep), i1 = std::ceil((hx - box.x1) / xstep);
  const double j0 = std::floor((ly - box.y2) / ystep), j1 = std::ceil((hy - box.y1) / ystep);
  const double count = (i1 - i0 + 1) * (j1 - j0 + 1);
  if (!(count < double(kMaxPatternCells))) TakeCells(kMaxPatternCells, cells_left);
  const Common::Matrix2D to_buffer = Common::Matrix2D(1, 0, 0, 1, -ax0, -ay0) * m;
  std::vector<Cell> cells;
  for (double j = j0; j <= j1; ++j)
    for (double i = i0; i <= i1; ++i) {
      Common::Matrix2D cell_mtx = to_buffer;
      cell_mtx.Translate(i * xstep, j * ystep);
      double bx[4] = {box.x1, box.x2, box.x2, box.x1}, by[4] = {box.y1, box.y1, box.y2, box.y2};
      double clx = 1e300, cly = 1e300, chx = -1e300, chy = -1e300;
      for (int k = 0; k < 4; ++k) {
        cell_mtx.TransformPoint(bx[k], by[k]);
        clx = std::min(clx, bx[k]);
        chx = std::max(chx, bx[k]);
        cly = std::min(cly, by[k]);
        chy = std::max(chy, by[k]);
      }
      if (chx <= 0 || chy <= 0 || clx >= aw || cly >= ah) continue;
      cells.push_back({cell_mtx, kyv::PDF::Rect(clx, cly, chx, chy)});
    }
  TakeCells(cells.size(), cells_left);
  auto paint = std::make_unique<TilePaint>(static_cast<Int32>(aw), static_cast<Int32>(ah),
                                           Common::Matrix2D(1, 0, 0, 1, -ax0, -ay0), false);
  DrawCells(*paint, static_cast<Int32>(aw), static_cast<Int32>(ah), setup.kind, setup.anti_alias, cells, draw,
            setup.spots, setup.blends);
  return paint;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
