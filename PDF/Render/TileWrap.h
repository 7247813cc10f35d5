#pragma once
// Sampling a rendered tiling-pattern tile repeatedly across the page, with a
// tile step that may be a fraction of a device pixel; and two small raster
// conversions of the page set-up: the sum of two rotations and a saturating
// double-to-integer conversion.
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// The repeat of a tile along one axis.
struct TileWrap {
  UInt32 size = 1;
  UInt32 add = 0;   // a multiple of size near 2^30 that keeps integer repeats positive
  UInt32 mask = 0;  // size - 1 for a power of two, else 0
  UInt32 value = 0; // last index returned
  double step = 0;
  bool no_step = true;

  TileWrap() = default;
  TileWrap(UInt32 tile_size, double tile_step);

  // The tile column (or row) under device coordinate v: the fraction of v
  // over the step, scaled to the tile and rounded. A zero or unusable step
  // gives 0.
  UInt32 Index(Int32 v);
};

// A rendered tile read repeatedly across the page: the tile's pixels, the
// wrap of each axis and a value the caller keeps with it.
struct TileAccessor {
  const UChar* pixels = nullptr;
  UInt32 width = 1, height = 1;
  Int64 stride = 0;
  UInt32 pixel_bytes = 4;
  TileWrap x_wrap, y_wrap;
  Int32 value = 0;

  // `pixels` holds `height` rows of `width` pixels, `stride` bytes apart.
  TileAccessor(const UChar* tile, UInt32 tile_width, UInt32 tile_height, Int64 tile_stride, UInt32 bytes_per_pixel,
               Int32 caller_value, double x_step, double y_step);

  // Copies the `len` pixels of device row y from column x: the tile row and
  // the first column from the wraps, the columns after it repeating whole.
  void Span(Int32 x, Int32 y, Int32 len, UChar* out);
};

// Rotation codes 0..3 (0, 90, 180, 270 degrees): their sum modulo 4 when both
// are codes, else r2.
Int32 CombineRotations(Int32 r1, Int32 r2);

// Truncates toward zero, held to -2,097,151..2,097,151; NaN gives 0.
Int32 ClampToInt(double x);

}  // namespace PDF
}  // namespace kyv
