// Fuzzes the Group 4 encoder against the decoder: any rows written must decode
// back unchanged. Bytes 0-1 give Columns; the rest are the rows.
#include <vector>

#include "Filters/CCITTFaxDecode.h"
#include "Filters/CCITTFaxEncode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "ImageCodecFuzz.h"

using namespace kyv;
using namespace kyv::Filters;

// Each input makes one trip: the bytes become a bitmap of whole rows, CCITTFaxEncode codes it into
// a MemoryFilter, and CCITTFaxDecode with K -1 and the same Columns and Rows must return it
// exactly. Columns runs from 1 to 16384, and leftover bytes short of a row are dropped. Padding
// bits are cleared before encoding and again after decoding, so only real pixels are compared: 10
// columns take 2 bytes, and the mask 0xC0 keeps the top 2 bits of the second. The writer is
// flushed before the coded bytes are read. A result of the wrong length skips the second masking,
// which would index past a short buffer, and then traps as unequal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Int32 columns = 1 + (((data[0] << 8) | data[1]) & 0x3FFF);
  const UInt32 row = static_cast<UInt32>((columns + 7) / 8);
  const UInt32 rows = static_cast<UInt32>((size - 2) / row);
  if (rows == 0) return 0;
  std::vector<UChar> image(data + 2, data + 2 + static_cast<size_t>(rows) * row);
  // Bits past Columns carry no meaning.
  if (columns % 8) {
    for (UInt32 r = 0; r < rows; ++r) image[r * row + row - 1] &= static_cast<UChar>(0xFF << (8 - columns % 8));
  }
  auto sink = std::make_unique<MemoryFilter>(64, false);
  MemoryFilter* coded = sink.get();
  {
    CCITTFaxEncode e(std::move(sink), columns, 1000);
    FilterWriter w(e);
    w.WriteBuffer(image.data(), static_cast<UInt32>(image.size()));
    w.Flush();
    coded = static_cast<MemoryFilter*>(e.GetAttachedFilter());
    std::vector<UChar> bytes(coded->GetBuffer(), coded->GetBuffer() + coded->GetWrittenSize());
    CCITTFaxDecode d(std::make_unique<ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())),
                     -1, false, false, columns, static_cast<Int32>(rows), true, true, 0);
    std::vector<UChar> back;
    FilterReader r(d);
    r.ReadAll(back);
    if (columns % 8) {
      for (UInt32 i = 0; i < rows && back.size() == image.size(); ++i)
        back[i * row + row - 1] &= static_cast<UChar>(0xFF << (8 - columns % 8));
    }
    if (back != image) __builtin_trap();
  }
  return 0;
}
