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

// Random bytes for an image of w x h pixels of pb bytes, and a view of them.
std::vector<UChar> RandomPixels(Lcg& rng, UInt32 w, UInt32 h, UInt32 pb) {
  std::vector<UChar> px(size_t(w) * h * pb);
  for (UChar& b : px) b = UChar(rng.Next() >> 24);
  return px;
}

Surface::ImageView ViewOf(std::vector<UChar>& px, UInt32 w, UInt32 h, UInt32 pb) {
  Surface::ImageView v;
  v.pixels = px.data();
  v.width = w;
  v.height = h;
  v.stride = size_t(w) * pb;
  v.pixel_bytes = pb;
  return v;
}

TEST(ImageSamplerTest, BoxRowsGiveThePlainFilterBytes) {
  Lcg rng;
  for (UInt32 pb : {1u, 2u, 4u, 5u}) {
    const UInt32 w = 37, h = 23;
    std::vector<UChar> px = RandomPixels(rng, w, h, pb);
    // Some areas wholly transparent, some opaque.
    if (pb > 1)
      for (UInt32 y = 0; y < h; ++y)
        for (UInt32 x = 0; x < w; ++x) {
          UChar& a = px[(size_t(y) * w + x) * pb + pb - 1];
          if (x < 8) a = 0;
          else if (y < 6) a = 255;
        }
    Surface::ImageView v = ViewOf(px, w, h, pb);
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

// Bilinear and nearest level rows, whose columns a sampler keeps from row
// to row, give what sampling each point alone gives: rows of the same points (kept), of
// other points and lengths, past the edges, on whole and half samples, with
// points that are not numbers, over images with transparent areas.
TEST(ImageSamplerTest, BilinearAndNearestRowsGiveWhatEachPointGives) {
  Lcg rng;
  for (ImageFilter filter : {ImageFilter::kBilinear, ImageFilter::kNearest}) {
    for (UInt32 pb : {1u, 4u, 5u}) {
      for (UInt32 w : {1u, 2u, 29u}) {
        const UInt32 h = 17;
        std::vector<UChar> px = RandomPixels(rng, w, h, pb);
        if (pb > 1)
          for (UInt32 y = 0; y < h; ++y)
            for (UInt32 x = 0; x < w; ++x) {
              UChar& a = px[(size_t(y) * w + x) * pb + pb - 1];
              if (x % 7 < 2) a = 0;
              else if (y % 5 < 3) a = 255;
            }
        const Surface::ImageView v = ViewOf(px, w, h, pb);
        const ImageRowSampler sampler(v, filter, 0.5, 0.5);
        for (int row = 0; row < 40; ++row) {
          const Int32 n = row < 20 ? 48 : 13 + row % 5;
          const size_t count = static_cast<size_t>(n);
          std::vector<double> xs(count), ys(count);
          // The same points for a run of rows, as an upright draw asks.
          Lcg points{UInt32(row / 4 + 7)};
          for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = (i + points.Unit()) * (w + 4.0) / n - 2;
          xs[0] = 0.5;
          xs[1] = w;
          xs[2] = 1.0;
          if (row % 3 == 0) xs[5] = std::numeric_limits<double>::quiet_NaN();
          if (row % 4 == 1) xs[6] = -std::numeric_limits<double>::infinity();
          const double y = row == 7 ? 0.5 : row == 8 ? h : rng.Unit() * (h + 2) - 1;
          std::fill(ys.begin(), ys.end(), y);
          std::vector<UChar> got(count * pb), want(count * pb);
          sampler.SampleRow(xs.data(), ys.data(), n, got.data());
          for (Int32 i = 0; i < n; ++i)
            SampleImage(v, filter, xs[size_t(i)], ys[size_t(i)], 0.5, 0.5, &want[size_t(i) * pb]);
          ASSERT_EQ(got, want) << "filter " << int(filter) << " pb " << pb << " w " << w << " row " << row;
        }
      }
    }
  }
}

// A sampler drawing an upright image row after row keeps its columns'
// footprints from one row to the next: rows of the same points, of shifted
// points, of other lengths (groups of points and the ones left over), and
// of points that are not numbers, on random footprints and images with
// transparent areas, all give the plain filter's bytes.
TEST(ImageSamplerTest, LevelRowsKeptFromRowToRowGiveThePlainFilterBytes) {
  for (bool two_lanes : {false, true}) {
    ImageRowSampler::HoldToTwoLanes(two_lanes);
    Lcg rng;
    rng.s = 977;
    for (UInt32 pb : {1u, 4u, 5u}) {
      for (int image = 0; image < 6; ++image) {
        const UInt32 w = 5 + rng.Next() % 90, h = 3 + rng.Next() % 40;
        std::vector<UChar> px = RandomPixels(rng, w, h, pb);
        if (pb > 1)
          for (UInt32 y = 0; y < h; ++y)
            for (UInt32 x = 0; x < w; ++x) {
              UChar& a = px[(size_t(y) * w + x) * pb + pb - 1];
              if (x % 11 < 3) a = 0;
              else if (y % 5 == 0) a = 255;
            }
        Surface::ImageView v = ViewOf(px, w, h, pb);
        for (int draw = 0; draw < 8; ++draw) {
          const double ex = 0.3 + rng.Unit() * (draw < 6 ? 2.0 : 20.0), ey = 0.3 + rng.Unit() * 3.0;
          const ImageRowSampler sampler(v, ImageFilter::kArea, ex, ey);
          const double step = 2 * ex * (0.5 + rng.Unit());
          for (Int32 n : {64, 64, 1, 2, 3, 5, 67, 67, 64}) {
            std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
            const double x0 = rng.Next() % 2 ? -1.5 : rng.Unit() * 3;
            for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = x0 + i * step;
            if (n == 67) xs[13] = std::numeric_limits<double>::quiet_NaN();
            for (int row = 0; row < 4; ++row) {
              std::fill(ys.begin(), ys.end(), rng.Unit() * (h + 2) - 1);
              std::vector<UChar> got(size_t(n) * pb), want(size_t(n) * pb);
              sampler.SampleRow(xs.data(), ys.data(), n, got.data());
              for (Int32 i = 0; i < n; ++i)
                PlainBox(v, xs[size_t(i)], ys[size_t(i)], ex, ey, &want[size_t(i) * pb]);
              ASSERT_EQ(got, want) << "pb " << pb << " " << w << "x" << h << " ex " << ex << " ey " << ey << " n "
                                   << n << " two lanes " << two_lanes;
            }
          }
        }
      }
    }
  }
  ImageRowSampler::HoldToTwoLanes(false);
}

// Many random points of a level row against the plain filter, at the
// footprints of images drawn 1 to 3 times smaller, where most of the
// drawing is.
TEST(ImageSamplerTest, ManyRandomLevelPointsGiveThePlainFilterBytes) {
  for (bool two_lanes : {false, true}) {
    ImageRowSampler::HoldToTwoLanes(two_lanes);
    Lcg rng;
    rng.s = 4242;
    for (UInt32 pb : {1u, 4u}) {
      const UInt32 w = 301, h = 97;
      std::vector<UChar> px = RandomPixels(rng, w, h, pb);
      if (pb == 4)
        for (size_t i = 3; i < px.size(); i += 4)
          if (rng.Next() % 3 == 0) px[i] = 255;
      Surface::ImageView v = ViewOf(px, w, h, pb);
      const Int32 n = 256;
      std::vector<double> xs(n), ys(n);
      std::vector<UChar> got(size_t(n) * pb), want(size_t(n) * pb);
      for (int round = 0; round < 400; ++round) {
        const double ex = 0.5 + rng.Unit(), ey = 0.5 + rng.Unit();
        const ImageRowSampler sampler(v, ImageFilter::kArea, ex, ey);
        for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = rng.Unit() * (w + 2) - 1;
        std::fill(ys.begin(), ys.end(), rng.Unit() * h);
        sampler.SampleRow(xs.data(), ys.data(), n, got.data());
        for (Int32 i = 0; i < n; ++i) PlainBox(v, xs[size_t(i)], ys[size_t(i)], ex, ey, &want[size_t(i) * pb]);
        ASSERT_EQ(got, want) << "pb " << pb << " round " << round << " two lanes " << two_lanes;
      }
    }
  }
  ImageRowSampler::HoldToTwoLanes(false);
}

// An image and a soft mask of its size sampled in one pass give what their
// samplers give one by one; rows the pass does not serve (slanted, or a
// mask of another size) are refused with nothing written.
TEST(ImageSamplerTest, ImageAndMaskInOnePassGiveWhatEachSamplerGives) {
  for (bool two_lanes : {false, true}) {
    ImageRowSampler::HoldToTwoLanes(two_lanes);
    Lcg rng;
    rng.s = 31337;
    for (int image = 0; image < 5; ++image) {
      const UInt32 w = 6 + rng.Next() % 80, h = 4 + rng.Next() % 30;
      std::vector<UChar> px = RandomPixels(rng, w, h, 4);
      std::vector<UChar> mp = RandomPixels(rng, w, h, 1);
      for (UInt32 y = 0; y < h; ++y)
        for (UInt32 x = 0; x < w; ++x) {
          UChar& a = px[(size_t(y) * w + x) * 4 + 3];
          if (x % 13 < 4) a = 0;
          else if (y % 3 == 0) a = 255;
        }
      const Surface::ImageView v = ViewOf(px, w, h, 4);
      const Surface::ImageView m = ViewOf(mp, w, h, 1);
      for (int draw = 0; draw < 6; ++draw) {
        const double ex = 0.4 + rng.Unit() * 2.5, ey = 0.4 + rng.Unit() * 2.5;
        const ImageRowSampler together(v, ImageFilter::kArea, ex, ey), image_alone(v, ImageFilter::kArea, ex, ey),
            mask_alone(m, ImageFilter::kArea, ex, ey);
        for (Int32 n : {67, 67, 3, 64}) {
          std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
          const double step = 2 * ex * (0.5 + rng.Unit());
          for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = i * step - 1;
          if (n == 67) xs[20] = std::numeric_limits<double>::quiet_NaN();
          std::fill(ys.begin(), ys.end(), rng.Unit() * (h + 2) - 1);
          const size_t count = static_cast<size_t>(n);
          std::vector<UChar> got(count * 4), got_mask(count), want(count * 4), want_mask(count);
          ASSERT_TRUE(together.SampleRowWithMask(xs.data(), ys.data(), n, got.data(), m, got_mask.data()));
          image_alone.SampleRow(xs.data(), ys.data(), n, want.data());
          mask_alone.SampleRow(xs.data(), ys.data(), n, want_mask.data());
          ASSERT_EQ(got, want) << w << "x" << h << " ex " << ex << " ey " << ey << " n " << n;
          ASSERT_EQ(got_mask, want_mask) << w << "x" << h << " ex " << ex << " ey " << ey << " n " << n;
        }
        // A slanted row, and a mask of another size, are left to the caller.
        std::vector<double> xs = {1, 2, 3}, ys = {1, 1.5, 2};
        std::vector<UChar> out(12, 7), out_mask(3, 7);
        EXPECT_FALSE(together.SampleRowWithMask(xs.data(), ys.data(), 3, out.data(), m, out_mask.data()));
        Surface::ImageView smaller = m;
        smaller.width = w - 1;
        ys = {1, 1, 1};
        EXPECT_FALSE(together.SampleRowWithMask(xs.data(), ys.data(), 3, out.data(), smaller, out_mask.data()));
        EXPECT_EQ(out, std::vector<UChar>(12, 7));
        EXPECT_EQ(out_mask, std::vector<UChar>(3, 7));
      }
    }
  }
  ImageRowSampler::HoldToTwoLanes(false);
}

// Means on a half level, and a hair beside one, where single-precision
// sums round otherwise than the doubles: footprints centred between two
// columns of one value and two of the next (so the weights on both sides
// match but for the doubles' own rounding, and means lie within 1e-14 of
// n + 0.5, for even and odd n), the points also moved by tiny offsets.
// Every point, alone and with a mask, gives the plain filter's bytes.
TEST(ImageSamplerTest, MeansOnAndBesideHalfLevelsGiveThePlainFilterBytes) {
  const Int32 n = 64;
  const UInt32 w = 4 * n + 4, h = 9;
  for (UInt32 pb : {1u, 4u}) {
    std::vector<UChar> px(size_t(w) * h * pb), mp(size_t(w) * h);
    for (UInt32 y = 0; y < h; ++y)
      for (UInt32 x = 0; x < w; ++x) {
        UChar* p = &px[(size_t(y) * w + x) * pb];
        const UInt32 step = (x / 2) & 1, pair = x / 4;
        for (UInt32 c = 0; c < pb; ++c) p[c] = UChar(180 + (pair * 7 + c * 5) % 70 + step);
        // Alpha of two values a level apart on some rows.
        if (pb == 4) p[3] = y % 3 ? 255 : UChar(233 + step);
        mp[size_t(y) * w + x] = UChar(250 - pair % 9 - step);
      }
    const Surface::ImageView v = ViewOf(px, w, h, pb);
    const Surface::ImageView m = ViewOf(mp, w, h, 1);
    std::vector<double> xs(n), ys(n);
    for (double ex : {1.1, 1.3, 1.7, 1.9}) {
      for (double dx : {0.0, 1e-12, -1e-12, 1e-7, -1e-7}) {
        for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = 4 * i + 2 + dx;
        for (UInt32 row = 0; row < h; ++row) {
          std::fill(ys.begin(), ys.end(), row + 0.5);
          std::vector<UChar> got(size_t(n) * pb), want(size_t(n) * pb), got_mask(n), want_mask(n);
          const ImageRowSampler sampler(v, ImageFilter::kArea, ex, 0.5);
          sampler.SampleRow(xs.data(), ys.data(), n, got.data());
          for (Int32 i = 0; i < n; ++i) {
            PlainBox(v, xs[size_t(i)], ys[size_t(i)], ex, 0.5, &want[size_t(i) * pb]);
            PlainBox(m, xs[size_t(i)], ys[size_t(i)], ex, 0.5, &want_mask[size_t(i)]);
          }
          ASSERT_EQ(got, want) << "pb " << pb << " ex " << ex << " dx " << dx << " row " << row;
          if (pb != 4) continue;
          const ImageRowSampler together(v, ImageFilter::kArea, ex, 0.5);
          ASSERT_TRUE(together.SampleRowWithMask(xs.data(), ys.data(), n, got.data(), m, got_mask.data()));
          ASSERT_EQ(got, want) << "with mask, ex " << ex << " dx " << dx << " row " << row;
          ASSERT_EQ(got_mask, want_mask) << "mask, ex " << ex << " dx " << dx << " row " << row;
        }
      }
    }
  }
}

// A gray held a byte a pixel through a template (colour bytes varying,
// alpha 255) gives what the expanded four-byte pixels give, on level rows
// of random grays (settled in single precision where it can) and on means
// on and beside half levels (left to the doubles), and on slanted rows.
TEST(ImageSamplerTest, GrayBytesGiveWhatTheirExpandedPixelsGive) {
  Lcg rng;
  rng.s = 2024;
  Surface::GrayPixels gray;
  gray.pixel[3] = 255;
  gray.pixel_bytes = 4;
  gray.varies = 7;
  for (bool doubles : {false, true}) {
    ImageRowSampler::HoldToDoubles(doubles);
    for (int image = 0; image < 8; ++image) {
      const UInt32 w = 40 + rng.Next() % 200, h = 5 + rng.Next() % 30;
      std::vector<UChar> bytes = RandomPixels(rng, w, h, 1);
      // Columns in pairs of neighbouring values on half the images.
      if (image % 2)
        for (UInt32 y = 0; y < h; ++y)
          for (UInt32 x = 0; x < w; ++x) bytes[size_t(y) * w + x] = UChar(100 + 9 * (x / 4) % 120 + (x / 2) % 2);
      std::vector<UChar> pixels(bytes.size() * 4);
      for (size_t i = 0; i < bytes.size(); ++i) {
        for (int c = 0; c < 3; ++c) pixels[i * 4 + size_t(c)] = bytes[i];
        pixels[i * 4 + 3] = 255;
      }
      Surface::ImageView packed = ViewOf(bytes, w, h, 1);
      packed.gray = &gray;
      const Surface::ImageView expanded = ViewOf(pixels, w, h, 4);
      for (int draw = 0; draw < 6; ++draw) {
        const double ex = image % 2 ? 1.1 + 0.2 * draw : 0.5 + rng.Unit() * 1.5, ey = 0.5 + rng.Unit() * 1.5;
        const ViewRowSampler from_bytes(packed, ImageFilter::kArea, ex, ey);
        const ImageRowSampler from_pixels(expanded, ImageFilter::kArea, ex, ey);
        const Int32 n = 67;
        std::vector<double> xs(n), ys(n);
        const double step = image % 2 ? 4.0 : 2 * ex * (0.5 + rng.Unit());
        for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = image % 2 ? 2 + i * step : i * step - 1;
        for (int row = 0; row < 6; ++row) {
          const double y = rng.Unit() * h;
          for (Int32 i = 0; i < n; ++i) ys[size_t(i)] = row == 5 ? y + 0.1 * i : y;
          std::vector<UChar> got(size_t(n) * 4), want(size_t(n) * 4);
          from_bytes.SampleRow(xs.data(), ys.data(), n, got.data());
          from_pixels.SampleRow(xs.data(), ys.data(), n, want.data());
          ASSERT_EQ(got, want) << w << "x" << h << " ex " << ex << " ey " << ey << " row " << row << " doubles "
                               << doubles;
        }
      }
    }
  }
  ImageRowSampler::HoldToDoubles(false);
}

// A bi-level scan held a byte a pixel (0 or 255) and drawn turned: each
// footprint of one to nine columns, all paper, all ink or mixed, gives what
// the expanded pixels give, also at the view's right and bottom edges,
// with rows padded by bytes of another value, and on views narrower than a
// word, held in exactly the bytes the view covers.
TEST(ImageSamplerTest, TurnedBilevelBytesGiveWhatTheirExpandedPixelsGive) {
  Surface::GrayPixels gray;
  gray.pixel[3] = 255;
  gray.pixel_bytes = 4;
  gray.varies = 7;
  struct Case {
    UInt32 w, h, pad;
  };
  const Case cases[] = {{3, 4, 0}, {5, 9, 0}, {7, 7, 3}, {13, 11, 0}, {61, 23, 5}, {200, 40, 0}};
  Lcg rng;
  rng.s = 77;
  for (const Case& c : cases) {
    const UInt32 stride = c.w + c.pad;
    // Blocks of ink on paper; the padding holds a gray neither of them.
    std::vector<UChar> bytes(size_t(c.h - 1) * stride + c.w, 128);
    std::vector<UChar> pixels(size_t(c.w) * c.h * 4);
    for (UInt32 y = 0; y < c.h; ++y)
      for (UInt32 x = 0; x < c.w; ++x) {
        const UChar v = ((x / 3 + y / 4) % 3 == 0) != (rng.Next() % 23 == 0) ? 0 : 255;
        bytes[size_t(y) * stride + x] = v;
        for (int k = 0; k < 3; ++k) pixels[(size_t(y) * c.w + x) * 4 + size_t(k)] = v;
        pixels[(size_t(y) * c.w + x) * 4 + 3] = 255;
      }
    Surface::ImageView packed = ViewOf(bytes, c.w, c.h, 1);
    packed.stride = stride;
    packed.gray = &gray;
    const Surface::ImageView expanded = ViewOf(pixels, c.w, c.h, 4);
    for (const double e : {0.5, 0.7, 1.09, 1.5, 2.5, 3.9, 4.5}) {
      const ViewRowSampler from_bytes(packed, ImageFilter::kArea, e, e * 0.9);
      const ImageRowSampler from_pixels(expanded, ImageFilter::kArea, e, e * 0.9);
      // Rows running down and across the view a little past a quarter
      // turn, from beyond its top left to beyond its bottom right.
      const Int32 n = 97;
      std::vector<double> xs(n), ys(n);
      for (int row = 0; row < 12; ++row) {
        const double x0 = -1.5 + row * (c.w + 3.0) / 11, y0 = -1.5 + rng.Unit();
        for (Int32 i = 0; i < n; ++i) {
          xs[size_t(i)] = x0 - 0.05 * i;
          ys[size_t(i)] = y0 + i * (c.h + 3.0) / (n - 1);
        }
        std::vector<UChar> got(size_t(n) * 4), want(size_t(n) * 4);
        from_bytes.SampleRow(xs.data(), ys.data(), n, got.data());
        from_pixels.SampleRow(xs.data(), ys.data(), n, want.data());
        ASSERT_EQ(got, want) << c.w << "x" << c.h << " pad " << c.pad << " e " << e << " row " << row;
      }
    }
  }
}

// A bi-level image held a bit a pixel (the first pixel in each byte's top
// bit) under a gray template gives what its expanded pixels give: on level
// rows, where most footprints are settled by their columns' bits, with
// footprints from one column to past a word wide starting at every bit of
// a byte, reaching the view's last column and rows, on widths that are no
// whole bytes, and on slanted rows.
TEST(ImageSamplerTest, BitsUnderAGrayTemplateGiveWhatTheirExpandedPixelsGive) {
  Surface::GrayPixels gray;
  gray.pixel[3] = 255;
  gray.pixel_bytes = 4;
  gray.varies = 7;
  const UChar values[2] = {250, 3};
  struct Case {
    UInt32 w, h;
  };
  const Case cases[] = {{1, 3}, {7, 5}, {9, 9}, {64, 6}, {131, 21}};
  Lcg rng;
  rng.s = 301;
  for (const Case& c : cases) {
    const UInt32 row_bytes = (c.w + 7) / 8;
    // Runs of ink between runs of paper, and a stray bit here and there;
    // the bits past the last column are set.
    std::vector<UChar> bits(size_t(row_bytes) * c.h, 0xFF);
    std::vector<UChar> pixels(size_t(c.w) * c.h * 4);
    for (UInt32 y = 0; y < c.h; ++y)
      for (UInt32 x = 0; x < c.w; ++x) {
        const bool ink = ((x + y / 3) % 11 < 3) != (rng.Next() % 17 == 0);
        UChar& byte = bits[size_t(y) * row_bytes + x / 8];
        if (!ink) byte = UChar(byte & ~(0x80 >> (x % 8)));
        for (int k = 0; k < 3; ++k) pixels[(size_t(y) * c.w + x) * 4 + size_t(k)] = values[ink];
        pixels[(size_t(y) * c.w + x) * 4 + 3] = 255;
      }
    Surface::ImageView packed = ViewOf(bits, c.w, c.h, 1);
    packed.stride = row_bytes;
    packed.gray = &gray;
    packed.bit_values = values;
    const Surface::ImageView expanded = ViewOf(pixels, c.w, c.h, 4);
    for (const double e : {0.5, 0.55, 1.04, 1.5, 3.25, 8.1, 28.4, 29.5}) {
      const ViewRowSampler from_bits(packed, ImageFilter::kArea, e, 0.7 * e);
      const ImageRowSampler from_pixels(expanded, ImageFilter::kArea, e, 0.7 * e);
      // Points an eighth of a column apart from before the first column to
      // past the last, so that footprints start at every bit of a byte.
      const Int32 n = Int32(8 * c.w + 17);
      std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
      for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = -1 + 0.125 * i + 0.01;
      for (int row = 0; row < 8; ++row) {
        const double y = row == 0 ? 0 : row == 7 ? c.h : rng.Unit() * c.h;
        for (Int32 i = 0; i < n; ++i) ys[size_t(i)] = row == 6 ? y + 0.03 * i : y;
        std::vector<UChar> got(size_t(n) * 4), want(size_t(n) * 4);
        from_bits.SampleRow(xs.data(), ys.data(), n, got.data());
        from_pixels.SampleRow(xs.data(), ys.data(), n, want.data());
        ASSERT_EQ(got, want) << c.w << "x" << c.h << " e " << e << " row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
