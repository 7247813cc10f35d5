#include "PDF/Render/Rasterizer.h"

#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_trans_affine.h>
#include <agg_gamma_functions.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "PDF/Page.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Blend.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace Render {

void PathData::MoveTo(double x, double y) {
  m_ops.push_back(kMoveTo);
  m_points.insert(m_points.end(), {x, y});
}
void PathData::LineTo(double x, double y) {
  m_ops.push_back(kLineTo);
  m_points.insert(m_points.end(), {x, y});
}
void PathData::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  m_ops.push_back(kCurveTo);
  m_points.insert(m_points.end(), {x1, y1, x2, y2, x3, y3});
}
void PathData::Close() { m_ops.push_back(kClose); }
void PathData::Rect(double x, double y, double w, double h) {
  MoveTo(x, y);
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  Close();
}

namespace {

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline UChar ToByte(double v) { return static_cast<UChar>(std::lround(Clamp01(v) * 255.0)); }

// Device coordinates beyond this are clamped: AGG keeps cell coordinates in
// 24.8 fixed point, and a hostile CTM must not overflow them.
constexpr double kCoordLimit = 4.0e6;
inline double Limit(double v) {
  if (!(v == v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

using Rasterizer = agg::rasterizer_scanline_aa<>;

// Segments for a curve whose control polygon is `len` device pixels long;
// the count is worked out in doubles, as a huge or NaN length must not
// reach an int.
inline int CurveSegments(double len) {
  const double n = std::sqrt(len) * 1.5 + 1;
  if (!(n >= 1)) return 1;
  return n < 256 ? static_cast<int>(n) : 256;
}

void AddCurve(Rasterizer& ras, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3) {
  // Enough segments that each is under about half a pixel of deviation.
  const double len = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) +
                     std::hypot(x3 - x2, y3 - y2);
  const int n = CurveSegments(len);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    ras.line_to_d(Limit(a * x0 + b * x1 + c * x2 + d * x3), Limit(a * y0 + b * y1 + c * y2 + d * y3));
  }
}

// Blends `cover` (0..255) of the colour bytes into a pixel.
inline void BlendBGRA(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
    p[3] = 255;
    return;
  }
  const unsigned da = p[3];
  if (da == 255) {
    for (int i = 0; i < 3; ++i) p[i] = static_cast<UChar>(p[i] + ((colour[i] - p[i]) * static_cast<int>(cover) + 127) / 255);
    return;
  }
  // Straight alpha over a partly transparent pixel.
  const unsigned out_a = cover + da * (255 - cover) / 255;
  if (out_a == 0) return;
  for (int i = 0; i < 3; ++i)
    p[i] = static_cast<UChar>((colour[i] * cover + p[i] * da * (255 - cover) / 255 + out_a / 2) / out_a);
  p[3] = static_cast<UChar>(out_a);
}

inline void BlendCMYK(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    std::copy(colour, colour + 4, p);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UChar>(p[i] + ((colour[i] - p[i]) * static_cast<int>(cover) + 127) / 255);
}

// Samples channel bytes at image coordinates (x, y) in pixels, pixel
// centres at half-integers; out of range coordinates repeat the edge.
void SampleNearest(const Surface::ImageView& im, double x, double y, UChar* out) {
  const Int64 ix = std::clamp<Int64>(static_cast<Int64>(std::floor(x)), 0, Int64(im.width) - 1);
  const Int64 iy = std::clamp<Int64>(static_cast<Int64>(std::floor(y)), 0, Int64(im.height) - 1);
  const UChar* p = im.pixels + UInt64(iy) * im.stride + UInt64(ix) * im.pixel_bytes;
  std::copy(p, p + im.pixel_bytes, out);
}

void SampleBilinear(const Surface::ImageView& im, double x, double y, UChar* out) {
  x -= 0.5;
  y -= 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const double tx = x - fx, ty = y - fy;
  const Int64 x0 = std::clamp<Int64>(static_cast<Int64>(fx), 0, Int64(im.width) - 1);
  const Int64 y0 = std::clamp<Int64>(static_cast<Int64>(fy), 0, Int64(im.height) - 1);
  const Int64 x1 = std::min<Int64>(std::max<Int64>(static_cast<Int64>(fx) + 1, 0), Int64(im.width) - 1);
  const Int64 y1 = std::min<Int64>(std::max<Int64>(static_cast<Int64>(fy) + 1, 0), Int64(im.height) - 1);
  const UChar* r0 = im.pixels + UInt64(y0) * im.stride;
  const UChar* r1 = im.pixels + UInt64(y1) * im.stride;
  const UChar* p00 = r0 + UInt64(x0) * im.pixel_bytes;
  const UChar* p01 = r0 + UInt64(x1) * im.pixel_bytes;
  const UChar* p10 = r1 + UInt64(x0) * im.pixel_bytes;
  const UChar* p11 = r1 + UInt64(x1) * im.pixel_bytes;
  for (UInt32 i = 0; i < im.pixel_bytes; ++i) {
    const double top = p00[i] + (p01[i] - p00[i]) * tx;
    const double bottom = p10[i] + (p11[i] - p10[i]) * tx;
    out[i] = static_cast<UChar>(std::clamp(top + (bottom - top) * ty + 0.5, 0.0, 255.0));
  }
}

std::mutex gl_drawer_lock;
PageContentDrawer& DrawerSlot() {
  static PageContentDrawer drawer;
  return drawer;
}

}  // namespace

