#include "PDF/Render/TileWrap.h"

#include <cmath>
#include <cstring>

namespace kyv {
namespace PDF {

TileWrap::TileWrap(UInt32 tile_size, double tile_step)
    : size(tile_size == 0 ? 1 : tile_size),
      step(tile_step),
      no_step(tile_step == 0) {
  add = size * (1073741823u / size);
  mask = (size & (size - 1)) == 0 ? size - 1 : 0;
}

UInt32 TileWrap::Index(Int32 v) {
  if (no_step) return 0;
  const double t = double(v) / step;
  const double frac = t - std::floor(t);
  const double scaled = std::floor(frac * size + 0.5);
  // A NaN or infinite step leaves no fraction to sample.
  if (!std::isfinite(scaled) || scaled < 0) return 0;
  UInt32 i = scaled >= double(size) ? 0 : static_cast<UInt32>(scaled);
  value = i;
  return i;
}

TileAccessor::TileAccessor(const UChar* tile, UInt32 tile_width, UInt32 tile_height, Int64 tile_stride,
                           UInt32 bytes_per_pixel, Int32 caller_value, double x_step, double y_step)
    : pixels(tile),
      width(tile_width == 0 ? 1 : tile_width),
      height(tile_height == 0 ? 1 : tile_height),
      stride(tile_stride),
      pixel_bytes(bytes_per_pixel),
      x_wrap(width, x_step),
      y_wrap(height, y_step),
      value(caller_value) {}

void TileAccessor::Span(Int32 x, Int32 y, Int32 len, UChar* out) {
  if (!pixels || len <= 0) return;
  const UChar* row = pixels + Int64(y_wrap.Index(y)) * stride;
  // The integer repeat: a power of two masks, other sizes take the
  // remainder of a sum kept positive by the wrap's multiple of the size.
  UInt32 column = x_wrap.Index(x);
  for (Int32 i = 0; i < len; ++i, out += pixel_bytes) {
    std::memcpy(out, row + UInt64(column) * pixel_bytes, pixel_bytes);
    ++column;
    column = x_wrap.mask ? column & x_wrap.mask : (column + x_wrap.add) % x_wrap.size;
  }
}

Int32 CombineRotations(Int32 r1, Int32 r2) {
  if (r1 >= 0 && r1 <= 3 && r2 >= 0 && r2 <= 3) return (r1 + r2) % 4;
  return r2;
}

Int32 ClampToInt(double x) {
  constexpr Int32 kLimit = 2097151;
  if (std::isnan(x)) return 0;
  if (x >= double(kLimit)) return kLimit;
  if (x <= -double(kLimit)) return -kLimit;
  return static_cast<Int32>(x);
}

}  // namespace PDF
}  // namespace kyv
