#pragma once
// Eight-bit compositing arithmetic shared by the transparency-group
// compositor and the scaled image renderers: one rounded product, the
// per-pixel functions for planes kept in complemented form (255 minus the
// stored value), and row blending with a vector fast path. Callers own the
// loops; these see single values or single rows, allocate nothing and take
// no lock.
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// x * y / 255 rounded to nearest, halves up, for 0..255 inputs.
inline UInt32 Mul8(UInt32 x, UInt32 y) noexcept {
  const UInt32 t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// A separable blend function: updates the backdrop pixel in place from the
// source pixel; `n` is the number of colour bytes and so the alpha's index.
using SeparableBlendFunc = void (*)(UInt8* backdrop, const UInt8* source, Int32 n);

struct CompositeContext {
  UInt8 opacity = 255;
  SeparableBlendFunc blend = nullptr;
};

UInt8 ComplementCoverageUpdate(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c, UInt8 d);
// The fifth argument is always 255 and not used.
UInt8 CompositeComplementNormal(UInt8 a, UInt8 b, UInt8 c, UInt8 d, UInt8 unused = 255);
UInt8 CompositeComplementNormalFaded(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c,
                                     UInt8 d, UInt8 e);
UInt8 CompositeComplementBlended(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c, UInt8 d,
                                 UInt8 e);

// dest[i] = (w * first[i] + (256 - w) * second[i]) >> 8 over n pixels of 1,
// 4 or 5 bytes; w is 0..256. With SSE2 the whole 16-byte runs go 16 at a
// time, with results equal to the byte formula.
void BlendRows1(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n);
void BlendRows4(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n);
void BlendRows5(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n);

// The two paths on their own, over `length` bytes, for comparison.
void BlendRowBytes(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt64 length);
// Returns how many leading bytes it did (a multiple of 16); 0 without SSE2.
UInt64 BlendRowBytesSSE2(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest,
                         UInt64 length);

}  // namespace PDF
}  // namespace kyv