void ToRGB(const DeviceColor& color, double rgb[3]) {
  switch (color.space) {
    case DeviceColor::kGray:
      rgb[0] = rgb[1] = rgb[2] = Clamp01(color.c[0]);
      break;
    case DeviceColor::kRGB:
      for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(color.c[i]);
      break;
    case DeviceColor::kCMYK: {
      const double k = Clamp01(color.c[3]);
      for (int i = 0; i < 3; ++i) rgb[i] = (1 - Clamp01(color.c[i])) * (1 - k);
      break;
    }
  }
}

void ToCMYK(const DeviceColor& color, double cmyk[4]) {
  switch (color.space) {
    case DeviceColor::kCMYK:
      for (int i = 0; i < 4; ++i) cmyk[i] = Clamp01(color.c[i]);
      return;
    case DeviceColor::kGray:
      cmyk[0] = cmyk[1] = cmyk[2] = 0;
      cmyk[3] = 1 - Clamp01(color.c[0]);
      return;
    case DeviceColor::kRGB: {
      const double c = 1 - Clamp01(color.c[0]), m = 1 - Clamp01(color.c[1]), y = 1 - Clamp01(color.c[2]);
      const double k = std::min(c, std::min(m, y));
      cmyk[0] = c - k;
      cmyk[1] = m - k;
      cmyk[2] = y - k;
      cmyk[3] = k;
      return;
    }
  }
}

double ToGray(const DeviceColor& color) {
  double rgb[3];
  ToRGB(color, rgb);
  return 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
}

Surface::Surface(UChar* buffer, UInt32 width, UInt32 height, Int64 stride, SurfaceKind kind)
    : m_buffer(buffer), m_width(width), m_height(height), m_stride(stride), m_kind(kind) {
  m_clip[0] = 0;
  m_clip[1] = 0;
  m_clip[2] = width;
  m_clip[3] = height;
}

void Surface::SetClip(const kyv::PDF::Rect& device_clip) {
  Rect r = device_clip;
  r.Normalize();
  m_clip[0] = std::max(0.0, r.x1);
  m_clip[1] = std::max(0.0, r.y1);
  m_clip[2] = std::min(static_cast<double>(m_width), r.x2);
  m_clip[3] = std::min(static_cast<double>(m_height), r.y2);
}

