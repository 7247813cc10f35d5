#pragma once
// Resampling of image pixels for drawing: the filters an image is drawn
// with, the rules that choose them, and the per-pixel samplers.
#include <optional>
#include <vector>

#include "Common/Types.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

// How one device pixel takes its value from an image.
enum class ImageFilter {
  kNearest,   // the sample under the pixel centre
  kBilinear,  // the four samples around the centre, weighted by distance
  kArea,      // the mean of the samples under the pixel's footprint (box filter)
};

// What decides the filter of one image draw.
struct ImageFilterRequest {
  double scale = 1;          // device pixels per image sample, the larger axis
  bool smoothing = true;     // the renderer's smoothing option
  bool interpolate = false;  // the image's /Interpolate
  bool one_bit = false;      // a 1-bit DeviceGray image (not a mask)
};

// Magnified more than twice: hard sample edges unless the image asks for
// interpolation (and smoothing is on). A bilevel image stays hard from any
// magnification when smoothing is off. Without smoothing every image is
// sampled nearest. Otherwise minified images take the box filter and the
// rest bilinear.
ImageFilter ChooseImageFilter(const ImageFilterRequest& request);

// Device pixels per image sample along the larger axis, for the unit square
// mapped by `ctm` onto a `width` × `height` image.
double ImageScale(const Common::Matrix2D& ctm, double width, double height);

// Samples `view` at (x, y) in its pixels (pixel centres at half-integers,
// out-of-range coordinates repeat the edge) into `out` (pixel_bytes bytes).
// Views of more than one byte per pixel end with an alpha byte, and
// neighbouring colours are weighted by it. `ex`, `ey` are the half extents
// of the device pixel's footprint in samples, for kArea (held to 32).
void SampleImage(const Surface::ImageView& view, ImageFilter filter, double x, double y, double ex, double ey,
                 UChar* out);

// Samples one view with one filter at the points of a row: the choices that
// hold for a whole draw (pixel size, filter, footprint) are made once, and
// the row is sampled in one loop. Gives the bytes SampleImage gives. One
// sampler is used by one thread at a time.
class ImageRowSampler {
public:
  ImageRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey);
  // Samples (xs[i], ys[i]) for i < n into `out`, pixel_bytes bytes each.
  void SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const {
    m_row(*this, xs, ys, n, out);
  }
  // A level row of a box-filtered four-byte view sampled together with
  // `mask`, one byte a pixel and the view's size, at the same points and
  // with the same footprint: the bytes SampleRow gives here and a mask
  // sampler with this filter and footprint gives there, made in one pass.
  // False, having written nothing, for a row or views this does not serve.
  bool SampleRowWithMask(const double* xs, const double* ys, Int32 n, UChar* out, const Surface::ImageView& mask,
                         UChar* mask_out) const;
  // Level rows of the box filter sum four points side by side where the
  // processor has AVX2, else two; `hold` keeps samplers made after it to
  // two (for tests of that form).
  static void HoldToTwoLanes(bool hold);
  // With AVX2, level rows are first summed eight points side by side in
  // single precision, and a point takes that mean only where it lies too
  // far from a half level for the rounding of either sum to matter (its
  // byte is then the one the double sums give); the others are summed in
  // doubles. `hold` keeps samplers made after it to the doubles (for tests
  // and benchmarks of that form).
  static void HoldToDoubles(bool hold);
  // For a plain view of one byte a pixel and the box filter: the points of
  // a level row whose means the single-precision pass settles are written,
  // and the others listed in `left` (in order). False, having written
  // nothing, where the pass does not serve (no AVX2, held to doubles, a row
  // that is not level, footprints of too many samples).
  bool SampleLevelRowSure(const double* xs, const double* ys, Int32 n, UChar* out, std::vector<Int32>& left) const;

