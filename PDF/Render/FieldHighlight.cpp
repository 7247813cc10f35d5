/*
 * Paints form-field decorations directly into a bitmap of four bytes per pixel. The highlight
 * takes the rectangle's corners to device space and multiplies the colour into the pixels with its
 * own scanline loop, then may add a small black triangle near the x2 side. The border builds an
 * outline in user units, converts it to a device path and has a Surface stroke it inside the clip.
 * Both do nothing for a target without data or size.
 */
#include "PDF/Render/FieldHighlight.h"

#include <agg_basics.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>

#include "PDF/Render/BoundedRasterizer.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Rasterizer.h"
#include "Common/WideScanline.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Infinities and NaN become 0, not the nearest end of the range.
inline UChar Byte(double v) { return static_cast<UChar>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255)); }

// Fills the device polygon `pts` (x, y pairs) in the Multiply blend mode:
// each channel is multiplied by the colour's, weighted by alpha and coverage.
void MultiplyPolygon(const FieldTarget& t, const double* pts, int count, const FieldColor& colour) {
  ScanlineRasterizer ras;
  ras.clip_box(0, 0, t.width, t.height);
  for (int i = 0; i < count; ++i) {
    // Keeps far-off points in a range that fits 32-bit fixed point: 1e6 with 8 fraction bits is
    // 256 million.
    const double x = std::clamp(pts[2 * i], -1e6, 1e6), y = std::clamp(pts[2 * i + 1], -1e6, 1e6);
    if (i == 0)
      ras.move_to_d(x, y);
    else
      ras.line_to_d(x, y);
  }
  ras.close_polygon();
  if (!ras.rewind_scanlines()) return;
  const UChar src[3] = {Byte(colour.b), Byte(colour.g), Byte(colour.r)};
  const unsigned alpha = Byte(colour.a);
  Common::WithScanline(ras, [&](auto& sl) {
    while (ras.sweep_scanline(sl)) {
      const int y = sl.y();
      if (y < 0 || y >= t.height) continue;
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span) {
        for (int i = 0; i < span->len; ++i) {
          const int x = span->x + i;
          if (x < 0 || x >= t.width) continue;
          // Coverage and alpha combine into one weight, rounded to nearest: alpha 128 at coverage
          // 127 gives 64.
          const unsigned a = (alpha * span->covers[i] + 127) / 255;
          if (a == 0) continue;
          UChar* p = t.data + Int64(y) * t.stride + Int64(x) * 4;
          for (int c = 0; c < 3; ++c) {
            // A channel of 200 under a colour byte of 100 has the product 78; at weight 128 it
            // becomes (200 * 127 + 78 * 128 + 127) / 255 = 139.
            const unsigned product = (p[c] * src[c] + 127) / 255;
            p[c] = static_cast<UChar>((p[c] * (255 - a) + product * a + 127) / 255);
          }
          // Alpha is only ever raised, so an opaque pixel stays opaque.
          if (p[3] < a) p[3] = static_cast<UChar>(a);
        }
      }
    }
  });
}

// One colour with its alpha as a paint.
class ConstantPaint : public PaintSource {
public:
  // The opacity goes out through the separate alpha array; the fourth colour byte stays 255.
  explicit ConstantPaint(const FieldColor& c) : m_alpha(Byte(c.a)) {
    m_colour[0] = Byte(c.b);
    m_colour[1] = Byte(c.g);
    m_colour[2] = Byte(c.r);
    m_colour[3] = 255;
  }
  void Span(Int32, Int32, Int32 len, UChar* colour, UChar* alpha) override {
    for (Int32 i = 0; i < len; ++i) {
      std::copy(m_colour, m_colour + 4, colour + 4 * i);
      alpha[i] = m_alpha;
    }
  }

private:
  UChar m_colour[4];
  UChar m_alpha;
};

}  // namespace