namespace {

void SetUp(Rasterizer& ras, const double clip[4], FillRule rule, bool anti_alias, double gamma) {
  ras.clip_box(clip[0], clip[1], clip[2], clip[3]);
  ras.filling_rule(rule == FillRule::kEvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  if (!anti_alias)
    ras.gamma(agg::gamma_threshold(0.5));
  else if (gamma > 0 && gamma != 1)
    ras.gamma(agg::gamma_power(gamma));
}

// Adds the path in device space; curves are flattened there.
void AddDevicePath(Rasterizer& ras, const PathData& path, const Common::Matrix2D& ctm) {
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& pts = path.Points();
  size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  auto xf = [&ctm](double x, double y, double& ox, double& oy) {
    ox = ctm.a * x + ctm.c * y + ctm.h;
    oy = ctm.b * x + ctm.d * y + ctm.v;
  };
  for (UChar op : ops) {
    switch (op) {
      case PathData::kMoveTo:
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        sx = cx;
        sy = cy;
        ras.move_to_d(Limit(cx), Limit(cy));
        break;
      case PathData::kLineTo:
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        ras.line_to_d(Limit(cx), Limit(cy));
        break;
      case PathData::kCurveTo: {
        double x1, y1, x2, y2, x3, y3;
        xf(pts[k], pts[k + 1], x1, y1);
        xf(pts[k + 2], pts[k + 3], x2, y2);
        xf(pts[k + 4], pts[k + 5], x3, y3);
        k += 6;
        AddCurve(ras, cx, cy, x1, y1, x2, y2, x3, y3);
        cx = x3;
        cy = y3;
        break;
      }
      case PathData::kClose:
        ras.close_polygon();
        cx = sx;
        cy = sy;
        break;
    }
  }

}

// Blends the rasterised coverage of `color` into the buffer.
void PaintCoverage(Rasterizer& ras, UChar* buffer, UInt32 width, UInt32 height, Int64 stride,
                   SurfaceKind kind, const DeviceColor& color, const PaintState* paint) {
  UChar colour[4];
  if (kind == SurfaceKind::kCMYK) {
    double cmyk[4];
    ToCMYK(color, cmyk);
    for (int i = 0; i < 4; ++i) colour[i] = ToByte(cmyk[i]);
  } else {
    double rgb[3];
    ToRGB(color, rgb);
    colour[0] = ToByte(rgb[2]);
    colour[1] = ToByte(rgb[1]);
    colour[2] = ToByte(rgb[0]);
    colour[3] = 255;
  }

  if (!ras.rewind_scanlines()) return;
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  const bool cmyk = kind == SurfaceKind::kCMYK;
  while (ras.sweep_scanline(sl)) {
    const int y = sl.y();
    if (y < 0 || static_cast<UInt32>(y) >= height) continue;
    UChar* row = buffer + static_cast<Int64>(y) * stride;
    unsigned spans = sl.num_spans();
    for (auto span = sl.begin(); spans; --spans, ++span) {
      int x = span->x;
      int len = span->len;
      const agg::int8u* covers = span->covers;
      if (x < 0) {
        covers -= x;
        len += x;
        x = 0;
      }
      if (x + len > static_cast<int>(width)) len = static_cast<int>(width) - x;
      UChar* p = row + static_cast<Int64>(x) * 4;
      if (paint && paint->Active()) {
        paint->BlendSpan(p, x, y, len, covers, colour, cmyk);
        continue;
      }
      if (cmyk) {
        for (int i = 0; i < len; ++i, p += 4) BlendCMYK(p, colour, covers[i]);
      } else {
        for (int i = 0; i < len; ++i, p += 4) BlendBGRA(p, colour, covers[i]);
      }
    }
  }}

// The path in user space as AGG vertices, curves flattened finely enough for
// `scale` device pixels per user unit.
void BuildStorage(const PathData& path, double scale, agg::path_storage& out) {
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& pts = path.Points();
  size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  for (UChar op : ops) {
    switch (op) {
      case PathData::kMoveTo:
        cx = sx = pts[k];
        cy = sy = pts[k + 1];
        k += 2;
        out.move_to(cx, cy);
        break;
      case PathData::kLineTo:
        cx = pts[k];
        cy = pts[k + 1];
        k += 2;
        out.line_to(cx, cy);
        break;
      case PathData::kCurveTo: {
        const double x1 = pts[k], y1 = pts[k + 1], x2 = pts[k + 2], y2 = pts[k + 3];
        const double x3 = pts[k + 4], y3 = pts[k + 5];
        k += 6;
        const double len = (std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - x1, y2 - y1) +
                            std::hypot(x3 - x2, y3 - y2)) * scale;
        const int n = CurveSegments(len);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          out.line_to(a * cx + b * x1 + c * x2 + d * x3, a * cy + b * y1 + c * y2 + d * y3);
        }
        cx = x3;
        cy = y3;
        break;
      }
      case PathData::kClose:
        out.close_polygon();
        cx = sx;
        cy = sy;
        break;
    }
  }
}

}  // namespace

