#pragma once
// Encoders that turn a finished raster into an image file: PNG (libpng),
// JPEG (libjpeg), TIFF (libtiff, single images, separations and multi-page
// files) and BMP. The raster is handed over as rows in memory, top to
// bottom, `stride` bytes apart; the bytes go to an open stdio file, which
// for TIFF must be open for reading and writing (libtiff reads back what it
// wrote), or, for PNG and JPEG, to memory. Every library error becomes a kyv::Common::Exception; nothing of a
// failed image is reported as written.
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Types.h"

typedef struct tiff TIFF;

namespace kyv {
namespace Filters {

namespace PNG {
// Pixel kinds: 0 gray, 1 gray and alpha, 2 RGB, 3 RGBA, 4 palette indexes,
// kPixelsBGRX; anything else is written as gray. `palette` holds `palette_entries` RGB
// triplets (at most 256), `alpha` as many alpha values or null. A dpi above
// 0 goes into the pHYs chunk in pixels per metre; level -1 is zlib's default.
void PNGCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                 int pixel_kind, int bit_depth, const UChar* palette, double dpi,
                 const UChar* alpha, int palette_entries, int level);
// Rows of four bytes a pixel, B, G, R and one left out (a page as it is
// drawn), written as an RGB image: no pass over the whole page narrows them
// first, and the bytes are those of the narrowed rows as kind 2. At 8 bits.
constexpr int kPixelsBGRX = 5;
// The same into memory: the file's bytes are appended to `out`.
void PNGCompress(std::vector<UChar>& out, const UChar* rows, UInt32 height, UInt32 width,
                 UInt32 stride, int pixel_kind, int bit_depth, const UChar* palette, double dpi,
                 const UChar* alpha, int palette_entries, int level);
// For tests: how long a band coded on the calling thread may take before the
// bands left get lanes of their own (below 0: the usual 5 ms), and how many
// lanes the last image deflated in bands on this thread ran. The bytes
// written never depend on either.
void SetSlowBandForTests(long microseconds);
UInt32 LanesOfLastImageForTests();
// The blocks libdeflate took fresh from the heap (for its compressors and
// decompressors) since the process started.
UInt64 FreshCompressorBlocksForTests();
}  // namespace PNG

namespace JPEG {
// Colour types: 0 gray, 1 RGB, 2 CMYK. Quality below 0 keeps libjpeg's
// default; a dpi above 0 is written as the JFIF density in dots per inch.
void JPEGCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                  int colour_type, int quality, double dpi, bool progressive);
// The same into memory: the file's bytes are appended to `out`.
void JPEGCompress(std::vector<UChar>& out, const UChar* rows, UInt32 height, UInt32 width,
                  UInt32 stride, int colour_type, int quality, double dpi, bool progressive);
}  // namespace JPEG

namespace TIF {
// Pixel kinds: 0 gray, 1 gray and alpha, 2 RGB, 3 RGBA, 4 CMYK, 5 palette
// indexes (`palette`: 256 RGB triplets), 6 palette indexes each followed by
// an unassociated alpha sample. 1-bit gray is written with CCITT
// Group 4 and white as zero (rows are inverted on the way), everything else
// with LZW.
void TIFFCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                  int pixel_kind, int bits_per_sample, const UChar* palette, double x_dpi,
                  double y_dpi);

// One channel of a separated image: `index` is the byte offset of the
// channel inside a pixel of `data`, `step` the bytes from one pixel to the
// next. A channel named "Alpha" is the alpha channel.
struct Separation {
  UInt32 height = 0;
  UInt32 width = 0;
  UInt32 step = 1;
  UInt32 bits_per_sample = 8;
  UInt32 stride = 0;
  const UChar* data = nullptr;
  std::string name;
  UInt32 colour = 0;
  UInt32 index = 0;
};
void TIFFCompressSeparations(std::FILE* out, const Separation* channels, UInt32 count,
                             double x_dpi, double y_dpi);

// A multi-page file written page by page. OpenMultiPage gives null when the
// file cannot be created; the others throw on libtiff errors.
TIFF* OpenMultiPage(const char* path);
void WritePageHeader(TIFF* tif, int page, int page_count, UInt32 width, UInt32 height,
                     int pixel_kind, int bits_per_sample, const UChar* palette, double dpi);
// 1-bit rows are written as they are: a set bit is white (Photometric 1).
void WriteRows(TIFF* tif, const UChar* data, UInt32 rows, UInt32 width, UInt32 stride,
               int pixel_kind, int bits_per_sample);
void EndPage(TIFF* tif);
// Closes the file; throws when libtiff reported an error while flushing.
void CloseMultiPage(TIFF* tif);
}  // namespace TIF

namespace BMP {
// A 24-bit bottom-up BMP; gray rows write each byte three times, RGB rows
// are stored as B, G, R. Throws "Bad image dimensions" when the file size
// would not fit the header's 32-bit field.
void WriteBMP(std::FILE* out, const UChar* rows, Int32 height, Int32 width, Int32 stride,
              bool gray);
}  // namespace BMP

}  // namespace Filters
}  // namespace kyv