private:
  using RowFn = void (*)(const ImageRowSampler&, const double*, const double*, Int32, UChar*);
  template <UInt32 PB, ImageFilter F>
  static void Row(const ImageRowSampler& s, const double* xs, const double* ys, Int32 n, UChar* out);

  // Makes m_columns for the points of a level row, unless it holds them.
  void PrepareColumns(const double* xs, Int32 n) const;
  // Makes m_bilinear for the points of a level row, unless it holds them:
  // for the bilinear filter, or (only `left`) for the nearest sample.
  void PrepareBilinearColumns(const double* xs, Int32 n) const;
  void PrepareNearestColumns(const double* xs, Int32 n) const;
  // Counts a level row of `n` points of which `left` were summed apart.
  void CountFloatPass(Int32 n, size_t left) const;

  // The column footprints of the last level row of the box filter, kept
  // for the next: an upright draw samples the same xs on every row. Made
  // wider with zero weights to one count for all points, so that points
  // are summed side by side (a zero weight adds exactly nothing).
  struct LevelColumns {
    std::vector<double> xs;    // the points they were made for
    Int64 count = 0;           // weights per point
    Int32 lanes = 2;           // points summed side by side
    std::vector<Int64> first;  // per point its first column; -1: sampled alone
    std::vector<double> w;     // per group of `lanes` points, `count` rows of `lanes` weights
    // `w` as floats, when single-precision sums serve these columns (four
    // lanes, and no weight too small for a float to carry exactly enough).
    std::vector<float> wf;
    // Points the single-precision pass took, and those it left to the
    // doubles: a draw whose means often lie on half levels (exact halving)
    // gives the pass up.
    Int64 float_points = 0, float_left = 0;
  };

  // The bilinear filter's columns of the last level row, kept for the
  // next: per point the byte offsets of its left and right pixel in a row
  // and its fraction in 128ths. A nearest sampler keeps its columns' byte
  // offsets in `left` (a sampler has one filter).
  struct BilinearColumns {
    static constexpr UInt32 kAlone = UINT32_MAX;  // a point sampled alone
    std::vector<double> xs;
    std::vector<UInt32> left, right, t;
  };

  const Surface::ImageView& m_view;
  ImageFilter m_filter;
  double m_ex, m_ey;
  RowFn m_row = nullptr;
  // Caches for SampleRow: a sampler serves one thread.
  mutable LevelColumns m_columns;
  mutable BilinearColumns m_bilinear;
};

// Samples a view of one byte or one bit per pixel standing for wider
// pixels. One byte (`view.gray`): opaque pixels of `view.gray->pixel_bytes`
// bytes, the template pixel with the bytes `view.gray->varies` marks set to
// the view's byte (an image of two grays, reduced, in the surface's
// layout). One bit (`view.bit_values`): one-byte pixels of those values,
// or, with `view.gray`, the opaque pixels of that template whose varying
// bytes take those values. Gives, operation for operation, the bytes
// ImageRowSampler gives for the expanded view, while reading a fraction of
// the memory and weighting one channel.
class PackedRowSampler {
public:
  PackedRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey);
  PackedRowSampler(const PackedRowSampler&) = delete;
  PackedRowSampler& operator=(const PackedRowSampler&) = delete;
  void SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const;

private:
  const Surface::ImageView& m_view;
  ImageFilter m_filter;
  double m_ex, m_ey;
  // Gray bytes under the box filter: the bytes as a plain view, whose
  // level rows are first summed by its sampler's single-precision pass.
  Surface::ImageView m_bytes_view;
  std::optional<ImageRowSampler> m_bytes;
};

// The row sampler a view needs: ImageRowSampler or PackedRowSampler.
class ViewRowSampler {
public:
  ViewRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey);
  void SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const;
  // ImageRowSampler::SampleRowWithMask for a plain view; false otherwise.
  bool SampleRowWithMask(const double* xs, const double* ys, Int32 n, UChar* out, const Surface::ImageView& mask,
                         UChar* mask_out) const;

private:
  std::optional<ImageRowSampler> m_plain;
  std::optional<PackedRowSampler> m_packed;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
