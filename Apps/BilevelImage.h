#pragma once
// The front end's owner of one 1-bit page image for monochrome output, made
// from a rendered 8-bit grey page by thresholding or dithering.
#include "Common/Types.h"

struct Pix;

namespace rastavo {

class BilevelImage {
public:
  BilevelImage() = default;
  BilevelImage(BilevelImage&& other) noexcept : mp_pix(other.mp_pix) { other.mp_pix = nullptr; }
  BilevelImage& operator=(BilevelImage&& other) noexcept;
  BilevelImage(const BilevelImage&) = delete;
  BilevelImage& operator=(const BilevelImage&) = delete;
  ~BilevelImage();

  // `width` by `height` grey bytes, `stride` bytes a row: black where the
  // grey is below 127 (or by dithering), one bit a pixel, 1 for white after
  // the inversion that the image writers expect, the leftmost pixel in the
  // high bit of each row's first byte. Throws when the image cannot be made.
  static BilevelImage FromGray(const kyv::UInt8* gray, kyv::UInt32 width, kyv::UInt32 height, kyv::UInt32 stride,
                               bool dither);

  // The first byte of the pixel rows, or null when the holder is empty.
  kyv::UInt8* GetData() const;
  kyv::UInt32 GetWidth() const;
  kyv::UInt32 GetHeight() const;
  kyv::UInt32 GetBytesPerRow() const;

private:
  Pix* mp_pix = nullptr;
};

}  // namespace rastavo
