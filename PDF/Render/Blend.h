#pragma once
// How one paint is composited: the constant alpha of the graphics state, its
// blend mode and the soft mask in force. The surface's blend loops hand each
// span to a PaintState when one is active; otherwise they take their own
// plain source-over path.
#include <cstdint>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

// An 8-bit mask in device pixels; every pixel beyond it takes `outside`.
struct SoftMask {
  std::vector<UChar> data;
  Int64 x0 = 0, y0 = 0;  // device position of the first byte
  UInt32 width = 0, height = 0;
  UChar outside = 0;

  UChar Value(Int64 x, Int64 y) const {
    x -= x0;
    y -= y0;
    if (x < 0 || y < 0 || x >= Int64(width) || y >= Int64(height)) return outside;
    return data[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
  }
};

// Blend modes in the numbering of the graphics state: 0 Compatible,
// 1 Normal, 2 Multiply, 3 Screen, 4 Difference, 5 Darken, 6 Lighten,
// 7 ColorDodge, 8 ColorBurn, 9 Exclusion, 10 HardLight, 11 Overlay,
// 12 SoftLight, 13 Luminosity, 14 Hue, 15 Saturation, 16 Color.
constexpr Int32 kBlendNormal = 1;
constexpr Int32 kBlendLastMode = 16;

// The blend function B(backdrop, source) on RGB components 0..1. Separable
// modes work per component; Luminosity, Hue, Saturation and Color on the
// whole colour. Unknown modes give the source (Normal).
void BlendColors(Int32 mode, const double backdrop[3], const double source[3], double out[3]);

// Composites a source of straight colour bytes (B, G, R) and alpha
// `alpha` (0..255) onto a straight-alpha BGRA pixel with `mode`.
void CompositeBGRA(UChar* pixel, const UChar* colour, unsigned alpha, Int32 mode);
// The same onto an opaque CMYK pixel (C, M, Y, K ink bytes).
void CompositeCMYK(UChar* pixel, const UChar* colour, unsigned alpha, Int32 mode);
// The byte table of a separable mode over an opaque backdrop, made on first
// use; null for the other modes.
const UChar* BlendTable(Int32 mode);
// CompositeCMYK of a mode without a table and alpha 1..255.
void CompositeCMYKBlended(UChar* pixel, const UChar* colour, unsigned alpha, Int32 mode);
// The same onto a CMYK pixel of straight ink whose alpha is `backdrop_alpha`
// (0 is nothing painted yet), which becomes the result's alpha.
void CompositeCMYKOver(UChar* pixel, UChar& backdrop_alpha, const UChar* colour, unsigned alpha, Int32 mode);

// CMYK buffers carry no alpha. An isolated group drawn on ink keeps its
// own here, one byte a pixel beside a CMYK buffer of `width` × `height`
// pixels whose rows lie `stride` bytes apart: paints composite over what
// the group painted so far, as over a transparent backdrop where it painted
// nothing.
struct InkAlpha {
  UChar* buffer = nullptr;
  Int64 stride = 0;
  UInt32 width = 0, height = 0;
  std::vector<UChar> alpha;

