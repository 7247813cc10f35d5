// Metafile records carry their bitmaps with the record's own byte counts: any
// header, table and bits must give a BMP file or no picture, never a read past
// the record or a write past the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/DIBToBMP.h"
#include "Common/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  // control bytes: header length, flags, bits size and available-bytes modes
  if (size < 8 || size > 1 << 16) return 0;
  const size_t header_bytes = std::min<size_t>(size - 8, 40 + (data[0] | (data[1] << 8)) % 1100);
  const UInt8 flags = data[2];
  const UInt16 size_hint = static_cast<UInt16>(data[3] | (data[4] << 8));
  const UInt8 mode = data[5];
  const UInt8* rest = data + 8;
  const size_t rest_size = size - 8;

  std::vector<UInt8> header(rest, rest + header_bytes);
  const size_t bits_bytes = rest_size - header_bytes;
  UInt8* bits = static_cast<UInt8*>(std::malloc(bits_bytes != 0 ? bits_bytes : 1));
  if (bits_bytes != 0) std::memcpy(bits, rest + header_bytes, bits_bytes);

  // The record's counts: what is there, a claim up to what is there, or none,
  // with the available bytes told or not. Claims never exceed what is there,
  // as a converter that checks its record would pass them.
  UInt32 bits_size = static_cast<UInt32>(bits_bytes);
  if ((mode & 3) == 1) bits_size = bits_bytes != 0 ? size_hint % (bits_bytes + 1) : 0;
  if ((mode & 3) == 2) bits_size = 0;
  Int32 available = (mode & 4) != 0 ? static_cast<Int32>(bits_bytes) : 0;
  if ((mode & 3) == 2 && available == 0) available = static_cast<Int32>(bits_bytes);

  static PDF::EMF::PaletteCache cache;
  std::vector<UInt32> palette;
  for (int i = 0; i < (flags >> 4); ++i) palette.push_back(0x00102030u * static_cast<UInt32>(i));
  try {
    AlignedBuffer<16> bmp = PDF::EMF::BuildBMPFromDIB(
        header.data(), static_cast<UInt32>(header.size()), bits, bits_size, palette, cache,
        (flags & 1) != 0, 0x00FFFFFFu, (flags & 2) != 0, available);
    if (!bmp.IsEmpty()) {
      // the file's header must describe the block it came in
      const UInt8* p = bmp.Data();
      const UInt32 file_size = p[2] | (p[3] << 8) | (p[4] << 16) | (UInt32(p[5]) << 24);
      const UInt32 offset = p[10] | (p[11] << 8) | (p[12] << 16) | (UInt32(p[13]) << 24);
      if (file_size != bmp.Capacity() || offset > file_size) std::abort();
    }
  } catch (const Common::BadAllocException&) {
  }
  std::free(bits);
  return 0;
}
