#pragma once
// Device-independent bitmaps of metafile records turned into complete BMP files
// in memory, for the library's ordinary BMP decoding. Colour tables that hold
// palette indices are resolved, the last colour table seen is cached per bit
// count, and 1-, 4-, 8- and 16-bit pixels are widened to 32 bits so that the
// decoder sees few pixel formats.
//
// Records come from files: every size is computed in 64 bits and capped, and a
// picture whose header, colour table or bits do not lie inside the record's
// bytes gives no picture (the empty buffer), never a read past them.
#include <map>
#include <vector>

#include "Common/AlignedBuffer.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace EMF {

// The converter's cache: per bit count, the last colour table a bitmap of that
// bit count brought with it. Colour-table entries are RGBQUAD words (blue in
// the low byte, then green, red, reserved).
using PaletteCache = std::map<UInt16, std::vector<UInt32>>;

// The BMP file for one DIB, or an empty buffer for no picture.
//   header, header_bytes   the BITMAPINFOHEADER and the colour table or masks
//                          after it, as the record holds them (null: no picture)
//   bits, bits_size        the pixel bits and their byte count in the record
//                          (0 when the record gives none)
//   palette                the converter's current logical palette (may be empty)
//   cache                  the converter's palette cache, read and updated
//   use_cached_palette     resolve palette indices through the cache
//   background             the colour (0x00RRGGBB) written for fully transparent
//                          32-bit pixels when transparent_to_background is set
//   available_bytes        bytes of pixel data actually present; 0 or less when
//                          unknown
// Bit counts other than 1, 4, 8, 16, 24 and 32, a width of 0 or less and a
// height of 0 give no picture. The bits are read only within the smaller of
// bits_size and available_bytes (those that are given); with neither given
// there is no picture. A run-length 8-bit picture whose record gives its bits
// no length copies available_bytes of them when known. Throws
// Common::BadAllocException when the C heap refuses the file's block.
AlignedBuffer<16> BuildBMPFromDIB(const UInt8* header, UInt32 header_bytes, const UInt8* bits,
                                  UInt32 bits_size, const std::vector<UInt32>& palette,
                                  PaletteCache& cache, bool use_cached_palette, UInt32 background,
                                  bool transparent_to_background, Int32 available_bytes);

// Widens |height| rows of 1-bit pixels (source rows padded to 32 bits) into
// width x |height| pixels of 4 bytes (blue, green, red, alpha). The caller
// provides |height| x (((width + 31) / 8) & ~3) source bytes and
// width x |height| x 4 output bytes. Without a two-entry palette a set bit is
// white and a clear bit black (swapped by invert); with one, a grey pair is
// indexed by the bit and any other pair by the inverted bit, and palette bytes
// of 1 are written as 255.
void ExpandMonochromeBits(const UInt8* bits, Int32 width, Int32 height, UInt8* out, bool flip_rows,
                          bool invert, const std::vector<UInt32>& palette);
void ExpandMonochromeBitsNoPalette(const UInt8* bits, Int32 width, Int32 height, UInt8* out,
                                   bool flip_rows, bool invert);

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
