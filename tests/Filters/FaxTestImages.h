#pragma once
// Bi-level test images, hand-written code strings and libtiff's fax codecs as
// the reference, for the CCITT encoder and decoder tests.
#include <tiffio.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace faxtest {

using Bytes = std::vector<UInt8>;

inline UInt32 RowBytes(UInt32 width) { return (width + 7) / 8; }

// Packs a code text such as "0001 1 001" (blanks ignored), most significant
// bit first, padding the last byte with zero bits.
inline Bytes Bits(const std::string& text) {
  Bytes out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<UInt8>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

inline void SetPixel(Bytes& img, UInt32 width, UInt32 x, UInt32 y) {
  img[y * RowBytes(width) + x / 8] |= static_cast<UInt8>(0x80 >> (x % 8));
}

// Rows of 1 = black: rectangles, lines and noise of varying density, so that
// every coding mode, short and long runs all occur.
inline Bytes MakeImage(UInt32 width, UInt32 height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes img(static_cast<size_t>(RowBytes(width)) * height, 0);
  for (int r = 0; r < 40; ++r) {
    const UInt32 x0 = rng() % width, y0 = rng() % height;
    const UInt32 w = 1 + rng() % (width / 3 + 1), h = 1 + rng() % (height / 4 + 1);
    for (UInt32 y = y0; y < std::min(height, y0 + h); ++y)
      for (UInt32 x = x0; x < std::min(width, x0 + w); ++x) SetPixel(img, width, x, y);
  }
  for (UInt32 y = 0; y < height; ++y) {
    const UInt32 density = (y / 7) % 5;  // some bands clean, some noisy
    if (density == 0) continue;
    for (UInt32 x = 0; x < width; ++x)
      if (rng() % (density * 9) == 0) img[y * RowBytes(width) + x / 8] ^= static_cast<UInt8>(0x80 >> (x % 8));
  }
  // Bits past the width carry no meaning; clear them so images compare.
  if (width % 8) {
    for (UInt32 y = 0; y < height; ++y)
      img[y * RowBytes(width) + RowBytes(width) - 1] &= static_cast<UInt8>(0xFF << (8 - width % 8));
  }
  return img;
}

// Clears the bits beyond `width` in every row.
inline Bytes MaskPadding(Bytes img, UInt32 width) {
  if (width % 8 == 0) return img;
  const UInt32 rb = RowBytes(width);
  for (size_t at = rb - 1; at < img.size(); at += rb)
    img[at] &= static_cast<UInt8>(0xFF << (8 - width % 8));
  return img;
}

inline Bytes Invert(Bytes img) {
  for (auto& b : img) b = static_cast<UInt8>(~b);
  return img;
}

namespace detail {

inline std::string TempTiffPath() {
  char path[] = "/tmp/kyv-fax-test-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

inline void SetFaxFields(TIFF* tif, UInt32 width, UInt32 height, UInt16 compression,
                         UInt32 group3_options) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, group3_options);
}

}  // namespace detail

// libtiff's coding of an image (1 = black) as one strip: Group 4, or Group 3
// with the given options (2-D coding, fill bits before each end-of-line code).
inline Bytes TiffFaxEncode(const Bytes& img, UInt32 width, UInt32 height,
                           UInt16 compression = COMPRESSION_CCITTFAX4, UInt32 group3_options = 0) {
  const std::string path = detail::TempTiffPath();
  Bytes raw;
  if (TIFF* tif = TIFFOpen(path.c_str(), "w")) {
    detail::SetFaxFields(tif, width, height, compression, group3_options);
    TIFFWriteEncodedStrip(tif, 0, const_cast<UInt8*>(img.data()), static_cast<tmsize_t>(img.size()));
    TIFFClose(tif);
  }
  if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
    toff_t* sizes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) && sizes) {
      raw.resize(static_cast<size_t>(sizes[0]));
      const tmsize_t got = TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
      raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    TIFFClose(tif);
  }
  unlink(path.c_str());
  return raw;
}

// libtiff's decoding of coded fax data into rows of 1 = black.
inline Bytes TiffFaxDecode(const Bytes& coded, UInt32 width, UInt32 height,
                           UInt16 compression = COMPRESSION_CCITTFAX4, UInt32 group3_options = 0) {
  const std::string path = detail::TempTiffPath();
  Bytes img;
  TIFFSetWarningHandler(nullptr);
  if (TIFF* tif = TIFFOpen(path.c_str(), "w")) {
    detail::SetFaxFields(tif, width, height, compression, group3_options);
    TIFFWriteRawStrip(tif, 0, const_cast<UInt8*>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(tif);
  }
  if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
    img.resize(static_cast<size_t>(RowBytes(width)) * height);
    const tmsize_t got =
        TIFFReadEncodedStrip(tif, 0, img.data(), static_cast<tmsize_t>(img.size()));
    if (got < 0) img.clear();
    TIFFClose(tif);
  }
  unlink(path.c_str());
  return img;
}

}  // namespace faxtest
}  // namespace kyv
