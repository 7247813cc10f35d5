/*
 * Reduces images to at most 256 colours, or to black and white, by two separate routes.
 * ImageQuant::Convert hands RGBA rows to libimagequant and keeps the indexes, palette and palette
 * alpha in its members. ReducedImage works through Leptonica: MakePix copies the rows into a PIX,
 * a quantiser or binariser runs on it, and the result is copied back into plain bytes. Its palette
 * has no alpha, so IndexesWithAlpha takes alpha from RGBA pixels passed to it.
 */
#include "PDF/Image/Quantize.h"

#include <leptonica/allheaders.h>
#include <libimagequant.h>

#include <cstring>
#include <memory>

#include "Common/Exception.h"

namespace kyv {
namespace Quant {

namespace {

struct PixDeleter {
  void operator()(PIX* pix) const {
    if (pix) pixDestroy(&pix);
  }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// A Leptonica image holding a copy of the rows, in Leptonica's word order.
PixPtr MakePix(const UChar* data, UInt32 width, UInt32 height, UInt32 stride, int depth) {
  PixPtr pix(pixCreateNoInit(static_cast<l_int32>(width), static_cast<l_int32>(height), depth));
  if (!pix) KYV_THROW("pix", "Failed to create output image.  Its dimensions may be too large.");
  const size_t wpl_bytes = static_cast<size_t>(pixGetWpl(pix.get())) * 4;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(depth / 8);
  UChar* dst = reinterpret_cast<UChar*>(pixGetData(pix.get()));
  for (UInt32 r = 0; r < height; ++r) {
    std::memcpy(dst + r * wpl_bytes, data + static_cast<size_t>(r) * stride, row_bytes);
    // pixCreateNoInit leaves the data unset, so the padding up to the word boundary is cleared: 5
    // pixels of 8 bits fill 5 of 8 bytes and the other 3 are zeroed.
    std::memset(dst + r * wpl_bytes + row_bytes, 0, wpl_bytes - row_bytes);
  }
  // Leptonica keeps the leftmost pixel in the high byte of each 32-bit word, so on a little-endian
  // machine the bytes R, G, B, A are swapped to read as R << 24 | G << 16 | B << 8 | A.
  pixEndianByteSwap(pix.get());
  return pix;
}

}  // namespace

void ImageQuant::Convert(const UChar* rgba, UInt32 width, UInt32 height, UInt32 stride) {
  // libimagequant is given no stride below and takes the rows as contiguous.
  if (stride != 4 * width)
    KYV_THROW("stride == 4*width", "Failed to create output image.  Its dimensions may be too large.");
  liq_attr* attr = liq_attr_create();
  if (!attr) KYV_THROW("attr", "Failed to create image attributes.");
  liq_image* image = liq_image_create_rgba(attr, rgba, static_cast<int>(width), static_cast<int>(height), 0);
  if (!image) {
    liq_attr_destroy(attr);
    KYV_THROW("image", "Failed to create output image.  Its dimensions may be too large.");
  }
  liq_result* result = nullptr;
  // The handles are plain C pointers, so each failure frees those made so far before it throws.
  if (liq_image_quantize(image, attr, &result) != LIQ_OK || !result) {
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    KYV_THROW("res", "Failed to quantize ouput image.");
  }
  m_pixels.resize(static_cast<size_t>(width) * height);
  const liq_error written = liq_write_remapped_image(result, image, m_pixels.data(), m_pixels.size());
  // Fetched after the remapping, which can still refine the colours. The palette belongs to
  // result, so its entries are copied out before result is destroyed.
  const liq_palette* palette = liq_get_palette(result);
  std::memset(m_palette, 0, sizeof(m_palette));
  std::memset(m_alpha, 255, sizeof(m_alpha));
  m_count = 0;
  if (written == LIQ_OK && palette) {
    m_count = static_cast<int>(palette->count > 256 ? 256 : palette->count);
    for (int i = 0; i < m_count; ++i) {
      m_palette[3 * i] = palette->entries[i].r;
      m_palette[3 * i + 1] = palette->entries[i].g;
      m_palette[3 * i + 2] = palette->entries[i].b;
      m_alpha[i] = palette->entries[i].a;
    }
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
  // Thrown only now so that all three handles are freed on this path too. m_width and m_height
  // then keep their old values, while m_count is already 0.
  if (written != LIQ_OK) KYV_THROW("res", "Failed to quantize ouput image.");
  m_width = width;
  m_height = height;
}

// Gives index, alpha, index, alpha with no row padding. It relies on one byte per index, as
// ToPalette makes, and on rgba covering the same width and height.
std::vector<UChar> ReducedImage::IndexesWithAlpha(const UChar* rgba, UInt32 rgba_stride) const {
  std::vector<UChar> rows(2 * static_cast<size_t>(m_width) * m_height);
  UChar* d = rows.data();
  for (UInt32 y = 0; y < m_height; ++y) {
    const UChar* index = m_data.data() + static_cast<size_t>(y) * m_stride;
    const UChar* pixel = rgba + static_cast<size_t>(y) * rgba_stride;
    for (UInt32 x = 0; x < m_width; ++x) {
      *d++ = index[x];
      *d++ = pixel[4 * x + 3];
    }
  }
  return rows;
}

ReducedImage ReducedImage::ToMonochrome(const UChar* gray, UInt32 width, UInt32 height,
                                        UInt32 stride, bool dither) {
  PixPtr source = MakePix(gray, width, height, stride, 8);
  // Without dithering, gray 126 becomes black and 127 white.
  PixPtr mono(dither ? pixDitherToBinary(source.get()) : pixThresholdToBinary(source.get(), 127));
  if (!mono) KYV_THROW("mono", "Failed to create output image.  Its dimensions may be too large.");
  // Swaps back to byte order, so that the leftmost pixel is the top bit of the first byte. Rows
  // keep Leptonica's word padding: 10 pixels take 4 bytes.
  pixEndianByteSwap(mono.get());
  ReducedImage out;
  out.m_width = width;
  out.m_height = height;
  out.m_stride = static_cast<UInt32>(pixGetWpl(mono.get())) * 4;
  const UChar* data = reinterpret_cast<const UChar*>(pixGetData(mono.get()));
  out.m_data.assign(data, data + static_cast<size_t>(out.m_stride) * height);
  // Leptonica marks black; the writers want a set bit to be white.
  for (UChar& b : out.m_data) b = static_cast<UChar>(~b);
  return out;
}

ReducedImage ReducedImage::ToPalette(const UChar* rgba, UInt32 width, UInt32 height,
                                     UInt32 stride, bool dither) {
  PixPtr source = MakePix(rgba, width, height, stride, 32);
  PixPtr quant(pixOctreeQuantByPopulation(source.get(), 4, dither ? 1 : 0));
  if (!quant) KYV_THROW("quant", "Failed to quantize ouput image.");
  ReducedImage out;
  out.m_width = width;
  out.m_height = height;
  out.m_stride = width;
  out.m_data.resize(static_cast<size_t>(width) * height);
  // With few colours Leptonica may return fewer than 8 bits a pixel, which pixGetPixel handles.
  // Both ways of reading follow its word order, so quant is not swapped back.
  const bool eight_bit = pixGetDepth(quant.get()) == 8;
  const l_int32 wpl = pixGetWpl(quant.get());
  l_uint32* data = pixGetData(quant.get());
  for (UInt32 y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
    UChar* dst = &out.m_data[static_cast<size_t>(y) * width];
    for (UInt32 x = 0; x < width; ++x) {
      l_uint32 value = 0;
      if (eight_bit)
        value = GET_DATA_BYTE(line, x);
      else
        pixGetPixel(quant.get(), static_cast<l_int32>(x), static_cast<l_int32>(y), &value);
      dst[x] = static_cast<UChar>(value);
    }
  }
  PIXCMAP* cmap = pixGetColormap(quant.get());
  const int count = cmap ? pixcmapGetCount(cmap) : 0;
  out.m_palette_size = count > 256 ? 256 : count;
  for (int i = 0; i < out.m_palette_size; ++i) {
    l_int32 r = 0, g = 0, b = 0;
    pixcmapGetColor(cmap, i, &r, &g, &b);
    out.m_palette[3 * i] = static_cast<UChar>(r);
    out.m_palette[3 * i + 1] = static_cast<UChar>(g);
    out.m_palette[3 * i + 2] = static_cast<UChar>(b);
  }
  return out;
}

void ReducedImage::GetPaletteEntry(int index, UChar& red, UChar& green, UChar& blue) const {
  // The limit is the table's 256 entries, not m_palette_size.
  if (index < 0 || index >= 256) KYV_THROW("index>=0 && index<256", "Palette index out of range");
  red = m_palette[3 * index];
  green = m_palette[3 * index + 1];
  blue = m_palette[3 * index + 2];
}

}  // namespace Quant
}  // namespace kyv
