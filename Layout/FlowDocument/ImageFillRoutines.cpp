/*
 * Reads and sets the tile, rotation and flip fields of an ImageFill and derives geometry from the
 * record. The geometry functions test a flag before they read the crop or the angles, so values
 * stored without their flag have no effect. ImageFullRect builds on ImageFullSize, and
 * ImageTransform2D flattens the stored angles into a 2-D matrix.
 */
#include "Layout/FlowDocument/ImageFillRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kyv {
namespace Layout {

namespace {
// std::abs(INT32_MIN) overflows, so INT32_MAX is used, whose negation in SetImageTiles still fits.
Int32 Magnitude(Int32 v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }
}  // namespace

Int32 ImageTilesAcross(const ImageFill& p) { return Magnitude(p.tiles_x); }

void SetImageTiles(ImageFill& p, Int32 across, Int32 down, bool mirror_x, bool mirror_y) {
  p.flags |= ImageFill::kTiles;
  p.tiles_x = mirror_x ? -Magnitude(across) : Magnitude(across);
  p.tiles_y = mirror_y ? -Magnitude(down) : Magnitude(down);
}

void SetImageRotation3D(ImageFill& p, double latitude, double longitude, double revolution) {
  p.geo[0] = latitude;
  p.geo[1] = longitude;
  p.geo[2] = revolution;
  p.flags |= ImageFill::kGeo;
}

void SetImageFlag8(ImageFill& p, bool on) {
  if (on) p.flags |= ImageFill::kFlipHorizontal;
  else p.flags &= ~static_cast<UInt32>(ImageFill::kFlipHorizontal);
}

ImageSize ImageFullSize(const ImageFill& p) {
  ImageSize s{p.width * 0.025, p.height * 0.025};
  if ((p.flags & ImageFill::kCrop) == 0) return s;
  // With crop[0] = crop[2] = 0.25, dx is 0.5, so a width of 4000 gives 100 and then 200. The clamp
  // keeps dx from going negative.
  const double dx = 1 - std::min(1.0, static_cast<double>(p.crop[0]) + p.crop[2]);
  const double dy = 1 - std::min(1.0, static_cast<double>(p.crop[1]) + p.crop[3]);
  if (dx == 0 || dy == 0) return s;
  s.width /= dx;
  s.height /= dy;
  return s;
}

ImageRect ImageFullRect(const ImageFill& p, const ImageRect& r) {
  ImageRect out = r;
  if ((p.flags & ImageFill::kCrop) == 0) return out;
  const ImageSize full = ImageFullSize(p);
  // With a full width of 200 and crop[0] = 0.25, x = 10 becomes -40; width and height stay those
  // of `r`.
  out.x -= p.crop[0] * full.width;
  out.y -= p.crop[3] * full.height;
  return out;
}

Common::Matrix2D ImageTransform2D(const ImageFill& p, bool back_side) {
  if ((p.flags & ImageFill::kGeo) == 0) return Common::Matrix2D(1, 0, 0, 1, 0, 0);
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double lat = (back_side ? -p.geo[0] : p.geo[0]) * kRad;
  const double lon = p.geo[1] * kRad;
  const double rev = (back_side ? -p.geo[2] : p.geo[2]) * kRad;
  if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(rev)) return Common::Matrix2D(1, 0, 0, 1, 0, 0);
  // R = Rz(rev) * Rx(lat) * Ry(lon); the plane's x and y axes are the first
  // two columns, seen along z.
  const double cy = std::cos(lon), sy = std::sin(lon);
  const double cx = std::cos(lat), sx = std::sin(lat);
  const double cz = std::cos(rev), sz = std::sin(rev);
  // Rx * Ry, first two columns.
  const double m00 = cy, m01 = 0;
  const double m10 = sx * sy, m11 = cx;
  // Rz on top.
  const double a = cz * m00 - sz * m10, c = cz * m01 - sz * m11;
  const double b = sz * m00 + cz * m10, d = sz * m01 + cz * m11;
  // A longitude of 60 degrees alone gives a = 0.5 and d = 1: the picture looks half as wide.
  return Common::Matrix2D(a, b, c, d, 0, 0);
}

}  // namespace Layout
}  // namespace kyv
