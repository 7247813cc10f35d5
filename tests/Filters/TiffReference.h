/*
 * Supplies decoder tests with input from an independent encoder by way of a temporary file, which
 * is removed again before returning. Failure to create, open or read that file shows only as an
 * empty result, so callers should check for it.
 */
#pragma once
// Reference encodings made with libtiff: one image written as a single strip,
// whose raw (still compressed) strip bytes are read back.
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace kit {

inline Bytes TiffRawStrip(const Bytes& pixels, UInt32 width, UInt32 height, UInt16 samples,
                          UInt16 bits, UInt16 compression, UInt16 predictor = 1,
                          bool big_endian = false) {
  char path[] = "/tmp/kyv-codec-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  // mkstemp has created the file and so reserved the name; TIFFOpen opens it again by path.
  close(fd);
  Bytes raw;
  // The letters b and l choose big-endian or little-endian order for the file.
  if (TIFF* tif = TIFFOpen(path, big_endian ? "wb" : "wl")) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The predictor tag belongs to the codec, so it can be set only after the compression.
    if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    // One strip as high as the image makes strip 0 hold everything.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteEncodedStrip(tif, 0, const_cast<UChar*>(pixels.data()),
                          static_cast<tmsize_t>(pixels.size()));
    TIFFClose(tif);
  }
  if (TIFF* tif = TIFFOpen(path, "r")) {
    toff_t* sizes = nullptr;
    // The array belongs to the open TIFF and must be read before TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) && sizes) {
      raw.resize(static_cast<size_t>(sizes[0]));
      tmsize_t got = TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
      raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    TIFFClose(tif);
  }
  unlink(path);
  return raw;
}

}  // namespace kit
}  // namespace Filters
}  // namespace kyv