void DrawFieldHighlight(const Rect& rect, const FieldTarget& target, const Common::Matrix2D& device_mtx,
                        const FieldColor& colour, bool combo_arrow, double scale) {
  if (!target.data || target.width <= 0 || target.height <= 0) return;
  if (scale <= 0) scale = 1;
  double q[8] = {rect.x1, rect.y1, rect.x2, rect.y1, rect.x2, rect.y2, rect.x1, rect.y2};
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  for (int i = 0; i < 4; ++i) {
    device_mtx.TransformPoint(q[2 * i], q[2 * i + 1]);
    lx = std::min(lx, q[2 * i]);
    hx = std::max(hx, q[2 * i]);
    ly = std::min(ly, q[2 * i + 1]);
    hy = std::max(hy, q[2 * i + 1]);
  }
  // The box serves only to reject shapes that miss the bitmap or have no extent. The fill uses the
  // four corners themselves, so a rotated rectangle stays rotated.
  if (!(std::max(lx, 0.0) < std::min(hx, double(target.width)) && std::max(ly, 0.0) < std::min(hy, double(target.height))))
    return;
  MultiplyPolygon(target, q, 4, colour);
  if (!combo_arrow) return;

  // The arrow, in the rectangle's user units.
  Rect r = rect;
  r.Normalize();
  const double rw = r.x2 - r.x1, rh = r.y2 - r.y1;
  const double m = std::min(std::min(rw, rh), 28.0);
  // A 100 by 20 rectangle has m = 20, so pad is (20 - 8) / 2 = 6 and the arrow size a is 8. Below
  // m = 7 the padding becomes a share of m instead, which keeps a positive: m = 4 gives pad 0.75
  // and a = 2.5.
  double pad = (m - std::max(5.0, m - 12)) / 2;
  if (pad < 1) pad = m < 7 ? m * 0.375 * 0.5 : 1;
  double a = m - 2 * pad;
  const double s = device_mtx.GetMeanScale();
  // Eases the arrow's device size from 8 towards a ceiling of 12, both times `scale`. At scale 1,
  // a size of 10 has t = 0.25 and becomes 8.5, and 16 or more becomes 12. The gap g below is eased
  // the same way between 4 and 10.
  if (s * a > 8 * scale) {
    const double t = std::min(1.0, (s * a - 8 * scale) / ((12 * scale - 8 * scale) * 2));
    a = ((1 - t) * 8 * scale / (s * a) + std::min(12 * scale / (s * a), 1.0) * t) * a;
  }
  double g = (m - a) / 2;
  if (s * g > 4 * scale) {
    const double t = std::min(1.0, (s * g - 4 * scale) / ((10 * scale - 4 * scale) * 2));
    g = ((1 - t) * 4 * scale / (s * g) + std::min(10 * scale / (s * g), 1.0) * t) * g;
  }
  if (!(a > 0)) return;
  // Taking e off both ends makes the triangle 0.7 * a high, while its base stays a wide.
  const double v = (rh - a) / 2, e = a * 0.5 * 0.3;
  double tri[6] = {r.x2 - g - a, r.y2 - v - e, r.x2 - g, r.y2 - v - e, r.x2 - g - a / 2, r.y2 - v - a + e};
  for (int i = 0; i < 3; ++i) device_mtx.TransformPoint(tri[2 * i], tri[2 * i + 1]);
  MultiplyPolygon(target, tri, 3, FieldColor{0, 0, 0, 1});
}

