// The row sampler against a plain per-pixel box filter: the same bytes for
// every pixel size, footprint and point, on level rows and on slanted ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

// The box filter as one loop over the footprint in doubles, pixel by pixel:
// the arithmetic the row sampler must reproduce exactly.
void PlainBox(const Surface::ImageView& v, double x, double y, double ex, double ey, UChar* out) {
  const UInt32 pb = v.pixel_bytes;
  if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
  x = std::clamp(x, 0.0, double(v.width));
  y = std::clamp(y, 0.0, double(v.height));
  ex = std::isfinite(ex) ? std::clamp(ex, 0.5, 32.0) : 0.5;
  ey = std::isfinite(ey) ? std::clamp(ey, 0.5, 32.0) : 0.5;
  const double x0 = std::max(0.0, x - ex), x1 = std::min(double(v.width), x + ex);
  const double y0 = std::max(0.0, y - ey), y1 = std::min(double(v.height), y + ey);
  const Int64 ix0 = Int64(std::floor(x0)), ix1 = Int64(std::ceil(x1));
  const Int64 iy0 = Int64(std::floor(y0)), iy1 = Int64(std::ceil(y1));
  double sum[8] = {}, plain[8] = {}, weight = 0;
  const UInt32 ch = pb - 1;
  for (Int64 iy = iy0; iy < iy1; ++iy) {
    const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
    if (wy <= 0) continue;
    for (Int64 ix = ix0; ix < std::min(ix1, ix0 + 72); ++ix) {
      const double wx = std::min<double>(ix + 1, x1) - std::max<double>(ix, x0);
      if (wx <= 0) continue;
      const double w = wx * wy;
      const UChar* p = v.pixels + UInt64(iy) * v.stride + UInt64(ix) * pb;
      if (pb == 1) {
        sum[0] += p[0] * w;
      } else {
        const double aw = p[ch] * w;
        for (UInt32 c = 0; c < ch; ++c) {
          sum[c] += p[c] * aw;
          plain[c] += p[c] * w;
        }
        sum[ch] += aw;
      }
      weight += w;
    }
  }
  auto byte = [](double d) { return UChar(std::clamp(d + 0.5, 0.0, 255.0)); };
  if (weight <= 0) {
    const UChar* p = v.pixels + UInt64(std::min<Int64>(Int64(y), v.height - 1)) * v.stride +
                     UInt64(std::min<Int64>(Int64(x), v.width - 1)) * pb;
    std::copy(p, p + pb, out);
  } else if (pb == 1) {
    out[0] = byte(sum[0] / weight);
  } else {
    const double a = sum[ch];
    for (UInt32 c = 0; c < ch; ++c) out[c] = byte(a > 0 ? sum[c] / a : plain[c] / weight);
    out[ch] = byte(a / weight);
  }
}

struct Lcg {
  UInt32 s = 12345;
  UInt32 Next() { return s = s * 1664525u + 1013904223u; }
  double Unit() { return (Next() >> 8) / double(1 << 24); }
};

TEST(ImageSamplerTest, BoxRowsGiveThePlainFilterBytes) {
  Lcg rng;
  for (UInt32 pb : {1u, 2u, 4u, 5u}) {
    const UInt32 w = 37, h = 23;
    std::vector<UChar> px(size_t(w) * h * pb);
    for (size_t i = 0; i < px.size(); ++i) px[i] = UChar(rng.Next() >> 24);
    // Some areas wholly transparent, some opaque.
    if (pb > 1)
      for (UInt32 y = 0; y < h; ++y)
        for (UInt32 x = 0; x < w; ++x) {
          UChar& a = px[(size_t(y) * w + x) * pb + pb - 1];
          if (x < 8) a = 0;
          else if (y < 6) a = 255;
        }
    Surface::ImageView v;
    v.pixels = px.data();
    v.width = w;
    v.height = h;
    v.stride = size_t(w) * pb;
    v.pixel_bytes = pb;
    const double extents[] = {0.1, 0.5, 0.75, 1.0, 1.37, 2.5, 7.9, 40.0};
    for (double ex : extents)
      for (double ey : extents) {
        const ImageRowSampler sampler(v, ImageFilter::kArea, ex, ey);
        for (int slanted = 0; slanted < 2; ++slanted) {
          const Int32 n = 64;
          std::vector<double> xs(n), ys(n);
          const double y = rng.Unit() * (h + 4) - 2;
          for (Int32 i = 0; i < n; ++i) {
            xs[size_t(i)] = i * (w + 6.0) / n - 3 + rng.Unit() * 0.01;
            ys[size_t(i)] = slanted ? y + i * 0.3 : y;
          }
          // Whole numbers, edges and points that are not numbers.
          xs[3] = 5;
          xs[4] = 0;
          xs[5] = w;
          xs[7] = std::numeric_limits<double>::quiet_NaN();
          if (slanted) ys[9] = std::numeric_limits<double>::infinity();
          std::vector<UChar> got(size_t(n) * pb), want(size_t(n) * pb);
          sampler.SampleRow(xs.data(), ys.data(), n, got.data());
          for (Int32 i = 0; i < n; ++i) PlainBox(v, xs[size_t(i)], ys[size_t(i)], ex, ey, &want[size_t(i) * pb]);
          ASSERT_EQ(got, want) << "pb " << pb << " ex " << ex << " ey " << ey << " slanted " << slanted;
        }
      }
  }
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