  // The alpha byte of the pixel at `p`, or null for a pixel of another
  // buffer (a nested group's own).
  UChar* At(const UChar* p) {
    // `p` may lie in another buffer (a nested group's): compared as
    // addresses, never as pointers into one array.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p), base = reinterpret_cast<std::uintptr_t>(buffer);
    if (at < base) return nullptr;
    const UInt64 off = UInt64(at - base);
    const UInt64 y = off / static_cast<UInt64>(stride), x = (off % static_cast<UInt64>(stride)) / 4;
    if (y >= height || x >= width) return nullptr;
    return &alpha[size_t(y) * width + size_t(x)];
  }
};

inline unsigned Mul255(unsigned a, unsigned b) { return (a * b + 127) / 255; }
// The byte `a` / 255 of the way from `from` to `to`, rounded to nearest
// either way: 0 keeps `from`, 255 gives `to`. The weighted sum is never
// negative, so the division cannot truncate a darkening step up.
inline unsigned Mix255(unsigned from, unsigned to, unsigned a) { return (from * (255 - a) + to * a + 127) / 255; }

// CompositeCMYK with the blend table of `mode` looked up already (see
// PaintState::InkRunAt; null for a mode without one): inline for the
// loops that composite many pixels of one paint.
inline void CompositeCMYKTabled(UChar* p, const UChar* colour, unsigned a, Int32 mode, const UChar* table) {
  if (a == 0) return;
  if (a > 255) a = 255;
  // Fully opaque, the mix is the blended ink itself.
  if (mode <= kBlendNormal || mode > kBlendLastMode) {
    if (a == 255) {
      for (int i = 0; i < 4; ++i) p[i] = colour[i];
      return;
    }
    for (int i = 0; i < 4; ++i) p[i] = static_cast<UChar>(Mix255(p[i], colour[i], a));
    return;
  }
  if (table) {
    // Inks blend as their complements.
    for (int i = 0; i < 4; ++i) {
      const unsigned blended = 255u - table[(unsigned(255 - p[i]) << 8) | unsigned(255 - colour[i])];
      p[i] = static_cast<UChar>(a == 255 ? blended : Mix255(p[i], blended, a));
    }
    return;
  }
  CompositeCMYKBlended(p, colour, a, mode);
}
// Constant alpha 0..1 as a byte; NaN and values out of range are held to it.
UChar AlphaByte(double alpha);

// Content on ink drawn twice, over no ink (`light`) and over full ink
// (`dark`), CMYK pixels both: each pixel's alpha, 255 less the least ink
// that shows through.
void InkAlphaFromLayers(const UChar* light, const UChar* dark, UChar* alpha, size_t pixels);
// The ink of such content by itself: each partly covered pixel's ink
// divided by its alpha (rounded, at most 255). Pixels of alpha 0 keep
// theirs, which over no ink is none.
void UnpremultiplyInk(UChar* ink, const UChar* alpha, size_t pixels);

class PaintState {
public:
  UChar alpha = 255;            // constant alpha of the paint
  Int32 blend = kBlendNormal;   // blend mode
  const SoftMask* mask = nullptr;
  InkAlpha* ink_alpha = nullptr;  // set while an isolated group is drawn on ink

  bool Active() const { return alpha != 255 || mask || ink_alpha || (blend != kBlendNormal && blend != 0); }

  // A span of one colour with coverage bytes, starting at device (x, y).
  void BlendSpan(UChar* p, Int64 x, Int64 y, int len, const UChar* covers, const UChar* colour,
                 bool cmyk) const;
  // One image pixel whose alpha (0..255) already holds the image's own
  // opacity: only the soft mask and the blend mode are applied here.
  void BlendImagePixel(UChar* p, Int64 x, Int64 y, const UChar* colour, unsigned alpha,
                       bool cmyk) const;
  // One CMYK pixel in the blend mode, over the group's alpha when one is kept.
  void CompositeInk(UChar* p, const UChar* colour, unsigned alpha) const;

  // CompositeInk over a run of pixels of one row: what depends only on the
  // paint and the run is looked up once, the blend table and where the
  // run's pixels keep their group alpha. Not `whole` when they do not all
  // keep it alike: each pixel then goes through CompositeInk.
  struct InkRun {
    // The blend table, looked up when first needed: a table is made on
    // first use, and a run over a group's alpha may never need it.
    bool tabled = false;
    const UChar* table = nullptr;
    UChar* backdrop = nullptr;  // the first pixel's group alpha, or null
    bool whole = true;
  };
  // The run of `count` pixels from `p`.
  InkRun InkRunAt(const UChar* p, size_t count) const;
  // CompositeInk of the run's pixel `i`, at `p`.
  void CompositeInkIn(InkRun& run, size_t i, UChar* p, const UChar* colour, unsigned a) const {
    if (a == 0) return;
    if (!run.whole) return CompositeInk(p, colour, a);
    if (run.backdrop) return CompositeCMYKOver(p, run.backdrop[i], colour, a, blend);
    if (run.tabled && !run.table) run.table = BlendTable(blend);
    CompositeCMYKTabled(p, colour, a, blend, run.table);
  }
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
