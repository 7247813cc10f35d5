#pragma once
// AGG's byte scanline keeps each span's x and length in 16 bits, so the
// spans of a shape reaching past x = ±32,767 or wider than 32,767 pixels
// wrap around (a wide page at high resolution paints in the wrong place).
// Such a sweep takes AGG's 32-bit scanline; every other one keeps the
// byte scanline, which is the cheaper to walk. Included only where AGG is
// used.
#include <agg_scanline_u.h>

namespace kyv {
namespace Common {

// Whether the byte scanline holds every span of cells from min_x to max_x.
inline bool FitsByteScanline(int min_x, int max_x) {
  return min_x >= -32768 && max_x <= 32767 && static_cast<long long>(max_x) - min_x < 32767;
}

// Calls `sweep(scanline)` with a scanline reset to the rasteriser's cells:
// AGG's byte scanline where its 16-bit spans hold them, else the 32-bit
// one. `kept`, when given, is the byte scanline to reuse. Call after
// `rewind_scanlines` has returned true.
template <class Rasterizer, class Sweep>
void WithScanline(Rasterizer& ras, Sweep&& sweep, agg::scanline_u8* kept = nullptr) {
  if (FitsByteScanline(ras.min_x(), ras.max_x())) {
    agg::scanline_u8 own;
    agg::scanline_u8& sl = kept ? *kept : own;
    sl.reset(ras.min_x(), ras.max_x());
    sweep(sl);
    return;
  }
  agg::scanline32_u8 wide;
  wide.reset(ras.min_x(), ras.max_x());
  sweep(wide);
}

}  // namespace Common
}  // namespace kyv