void DrawFieldBorder(const Rect& rect, const FieldTarget& target, const Common::Matrix2D& device_mtx,
                     const FieldColor& colour, const FieldBorderStyle& style, const Rect& clip, bool circle,
                     bool stroke_adjust) {
  if (!target.data || target.width <= 0 || target.height <= 0) return;
  double w = style.width;
  const double s = device_mtx.GetMeanScale();
  // The width shrinks with a reduced page but does not grow with an enlarged one: 2 becomes 1 at
  // scale 0.5 and stays 2 at scale 3.
  if (s < 1) w *= s;
  // Tested before the one-pixel minimum, so a border of zero width stays invisible even with
  // stroke adjustment.
  if (!(w >= 1e-10) || !std::isfinite(w)) return;
  if (stroke_adjust) w = std::max(w, 1.0);

  Rect r = rect;
  r.Normalize();
  PathData outline;
  if (circle) {
    const double radius = std::min(r.x2 - r.x1, r.y2 - r.y1) * 0.5;
    // The usual cubic approximation of a quarter circle: k is the distance from each end point to
    // its control point.
    const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2, k = 0.551915024494 * radius;
    outline.MoveTo(cx + radius, cy);
    outline.CurveTo(cx + radius, cy + k, cx + k, cy + radius, cx, cy + radius);
    outline.CurveTo(cx - k, cy + radius, cx - radius, cy + k, cx - radius, cy);
    outline.CurveTo(cx - radius, cy - k, cx - k, cy - radius, cx, cy - radius);
    outline.CurveTo(cx + k, cy - radius, cx + radius, cy - k, cx + radius, cy);
    outline.Close();
  } else if (style.kind == 4) {
    // The edge that shows at the bottom of the device.
    const int angle = static_cast<int>(device_mtx.GetXAxisAngle() * 180 / 3.14159265358979323846);
    if (angle >= -44 && angle <= 44) {
      outline.MoveTo(r.x1, r.y1);
      outline.LineTo(r.x2, r.y1);
    } else if (angle >= 46 && angle <= 134) {
      outline.MoveTo(r.x2, r.y1);
      outline.LineTo(r.x2, r.y2);
    } else if (angle >= -134 && angle <= -46) {
      outline.MoveTo(r.x1, r.y1);
      outline.LineTo(r.x1, r.y2);
    } else {
      outline.MoveTo(r.x1, r.y2);
      outline.LineTo(r.x2, r.y2);
    }
  } else {
    outline.Rect(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
  }
  // The outline goes to device space and is stroked there: the width is in
  // device pixels.
  PathData device;
  const std::vector<UChar>& ops = outline.Ops();
  const std::vector<double>& pts = outline.Points();
  // Counts doubles, not points: a move or line uses 2, a curve 6 and a close none.
  size_t k = 0;
  auto at = [&](size_t i, double& x, double& y) {
    x = pts[i];
    y = pts[i + 1];
    device_mtx.TransformPoint(x, y);
  };
  for (UChar op : ops) {
    double x1, y1, x2, y2, x3, y3;
    switch (op) {
      case PathData::kMoveTo:
        at(k, x1, y1);
        device.MoveTo(x1, y1);
        k += 2;
        break;
      case PathData::kLineTo:
        at(k, x1, y1);
        device.LineTo(x1, y1);
        k += 2;
        break;
      case PathData::kCurveTo:
        at(k, x1, y1);
        at(k + 2, x2, y2);
        at(k + 4, x3, y3);
        device.CurveTo(x1, y1, x2, y2, x3, y3);
        k += 6;
        break;
      default:
        device.Close();
        break;
    }
  }
  Surface::StrokeStyle stroke;
  stroke.width = w;
  stroke.cap = 2;
  stroke.join = 0;
  if (!style.dashes.empty()) {
    const size_t n = style.dashes.size();
    double on_sum = 0;
    for (size_t i = 0; i < n; i += 2) {
      double on = style.dashes[i];
      const double off = style.dashes[(i + 1) % n];
      // A dash of zero length would leave no mark, so it gets a tenth of the line width: 0.2 for a
      // width of 2.
      if (on == 0 && off > 0) on = w / 10;
      on_sum += on;
      stroke.dashes.push_back(on);
      stroke.dashes.push_back(off);
    }
    if (!(on_sum > 0)) return;
    if (n % 2 == 1) {
      const double last_off = stroke.dashes.back();
      stroke.dashes.push_back(style.dashes[0]);
      stroke.dashes.push_back(last_off);
    }
  }
  // The clip's corners may come in either order. The high side is floored and then raised by one,
  // so the pixel holding that edge is included: 2.3 to 5.7 gives 2 to 6, and a high edge of
  // exactly 5 also gives 6.
  Rect area(std::max(0.0, std::floor(std::min(clip.x1, clip.x2))), std::max(0.0, std::floor(std::min(clip.y1, clip.y2))),
            std::min(double(target.width), std::floor(std::max(clip.x1, clip.x2)) + 1),
            std::min(double(target.height), std::floor(std::max(clip.y1, clip.y2)) + 1));
  if (!(area.x2 > area.x1 && area.y2 > area.y1)) return;
  Surface surface(target.data, UInt32(target.width), UInt32(target.height), target.stride, SurfaceKind::kBGRA);
  surface.SetClip(area);
  ConstantPaint paint(colour);
  // The identity matrix keeps the width and dashes in device pixels, as the path is already there.
  surface.StrokePath(device, Common::Matrix2D(), stroke, paint);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