namespace {

template <class Source>
void StrokeInto(Rasterizer& ras, Source& source, const Common::Matrix2D& ctm,
                const Surface::StrokeStyle& style, double scale) {
  agg::conv_stroke<Source> stroke(source);
  // A width that shows thinner than a pixel is drawn one pixel wide.
  double width = std::fabs(style.width);
  if (!(width * scale >= 1)) width = 1 / scale;
  stroke.width(width);
  stroke.line_cap(style.cap == 1 ? agg::round_cap : style.cap == 2 ? agg::square_cap : agg::butt_cap);
  stroke.line_join(style.join == 1   ? agg::round_join
                   : style.join == 2 ? agg::bevel_join
                                     : agg::miter_join_revert);
  stroke.miter_limit(style.miter_limit >= 1 ? style.miter_limit : 1);
  stroke.approximation_scale(scale);
  agg::trans_affine mtx(ctm.a, ctm.b, ctm.c, ctm.d, ctm.h, ctm.v);
  agg::conv_transform<agg::conv_stroke<Source>> device(stroke, mtx);
  double x, y;
  unsigned cmd;
  device.rewind(0);
  while (!agg::is_stop(cmd = device.vertex(&x, &y))) {
    if (agg::is_move_to(cmd))
      ras.move_to_d(Limit(x), Limit(y));
    else if (agg::is_vertex(cmd))
      ras.line_to_d(Limit(x), Limit(y));
    else if (agg::is_close(cmd))
      ras.close_polygon();
  }
}

}  // namespace

void Surface::FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                       const DeviceColor& color) {
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  Rasterizer ras;
  SetUp(ras, m_clip, rule, m_anti_alias, m_gamma);
  AddDevicePath(ras, path, ctm);
  PaintCoverage(ras, m_buffer, m_width, m_height, m_stride, m_kind, color, m_paint);
}

void Surface::DrawImage(const ImageView& image, const ImageView* soft_mask, const Common::Matrix2D& ctm,
                        bool smooth, double opacity) {
  const unsigned constant_alpha =
      std::isfinite(opacity) ? static_cast<unsigned>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)) : 255;
  if (constant_alpha == 0) return;
  const UInt32 pb = image.pixel_bytes;
  if (!image.pixels || image.width == 0 || image.height == 0 || pb < 2 || pb > 5) return;
  if (m_kind == SurfaceKind::kBGRA ? pb != 4 : pb != 5) return;
  if (soft_mask && (!soft_mask->pixels || soft_mask->width == 0 || soft_mask->height == 0 ||
                    soft_mask->pixel_bytes != 1))
    soft_mask = nullptr;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  const double det = ctm.Determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  // The device bounding box of the square, within the clip.
  double xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
  double x_lo = 1e300, x_hi = -1e300, y_lo = 1e300, y_hi = -1e300;
  for (int i = 0; i < 4; ++i) {
    ctm.TransformPoint(xs[i], ys[i]);
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
    x_lo = std::min(x_lo, xs[i]);
    x_hi = std::max(x_hi, xs[i]);
    y_lo = std::min(y_lo, ys[i]);
    y_hi = std::max(y_hi, ys[i]);
  }
  x_lo = std::max(x_lo, m_clip[0]);
  y_lo = std::max(y_lo, m_clip[1]);
  x_hi = std::min(x_hi, m_clip[2]);
  y_hi = std::min(y_hi, m_clip[3]);
  if (x_hi <= x_lo || y_hi <= y_lo) return;
  const Int64 px0 = static_cast<Int64>(std::floor(x_lo)), px1 = static_cast<Int64>(std::ceil(x_hi));
  const Int64 py0 = static_cast<Int64>(std::floor(y_lo)), py1 = static_cast<Int64>(std::ceil(y_hi));
  const Common::Matrix2D inv = ctm.Inverse();
  const double w = image.width, h = image.height;
  UChar px[5];
  UChar mask_px[1];
  for (Int64 py = py0; py < py1; ++py) {
    UChar* row = m_buffer + py * m_stride;
    for (Int64 x = px0; x < px1; ++x) {
      double u = x + 0.5, v = py + 0.5;
      inv.TransformPoint(u, v);
      if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
      // Image rows run from the top of the square down.
      const double ix = u * w, iy = (1 - v) * h;
      if (smooth)
        SampleBilinear(image, ix, iy, px);
      else
        SampleNearest(image, ix, iy, px);
      unsigned alpha = px[pb - 1];
      if (soft_mask) {
        const double mx = u * soft_mask->width, my = (1 - v) * soft_mask->height;
        if (smooth)
          SampleBilinear(*soft_mask, mx, my, mask_px);
        else
          SampleNearest(*soft_mask, mx, my, mask_px);
        alpha = (alpha * mask_px[0] + 127) / 255;
      }
      if (constant_alpha < 255) alpha = (alpha * constant_alpha + 127) / 255;
      if (alpha == 0) continue;
      UChar* p = row + x * 4;
      if (m_paint && m_paint->Active()) {
        m_paint->BlendImagePixel(p, x, py, px, alpha, m_kind == SurfaceKind::kCMYK);
        continue;
      }
      if (m_kind == SurfaceKind::kCMYK)
        BlendCMYK(p, px, alpha);
      else
        BlendBGRA(p, px, alpha);
    }
  }
}

