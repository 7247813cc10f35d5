/*
 * Computes composited bytes for single pixels and weighted blends of whole rows. Where a pixel
 * function takes a context, it scales a coverage byte by the opacity first and builds its other
 * products on that. The row functions differ only in bytes per pixel: they share a helper that
 * caps the weight, gives whole 16-byte runs to SSE2 and finishes the rest with the scalar loop.
 */
#include "PDF/Render/Composite8.h"

#include <algorithm>

#include "PDF/Image/PixelKernels.h"

namespace kyv {
namespace PDF {

UInt8 ComplementCoverageUpdate(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c, UInt8 d) {
  if (a == 0) return 0;
  const UInt32 g = Mul8(ctx.opacity, b);
  const UInt32 l = Mul8(c, g);
  // With opacity and b at 255, a = 200, c = 100 and d = 50: l is 100, m is min(100, 55) = 55, the
  // second product is 30 and the result is 255 - 85 = 170.
  const UInt32 m = Mul8(g, std::min<UInt32>(c, 255u - a));
  return static_cast<UInt8>(255 - std::min<UInt32>(255, m + Mul8(255 - l, d)));
}

UInt8 CompositeComplementNormal(UInt8 a, UInt8 b, UInt8 c, UInt8 d, UInt8) {
  if (b == 0) return d == 0 ? 0 : c;
  if (d == b) return c;
  // Signed, because the product can exceed c; v then falls back to d.
  const Int32 u = Int32(c) - Int32(Mul8(255 - d, a));
  const UInt32 v = u > Int32(d) ? UInt32(u) : d;
  return static_cast<UInt8>(std::min<UInt32>(255, a + Mul8(v, d)));
}

UInt8 CompositeComplementNormalFaded(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c,
                                     UInt8 d, UInt8 e) {
  const UInt32 g = Mul8(ctx.opacity, e);
  const UInt32 h = Mul8(d, g);
  if (h == 0) return a;
  if (a == 255 && c == d) return a;
  const UInt32 q = std::max<UInt32>(c, 255u - d);
  const UInt32 m = Mul8(g, 255 - q);
  if (b == 0) return static_cast<UInt8>(255 - m);
  // The cap keeps two separately rounded products from taking the subtraction below 0. With g =
  // 128, d = 255, c = 55 and a = 155, m is 100, the other product is 50 and the result is 105.
  return static_cast<UInt8>(255 - std::min<UInt32>(255, m + Mul8(255 - h, 255u - a)));
}

UInt8 CompositeComplementBlended(const CompositeContext& ctx, UInt8 a, UInt8 b, UInt8 c, UInt8 d,
                                 UInt8 e) {
  const UInt32 g = Mul8(ctx.opacity, e);
  const UInt32 h = Mul8(d, g);
  if (h == 0) return a;
  if (b == 0) return static_cast<UInt8>(255 - Mul8(255 - c, g));
  // For b = 255 this makes the subtracted product below 0, so the source colour is just Mul8(255 -
  // c, g).
  const UInt32 d2 = b == 255 ? 255 : d;
  UInt8 backdrop[2] = {static_cast<UInt8>(255 - a), b};
  // The difference wraps modulo 256, as the byte it is stored in does.
  const UInt8 source[2] = {static_cast<UInt8>(Mul8(255 - c, g) - Mul8(255 - d2, 255u - a)),
                           static_cast<UInt8>(Mul8(d2, g))};
  // The blend sees one colour byte in plain form with alpha at index 1, and its result is
  // complemented again on return. Without a blend function, a comes back unchanged.
  if (ctx.blend) ctx.blend(backdrop, source, 1);
  return static_cast<UInt8>(255 - backdrop[0]);
}

void BlendRowBytes(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt64 length) {
  // Unsigned, so w must not exceed 256. The shift truncates: w = 128 with bytes 10 and 21 gives
  // 15.
  const UInt32 v = 256 - w;
  for (UInt64 i = 0; i < length; ++i) dest[i] = static_cast<UInt8>((w * first[i] + v * second[i]) >> 8);
}

UInt64 BlendRowBytesSSE2(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest,
                         UInt64 length) {
  // Weights w and 256 - w sum to 256: the kernel's lanes do not wrap.
  if (!HasSSE2()) return 0;
  BlendRGBASSE2(first, w, second, 256 - w, dest, length / 16);
  return length / 16 * 16;
}

namespace {

void BlendRows(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt64 length) {
  w = std::min<UInt32>(w, 256);
  // A length of 37 leaves 32 bytes to SSE2 and 5 to the scalar loop, which does everything when
  // SSE2 is absent.
  UInt64 done = 0;
  if (length >= 16 && HasSSE2()) {
    done = BlendRowBytesSSE2(w, first, second, dest, length);
  }
  BlendRowBytes(w, first + done, second + done, dest + done, length - done);
}

}  // namespace

void BlendRows1(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n) {
  BlendRows(w, first, second, dest, n);
}

void BlendRows4(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n) {
  BlendRows(w, first, second, dest, UInt64(n) * 4);
}

void BlendRows5(UInt32 w, const UInt8* first, const UInt8* second, UInt8* dest, UInt32 n) {
  BlendRows(w, first, second, dest, UInt64(n) * 5);
}

}  // namespace PDF
}  // namespace kyv
