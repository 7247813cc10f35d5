#pragma once
#include "Common/Types.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {

class ColorPoint;

// The rasteriser paints with pixel bytes: c colour bytes (1 gray; 3 B, G, R;
// 4 C, M, Y, K, plain or complemented) followed by one alpha byte, colour
// premultiplied by alpha. These turn a colour into such bytes, or into the
// bytes of spot planes (one tint byte per colorant, then alpha).

// Rounded x × y / 255.
inline UInt32 MulDiv255(UInt32 x, UInt32 y) {
  const UInt32 t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// Premultiplies the `k` colour bytes before the alpha byte at pixel[k]:
// additive (v × a) for gray, BGR and complemented CMYK; subtractive
// (255 - (255 - v) × a) for plain CMYK. Alpha 0 gives colour bytes 0 in
// both modes. SSE2 for 8 or more bytes, with the byte loop's results.
void Premultiply(Byte* pixel, UInt32 k, bool additive);

// `color` in `cs` as one output pixel of `channels` colour bytes (1, 3 or
// 4) and alpha; returns 0. With `spot_planes`, a Separation or DeviceN
// colour gives instead one truncated tint byte per colorant (at most
// `max_spot` of them) and alpha, and returns that byte count. An Indexed
// colour paints its base colour; a None colorant paints nothing (alpha 0).
// `out` needs room for max(channels, max_spot) + 1 bytes.
UInt32 ConvertColorToPixel(const ColorSpace& cs, const ColorPoint& color, double opacity, UInt32 channels,
                           bool complement_cmyk, bool spot_planes, UInt32 max_spot, Byte* out);

// Palette entry `index` (`channels` bytes) of an index-valued image in
// `cs`: the byte `index` through the space's row conversion (B, G, R order
// for 3 channels); without a space gray i, or CMYK 255 - i four times.
void PaletteEntry(const ColorSpace& cs, Byte index, UInt32 channels, Byte* out);

}  // namespace PDF
}  // namespace kyv