void Surface::StrokePath(const PathData& path, const Common::Matrix2D& ctm,
                         const StrokeStyle& style, const DeviceColor& color) {
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
  if (!(scale > 0) || !std::isfinite(scale)) return;
  agg::path_storage storage;
  BuildStorage(path, scale, storage);
  // A dash array with no length, or with a negative entry, draws solid.
  double dash_total = 0;
  bool dash_valid = !style.dashes.empty();
  for (double d : style.dashes) {
    if (!(d >= 0) || !std::isfinite(d)) dash_valid = false;
    dash_total += d;
  }
  // Dashes shorter than half a pixel on average would only make noise
  // and take without bound.
  if (dash_valid && !(dash_total * scale >= 0.5 * static_cast<double>(style.dashes.size())))
    dash_valid = false;
  Rasterizer ras;
  SetUp(ras, m_clip, FillRule::kNonZero, m_anti_alias, m_gamma);
  if (dash_valid) {
    agg::conv_dash<agg::path_storage> dashed(storage);
    const size_t n = style.dashes.size();
    // An odd count repeats once, so that on and off alternate.
    for (size_t i = 0; i < (n % 2 ? 2 * n : n); i += 2)
      dashed.add_dash(style.dashes[i % n], style.dashes[(i + 1) % n]);
    double phase = std::fmod(style.dash_phase, dash_total * (n % 2 ? 2 : 1));
    if (phase < 0) phase += dash_total * (n % 2 ? 2 : 1);
    dashed.dash_start(phase);
    StrokeInto(ras, dashed, ctm, style, scale);
  } else {
    StrokeInto(ras, storage, ctm, style, scale);
  }
  PaintCoverage(ras, m_buffer, m_width, m_height, m_stride, m_kind, color, m_paint);
}

namespace {

// Blends the rasterised coverage of a per-pixel paint into the buffer: the
// paint's alpha times the coverage.
void PaintCoverageSource(Rasterizer& ras, UChar* buffer, UInt32 width, UInt32 height, Int64 stride,
                         SurfaceKind kind, PaintSource& paint, const PaintState* state) {
  if (!ras.rewind_scanlines()) return;
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  const bool cmyk = kind == SurfaceKind::kCMYK;
  std::vector<UChar> colour, alpha;
  while (ras.sweep_scanline(sl)) {
    const int y = sl.y();
    if (y < 0 || static_cast<UInt32>(y) >= height) continue;
    UChar* row = buffer + static_cast<Int64>(y) * stride;
    unsigned spans = sl.num_spans();
    for (auto span = sl.begin(); spans; --spans, ++span) {
      int x = span->x;
      int len = span->len;
      const agg::int8u* covers = span->covers;
      if (x < 0) {
        covers -= x;
        len += x;
        x = 0;
      }
      if (x + len > static_cast<int>(width)) len = static_cast<int>(width) - x;
      if (len <= 0) continue;
      if (colour.size() < size_t(len) * 4) {
        colour.resize(size_t(len) * 4);
        alpha.resize(size_t(len));
      }
      paint.Span(x, y, len, colour.data(), alpha.data());
      UChar* p = row + static_cast<Int64>(x) * 4;
      for (int i = 0; i < len; ++i, p += 4) {
        const unsigned a = (unsigned(covers[i]) * alpha[size_t(i)] + 127) / 255;
        if (a == 0) continue;
        if (state && state->Active()) {
          // Opacity, blend mode and soft mask, one pixel at a time.
          const UChar cover = static_cast<UChar>(a);
          state->BlendSpan(p, x + i, y, 1, &cover, &colour[size_t(i) * 4], cmyk);
          continue;
        }
        if (cmyk)
          BlendCMYK(p, &colour[size_t(i) * 4], a);
        else
          BlendBGRA(p, &colour[size_t(i) * 4], a);
      }
    }
  }
}

// The stroke outline of `path` into `ras`, as StrokePath makes it.
void StrokeOutline(Rasterizer& ras, const PathData& path, const Common::Matrix2D& ctm,
                   const Surface::StrokeStyle& style, double scale) {
  agg::path_storage storage;
  BuildStorage(path, scale, storage);
  double dash_total = 0;
  bool dash_valid = !style.dashes.empty();
  for (double d : style.dashes) {
    if (!(d >= 0) || !std::isfinite(d)) dash_valid = false;
    dash_total += d;
  }
  if (dash_valid && !(dash_total * scale >= 0.5 * static_cast<double>(style.dashes.size())))
    dash_valid = false;
  if (dash_valid) {
    agg::conv_dash<agg::path_storage> dashed(storage);
    const size_t n = style.dashes.size();
    for (size_t i = 0; i < (n % 2 ? 2 * n : n); i += 2)
      dashed.add_dash(style.dashes[i % n], style.dashes[(i + 1) % n]);
    double phase = std::fmod(style.dash_phase, dash_total * (n % 2 ? 2 : 1));
    if (phase < 0) phase += dash_total * (n % 2 ? 2 : 1);
    dashed.dash_start(phase);
    StrokeInto(ras, dashed, ctm, style, scale);
  } else {
    StrokeInto(ras, storage, ctm, style, scale);
  }
}

}  // namespace

