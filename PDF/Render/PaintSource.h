#pragma once
// A per-pixel paint: what a surface fills an area with when the paint is not
// one colour (shadings, tiling patterns).
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

class SpotPlanes;

class PaintSource {
public:
  virtual ~PaintSource() = default;
  // Fills `len` device pixels of row `y` from column `x`: four colour bytes
  // per pixel in the surface's order (B, G, R, unused on a BGRA surface;
  // C, M, Y, K on a CMYK one) into `colour`, and one alpha byte per pixel
  // into `alpha` (0 leaves the pixel as it is).
  virtual void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) = 0;
  // Span's colours and alphas where the paint holds them already: pointed
  // to instead of copied, valid until the paint's next call; false (the
  // caller then asks Span) where it does not.
  virtual bool SpanInPlace(Int32 /*x*/, Int32 /*y*/, Int32 /*len*/, const UChar*& /*colour*/,
                           const UChar*& /*alpha*/) {
    return false;
  }

  // Separations: the spot planes the paint carries (null for none), and
  // the pixel of them that device pixel (x, y) takes; false outside them.
  virtual const SpotPlanes* Spots() const { return nullptr; }
  virtual bool SpotPixel(Int32 /*x*/, Int32 /*y*/, UInt32& /*sx*/, UInt32& /*sy*/) const { return false; }
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
