// Small images and sources shared by the image tests.
#pragma once

#include <memory>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"

namespace kyv {
namespace PDF {
namespace image_test {

using Bytes = std::vector<Byte>;

inline std::unique_ptr<Filters::Filter> Source(const Bytes& data) {
  return std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size()));
}

// RGB rows of two gradients and a checker of uneven cells, which any
// scaling or windowing error shows.
inline Bytes GradientPicture(UInt32 w, UInt32 h) {
  Bytes rgb(size_t(w) * h * 3);
  for (UInt32 y = 0; y < h; ++y)
    for (UInt32 x = 0; x < w; ++x) {
      Byte* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = Byte(x * 255 / w);
      p[1] = Byte(y * 255 / h);
      p[2] = Byte(((x / 37 + y / 29) % 2) ? 220 : 40);
    }
  return rgb;
}

inline Bytes JpegOf(const Bytes& rgb, UInt32 w, UInt32 h, int quality) {
  Bytes jpeg;
  Filters::JPEG::JPEGCompress(jpeg, rgb.data(), h, w, w * 3, 1, quality, 72, false);
  return jpeg;
}

}  // namespace image_test
}  // namespace PDF
}  // namespace kyv
