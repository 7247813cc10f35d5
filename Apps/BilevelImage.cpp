#include "Apps/BilevelImage.h"

#include <leptonica/allheaders.h>

#include <cstring>

#include "Common/Exception.h"

namespace rastavo {

using kyv::UInt32;
using kyv::UInt8;

namespace {

// Leptonica's largest image side; beyond it pixCreate refuses anyway.
constexpr UInt32 kMaxSide = 1u << 20;

void Destroy(PIX*& pix) {
  if (pix) pixDestroy(&pix);
  pix = nullptr;
}

}  // namespace

BilevelImage& BilevelImage::operator=(BilevelImage&& other) noexcept {
  if (this != &other) {
    Destroy(mp_pix);
    mp_pix = other.mp_pix;
    other.mp_pix = nullptr;
  }
  return *this;
}

BilevelImage::~BilevelImage() { Destroy(mp_pix); }

BilevelImage BilevelImage::FromGray(const UInt8* gray, UInt32 width, UInt32 height, UInt32 stride,
                                    bool dither) {
  if (!gray || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || stride < width) {
    KYV_THROW("gray && width && height", "Cannot make a 1-bit image of %u by %u pixels", width,
              height);
  }
  PIX* grey = pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 8);
  if (!grey) KYV_THROW("pix", "Failed to create output image.  Its dimensions may be too large.");
  const l_int32 wpl = pixGetWpl(grey);
  l_uint32* rows = pixGetData(grey);
  for (UInt32 y = 0; y < height; ++y) {
    l_uint32* row = rows + static_cast<size_t>(y) * static_cast<size_t>(wpl);
    const UInt8* src = gray + static_cast<size_t>(y) * stride;
    for (UInt32 x = 0; x < width; ++x) SET_DATA_BYTE(row, x, src[x]);
  }
  PIX* bits = dither ? pixDitherToBinary(grey) : pixThresholdToBinary(grey, 127);
  Destroy(grey);
  if (!bits) KYV_THROW("pix", "Failed to create output image.  Its dimensions may be too large.");
  // Leptonica keeps the rows in native 32-bit words; the image writers read
  // bytes, the leftmost pixel in the first byte's high bit. Every bit is
  // inverted, the padding past the last pixel too, so a row's last byte is
  // the same whatever the width.
  pixEndianByteSwap(bits);
  UInt8* bytes = reinterpret_cast<UInt8*>(pixGetData(bits));
  const size_t count = static_cast<size_t>(pixGetWpl(bits)) * 4 * height;
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<UInt8>(~bytes[i]);
  BilevelImage image;
  image.mp_pix = bits;
  return image;
}

UInt8* BilevelImage::GetData() const {
  return mp_pix ? reinterpret_cast<UInt8*>(pixGetData(mp_pix)) : nullptr;
}

UInt32 BilevelImage::GetWidth() const { return mp_pix ? UInt32(pixGetWidth(mp_pix)) : 0; }
UInt32 BilevelImage::GetHeight() const { return mp_pix ? UInt32(pixGetHeight(mp_pix)) : 0; }
UInt32 BilevelImage::GetBytesPerRow() const { return mp_pix ? UInt32(pixGetWpl(mp_pix)) * 4 : 0; }

}  // namespace rastavo
