#pragma once
// Pixel reductions of a rendered page: an 8-bit palette through
// libimagequant (palette PNG), an octree palette through Leptonica (palette
// TIFF) and 1-bit monochrome through Leptonica's threshold or dithering.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Quant {

// At most 256 colours for 32-bit RGBA pixels, each pixel replaced by its
// palette index.
class ImageQuant {
public:
  // `stride` must be 4 × width (libimagequant reads the pixels as one run).
  void Convert(const UChar* rgba, UInt32 width, UInt32 height, UInt32 stride);

  const UChar* GetData() const { return m_pixels.data(); }
  UInt32 GetWidth() const { return m_width; }
  UInt32 GetHeight() const { return m_height; }
  UInt32 GetStride() const { return m_width; }
  // The number of colours and a 256-entry RGB table: the colours first, zeros
  // after them.
  int GetPalCount() const { return m_count; }
  const UChar* GetPaletteRGB() const { return m_palette; }
  // The alpha of each of the 256 entries (255 past the colours).
  const UChar* GetPaletteAlpha() const { return m_alpha; }

private:
  std::vector<UChar> m_pixels;
  UInt32 m_width = 0;
  UInt32 m_height = 0;
  int m_count = 0;
  UChar m_palette[256 * 3] = {};
  UChar m_alpha[256] = {};
};

// The result of a reduction: rows of 1-bit or 8-bit pixels and, for palette
// images, the colour table.
class ReducedImage {
public:
  // 1-bit from 8-bit gray: a threshold at 127, or error diffusion when
  // `dither`; a set bit is white.
  static ReducedImage ToMonochrome(const UChar* gray, UInt32 width, UInt32 height, UInt32 stride,
                                   bool dither);
  // 8-bit palette from RGBA by octree quantisation by population.
  static ReducedImage ToPalette(const UChar* rgba, UInt32 width, UInt32 height, UInt32 stride,
                                bool dither);

  const UChar* GetData() const { return m_data.data(); }
  UInt32 GetWidth() const { return m_width; }
  UInt32 GetHeight() const { return m_height; }
  UInt32 GetStride() const { return m_stride; }
  int GetPaletteSize() const { return m_palette_size; }
  void GetPaletteEntry(int index, UChar& red, UChar& green, UChar& blue) const;
  // For a palette image: rows of 2 × width bytes, each index followed by the
  // alpha of the pixel it was made from in `rgba` (the image ToPalette read).
  std::vector<UChar> IndexesWithAlpha(const UChar* rgba, UInt32 rgba_stride) const;
  // 256 RGB triplets, zeros past the palette size.
  const UChar* GetPaletteRGB() const { return m_palette; }

private:
  std::vector<UChar> m_data;
  UInt32 m_width = 0;
  UInt32 m_height = 0;
  UInt32 m_stride = 0;
  int m_palette_size = 0;
  UChar m_palette[256 * 3] = {};
};

}  // namespace Quant
}  // namespace kyv