void Surface::FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule, PaintSource& paint) {
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  Rasterizer ras;
  SetUp(ras, m_clip, rule, m_anti_alias, m_gamma);
  AddDevicePath(ras, path, ctm);
  PaintCoverageSource(ras, m_buffer, m_width, m_height, m_stride, m_kind, paint, m_paint);
}

void Surface::StrokePath(const PathData& path, const Common::Matrix2D& ctm, const StrokeStyle& style,
                         PaintSource& paint) {
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
  if (!(scale > 0) || !std::isfinite(scale)) return;
  Rasterizer ras;
  SetUp(ras, m_clip, FillRule::kNonZero, m_anti_alias, m_gamma);
  StrokeOutline(ras, path, ctm, style, scale);
  PaintCoverageSource(ras, m_buffer, m_width, m_height, m_stride, m_kind, paint, m_paint);
}

namespace {

// A PDF/X document names its conformance in the Info dictionary.
bool IsPdfX(const Page& page) {
  try {
    SDF::Obj* obj = page.GetSDFObj();
    SDF::SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
    SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
    SDF::Obj* info = trailer ? trailer->FindObj("Info") : nullptr;
    if (!info || !info->IsDict()) return false;
    for (const char* key : {"GTS_PDFXConformance", "GTS_PDFXVersion"}) {
      SDF::Obj* value = info->FindObj(key);
      if (value && value->IsString() && value->Size() > 0) return true;
    }
  } catch (const Common::Exception&) {
  }
  return false;
}

}  // namespace

bool RastBegin(const Page& page, Int32 page_box, const kyv::PDF::Rect* clip, Int32 overprint_mode,
               bool demultiply, PageSetup& setup) {
  Rect area = page.GetBox(page_box);
  area.Normalize();
  if (clip) {
    Rect c = *clip;
    c.Normalize();
    const Rect cut(std::max(area.x1, c.x1), std::max(area.y1, c.y1), std::min(area.x2, c.x2),
                   std::min(area.y2, c.y2));
    if (cut.x1 >= cut.x2 || cut.y1 >= cut.y2) return false;
    area = cut;
  }
  setup.page_area = area;
  setup.overprint = overprint_mode == 1 || (overprint_mode == 2 && IsPdfX(page));
  setup.mode = (setup.overprint || demultiply) ? 2 : 0;
  return true;
}

void SetPageContentDrawer(PageContentDrawer drawer) {
  std::lock_guard<std::mutex> hold(gl_drawer_lock);
  DrawerSlot() = std::move(drawer);
}

const PageContentDrawer& GetPageContentDrawer() {
  std::lock_guard<std::mutex> hold(gl_drawer_lock);
  return DrawerSlot();
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
